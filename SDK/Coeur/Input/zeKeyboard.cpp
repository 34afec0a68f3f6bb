/*
 * Keeps one bool control per key code, fed either by a hardware source or by a process-wide queue
 * of window key messages, the mode being fixed at initialize. Two tables built there connect key
 * codes and virtual keys: one leads from a key code to its virtual key, the other from a virtual
 * key to the key code on the current layout. Translated key questions go through both, and queued
 * messages through the second. Each update clears the old events before it records new ones, and
 * takes the whole keyboard state when events were lost.
 */
#include "Coeur/Input/zeKeyboard.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeMessageText.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Input/zeEmulatedInput.h"
#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {

namespace {

// Marks an empty entry of m_keyCodeMap. The other table, m_virtualKeys, uses 0 for that instead.
constexpr int kNone = -1;
// The high bit of a key's state byte says that it is down; the other bits are ignored.
constexpr int kPressedBit = 0x80;

// The characters of the typing keys on a US layout, by key code (0: none).
char usCharacter(int keyCode) {
    static const char* const kRows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`"};
    // The key code of the first character in each row. Key code 18 is column 16 of the first row,
    // which has only 12, then column 2 of the second row: 'e'.
    static const char kFirstOfRow[] = {2, 16, 30};
    for (int row = 0; row < 3; ++row) {
        const int column = keyCode - kFirstOfRow[row];
        if (column >= 0 && column < static_cast<int>(std::strlen(kRows[row]))) return kRows[row][column];
    }
    if (keyCode == 43) return '\\';
    // Ten characters for the ten key codes 44 to 53, so the index stays inside the string.
    if (keyCode >= 44 && keyCode <= 53) return "zxcvbnm,./"[keyCode - 44];
    if (keyCode == 57) return ' ';
    return 0;
}

// Searches usCharacter backwards. The character must not be 0: key code 1 types nothing and would
// match it.
int usKeyCodeOfCharacter(char character) {
    for (int keyCode = 1; keyCode < 58; ++keyCode)
        if (usCharacter(keyCode) == character) return keyCode;
    return 0;
}

// The virtual key of a typed character, 0 for none.
int virtualKeyOfCharacter(char character) {
    // Virtual keys of letters are the upper-case codes, so 'a' gives 65. Only lower-case letters
    // are accepted; 'A' gives 0.
    if (character >= 'a' && character <= 'z') return character - 'a' + 'A';
    if ((character >= '0' && character <= '9') || character == ' ') return character;
    static const struct {
        char character;
        int virtualKey;
    } kOem[] = {{';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
                {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}};
    for (const auto& entry : kOem)
        if (entry.character == character) return entry.virtualKey;
    return 0;
}

// The character a virtual key stands for, 0 when it types none.
char characterOfVirtualKey(int virtualKey) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') return static_cast<char>(virtualKey - 'A' + 'a');
    if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == ' ') return static_cast<char>(virtualKey);
    // Runs the punctuation through virtualKeyOfCharacter, so both directions share one table: 0xBA
    // gives ';' because ';' gives 0xBA.
    for (char character : std::string(";=,-./`[\\]'"))
        if (virtualKeyOfCharacter(character) == virtualKey) return character;
    return 0;
}

// Layout-independent keys: key code -> virtual key on a US layout.
struct KeyPair {
    int keyCode;
    int virtualKey;
};
// Read in both directions by buildKeyTables, so a pair added here changes both tables.
const KeyPair kFixedKeys[] = {
    {1, 27},    {14, 8},    {15, 9},    {28, 13},   {29, 162},  {42, 160},  {54, 161},  {55, 106},  {56, 164},
    {58, 20},   {59, 112},  {60, 113},  {61, 114},  {62, 115},  {63, 116},  {64, 117},  {65, 118},  {66, 119},
    {67, 120},  {68, 121},  {71, 103},  {72, 104},  {73, 105},  {74, 109},  {75, 100},  {76, 101},  {77, 102},
    {78, 107},  {79, 97},   {80, 98},   {81, 99},   {82, 96},   {83, 110},  {87, 122},  {88, 123},  {100, 124},
    {101, 125}, {102, 126}, {112, 21},  {157, 163}, {160, 173}, {174, 174}, {176, 175}, {181, 111}, {184, 165},
    {199, 36},  {200, 38},  {201, 33},  {203, 37},  {205, 39},  {207, 35},  {208, 40},  {209, 34},  {211, 46},
};
// Keys whose virtual key is taken from the current layout when the tables are built.
const int kLayoutKeys[] = {13, 26, 27, 39, 40, 41, 43, 53, 125, 141, 156, 179};
// Virtual keys whose key code is fixed whatever the layout.
const KeyPair kFixedVirtualKeys[] = {
    {112, 21},  {148, 25},  {121, 28},  {123, 29},  {201, 33},  {209, 34},  {207, 35},  {199, 36},  {203, 37},
    {200, 38},  {205, 39},  {208, 40},  {210, 45},  {211, 46},  {219, 91},  {220, 92},  {221, 93},  {223, 95},
    {157, 163}, {184, 165}, {234, 166}, {233, 167}, {231, 168}, {232, 169}, {229, 170}, {230, 171}, {178, 172},
    {160, 173}, {174, 174}, {176, 175}, {153, 176}, {144, 177}, {164, 178}, {162, 179}, {236, 180}, {237, 181},
};
// Generic virtual keys of the modifiers and their key codes.
const KeyPair kModifierKeys[] = {{42, 0x10}, {29, 0x11}, {56, 0x12}};

// The platform's answer for the current layout comes first; the US layout fills in when it has
// none.
int layoutKeyCode(char character) {
    const int found = zePlatform::keyCodeOfCharacter(character);
    return found != 0 ? found : usKeyCodeOfCharacter(character);
}

char layoutCharacter(int keyCode) {
    const char found = zePlatform::characterOfKeyCode(keyCode);
    return found != 0 ? found : usCharacter(keyCode);
}

// The window-message queue and its lock, process-wide.
struct KeyMessage {
    int scanCode;
    int virtualKey;
    bool pressed;
};
std::mutex g_queueLock;
// Exists from an initialize in window-message mode until release; while it is null, posting and
// updating answer ZE_NOT_INITIALIZED. Both the pointer and the contents are used under
// g_queueLock.
std::unique_ptr<std::vector<KeyMessage>> g_queue;
bool g_messageMode = false;

constexpr unsigned int kKeyDown = 256, kKeyUp = 257, kSysKeyDown = 260, kSysKeyUp = 261;

}  // namespace

