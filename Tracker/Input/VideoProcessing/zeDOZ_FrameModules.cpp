/*
 * Holds the steps that turn a captured frame into the picture used for tracking: grey conversion,
 * rescaling, flipping and undistortion, and a keeper that remembers the last frame. The first four
 * share one pattern: Process takes the input frame, puts out null when there is none, and
 * otherwise either fills an image of its own and publishes it or passes the input on uncopied.
 * Frames travel as pointers and that image is reused, so an output holds its content only until
 * the module's next Process or Init. Init sets the sizes or tables that Process relies on and must
 * run first.
 */
#include "Tracker/Input/VideoProcessing/zeDOZ_FrameModules.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "Tracker/DOZ/Config/zeCameraParameters.h"
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"
#include "Tracker/Input/VideoProcessing/zeDOZ_GreyConversion.h"

namespace ZE {

namespace {

// In each table entry just one of colourCode and lumaChannel is in use, and it decides between a
// colour conversion and a plain copy of one channel.
struct zesFormatConversion {
    int format;
    int channels;  // of the frame's pixels
    int colourCode;  // cv::cvtColor code, or -1
    int lumaChannel;  // the channel holding the luminance, or -1
    bool upsideDown;  // the luminance rows come out in reverse order
};

// The frame formats the grey conversion reads, by pixel-format index.
const zesFormatConversion* conversionFor(int format) {
    // Built at the first call, so the format names are looked up once and not for each frame. The
    // packed 4:2:2 formats count as two-channel pixels: UYVY stores luminance in the second byte
    // of each pair, YUY2 in the first.
    static const zesFormatConversion kConversions[] = {
        {pixelFormatFromName("UYVY422"), 2, -1, 1, false},
        {pixelFormatFromName("YUY2"), 2, -1, 0, true},
        {pixelFormatFromName("RGB24"), 3, cv::COLOR_RGB2GRAY, -1, false},
        {pixelFormatFromName("MJPG"), 3, cv::COLOR_RGB2GRAY, -1, false},
        {pixelFormatFromName("RGB565"), 2, cv::COLOR_BGR5652GRAY, -1, false},
        {pixelFormatFromName("BGR24"), 3, cv::COLOR_BGR2GRAY, -1, false},
        {pixelFormatFromName("RGB32"), 4, cv::COLOR_RGBA2GRAY, -1, false},
        {pixelFormatFromName("ARGB32"), 4, cv::COLOR_RGBA2GRAY, -1, false},
        {pixelFormatFromName("GRAY8"), 1, -1, 0, false},
    };
    for (const zesFormatConversion& conversion : kConversions)
        if (conversion.format == format) return &conversion;
    return nullptr;
}

}  // namespace

zecDOZ_FrameModule::zecDOZ_FrameModule(int inputCount) {
    AllocateInputs(inputCount);
    AllocateOutputs(1);
    publishNull();
}

// Returns the module's own image, made anew only when size or channel count changes, so steady
// video causes no allocation. It still holds the previous frame's pixels, which the caller has to
// overwrite. Replacing it frees the image whose pointer was put out before, so publish must
// follow.
zesImage& zecDOZ_FrameModule::holder(int width, int height, int channels) {
    if (!m_output || m_output->width() != width || m_output->height() != height ||
        m_output->image.channels() != channels) {
        m_output = std::make_unique<zesImage>();
        m_output->initEmpty();
        m_output->create(width, height, channels);
    }
    return *m_output;
}

void zecDOZ_FrameModule::publish(const zesImage& input) {
    // The result keeps the time of the frame it was made from, however long the processing took.
    // The module goes on owning the image; the output is only its address.
    m_output->time = input.time;
    SetOutputValue(0, static_cast<void*>(m_output.get()));
}

void zecDOZ_FrameModule::passOn(const zesImage& input) {
    // From here on the output is the sender's image itself, so it lives and changes with that
    // image and not with this module.
    dropHolder();
    SetOutputValue(0, static_cast<void*>(const_cast<zesImage*>(&input)));
}

// ---- grey conversion ----

zecDOZ_FrameGrayConversion::zecDOZ_FrameGrayConversion() : zecDOZ_FrameModule(3) {}

void zecDOZ_FrameGrayConversion::Init(int processingWidth, int processingHeight) {
    dropHolder();
    m_processingWidth = processingWidth;
    m_processingHeight = processingHeight;
}

void zecDOZ_FrameGrayConversion::Process() {
    const zesImage* frame = inputFrame();
    if (frame == nullptr || frame->image.empty()) {
        publishNull();
        return;
    }
    const zeDOZ_SubImage* subImage = InputPointer<const zeDOZ_SubImage>(1);
    const bool* repeat = InputPointer<const bool>(2);
    // Kinds 1 and 2 mark a frame of which one field is used; other kinds use all rows. Kind 1
    // reads rows 1, 3, 5 and so on, unless the repeat input is true; then it reads rows 0, 2, 4 as
    // kind 2 does.
    const bool field = frame->fieldKind == 1 || frame->fieldKind == 2;
    const bool oddRows = frame->fieldKind == 1 && !(repeat != nullptr && *repeat);
    const bool windowed = subImage != nullptr && subImage->m_active;
    const int w = frame->width();
    const int h = frame->height();
    const int outWidth = windowed ? m_processingWidth : w;
    // A field has half the rows, so the output is half as high while its width stays: a 320 x 240
    // window gives 320 x 120.
    const int outHeight = windowed ? (field ? m_processingHeight / 2 : m_processingHeight) : (field ? h / 2 : h);

    // One field is every other row of the frame, seen without copying.
    const cv::Mat& pixels = frame->image;
    // Doubling the row step skips the other field: 480 rows become 240, beginning one step further
    // on for the odd rows. The view borrows the frame's memory and is used only within this call.
    cv::Mat rows =
        field ? cv::Mat(h / 2, w, pixels.type(), pixels.data + (oddRows ? pixels.step[0] : 0), 2 * pixels.step[0])
              : pixels;
    if (windowed) {
        // The window is given in full-frame rows, so for a field its top and height are halved:
        // rows 100 to 340 become 120 rows from row 50.
        const cv::Rect window = field ? cv::Rect(subImage->m_iAbsoluteMinU, subImage->m_iAbsoluteMinV / 2,
                                                 subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU,
                                                 (subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV) / 2)
                                      : cv::Rect(subImage->m_iAbsoluteMinU, subImage->m_iAbsoluteMinV,
                                                 subImage->m_iAbsoluteMaxU - subImage->m_iAbsoluteMinU,
                                                 subImage->m_iAbsoluteMaxV - subImage->m_iAbsoluteMinV);
        // A window that leaves the frame, or is not of the processing size, is refused.
        if ((window & cv::Rect(0, 0, rows.cols, rows.rows)) != window || window.width != outWidth ||
            window.height != outHeight) {
            // Null is put out because cutting a rectangle that leaves the matrix would raise an
            // OpenCV error.
            publishNull();
            return;
        }
        rows = rows(window);
    }

    zesImage& grey = holder(outWidth, outHeight, 1);
    const zesFormatConversion* conversion = conversionFor(frame->format);
    if (conversion != nullptr && conversion->channels == rows.channels()) {
        if (conversion->colourCode >= 0) {
            // ConvertToGrey is tried first, and OpenCV does the work with the same colour code
            // when it returns false.
            if (!ConvertToGrey(rows, conversion->colourCode, grey.image))
                cv::cvtColor(rows, grey.image, conversion->colourCode);
        } else {
            // The pair reads as from and to: the luminance channel of the source goes to channel 0
            // of the grey image, and the colour bytes are left out.
            const int pair[] = {conversion->lumaChannel, 0};
            cv::mixChannels(&rows, 1, &grey.image, 1, pair, 1);
            // The rows are reversed after the window was cut, so the window's position refers to
            // the row order in which the frame is stored.
            if (conversion->upsideDown) cv::flip(grey.image, grey.image, 0);
        }
    }
    publish(*frame);
}

// ---- rescale ----

zecDOZ_FrameRescale::zecDOZ_FrameRescale() : zecDOZ_FrameModule(1) {}

void zecDOZ_FrameRescale::Init(int width, int height) {
    dropHolder();
    m_width = width;
    m_height = height;
}

void zecDOZ_FrameRescale::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    // A frame of the processing size passes on as it is.
    if (input->width() == m_width && input->height() == m_height) {
        passOn(*input);
        return;
    }
    // The channel count follows the input, so colour frames can be rescaled as well as grey ones.
    m_resampler.Resize(input->image, holder(m_width, m_height, input->image.channels()).image);
    publish(*input);
}

