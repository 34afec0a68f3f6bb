/*
 * Supplies the neutral behaviour that real senders override: the base accepts and copies a
 * configuration but ignores every frame. Two frame slots are prepared at construction and released
 * at destruction.
 */
#include "Coeur/Video/zeVideoSender.h"

namespace ZE {

zecVideoSender::zecVideoSender() : m_config(new zecVideoSenderConfig()) {
    m_frames[0].initEmpty();
    m_frames[1].initEmpty();
}

zecVideoSender::~zecVideoSender() {
    m_frames[0].release();
    m_frames[1].release();
}

bool zecVideoSender::open(const zecVideoSenderConfig* config) {
    if (config == nullptr) return false;
    // A copy is kept, so later changes to the caller's configuration don't reach the sender.
    m_config->copyFrom(*config);
    return true;
}

bool zecVideoSender::openAlternate(const zecVideoSenderConfig*) { return false; }

void zecVideoSender::start(int32_t) {}

void zecVideoSender::stop() {}

void zecVideoSender::close() {}

bool zecVideoSender::query() { return false; }

void zecVideoSender::pushFrame(zesImage*) {}

zecVideoSenderConfig* zecVideoSender::getConfig() { return m_config.get(); }

bool zecVideoSender::isFrameDue(double) { return true; }

}  // namespace ZE
