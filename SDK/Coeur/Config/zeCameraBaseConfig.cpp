/*
 * Provides the "CAMERABASE" section and the single binder that describes its keys.
 * startCameraBaseBinder has to run before a section is built, because the section's constructor
 * picks up the global binder. The keys are first declared with defaults and no target; bind later
 * points the same entries at one section's parameters, so the binder serves one section at a time.
 */
#include "Coeur/Config/zeCameraBaseConfig.h"

#include <cmath>
#include <new>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Config/zeConfigManager.h"

namespace ZE {

namespace {

zecCameraBaseBinder* g_cameraBaseBinder = nullptr;
int g_cameraBaseBinderUsers = 0;

// The position is the stored model number, so the order matters: OPENCV_0 at index 8 must agree
// with kOpenCvModel.
const char* const kCameraModels[] = {"CALGEN3_HIGH_DIST", "ZECAM_MODEL1",   "ZECAM_MODEL2",
                                     "ZECAM_MODEL3",      "USERCAM_MODEL1", "USERCAM_MODEL2",
                                     "USERCAM_MODEL3",    "USERCAM_MODEL4", "OPENCV_0"};
constexpr int32_t kOpenCvModel = 8;

// True when the values lie more than 1e-8 apart: 384.0 and 384.00000002 differ, 384.0 and
// 384.000000001 do not.
bool outside(double a, double b) { return a - 1e-8 > b || a + 1e-8 < b; }

}  // namespace

bool zesCameraBaseParameters::differs(const zesCameraBaseParameters& other) const {
    if (model != other.model || width != other.width || height != other.height) return true;
    const double mine[] = {px, py, fx, fy, a1, a2, p1, p2};
    const double theirs[] = {other.px, other.py, other.fx, other.fy, other.a1, other.a2, other.p1, other.p2};
    for (int i = 0; i < 8; ++i)
        if (outside(mine[i], theirs[i])) return true;
    return false;
}

zecCameraBaseBinder::zecCameraBaseBinder() {
    // Filled before any entry refers to it; the entries get a pointer to m_models, which therefore
    // lives in the binder.
    for (const char* name : kCameraModels) m_models.addValue(name);
}

zecCameraBaseBinder::~zecCameraBaseBinder() = default;

bool zecCameraBaseBinder::declareDefaults() {
    // The base constructor has declared COMMENTS already; addEntry finds that entry again, so no
    // duplicate arises.
    zecConfigBinder::declareDefaults();
    // Focal length of a 60 degree field over 768 pixels, the tangent taken in float.
    const double focal = 768.0 / (2.0 * static_cast<double>(std::tan(static_cast<float>(M_PI / 6.0))));
    addEnumEntry("MODELE", nullptr, &m_models)->setDefault(kOpenCvModel);
    addEntry("MAXX", ZE_CFG_INT, nullptr, 1, 0)->setDefault(int32_t{768});
    addEntry("MAXY", ZE_CFG_INT, nullptr, 1, 0)->setDefault(int32_t{576});
    addEntry("PX", ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(384.0);
    addEntry("PY", ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(288.0);
    // About 665.1, from 768 / (2 * 0.57735). FY takes the same width-based value, which makes the
    // default pixels square.
    addEntry("FX", ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(focal);
    addEntry("FY", ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(focal);
    for (const char* name : {"A1", "A2", "P1", "P2"}) addEntry(name, ZE_CFG_DOUBLE, nullptr, 1, 0)->setDefault(0.0);
    addEntry("DEDISTORTION", ZE_CFG_BOOL, nullptr, 1, 0)->setDefault(false);
    return true;
}

bool zecCameraBaseBinder::bind(zecConfigSection& section) {
    zecConfigBinder::bind(section);
    // The cast is unchecked: the section must be a zecCameraBaseConfig. The kinds below must match
    // those in declareDefaults, or addEntry returns null and the field stays unbound.
    zesCameraBaseParameters& p = static_cast<zecCameraBaseConfig&>(section).parameters();
    addEnumEntry("MODELE", &p.model, &m_models);
    addEntry("MAXX", ZE_CFG_INT, &p.width, 1, 0);
    addEntry("MAXY", ZE_CFG_INT, &p.height, 1, 0);
    addEntry("PX", ZE_CFG_DOUBLE, &p.px, 1, 0);
    addEntry("PY", ZE_CFG_DOUBLE, &p.py, 1, 0);
    addEntry("FX", ZE_CFG_DOUBLE, &p.fx, 1, 0);
    addEntry("FY", ZE_CFG_DOUBLE, &p.fy, 1, 0);
    addEntry("A1", ZE_CFG_DOUBLE, &p.a1, 1, 0);
    addEntry("A2", ZE_CFG_DOUBLE, &p.a2, 1, 0);
    addEntry("P1", ZE_CFG_DOUBLE, &p.p1, 1, 0);
    addEntry("P2", ZE_CFG_DOUBLE, &p.p2, 1, 0);
    addEntry("DEDISTORTION", ZE_CFG_BOOL, &p.dedistortion, 1, 0);
    return true;
}

zecCameraBaseConfig::zecCameraBaseConfig() : zecConfigSection("CAMERABASE", nullptr) {
    m_binder = g_cameraBaseBinder;
    applyDefaults();
}

zecCameraBaseConfig::~zecCameraBaseConfig() = default;

int startCameraBaseBinder() {
    if (g_cameraBaseBinderUsers++ == 0) {
        g_cameraBaseBinder = new (std::nothrow) zecCameraBaseBinder();
        if (g_cameraBaseBinder == nullptr) {
            // Undoes the count, so that a later start tries the allocation again.
            g_cameraBaseBinderUsers = 0;
            return ZE_ALLOC_FAILED;
        }
        g_cameraBaseBinder->declareDefaults();
    }
    return ZE_OK;
}

int stopCameraBaseBinder() {
    // A stop without a matching start does nothing; after two starts, the second stop deletes the
    // binder.
    if (g_cameraBaseBinderUsers > 0 && --g_cameraBaseBinderUsers == 0) {
        delete g_cameraBaseBinder;
        g_cameraBaseBinder = nullptr;
    }
    return ZE_OK;
}

zecCameraBaseBinder* cameraBaseBinder() { return g_cameraBaseBinder; }

bool createCameraBaseConfig() {
    zecConfigManager* manager = configManager();
    if (manager == nullptr || g_cameraBaseBinder == nullptr) return false;
    zecCameraBaseConfig* section = new zecCameraBaseConfig();
    if (manager->addSection(section)) return true;
    // The manager takes ownership only when it accepts the section; a refused one still belongs to
    // this function.
    delete section;
    return false;
}

}  // namespace ZE