// ---- bilinear resampling ----

namespace {

// Source position of destination index d at that scale: the first of the two
// elements and the weight of the second in fixed point, edges repeated.
void sourcePosition(int d, double scale, int size, int bits, int& first, int& weight) {
    // Pixel centres are matched, hence the two halves. At scale 2, index 1 lies at 2.5, halfway
    // between elements 2 and 3; at scale 1.5 it lies at 1.75, so element 2 gets three quarters of
    // the weight.
    const double position = (d + 0.5) * scale - 0.5;
    // Rounded down, not towards zero: when enlarging twofold index 0 lies at -0.25, and a plain
    // cast would give element 0 with a negative weight. It becomes -1 here and is then set to the
    // edge with weight 0.
    first = static_cast<int>(std::floor(position));
    double fraction = position - first;
    if (first < 0) {
        first = 0;
        fraction = 0.0;
    }
    // At the far edge there is no second element, so the last one counts in full: with 4 elements,
    // position 3.25 becomes element 3 with weight 0.
    if (first >= size - 1) {
        first = size - 1;
        fraction = 0.0;
    }
    weight = static_cast<int>(std::lround(fraction * (1 << bits)));
}

}  // namespace

// Works out the source positions and weights in advance for one pair of sizes, so that Resize
// needs no floating-point arithmetic per pixel.
void zecDOZ_BilinearResampler::build(cv::Size source, cv::Size destination, int channels) {
    m_source = source;
    m_destination = destination;
    m_channels = channels;
    const int elements = destination.width * channels;
    m_firstColumns.resize(elements);
    m_secondColumns.resize(elements);
    m_columnWeights.resize(elements);
    const double scaleX = static_cast<double>(source.width) / destination.width;
    for (int x = 0; x < destination.width; ++x) {
        int first, weight;
        sourcePosition(x, scaleX, source.width, kWeightBits, first, weight);
        // The second column is held inside the row, because it is read even when its weight is 0.
        const int second = std::min(first + 1, source.width - 1);
        for (int c = 0; c < channels; ++c) {
            // The tables have one entry per channel value, not per pixel, so the row loop need not
            // know about channels: with 3 channels, pixel 2 taken from column 4 has its channel 1
            // at entry 7, which reads value 13.
            m_firstColumns[x * channels + c] = first * channels + c;
            m_secondColumns[x * channels + c] = second * channels + c;
            m_columnWeights[x * channels + c] = weight;
        }
    }
    m_rows.resize(destination.height);
    m_rowWeights.resize(destination.height);
    const double scaleY = static_cast<double>(source.height) / destination.height;
    for (int y = 0; y < destination.height; ++y)
        sourcePosition(y, scaleY, source.height, kWeightBits, m_rows[y], m_rowWeights[y]);
    m_upper.resize(elements);
    m_lower.resize(elements);
}

