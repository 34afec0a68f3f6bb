#include "Coeur/Configuration/zeCameraBinder.h"

namespace ZE {

// The camera keys belong to the tracker; here the binder carries the common keys.
zecCameraBinder::zecCameraBinder() { declareDefaults(); }

zecCameraBinder::~zecCameraBinder() = default;

}  // namespace ZE
