/*
 * Tests a folder updater from the parsing of its XML description up to whole updates over HTTP.
 * The first tests call the description functions directly: read a text, describe a local folder,
 * compare two descriptions. The fixture's tests put files in a remote folder, have a Python script
 * describe them, run an update against a test server and wait for its thread before they collect
 * its exit code. Progress events and captured log lines show how an update went, and folder
 * snapshots show what it left on disk. Remote files must be in place before they are described,
 * since the script reads the folder as it stands.
 */
#include "Coeur/Update/zeUpdateManager.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <iostream>
#include <filesystem>
#include <map>
#include <mutex>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Download/Win32/zeDownloadManagerWin32.h"
#include "support/zeHttpTestServer.h"
#include "support/zeLogCapture.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::shellQuote;
using test::writeWholeFile;

// The reader wants this declaration as the first node; a text that opens with a comment instead is
// refused below.
const char* const kHead = "<?xml version=\"1.0\" ?>\n";

// Parses a description held in a string and drops the links it lists. Type and version go through
// locals, so a caller that has no use for them can leave the pointers null.
int readText(const std::string& text, zeUpdateDescription& description, int* type = nullptr,
             zesPackageVersion* version = nullptr) {
    std::vector<zesUpdateLink> links;
    int readType = 0;
    zesPackageVersion readVersion;
    const int result = readUpdateXMLString(links, text, description, readType, readVersion);
    if (type) *type = readType;
    if (version) *version = readVersion;
    return result;
}

TEST(UpdateDescription, ReadsRootDefaultsFoldersAndKinds) {
    test::LogCapture log;
    zeUpdateDescription description;
    int type = 0;
    zesPackageVersion version;
    ASSERT_EQ(ZE_OK, readText(std::string(kHead) +
                                  "<KelvraUpdate version=\"1\"><directory name=\"sub\">"
                                  "<file name=\"a.txt\" size=\"12\" check=\"abc\" type=\"2\" csize=\"5\" "
                                  "fileversion=\"1.2.3\"/></directory></KelvraUpdate>",
                              description, &type, &version));
    // The root names neither a type nor a package version, so the type falls back to 1 and the
    // version to zeros.
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, version.major + version.minor + version.build + version.revision);
    ASSERT_EQ(1u, description.count(L"sub/a.txt"));
    const zesUpdateEntry& plain = description.at(L"sub/a.txt");
    // Under a root of type 1 the file's own type, csize and fileversion leave no trace in the
    // entry. The same type="2" below a root of type 2, as in the second text, does make a
    // compressed entry.
    EXPECT_EQ(ZE_UPDATE_PLAIN, plain.kind);
    EXPECT_EQ(12u, plain.size);
    EXPECT_EQ(0u, plain.compressedSize);
    EXPECT_EQ("abc", plain.check);
    EXPECT_EQ(0, plain.version[0] + plain.version[1] + plain.version[2]);

    description.clear();
    ASSERT_EQ(ZE_OK, readText(std::string(kHead) +
                                  "<KelvraUpdate version=\"1\" type=\"2\" package_version=\"1.2.3.4 extra\">"
                                  "<file name=\"b\" size=\"18446744073709551615\" type=\"2\" csize=\"7\"/>"
                                  "<links><link name=\"n\" target=\"t\"><link name=\"m\" target=\"u\"/></link></links>"
                                  "</KelvraUpdate>",
                              description, &type, &version));
    EXPECT_EQ(2, type);
    // The word after the four numbers in package_version does not spoil them.
    EXPECT_EQ(1, version.major);
    EXPECT_EQ(4, version.revision);
    EXPECT_EQ(ZE_UPDATE_COMPRESSED, description.at(L"b").kind);
    EXPECT_EQ(7u, description.at(L"b").compressedSize);
    // This is the largest unsigned 64-bit value, which a size read through a signed type could not
    // hold.
    EXPECT_EQ(18446744073709551615ull, description.at(L"b").size);
}

