/*
 * Gives the sections their fixed children and the behaviour that plain keys lack. A target builds
 * its whole subtree in its constructor, while the image and target lists grow and shrink through
 * checked calls. The target list also carries a running maximum that moves with the instance
 * counts.
 */
#include "Tracker/DOZ/Config/zeTrackerSections.h"

#include <algorithm>
#include "Tracker/DOZ/Common/zeNoIndex.h"

namespace ZE {

void zecFileInfoConfig::clearLoadedState() {
    zecTrackerSection::clearLoadedState();
    Type = UNKNOWN;
    Version = "Unknown";
}

// The reset comes first, so the values left by a load are gone before the base prepares the save.
void zecFileInfoConfig::onBeforeSave() {
    reset();
    zecTrackerSection::onBeforeSave();
}

bool zecDOZ_NetworkConfig::IsEqual(const zecTrackerSection& other) const {
    return settings == static_cast<const zecDOZ_NetworkConfig&>(other).settings;
}

int32_t zecImageListConfig::AddImage(const std::wstring& fileName) {
    return adoptChild(new zecImageConfig(fileName)) ? childCount() - 1 : -1;
}

void zecImageListConfig::RemoveImage(int32_t index) {
    if (index >= 0 && index < childCount()) removeChild(index);
}

zecAutoInitializationConfig::zecAutoInitializationConfig() : zecKeyedSection("AUTO_INITIALIZATION") {
    m_children.emplace_back(new zecImageListConfig());
}

// The order is a contract: the getters in the header fetch these children by number, so a new
// child belongs at the end.
zecTargetConfig::zecTargetConfig() : zecKeyedSection("TARGET", nullptr) {
    m_children.emplace_back(new zecTargetTrackingConfig());
    m_children.emplace_back(new zecAutoInitializationConfig());
    m_children.emplace_back(new zecFaceTrackingConfig());
    m_children.emplace_back(new zecKeyframeManagerConfig());
    m_children.emplace_back(new zecInitializationConfig());
    m_children.emplace_back(new zecInterestPointsConfig());
    m_children.emplace_back(new zecYapeFeaturePointConfig());
    m_children.emplace_back(new pymFastFeaturePointConfig());
    m_children.emplace_back(new zecCorrelationConfig());
    m_children.emplace_back(new zecMinimizationConfig());
    m_children.emplace_back(new zecMoveDetectorConfig());
    m_children.emplace_back(new zecPointingDetectionConfig());
    m_children.emplace_back(new zecKLTEngineConfig());
    m_children.emplace_back(new zecPanoramaTrackingConfig());
}

int32_t zecMultiTargetConfig::AddTarget(zecTargetConfig* target) {
    if (!addChild(target)) return kNoIndex;
    // Counted only after acceptance: a maximum of 2 and a target with 3 instances give 5.
    nbMaxTargetToTrack += target->NbrOfInstances;
    return childCount() - 1;
}

void zecMultiTargetConfig::RemoveTarget(int32_t index) {
    if (index < 0 || index >= childCount()) return;
    // Read the count before removeChild takes the target away. The floor of 0 covers a file whose
    // maximum is below its instances.
    nbMaxTargetToTrack = std::max(0, nbMaxTargetToTrack - GetTarget(index)->NbrOfInstances);
    removeChild(index);
}

int32_t zecMultiTargetConfig::GetTotalInstances() const {
    int32_t total = 0;
    for (int32_t i = 0; i < childCount(); ++i) total += GetTarget(i)->NbrOfInstances;
    return total;
}

int32_t zecMultiTargetConfig::GetTargetInstances(int32_t index) const {
    return index >= 0 && index < childCount() ? GetTarget(index)->NbrOfInstances : 0;
}

void zecMultiTargetConfig::SetTargetInstances(int32_t index, int32_t count) {
    if (count <= 0 || count >= 20 || index < 0 || index >= childCount()) return;
    zecTargetConfig* target = GetTarget(index);
    // Shifts by the difference: with a maximum of 5, going from 2 to 4 instances gives 7. The old
    // count must be read before it is overwritten.
    nbMaxTargetToTrack = std::max(1, nbMaxTargetToTrack + count - target->NbrOfInstances);
    target->NbrOfInstances = count;
}

bool zecMultiTargetConfig::SwapTargets(int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= childCount() || j >= childCount()) return false;
    swapChildren(i, j);
    return true;
}

}  // namespace ZE