zecKeyboard::zecKeyboard(zeInputSourceOpener open)
    : zecSourcedInputDevice(ZE_INPUT_KEYBOARD, "System Keyboard", std::move(open)) {
    // Every key code gets its control here, without a name, so the set of controls does not depend
    // on the hardware.
    for (int key = 0; key < kKeyCount; ++key) addControl(key, std::string(), ZE_INPUT_BOOL, 8);
    // Until the tables are built, a translated question on the real keyboard finds no key.
    for (int& entry : m_keyCodeMap) entry = kNone;
}

zecKeyboard::~zecKeyboard() = default;

bool zecKeyboard::isKeyMessageMode() { return g_messageMode; }
void zecKeyboard::setKeyMessageMode(bool on) { g_messageMode = on; }

// Only queues the message. Control values change later, in updateFromMessages, so messages may
// arrive at any moment between two updates.
int zecKeyboard::postKeyMessage(unsigned int message, int scanCode, int virtualKey) {
    bool pressed = false;
    if (message == kKeyDown || message == kSysKeyDown)
        pressed = true;
    else if (message != kKeyUp && message != kSysKeyUp)
        return ZE_FAILED;
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (g_queue == nullptr) return ZE_NOT_INITIALIZED;
    g_queue->push_back({scanCode, virtualKey, pressed});
    return 0;
}