TEST(UpdateDescription, RefusesBadAndHostileDescriptionsWhole) {
    test::LogCapture log;
    struct Case {
        std::string text;
        std::string error;
    };
    // Cases built on this root fail at a node inside it; those built on kHead alone fail at the
    // root element itself.
    const std::string root = std::string(kHead) + "<KelvraUpdate version=\"1\">";
    const std::vector<Case> cases = {
        {"<!-- c --><KelvraUpdate version=\"1\"/>", "Cannot find first node while reading update.xml file."},
        {std::string(kHead) + "<Other version=\"1\"/>", "Cannot find second node while reading update.xml file."},
        {std::string(kHead) + "<KelvraUpdate/>", "Cannot find version from second node."},
        {std::string(kHead) + "<KelvraUpdate version=\"1\" type=\"x\"/>", "Cannot find type from second node."},
        {root + "<directory name=\"d\"><!-- c --></directory></KelvraUpdate>", "Invalid state (bad xml node)"},
        {root + "<file size=\"1\"/></KelvraUpdate>", "Invalid state (bad xml node)"},
        {root + "<file name=\"a\" fileversion=\"\"/></KelvraUpdate>", "Invalid state (bad xml node)"},
        {root + "<other/></KelvraUpdate>", "Invalid state"},
        {root + "<file name=\"good.txt\"/><file name=\"half", "Cannot parse update.xml file"},
        // Ends inside a multi-byte character, where TinyXML steps past the end.
        {root + "<file name=\"a.txt\" size=\"\n\xc8\xc8", "Cannot parse update.xml file"},
        {root + "<file name=\"../outside.txt\"/></KelvraUpdate>", "leaves the folder being updated"},
        {root + "<file name=\"/etc/passwd\"/></KelvraUpdate>", "leaves the folder being updated"},
        {root + "<file name=\"C:evil\"/></KelvraUpdate>", "leaves the folder being updated"},
        {root + "<file name=\"a\\..\\..\\b\"/></KelvraUpdate>", "leaves the folder being updated"},
        {root + "<directory name=\"..\"><file name=\"x\"/></directory></KelvraUpdate>", "leaves the folder"},
        {root + "<directory name=\"\"><file name=\"x\"/></directory></KelvraUpdate>", "leaves the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.listener.clear();
        zeUpdateDescription description;
        // A refused text must leave the caller's description alone. This entry has to be the only
        // one afterwards, even where a valid file such as good.txt comes before the broken part.
        description[L"kept"] = zesUpdateEntry();
        EXPECT_EQ(ZE_INVALID_STATE, readText(c.text, description));
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, c.error).size());
        EXPECT_EQ(1u, description.size());
    }
}

TEST(UpdateDescription, FolderDescriptionsAgreeWithPythonAndComparisonIsExact) {
    test::LogCapture log;
    test::ScopedTempDir folder;
    fs::create_directories(folder.file("d/e"));
    writeWholeFile(folder.file("empty"), "");
    writeWholeFile(folder.file("d/e/data.bin"), std::string(40000, 'x') + "end");
    // The escapes are UTF-8 for accented letters, so the script and the local scan must arrive at
    // the same wide name for them.
    writeWholeFile(folder.file("d/\xc3\xa9t\xc3\xa9.txt"), "summer");
    fs::create_symlink("/etc", folder.file("link"));
    fs::create_symlink("/etc/hostname", folder.file("d/linked-file"));
    ASSERT_EQ(0, test::runCommand("/usr/bin/python3 " + shellQuote(test::toolsDir() + "/make_update_description.py") +
                                  " " + shellQuote(folder.path()))
                     .exitCode);
    zeUpdateDescription python;
    ASSERT_EQ(ZE_OK, readText(readWholeFile(folder.file(".update.xml")), python));
    // The script writes its result into the folder it describes. It is removed before the local
    // scan so that just the three test files are left to count.
    fs::remove(folder.file(".update.xml"));

    zeUpdateDescription local;
    ASSERT_EQ(ZE_OK, computeLocalFolderDescription(folder.wfile(""), local));
    ASSERT_EQ(3u, local.size());  // the links are left out
    // The check is an MD5 in Base64, and this is its value for a file without any bytes.
    EXPECT_EQ("1B2M2Y8AsgTpgAmY7PhCfg==", local.at(L"empty").check);
    for (const auto& entry : python) {
        SCOPED_TRACE(std::string(entry.first.begin(), entry.first.end()));
        ASSERT_EQ(1u, local.count(entry.first));
        EXPECT_EQ(entry.second.size, local.at(entry.first).size);
        EXPECT_EQ(entry.second.check, local.at(entry.first).check);
    }

    zeUpdateDescription remote = local, added, changed, removed;
    // The remote side starts as a copy and then differs in three ways: an entry gone, a check
    // altered and an entry added. Each must end up in its own result map.
    remote.erase(L"empty");
    std::string& check = remote.at(L"d/e/data.bin").check;
    // Upper and lower case are different digits in Base64, so a check that differs only in case
    // still means a changed file.
    for (char& c : check) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    remote[L"new"] = zesUpdateEntry();
    compareDescriptions(remote, local, added, changed, removed);
    // Comparing the whole list of keys shows both that the new file was found and that nothing
    // else was taken for new.
    EXPECT_EQ(std::vector<std::wstring>({L"new"}), [&] {
        std::vector<std::wstring> keys;
        for (const auto& e : added) keys.push_back(e.first);
        return keys;
    }());
    EXPECT_EQ(1u, changed.count(L"d/e/data.bin"));
    EXPECT_EQ(1u, changed.size());
    EXPECT_EQ(1u, removed.count(L"empty"));
    EXPECT_EQ(1u, removed.size());

    EXPECT_EQ(ZE_NOT_FOUND, computeLocalFolderDescription(folder.wfile("missing"), local));
}

