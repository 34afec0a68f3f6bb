/*
 * Stands between an input device and its platform source: it opens, acquires, reads and drops the
 * source for the devices built on it. A device starts with an opener or with a source already
 * open, and without a source each call fails with a result code.
 */
#include "Coeur/Input/zeSourcedInputDevice.h"

#include "Coeur/Base/zeResult.h"

namespace ZE {

zecSourcedInputDevice::zecSourcedInputDevice(int id, std::string name, zeInputSourceOpener open)
    : zecInputDevice(id, std::move(name), kInputBufferSize), m_open(std::move(open)) {}

zecSourcedInputDevice::zecSourcedInputDevice(int id, std::string name,
                                             std::unique_ptr<zePlatform::zecInputSource> source)
    : zecInputDevice(id, std::move(name), kInputBufferSize), m_source(std::move(source)) {}

zecSourcedInputDevice::~zecSourcedInputDevice() = default;

bool zecSourcedInputDevice::openSource() {
    // Replaces a source already held. A device built around an open source has no opener, so
    // calling this there would drop its source and answer false.
    m_source = m_open ? m_open() : nullptr;
    return m_source != nullptr;
}

int zecSourcedInputDevice::release() {
    if (m_source == nullptr) return ZE_NOT_INITIALIZED;
    m_source->unacquire();
    m_source.reset();
    return ZE_OK;
}

int zecSourcedInputDevice::acquire() {
    const int handled = zecInputDevice::acquire();
    if (handled != ZE_UNAVAILABLE) return handled;
    return m_source != nullptr && m_source->acquire() ? ZE_OK : ZE_FAILED;
}

int zecSourcedInputDevice::unacquire() {
    const int handled = zecInputDevice::unacquire();
    if (handled != ZE_UNAVAILABLE) return handled;
    return m_source != nullptr && m_source->unacquire() ? ZE_OK : ZE_FAILED;
}

int zecSourcedInputDevice::readSource() {
    m_items.clear();
    if (m_source == nullptr) return ZE_NOT_INITIALIZED;
    const int read = m_source->read(m_items, static_cast<std::size_t>(getBufferSize()));
    if (read != zePlatform::ZE_INPUT_READ_LOST) return read;
    m_source->acquire();
    // Fails even when the source was acquired again; reading resumes with the next update.
    return ZE_FAILED;
}

}  // namespace ZE
