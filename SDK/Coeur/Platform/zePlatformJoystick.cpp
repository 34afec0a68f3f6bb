// The game controllers of zePlatformInput.h, read from Linux event devices.

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "Coeur/Platform/zePlatformInput.h"

namespace ZE {
namespace zePlatform {

namespace {

// Axis values leave here on the scale -1000 to 1000, whatever range the device itself reports.
constexpr int kRange = 1000;
constexpr int kCentred = -1;
constexpr std::size_t kMaxButtons = 128;
// The blocks of control numbers adjoin: sliders 6 and 7 end where the points of view start at 8,
// and those four end where the buttons start at 12. Raising a count without moving the later
// starts would give two controls the same identifier.
constexpr int kFirstSlider = 6;
constexpr int kSliders = 2;
constexpr int kFirstPov = 8;
constexpr int kPovs = 4;
constexpr int kFirstButton = 12;

// The kernel fills these masks as arrays of unsigned long. With 64-bit longs, bit 300 is bit 44 of
// element 4.
bool testBit(const unsigned long* bits, int bit) {
    constexpr int kBits = static_cast<int>(sizeof(unsigned long) * 8);
    return (bits[bit / kBits] >> (bit % kBits)) & 1UL;
}

// Takes the highest bit number, not a count, hence the extra element: 767 with 64-bit longs gives
// 11 + 1 = 12, which holds bits 0 to 767.
constexpr int kLongs(int bits) { return bits / static_cast<int>(sizeof(unsigned long) * 8) + 1; }

// Hundredths of a degree clockwise from north; -1 when centred.
int pointOfView(int x, int y) {
    // The first index is x, the second y, and negative y is up. So x = 1, y = -1 reads
    // kAngles[2][0], 4500, and x = 0, y = 1 reads kAngles[1][2], 18000.
    static const int kAngles[3][3] = {{31500, 27000, 22500}, {0, kCentred, 18000}, {4500, 9000, 13500}};
    const int column = std::clamp(x, -1, 1) + 1;
    const int row = std::clamp(y, -1, 1) + 1;
    return kAngles[column][row];
}

// Maps the axis range linearly onto -kRange to kRange, rounding by integer division. For a range
// of 0 to 255, 0 gives -1000, 255 gives 1000 and 128 gives -1000 + 256000 / 255 = 3. An empty or
// reversed range gives 0, which also keeps the division and the clamp valid.
int scaled(const zesJoystickLayout::Axis& axis, int value) {
    if (axis.maximum <= axis.minimum) return 0;
    // Widened first, because the difference of two ints, and the product below, can exceed an int.
    const long long span = static_cast<long long>(axis.maximum) - axis.minimum;
    const long long offset = static_cast<long long>(std::clamp(value, axis.minimum, axis.maximum)) - axis.minimum;
    return static_cast<int>(-kRange + offset * 2 * kRange / span);
}

class EventJoystick : public zecInputSource {
public:
    EventJoystick(int fd, const zesJoystickLayout& layout, bool device)
        : m_fd(fd), m_layout(layout), m_device(device), m_hats(layout.hats.size() * 2, 0) {
        for (int control : m_layout.controls()) m_state[control] = 0;
        // Must follow the loop that zeroes every control: for a point of view 0 means north, so a
        // centred one needs its own start value.
        for (std::size_t n = 0; n < m_layout.hats.size(); ++n) m_state[kFirstPov + static_cast<int>(n)] = kCentred;
        // Only a real device can be asked for its present state. A stream keeps the start values
        // until its events change them.
        if (m_device) resynchronise();
    }
    ~EventJoystick() override { ::close(m_fd); }

