#pragma once
// The light tracker manager's text for its host: room for 1,024 characters,
// emptied at the start of every frame and handed out on request.

#include <cstddef>
#include <string>

namespace ZE {

class zecTextBuffer {
public:
    static constexpr size_t kRoom = 1024;

    // Throws std::runtime_error "ERROR: on memory allocation" when the room cannot be had.
    zecTextBuffer();

    void Clear();
    // Replaces out with the buffer's text.
    void GetText(std::string& out) const { out = m_text; }
    size_t GetRoomLeft() const { return m_roomLeft; }

private:
    std::string m_text;
    size_t m_roomLeft = kRoom;
};

}  // namespace ZE