namespace {

// Exactly half the size: each pixel is the rounded mean of a 2 x 2 block, which
// is what the bilinear weights (one half each) give.
void halve(const cv::Mat& source, cv::Mat& destination) {
    const int width = destination.cols;
    for (int y = 0; y < destination.rows; ++y) {
        const uint8_t* upper = source.ptr<uint8_t>(2 * y);
        const uint8_t* lower = source.ptr<uint8_t>(2 * y + 1);
        uint8_t* out = destination.ptr<uint8_t>(y);
        int x = 0;
#if CV_SIMD128
        const cv::v_uint16x8 two = cv::v_setall_u16(2);
        // Sixteen results take 32 bytes from each of the two rows, and the condition keeps those
        // reads within the row.
        for (; x + 16 <= width; x += 16) {
            cv::v_uint8x16 upperEven, upperOdd, lowerEven, lowerOdd;
            // Splitting even from odd columns puts horizontal neighbours into the same lane of two
            // vectors, where they can be added directly.
            cv::v_load_deinterleave(upper + 2 * x, upperEven, upperOdd);
            cv::v_load_deinterleave(lower + 2 * x, lowerEven, lowerOdd);
            cv::v_uint16x8 sums[2], part[2];
            // Widened to 16 bits before adding, since four pixels and the rounding term reach 4 *
            // 255 + 2 = 1022.
            cv::v_expand(upperEven, sums[0], sums[1]);
            cv::v_expand(upperOdd, part[0], part[1]);
            sums[0] += part[0];
            sums[1] += part[1];
            cv::v_expand(lowerEven, part[0], part[1]);
            sums[0] += part[0];
            sums[1] += part[1];
            cv::v_expand(lowerOdd, part[0], part[1]);
            sums[0] = (sums[0] + part[0] + two) >> 2;
            sums[1] = (sums[1] + part[1] + two) >> 2;
            cv::v_store(out + x, cv::v_pack(sums[0], sums[1]));
        }
#endif
        // Finishes the columns left over by the vector loop, or the whole row without it, by the
        // same formula: 10, 11, 12 and 13 give (46 + 2) >> 2 = 12.
        for (; x < width; ++x)
            out[x] = static_cast<uint8_t>((upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1] + 2) >> 2);
    }
}

}  // namespace

