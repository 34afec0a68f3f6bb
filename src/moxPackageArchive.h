#pragma once

// The Ogre archive type "Kelvra ORV Files": one folder (on disk or inside a zip
// archive) whose files are read whole through the file layer, unpacked when
// they are packed files. Never recursive: the resource manager adds one
// location per folder.

#include <OgreArchive.h>
#include <OgreArchiveFactory.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MOX {

// One named entry of a zip archive's directory (directories end in '/').
struct moxsZipEntry {
    std::string name;
    uint64_t size = 0;
};

// The named entries of the zip archive, in index order; false when it does not open.
bool readZipDirectory(const std::wstring& archive, std::vector<moxsZipEntry>& entries);

class moxcArchive : public Ogre::Archive {
public:
    moxcArchive(const Ogre::String& name, const Ogre::String& type);
    ~moxcArchive() override;

    bool isCaseSensitive() const override { return false; }
    void load() override {}
    void unload() override {}

    // Throws Ogre's file-not-found exception when the file cannot be read, and
    // its invalid-parameters exception for an image or mesh whose bytes cannot
    // hold what they declare (see moxResourceCheck.h).
    Ogre::DataStreamPtr open(const Ogre::String& filename, bool readOnly = true) const override;

    Ogre::StringVectorPtr list(bool recursive = true, bool dirs = false) const override;
    Ogre::FileInfoListPtr listFileInfo(bool recursive = true, bool dirs = false) const override;
    Ogre::StringVectorPtr find(const Ogre::String& pattern, bool recursive = true,
                               bool dirs = false) const override;
    Ogre::FileInfoListPtr findFileInfo(const Ogre::String& pattern, bool recursive = true,
                                       bool dirs = false) const override;

    // An absolute name counts only when it lies inside this archive's folder.
    bool exists(const Ogre::String& filename) const override;
    // Always 0.
    time_t getModifiedTime(const Ogre::String& filename) const override;

private:
    // Fills names (simple list) or details (detail list), one of them non-null.
    void listFiles(const Ogre::String& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                   Ogre::FileInfoList* details) const;
    void listZipFolder(const std::wstring& archive, const std::string& inner, const Ogre::String& pattern,
                       Ogre::StringVector* names, Ogre::FileInfoList* details) const;
    void listFolder(const Ogre::String& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                    Ogre::FileInfoList* details) const;
};

// Creates the archives of type "Kelvra ORV Files" (KW_ARCHIVE_TYPE).
class zecArchiveFactory : public Ogre::ArchiveFactory {
public:
    ~zecArchiveFactory() override = default;

    const Ogre::String& getType() const override;
    using Ogre::ArchiveFactory::createInstance;
    Ogre::Archive* createInstance(const Ogre::String& name, bool readOnly) override;
    void destroyInstance(Ogre::Archive* archive) override;
};

}  // namespace MOX
