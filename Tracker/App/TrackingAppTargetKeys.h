#pragma once
// The per-target keys that TrackingApp reads and writes one by one: type, the
// name of its getter and setter, the field of the TARGET section, and what the
// live full-tracker objects of the target do once the key changed.

#define KELVRA_TARGET_KEYS(KEY)                                                                                    \
    KEY(int32_t, MaxIterNbPreviousOnly, GetTargetTrackingConfig()->MaxIterNbPreviousOnly, Settings)                \
    KEY(bool, PickNearestFacet, GetTargetTrackingConfig()->PickNearestFacet, SettingsAndReload)                    \
    KEY(bool, UseGPUforBackProjection, GetTargetTrackingConfig()->UseGPUforBackProjection, SettingsAndReload)      \
    KEY(double, SwitchReprojectionModeThreshold, GetTargetTrackingConfig()->SwitchReprojectionModeThreshold,       \
        Settings)                                                                                                  \
    KEY(int32_t, OnlineKeyframeCreationThreshold, GetTargetTrackingConfig()->OnlineKeyframeCreationThreshold,      \
        Settings)                                                                                                  \
    KEY(double, OnlineKeyframeCreationAngle, GetTargetTrackingConfig()->OnlineKeyframeCreationAngle, Settings)     \
    KEY(int32_t, OnlineKeyframeCreationDistance, GetTargetTrackingConfig()->OnlineKeyframeCreationDistance,        \
        Settings)                                                                                                  \
    KEY(int32_t, MaxNumberOfOnlineKeyframes, GetTargetTrackingConfig()->MaxNumberOfOnlineKeyframes, Settings)      \
    KEY(bool, AutoDeleteOnlineKeyframes, GetTargetTrackingConfig()->AutoDeleteOnlineKeyframes, Settings)           \
    KEY(bool, PreferOfflineInfo, GetTargetTrackingConfig()->PreferOfflineInfo, Settings)                           \
    KEY(double, DifferenceOnOff, GetTargetTrackingConfig()->DifferenceOnOff, Settings)                             \
    KEY(int32_t, KeyframeSwitchBias, GetTargetTrackingConfig()->KeyframeSwitchBias, Settings)                      \
    KEY(int32_t, KeyframeChoiceMethod, GetTargetTrackingConfig()->KeyframeChoiceMethod, Settings)                  \
    KEY(int32_t, FailureThresholdKMatch, GetTargetTrackingConfig()->FailureThresholdKMatch, SettingsAndReset)      \
    KEY(int32_t, FailureThresholdKPoseEst, GetTargetTrackingConfig()->FailureThresholdKPoseEst, SettingsAndReset)  \
    KEY(bool, UseP3PRansacKFPoseEst, GetTargetTrackingConfig()->UseP3PRansacKFPoseEst, Settings)                   \
    KEY(bool, UseP3PRansacPKFPoseEst, GetTargetTrackingConfig()->UseP3PRansacPKFPoseEst, Settings)                 \
    KEY(double, KFPoseEstRansacThresh, GetTargetTrackingConfig()->KFPoseEstRansacThresh, Settings)                 \
    KEY(double, PKFPoseEstRansacThresh, GetTargetTrackingConfig()->PKFPoseEstRansacThresh, Settings)               \
    KEY(int32_t, KFPoseEstMaxRansacIter, GetTargetTrackingConfig()->KFPoseEstMaxRansacIter, Settings)              \
    KEY(int32_t, PKFPoseEstMaxRansacIter, GetTargetTrackingConfig()->PKFPoseEstMaxRansacIter, Settings)            \
    KEY(bool, UseKLTRecursiveTracking, GetTargetTrackingConfig()->UseKLTRecursiveTracking, Settings)               \
    KEY(int32_t, InitMatchThreshold, GetInitializationConfig()->InitMatchThreshold, Settings)                      \
    KEY(int32_t, MaxRansacIterations, GetInitializationConfig()->MaxRansacIterations, Settings)                    \
    KEY(double, RansacInlierThreshold, GetInitializationConfig()->RansacInlierThreshold, Settings)                 \
    KEY(int32_t, TrackingMethod, GetMinimizationConfig()->TrackingMethod, Settings)                                \
    KEY(bool, LockXYZ, GetMinimizationConfig()->LockXYZ, Settings)                                                 \
    KEY(bool, LockRoll, GetMinimizationConfig()->LockRoll, Settings)                                               \
    KEY(int32_t, NbIterations, GetMinimizationConfig()->NbIterations, Settings)                                    \
    KEY(int32_t, UseWeightIterations, GetMinimizationConfig()->UseWeightIterations, Settings)                      \
    KEY(double, ToleranceThreshold, GetMinimizationConfig()->ToleranceThreshold, Settings)                         \
    KEY(double, ErrorTolKF, GetMinimizationConfig()->ErrorTolKF, Settings)                                         \
    KEY(double, ErrorTolPF, GetMinimizationConfig()->ErrorTolPF, Settings)