// Fills both tables in passes. In each table the first pass writes a default for the whole range,
// so it has to come before the passes that fill in single keys.
void zecKeyboard::buildKeyTables() {
    for (int virtualKey = 0; virtualKey < kKeyCount - 1; ++virtualKey) {
        const char character = characterOfVirtualKey(virtualKey);
        // The key that types the character on the current layout. Where y and z are swapped,
        // virtual key 90 ('Z') gets key code 21, the place of y on a US keyboard, instead of 44.
        m_virtualKeys[virtualKey] = character != 0 ? layoutKeyCode(character) : 0;
    }
    // The loop stops before the last entry, which has no key; the lookups refuse virtual key 255
    // as well.
    m_virtualKeys[kKeyCount - 1] = 0;
    for (const KeyPair& pair : kFixedKeys) m_virtualKeys[pair.virtualKey] = pair.keyCode;
    for (const KeyPair& pair : kModifierKeys) m_virtualKeys[pair.virtualKey] = pair.keyCode;
    for (const KeyPair& pair : kFixedVirtualKeys) m_virtualKeys[pair.virtualKey] = pair.keyCode;

    for (int& entry : m_keyCodeMap) entry = kNone;
    for (const KeyPair& pair : kFixedKeys) m_keyCodeMap[pair.keyCode] = pair.virtualKey;
    // The US meaning of the typing keys: key code 16 types 'q', so it maps to virtual key 81.
    // Codes that type nothing keep what the fixed pairs gave them.
    for (int keyCode = 2; keyCode <= 53; ++keyCode) {
        const char character = usCharacter(keyCode);
        if (character != 0) m_keyCodeMap[keyCode] = virtualKeyOfCharacter(character);
    }
    // Has to follow the loop above, since codes such as 13, 26 and 43 were just given their US
    // virtual keys and are replaced here by those of the current layout. A character without a
    // virtual key leaves the entry empty.
    for (int keyCode : kLayoutKeys) {
        const int virtualKey = virtualKeyOfCharacter(layoutCharacter(keyCode));
        m_keyCodeMap[keyCode] = virtualKey != 0 ? virtualKey : kNone;
    }
    // The space bar lies beyond the 2 to 53 range of the loop above.
    m_keyCodeMap[57] = 32;
}

int zecKeyboard::initialize() {
    // Copied so that a later setKeyMessageMode does not switch a keyboard already initialised;
    // update, acquire and release all go by the copy.
    m_messageMode = g_messageMode;
    if (m_messageMode) {
        std::lock_guard<std::mutex> guard(g_queueLock);
        // An existing queue is kept, with the messages waiting in it.
        if (g_queue == nullptr) g_queue = std::make_unique<std::vector<KeyMessage>>();
    } else if (!openSource()) {
        return ZE_FAILED;
    }
    // The tables hold the layout of this moment; update does not rebuild them when the layout
    // changes.
    buildKeyTables();
    return 0;
}

int zecKeyboard::release() {
    if (!m_messageMode) return zecSourcedInputDevice::release();
    std::lock_guard<std::mutex> guard(g_queueLock);
    // Drops the messages still waiting; from here on postKeyMessage answers ZE_NOT_INITIALIZED.
    g_queue.reset();
    return ZE_OK;
}

// In window-message mode there is no source: only emulation answers.
int zecKeyboard::acquire() { return m_messageMode && !hasController() ? ZE_OK : zecSourcedInputDevice::acquire(); }

int zecKeyboard::unacquire() { return m_messageMode && !hasController() ? ZE_OK : zecSourcedInputDevice::unacquire(); }

void zecKeyboard::enableEmulation() {
    zecInputDevice::enableEmulation([](zecInputDevice& device) -> std::unique_ptr<zecEmulatedInputDeviceController> {
        return std::make_unique<zecEmulatedKeyboardController>(static_cast<zecKeyboard&>(device));
    });
}

void zecKeyboard::resynchronise(const unsigned char* pressed, int count, bool byVirtualKey) {
    for (int index = 0; index < count; ++index) {
        // Several virtual keys can share a key code, and the highest index is written last. Both
        // 0x10 and 160 lead to key code 42, so the state of the left shift at 160 overrides that
        // of the generic shift, which may be down because of the right one.
        const int key = byVirtualKey ? m_virtualKeys[index] : index;
        if (zecInputControl* control = findControlById(key))
            setValue(*control, zesInputValue::ofBool((pressed[index] & kPressedBit) != 0));
    }
}

int zecKeyboard::update() {
    const int handled = zecInputDevice::update();
    if (handled != ZE_UNAVAILABLE) return handled;
    // Done before either way of reading, so the events found after an update are those of that
    // update only.
    clearEvents();
    if (m_messageMode) return updateFromMessages();
    const int read = readSource();
    if (read < 0) return read;
    for (const zePlatform::zesInputItem& item : readItems())
        if (zecInputControl* control = findControlById(item.control))
            recordEvent(*control, zesInputValue::ofBool(item.value != 0));
    // Items were dropped, so the recorded ones may not add up to the present state. The state read
    // here sets every reported key; if it cannot be read, the update fails with the partial values
    // in place.
    if (read == zePlatform::ZE_INPUT_READ_OVERFLOW) {
        ZE_LOG_WARNING("%s", poolText("WARN_KEYEVENTLOST"));
        std::vector<zePlatform::zesInputItem> state;
        if (!source()->readState(state)) return ZE_FAILED;
        for (const zePlatform::zesInputItem& key : state)
            if (zecInputControl* control = findControlById(key.control))
                setValue(*control, zesInputValue::ofBool(key.value != 0));
    }
    return 0;
}

