#pragma once
// The senders at the end of the output graph: each run builds one datagram from
// the module's inputs (or the clock) and sends it with the process-wide UDP
// socket. Multi-byte fields are little-endian; every byte no field fills is 0.

#include <cstdint>
#include <string>

#include "Tracker/DOZ/Common/zeModule.h"
#include "Tracker/Output/zePoseInputs.h"

namespace ZE {

// What every sender holds: where its datagrams go (the host read as a dotted
// decimal text, zePlatform::ipv4FromDottedText; names are not looked up).
class zecModSendUDP : public zecModule {
protected:
    zecModSendUDP(const std::string& host, int port);
    void send(const void* datagram, int size) const;

private:
    uint32_t m_address;
    int m_port;
};

// The system's own 160-byte pose datagram (type 2), carrying the channel text.
class zecModSendUDPKelvra : public zecModSendUDP, public zesPoseInputs {
public:
    enum InputSlot {
        FOV_HORIZONTAL = POSE_INPUT_COUNT,  // 5: float, degrees
        FOV_VERTICAL = 6,  // float, degrees
        TRACKED = 7,  // int32, 1 or 0
        INPUT_COUNT = 8
    };
    static constexpr int DATAGRAM_SIZE = 160;
    static constexpr int CHANNEL_FIELD = 36;  // at most 35 characters and a zero

    zecModSendUDPKelvra(const std::string& host, int port, const std::string& channel);
    void Process() override;

private:
    std::string m_channel;
};

// The 132-byte pose datagram headed "TARSEN-A", numbered per sender; the pose goes
// to block A (mode 'A') or block C (mode 'C'), angles in degrees.
class zecModSendUDPTarsen : public zecModSendUDP {
public:
    enum InputSlot {
        POSITION = 0,  // three floats
        ANGLES = 1,  // three floats, radians
        MANAGER_KEYFRAME = 2,  // int32
        KEYFRAME = 3,  // int32, -1 for none
        TRACKING_RATE = 4,  // float
        FOV_HORIZONTAL = 5,  // float, degrees
        FOV_VERTICAL = 6,  // float, degrees
        PRINCIPAL_POINT = 7,  // not read
        MODE = 8,  // character
        TIMED_OUTPUT = 9,  // linked only when a timed thread runs the graph
        INPUT_COUNT = 10
    };
    static constexpr int DATAGRAM_SIZE = 132;

    zecModSendUDPTarsen(const std::string& host, int port, int32_t sceneId);
    void Process() override;

private:
    int32_t m_sceneId;
    uint32_t m_counter = 0;  // wraps
};

// The 16-byte time datagram (type 3): the clock in seconds.
class zecModSendTime : public zecModSendUDP {
public:
    static constexpr int DATAGRAM_SIZE = 16;

    zecModSendTime(const std::string& host, int port);
    void Process() override;
};

}  // namespace ZE