// The events an update reported; it can refuse one of them.
class RecordingProgress : public zecUpdateManager::Progress {
public:
    // The update runs on a thread of its own, hence the lock. The event is recorded before the
    // answer, so a refused event also appears in the list. Returning false makes the update end
    // with ZE_ABORTED.
    bool notify(int event, const uint64_t* done, const uint64_t* total) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        lastDone = *done;
        lastTotal = *total;
        return event != refuseEvent;
    }
    std::vector<int> kinds() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Guards the recorded values while an update runs. Tests read lastDone and lastTotal without
    // it, which is sound only once update() has returned.
    std::mutex mutex;
    // In the tests below 0 comes first, 2 ends an update that succeeded and 3 ends one that
    // failed.
    std::vector<int> events;
    uint64_t lastDone = 0;
    uint64_t lastTotal = 0;
    // No event checked here has the number -1, so by default nothing is refused.
    int refuseEvent = -1;
};

// Every file below a folder (links as their targets' names) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        // The link test has to come first, because is_regular_file follows links and would have
        // the target's bytes read instead. Folders get a key ending in a slash, so even an empty
        // folder left behind makes two snapshots differ.
        if (it->is_symlink()) files[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) files[relative] = readWholeFile(it->path().string());
        else files[relative + "/"] = "";
    }
    return files;
}

// Serves one temporary directory over HTTP and updates a folder inside another, so that a test can
// compare the two sides file by file. Tests may change the remote files after SetUp, but must then
// call describeRemote or write .update.xml themselves before they update.
class FolderUpdateTest : public test::LoggedTest {
protected:
    void SetUp() override {
        test::LoggedTest::SetUp();
        fs::create_directories(remote("sub/deeper"));
        writeWholeFile(remote("readme.txt"), "the remote readme\n");
        writeWholeFile(remote("sub/script.lua"), "print('hello')\n");
        // The size is 300000 + 4 = 300004 bytes, a number that later tests rely on.
        writeWholeFile(remote("sub/deeper/data.bin"), std::string(300000, '\x5a') + "tail");
        writeWholeFile(remote("with space.txt"), "spaced");
        server = std::make_unique<test::HttpTestServer>(serverRoot.path());
        ASSERT_TRUE(server->started());
        ASSERT_EQ(ZE_OK, downloads.openSession());
        registry = std::make_unique<zecUpdateManager::Registry>(&downloads);
        fs::create_directories(local(""));
    }
    void TearDown() override {
        if (HasFailure()) {
            // The updater's own error lines usually tell more than the failed check, so they are
            // printed before the fixture is taken down.
            for (const std::string& line : log.listener.containing(ZE_LOG_ERROR, "")) std::cerr << line << "\n";
        }
        // The registry was given a pointer to the download manager, so it goes before that
        // manager's session is closed.
        registry.reset();
        downloads.closeSession();
    }

