#pragma once
// The pre-processing chain between the video input and the trackers: grey
// conversion (with the sub-image window and the choice of one field of an
// interlaced frame), rescale to the processing size, flip, undistortion, and the
// holders that keep the result. Each module has one output carrying a pointer to
// its own frame holder (made on the first frame, then reused) or null for a null
// input; the capture time stamp is carried along.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Image/zeImage.h"
#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {

// The flip code that means no flip.
constexpr int ZE_FLIP_NONE = -1234;

// A module whose output 0 is a frame holder of its own, or its input frame when
// it has nothing to change in it.
class zecDOZ_FrameModule : public zecModule {
public:
    const zesImage* OutputFrame() const { return m_output.get(); }

protected:
    explicit zecDOZ_FrameModule(int inputCount);

    // The holder, (re)made when it has another size or channel count.
    zesImage& holder(int width, int height, int channels);
    void dropHolder() { m_output.reset(); }
    // The holder with the input's time stamp on output 0.
    void publish(const zesImage& input);
    void publishNull() { SetOutputValue(0, static_cast<void*>(nullptr)); }
    // The input frame itself on output 0, its pixels not copied (the holder is dropped).
    void passOn(const zesImage& input);
    const zesImage* inputFrame() const { return InputPointer<const zesImage>(0); }

private:
    std::unique_ptr<zesImage> m_output;
};

// Inputs: 0 the frame holder; 1 the sub-image context (zeDOZ_SubImage) or null;
// 2 the video input's repeat flag (bool) or null.
class zecDOZ_FrameGrayConversion : public zecDOZ_FrameModule {
public:
    zecDOZ_FrameGrayConversion();
    void Init(int processingWidth, int processingHeight);
    void ReleaseBuffers() { dropHolder(); }
    void Process() override;

private:
    int m_processingWidth = 320;
    int m_processingHeight = 240;
};

// Bilinear resampling of 8-bit images from one size to another (OpenCV's
// INTER_LINEAR: pixel centres aligned, edges repeated), with its tables made
// once per pair of sizes so that a frame allocates nothing.
class zecDOZ_BilinearResampler {
public:
    void Resize(const cv::Mat& source, cv::Mat& destination);

private:
    void build(cv::Size source, cv::Size destination, int channels);

    // Weights in fixed point, 11 bits a pass (as OpenCV's 8-bit resize).
    static constexpr int kWeightBits = 11;

    cv::Size m_source, m_destination;
    int m_channels = 0;
    // Per destination element: its two source elements and the second's weight.
    std::vector<int> m_firstColumns, m_secondColumns;
    std::vector<int> m_columnWeights;
    std::vector<int> m_rows;
    std::vector<int> m_rowWeights;
    std::vector<int> m_upper, m_lower;  // horizontally resampled source rows
};

class zecDOZ_FrameRescale : public zecDOZ_FrameModule {
public:
    zecDOZ_FrameRescale();
    void Init(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void Process() override;

private:
    int m_width = 320;
    int m_height = 240;
    zecDOZ_BilinearResampler m_resampler;
};

class zecDOZ_FrameFlip : public zecDOZ_FrameModule {
public:
    // What an unflipped frame becomes: the chain's own frame passes on as it is;
    // a capture's frame, which the capture refills, is copied.
    enum class Unflipped { PassOn, Copy };
    explicit zecDOZ_FrameFlip(Unflipped unflipped);
    // From the capture's VIDEO_CAPTURE_INVERTED: 0 no flip, 1 upside down, 2
    // mirror, 3 both; another value keeps the code.
    void Init(int captureInverted);
    int GetFlipCode() const { return m_flipCode; }
    void Process() override;

private:
    Unflipped m_unflipped;
    int m_flipCode = ZE_FLIP_NONE;
};

// What the undistortion takes from the configuration.
struct zesUndistortionSetup {
    zesCameraBaseParameters camera;  // CAMERABASE
    int captureWidth = 0, captureHeight = 0;
    int processingWidth = 320, processingHeight = 240;
    bool useSubImageMode = false;
    bool undistort = false;  // PREPROCESSING Undistort
};

// A pinhole camera in pixels of the image it sees.
struct zesCameraIntrinsics {
    double fx = 0.0, fy = 0.0;
    double cx = 0.0, cy = 0.0;
};

// Undistortion maps of an image size for a camera of that size.
class zecDOZ_UndistortionMaps {
public:
    // k1, k2, p1, p2 in OpenCV's order.
    void Build(int width, int height, const zesCameraIntrinsics& camera, const double coefficients[4]);
    // Nearest neighbour; pixels that map outside the source are 0. Both images
    // are packed 8-bit grey of the maps' size.
    void Remap(const cv::Mat& source, cv::Mat& destination) const;
    cv::Size Size() const { return m_size; }

private:
    cv::Size m_size;
    // Of each destination pixel, its nearest source pixel as an offset into the
    // packed source, or -1 outside it.
    std::vector<int32_t> m_offsets;
};

class zecDOZ_FrameDistortion : public zecDOZ_FrameModule {
public:
    zecDOZ_FrameDistortion();
    void Init(const zesUndistortionSetup& setup);
    // The maps made anew at the processing size for that camera of the
    // processing size and those coefficients (k1, k2, p1, p2).
    void SetCamera(const zesCameraIntrinsics& camera, const double coefficients[4]);
    // k1, k2, p1, p2.
    const double* Coefficients() const { return m_coefficients; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void Process() override;

private:
    cv::Size m_processingSize{320, 240};
    std::unique_ptr<zecDOZ_UndistortionMaps> m_maps;
    double m_coefficients[4] = {0.0, 0.0, 0.0, 0.0};
    bool m_enabled = false;
};

// Passes its input on and remembers the last frame that was not null.
class zecDOZ_FrameKeeper : public zecModule {
public:
    const zesImage* LastFrame() const { return m_lastFrame; }
    void Process() override;

protected:
    zecDOZ_FrameKeeper();

private:
    const zesImage* m_lastFrame = nullptr;
};

// The frame the tracker processes.
class zecDOZ_FrameToProcess : public zecDOZ_FrameKeeper {};
// The flipped full-size colour frame of the high-quality rendering.
class zecDOZ_HighQualityFrame : public zecDOZ_FrameKeeper {};

}  // namespace ZE
