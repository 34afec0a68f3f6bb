#pragma once
// A made sequence of a textured box seen by a camera turning around it
// (scripts/make-object-sequence): frames, truth, keyframes at known poses and
// the tracker configuration of its mesh target in one folder, and the truth's
// lines read back.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Tracker/zePlaneViewCameras.h"
#include "support/zeTestPaths.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// The maker's camera at 640 x 480 when none is given: focal length the frame's width, centred.
inline zesCameraBaseParameters objectSequenceCamera() { return camera640(640.0); }

inline CommandResult makeObjectSequence(const std::string& folder, const std::string& options) {
    return runCommand("/usr/bin/python3 " + shellQuote(sourceDir() + "/scripts/make-object-sequence") + " " +
                      shellQuote(folder) + " " + options + " 2>&1");
}

// One line of truth.csv: the state (1 with the whole object in view), the
// model-to-camera pose and the fraction of the object's outline in the frame.
struct ObjectTruth {
    int frame = 0, state = 0;
    cv::Matx33d R;
    cv::Vec3d t;
    double inside = 0.0;
};

inline std::vector<ObjectTruth> readObjectTruth(const std::string& path) {
    std::vector<ObjectTruth> lines;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);  // the header
    while (std::getline(in, text)) {
        std::vector<std::string> cells;
        std::stringstream row(text);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (cells.size() < 25) continue;
        ObjectTruth line;
        line.frame = std::stoi(cells[0]);
        line.state = std::stoi(cells[1]);
        for (int k = 0; k < 9; ++k) line.R.val[k] = std::stod(cells[size_t(3 + k)]);
        for (int k = 0; k < 3; ++k) line.t[k] = std::stod(cells[size_t(12 + k)]);
        line.inside = std::stod(cells[23]);
        lines.push_back(line);
    }
    return lines;
}

inline double angleBetweenDegrees(const cv::Matx33d& a, const cv::Matx33d& b) {
    const double c = ((a * b.t()).val[0] + (a * b.t()).val[4] + (a * b.t()).val[8] - 1.0) / 2.0;
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 180.0 / CV_PI;
}

inline double translationPercent(const cv::Vec3d& estimate, const cv::Vec3d& truth) {
    return cv::norm(estimate - truth) / cv::norm(truth) * 100.0;
}

}  // namespace test
}  // namespace ZE
