/*
 * Makes the reference images and wraps the command-line tools that the image tests rely on.
 * Decoding goes through a raw file: an outside program writes bare pixels next to the input, and
 * these are read back into a cv::Mat whose size the caller must know. A tool that fails raises an
 * exception, so no test compares against a half-made reference. ImageFiles builds its three
 * pictures on first use with the same helpers.
 */
#include "zeImageTestFiles.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "Coeur/Package/zePkgGrip.h"

namespace ZE {
namespace test {

namespace {

// Throws instead of using ASSERT, which works only in functions returning void; the callers here
// include a constructor and functions that return images.
void run(const std::string& command) {
    const CommandResult result = runCommand(command);
    if (result.exitCode != 0) throw std::runtime_error(command + ": " + result.output);
}

// 8-bit pixels, rows packed one after the other.
cv::Mat readRawImage(const std::string& raw, int width, int height, int channels) {
    const std::string bytes = readWholeFile(raw);
    cv::Mat image(height, width, CV_8UC(channels));
    // Raw data has no header, so its length is the one sign of a wrong size or channel count: 37 x
    // 21 with 3 channels must be 2331 bytes.
    if (bytes.size() != image.total() * image.elemSize()) throw std::runtime_error("raw size of " + raw);
    std::copy(bytes.begin(), bytes.end(), image.data);
    return image;
}

}  // namespace

cv::Mat ffmpegDecode(const std::string& path, int width, int height, bool grey) {
    return ffmpegDecodeChannels(path, width, height, grey ? 1 : 3);
}

cv::Mat ffmpegDecodeChannels(const std::string& path, int width, int height, int channels) {
    // Blue comes first, as in OpenCV's own channel order, so the result compares directly with
    // loaded images.
    const char* format = channels == 1 ? "gray" : channels == 3 ? "bgr24" : channels == 4 ? "bgra" : nullptr;
    if (!format) throw std::invalid_argument("no raw format of " + std::to_string(channels) + " channels");
    // Lies beside the input, so that folder must be writable; -y lets a repeated decode overwrite
    // it.
    const std::string raw = path + ".raw";
    run("ffmpeg -loglevel error -y -i " + shellQuote(path) + " -f rawvideo -pix_fmt " + format + " " + shellQuote(raw));
    return readRawImage(raw, width, height, channels);
}

cv::Mat pythonOpenCvDecode(const std::string& path, int width, int height, int channels) {
    const std::string raw = path + ".raw";
    // The script stands in single quotes for the shell and so must contain none itself. A float
    // level of 0.5 becomes 127.5 and rounds to 128, and levels above 1 are clipped to 255. If
    // imread fails it returns None, the next line raises an error and run throws.
    run("/usr/bin/python3 -c 'import sys, cv2, numpy as np\n"
        "image = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)\n"
        "if image.dtype != np.uint8: image = np.clip(np.rint(image * 255), 0, 255).astype(np.uint8)\n"
        "image.tofile(sys.argv[2])' " +
        shellQuote(path) + " " + shellQuote(raw));
    return readRawImage(raw, width, height, channels);
}

std::string ffprobePixelFormat(const std::string& path) {
    const CommandResult result = runCommand(
        "ffprobe -loglevel error -select_streams v:0 -show_entries stream=pix_fmt "
        "-of default=noprint_wrappers=1:nokey=1 " +
        shellQuote(path));
    if (result.exitCode != 0) throw std::runtime_error("ffprobe " + path + ": " + result.output);
    // Cuts the line ending; output without one is returned whole.
    return result.output.substr(0, result.output.find_first_of("\r\n"));
}

void zipFiles(const std::string& archive, const std::string& file) {
    // Adds to the archive if it exists, so a caller who wants a single entry needs a new archive
    // name.
    run("zip -q -j " + shellQuote(archive) + " " + shellQuote(file));
}

std::string packBytes(const std::string& bytes) {
    std::string out;
    zenPkg::zenPkgGrip::zenPkgGripMethodLZMAUltra::zecPkgGripMethodLZMAUltra().grip(true, bytes, out);
    return out;
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) {
    // Far above any 8-bit difference, so a wrong size or type fails a tolerance check, where
    // cv::norm would throw.
    if (a.size() != b.size() || a.type() != b.type()) return 1e9;
    return cv::norm(a, b, cv::NORM_INF);
}

const ImageFiles& ImageFiles::get() {
    // Built at the first call and kept until the program ends. If the constructor throws, the next
    // call tries again.
    static const ImageFiles files;
    return files;
}

// The temporary folder exists before this body runs, although it is declared last. The BMP has to
// come first, because the grey JPEG is made from it.
ImageFiles::ImageFiles() {
    const std::string source = "-f lavfi -i testsrc=size=37x21 -frames:v 1 ";
    bmp.name = "odd.bmp";
    run("ffmpeg -loglevel error -y " + source + shellQuote(file(bmp.name)));
    bmp.pixels = ffmpegDecode(file(bmp.name), 37, 21, false);

    jpeg.name = "colour.jpg";
    // yuvj444p keeps the chroma at full resolution, so decoders cannot differ in how they scale it
    // up.
    run("ffmpeg -loglevel error -y " + source + "-pix_fmt yuvj444p " + shellQuote(file(jpeg.name)));
    jpeg.pixels = ffmpegDecode(file(jpeg.name), 37, 21, false);

    // ffmpeg's encoder writes three components only; ImageMagick makes the grey one.
    greyJpeg.name = "grey.jpeg";
    run("/usr/bin/convert " + shellQuote(file(bmp.name)) + " -colorspace Gray -type Grayscale " +
        shellQuote(file(greyJpeg.name)));
    // Decoded from the JPEG rather than taken from the BMP, so the reference already includes the
    // loss of compression.
    greyJpeg.pixels = ffmpegDecode(file(greyJpeg.name), 37, 21, true);
}

}  // namespace test
}  // namespace ZE
