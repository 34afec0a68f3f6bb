/*
 * Gives the two output matrices their identity start, which the header's initialisers leave out,
 * and compares two settings records field by field.
 */
#include "Tracker/DOZ/Config/zeNetworkSettings.h"

#include <algorithm>
#include <cmath>

namespace ZE {

namespace {

void setIdentity(double* matrix) {
    // In a row-by-row 4 x 4 matrix the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) matrix[i] = i % 5 == 0 ? 1.0 : 0.0;
}

template <typename T, size_t N>
bool same(const T (&a)[N], const T (&b)[N]) {
    return std::equal(a, a + N, b);
}

}  // namespace

zecDOZ_NetworkSettings::zecDOZ_NetworkSettings() {
    setIdentity(MatOutputTrans);
    setIdentity(MatOutputRot);
}

bool zecDOZ_NetworkSettings::operator==(const zecDOZ_NetworkSettings& o) const {
    // A new field must be added here too, or two records that differ only in it compare equal.
    return CamWrtObj == o.CamWrtObj && SendTime == o.SendTime && UseThreadMilliseconds == o.UseThreadMilliseconds &&
           PhaseMS == o.PhaseMS && NetworkDelay == o.NetworkDelay && same(MatOutputTrans, o.MatOutputTrans) &&
           same(MatOutputRot, o.MatOutputRot) && NetworkOutputFormat == o.NetworkOutputFormat && SceneID == o.SceneID &&
           same(Host, o.Host) && same(Port, o.Port) && SendUDP == o.SendUDP && same(Ip, o.Ip) &&
           LocalPort == o.LocalPort && UseCommandReceiver == o.UseCommandReceiver &&
           same(CommandReceiverPort, o.CommandReceiverPort) && std::fabs(MS - o.MS) <= 1e-8;
}

}  // namespace ZE
