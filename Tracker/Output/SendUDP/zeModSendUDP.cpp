/*
 * Packs module inputs into fixed-size datagrams and sends them. Each Process starts from a zeroed
 * buffer, copies values to fixed byte offsets and passes the buffer to the base class's send; the
 * Tarsen counter is the one value that changes from run to run. A missing input falls back to a
 * default instead of stopping the send. The offsets and the C++ type given to put form the wire
 * layout, so changing either shifts what receivers read.
 */
#include "Tracker/Output/SendUDP/zeModSendUDP.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "Coeur/Communication/zeUDPSocket.h"
#include "Coeur/Platform/zePlatformSocket.h"
#include "Coeur/System/zeTimeBase.h"

namespace ZE {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "datagram fields are written in the host's byte order");

namespace {

// A datagram under construction: zero at the start, fields copied in at offsets.
template <size_t N>
struct zesDatagram {
    unsigned char bytes[N] = {};

    // T sets the field's width, so callers cast to the wire type. The caller keeps offset +
    // sizeof(T) within N. The copy goes through memcpy because bytes has no alignment suited to T.
    template <class T>
    void put(size_t offset, T value) {
        static_assert(std::is_trivially_copyable<T>::value, "plain field");
        std::memcpy(bytes + offset, &value, sizeof(T));
    }
    void putFloats(size_t offset, const float* values, int count, float scale = 1.0f) {
        for (int i = 0; i < count; ++i) put(offset + 4 * static_cast<size_t>(i), values[i] * scale);
    }
};

template <class T>
T inputOr(const zecModule& module, int index, T fallback) {
    const T* value = module.InputAs<T>(index);
    return value != nullptr ? *value : fallback;
}

const float ZERO_VECTOR[3] = {0.0f, 0.0f, 0.0f};

const float* vectorInput(const zecModule& module, int index) {
    // The input must point to three floats in a row, as the callers read that many.
    const float* value = module.InputAs<float>(index);
    return value != nullptr ? value : ZERO_VECTOR;
}

}  // namespace

zecModSendUDP::zecModSendUDP(const std::string& host, int port) : m_address(0), m_port(port) {
    zePlatform::ipv4FromDottedText(host, &m_address);  // any text: names are not looked up
}

void zecModSendUDP::send(const void* datagram, int size) const {
    // The port is cut to 16 bits: 65537 would go out as 1.
    sendUdp(datagram, size, static_cast<uint16_t>(m_port), m_address);
}

zecModSendUDPKelvra::zecModSendUDPKelvra(const std::string& host, int port, const std::string& channel)
    : zecModSendUDP(host, port), m_channel(channel) {
    AllocateInputs(INPUT_COUNT);
}

void zecModSendUDPKelvra::Process() {
    const int64_t ticks = inputOr<int64_t>(*this, TIME_STAMP, 0);
    const double seconds = ticksToSeconds(ticks);
    zesDatagram<DATAGRAM_SIZE> datagram;
    datagram.put<int32_t>(0, 2);
    datagram.putFloats(8, vectorInput(*this, POSITION), 3);
    datagram.putFloats(20, vectorInput(*this, ANGLES), 3);
    // The time goes out three ways: here as a float, whose steps near 100000 s are already about 8
    // ms, then as the low 32 bits of the ticks at 132 and as a double at 136.
    datagram.put(32, static_cast<float>(seconds));
    // An integer sent as a float stays exact up to 16777216.
    datagram.put(36, static_cast<float>(inputOr<int32_t>(*this, KEYFRAME, 0)));
    datagram.put(44, static_cast<float>(secondsSinceStart()));
    datagram.put(48, static_cast<float>(inputOr<int32_t>(*this, POINTED_AREA, 0)));
    datagram.put(56, static_cast<float>(inputOr<int32_t>(*this, TRACKED, 0)));
    datagram.put(88, inputOr<float>(*this, FOV_HORIZONTAL, 0.0f));
    datagram.put(92, inputOr<float>(*this, FOV_VERTICAL, 0.0f));
    // At most 35 bytes fill 96 to 130; byte 131 stays zero and ends the text before the field at
    // 132.
    std::memcpy(datagram.bytes + 96, m_channel.data(), std::min<size_t>(m_channel.size(), CHANNEL_FIELD - 1));
    datagram.put(132, static_cast<uint32_t>(static_cast<uint64_t>(ticks)));
    datagram.put(136, seconds);
    send(datagram.bytes, DATAGRAM_SIZE);
}

zecModSendUDPTarsen::zecModSendUDPTarsen(const std::string& host, int port, int32_t sceneId)
    : zecModSendUDP(host, port), m_sceneId(sceneId) {
    AllocateInputs(INPUT_COUNT);
}

void zecModSendUDPTarsen::Process() {
    constexpr float DEGREES_PER_RADIAN = 180.0f / 3.1415927f;
    zesDatagram<DATAGRAM_SIZE> datagram;
    // Eight characters without a terminating zero; the counter follows directly at 8.
    std::memcpy(datagram.bytes, "TARSEN-A", 8);
    datagram.put(8, static_cast<int32_t>(m_counter));
    ++m_counter;
    datagram.put<int32_t>(12, DATAGRAM_SIZE);
    const char mode = inputOr<char>(*this, MODE, '\0');
    int32_t modeCode = 0;
    size_t block = 0;
    // Block A takes bytes 16 to 39 and block C bytes 64 to 87; the one not chosen stays zero. With
    // another mode both stay zero and the code is 0.
    if (mode == 'A' || mode == 'a') {
        modeCode = 1;
        block = 16;
    } else if (mode == 'C' || mode == 'c') {
        modeCode = 4;
        block = 64;
    }
    if (block != 0) {
        datagram.putFloats(block, vectorInput(*this, POSITION), 3);
        datagram.putFloats(block + 12, vectorInput(*this, ANGLES), 3, DEGREES_PER_RADIAN);
    }
    datagram.put(40, inputOr<float>(*this, FOV_HORIZONTAL, 0.0f));
    datagram.put(44, inputOr<float>(*this, FOV_VERTICAL, 0.0f));
    datagram.put(112, modeCode);
    datagram.put(116, inputOr<float>(*this, TRACKING_RATE, 0.0f));
    const int32_t keyframe = inputOr<int32_t>(*this, KEYFRAME, -1);
    const bool timed = InputAs<float>(TIMED_OUTPUT) != nullptr;
    // A keyframe of 12 puts -1 here and 12 at 128. With none (-1) this is 1 or 0, by whether
    // TIMED_OUTPUT is linked, and 128 carries the manager's keyframe.
    datagram.put<int32_t>(120, keyframe != -1 ? -1 : (timed ? 1 : 0));
    datagram.put(124, m_sceneId);
    datagram.put(128, keyframe != -1 ? keyframe : inputOr<int32_t>(*this, MANAGER_KEYFRAME, 0));
    send(datagram.bytes, DATAGRAM_SIZE);
}

zecModSendTime::zecModSendTime(const std::string& host, int port) : zecModSendUDP(host, port) {}

void zecModSendTime::Process() {
    zesDatagram<DATAGRAM_SIZE> datagram;
    datagram.put<int32_t>(0, 3);
    // The double fills bytes 8 to 15, the end of the datagram.
    datagram.put(8, ticksToSeconds(currentTick()));
    send(datagram.bytes, DATAGRAM_SIZE);
}

}  // namespace ZE
