#pragma once

// An Ogre folder archive that takes every name as UTF-8 and reaches the files
// through wide paths, so folders and files whose names hold any character are
// listed and opened. Archive type "FileSystemW".

#include <OgreArchive.h>
#include <OgreArchiveFactory.h>

#include <string>

namespace MOX {

class moxOgreFileSystemArchiveW : public Ogre::Archive {
public:
    moxOgreFileSystemArchiveW(const Ogre::String& name, const Ogre::String& type);
    ~moxOgreFileSystemArchiveW() override;

    bool isCaseSensitive() const override { return false; }
    void load() override {}
    void unload() override {}

    // Throws Ogre's file-not-found exception when the file cannot be opened.
    Ogre::DataStreamPtr open(const Ogre::String& filename, bool readOnly = true) const override;

    Ogre::StringVectorPtr list(bool recursive = true, bool dirs = false) const override;
    Ogre::FileInfoListPtr listFileInfo(bool recursive = true, bool dirs = false) const override;
    Ogre::StringVectorPtr find(const Ogre::String& pattern, bool recursive = true,
                               bool dirs = false) const override;
    Ogre::FileInfoListPtr findFileInfo(const Ogre::String& pattern, bool recursive = true,
                                       bool dirs = false) const override;

    // An absolute name counts only when it lies inside this archive's folder.
    bool exists(const Ogre::String& filename) const override;
    // Seconds since 1970; 0 when the file's status cannot be read.
    time_t getModifiedTime(const Ogre::String& filename) const override;

private:
    // The shared search: fills names (simple list) or details (detail list), one of them non-null.
    void findFiles(const std::wstring& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                   Ogre::FileInfoList* details) const;
    std::wstring wideName() const;
};

class moxOgreFileSystemArchiveFactoryW : public Ogre::ArchiveFactory {
public:
    ~moxOgreFileSystemArchiveFactoryW() override = default;

    // "FileSystemW".
    static const Ogre::String& typeName();

    const Ogre::String& getType() const override { return typeName(); }
    using Ogre::ArchiveFactory::createInstance;
    Ogre::Archive* createInstance(const Ogre::String& name, bool readOnly) override;
    void destroyInstance(Ogre::Archive* archive) override;
};

}  // namespace MOX
