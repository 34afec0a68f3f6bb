/*
 * Serves a disk folder to Ogre: names arrive as UTF-8, are widened, joined to the folder in mName
 * and handed to the file layer, and results go back as UTF-8. The listing calls all end in
 * findFiles, which fills the one list it is given. Listed names are relative to the archive
 * folder, so they can be passed straight back to open. The archive classes add no state of their
 * own, so each call looks at the disk afresh.
 */
#include "src/moxOgreFileSystemW.h"

#include <OgreDataStream.h>
#include <OgreException.h>

#include <fstream>

#include "Coeur/Base/zeString.h"
#include "Coeur/Platform/zePlatformFileTime.h"
#include "Coeur/System/zeFile.h"

namespace MOX {

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A drive letter, or a leading separator.
bool isAbsoluteName(const std::wstring& name) {
    if (!name.empty() && isSeparator(name[0])) return true;
    // Two characters are enough, so "D:a.png" without a separator counts as absolute too and is
    // not joined to the archive folder.
    return name.size() >= 2 && name[1] == L':' &&
           ((name[0] >= L'a' && name[0] <= L'z') || (name[0] >= L'A' && name[0] <= L'Z'));
}

// With base "D:/media", the name "a.png" gives "D:/media/a.png", while "E:/a.png" comes back
// unchanged.
std::wstring concatenatePath(const std::wstring& base, const std::wstring& name) {
    if (base.empty() || isAbsoluteName(name)) return name;
    return base + L'/' + name;
}

// The text up to and including the last separator; empty without one.
std::wstring folderPartOf(const std::wstring& pattern) {
    const size_t cut = pattern.find_last_of(L"/\\");
    return cut == std::wstring::npos ? std::wstring() : pattern.substr(0, cut + 1);
}

// Folds just A to Z, independent of the locale; accented letters must match exactly.
wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool startsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    // Keeps the loop below from indexing past the end of a text shorter than the prefix.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
    return true;
}

// Names that start with a dot are this system's hidden files.
bool isHidden(const std::wstring& name) { return !name.empty() && name[0] == L'.'; }

}  // namespace

moxOgreFileSystemArchiveW::moxOgreFileSystemArchiveW(const Ogre::String& name, const Ogre::String& type)
    : Ogre::Archive(name, type) {}

moxOgreFileSystemArchiveW::~moxOgreFileSystemArchiveW() = default;

std::wstring moxOgreFileSystemArchiveW::wideName() const { return ZE::utf8ToWide(mName); }

Ogre::DataStreamPtr moxOgreFileSystemArchiveW::open(const Ogre::String& filename, bool /*readOnly*/) const {
    const std::wstring full = concatenatePath(wideName(), ZE::utf8ToWide(filename));
    std::ifstream* stream = nullptr;
    // Some systems let a folder be opened for reading, so the stream's own state would not be
    // enough to reject one.
    if (ZE::isFile(full)) {
        // Allocated through Ogre's macro because the data stream that takes it over also frees it
        // through Ogre. Binary mode keeps line ends untranslated, so the bytes read agree with the
        // size measured below.
        stream = OGRE_NEW_T(std::ifstream, Ogre::MEMCATEGORY_GENERAL)(ZE::resolvePath(full).c_str(),
                                                                     std::ios::in | std::ios::binary);
        if (stream->fail()) {
            // No data stream owns the file stream yet, so it has to be freed here. The macro wants
            // the class's own name, and std::ifstream is a typedef of basic_ifstream<char>.
            OGRE_DELETE_T(stream, basic_ifstream, Ogre::MEMCATEGORY_GENERAL);
            stream = nullptr;
        }
    }
    if (!stream)
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename,
                    "moxOgreFileSystemArchiveW::open");
    // The size of the file as it is open, so that the stream reads all of it.
    stream->seekg(0, std::ios::end);
    const std::streamoff size = stream->tellg();
    // Ogre reads from the current position, so without this step it would start at the end and get
    // nothing.
    stream->seekg(0, std::ios::beg);
    // tellg returns -1 on failure, which would turn into a huge size_t, so such a size becomes 0.
    // The final true makes the data stream delete the file stream when it closes.
    return Ogre::DataStreamPtr(OGRE_NEW Ogre::FileStreamDataStream(
        filename, stream, size > 0 ? static_cast<size_t>(size) : 0, true));
}

