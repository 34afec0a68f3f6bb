#pragma once
// The build of an instance's animated bindings: each bind element of an
// animation becomes one binding per Ogre thing its target selects, filed in
// the animation's record; the scenario actions become one scenario binding.

#include "Scenette/Ogre/zeOgreScenette.h"

namespace ZE {
namespace zenScenetteBindings {

// Appends the bindings of one bind element to the record. Throws "Invalid
// track", the interpolation texts and "Target '...' is not unique".
void createBindings(zecOgreScenette& instance, zecOgreScenette::Animation& record, const zecScenette& scene,
                    const zecScenette::Binding& element);

// The binding that starts and stops the instance's animations at the times of
// the scene's actions; a target naming no animation gets an empty record.
zecOgreScenette::Binding* createScenarioBinding(zecOgreScenette& instance, zecOgreScenette::Animation& scenario,
                                                const zecScenette& scene);

}  // namespace zenScenetteBindings
}  // namespace ZE
