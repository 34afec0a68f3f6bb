#pragma once
// The network-output settings that the NETWORK section holds and the output
// graph copies. Fields carry the names of their configuration keys.

#include <cstdint>
#include <string>

namespace ZE {

struct zecDOZ_NetworkSettings {
    static constexpr int kHostCount = 8;
    static constexpr int kCommandPortCount = 4;

    zecDOZ_NetworkSettings();

    bool SendUDP = false;
    bool UseThreadMilliseconds = false;
    bool SendTime = false;
    int32_t LocalPort = 5003;
    int32_t Ip[4] = {127, 0, 0, 1};
    double MatOutputTrans[16];  // 4 x 4, row by row; identity
    double MatOutputRot[16];
    std::string Host[kHostCount];
    int32_t Port[kHostCount] = {7001, 7001, 7001, 7001, 7001, 7001, 7001, 7001};
    int32_t NetworkOutputFormat = 0;
    double MS = 16.68335002;  // output period, milliseconds
    int32_t PhaseMS = 8;
    int32_t NetworkDelay = 2;  // periods
    int32_t SceneID = -1;
    bool CamWrtObj = false;
    bool UseCommandReceiver = false;
    int32_t CommandReceiverPort[kCommandPortCount] = {0, 0, 0, 0};

    // Every field equal, "MS" within 1e-8.
    bool operator==(const zecDOZ_NetworkSettings& other) const;
    bool operator!=(const zecDOZ_NetworkSettings& other) const { return !(*this == other); }
};

}  // namespace ZE