    // Only the flag changes. Events already waiting in the descriptor are not discarded, so the
    // next read can still hand them out.
    bool acquire() override { return m_acquired = true; }
    bool unacquire() override {
        m_acquired = false;
        return true;
    }
    // Empties the descriptor into a local list first and applies the limit afterwards, so m_state
    // follows even the changes that are not handed out. With 14 changes and a limit of 10, the
    // first 10 are appended, the last 4 exist only in m_state, and the result is
    // ZE_INPUT_READ_OVERFLOW. On a read error nothing is appended.
    int read(std::vector<zesInputItem>& items, std::size_t limit) override {
        if (!m_acquired) return ZE_INPUT_READ_LOST;
        std::vector<zesInputItem> all;
        bool dropped = false;
        input_event events[64];
        for (;;) {
            const ssize_t got = ::read(m_fd, events, sizeof events);
            if (got < 0 && errno == EINTR) continue;
            // On a non-blocking descriptor this means that nothing more is waiting, which is the
            // normal way out and no failure.
            if (got < 0 && errno == EAGAIN) break;
            if (got < 0) return ZE_INPUT_READ_LOST;
            if (got == 0) break;
            const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
            for (std::size_t i = 0; i < count; ++i) {
                // The kernel sends SYN_DROPPED when its own queue overflowed and events were lost.
                // The record itself passes through translate without effect.
                if (events[i].type == EV_SYN && events[i].code == SYN_DROPPED) dropped = true;
                translate(events[i], all);
            }
            // A short read has emptied the queue. Stopping here saves a further call, which would
            // wait if the descriptor were a blocking one.
            if (static_cast<std::size_t>(got) < sizeof events) break;
        }
        // Runs after the queue is empty, so older queued events cannot overwrite the fresh state.
        // The corrected values go into m_state only and show up through readState, not as items.
        if (dropped && m_device) resynchronise();
        const std::size_t handed = std::min(all.size(), limit);
        items.insert(items.end(), all.begin(), all.begin() + static_cast<std::ptrdiff_t>(handed));
        return dropped || handed < all.size() ? ZE_INPUT_READ_OVERFLOW : ZE_INPUT_READ_OK;
    }
    bool readState(std::vector<zesInputItem>& state) override {
        // The map yields the controls in ascending order, and they are appended to whatever the
        // caller's vector holds. Being acquired is not required.
        for (const auto& entry : m_state) state.push_back({entry.first, entry.second});
        return true;
    }

private:
    void record(std::vector<zesInputItem>& all, int control, int value) {
        m_state[control] = value;
        all.push_back({control, value});
    }
    void translate(const input_event& event, std::vector<zesInputItem>& all) {
        if (event.type == EV_KEY) {
            if (event.value == 2) return;  // auto-repeat of a held button
            // The position in the layout's list, not the key code, numbers the button: the third
            // code listed is control 14. Codes outside the layout are ignored.
            const auto found = std::find(m_layout.buttons.begin(), m_layout.buttons.end(), event.code);
            if (found != m_layout.buttons.end())
                record(all, kFirstButton + static_cast<int>(found - m_layout.buttons.begin()), event.value != 0);
        } else if (event.type == EV_ABS) {
            for (const zesJoystickLayout::Axis& axis : m_layout.axes)
                if (axis.code == event.code) return record(all, axis.control, scaled(axis, event.value));
            for (std::size_t n = 0; n < m_layout.hats.size(); ++n) {
                // The control number comes from the position n, the event codes from the hat
                // number. If the layout lists only hat 1, its ABS_HAT1X and ABS_HAT1Y events drive
                // control 8.
                const int hat = m_layout.hats[n];
                if (event.code != ABS_HAT0X + 2 * hat && event.code != ABS_HAT0Y + 2 * hat) continue;
                // An event carries only one of the two directions, so the other is remembered
                // here. Pressing right and then up gives 9000 and then 4500.
                m_hats[2 * n + (event.code == ABS_HAT0Y + 2 * hat ? 1 : 0)] = event.value;
                return record(all, kFirstPov + static_cast<int>(n), pointOfView(m_hats[2 * n], m_hats[2 * n + 1]));
            }
        }
    }
    // The device's own state, after events were dropped.
    void resynchronise() {
        for (const zesJoystickLayout::Axis& axis : m_layout.axes) {
            input_absinfo info{};
            // An axis that cannot be queried keeps its last known value.
            if (ioctl(m_fd, EVIOCGABS(axis.code), &info) == 0) m_state[axis.control] = scaled(axis, info.value);
        }
        for (std::size_t n = 0; n < m_layout.hats.size(); ++n) {
            input_absinfo x{}, y{};
            const int hat = m_layout.hats[n];
            // A hat may be in the layout with only one of its two axes, so a direction that cannot
            // be read counts as centred.
            if (ioctl(m_fd, EVIOCGABS(ABS_HAT0X + 2 * hat), &x) != 0) x.value = 0;
            if (ioctl(m_fd, EVIOCGABS(ABS_HAT0Y + 2 * hat), &y) != 0) y.value = 0;
            m_hats[2 * n] = x.value;
            m_hats[2 * n + 1] = y.value;
            m_state[kFirstPov + static_cast<int>(n)] = pointOfView(x.value, y.value);
        }
        unsigned long keys[kLongs(KEY_MAX)] = {};
        // On success this request returns a byte count, so only a negative result is a failure;
        // the buttons then keep their old values.
        if (ioctl(m_fd, EVIOCGKEY(sizeof keys), keys) < 0) return;
        for (std::size_t n = 0; n < m_layout.buttons.size(); ++n)
            m_state[kFirstButton + static_cast<int>(n)] = testBit(keys, m_layout.buttons[n]) ? 1 : 0;
    }

