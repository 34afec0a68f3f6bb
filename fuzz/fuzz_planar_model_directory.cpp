// The bytes as parameters.bin, keypoints.bin and corners.txt of a planar model
// directory: whatever a reader accepts is written again and must read back to
// the same bytes and values.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Tracker/Common/Viewsets/planar_model_directory.h"

namespace files = ZE::planar_model_files;

namespace {

// Flags may change on the first writing, so the input is not the reference: the first written form
// is, and a second read and write must reproduce it.
void parameters(const std::string& bytes) {
    ZE::planar_model_params read;
    std::string error;
    if (!files::parse_parameters(bytes, read, error)) {
        if (error.empty()) __builtin_trap();
        return;
    }
    const std::string written = files::format_parameters(read);
    if (written.size() != files::kParametersSize) __builtin_trap();
    // Flags come back as 0 or 1; every other word as it was.
    for (size_t word : {8u, 10u, 11u}) {
        int32_t value;
        // Copied out because a char buffer need not be aligned for int32_t; word 8 covers bytes 32
        // to 35.
        std::memcpy(&value, written.data() + 4 * word, 4);
        if (value != 0 && value != 1) __builtin_trap();
    }
    ZE::planar_model_params again;
    if (!files::parse_parameters(written, again, error) || files::format_parameters(again) != written)
        __builtin_trap();
}

void model_points(const std::string& bytes, int32_t levels) {
    std::vector<ZE::model_point> points;
    std::string error;
    if (!files::parse_model_points(bytes, levels, 640, 480, points, error)) return;
    if (bytes.size() < 4 + files::kKeypointRecordSize * points.size()) __builtin_trap();
    for (size_t i = 0; i < points.size(); ++i) {
        const ZE::model_point& p = points[i];
        // The form !(x >= 0) also traps on a NaN coordinate, which x < 0 would let pass.
        if (p.class_index != int(i) || p.level < 0 || p.level >= float(levels) || !(p.u >= 0) || !(p.v >= 0))
            __builtin_trap();
    }
    const std::string written = files::format_model_points(points.data(), int32_t(points.size()));
    // Bytes after the last record are tolerated; output longer than the input still fails, as
    // substr stops at the input's end.
    if (written != bytes.substr(0, written.size())) __builtin_trap();
}

void corners(const std::string& text) {
    int32_t read[8];
    std::string error;
    if (!files::parse_corners(text, read, error)) return;
    int32_t again[8];
    // Values are compared, not text, so another spelling of the same eight numbers is accepted.
    if (!files::parse_corners(files::format_corners(read), again, error) || std::memcmp(read, again, sizeof(read)))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    parameters(bytes);
    // Gives 1 to 12 levels: a first byte of 25 gives 1 + 25 % 12 = 2. The byte stays part of the
    // file too.
    model_points(bytes, size > 0 ? 1 + data[0] % 12 : 3);
    corners(bytes);
    return 0;
}
