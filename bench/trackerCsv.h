#pragma once
// The per-frame CSV of the tracking benches, shared by their outputs and the
// truth of made sequences:
//   frame,state,ms,r00,r01,r02,r10,r11,r12,r20,r21,r22,tx,ty,tz,x0,y0,x1,y1,x2,y2,x3,y3
// ms, pose and corners empty when absent. The truth of a made sequence adds two
// columns, inside,covered: the fractions of the picture's area inside the frame
// and hidden by occluders. Lines starting with '#' (summaries)
// and the header are skipped by the reader. The summary of a run: frames,
// frames with a pose, median and 90th percentile of the time per frame.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/planarTarget.h"

namespace ZE {
namespace bench {

struct TrackerCsvLine {
    int frame = 0;
    int state = 0;
    std::optional<double> milliseconds;
    std::optional<TargetPose> pose;
    std::optional<double> covered;  // truth only
};

extern const char* const kTrackerCsvHeader;

// Writes the line followed by a new line.
void writeTrackerCsvLine(std::FILE* out, const TrackerCsvLine& line);
// Parses one line (without its new line); false with the reason in error.
bool parseTrackerCsvLine(const std::string& text, TrackerCsvLine& line, std::string& error);
// Reads a whole file; false with the file, line number and reason in error.
bool readTrackerCsv(const std::string& path, std::vector<TrackerCsvLine>& lines, std::string& error);

// The frame times of one run.
class FrameTimeSummary {
public:
    explicit FrameTimeSummary(size_t expectedFrames = 0) { m_milliseconds.reserve(expectedFrames); }

    void add(double milliseconds, bool withPose);

    size_t frames() const { return m_milliseconds.size(); }
    size_t framesWithPose() const { return m_withPose; }
    // Linear interpolation between the nearest ranks; 0 without frames.
    double percentile(double fraction) const;
    // "# NAME: F frames, P with a pose, median M ms, p90 Q ms per frame"
    std::string line(const std::string& name) const;

private:
    std::vector<double> m_milliseconds;
    size_t m_withPose = 0;
};

}  // namespace bench
}  // namespace ZE
