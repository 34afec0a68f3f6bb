#pragma once
// A buffered source that hands out the items a test queues, with a state and
// the device's acquisition rules (it reads only once acquired).

#include <memory>
#include <vector>

#include "Coeur/Platform/zePlatformInput.h"

namespace ZE {
namespace test {

struct FakeSourceData {
    std::vector<zePlatform::zesInputItem> queued;
    std::vector<zePlatform::zesInputItem> state;
    bool acquired = false;
    bool lost = false;  // reads fail even when acquired
    int acquisitions = 0;
};

class FakeInputSource : public zePlatform::zecInputSource {
public:
    explicit FakeInputSource(FakeSourceData& data) : m_data(data) {}
    bool acquire() override {
        ++m_data.acquisitions;
        return m_data.acquired = true;
    }
    bool unacquire() override {
        m_data.acquired = false;
        return true;
    }
    int read(std::vector<zePlatform::zesInputItem>& items, std::size_t limit) override {
        if (!m_data.acquired || m_data.lost) return zePlatform::ZE_INPUT_READ_LOST;
        const std::size_t count = std::min(limit, m_data.queued.size());
        items.assign(m_data.queued.begin(), m_data.queued.begin() + static_cast<std::ptrdiff_t>(count));
        const bool overflow = count < m_data.queued.size();
        m_data.queued.clear();
        return overflow ? zePlatform::ZE_INPUT_READ_OVERFLOW : zePlatform::ZE_INPUT_READ_OK;
    }
    bool readState(std::vector<zePlatform::zesInputItem>& state) override {
        state = m_data.state;
        return true;
    }

private:
    FakeSourceData& m_data;
};

// An opener of a device that makes a fake source over `data`.
inline auto fakeOpener(FakeSourceData& data) {
    return [&data]() -> std::unique_ptr<zePlatform::zecInputSource> { return std::make_unique<FakeInputSource>(data); };
}

}  // namespace test
}  // namespace ZE