void zecDOZ_BilinearResampler::Resize(const cv::Mat& source, cv::Mat& destination) {
    const int channels = source.channels();
    // Only for one channel, because halve treats neighbouring bytes as neighbouring pixels, which
    // would mix the colours of interleaved data.
    if (channels == 1 && source.cols == 2 * destination.cols && source.rows == 2 * destination.rows) {
        halve(source, destination);
        return;
    }
    // Tables are rebuilt only when a size or the channel count differs from the last build, so a
    // steady stream reuses them.
    if (source.size() != m_source || destination.size() != m_destination || channels != m_channels)
        build(source.size(), destination.size(), channels);
    const int elements = m_destination.width * channels;
    const int one = 1 << kWeightBits;
    // Resamples one source row in the horizontal direction. The results stay scaled by 1 <<
    // kWeightBits, so nothing is rounded until the vertical step.
    const auto resampleRow = [&](int row, int* out) {
        const uint8_t* in = source.ptr<uint8_t>(row);
        const int* first = m_firstColumns.data();
        const int* second = m_secondColumns.data();
        const int* weight = m_columnWeights.data();
        for (int i = 0; i < elements; ++i) out[i] = in[first[i]] * (one - weight[i]) + in[second[i]] * weight[i];
    };
    // These name the source rows now held in m_upper and m_lower. They start at -1 in each call,
    // because the buffers still hold rows of the previous image.
    int upperRow = -1, lowerRow = -1;
    // Half of the final divisor, so the shift rounds to nearest. The sums are scaled by both
    // weights, and 255 << (2 * kWeightBits) plus this term has to fit an int, which limits
    // kWeightBits to 11.
    const int rounding = 1 << (2 * kWeightBits - 1);
    for (int y = 0; y < m_destination.height; ++y) {
        const int first = m_rows[y];
        const int second = std::min(first + 1, m_source.height - 1);
        if (first != upperRow) {
            if (first == lowerRow) {
                // Going down the image, the old lower row often becomes the new upper one.
                // Enlarging twofold, rows 1 and 2 both lie between source rows 0 and 1; row 3
                // needs 1 and 2, so the buffers are swapped and only source row 2 is resampled.
                m_upper.swap(m_lower);
                // After the swap m_lower holds the former upper row, so it is marked as unknown
                // and filled below.
                lowerRow = -1;
            } else {
                resampleRow(first, m_upper.data());
            }
            upperRow = first;
        }
        if (second != lowerRow) {
            resampleRow(second, m_lower.data());
            lowerRow = second;
        }
        const int lowerWeight = m_rowWeights[y];
        const int upperWeight = one - lowerWeight;
        const int* upper = m_upper.data();
        const int* lower = m_lower.data();
        uint8_t* out = destination.ptr<uint8_t>(y);
        // Both weights sum to one, so the result never leaves 0 to 255.
        for (int i = 0; i < elements; ++i)
            out[i] =
                static_cast<uint8_t>((upper[i] * upperWeight + lower[i] * lowerWeight + rounding) >> (2 * kWeightBits));
    }
}

