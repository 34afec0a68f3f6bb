/*
 * Serves one folder, on disk or inside a zip archive, to Ogre as a resource location. The listing
 * calls meet in listFiles, which looks at the archive's name and picks the zip directory or the
 * disk folder as source. Opening reads the whole file into memory through the package layer,
 * checks images and meshes, and copies the bytes into a stream Ogre owns. The archive classes add
 * no state of their own, so a zip directory is read again for each listing.
 */
#include "src/moxPackageArchive.h"

#include <OgreCodec.h>
#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreImageCodec.h>
#include <OgreString.h>

#include <cstring>
#include <zip.h>

#include "Coeur/Base/zeString.h"
#include "Coeur/Package/zePackage.h"
#include "Coeur/System/zeFile.h"
#include "src/moxKeywords.h"
#include "src/moxResourceCheck.h"

namespace MOX {

namespace {

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Looks at the end of base so that no second separator is added: "D:/media" and "D:/media/" both
// give "D:/media/a.png" for "a.png".
std::wstring joinArchivePath(const std::wstring& base, const std::wstring& name) {
    if (base.empty() || ZE::isAbsolutePath(name)) return name;
    if (isSeparator(base.back())) return base + name;
    return base + L'/' + name;
}

// The size test must come first, because the subtraction is unsigned and would wrap for a text
// shorter than the ending. The comparison heeds letter case, so ".png" does not match "A.PNG".
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void addDetail(Ogre::FileInfoList& details, const Ogre::Archive* archive, const std::string& filename,
               const std::string& path, const std::string& basename, uint64_t size) {
    Ogre::FileInfo info;
    // A bare pointer without ownership, so a detail list must not be used for its archive after
    // the archive is destroyed.
    info.archive = archive;
    info.filename = filename;
    info.path = path;
    info.basename = basename;
    info.compressedSize = static_cast<size_t>(size);
    info.uncompressedSize = static_cast<size_t>(size);
    details.push_back(info);
}

// Images (an extension of Ogre's image codecs) and meshes are checked before
// Ogre decodes them.
bool resourceKindOf(const std::string& filename, moxeResourceKind& kind) {
    // Takes the text after the last dot, in lower case: "wall.old.PNG" gives "png". A name without
    // a dot is neither image nor mesh, and its bytes go to Ogre unchecked.
    const size_t dot = filename.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = filename.substr(dot + 1);
    Ogre::StringUtil::toLowerCase(extension);
    if (extension == "mesh") {
        kind = MOX_RESOURCE_MESH;
        return true;
    }
    kind = MOX_RESOURCE_IMAGE;
    // The order matters: getCodec raises an exception for an unregistered extension, so
    // registration is asked first. The cast then rules out codecs that do not handle images. On
    // false, kind has still been overwritten and means nothing.
    return Ogre::Codec::isCodecRegistered(extension) &&
           dynamic_cast<Ogre::ImageCodec*>(Ogre::Codec::getCodec(extension)) != nullptr;
}

}  // namespace

// Appends to entries without clearing them, so a caller that wants just this archive's names must
// pass an empty vector.
bool readZipDirectory(const std::wstring& archive, std::vector<moxsZipEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(ZE::resolvePath(archive).c_str(), ZIP_RDONLY, &error);
    if (!zip) return false;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &status) != 0) continue;  // deleted
        // The valid bits tell which fields libzip filled in; the others must not be read. Leaving
        // out empty names also lets listZipFolder call back() on each name.
        if (!(status.valid & ZIP_STAT_NAME) || !status.name || !*status.name) continue;
        moxsZipEntry entry;
        // Copies the text, because the pointer belongs to the zip handle and dies with the discard
        // below.
        entry.name = status.name;
        entry.size = (status.valid & ZIP_STAT_SIZE) ? status.size : 0;
        entries.push_back(std::move(entry));
    }
    // Closes the handle without writing anything back, which suits a read-only listing.
    zip_discard(zip);
    return true;
}

moxcArchive::moxcArchive(const Ogre::String& name, const Ogre::String& type) : Ogre::Archive(name, type) {}

moxcArchive::~moxcArchive() = default;

