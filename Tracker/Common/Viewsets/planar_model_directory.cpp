/*
 * Turns a learned model's parameter record, points and corners into the bytes of their files and
 * back, compares two records, and tests whether a model directory can be opened. The writers
 * append fixed-width values and the parsers take them in the same order, so a change of field
 * order must be made on both sides. The reader does not check bounds; each binary parser therefore
 * compares the byte count first. The parsers fill local values and hand them over only once
 * everything has passed, so a refused file leaves the caller's output as it was.
 */
#include "Tracker/Common/Viewsets/planar_model_directory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Coeur/System/zeFolders.h"

// Values are copied to and from the files in the machine's own byte order without swapping, so a
// big-endian build would exchange reversed words with other machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "model files are little-endian");

namespace ZE {

bool planar_model_params::operator==(const planar_model_params& o) const {
    if (!name.empty() || !o.name.empty()) return !name.empty() && !o.name.empty() && name == o.name;
    // Floats are compared exactly, without tolerance, and a NaN makes an unnamed record unequal
    // even to itself.
    const bool fieldsEqual =
        max_model_points == o.max_model_points && tree_count == o.tree_count && patch_size == o.patch_size &&
        view_count == o.view_count && min_view_rate == o.min_view_rate && refine_samples == o.refine_samples &&
        tree_depth == o.tree_depth && use_bins_for_model_points == o.use_bins_for_model_points &&
        noise_level == o.noise_level && level_count == o.level_count && yape_radius == o.yape_radius &&
        random_background == o.random_background && orientation_correction == o.orientation_correction &&
        theta_min == o.theta_min && theta_max == o.theta_max && phi_min == o.phi_min && phi_max == o.phi_max &&
        scale_mode == o.scale_mode && lambda1_min == o.lambda1_min && lambda1_max == o.lambda1_max &&
        lambda2_min == o.lambda2_min && lambda2_max == o.lambda2_max &&
        lambda_product_min == o.lambda_product_min && lambda_product_max == o.lambda_product_max &&
        std::memcmp(corners, o.corners, sizeof(corners)) == 0;
    if (!fieldsEqual) return false;
    // With one image missing the records are equal only when both are missing; past this line both
    // pointers can be followed.
    if (image == nullptr || o.image == nullptr) return image == o.image;
    if (image->cols != o.image->cols || image->rows != o.image->rows) return false;
    // Row by row, because the rows of a cv::Mat may be padded. The length of cols bytes holds for
    // one byte per pixel.
    for (int32_t row = 0; row < image->rows; ++row)
        if (std::memcmp(image->ptr(row), o.image->ptr(row), size_t(image->cols)) != 0) return false;
    return true;
}

namespace planar_model_files {

namespace {

class word_writer {
public:
    // The number of bytes follows from T, so callers spell the type out: a flag is put as int32_t
    // and takes four bytes, not one.
    template <typename T>
    void put(T value) {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_bytes.append(bytes, sizeof(T));
    }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Keeps a reference, not a copy, so the string must outlive the reader.
class word_reader {
public:
    explicit word_reader(const std::string& bytes) : m_bytes(bytes) {}
    // The caller has checked that the bytes hold the value.
    template <typename T>
    T take() {
        T value;
        // Copied rather than read through a cast pointer, as values need not be aligned: the first
        // double of keypoints.bin starts at byte 4.
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

bool in_range(int32_t value, int32_t minimum, int32_t maximum) { return value >= minimum && value <= maximum; }

// Refuses NaN and infinite ends; equal ends pass, which fixes the value.
bool finite_range(float minimum, float maximum) {
    return std::isfinite(minimum) && std::isfinite(maximum) && minimum <= maximum;
}

}  // namespace

// Writes 23 four-byte values and one double, 23 * 4 + 8 = 100 bytes, which is kParametersSize. The
// corners, the image and the name are left out.
std::string format_parameters(const planar_model_params& p) {
    word_writer out;
    out.put<int32_t>(p.max_model_points);
    out.put<int32_t>(p.tree_count);
    out.put<int32_t>(p.patch_size);
    out.put<int32_t>(p.view_count);
    out.put<double>(p.min_view_rate);
    out.put<int32_t>(p.refine_samples);
    out.put<int32_t>(p.tree_depth);
    out.put<int32_t>(p.use_bins_for_model_points ? 1 : 0);
    out.put<int32_t>(p.noise_level);
    out.put<int32_t>(p.random_background ? 1 : 0);
    out.put<int32_t>(p.orientation_correction ? 1 : 0);
    for (float value : {p.theta_min, p.theta_max, p.phi_min, p.phi_max}) out.put<float>(value);
    out.put<int32_t>(p.scale_mode);
    for (float value : {p.lambda1_min, p.lambda1_max, p.lambda2_min, p.lambda2_max, p.lambda_product_min,
                        p.lambda_product_max})
        out.put<float>(value);
    out.put<int32_t>(p.yape_radius);
    out.put<int32_t>(p.level_count);
    return std::move(out.bytes());
}

bool parse_parameters(const std::string& bytes, planar_model_params& params, std::string& error) {
    if (bytes.size() < kParametersSize) {
        error = "parameters.bin holds " + std::to_string(bytes.size()) + " bytes of 100";
        return false;
    }
    word_reader in(bytes);
    // Starting from the caller's record keeps the fields that the file does not hold: corners,
    // image and name.
    planar_model_params p = params;
    p.max_model_points = in.take<int32_t>();
    p.tree_count = in.take<int32_t>();
    p.patch_size = in.take<int32_t>();
    p.view_count = in.take<int32_t>();
    p.min_view_rate = in.take<double>();
    p.refine_samples = in.take<int32_t>();
    p.tree_depth = in.take<int32_t>();
    p.use_bins_for_model_points = in.take<int32_t>() != 0;
    p.noise_level = in.take<int32_t>();
    p.random_background = in.take<int32_t>() != 0;
    p.orientation_correction = in.take<int32_t>() != 0;
    p.theta_min = in.take<float>();
    p.theta_max = in.take<float>();
    p.phi_min = in.take<float>();
    p.phi_max = in.take<float>();
    p.scale_mode = in.take<int32_t>();
    p.lambda1_min = in.take<float>();
    p.lambda1_max = in.take<float>();
    p.lambda2_min = in.take<float>();
    p.lambda2_max = in.take<float>();
    p.lambda_product_min = in.take<float>();
    p.lambda_product_max = in.take<float>();
    p.yape_radius = in.take<int32_t>();
    p.level_count = in.take<int32_t>();

    // The first failing test gives the reason. The rate is tested in negated form so that a NaN
    // fails too, and the product bounds count only in a non-zero scale mode.
    if (!in_range(p.patch_size, planar_model_params::kMinPatchSize, planar_model_params::kMaxPatchSize))
        error = "patch size " + std::to_string(p.patch_size);
    else if (p.view_count < 0)
        error = "view count " + std::to_string(p.view_count);
    else if (!(p.min_view_rate >= 0.0 && p.min_view_rate <= 1.0))
        error = "minimum view rate";
    else if (p.refine_samples < 0)
        error = "refine sample count " + std::to_string(p.refine_samples);
    else if (!in_range(p.tree_depth, 1, planar_model_params::kMaxTreeDepth))
        error = "tree depth " + std::to_string(p.tree_depth);
    else if (!in_range(p.noise_level, 0, planar_model_params::kMaxNoiseLevel))
        error = "noise level " + std::to_string(p.noise_level);
    else if (!finite_range(p.theta_min, p.theta_max) || !finite_range(p.phi_min, p.phi_max))
        error = "angle range";
    else if (!finite_range(p.lambda1_min, p.lambda1_max) || !finite_range(p.lambda2_min, p.lambda2_max) ||
             !(p.lambda1_min > 0.0f) || !(p.lambda2_min > 0.0f) ||
             (p.scale_mode != 0 && !finite_range(p.lambda_product_min, p.lambda_product_max)))
        error = "scale range";
    else if (!in_range(p.yape_radius, 1, yape_circles::kMaxRadius))
        error = "detector radius " + std::to_string(p.yape_radius);
    else if (!in_range(p.level_count, 1, pyr_yape::kMaxLevels))
        error = "level count " + std::to_string(p.level_count);
    // The text doubles as the failure flag, so the caller must pass an empty error or a good file
    // is refused.
    if (!error.empty()) {
        error = "parameters.bin: bad " + error;
        return false;
    }
    params = p;
    return true;
}

std::string format_model_points(const model_point* points, int32_t count) {
    word_writer out;
    out.put<int32_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        // Three doubles and a float make the 28 bytes of kKeypointRecordSize. The class index is
        // not written; the position in the file stands for it.
        out.put<double>(points[i].u);
        out.put<double>(points[i].v);
        out.put<double>(points[i].w);
        out.put<float>(points[i].level);
    }
    return std::move(out.bytes());
}

bool parse_model_points(const std::string& bytes, int32_t levelCount, int32_t width, int32_t height,
                        std::vector<model_point>& points, std::string& error) {
    if (bytes.size() < sizeof(int32_t)) {
        error = "keypoints.bin: no point count";
        return false;
    }
    word_reader in(bytes);
    const int32_t count = in.take<int32_t>();
    // Dividing the bytes left, instead of multiplying the count, cannot overflow. A file of 60
    // bytes has room for (60 - 4) / 28 = 2 points, so a count of 3 is refused before the vector is
    // allocated.
    if (count < 0 || uint64_t(count) > (bytes.size() - sizeof(int32_t)) / kKeypointRecordSize) {
        error = "keypoints.bin: " + std::to_string(count) + " points in " + std::to_string(bytes.size()) + " bytes";
        return false;
    }
    std::vector<model_point> loaded(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        model_point& point = loaded[size_t(i)];
        point.u = in.take<double>();
        point.v = in.take<double>();
        point.w = in.take<double>();
        point.level = in.take<float>();
        point.class_index = i;
        const bool levelOk = point.level >= 0.0f && point.level < float(levelCount) &&
                             point.level == std::floor(point.level);
        // Level 0 stands in for a bad level, so that the conversion and the shifts below never see
        // a negative, huge or NaN value.
        const int32_t level = levelOk ? int32_t(point.level) : 0;
        // Positions are in the pixels of the point's own level: in an image 640 wide, a point on
        // level 2 needs u below 640 >> 2 = 160.
        if (!levelOk || !(point.u >= 0.0 && point.u < double(width >> level)) ||
            !(point.v >= 0.0 && point.v < double(height >> level)) || !std::isfinite(point.w)) {
            error = "keypoints.bin: point " + std::to_string(i) + " lies outside the model image";
            return false;
        }
    }
    points = std::move(loaded);
    return true;
}

std::string format_corners(const int32_t corners[8]) {
    std::string text;
    for (int32_t k = 0; k < 4; ++k)
        text += std::to_string(corners[2 * k]) + " " + std::to_string(corners[2 * k + 1]) + "\n";
    return text;
}

bool parse_corners(const std::string& text, int32_t corners[8], std::string& error) {
    std::istringstream in(text);
    // Read into a local array first, so that a short or malformed text leaves the caller's corners
    // alone; learning relies on this to keep its preset values.
    int32_t read[8];
    for (int32_t& value : read) {
        if (!(in >> value)) {
            error = "corners.txt: fewer than eight integers";
            return false;
        }
    }
    std::memcpy(corners, read, sizeof(read));
    return true;
}

}  // namespace planar_model_files

bool model_directory_exists(const std::wstring& name) {
    using namespace planar_model_files;
    const std::wstring directory = name + kSuffix;
    for (const wchar_t* file : {kParameters, kImage, kCorners, kKeypoints, kForest}) {
        FILE* handle = nullptr;
        // Opening is the whole test: the contents are not looked at, so a directory that passes
        // here can still be refused on loading.
        if (openFile(directory + file, L"rb", &handle) != 0 || handle == nullptr) return false;
        std::fclose(handle);
    }
    return true;
}

}  // namespace ZE