    std::string remote(const std::string& name) const { return serverRoot.file("site/" + name); }
    // The extra parent level gives a path such as ../outside.txt a target that is still inside the
    // temporary directory, where a snapshot can see it.
    std::string local(const std::string& name) const { return work.file("parent/local/" + name); }
    // Writes .update.xml into the remote folder. The options are not quoted, so one string can
    // carry several of them.
    void describeRemote(const std::string& options = "") {
        ASSERT_EQ(0, test::runCommand("/usr/bin/python3 " +
                                      shellQuote(test::toolsDir() + "/make_update_description.py") + " " +
                                      shellQuote(remote("")) + " " + options)
                         .exitCode);
    }
    // Runs an update to its end; its exit code.
    int update(const std::string& path = "/site/", bool deleteObsolete = false, RecordingProgress* progress = nullptr) {
        const int index = startUpdateWithRemoteFolder(utf8ToWide(local("")), *registry,
                                                      server->url(path), progress, deleteObsolete);
        // Only a positive value is the index of a running update; anything else is already the
        // result and there is nothing to wait for.
        if (index <= 0) return index;
        return stopUpdateWhenDone(index);
    }
    // Calling stopUpdate too early would turn a good update into ZE_ABORTED. If the thread is
    // still there after 30 seconds, the call does stop the update, so a hanging one fails its test
    // instead of blocking it.
    int stopUpdateWhenDone(int index) {
        // The update's own end, not a stop: wait for its thread to leave the registry of threads.
        test::waitUntil([&] { return lockThreadRegistry()->count("zecUpdateManager") == 0; }, std::chrono::seconds(30));
        return stopUpdate(*registry, index);
    }
    bool sameAsRemote() {
        auto remoteFiles = snapshot(remote(""));
        // An update leaves no copy of the description in the local folder, so it must not count as
        // a difference.
        remoteFiles.erase(".update.xml");
        return remoteFiles == snapshot(local(""));
    }

    test::ScopedTempDir serverRoot;
    test::ScopedTempDir work;
    std::unique_ptr<test::HttpTestServer> server;
    zecDownloadManagerWin32 downloads;
    std::unique_ptr<zecUpdateManager::Registry> registry;
};

TEST_F(FolderUpdateTest, FirstRunBringsTheFilesTheSecondDownloadsNothingAndObsoleteFilesGoOnlyWhenAsked) {
    describeRemote();
    writeWholeFile(local("readme.txt"), "an old readme");
    writeWholeFile(local("obsolete.txt"), "not listed");
    fs::create_directories(local("sub"));
    writeWholeFile(local("sub/old.lua"), "also not listed");
    RecordingProgress progress;
    ASSERT_EQ(ZE_OK, update("/site/", false, &progress));
    EXPECT_EQ(2, progress.kinds().back());
    EXPECT_EQ(0, progress.kinds().front());
    EXPECT_EQ(progress.lastDone, progress.lastTotal);
    // The sizes of the four remote files add up to 300043 bytes. The readme is among them because
    // its old local copy has other contents.
    EXPECT_EQ(18u + 15u + 300004u + 6u, progress.lastTotal);
    EXPECT_EQ("the remote readme\n", readWholeFile(local("readme.txt")));
    EXPECT_EQ("not listed", readWholeFile(local("obsolete.txt")));
    EXPECT_EQ(1u, log.listener.containing(ZE_LOG_INFO, "Update finished.").size());

    // The server's list of requests keeps growing, so this count marks where those of the second
    // update begin.
    const size_t requestsBefore = server->requests().size();
    RecordingProgress second;
    // This run deletes what the description does not list, obsolete.txt and sub/old.lua, but has
    // no file to fetch: the description is its single request and the byte total stays 0.
    ASSERT_EQ(ZE_OK, update("/site/", true, &second));
    const std::vector<std::string> requests = server->requests();
    EXPECT_EQ(std::vector<std::string>({"GET /site/.update.xml"}),
              std::vector<std::string>(requests.begin() + requestsBefore, requests.end()));
    EXPECT_EQ(std::vector<int>({0, 1, 2}), second.kinds());
    EXPECT_EQ(0u, second.lastTotal);
    EXPECT_TRUE(sameAsRemote());
    // The diff tool repeats the comparison independently of the snapshot code.
    EXPECT_EQ("", test::runCommand("diff -r -x .update.xml " + shellQuote(remote("")) + " " + shellQuote(local(""))).output);
}

