/*
 * Turns a command-line text, or the content of the file it names, into a camera. The text is split
 * at commas into numbers, then their count and the focal lengths are checked, and only then is the
 * camera written, so a failed call leaves it unchanged. Errors are passed up as text, with the
 * file's name put in front when there is one.
 */
#include "bench/pinholeCamera.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace ZE {
namespace bench {

namespace {

bool isFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool parseNumbers(const std::string& text, std::vector<double>& numbers, std::string& error) {
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // An empty field is kept and refused below, so "500,,320" fails at term 2 and a trailing
        // comma fails too.
        const std::string field = trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        char* end = nullptr;
        errno = 0;
        const double value = field.empty() ? 0.0 : std::strtod(field.c_str(), &end);
        // The empty test comes first because end is still null then. The finite test is needed as
        // strtod also accepts "inf" and "nan".
        if (field.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
            error = "camera term " + std::to_string(numbers.size() + 1) + " is not a finite number: \"" + field + "\"";
            return false;
        }
        numbers.push_back(value);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parseTerms(const std::string& text, PinholeCamera& camera, std::string& error) {
    std::vector<double> terms;
    if (!parseNumbers(text, terms, error)) return false;
    if (terms.size() != 4 && terms.size() != 8) {
        error = "a camera is fx,fy,cx,cy[,k1,k2,p1,p2]: " + std::to_string(terms.size()) + " terms given";
        return false;
    }
    if (terms[0] <= 0.0 || terms[1] <= 0.0) {
        error = "the camera's focal lengths must be positive";
        return false;
    }
    // Starting from a fresh camera clears any earlier distortion when only four terms are given.
    camera = PinholeCamera();
    camera.fx = terms[0];
    camera.fy = terms[1];
    camera.cx = terms[2];
    camera.cy = terms[3];
    if (terms.size() == 8) camera.distortion = cv::Vec4d(terms[4], terms[5], terms[6], terms[7]);
    return true;
}

}  // namespace

bool parseCameraArgument(const std::string& text, PinholeCamera& camera, std::string& error) {
    // The file test comes first, so a file with a comma in its name can still be used.
    if (!isFile(text)) {
        if (text.find(',') != std::string::npos) return parseTerms(text, camera, error);
        error = "no camera file \"" + text + "\" and no fx,fy,cx,cy[,k1,k2,p1,p2] terms";
        return false;
    }
    std::ifstream file(text);
    std::ostringstream content;
    content << file.rdbuf();
    // This catches a file that did not open. An empty file gets past it and is refused by
    // parseTerms, its first term being empty.
    if (!file) {
        error = "cannot read the camera file " + text;
        return false;
    }
    if (!parseTerms(content.str(), camera, error)) {
        error = text + ": " + error;
        return false;
    }
    return true;
}

}  // namespace bench
}  // namespace ZE