int zecKeyboard::updateFromMessages() {
    bool lost = false;
    {
        std::lock_guard<std::mutex> guard(g_queueLock);
        if (g_queue == nullptr) return ZE_NOT_INITIALIZED;
        for (const KeyMessage& message : *g_queue) {
            const int mapped =
                message.virtualKey >= 0 && message.virtualKey < kKeyCount ? m_virtualKeys[message.virtualKey] : 0;
            // The virtual key decides when the table knows it: 65 ('A') gives key code 30 on a US
            // layout, whatever scan code came along. The scan code is the fallback for virtual
            // keys out of range or without an entry.
            const int key = mapped != 0 ? mapped : message.scanCode;
            zecInputControl* control = key >= 0 && key < kKeyCount ? findControlById(key) : nullptr;
            // A held key repeats its key-down message. Messages that do not change the control's
            // value are skipped, so a repeat does not count as another press.
            if (control == nullptr || control->getValue().asBool() == message.pressed) continue;
            // Once an event cannot be recorded, the rest of the queue is given up and the state is
            // taken as a whole below.
            if (!recordEvent(*control, zesInputValue::ofBool(message.pressed))) {
                lost = true;
                break;
            }
        }
        // Also reached after the break, so messages that were given up do not come back in the
        // next update.
        g_queue->clear();
    }
    // Outside the lock, so postKeyMessage does not wait for the log or for the keyboard state.
    if (lost) {
        ZE_LOG_WARNING("%s", poolText("WARN_KEYEVENTLOST"));
        unsigned char state[kKeyCount] = {};
        zePlatform::getKeyboardState(state);
        // The platform state is indexed by virtual key, hence the true.
        resynchronise(state, kKeyCount, true);
    }
    return 0;
}

// Without translation the key is the control itself. With it, an emulated keyboard asks its own
// map, while the real one goes from key code to virtual key to the key code on the current layout.
// Where y and z are swapped, key 21 gives virtual key 89 ('Y') and then control 44, the key that
// types y there.
zecInputControl* zecKeyboard::lookUp(bool translate, int key) const {
    int control = key;
    if (isEmulated()) {
        if (translate) {
            const auto found = m_emulatedKeys.find(key);
            if (found == m_emulatedKeys.end()) return nullptr;
            control = found->second;
        }
    } else if (translate) {
        if (key < 0 || key >= kKeyCount || m_keyCodeMap[key] == kNone) return nullptr;
        const int virtualKey = m_keyCodeMap[key];
        if (virtualKey >= kKeyCount - 1) return nullptr;
        control = m_virtualKeys[virtualKey];
    }
    // Checks untranslated keys, which come straight from the caller, as well as the results of the
    // maps.
    if (control < 0 || control >= kKeyCount) return nullptr;
    return findControlById(control);
}

bool zecKeyboard::isKeyDown(bool translate, int key) const {
    const zecInputControl* control = lookUp(translate, key);
    return control != nullptr && control->getValue().asBool();
}

// Goes by the events of the latest update, not by the current value, so a key tapped and let go
// between two updates is still seen although isKeyDown answers false.
bool zecKeyboard::wasKeyPressed(bool translate, int key) const {
    const zecInputControl* control = lookUp(translate, key);
    return control != nullptr && control->hasEvent(true);
}

bool zecKeyboard::wasKeyReleased(bool translate, int key) const {
    const zecInputControl* control = lookUp(translate, key);
    return control != nullptr && control->hasEvent(false);
}

// Follows the real keyboard's path of lookUp, even while the keyboard is emulated: the emulation
// map is not consulted.
int zecKeyboard::translateKeyCode(int key) const {
    if (key < 0 || key >= kKeyCount || m_keyCodeMap[key] == kNone) return 0;
    const int virtualKey = m_keyCodeMap[key];
    return virtualKey >= kKeyCount - 1 ? 0 : m_virtualKeys[virtualKey];
}

}  // namespace ZE
