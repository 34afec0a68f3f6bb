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
#include "support/zeTestPaths.h"

#include <memory>
#include <string>

#include "src/moxOgreFileSystemW.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

// The core helpers the resource tests share.
using ZE::test::runCommand;
using ZE::test::ScopedTempDir;
using ZE::test::shellQuote;
using ZE::test::writeWholeFile;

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

// Writes a zip whose one stored entry claims 10 bytes more than the source
// file gives it, so that it cannot be read whole: 0, or the tool's exit code.
inline int writeLyingZip(const std::string& zip, const std::string& entry, const std::string& source) {
    const std::string tool = ::ZE::test::toolsDir() + "/make_zip.py";
    return runCommand("python3 " + shellQuote(tool) + " --stored --lie-size 10 " + shellQuote(zip) + " " +
                      shellQuote(entry + "=" + source))
        .exitCode;
}

}  // namespace test
}  // namespace MOX
