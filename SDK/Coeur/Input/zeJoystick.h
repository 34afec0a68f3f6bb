#pragma once
// A game controller (devices 6, 7, ...): absolute axes 0 to 5 and sliders 6
// and 7 (-1000 to 1000), points of view 8 to 11 (hundredths of a degree
// clockwise from north, -1 when centred) and buttons 12 + n. A controller
// has only the controls its hardware offers: every lookup is by identifier.

#include <memory>
#include <string>

#include "Coeur/Input/zeSourcedInputDevice.h"

namespace ZE {

class zecJoystick : public zecSourcedInputDevice {
public:
    static constexpr int kFirstButton = 12;

    // The controller's source, opened, and what it offers.
    zecJoystick(int id, std::string name, std::unique_ptr<zePlatform::zecInputSource> source,
                const zePlatform::zesJoystickLayout& layout);
    ~zecJoystick() override;

    int initialize() override;
    int update() override;
    void enableEmulation() override;

    int getXAxis() const { return axis(0); }
    int getYAxis() const { return axis(1); }
    int getZAxis() const { return axis(2); }
    int getRXAxis() const { return axis(3); }
    int getRYAxis() const { return axis(4); }
    int getRZAxis() const { return axis(5); }
    // Button n (control 12 + n); false when the controller has none.
    bool isButtonDown(int button) const;
    bool wasButtonPressed(int button) const;
    bool wasButtonReleased(int button) const;

private:
    int axis(int id) const;
    const zecInputControl* button(int n) const;
    void takeState();

    zePlatform::zesJoystickLayout m_layout;
};

}  // namespace ZE
