// The class WebInterface and the global download and update functions used from
// Lua chunks against a loopback server: requests start, are polled and released
// as scripts do; misuse raises its exact text; an update goes only into a folder
// a scenario may write; uploads read only files a scenario may read, relative
// names from the running script's folder.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeThread.h"
#include "moxLuaTestWorld.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/moxCurrentScript.h"
#include "support/zeHttpTestServer.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"
#include "zeLuaTestFormat.h"
#include "zeLuaTestRun.h"

namespace MOX {
namespace {

using ZE::test::failure;
using Case = test::LuaCase;

// Each test gets its own temporary folder, a loopback server that serves it, and a Lua state in
// which the globals web and base are already set. Chunks run one after another in that state, so a
// request number kept in a global by one chunk can be polled and released by later ones. A new
// test should follow the same path: start, poll until the status is 2 or more, then release.
class WebInterfaceTest : public test::LuaStateTest {
protected:
    // The base class runs first because the last step needs its Lua state L. An ASSERT that fails
    // here keeps the test body from running, so no test goes on without a server.
    void SetUp() override {
        LuaStateTest::SetUp();
        std::filesystem::create_directories(root.file("site"));
        ZE::test::writeWholeFile(root.file("site/hello.txt"), "Hello, script!");
        // The server's root is the temporary folder, so the file site/hello.txt written above is
        // reached as base .. '/site/hello.txt'.
        server = std::make_unique<ZE::test::HttpTestServer>(root.path());
        ASSERT_TRUE(server->started());
        // A chunk that returns nothing is reported as "nil", and any error text would fail the
        // comparison. Both names are globals so that later chunks can see them.
        ASSERT_EQ("nil", ZE::test::runChunk(L, "web = getWebInterface() base = '" + server->url("") + "'"));
    }
    // Runs the chunk until it returns something other than "wait" (a bounded number of times).
    std::string poll(const std::string& chunk) {
        // The lambda writes here by reference, so this holds the answer of the last run. An error
        // text differs from "wait" and ends the polling at once. If the time runs out, "wait"
        // itself is returned and the caller's comparison fails.
        std::string result;
        ZE::test::waitUntil([&] { return (result = ZE::test::runChunk(L, chunk)) != "wait"; },
                            std::chrono::seconds(20));
        return result;
    }

