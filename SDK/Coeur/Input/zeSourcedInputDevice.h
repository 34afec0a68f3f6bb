#pragma once
// An input device read from a platform source (the keyboard, the mouse, a game
// controller). Emulation, when on, answers acquire and unacquire first; else
// they go to the source. Releasing unacquires and drops the source.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Input/zeInputDevice.h"
#include "Coeur/Platform/zePlatformInput.h"

namespace ZE {

using zeInputSourceOpener = std::function<std::unique_ptr<zePlatform::zecInputSource>()>;

class zecSourcedInputDevice : public zecInputDevice {
public:
    ~zecSourcedInputDevice() override;

    // 0, or -7 without a source.
    int release() override;
    // 0, or -1 when there is no source or it refuses.
    int acquire() override;
    int unacquire() override;

protected:
    // A device whose source `open` makes when it is initialised.
    zecSourcedInputDevice(int id, std::string name, zeInputSourceOpener open);
    // A device around a source already open.
    zecSourcedInputDevice(int id, std::string name, std::unique_ptr<zePlatform::zecInputSource> source);

    // Makes the source: whether there is one.
    bool openSource();
    zePlatform::zecInputSource* source() const { return m_source.get(); }
    // The items waiting, at most the buffer size, into readItems(): 0, or 1
    // when more were waiting (the rest are gone); -7 without a source; -1 when
    // the source was lost, which is then acquired again for the next update.
    int readSource();
    const std::vector<zePlatform::zesInputItem>& readItems() const { return m_items; }

private:
    zeInputSourceOpener m_open;
    std::unique_ptr<zePlatform::zecInputSource> m_source;
    std::vector<zePlatform::zesInputItem> m_items;  // kept across updates: no allocation per update
};

}  // namespace ZE
