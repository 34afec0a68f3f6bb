/*
 * Hands the path to the OpenAL sound base and answers Ogre's movable-type query.
 */
#include "src/Objects/moxMovableSound.h"

#include "src/moxKeywords.h"

namespace MOX {

moxcMovableSound::moxcMovableSound(const std::wstring& path) : ZE::zecALSound(path) {}

const Ogre::String& moxcMovableSound::getMovableType() const { return KW_ZE_SOUND; }

}  // namespace MOX