    // Declared before server, so it is destroyed after it: members go in reverse order, and the
    // server is gone before the folder it serves.
    ZE::test::ScopedTempDir root;
    std::unique_ptr<ZE::test::HttpTestServer> server;
};

TEST_F(WebInterfaceTest, MisuseRaisesItsText) {
    // Ends with a colon so that a row adds the method name directly, as in "Invalid parameter type
    // in WebInterface:startPostData. First parameter must be a string".
    const std::string type = "Invalid parameter type in WebInterface:";
    // The number of arguments and their types raise different texts. An explicit nil counts as an
    // argument: startPostData('a') has a wrong number, while startPostData('a', nil) has a wrong
    // type for its second parameter. A boolean is not taken for a string either, as the fourth
    // argument true shows.
    run({
        {"return web:startPostData('a')", failure("Invalid parameter number in WebInterface:startPostData")},
        {"return web:startPostData({}, 'b')", failure(type + "startPostData. First parameter must be a string")},
        {"return web:startPostData('a', nil)", failure(type + "startPostData. Second parameter must be a string")},
        {"return web:startUploadFileAsMultipartFormData('a', 'b', 'c', true)",
         failure(type + "startUploadFileAsMultipartFormData. Fourth parameter must be a string")},
        {"return web:isPostDataFinished('x')", failure(type + "isPostDataFinished. First parameter must be an integer")},
        {"return web:releasePostData()", failure("Invalid parameter number in WebInterface:releasePostData")},
        {"return web:getPostDataStatus({})", failure(type + "getPostDataStatus. First parameter must be a number")},
        {"return web:startGenericHTTPRequest(1, 'u', '', '')",
         failure(type + "startGenericHTTPRequest. First parameter must be a boolean")},
        {"return web:startGenericHTTPRequest(true, 'u', '', {})",
         failure(type + "startGenericHTTPRequest. Fourth parameter must be a string")},
        {"return web:startGenericHTTPRequestWithBinaryFileDump(true, 'u', '', '', 'f', {})",
         failure(type + "startGenericHTTPRequestWithBinaryFileDump. Sixth parameter must be a string")},
        {"return web:getGenericHTTPRequestStatus()",
         failure("Invalid parameter number in WebInterface:getGenericHTTPRequestStatus")},
        {"return WebInterface()", failure("Call to WebInterface:WebInterface (constructor), use getWebInterface instead")},
        {"return getWebInterface(1)", failure("Invalid parameter number in getWebInterface")},
        {"return startTextDownload()", failure("Invalid parameter number in startTextDownload")},
        {"return startTextDownload({})",
         failure("Invalid parameter type in startTextDownload. First parameter must be a string")},
        {"return getTextDownloadStatus('x')",
         failure("Invalid parameter type in getTextDownloadStatus. First parameter must be a number")},
        {"return getDownloadedText(1, 2)", failure("Invalid parameter number in getDownloadedText")},
        {"return startRemoteUpdate('u')", failure("Invalid parameter number in startRemoteUpdate")},
        {"return startRemoteUpdate('u', {})",
         failure("Invalid parameter type in startRemoteUpdate. First parameter must be a string")},
        {"return stopRemoteUpdate()", failure("Invalid parameter number in stopRemoteUpdate")},
        {"return getRemoteUpdateStatus(nil)",
         failure("Invalid parameter type in getRemoteUpdateStatus. First parameter must be a number")},
    });
}

TEST_F(WebInterfaceTest, PostsAndGenericRequestsArePolledAndReleased) {
    // The first request gets the number 1. A number that was never given out, here 42, raises
    // nothing: its status is -1 and its release gives an empty text.
    run({
        {"post = web:startPostData(base .. '/echo-form', 'city=Paris&n=3') return post", "1"},
        {"return web:getPostDataStatus(42)", "-1"},
        {"return web:releasePostData(42)", ""},
    });
    // A status below 2 means the request is still under way, so the chunk asks for another round.
    // The chunk stops at any status from 2 up, so a failed request shows its 3 at once instead of
    // polling until the time runs out.
    EXPECT_EQ("2", poll("local s = web:getPostDataStatus(post) if s < 2 then return 'wait' end return s"));
    // Asked before the release, because the release forgets the request.
    EXPECT_EQ("true", ZE::test::runChunk(L, "return web:isPostDataFinished(post)"));
    // The release returns the text of the answer and frees the number, so the text must be kept
    // here. After it the status is -1, as for an unknown number.
    const std::string answer = ZE::test::runChunk(L, "return web:releasePostData(post)");
    // The server answers with the form fields it decoded: 'city=Paris&n=3' comes back as two
    // fields, with 3 as the string "3".
    EXPECT_NE(std::string::npos, answer.find("\"fields\": {\"city\": \"Paris\", \"n\": \"3\"}")) << answer;
    EXPECT_EQ("-1", ZE::test::runChunk(L, "return web:getPostDataStatus(post)"));

    // False as the first argument makes it a GET. The doubled backslashes leave \r\n for Lua to
    // turn into the line end that closes the header. The number is 1 again although the post above
    // had it too.
    ASSERT_EQ("1", ZE::test::runChunk(L, "get = web:startGenericHTTPRequest(false, base .. '/echo-request', "
                                         "'X-Script: yes\\r\\n', '') return get"));
    EXPECT_EQ("2", poll("local s = web:getGenericHTTPRequestStatus(get) if s < 2 then return 'wait' end return s"));
    const std::string echoed = ZE::test::runChunk(L, "return web:releaseGenericHTTPRequest(get)");
    EXPECT_NE(std::string::npos, echoed.find("\"method\": \"GET\"")) << echoed;
    EXPECT_NE(std::string::npos, echoed.find("[\"X-Script\", \"yes\"]")) << echoed;

    // A failed request is released by its release, with no text.
    ASSERT_EQ("1", ZE::test::runChunk(L, "bad = web:startPostData(base .. '/missing', '') return bad"));
    // Status 3 is the failure, here of a path the server does not have. It is an end state like 2,
    // and the request still has to be released.
    EXPECT_EQ("3", poll("local s = web:getPostDataStatus(bad) if s < 2 then return 'wait' end return s"));
    // The brackets make an empty text visible and prove that it is a string, since joining nil
    // would raise an error.
    run({{"return '[' .. web:releasePostData(bad) .. ']'", "[]"}, {"return web:getPostDataStatus(bad)", "-1"}});
}

TEST_F(WebInterfaceTest, TextDownloadsGiveTheirTextOnce) {
    run({{"text = startTextDownload(base .. '/site/hello.txt') return text", "1"}});
    EXPECT_EQ("2", poll("local s = getTextDownloadStatus(text) if s < 2 then return 'wait' end return s"));
    // The order of the rows matters. The first call hands over the text with true and drops the
    // download, so the second finds nothing and gives an empty text with false, and the status is
    // then -1. The two results are joined into one string so that a row can compare both.
    run({
        {"local t, ok = getDownloadedText(text) return t .. ' ' .. tostring(ok)", "Hello, script! true"},
        {"local t, ok = getDownloadedText(text) return '[' .. t .. '] ' .. tostring(ok)", "[] false"},
        {"return getTextDownloadStatus(text)", "-1"},
    });
}

TEST_F(WebInterfaceTest, UpdatesGoOnlyIntoFoldersAScenarioMayWrite) {
    // The tool runs over the site folder before the update starts and must end with exit code 0.
    // Both paths are quoted for the shell.
    ASSERT_EQ(0, ZE::test::runCommand("/usr/bin/python3 " +
                                      ZE::test::shellQuote(ZE::test::toolsDir() + "/make_update_description.py") +
                                      " " + ZE::test::shellQuote(root.file("site")))
                     .exitCode);
    ZE::test::ScopedTempDir target;  // below the temporary folder, which scenarios may write
    // This folder is not created here. The update has to make it before it can put hello.txt
    // inside.
    const std::string folder = target.file("content");
    // The third argument is a string where a boolean would be expected, and the update still
    // starts with the number 1: this argument raises no type error, unlike the second.
    ASSERT_EQ("1", ZE::test::runChunk(L, "update = startRemoteUpdate(base .. '/site/', '" + folder +
                                             "', 'not a boolean') return update"));
    EXPECT_EQ("2", poll("local s = getRemoteUpdateStatus(update) if s < 2 then return 'wait' end return s"));
    EXPECT_EQ("Hello, script!", ZE::test::readWholeFile(folder + "/hello.txt"));
    // The first stop answers false and removes the update, the second finds no update and answers
    // true. From then on the status is -1.
    run({
        {"return stopRemoteUpdate(update)", "false"},
        {"return stopRemoteUpdate(update)", "true"},
        {"return getRemoteUpdateStatus(update)", "-1"},
    });

    // Taken before the refused calls and compared after them: an equal count shows that a refusal
    // comes before anything is asked of the server.
    const size_t requests = server->requests().size();
    // Both calls answer -13 in place of a request number and raise no error. The second folder is
    // relative and no script is running in this test, so there is no script folder to start from.
    run({
        {"return startRemoteUpdate(base .. '/site/', '/usr/share/kelvra-update-test', true)", "-13"},
        {"return startRemoteUpdate(base .. '/site/', 'relative/outside/any/script')", "-13"},
    });
    EXPECT_EQ(requests, server->requests().size());
    EXPECT_FALSE(std::filesystem::exists("/usr/share/kelvra-update-test"));
    // One line only, because the refusal of the relative folder does not contain this path.
    EXPECT_EQ(1u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "Cannot write /usr/share/kelvra-update-test").size());
}

// The scenario is the demo folder, outside the temporary and user folders (the
// temporary folder is the test's own, as the source tree may lie in /tmp); the
// running script is its ar.lua.
TEST_F(WebInterfaceTest, UploadsReadOnlyFilesAScenarioMayRead) {
    const ZE::test::ScopedEnv temporary("TMPDIR", root.path().c_str());
    const std::string demo = ZE::test::sourceDir() + "/demo/";
    // Checked first, so that a wrong source folder fails here and is not mistaken for a refused
    // upload below.
    ASSERT_TRUE(std::filesystem::exists(demo + "crate.png"));
    moxcScene* scene = m_world.scene();
    scene->setScenarioPath(ZE::utf8ToWide(demo));
    // createObject gives a general object, and the cast yields null if it is of another class,
    // which the next line catches.
    auto* script = dynamic_cast<moxcScript*>(scene->createObject(MOX_CLASS_SCRIPT));
    ASSERT_NE(nullptr, script);
    // Relative names in the uploads start from the folder of this file, so 'crate.png' means
    // demo/crate.png.
    script->setResource(ZE::utf8ToWide(demo + "ar.lua"));
    moxsCurrentScript* running = getCurrentScriptRecord();
    ASSERT_NE(nullptr, running);
    // The record is shared state that the bindings look at while a chunk runs, so it is set before
    // the first upload and put back to null at the end, where later tests would otherwise find
    // this script.
    running->script = script;
    ZE::test::writeWholeFile(root.file("notes.txt"), "temporary notes");  // below the temporary folder

    const size_t requests = server->requests().size();
    // One absolute path and two that climb out of the demo folder. The last one goes up, back into
    // demo and up again, so it ends at CMakeLists.txt beside demo: the path has to be resolved
    // before it is compared, as looking at its parts one by one could mislead.
    for (const char* refused : {"/etc/passwd", "../README.md", "../demo/../CMakeLists.txt"}) {
        SCOPED_TRACE(refused);
        const std::string path = "'" + std::string(refused) + "'";
        run({
            {"return web:startUploadFileAsMultipartFormData(base .. '/echo-form', " + path + ", 'file', 'text/plain')",
             "-13"},
            {"return web:startGenericHTTPRequestWithBinaryFileDump(true, base .. '/echo-request', '', 'a', " + path +
                 ", 'z')",
             "-13"},
        });
    }
    EXPECT_EQ(requests, server->requests().size());
    // Two lines, because each of the two upload functions refuses /etc/passwd once. The other two
    // paths are logged with their own text and are not counted.
    EXPECT_EQ(2u, m_log.listener.containing(ZE::ZE_LOG_ERROR, "Cannot read /etc/passwd: the path lies outside the "
                                                              "folders a scenario may read").size());

    // The scenario's tree, from the script's folder, and the temporary folder.
    const auto crate = std::to_string(std::filesystem::file_size(demo + "crate.png"));
    ASSERT_EQ("1", ZE::test::runChunk(L, "up = web:startUploadFileAsMultipartFormData(base .. '/echo-form', "
                                         "'crate.png', 'file', 'image/png') return up"));
    EXPECT_EQ("2", poll("local s = web:getPostDataStatus(up) if s < 2 then return 'wait' end return s"));
    const std::string form = ZE::test::runChunk(L, "return web:releasePostData(up)");
    EXPECT_NE(std::string::npos, form.find("\"size\": " + crate)) << form;
    // The file's path is absolute and lies below TMPDIR, which the scenario may read although it
    // is outside the demo folder. The body is the text 'a', then the bytes of the file, then 'z'.
    ASSERT_EQ("1", ZE::test::runChunk(L, "dump = web:startGenericHTTPRequestWithBinaryFileDump(true, base .. "
                                         "'/echo-request', '', 'a', '" + root.file("notes.txt") + "', 'z') return dump"));
    EXPECT_EQ("2", poll("local s = web:getGenericHTTPRequestStatus(dump) if s < 2 then return 'wait' end return s"));
    const std::string echoed = ZE::test::runChunk(L, "return web:releaseGenericHTTPRequest(dump)");
    // "temporary notes" has 15 bytes, and with 'a' before it and 'z' after it the body has 17.
    EXPECT_NE(std::string::npos, echoed.find("\"body_length\": 17")) << echoed;
    running->script = nullptr;
}

}  // namespace
}  // namespace MOX
