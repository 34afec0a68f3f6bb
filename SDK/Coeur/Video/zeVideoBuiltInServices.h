#pragma once
// The video services the module registers at its start, with the messages
// that report each: the capture service first, then the sender service.

#include <vector>

#include "Coeur/Video/zeVideoService.h"

namespace ZE {

struct zesBuiltInVideoService {
    zeVideoServiceFactory factory;
    const char* loadedMessage;   // information message identifier
    const char* failedMessage;   // error message identifier
    bool decidesResult;          // its failure makes registerVideoServices false
};

const std::vector<zesBuiltInVideoService>& builtInVideoServices();

}  // namespace ZE