    // Owned: the destructor closes it.
    int m_fd;
    zesJoystickLayout m_layout;
    bool m_device;
    std::vector<int> m_hats;  // x and y of each point of view
    std::map<int, int> m_state;
    bool m_acquired = false;
};

// Whether the device has the buttons of a joystick or a game pad.
bool isGameController(int fd) {
    unsigned long keys[kLongs(KEY_MAX)] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
    // The range spans the joystick and game pad codes and stops before the tablet tools. Mouse
    // buttons lie below it, so a mouse does not match through them.
    for (int code = BTN_JOYSTICK; code < BTN_DIGI; ++code)
        if (testBit(keys, code)) return true;
    return false;
}

zesJoystickLayout layoutOf(int fd) {
    zesJoystickLayout layout;
    unsigned long abs[kLongs(ABS_MAX)] = {};
    unsigned long keys[kLongs(KEY_MAX)] = {};
    if (ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs) < 0) std::memset(abs, 0, sizeof abs);
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) std::memset(keys, 0, sizeof keys);
    auto addAxis = [&](int code, int control) {
        input_absinfo info{};
        // An axis whose range cannot be read is left out, since its values could not be scaled.
        if (ioctl(fd, EVIOCGABS(code), &info) == 0) layout.axes.push_back({code, control, info.minimum, info.maximum});
    };
    for (int code = ABS_X; code <= ABS_RZ; ++code)
        if (testBit(abs, code)) addAxis(code, code - ABS_X);
    int sliders = 0;
    // The first two present, in this order, become the sliders: a device with only ABS_RUDDER and
    // ABS_GAS has them as controls 6 and 7. Further ones are not offered.
    for (int code : {ABS_THROTTLE, ABS_RUDDER, ABS_WHEEL, ABS_GAS, ABS_BRAKE})
        if (testBit(abs, code) && sliders < kSliders) addAxis(code, kFirstSlider + sliders++);
    for (int hat = 0; hat < kPovs; ++hat)
        if (testBit(abs, ABS_HAT0X + 2 * hat) || testBit(abs, ABS_HAT0Y + 2 * hat)) layout.hats.push_back(hat);
    // Starting at BTN_MISC skips the ordinary keyboard keys below it. With at most 128 buttons the
    // highest control is 139.
    for (int code = BTN_MISC; code <= KEY_MAX && layout.buttons.size() < kMaxButtons; ++code)
        if (testBit(keys, code)) layout.buttons.push_back(code);
    return layout;
}

// Shorter paths come first, so that event2 precedes event10; plain text order would reverse them.
bool eventDeviceOrder(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::vector<zesJoystickInfo> enumerateJoysticks() {
    std::vector<std::string> paths;
    if (DIR* folder = opendir("/dev/input")) {
        while (dirent* entry = readdir(folder))
            if (std::strncmp(entry->d_name, "event", 5) == 0) paths.push_back(std::string("/dev/input/") + entry->d_name);
        closedir(folder);
    }
    std::sort(paths.begin(), paths.end(), eventDeviceOrder);
    std::vector<zesJoystickInfo> found;
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (isGameController(fd)) {
            zesJoystickInfo info;
            info.path = path;
            char name[256] = {};
            // One byte less than the buffer is offered, so the zeroed last byte still ends a name
            // that fills it.
            if (ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0) info.name = name;
            input_id id{};
            if (ioctl(fd, EVIOCGID, &id) == 0) {
                info.vendor = id.vendor;
                info.product = id.product;
            }
            found.push_back(info);
        }
        ::close(fd);
    }
    return found;
}

std::unique_ptr<zecInputSource> openJoystick(const std::string& path, zesJoystickLayout& layout) {
    // O_NONBLOCK matters to EventJoystick::read, which reads until nothing is waiting and would
    // otherwise hang on an idle controller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The caller's layout is overwritten only once the device is open.
    layout = layoutOf(fd);
    return std::make_unique<EventJoystick>(fd, layout, true);
}

std::unique_ptr<zecInputSource> openJoystickStream(int fd, const zesJoystickLayout& layout) {
    if (fd < 0) return nullptr;
    return std::make_unique<EventJoystick>(fd, layout, false);
}

}  // namespace zePlatform
}  // namespace ZE
