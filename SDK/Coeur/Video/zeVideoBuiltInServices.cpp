/*
 * Builds the table once, on the first call, and hands out the same read-only list afterwards; of
 * its two rows only the WMV one sets decidesResult.
 */
#include "Coeur/Video/zeVideoBuiltInServices.h"

#include "Coeur/Video/zeVideoDeviceService.h"
#include "Coeur/Video/zeVideoSenderWMV.h"

namespace ZE {

const std::vector<zesBuiltInVideoService>& builtInVideoServices() {
    static const std::vector<zesBuiltInVideoService> services = {
        {createVideoDeviceService, "INF_VIDEOSERVICEDSHOWMODULLOADED", "ERR_VIDEOSERVICEDSHOWMODULFAILEDTOLOAD", false},
        {createVideoServiceWMV, "INF_VIDEOSERVICEWMVMODULLOADED", "ERR_VIDEOSERVICEWMVMODULFAILEDTOLOAD", true},
    };
    return services;
}

}  // namespace ZE
