#pragma once

// A manager of the context without state of its own in use.

#include <map>
#include <string>

#include "src/Managers/moxBaseManager.h"

namespace MOX {

class moxcStateManager : public moxcBaseManager {
public:
    explicit moxcStateManager(moxcContext* context) : moxcBaseManager(context) {}
    ~moxcStateManager() override = default;
    const std::string& getClassName() const override;  // "STATE MANAGER"

private:
    // Kept for the record's layout; nothing fills them.
    std::map<void*, void*> m_states;
    std::map<void*, void*> m_transitions;
};

}  // namespace MOX