TEST_F(FolderUpdateTest, CompressedFilesAreUnpackedAndVersionedFoldersKeepTheirVersion) {
    const std::string plain = readWholeFile(remote("sub/deeper/data.bin"));
    describeRemote("--compressed sub/deeper/data.bin --package-version 1.2.3.4");
    ASSERT_EQ(ZE_OK, update());
    EXPECT_TRUE(plain == readWholeFile(local("1.2/sub/deeper/data.bin")));
    EXPECT_EQ("1.2.3.4\n", readWholeFile(local("1.2/.package.ver")));

    // A higher local build or revision ends the update at once; major and minor do not count.
    for (const char* localVersion : {"1.2.3.5", "1.2.4.0"}) {
        writeWholeFile(local("1.2/.package.ver"), std::string(localVersion) + "\n");
        // The missing readme is the marker: an update that did its work would bring it back, one
        // that ended early leaves it missing.
        fs::remove(local("1.2/readme.txt"));
        log.listener.clear();
        ASSERT_EQ(ZE_OK, update());
        EXPECT_FALSE(fs::exists(local("1.2/readme.txt")));
        EXPECT_EQ(1u, log.listener.containing("Update finished: local version is higher than remote.").size());
    }
    // Build 3 equals the remote's and revision 3 is below its 4, so the update runs although 9.9
    // is far above 1.2.
    writeWholeFile(local("1.2/.package.ver"), "9.9.3.3\n");
    ASSERT_EQ(ZE_OK, update());
    EXPECT_TRUE(fs::exists(local("1.2/readme.txt")));
}

TEST_F(FolderUpdateTest, HostileUpdatesLeaveTheDiskAsItWas) {
    fs::create_directories(work.file("outside"));
    writeWholeFile(work.file("outside/victim.txt"), "keep me");
    writeWholeFile(local("readme.txt"), "the good local readme");
    writeWholeFile(local("other.txt"), "another good file");
    // A file written to escape/victim.txt would pass through this link and land outside the
    // updated folder.
    fs::create_symlink(work.file("outside"), local("escape"));
    writeWholeFile(work.file("parent/outside.txt"), "beside the folder");
    writeWholeFile(remote("victim.txt"), "overwritten!");
    const std::string head = std::string(kHead) + "<KelvraUpdate version=\"1\">";
    // Where this valid entry stands before a bad one, an update applied piece by piece would
    // already have replaced the local readme, and the snapshot would show it.
    const std::string good = "<file name=\"readme.txt\" size=\"18\" check=\"6nx51rWCamyKAYbWnqVa4w==\"/>";
    struct Case {
        std::string name;
        std::string description;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"parent path", head + good + "<file name=\"../outside.txt\" size=\"12\"/></KelvraUpdate>", "/site/"},
        {"absolute path", head + good + "<file name=\"" + work.file("outside/victim.txt") + "\"/></KelvraUpdate>",
         "/site/"},
        {"link outside", head + good + "<directory name=\"escape\"><file name=\"victim.txt\" size=\"12\"/>"
                         "</directory></KelvraUpdate>", "/site/"},
        {"wrong MD5", head + "<file name=\"readme.txt\" size=\"18\" check=\"AAAA1rWCamyKAYbWnqVa4w==\"/></KelvraUpdate>",
         "/site/"},
        {"wrong size", head + "<file name=\"readme.txt\" size=\"17\"/></KelvraUpdate>", "/site/"},
        {"truncated description", head + good + "<file name=\"sub/scr", "/site/"},
        {"connection cut", head + "<file name=\"sub/deeper/data.bin\" size=\"300004\"/></KelvraUpdate>",
         "/cutfiles/site/"},
    };
    // Covers the whole work directory: the updated folder, its parent and the folder the link
    // points to. The walk records a link without entering it.
    const auto outsideBefore = snapshot(work.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(remote(".update.xml"), c.description);
        RecordingProgress progress;
        // Failure codes are negative. Deletion is switched on, so the check also proves that a
        // failing update does not remove other.txt, which none of the descriptions list.
        EXPECT_GT(0, update(c.path, true, &progress));
        EXPECT_EQ(3, progress.kinds().back());
        EXPECT_TRUE(outsideBefore == snapshot(work.path()));
    }
    // The good readme's MD5 above is right: the same description without the hostile entry updates it.
    writeWholeFile(remote(".update.xml"), head + good + "</KelvraUpdate>");
    EXPECT_EQ(ZE_OK, update("/site/", false));
    EXPECT_EQ("the remote readme\n", readWholeFile(local("readme.txt")));
}

