// The bytes as the two camera files of the planar pose estimator: the intrinsics
// up to the first NUL byte, the extrinsics after it. The cameras read are then
// projected, and the pose taken from a plane seen by each of them.
#include <cstring>
#include <string>

#include "Tracker/DOZ/Minimizer/zePlanarPoseEstimator.h"
#include "zeFuzzSupport.h"

namespace {

std::string narrow(const std::wstring& path) { return std::string(path.begin(), path.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t first = split ? static_cast<size_t>(split - data) : size;
    const std::string intrinsics = narrow(ZE::fuzz::writeInput("camera_c.txt", data, first));
    const std::string extrinsics =
        narrow(ZE::fuzz::writeInput("camera_r_t.txt", data + first + (split ? 1 : 0), size - first - (split ? 1 : 0)));
    ZE::planar_pose_estimator estimator;
    if (!estimator.load_cameras(intrinsics, extrinsics)) __builtin_trap();
    const int cameras = estimator.camera_count();
    for (int i = 0; i < cameras; ++i) {
        estimator.get_camera_projection(i);
        ZE::planar_pose_estimator::view view;
        view.points = {{10, 20, 0, 0}, {110, 20, 1, 0}, {10, 120, 0, 1}, {110, 120, 1, 1}};
        view.plane_to_image = cv::Matx33f(100, 0, 10, 0, 100, 20, 0, 0, 1);
        estimator.add_view(view);
        if (estimator.pose_from_homography(i)) estimator.get_target_projection(i);
    }
    if (cameras > 0 && estimator.initial_pose()) estimator.refine_pose(3);
    return 0;
}
