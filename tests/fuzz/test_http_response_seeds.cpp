// The kept inputs of the http_response harness, replayed as the harness runs
// them: each answer, however broken or unended, ends within seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fuzz/zeFuzzHttpAnswer.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

namespace fs = std::filesystem;

TEST(HttpResponseSeeds, EachKeptAnswerEndsWithinSeconds) {
    fuzz::HttpAnswerPeer peer;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(test::sourceDir() + "/fuzz/corpus/http_response")) {
        SCOPED_TRACE(entry.path().filename().string());
        const auto start = std::chrono::steady_clock::now();
        peer.exchange(test::readWholeFile(entry.path().string()));
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 4.0 * fuzz::kHttpStallSeconds + 2.0);
        ++replayed;
    }
    EXPECT_LE(1, replayed);
}

}  // namespace
}  // namespace ZE
