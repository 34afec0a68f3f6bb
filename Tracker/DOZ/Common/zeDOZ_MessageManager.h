#pragma once
// The tracker's numbered texts (101 to 135, most of them printf formats that the
// caller fills), and the last text handed out with its pending flag, for a host
// that shows messages. The state is process-wide: every operation may be called
// without an object.

#include <string>

namespace ZE {

class MessageManager {
public:
    // Empties the last message and clears the pending flag.
    MessageManager();

    // The text of a number, unformatted; false and an empty output outside 101 to
    // 135. A text handed out becomes the last message, pending.
    static bool GetText(std::string& out, int number);
    // The last text handed out; clears the pending flag.
    static void GetLastMessage(std::string& out);
    static bool IsMessagePending();
};

}  // namespace ZE
