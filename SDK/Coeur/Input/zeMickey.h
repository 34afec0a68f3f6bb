#pragma once
// The system mouse (device 0, "System Mouse"): three relative axes (x, y and
// the wheel; each the motion of the latest update), eight buttons with
// double-click detection, and the cursor position.

#include <memory>

#include "Coeur/Input/zeSourcedInputDevice.h"
#include "Coeur/Platform/zePlatformWindow.h"

namespace ZE {

class zecEmulatedMouseController;

class zecMickey : public zecSourcedInputDevice {
public:
    static constexpr int kWheel = 2;
    static constexpr int kFirstButton = 3;
    static constexpr int kLastButton = 10;

    explicit zecMickey(zeInputSourceOpener open);
    ~zecMickey() override;

    int initialize() override;
    int update() override;
    void enableEmulation() override;

    int getXDisplacement() const;
    int getYDisplacement() const;
    int getWheelDelta() const;
    // Buttons are controls 3 to 10; any other number answers false.
    bool isButtonDown(int button) const;
    bool wasButtonPressed(int button) const;
    bool wasButtonReleased(int button) const;
    bool wasButtonDblClicked(int button) const;
    // A second press within this many updates of a first one is a double click.
    void setDblClickThreshold(int updates) { m_threshold = updates; }
    // The cursor on the screen (window 0), or relative to the window's client
    // area or outer corner: 0, or -2 when the display or the window fails.
    int getCursorPosition(zePlatform::zeWindowHandle window, bool clientArea, int& x, int& y) const;

private:
    friend class zecEmulatedMouseController;
    static constexpr int kButtons = kLastButton - kFirstButton + 1;
    // Axes to 0, double-click counters aged and flags cleared.
    void startUpdate();
    void notePress(int button);
    int axis(int id) const;

    int m_counters[kButtons];
    bool m_doubleClicks[kButtons] = {};
    int m_threshold = 30;
};

}  // namespace ZE
