#include "Coeur/Video/zeVideoBuiltInServices.h"

namespace ZE {

// The capture service (cameras and video files) and the sender service (WMV
// files) are added here by their back-ends, in that order.
const std::vector<zesBuiltInVideoService>& builtInVideoServices() {
    static const std::vector<zesBuiltInVideoService> services;
    return services;
}

}  // namespace ZE
