#pragma once
// Small image helpers of the recognisers and their debugging: patches, value
// replacement, colour copies, marks, colours, noise, gamma and smoothing.
// Functions that make an image hand it to the caller.

#include <cstdint>

#include <opencv2/core.hpp>

namespace ZE {

// Copies the destination-sized region at (x, y) when it lies inside the source
// without touching its last column or row; otherwise copies nothing.
bool copyPatch(const cv::Mat& source, int32_t x, int32_t y, cv::Mat& destination);
bool copyPatchCentred(const cv::Mat& source, cv::Mat& destination, int32_t x, int32_t y);
cv::Mat newPatch(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height);
cv::Mat newPatchCentred(const cv::Mat& image, int32_t x, int32_t y, int32_t width, int32_t height);
cv::Mat newImageLike(const cv::Mat& image);

// Every 8-bit pixel equal to a becomes b.
void replaceValue(cv::Mat& image, uint8_t a, uint8_t b);
// An 8-bit colour copy; a float image is first stretched from its minimum and maximum to 0..255.
cv::Mat colourCopy(const cv::Mat& image);
// The image stretched from its minimum and maximum to 0..255 into the 8-bit destination.
void toByteImage(const cv::Mat& image, cv::Mat& destination);
cv::Mat greyCopy(const cv::Mat& rgb);
void swapRedBlue(cv::Mat& image);

// Blue, green, red, alpha: red, green, blue, yellow, cyan, magenta by index mod 6
// (a random one for -1), at intensity x 255; alpha 0.
cv::Scalar randomColour(int32_t index, double intensity);
// R, G, B in 0..255 from h, s, v in 0..1.
cv::Vec3i hsvToRgb(double h, double s, double v);

void drawCircle(cv::Mat& image, int32_t x, int32_t y, int32_t diameter, const cv::Scalar& colour, int32_t thickness);
void drawSquare(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness);
void drawCross(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness);
void drawPlus(cv::Mat& image, int32_t x, int32_t y, int32_t size, const cv::Scalar& colour, int32_t thickness);
// A black line two pixels thicker under a white one.
void drawOutlinedLine(cv::Mat& image, cv::Point a, cv::Point b, int32_t thickness);

// Every pixel plus rand() mod (2a + 1) - a, clamped to 0..255.
void addNoise(cv::Mat& image, int32_t amplitude);
// Every pixel p becomes (int)((p / 255)^power x 255).
void applyGamma(cv::Mat& image, double power);
// Every odd row the average (rounded down) of the rows above and below.
void deinterlace(cv::Mat& image);
// The smoothing type of mcvSmooth that it offers.
constexpr int32_t kSmoothGaussian = 2;
// Gaussian passes of 7, 5 or 3 until the size is used up, the later ones on the
// destination; another type prints an error and leaves the destination.
void mcvSmooth(const cv::Mat& source, cv::Mat& destination, int32_t type, int32_t size);

// Every pixel plus a random amount of magnitude a to b and random sign, clamped.
void addNoiseBetween(cv::Mat& image, int32_t a, int32_t b);
// Bilinear resize; a negative height keeps the aspect ratio.
cv::Mat resizeToWidth(const cv::Mat& image, int32_t width, int32_t height);
// Copies the source into the destination at (x, y), a grey source turned to
// colour for a colour destination; the part outside the destination is cut.
void pasteImage(cv::Mat& destination, const cv::Mat& source, int32_t x, int32_t y);
// The sum over the (2r + 1)^2 window (r = 3 sqrt(2) sigma, rounded) of the
// Gaussian second-derivative weight of the order times the pixel (128 outside).
// 8-bit, 16-bit signed and float images; other formats print an error and give 0.
double mcvGaussianDerivative(const cv::Mat& image, int32_t x, int32_t y, int32_t orderX, int32_t orderY,
                             double sigma);
// 16-bit signed or float images: the border band of the width takes the value.
void mcvSetBorder(cv::Mat& image, int32_t width, double value);
// Float images: the band of width + 1 takes the mean of the pixels inside it.
void mcvAddBorder(cv::Mat& image, int32_t width);

}  // namespace ZE
