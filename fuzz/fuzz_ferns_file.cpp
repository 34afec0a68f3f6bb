// The bytes as a ferns file for a group of two models: whatever the reader
// accepts is consistent (one class per model point, one byte per fern, leaf
// and class), scores keypoints, and writes back a file that reads again to the
// same bytes.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Coeur/Base/zeString.h"
#include "Tracker/DOZ/TrackerLite/Recognition/pymGroupFernsRecognizer.h"
#include "Tracker/zeVisionTestImages.h"

namespace {

const cv::Mat& picture(int m) {
    static const cv::Mat pictures[2] = {ZE::test::blocksImage(cv::Size(64, 48), 1),
                                        ZE::test::discsImage(cv::Size(64, 48), 2)};
    return pictures[m];
}

// A group made once: a refused file changes nothing, an accepted one replaces
// every loaded value, so inputs do not depend on each other.
ZE::pymGroupFernsRecognizer& group(int which, bool rotationInvariant) {
    static std::unique_ptr<ZE::pymGroupFernsRecognizer> groups[2];
    if (!groups[which]) {
        groups[which] = std::make_unique<ZE::pymGroupFernsRecognizer>();
        for (int m = 0; m < 2; ++m)
            groups[which]->AddModel(picture(m), ZE::zecPlanarDetectorParams(),
                                    std::make_unique<ZE::zeDOZ_Keyframe>(picture(m), 0.64, 0.48, 30));
    }
    groups[which]->SetRotationInvariant(rotationInvariant);
    return *groups[which];
}

std::string saved(ZE::pymGroupFernsRecognizer& recognizer) {
    static const std::string path = "/tmp/fuzz_ferns_file_" + std::to_string(getpid()) + ".bin";
    recognizer.SaveFerns(ZE::utf8ToWide(path), true);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    ZE::pymGroupFernsRecognizer* recognizer = &group(0, size > 0 && (data[size - 1] & 1));
    const int32_t before = recognizer->GetClassCount();
    if (!recognizer->LoadFerns(bytes)) {
        if (recognizer->GetClassCount() != before) __builtin_trap();
        return 0;
    }
    const int32_t classes = recognizer->GetClassCount();
    if (classes != recognizer->GetModelPointEnd(1)) __builtin_trap();
    const ZE::pymFerns& ferns = *recognizer->GetFerns(0);
    if (recognizer->GetDistributions().size() !=
        size_t(ferns.fern_count()) * size_t(ferns.leaves_per_fern()) * size_t(classes))
        __builtin_trap();
    static const cv::Mat frame = ZE::test::noiseImage(cv::Size(160, 120), 3);
    static ZE::zecPyramidLevels levels;
    if (levels.baseWidth == 0) {
        levels.Allocate(frame.cols, frame.rows, 3);
        levels.Build(frame);
    }
    for (int level = 1; level <= 4; ++level)
        recognizer->ComputeScores(frame, levels, 0.3 * level, 40.0 / level, 30.0 / level, level);

    const std::string written = saved(*recognizer);
    ZE::pymGroupFernsRecognizer& again = group(1, false);
    if (!again.LoadFerns(std::vector<char>(written.begin(), written.end())) || saved(again) != written)
        __builtin_trap();
    return 0;
}
