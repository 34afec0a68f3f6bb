/*
 * Turns per-frame tracking records into comma-separated rows and back, and condenses a run's frame
 * times into one summary line. The file reader passes each data row to the row parser, which
 * splits it and converts the fields with two strict number helpers. A failure travels up as false
 * with a reason, to which the file reader adds the path and line number, and reading stops there.
 * The summary keeps its own list of times, and its text starts with '#', so it can share a file
 * with the rows.
 */
#include "bench/trackerCsv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace ZE {
namespace bench {

const char* const kTrackerCsvHeader =
    "frame,state,ms,r00,r01,r02,r10,r11,r12,r20,r21,r22,tx,ty,tz,x0,y0,x1,y1,x2,y2,x3,y3";

namespace {

constexpr size_t kFields = 23;
constexpr size_t kTruthFields = kFields + 2;
// Counted from the first rotation number, so the corners start at index 12 of the 20 numbers after
// the time.
constexpr size_t kPoseFields = 12;

// The whole field must be one finite number: "1.5x" leaves end on the x and fails, and overflow,
// "nan" and "inf" fail too. On failure value may already have been overwritten.
bool parseDouble(const std::string& field, double& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(field.c_str(), &end);
    return *end == '\0' && errno != ERANGE && std::isfinite(value);
}

// Takes decimal integers from -2147483647 to 2147483647. Unlike parseDouble, it leaves value
// untouched on failure.
bool parseInt(const std::string& field, int& value) {
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(field.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || parsed < -2147483647L || parsed > 2147483647L) return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

void writeTrackerCsvLine(std::FILE* out, const TrackerCsvLine& line) {
    std::fprintf(out, "%d,%d,", line.frame, line.state);
    if (line.milliseconds) std::fprintf(out, "%.3f", *line.milliseconds);
    if (!line.pose) {
        // The separators stay when there is no pose, because the parser refuses a row whose field
        // count is neither 23 nor 25.
        std::fputs(",,,,,,,,,,,,,,,,,,,,\n", out);
        return;
    }
    const TargetPose& pose = *line.pose;
    for (int i = 0; i < 9; ++i) std::fprintf(out, ",%.9g", pose.rotation.val[i]);
    for (int i = 0; i < 3; ++i) std::fprintf(out, ",%.9g", pose.translation[i]);
    for (const cv::Point2d& corner : pose.corners) std::fprintf(out, ",%.4f,%.4f", corner.x, corner.y);
    std::fputc('\n', out);
}

bool parseTrackerCsvLine(const std::string& text, TrackerCsvLine& line, std::string& error) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // getline leaves the carriage return of a CRLF file on the last field, where it would spoil
    // the number or make an empty field look filled.
    if (!fields.empty() && !fields.back().empty() && fields.back().back() == '\r') fields.back().pop_back();
    if (fields.size() != kFields && fields.size() != kTruthFields) {
        error = std::to_string(fields.size()) + " fields where " + std::to_string(kFields) + " or " +
                std::to_string(kTruthFields) + " were expected";
        return false;
    }
    // Clears what an earlier row left in the caller's object; a failure further down leaves it
    // partly filled.
    line = TrackerCsvLine();
    if (fields.size() == kTruthFields) {
        double inside = 0.0, covered = 0.0;
        if (!parseDouble(fields[kFields], inside) || !parseDouble(fields[kFields + 1], covered) || inside < 0.0 ||
            inside > 1.0 || covered < 0.0 || covered > 1.0) {
            error = "the inside and covered fractions must be numbers from 0 to 1";
            return false;
        }
        line.covered = covered;
        // Both fractions are checked but only covered is kept. Without dropping the two columns, a
        // truth row with no pose would fail the all-empty test below and be rejected.
        fields.resize(kFields);
    }
    if (!parseInt(fields[0], line.frame) || !parseInt(fields[1], line.state)) {
        error = "the frame and the state must be integers";
        return false;
    }
    double value = 0.0;
    if (!fields[2].empty()) {
        if (!parseDouble(fields[2], value)) {
            error = "the time is not a number: \"" + fields[2] + "\"";
            return false;
        }
        line.milliseconds = value;
    }
    const bool empty = std::all_of(fields.begin() + 3, fields.end(), [](const std::string& f) { return f.empty(); });
    if (empty) return true;
    double numbers[kFields - 3];
    for (size_t i = 3; i < kFields; ++i) {
        if (!parseDouble(fields[i], numbers[i - 3])) {
            error = "pose and corners must be all numbers or all empty; field " + std::to_string(i + 1) + " is \"" +
                    fields[i] + "\"";
            return false;
        }
    }
    TargetPose pose;
    for (int i = 0; i < 9; ++i) pose.rotation.val[i] = numbers[i];
    pose.translation = cv::Vec3d(numbers[9], numbers[10], numbers[11]);
    for (size_t i = 0; i < 4; ++i)
        pose.corners[i] = cv::Point2d(numbers[kPoseFields + 2 * i], numbers[kPoseFields + 2 * i + 1]);
    line.pose = pose;
    return true;
}

bool readTrackerCsv(const std::string& path, std::vector<TrackerCsvLine>& lines, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    // Earlier contents survive if the file cannot be opened; after a bad row, lines holds the rows
    // read before it.
    lines.clear();
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (text.empty() || text[0] == '#' || text.rfind("frame,", 0) == 0) continue;
        TrackerCsvLine line;
        std::string reason;
        if (!parseTrackerCsvLine(text, line, reason)) {
            error = path + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
        lines.push_back(line);
    }
    return true;
}

void FrameTimeSummary::add(double milliseconds, bool withPose) {
    m_milliseconds.push_back(milliseconds);
    if (withPose) ++m_withPose;
}

// For the times 1, 2, 3 and 10 and the fraction 0.9, position is 0.9 * 3 = 2.7, so the result is 3
// + (10 - 3) * 0.7 = 7.9. The upper index is capped, so fraction 1 or a single frame stays inside
// the list.
double FrameTimeSummary::percentile(double fraction) const {
    if (m_milliseconds.empty()) return 0.0;
    std::vector<double> sorted(m_milliseconds);
    std::sort(sorted.begin(), sorted.end());
    const double position = std::clamp(fraction, 0.0, 1.0) * double(sorted.size() - 1);
    const size_t below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - double(below));
}

std::string FrameTimeSummary::line(const std::string& name) const {
    char text[160];
    std::snprintf(text, sizeof text, ": %zu frames, %zu with a pose, median %.3f ms, p90 %.3f ms per frame",
                  frames(), framesWithPose(), percentile(0.5), percentile(0.9));
    return "# " + name + text;
}

}  // namespace bench
}  // namespace ZE
