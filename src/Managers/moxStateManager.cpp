/*
 * Supplies the class name that identifies this manager within its context.
 */
#include "src/Managers/moxStateManager.h"

#include "src/moxKeywords.h"

namespace MOX {

const std::string& moxcStateManager::getClassName() const { return KW_STATE_MANAGER; }

}  // namespace MOX
