#pragma once
// The camera model (image size, intrinsic parameters, distortion terms) and
// the configuration section "CAMERABASE" that holds one, with its binder.

#include <cstdint>

#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

struct zesCameraBaseParameters {
    int32_t model = 0;  // index in the camera-model enumeration
    int32_t width = 0;
    int32_t height = 0;
    double px = 0.0, py = 0.0;
    double fx = 0.0, fy = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double p1 = 0.0, p2 = 0.0;
    bool dedistortion = false;

    // True when the two records describe different cameras (the doubles
    // compared within 1e-8; the dedistortion flag is not compared).
    bool differs(const zesCameraBaseParameters& other) const;
    void assign(const zesCameraBaseParameters& other) { *this = other; }
};

class zecCameraBaseBinder : public zecConfigBinder {
public:
    zecCameraBaseBinder();
    ~zecCameraBaseBinder() override;
    bool declareDefaults() override;
    bool bind(zecConfigSection& section) override;

    const zecConfigEnumeration& models() const { return m_models; }

private:
    zecConfigEnumeration m_models;
};

class zecCameraBaseConfig : public zecConfigSection {
public:
    // Needs the process-wide binder (startCameraBaseBinder).
    zecCameraBaseConfig();
    ~zecCameraBaseConfig() override;

    bool isEqual(const zecCameraBaseConfig& other) const { return !other.m_parameters.differs(m_parameters); }
    void assignCameraModel(const zesCameraBaseParameters& parameters) { m_parameters.assign(parameters); }
    static void assignParameters(zecCameraBaseConfig& target, const zecCameraBaseConfig& source) {
        target.m_parameters.assign(source.m_parameters);
    }

    zesCameraBaseParameters& parameters() { return m_parameters; }
    const zesCameraBaseParameters& parameters() const { return m_parameters; }

private:
    zesCameraBaseParameters m_parameters;
};

// Counted start and stop of the process-wide binder: the first start creates
// it and declares its keys (ZE_ALLOC_FAILED when it cannot be allocated); the last stop
// destroys it.
int startCameraBaseBinder();
int stopCameraBaseBinder();
zecCameraBaseBinder* cameraBaseBinder();
// Core start-up: the process-wide "CAMERABASE" section, registered in the
// configuration manager; the result of the registration.
bool createCameraBaseConfig();

}  // namespace ZE
