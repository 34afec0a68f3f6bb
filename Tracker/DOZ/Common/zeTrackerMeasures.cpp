/*
 * Fills the tracker's measurement records and writes them as lines of text, either through fprintf
 * or through a stream. The two forms of a record have to be changed together, because they give
 * the same values in the same order and differ only in number format: 0.5 comes out as 0.500000
 * from %f and as 0.5 from a stream with default settings. Opening the output and checking it for
 * errors is left to the caller.
 */
#include "Tracker/DOZ/Common/zeTrackerMeasures.h"

namespace ZE {

namespace {

template <class T>
void writeBlankSeparated(std::ostream& out, const T* values, int count) {
    // The blank goes before each value but the first, so the line has no trailing blank and the
    // caller adds the line end.
    for (int i = 0; i < count; ++i) out << (i ? " " : "") << values[i];
}

// Starts with a blank because it continues a line already begun; end is empty for the first match
// of a point and a line break for the last.
void printMatch(FILE* file, const zesInterestPointMeasure::Match& m, const char* end) {
    std::fprintf(file, " %d %d %d %f %f %f %d%s", m.found ? 1 : 0, m.x, m.y, static_cast<double>(m.model[0]),
                 static_cast<double>(m.model[1]), static_cast<double>(m.model[2]), m.inlier ? 1 : 0, end);
}

void writeMatch(std::ostream& out, const zesInterestPointMeasure::Match& m) {
    out << ' ' << (m.found ? 1 : 0) << ' ' << m.x << ' ' << m.y << ' ' << m.model[0] << ' ' << m.model[1] << ' '
        << m.model[2] << ' ' << (m.inlier ? 1 : 0);
}

}  // namespace

void zesTrackerInfoMeasure::Print(FILE* file) const { std::fprintf(file, "%d\n", value); }
void zesTrackerInfoMeasure::Print(std::ostream& out) const { out << value << '\n'; }

void zesInterestPointsMeasure::Set(int32_t a, int32_t b, int32_t c, float d, float e, float f) {
    counts[0] = a, counts[1] = b, counts[2] = c;
    values[0] = d, values[1] = e, values[2] = f;
}

void zesInterestPointsMeasure::Print(FILE* file) const {
    std::fprintf(file, "%i %f %i %f %i %f\n", counts[0], static_cast<double>(values[0]), counts[1],
                 static_cast<double>(values[1]), counts[2], static_cast<double>(values[2]));
}

void zesInterestPointsMeasure::Print(std::ostream& out) const {
    out << counts[0] << ' ' << values[0] << ' ' << counts[1] << ' ' << values[1] << ' ' << counts[2] << ' '
        << values[2] << '\n';
}

void zesFourIntMeasure::Set(int32_t a, int32_t b, int32_t c, int32_t d) {
    values[0] = a, values[1] = b, values[2] = c, values[3] = d;
}

void zesFourIntMeasure::Print(FILE* file) const {
    std::fprintf(file, "%i %i %i %i\n", values[0], values[1], values[2], values[3]);
}

void zesFourIntMeasure::Print(std::ostream& out) const {
    writeBlankSeparated(out, values, 4);
    out << '\n';
}

void zesCorrelationMeasure::Set(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    values[0] = a, values[1] = b, values[2] = c, values[3] = d, values[4] = e, values[5] = f;
}

void zesCorrelationMeasure::Print(FILE* file) const {
    std::fprintf(file, "%i %i %i %i %i %i\n", values[0], values[1], values[2], values[3], values[4], values[5]);
}

void zesCorrelationMeasure::Print(std::ostream& out) const {
    writeBlankSeparated(out, values, 6);
    out << '\n';
}

// The storage order differs from the argument order: third goes to 0..5, first to 6..11, second to
// 12..17, which is where First(), Second() and Third() look. The sources must not point into
// stored, as an early write could replace a value still to be read.
void zesMinimizationMeasure::Set(const float first[6], const float second[6], const float third[6]) {
    for (int i = 0; i < 6; ++i) {
        stored[i] = third[i];
        stored[6 + i] = first[i];
        stored[12 + i] = second[i];
    }
}

void zesMinimizationMeasure::Set(const float values[18]) { Set(values, values + 6, values + 12); }

void zesMinimizationMeasure::Print(FILE* file) const {
    // Goes through the accessors so that the output order does not depend on the storage order.
    const float* poses[3] = {First(), Second(), Third()};
    // p + i is 0 only for the very first value, so eighteen values get seventeen blanks between
    // them.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 6; ++i) std::fprintf(file, p + i == 0 ? "%f" : " %f", static_cast<double>(poses[p][i]));
    std::fputc('\n', file);
}

void zesMinimizationMeasure::Print(std::ostream& out) const {
    const float* poses[3] = {First(), Second(), Third()};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 6; ++i) out << (p + i == 0 ? "" : " ") << poses[p][i];
    out << '\n';
}

// An empty list writes nothing, not even a line break. Each line holds sixteen values: the
// position, then seven for each of the two matches.
void zesInterestPointsListMeasure::Print(FILE* file) const {
    for (const zesInterestPointMeasure& p : points) {
        std::fprintf(file, "%d %d", p.x, p.y);
        printMatch(file, p.keyframe, "");
        printMatch(file, p.previous, "\n");
    }
}

void zesInterestPointsListMeasure::Print(std::ostream& out) const {
    for (const zesInterestPointMeasure& p : points) {
        out << p.x << ' ' << p.y;
        writeMatch(out, p.keyframe);
        writeMatch(out, p.previous);
        out << '\n';
    }
}

}  // namespace ZE
