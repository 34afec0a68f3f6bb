#pragma once
// An Ogre root without render system for the resource tests: Ogre's log stays
// silent and the wide-path folder archive type is registered, as the context
// does right after creating its root. Ogre's resource groups find resources by
// the names their locations listed, never by absolute paths.

#include <OgreArchiveManager.h>
#include <OgreDataStream.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreMovableObject.h>
#include <OgreParticleSystemManager.h>
#include <OgreRoot.h>

#include <memory>

#include "src/moxOgreFileSystemW.h"

namespace MOX {
namespace test {

class OgreResourceRoot {
public:
    OgreResourceRoot() {
        m_log.createLog("kelvra-resource-tests.log", true, false, true);
        m_root.reset(new Ogre::Root("", "", ""));
        // The default materials and the billboard renderer that particle
        // templates need; Root::initialise makes them with a render system.
        Ogre::MaterialManager::getSingleton().initialise();
        Ogre::ParticleSystemManager::getSingleton()._initialise();
        Ogre::ArchiveManager::getSingleton().addArchiveFactory(&m_fileSystemW);
    }
    OgreResourceRoot(const OgreResourceRoot&) = delete;
    OgreResourceRoot& operator=(const OgreResourceRoot&) = delete;

private:
    // Declared in the order of creation: the root goes first, the log last.
    Ogre::LogManager m_log;
    moxOgreFileSystemArchiveFactoryW m_fileSystemW;
    std::unique_ptr<Ogre::Root> m_root;
};

// The whole content of a stream.
inline std::string readAll(const Ogre::DataStreamPtr& stream) {
    std::string bytes(stream->size(), '\0');
    if (!bytes.empty()) bytes.resize(stream->read(&bytes[0], bytes.size()));
    return bytes;
}

}  // namespace test
}  // namespace MOX