// ---- flip ----

zecDOZ_FrameFlip::zecDOZ_FrameFlip(Unflipped unflipped) : zecDOZ_FrameModule(1), m_unflipped(unflipped) {}

void zecDOZ_FrameFlip::Init(int captureInverted) {
    dropHolder();
    // Translated to the codes of cv::flip: 0 reverses the rows, 1 the columns and -1 both. Any
    // other setting keeps the code that was in force.
    switch (captureInverted) {
        case 0: m_flipCode = ZE_FLIP_NONE; break;
        case 1: m_flipCode = 0; break;
        case 2: m_flipCode = 1; break;
        case 3: m_flipCode = -1; break;
        default: break;
    }
}

void zecDOZ_FrameFlip::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    // Without a flip the constructor's choice decides: pass the input on at no cost, or copy it so
    // that the output does not share memory with the input.
    if (m_flipCode == ZE_FLIP_NONE && m_unflipped == Unflipped::PassOn) {
        passOn(*input);
        return;
    }
    zesImage& output = holder(input->width(), input->height(), input->image.channels());
    if (m_flipCode == ZE_FLIP_NONE)
        input->image.copyTo(output.image);
    else
        cv::flip(input->image, output.image, m_flipCode);
    publish(*input);
}

// ---- undistortion ----

void zecDOZ_UndistortionMaps::Build(int width, int height, const zesCameraIntrinsics& intrinsics,
                                    const double coefficients[4]) {
    const cv::Matx33f camera(float(intrinsics.fx), 0.0f, float(intrinsics.cx), 0.0f, float(intrinsics.fy),
                             float(intrinsics.cy), 0.0f, 0.0f, 1.0f);
    // OpenCV takes four coefficients as two radial ones followed by two tangential ones, which is
    // the order in which Init lists them.
    const cv::Vec4f distortion{float(coefficients[0]), float(coefficients[1]), float(coefficients[2]),
                               float(coefficients[3])};
    cv::Mat mapX, mapY, nearest, unused;
    // The map tells for each output pixel where to read in the distorted picture. The same camera
    // matrix serves as the old and the new one, so the corrected picture keeps its focal lengths
    // and centre.
    cv::initUndistortRectifyMap(camera, distortion, cv::noArray(), camera, cv::Size(width, height), CV_32FC1, mapX,
                                mapY);
    // Rounded to the nearest pixel once, as the nearest-neighbour remap does.
    cv::convertMaps(mapX, mapY, nearest, unused, CV_16SC2, true);
    m_size = cv::Size(width, height);
    m_offsets.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const cv::Vec2s* map = nearest.ptr<cv::Vec2s>(y);
        for (int x = 0; x < width; ++x) {
            const int sx = map[x][0], sy = map[x][1];
            const bool inside = sx >= 0 && sy >= 0 && sx < width && sy < height;
            // Position and row are folded into one index: in a 640 wide picture, column 10 of row
            // 2 is 1290. Points outside the source get -1, which Remap paints black.
            m_offsets[static_cast<size_t>(y) * width + x] = inside ? sy * width + sx : -1;
        }
    }
}

