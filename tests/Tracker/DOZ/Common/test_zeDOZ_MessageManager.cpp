// The tracker's numbered texts and the pending last message.

#include <gtest/gtest.h>

#include <string>

#include "Tracker/DOZ/Common/zeDOZ_MessageManager.h"

namespace ZE {
namespace {

// The last message and its pending flag are static, so they are shared across tests and must be
// reset or read out before a test relies on them. GetText looks a number up, hands out the text
// and makes it the pending last message. GetLastMessage returns that text and lowers the flag, but
// keeps the text.
TEST(MessageManager, HandsOutTheNumberedTextsUnformattedAndMarksThemPending) {
    const MessageManager manager;  // clears the last message and the flag
    EXPECT_FALSE(MessageManager::IsMessagePending());
    // 101 and 135 are the two ends of the table; the %s and %d marks come back unfilled.
    const struct {
        int number;
        const char* text;
    } cases[] = {
        {101, "Unable to open video capture\n"},
        {112, "Cannot write the file '%s'\n"},
        {118, "Warning ! ThreadMS and SendUDP are in confict, SendUDP mode is disabled"},
        {123, "Keyframe '%d - %s' loaded. '%d' Feature Points computed\n"},
        {135, "You are trying to use the GPU to proceed the tracking. Some conflicts may appear with KelvraAR.\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(MessageManager::GetText(text, c.number)) << c.number;
        EXPECT_EQ(c.text, text) << c.number;
        EXPECT_TRUE(MessageManager::IsMessagePending());
        std::string last;
        MessageManager::GetLastMessage(last);
        EXPECT_EQ(c.text, last);
        EXPECT_FALSE(MessageManager::IsMessagePending());
    }
}

TEST(MessageManager, NumbersOutsideTheTableGiveNothingAndKeepTheLastMessage) {
    std::string text;
    ASSERT_TRUE(MessageManager::GetText(text, 102));
    std::string last;
    // Reading text 102 out lowers the flag, so the checks in the loop would notice a refused
    // number raising it.
    MessageManager::GetLastMessage(last);
    // These are the neighbours of both ends, zero, and a valid number with its sign turned.
    for (int number : {100, 136, 0, -101}) {
        text = "stale";
        EXPECT_FALSE(MessageManager::GetText(text, number)) << number;
        EXPECT_EQ("", text);
        EXPECT_FALSE(MessageManager::IsMessagePending());
    }
    MessageManager::GetLastMessage(last);
    EXPECT_EQ("Unable to read the file '%s'\n", last);
}

}  // namespace
}  // namespace ZE
