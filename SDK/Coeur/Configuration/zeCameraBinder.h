#pragma once
// The tracker's camera binder, entry 0 of the legacy binder table.

#include "Coeur/Config/zeConfigBinder.h"

namespace ZE {

class zecCameraBinder : public zecConfigBinder {
public:
    zecCameraBinder();
    ~zecCameraBinder() override;
};

}  // namespace ZE