// A server that sends past a file's declared size (or past the bound of a compressed
// file without csize): the transfer stops at the first block beyond it, the update
// fails, and the old file and the folder stay as they were.
TEST_F(FolderUpdateTest, ATransferPastTheDeclaredSizeStopsThereAndKeepsTheOldFile) {
    const std::string oldFile = "the old file, kept";
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed without csize" : "plain");
        fs::remove_all(remote(""));
        fs::remove_all(local(""));
        fs::create_directories(remote(""));
        fs::create_directories(local(""));
        writeWholeFile(remote("file.bin"), std::string(5000, 'f'));
        // Without csize the description gives no exact length for the compressed transfer, so the
        // second pass tests the bound that the updater derives itself.
        describeRemote(compressed ? "--without-csize --compressed file.bin" : "");
        writeWholeFile(local("file.bin"), oldFile);
        log.listener.clear();
        RecordingProgress progress;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZE_FAILED, update("/endless/site/", false, &progress));
        // This is well below the 30 seconds after which the helper would stop the update, so the
        // transfer must have ended by itself.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_EQ(3, progress.kinds().back());
        EXPECT_EQ(1u, log.listener.containing(ZE_LOG_ERROR, "the server sends more than the description's size").size());
        // With file.bin as the only key, the check also finds a partial download left beside the
        // old file.
        EXPECT_EQ((std::map<std::string, std::string>{{"file.bin", oldFile}}), snapshot(local("")));
    }
}

// A compressed file described without its csize is decoded as it is read: memory
// stays far below the file's size, and the file is whole.
TEST_F(FolderUpdateTest, ACompressedFileWithoutCsizeIsDecodedInBoundedMemory) {
    // 96 MiB is 100663296 bytes, a multiple of the 6 bytes in the repeated word, so kSize / 6 * 6
    // loses nothing.
    constexpr long kSize = 96l << 20;
    ASSERT_EQ(0, test::runCommand("/usr/bin/python3 -c \"import sys; open(sys.argv[1], 'wb').write(b'kelvra' * " +
                                  std::to_string(kSize / 6) + ")\" " + shellQuote(remote("large.bin")))
                     .exitCode);
    describeRemote("--without-csize --compressed large.bin");
    // Confirms that the option worked; with a csize present the test would not cover the case it
    // is meant for.
    ASSERT_EQ(std::string::npos, readWholeFile(remote(".update.xml")).find("csize"));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(ZE_OK, update());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(static_cast<uintmax_t>(kSize / 6 * 6), fs::file_size(local("large.bin")));
    // A sanitizer's shadow memory grows with every block: the plain build checks the peak.
    if (!test::kSanitizerBuild) {
        // ru_maxrss is the highest memory use so far and never falls, so the difference is how far
        // this update raised the peak. On Linux it counts in KiB: 32 << 10 is 32 MiB, a third of
        // the file.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32l << 10) << "KiB more at the peak";
    }
}

TEST_F(FolderUpdateTest, StopsEndTheUpdateWithTheirCode) {
    describeRemote();
    RecordingProgress refusing;
    // Event 0 is the first one, so refusing it must end the update before it writes anything.
    refusing.refuseEvent = 0;
    EXPECT_EQ(ZE_ABORTED, update("/site/", false, &refusing));
    EXPECT_TRUE(snapshot(local("")).empty());

    // A server that sends nothing: the stop ends the description's download.
    const int index = startUpdateWithRemoteFolder(utf8ToWide(local("")), *registry,
                                                  server->url("/stall?"), nullptr, true);
    ASSERT_LT(0, index);
    // The stop has to meet a download under way, so the test waits until the server has seen the
    // request.
    ASSERT_TRUE(test::waitUntil([&] { return server->requests().size() >= 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(ZE_ABORTED, stopUpdate(*registry, index));
    // When stopUpdate returns, the update has left the registry and its thread has ended, so
    // nothing goes on in the background.
    EXPECT_EQ(0u, registry->count());
    EXPECT_EQ(0u, lockThreadRegistry()->count("zecUpdateManager"));
    // Stopping an index that is already gone counts as success, so a second stop does no harm.
    EXPECT_EQ(ZE_OK, stopUpdate(*registry, index));
}

}  // namespace
}  // namespace ZE
