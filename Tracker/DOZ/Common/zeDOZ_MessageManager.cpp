/*
 * Looks up message texts by number and remembers the one handed out last. GetText copies a text
 * from the table, stores it as the last message and raises the pending flag; a host polls
 * IsMessagePending and fetches the text with GetLastMessage, which lowers the flag again. The text
 * and the flag are shared by the whole process, so a second GetText before the fetch replaces the
 * first text.
 */
#include "Tracker/DOZ/Common/zeDOZ_MessageManager.h"

#include <iterator>

namespace ZE {

namespace {

constexpr int kFirstNumber = 101;

// A text's number is its position plus 101, so new texts go at the end; one inserted in the middle
// would renumber those after it. Some entries, such as 113, are two adjacent literals that the
// language joins into one, so a comma between them would shift the numbers too. Callers must match
// the placeholders: 123 takes a number, a string and a number, 124 two numbers.
const char* const kTexts[] =
    {
        "Unable to open video capture\n",  // 101
        "Unable to read the file '%s'\n",  // 102
        "Error loading the '%s' Tdir file. [IMAGE_SIZE] label is missing, may be an old style Tdir\n",  // 103
        "Error loading the '%s' Tdir file. [TDIR] label label is missing, may be an old style Tdir\n",  // 104
        "Error loading the '%s' Tdir file. Wrong matrix fomat or file corrupted\n",  // 105
        "Error while loading the 3D model\n. Edges are not valid.",  // 106
        "Error openning output file %s\n",  // 107
        "The file 'keyframe.kf' is corrupted\n",  // 108
        "Cannot load the keyframe '%s'\n",  // 109
        "Keyframe path and name too long\n",  // 110
        "Cannot load the keyframe image '%s'\n",  // 111
        "Cannot write the file '%s'\n",  // 112
        "The .tdir file specified in the keyframe '%s' is different from the one specified in the xml configuration "
        "file\n",  // 113
        "The rescaled video capture size mismatches with the keyframe '%s' image size\n",  // 114
        "The parameter '%s' in section [%s] is not filled correctly\n",  // 115
        "the file '%s' is missing.\n The application will now exit",  // 116
        "Warning ! Problem with the image size filled in '%s'\n",  // 117
        "Warning ! ThreadMS and SendUDP are in confict, SendUDP mode is disabled",  // 118
        "The size specified in the .tdir specified in xml configuration file doesn't fit with the size specified in "
        "the keyframe .tdir '%s'\n",  // 119
        "No video capture defined\n",  // 120
        "Warning ! the parameter '%s' in section '%s' is unknown\n",  // 121
        "Unable to load excluded rectangles coordinates from 'rectangle.txt'\n",  // 122
        "Keyframe '%d - %s' loaded. '%d' Feature Points computed\n",  // 123
        "Online Keyframe '%d' created. %d Feature Points computed\n",  // 124
        "Section [VIDEOCAP] is overrided by section in file defined in 'VideoCapFile'\n",  // 125
        "Unable to adjust video configuration with file defined in 'VideoCapFile', section [PREPROCESSING]\n",  // 126
        "Unable to set working directory : %s\n",  // 127
        "Could not load a keyframe\n(it is not possible to express its path in a relative way in the current working "
        "context):\n\n%s",  // 128
        "Error when saving the configuration.\n",  // 129
        "AutoInit parsing : could not load %s\n",  // 130
        "Problem encountered when solving the path:\n%s",  // 131
        "Error loading the '%s' Tdir file. [DISTORSION] label is missing\n",  // 132
        "Error loading the '%s' Tdir file. Wrong distorsion vector or file corrupted\n",  // 133
        "Seed Used is %d\n",  // 134
        "You are trying to use the GPU to proceed the tracking. Some conflicts may appear with KelvraAR.\n",  // 135
};

// Follows the table's size: 35 texts give 101 + 35 - 1 = 135.
constexpr int kLastNumber = kFirstNumber + static_cast<int>(std::size(kTexts)) - 1;

// A static inside a function is built on first use, so the text exists even when a global object
// of another source file asks for a message during start-up.
std::string& lastMessage() {
    static std::string text;
    return text;
}

bool g_messagePending = false;

}  // namespace

// Creating an object resets the state for the whole process, so a message still waiting is lost.
MessageManager::MessageManager() {
    lastMessage().clear();
    g_messagePending = false;
}

bool MessageManager::GetText(std::string& out, int number) {
    out.clear();
    // A number out of range returns before the shared state is touched: the previous message and
    // its flag stay as they were.
    if (number < kFirstNumber || number > kLastNumber) return false;
    // Number 103, for instance, reads entry 2.
    out = kTexts[number - kFirstNumber];
    lastMessage() = out;
    g_messagePending = true;
    return true;
}

// Only the flag is cleared; the text stays, so a second call gives the same message.
void MessageManager::GetLastMessage(std::string& out) {
    out = lastMessage();
    g_messagePending = false;
}

bool MessageManager::IsMessagePending() { return g_messagePending; }

}  // namespace ZE
