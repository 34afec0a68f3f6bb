#pragma once
// The system keyboard (device 1, "System Keyboard"): one bool control per key
// code (the DirectInput scan-code numbering of a US keyboard, 0 to 255), read
// from the buffered keyboard of the player's window, or from a queue of the
// window's key messages in window-message mode. Key questions can translate a
// key code to the key that bears the same label on the current layout.

#include <map>

#include "Coeur/Input/zeSourcedInputDevice.h"

namespace ZE {

class zecEmulatedKeyboardController;

class zecKeyboard : public zecSourcedInputDevice {
public:
    static constexpr int kKeyCount = 256;

    // `open` makes the hardware source at initialize (unused in window-message mode).
    explicit zecKeyboard(zeInputSourceOpener open);
    ~zecKeyboard() override;

    int initialize() override;
    int release() override;
    int acquire() override;
    int unacquire() override;
    int update() override;
    void enableEmulation() override;

    bool isKeyDown(bool translate, int key) const;
    bool wasKeyPressed(bool translate, int key) const;
    bool wasKeyReleased(bool translate, int key) const;
    // The key code isKeyDown uses for the key with translation; 0 when none.
    int translateKeyCode(int key) const;

    // Window-message mode, off unless set before the keyboard is initialised.
    static bool isKeyMessageMode();
    static void setKeyMessageMode(bool on);
    // A window key message: WM_KEYDOWN/WM_SYSKEYDOWN press, WM_KEYUP/WM_SYSKEYUP
    // release; -1 for any other message, -7 when no queue exists, else 0.
    static int postKeyMessage(unsigned int message, int scanCode, int virtualKey);

private:
    friend class zecEmulatedKeyboardController;
    zecInputControl* lookUp(bool translate, int key) const;
    void buildKeyTables();
    int updateFromMessages();
    void resynchronise(const unsigned char* pressed, int count, bool byVirtualKey);

    int m_virtualKeys[kKeyCount] = {};  // virtual key -> key code
    int m_keyCodeMap[kKeyCount] = {};   // key code -> US virtual key, -1 when none
    std::map<int, int> m_emulatedKeys;  // key code -> control
    bool m_messageMode = false;
};

}  // namespace ZE
