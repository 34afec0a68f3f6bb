/*
 * Supplies the class name for managers that do not override getClassName.
 */
#include "src/Managers/moxBaseManager.h"

#include "src/moxKeywords.h"

namespace MOX {

const std::string& moxcBaseManager::getClassName() const { return KW_BASE_MANAGER; }

}  // namespace MOX