Ogre::DataStreamPtr moxcArchive::open(const Ogre::String& filename, bool readOnly) const {
    const std::wstring full = joinArchivePath(ZE::utf8ToWide(mName), ZE::utf8ToWide(filename));
    std::string bytes;
    // A file that cannot be read is missing for Ogre, never an empty resource.
    if (!ZE::readPackagedFile(full, bytes, ZE::ZE_PKG_FILE_XML))
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open file: " + filename, "moxcArchive::open");
    moxeResourceKind kind = MOX_RESOURCE_IMAGE;
    // The check runs on the unpacked bytes, before Ogre gets a stream, so a damaged file ends in
    // an exception here instead of reaching a decoder.
    if (resourceKindOf(filename, kind)) {
        const std::string fault =
            resourceFault(kind, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (!fault.empty())
            OGRE_EXCEPT(Ogre::Exception::ERR_INVALIDPARAMS, "Damaged file " + filename + ": " + fault,
                        "moxcArchive::open");
    }
    // The stream allocates its own buffer, and the first true makes it free that buffer on close,
    // so the bytes may go out of scope on return.
    auto stream = std::make_shared<Ogre::MemoryDataStream>(filename, bytes.size(), true, readOnly);
    // Copying through the pointer leaves the read position at 0, so no rewind is needed. An empty
    // file skips the copy, since memcpy must not be given a null pointer.
    if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
    return stream;
}

// An archive that does not open leaves the list as it was, with no exception. Zip entries form one
// flat list of full names, so the folder is picked out by text: with inner "tex/", "tex/a.png" is
// reported as "a.png", while "tex/sub/b.png" is dropped for the slash in its rest.
void moxcArchive::listZipFolder(const std::wstring& archive, const std::string& inner, const Ogre::String& pattern,
                                Ogre::StringVector* names, Ogre::FileInfoList* details) const {
    std::vector<moxsZipEntry> entries;
    if (!readZipDirectory(archive, entries)) return;
    // A pattern "*.png" becomes the ending ".png". A lone "*" has size 1 and filters nothing.
    const bool byEnding = pattern.size() > 1 && pattern[0] == '*';
    const std::string ending = byEnding ? pattern.substr(1) : std::string();
    for (const moxsZipEntry& entry : entries) {
        const std::string& name = entry.name;
        if (byEnding && !endsWith(name, ending)) continue;
        // Must pass before substr below, which throws when inner is longer than the name. A
        // trailing slash marks a directory entry, which is not a file to list.
        if (name.compare(0, inner.size(), inner) != 0 || name.back() == '/') continue;
        const std::string rest = name.substr(inner.size());
        if (rest.find('/') != std::string::npos) continue;
        // The name is given without inner because mName already contains that folder, and open
        // joins the two again.
        if (names) names->push_back(rest);
        else addDetail(*details, this, rest, inner, rest, entry.size);
    }
}

void moxcArchive::listFolder(const Ogre::String& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                             Ogre::FileInfoList* details) const {
    const size_t cut = pattern.find_last_of("/\\");
    const std::string folderPart = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    const std::string mask = pattern.substr(folderPart.size());
    const std::wstring folder = joinArchivePath(ZE::utf8ToWide(mName), ZE::utf8ToWide(folderPart));

    ZE::zecDirectoryParser parser;
    parser.open(&folder, mask.c_str());
    int kind = 0;
    std::wstring name;
    while (parser.next(&kind, name, false)) {
        if ((kind == ZE::ZE_ENTRY_FOLDER) != dirs) continue;
        const std::string baseName = ZE::wideToUtf8(name);
        if (names) {
            // The folder part goes back in front, so a file found in a subfolder can be opened by
            // the name listed.
            names->push_back(folderPart + baseName);
            continue;
        }
        uint64_t size = 0;
        if (ZE::getFileSize(joinArchivePath(folder, name), &size) != 0) size = 0;
        addDetail(*details, this, folderPart + baseName, folderPart, baseName, size & 0xFFFFFFFFu);
    }
    if (!recursive) return;
    parser.open(&folder, "*");
    while (parser.next(&kind, name, false))
        if (kind == ZE::ZE_ENTRY_FOLDER)
            listFolder(folderPart + ZE::wideToUtf8(name) + "/" + mask, recursive, dirs, names, details);
}

void moxcArchive::listFiles(const Ogre::String& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
                            Ogre::FileInfoList* details) const {
    std::wstring archive, inner;
    // True when mName leads into a zip archive, with archive and inner then filled in. The zip
    // branch takes neither recursive nor dirs and lists just the files directly in that folder.
    if (ZE::splitArchivePath(ZE::utf8ToWide(mName), nullptr, &archive, &inner))
        listZipFolder(archive, ZE::wideToUtf8(inner), pattern, names, details);
    else
        listFolder(pattern, recursive, dirs, names, details);
}

Ogre::StringVectorPtr moxcArchive::list(bool recursive, bool dirs) const { return find("*", recursive, dirs); }

Ogre::FileInfoListPtr moxcArchive::listFileInfo(bool recursive, bool dirs) const {
    return findFileInfo("*", recursive, dirs);
}

Ogre::StringVectorPtr moxcArchive::find(const Ogre::String& pattern, bool recursive, bool dirs) const {
    Ogre::StringVectorPtr names = std::make_shared<Ogre::StringVector>();
    listFiles(pattern, recursive, dirs, names.get(), nullptr);
    return names;
}

Ogre::FileInfoListPtr moxcArchive::findFileInfo(const Ogre::String& pattern, bool recursive, bool dirs) const {
    Ogre::FileInfoListPtr details = std::make_shared<Ogre::FileInfoList>();
    listFiles(pattern, recursive, dirs, nullptr, details.get());
    return details;
}

bool moxcArchive::exists(const Ogre::String& filename) const {
    const std::wstring archive = ZE::utf8ToWide(mName);
    const std::wstring name = ZE::utf8ToWide(filename);
    const std::wstring full = joinArchivePath(archive, name);
    const bool inZip = ZE::splitArchivePath(full, nullptr, nullptr, nullptr);
    // Lets folders through, but for a relative name the last line then accepts just a file outside
    // a zip. A relative folder name on disk is therefore reported as not existing.
    if (!inZip && !(ZE::isFile(full) || ZE::isDirectory(full))) return false;
    if (ZE::isAbsolutePath(name)) return full.compare(0, archive.size(), archive) == 0;
    // Inside a zip archive the entry's presence decides.
    return inZip || ZE::isFile(full);
}

// The constant means that a caller comparing times never sees a file as changed.
time_t moxcArchive::getModifiedTime(const Ogre::String& /*filename*/) const { return 0; }

const Ogre::String& zecArchiveFactory::getType() const { return KW_ARCHIVE_TYPE; }

Ogre::Archive* zecArchiveFactory::createInstance(const Ogre::String& name, bool /*readOnly*/) {
    return OGRE_NEW moxcArchive(name, getType());
}

// The counterpart of the OGRE_NEW in createInstance; both must go through Ogre's macros.
void zecArchiveFactory::destroyInstance(Ogre::Archive* archive) { OGRE_DELETE archive; }

}  // namespace MOX
