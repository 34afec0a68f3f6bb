// The light tracker manager's text buffer: handed out empty, room kept.
#include "Tracker/DOZ/Tracker/zecTextBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace ZE {
namespace {

TEST(TextBuffer, StaysEmptyWithItsRoomAfterEachClear) {
    zecTextBuffer buffer;
    std::string text = "left over";
    buffer.GetText(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(buffer.GetRoomLeft(), 1024u);
    buffer.Clear();
    buffer.GetText(text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(buffer.GetRoomLeft(), 1024u);
}

}  // namespace
}  // namespace ZE
