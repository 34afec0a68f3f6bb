#pragma once

// The rendering settings that a project file asks for ("rendering" element).

#include <string>

namespace MOX {

struct moxcRenderSettings {
    bool vsync = true;
    int fullScreenRefreshRate = 0;
    bool fullScreen = false;
    int antialiasing = 0;
    int colourDepth = 32;
    int width = 800;
    int height = 600;
    std::string renderer = "Platform Default";
    bool letAppDecide = false;
};

}  // namespace MOX
