/*
 * Reserves the text's full room once at construction, reporting failure as a runtime_error, and
 * empties it on request.
 */
#include "Tracker/DOZ/Tracker/zecTextBuffer.h"

#include <new>
#include <stdexcept>

namespace ZE {

zecTextBuffer::zecTextBuffer() {
    try {
        m_text.reserve(kRoom + 1);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("ERROR: on memory allocation");
    }
}

void zecTextBuffer::Clear() {
    m_text.clear();
    m_roomLeft = kRoom;
}

}  // namespace ZE