// Done here rather than by cv::remap, which takes a work buffer from the heap at
// every call.
void zecDOZ_UndistortionMaps::Remap(const cv::Mat& source, cv::Mat& destination) const {
    // The indexes know no row step, so both images must be continuous, 8-bit, single-channel and
    // of the size the maps were built for; Process checks this for the source. They must be two
    // different images, because a pixel may be read after its place has been written.
    const uint8_t* in = source.data;
    uint8_t* out = destination.data;
    for (size_t i = 0; i < m_offsets.size(); ++i) out[i] = m_offsets[i] >= 0 ? in[m_offsets[i]] : 0;
}

zecDOZ_FrameDistortion::zecDOZ_FrameDistortion() : zecDOZ_FrameModule(1) {}

void zecDOZ_FrameDistortion::Init(const zesUndistortionSetup& setup) {
    dropHolder();
    const zesCameraBaseParameters& base = setup.camera;
    const double coefficients[4] = {base.a1, base.a2, base.p1, base.p2};

    zesScaledCameraParameters camera(base);
    camera.ScaleToSize(setup.processingWidth, setup.processingHeight);
    if (setup.useSubImageMode) {
        // The window is a crop at full resolution, not a reduction.
        zesCameraBaseParameters cropped = camera.current;
        // A window at full resolution sees objects at capture size, so the focal lengths are
        // scaled back up: with a 1280 wide capture and a 320 wide window, 300 becomes 1200. The
        // centre keeps its value for the processing size.
        cropped.fx *= static_cast<double>(setup.captureWidth) / setup.processingWidth;
        cropped.fy *= static_cast<double>(setup.captureHeight) / setup.processingHeight;
        camera.Set(cropped);
    }
    m_enabled = setup.undistort;
    // Set before SetCamera, which builds the maps in this size.
    m_processingSize = cv::Size(setup.processingWidth, setup.processingHeight);
    SetCamera({camera.current.fx, camera.current.fy, camera.current.px, camera.current.py}, coefficients);
}

void zecDOZ_FrameDistortion::SetCamera(const zesCameraIntrinsics& camera, const double coefficients[4]) {
    std::copy(coefficients, coefficients + 4, m_coefficients);
    // The maps are built completely anew, with work for each pixel, so this belongs to a change of
    // camera and not to the handling of a frame. The size comes from the last Init.
    m_maps = std::make_unique<zecDOZ_UndistortionMaps>();
    m_maps->Build(m_processingSize.width, m_processingSize.height, camera, m_coefficients);
}

void zecDOZ_FrameDistortion::Process() {
    const zesImage* input = inputFrame();
    if (input == nullptr || input->image.empty()) {
        publishNull();
        return;
    }
    // Without undistortion, or for a frame of another size or kind than the maps', the frame passes on as it is.
    if (!(m_enabled && m_maps && m_maps->Size() == input->image.size() && input->image.type() == CV_8UC1 &&
          input->image.isContinuous())) {
        passOn(*input);
        return;
    }
    m_maps->Remap(input->image, holder(input->width(), input->height(), input->image.channels()).image);
    publish(*input);
}

// ---- holders ----

zecDOZ_FrameKeeper::zecDOZ_FrameKeeper() {
    AllocateInputs(1);
    AllocateOutputs(1);
    SetOutputValue(0, static_cast<void*>(nullptr));
}

void zecDOZ_FrameKeeper::Process() {
    const zesImage* input = InputPointer<const zesImage>(0);
    // Only the pointer is kept, so the remembered frame shows whatever its owner has since written
    // to it and lasts no longer than that image. A null input leaves it in place.
    if (input != nullptr) m_lastFrame = input;
    // The output follows the present input, null included; the remembered frame is not put out in
    // its stead.
    SetOutputValue(0, const_cast<void*>(static_cast<const void*>(input)));
}

}  // namespace ZE
