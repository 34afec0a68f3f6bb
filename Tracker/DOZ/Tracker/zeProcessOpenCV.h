#pragma once
// Calibration of one camera from views of a planar pattern. The process keeps the
// views collected so far, calibrates over all of them each time a new view arrives
// (OpenCV's calibrateCamera: focal lengths, principal point, k1, k2, p1, p2), judges
// the new view and the whole set by their reprojection errors, and turns an accepted
// calibration into a camera record in the coordinates of the cropped capture picture.
// Finding the pattern and storing a view's points are left to a subclass. No locks:
// the process runs on its caller's thread.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"

namespace ZE {

// The calibration settings as a configuration holds them.
struct zesCalibrationProcessRecord {
    int nbViews = 20;
    int frameInterval = 30;
    int maxError = 50;
    int maxFirstError = 10;
    bool fixPrincipalPoint = false;
    bool useIntrinsicGuess = false;
    double focalX = 0.0, focalY = 0.0;
    double principalX = 0.0, principalY = 0.0;
    bool zeroTangentDistortion = false;
    bool fixAspectRatio = false;
    int subSamplingX = 1;
    int subSamplingY = 2;
};

// The parameters of a calibration run.
class zecIniProcess {
public:
    virtual ~zecIniProcess() = default;
    virtual void Copy(const zecIniProcess& other);
    // Every field equal (the reals compared exactly).
    virtual bool Equals(const zecIniProcess& other) const;
    // False for a null record; maxPointsPerView is not read.
    virtual bool ReadFromConfig(const zesCalibrationProcessRecord* record);
    virtual int GetMaxPointsPerView() const { return maxPointsPerView; }

    int nbViews = 20;  // views to accept; the view capacity of the buffers
    int frameInterval = 30;  // frames with a pattern between two attempts
    int maxError = 50;  // limit on every later view and on the global error
    int maxFirstError = 10;  // limit on the first view
    bool fixPrincipalPoint = false;  // with useIntrinsicGuess only
    bool useIntrinsicGuess = false;
    float focalX = 0.0f, focalY = 0.0f;
    float principalX = 0.0f, principalY = 0.0f;  // 0: the image centre
    bool zeroTangentDistortion = false;  // also keeps the principal point fixed
    bool fixAspectRatio = false;
    int subSamplingX = 1;  // of the grey working picture
    int subSamplingY = 2;
    int maxPointsPerView = 0;  // set by the owner
};

class zecProcessOpenCV {
public:
    zecProcessOpenCV();
    zecProcessOpenCV(const zecProcessOpenCV&) = delete;
    zecProcessOpenCV& operator=(const zecProcessOpenCV&) = delete;
    virtual ~zecProcessOpenCV();

    // The pattern in the grey working picture, in full-frame pixels; false when it is
    // not found.
    virtual bool DetectPattern(const cv::Mat& gray, std::vector<cv::Point2f>& points);
    // Stores the points and their pattern coordinates as view acceptedViews and sets
    // its point count.
    virtual void StoreView(const std::vector<cv::Point2f>& points);

    // Refused while collecting or without a parameter block. Makes the pictures for
    // the capture (a sub-sampled grey one and one of the capture's size and format).
    bool Configure(const zecVideoCaptureConfig& config);
    // Takes ownership of the block.
    void SetParameterBlock(std::unique_ptr<zecIniProcess> block) { parameters = std::move(block); }
    // Refused while collecting or without an owned block; copies the given block (when
    // there is one) and reallocates the buffers.
    bool SetParameters(const zecIniProcess* block);
    bool AllocateBuffers();
    zecIniProcess* GetParameters() const { return parameters.get(); }

    // The frame into the colour picture, and its sub-sampled second bytes into the grey one.
    bool SetFrame(const zesImage& image);
    bool SetFrame(const cv::Mat& image);
    bool GetFrame(zesImage& image) const;
    const cv::Mat& GetFrameImage() const { return colorImage; }

    // Back to the start with the same block and capture.
    bool Restart();
    // Starts collecting and runs one step on the process's own pictures.
    bool ProcessFrame(std::string* statusText);
    // One frame of the run; true only when a view was accepted.
    bool Step(cv::Mat& gray, cv::Mat& color, std::string* statusText);
    // One calibration over views 0 to acceptedViews; false when it cannot run or
    // gives no finite result (the previous results are kept).
    bool Calibrate(int width, int height);
    // The smaller of the mean squared pinhole error and the mean squared distorted
    // error of one view (rotation row-major), computed in double precision; 1e20 for
    // no points or a missing array.
    static double ComputeReprojectionError(int count, const cv::Point2f* imagePoints,
                                           const cv::Point3f* objectPoints, const float* rotation,
                                           const float* translation, const float* cameraMatrix,
                                           const float* distortion);

    // The last calibration as an OPENCV_0 camera of the given size, its principal
    // point moved by the capture's crop origin.
    zesCameraBaseParameters CalibratedCamera(int32_t width, int32_t height) const;
    // Only OPENCV_0 and ZECAM_MODEL1 records are taken.
    bool SetCameraParameters(const zesCameraBaseParameters& record);
    void GetCameraParameters(zesCameraBaseParameters& record) const { record = cameraParameters; }

    bool DrawCropLines(cv::Mat& image) const;
    bool DrawPoints(cv::Mat& image, const std::vector<cv::Point2f>& points) const;

    bool collecting = false;
    bool finished = false;
    zesCameraBaseParameters cameraParameters;
    zesCameraBaseParameters previousCameraParameters;
    int workWidth = 0, workHeight = 0;
    std::unique_ptr<zecIniProcess> parameters;
    zecVideoCaptureConfig captureConfig;
    double globalError = 1e20;
    double viewError = 1e20;
    int frameCounter = 0;
    int acceptedViews = 0;
    std::vector<int> pointCounts;  // 0 marks a discarded view
    std::vector<cv::Point2f> imagePoints;  // nbViews x maxPointsPerView
    std::vector<cv::Point3f> objectPoints;
    float distortion[4] = {};  // k1, k2, p1, p2
    float cameraMatrix[9] = {};  // row-major
    std::vector<float> translations;  // 3 per view
    std::vector<float> rotations;  // 9 per view, row-major rotation matrices
    cv::Mat grayImage;
    cv::Mat colorImage;

private:
    int bytesPerPixel() const;
    void writeStatus(std::string* statusText, const char* format, int frame) const;
    void writeWaitingStatus(std::string* statusText) const;
    void rejectView(std::string* statusText);
    void drawOverlay(cv::Mat& color) const;
};

}  // namespace ZE