void moxOgreFileSystemArchiveW::findFiles(const std::wstring& pattern, bool recursive, bool dirs,
                                          Ogre::StringVector* names, Ogre::FileInfoList* details) const {
    const std::wstring archive = wideName();
    const std::wstring folderPart = folderPartOf(pattern);
    const std::wstring mask = pattern.substr(folderPart.size());
    const std::wstring searchPath = concatenatePath(archive, pattern);
    const std::wstring searchFolder = folderPartOf(searchPath);

    ZE::zecDirectoryParser parser;
    parser.open(&searchFolder, ZE::wideToUtf8(searchPath.substr(searchFolder.size())).c_str());
    int kind = 0;
    std::wstring name;
    while (parser.next(&kind, name, false)) {
        // With dirs set just folders pass, otherwise just non-folders. The dot test also drops "."
        // and ".." should the parser return them; the same test below keeps the descent from
        // looping on them.
        if ((kind == ZE::ZE_ENTRY_FOLDER) != dirs || isHidden(name)) continue;
        if (names) {
            names->push_back(ZE::wideToUtf8(folderPart + name));
            continue;
        }
        uint64_t size = 0;
        if (ZE::getFileSize(searchFolder + name, &size) != 0) size = 0;
        Ogre::FileInfo info;
        info.archive = this;
        info.filename = ZE::wideToUtf8(folderPart + name);
        info.path = ZE::wideToUtf8(folderPart);
        info.basename = ZE::wideToUtf8(name);
        info.compressedSize = static_cast<size_t>(size);
        info.uncompressedSize = static_cast<size_t>(size);
        details->push_back(info);
    }
    if (!recursive) return;

    std::wstring base = archive;
    if (!folderPart.empty()) {
        base = concatenatePath(archive, folderPart);
        base.pop_back();
    }
    const std::wstring subFolders = base + L'/';
    parser.open(&subFolders, "*");
    while (parser.next(&kind, name, false))
        if (kind == ZE::ZE_ENTRY_FOLDER && !isHidden(name))
            findFiles(folderPart + name + L'/' + mask, recursive, dirs, names, details);
}

Ogre::StringVectorPtr moxOgreFileSystemArchiveW::list(bool recursive, bool dirs) const {
    return find("*", recursive, dirs);
}

Ogre::FileInfoListPtr moxOgreFileSystemArchiveW::listFileInfo(bool recursive, bool dirs) const {
    return findFileInfo("*", recursive, dirs);
}

Ogre::StringVectorPtr moxOgreFileSystemArchiveW::find(const Ogre::String& pattern, bool recursive, bool dirs) const {
    Ogre::StringVectorPtr names = std::make_shared<Ogre::StringVector>();
    findFiles(ZE::utf8ToWide(pattern), recursive, dirs, names.get(), nullptr);
    return names;
}

Ogre::FileInfoListPtr moxOgreFileSystemArchiveW::findFileInfo(const Ogre::String& pattern, bool recursive,
                                                              bool dirs) const {
    Ogre::FileInfoListPtr details = std::make_shared<Ogre::FileInfoList>();
    findFiles(ZE::utf8ToWide(pattern), recursive, dirs, nullptr, details.get());
    return details;
}

bool moxOgreFileSystemArchiveW::exists(const Ogre::String& filename) const {
    const std::wstring archive = wideName();
    const std::wstring name = ZE::utf8ToWide(filename);
    const std::wstring full = concatenatePath(archive, name);
    // An empty name would join to the archive folder itself and so seem to exist.
    if (name.empty() || !(ZE::isFile(full) || ZE::isDirectory(full))) return false;
    if (!isAbsoluteName(name)) return true;
    // An empty prefix matches any text, so an archive without a name is ruled out first.
    return !archive.empty() && startsWithNoCase(full, archive);
}

time_t moxOgreFileSystemArchiveW::getModifiedTime(const Ogre::String& filename) const {
    const std::wstring full = concatenatePath(wideName(), ZE::utf8ToWide(filename));
    int64_t seconds = 0;
    if (ZE::zePlatform::modificationTime(ZE::resolvePath(full), seconds) != 0) return 0;
    return static_cast<time_t>(seconds);
}

// The function-local static is built on first use, so the returned reference is valid even during
// start-up and stays so while the program runs.
const Ogre::String& moxOgreFileSystemArchiveFactoryW::typeName() {
    static const Ogre::String type = "FileSystemW";
    return type;
}

Ogre::Archive* moxOgreFileSystemArchiveFactoryW::createInstance(const Ogre::String& name, bool /*readOnly*/) {
    return OGRE_NEW moxOgreFileSystemArchiveW(name, typeName());
}

// Must stay paired with the OGRE_NEW in createInstance, since Ogre's allocator may differ from
// plain delete.
void moxOgreFileSystemArchiveFactoryW::destroyInstance(Ogre::Archive* archive) { OGRE_DELETE archive; }

}  // namespace MOX
