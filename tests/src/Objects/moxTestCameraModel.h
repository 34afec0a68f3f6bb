#pragma once
// What camera-model tests share: the configuration objects of the core
// start-up that camera models need, and a model file of a 640 x 480 camera.

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Config/zeConfigManager.h"
#include "Coeur/Config/zeXMLParser.h"

namespace MOX {
namespace test {

class CoreConfiguration {
public:
    CoreConfiguration() {
        ZE::startCameraBaseBinder();
        ZE::createConfigManager();
        ZE::createCameraBaseConfig();
        ZE::createXMLParser();
    }
    ~CoreConfiguration() {
        ZE::destroyXMLParser();
        ZE::destroyConfigManager();
        ZE::stopCameraBaseBinder();
    }
    CoreConfiguration(const CoreConfiguration&) = delete;
    CoreConfiguration& operator=(const CoreConfiguration&) = delete;
};

// Model 8 (OPENCV_0), 640 x 480, centre (300, 250), focal lengths 500 and 520.
inline const char* const kCameraModelFile =
    "<CAMERABASE><CAMERABASE><MODELE>OPENCV_0</MODELE><MAXX>640</MAXX><MAXY>480</MAXY>"
    "<PX>300</PX><PY>250</PY><FX>500</FX><FY>520</FY></CAMERABASE></CAMERABASE>";

}  // namespace test
}  // namespace MOX
