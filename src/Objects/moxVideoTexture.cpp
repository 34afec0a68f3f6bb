#include "src/Objects/moxVideoTexture.h"

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgrePass.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeImage.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Video/zeDefaultVideoPicture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoFrameUpload.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

const char* const kTexturePrefix = "Kelvra/Core/Texture/";
// The fragment program that turns the YUV planes of a video texture into colours.
const char* const kYuvProgram = "ZE/Kelvra/YUV2RGB";
const int kBuiltInPictureWidth = 640;
const int kBuiltInPictureHeight = 480;

// The program's texture-format numbers (see moxTexture.h).
const int kFormatL8 = 0;
const int kFormatR5G6B5 = 1;
const int kFormatA1R5G5B5 = 3;
const int kFormatR8G8B8 = 4;
const int kFormatX8R8G8B8 = 6;
const int kFormatA8R8G8B8 = 8;

bool isPackedYuv(const std::string& name) { return name == "UYVY422" || name == "YUY2"; }

// The texture format of a capture pixel format, MOX_PIXEL_FORMAT_UNKNOWN when
// none fits. The capture delivers BGR24, BGR32 and BGR565 in the byte order of
// RGB24, RGB32 and RGB565 (zeVideoPixelLayout.h), so they share their formats.
int textureFormatOf(const std::string& name, bool gpuYuv) {
    if (name == "RGB24" || name == "BGR24" || name == "MJPG") return kFormatR8G8B8;
    if (name == "RGB32" || name == "BGR32") return kFormatX8R8G8B8;
    if (name == "ARGB32") return kFormatA8R8G8B8;
    if (name == "RGB565" || name == "BGR565") return kFormatR5G6B5;
    if (name == "RGB555") return kFormatA1R5G5B5;
    if (name == "GRAY8") return kFormatL8;
    if (isPackedYuv(name) || name == "YV12") return gpuYuv ? kFormatL8 : kFormatX8R8G8B8;
    return MOX_PIXEL_FORMAT_UNKNOWN;
}

bool sameCaptureFormat(const ZE::zecVideoCaptureConfig* a, const ZE::zecVideoCaptureConfig* b) {
    return a != nullptr && b != nullptr && a->width == b->width && a->height == b->height &&
           a->pixelFormat == b->pixelFormat;
}

}  // namespace

// Uploads the capture's frame right after the capture took it.
class moxcVideoTexture::moxcVideoTextureUpdate final : public moxcVideoCapture::moxcVideoCaptureListener {
public:
    explicit moxcVideoTextureUpdate(moxcVideoTexture* texture) : m_texture(texture) {}
    void beforeFrameUpdate() override {}
    int afterFrameUpdate() override { return m_texture->updateFromCapture(); }

private:
    moxcVideoTexture* m_texture;
};

moxcVideoTexture::DepVideoCaptureListener::DepVideoCaptureListener(moxcVideoCapture* capture, moxcVideoTexture* texture)
    : DependencyListener(capture, texture) {}

void moxcVideoTexture::DepVideoCaptureListener::targetDestroyed() {
    auto* texture = static_cast<moxcVideoTexture*>(m_dependant);
    // The capture empties its own listener list.
    texture->m_updateListener.reset();
    texture->resetTexture();
    texture->m_capture = nullptr;
    texture->m_textureUnits.clear();
}

moxcVideoTexture::moxcVideoTexture(moxcContext* context) : moxcTexture(context) {
    // Frames are shown as they are, without hardware gamma.
    m_gamma = 0.0f;
}

moxcVideoTexture::~moxcVideoTexture() {
    // The units' owners (a viewport background) let go of the texture while it is whole.
    releaseDependants();
    if (m_capture != nullptr) {
        m_capture->removeListener(m_updateListener.get());
        removeDependencyListener(m_capture, this, nullptr);
    }
    m_updateListener.reset();
    m_textureUnits.clear();
    resetTexture();
}

const std::string& moxcVideoTexture::getClassName() const { return KW_VIDEOTEXTURE; }

int moxcVideoTexture::getClassID() const { return MOX_CLASS_VIDEOTEXTURE; }

int moxcVideoTexture::setVideoCapture(moxcVideoCapture* capture) {
    if (capture == nullptr) return ZE::ZE_FAILED;
    if (m_capture != nullptr) {
        if (!sameCaptureFormat(m_capture->getConfig(), capture->getConfig()))
            return ZE::ZE_ALREADY_EXISTS;  // -5: another size or format
        removeDependencyListener(m_capture, this, nullptr);
        addDependencyListener(capture, std::make_unique<DepVideoCaptureListener>(capture, this));
        if (m_updateListener) {
            m_capture->removeListener(m_updateListener.get());
            capture->addListener(m_updateListener.get());
        }
        m_capture = capture;
        m_lastFrameTime = -1;
        return 0;
    }
    m_capture = capture;
    addDependencyListener(capture, std::make_unique<DepVideoCaptureListener>(capture, this));
    if (capture->getCaptureId() == -1) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_WARNING,
                      "Loading warning : unable to open  Video capture from VideoCapture  %s",
                      capture->getName().c_str());
    }
    return setUpTexture();
}

int moxcVideoTexture::setUpTexture() {
    if (m_capture == nullptr) return ZE::ZE_NOT_INITIALIZED;
    ZE::zecVideoCaptureConfig* config = m_capture->getConfig();
    int width = kBuiltInPictureWidth;
    int height = kBuiltInPictureHeight;
    int format = kFormatX8R8G8B8;
    m_gpuYuv = false;
    m_capturePixelFormat = 0;
    if (config != nullptr && m_capture->getCaptureId() >= 0) {
        const std::string name = config->getPixelFormatName();
        m_gpuYuv = config->shader == 1 && isPackedYuv(name);
        format = textureFormatOf(name, m_gpuYuv);
        if (format == MOX_PIXEL_FORMAT_UNKNOWN) {
            ZE_LOG_ERROR("%s", moxPoolText("ERR_VIDEOTEXTUREUNKWNOWPF"));
            return ZE::ZE_FAILED;
        }
        m_capturePixelFormat = config->pixelFormat;
        config->left = std::max(config->left, 0);
        config->right = std::min(config->right, config->width - 1);
        config->top = std::max(config->top, 0);
        config->bottom = std::min(config->bottom, config->height - 1);
        width = config->left < config->right ? config->right - config->left + 1 : config->width;
        height = config->top < config->bottom ? config->bottom - config->top + 1 : config->height;
        if (config->interlaced != 0 && config->deinterlace != 0) height >>= 1;
        if (m_gpuYuv) height *= 2;
    }
    if (width < 1 || height < 1) return ZE::ZE_FAILED;
    m_width = static_cast<unsigned int>(width);
    m_height = static_cast<unsigned int>(height);
    m_pixelFormat = format;
    m_usage = MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY_DISCARDABLE;
    m_texture =
        Ogre::TextureManager::getSingleton().createManual(ZE::makeUniqueName(kTexturePrefix, ""),
                                                          Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME,
                                                          Ogre::TEX_TYPE_2D, m_width, m_height, 0,
                                                          pixelFormatToOgre(m_pixelFormat), usageToOgre(m_usage),
                                                          nullptr, m_gamma != 0.0f, m_fsaa);
    m_created = true;
    m_lastFrameTime = -1;
    m_misfitLogged = false;
    m_updateListener = std::make_unique<moxcVideoTextureUpdate>(this);
    m_capture->addListener(m_updateListener.get());
    return 0;
}

int moxcVideoTexture::releaseCapture() {
    if (m_capture == nullptr) return ZE::ZE_NOT_INITIALIZED;
    m_capture->removeListener(m_updateListener.get());
    m_updateListener.reset();
    // The capture outlives the binding: its listener on the texture goes too.
    removeDependencyListener(m_capture, this, nullptr);
    resetTexture();
    m_capture = nullptr;
    return 0;
}

void moxcVideoTexture::resetTexture() {
    if (m_texture) {
        if (Ogre::TextureManager* manager = Ogre::TextureManager::getSingletonPtr()) manager->remove(m_texture);
        m_texture.reset();
    }
    m_created = false;
    m_width = 1;
    m_height = 1;
    m_pixelFormat = MOX_PIXEL_FORMAT_UNKNOWN;
}

void moxcVideoTexture::addTextureUnit(Ogre::TextureUnitState* unit) {
    if (std::find(m_textureUnits.begin(), m_textureUnits.end(), unit) == m_textureUnits.end())
        m_textureUnits.push_back(unit);
}

void moxcVideoTexture::removeTextureUnit(Ogre::TextureUnitState* unit) {
    if (m_textureUnits.empty()) return;
    m_textureUnits.erase(std::remove(m_textureUnits.begin(), m_textureUnits.end(), unit), m_textureUnits.end());
}

int moxcVideoTexture::updateFromCapture() {
    if (m_capture == nullptr) return ZE::ZE_NOT_INITIALIZED;
    return uploadFrame(m_capture->getCurrentFrame());
}

void moxcVideoTexture::setUnitTransforms(const float mirror, const float fieldOffset) {
    Ogre::Matrix4 transform = Ogre::Matrix4::IDENTITY;
    if (mirror != 0.0f) {
        transform[0][0] = -1.0f;
        transform[0][3] = 1.0f;
    }
    transform[1][3] = fieldOffset;
    for (Ogre::TextureUnitState* unit : m_textureUnits) unit->setTextureTransform(transform);
}

void moxcVideoTexture::fitUnitTransforms() {
    const double widthRatio = static_cast<double>(m_texture->getSrcWidth()) / m_texture->getWidth();
    const double heightRatio = static_cast<double>(m_texture->getSrcHeight()) / m_texture->getHeight();
    for (Ogre::TextureUnitState* unit : m_textureUnits) {
        Ogre::Matrix4 transform = unit->getTextureTransform();
        transform[0][0] = static_cast<Ogre::Real>(widthRatio);
        transform[1][1] = static_cast<Ogre::Real>(heightRatio);
        transform[2][2] = 1.0f;
        transform[0][3] = transform[1][3] = transform[2][3] = 0.0f;
        unit->setTextureTransform(transform);
    }
}

int moxcVideoTexture::uploadBuiltInPicture() {
    const ZE::zesImage* picture = ZE::defaultVideoFrame();
    if (picture == nullptr || !m_texture) return ZE::ZE_NOT_INITIALIZED;
    Ogre::HardwarePixelBuffer* buffer = m_texture->getBuffer(0, 0).get();
    const Ogre::PixelBox& box =
        buffer->lock(Ogre::Box(0, 0, m_texture->getWidth(), m_texture->getHeight()), Ogre::HardwareBuffer::HBL_DISCARD);
    writeScaledPicture(*picture, box, m_gpuYuv);
    buffer->unlock();
    return 0;
}

int moxcVideoTexture::uploadFrame(const ZE::zesImage* frame) {
    if (frame == nullptr) return ZE::ZE_BAD_INDEX;  // -8
    // A frame emptied by a stop has nothing to show: the texture keeps its picture.
    if (frame->pixels() == nullptr) return 0;
    if (frame->time == m_lastFrameTime) return 0;
    m_lastFrameTime = frame->time;
    if (!m_texture || m_capture == nullptr) return 0;
    const ZE::zecVideoCaptureConfig* config = m_capture->getConfig();
    if (config == nullptr || m_capture->getCaptureId() == -1) return uploadBuiltInPicture();

    const int width = config->width;
    const int height = config->height;
    if (frame->width() != width || frame->height() != height || frame->format != m_capturePixelFormat) {
        // A frame that is not of the negotiated size or format cannot be read as one.
        if (!m_misfitLogged) {
            ZE_LOG_ERROR(
                "Video texture %s: a frame of %d x %d (format %d) from the capture %s of %d x %d (format %d); "
                "the built-in picture is shown",
                getName().c_str(), frame->width(), frame->height(), frame->format, m_capture->getName().c_str(), width,
                height, m_capturePixelFormat);
            m_misfitLogged = true;
        }
        return uploadBuiltInPicture();
    }

    const int halve = config->interlaced != 0 && config->deinterlace != 0 ? 1 : 0;
    // Only a picture read by fields has fields: any other frame is whole.
    m_fieldKind = halve != 0 ? frame->fieldKind : 3;
    const int rows = height >> halve;

    moxsFrameRegion region;
    region.pixels = frame->pixels();
    region.rowPixels = width << halve;
    region.rows = rows;
    region.bitsPerPixel = ZE::pixelFormatBitsPerPixel(config->pixelFormat);
    region.pixelFormat = config->pixelFormat;
    // A header of the format's pixels gives the holder's row step (a row read
    // by fields spans two of its rows); other holders (YUY2, YV12) keep their
    // rows packed.
    const size_t pixelBits = region.bitsPerPixel == 15 ? 16 : static_cast<size_t>(region.bitsPerPixel);
    if (frame->image.elemSize() * 8 == pixelBits) region.rowBytes = frame->image.step << halve;
    region.firstColumn = 0;
    region.endColumn = width;
    region.firstRow = 0;
    region.endRow = rows;
    if (config->top < config->bottom && config->left < config->right) {
        region.firstColumn = config->left;
        region.endColumn = config->right + 1;
        region.firstRow = config->top >> halve;
        region.endRow = (config->bottom + 1) >> halve;
    }
    // Holders keep the picture top row first, and the texture's first row is
    // the top of what it shows: with a default configuration (bit 0 of
    // VIDEO_CAPTURE_INVERTED set) the rows go as they are and the picture is
    // upright; bit 0 clear turns it upside down, bit 1 mirrors it left to right.
    const bool upright = (config->inverted & 1) != 0;
    region.flip = !upright;
    region.keepYuvPlanes = m_gpuYuv;
    if (m_fieldKind != 3 || (config->inverted & 2) != 0) {
        const float offset = m_fieldKind == 1 ? static_cast<float>((upright ? 0.5 : -0.5) / rows) : 0.0f;
        setUnitTransforms((config->inverted & 2) != 0 ? 1.0f : 0.0f, offset);
    }
    // A stored row of an interlaced picture read by halves holds a line of the
    // upper field, then a line of the lower one.
    if (m_fieldKind == 2) {
        region.firstColumn += width;
        region.endColumn += width;
    }
    if (m_texture->getWidth() != m_texture->getSrcWidth() || m_texture->getHeight() != m_texture->getSrcHeight())
        fitUnitTransforms();

    Ogre::HardwarePixelBuffer* buffer = m_texture->getBuffer(0, 0).get();
    const Ogre::PixelBox& box =
        buffer->lock(Ogre::Box(0, 0, m_texture->getWidth(), m_texture->getHeight()), Ogre::HardwareBuffer::HBL_DISCARD);
    writeFrameRegion(region, box);
    buffer->unlock();
    return 0;
}

// ---- the units and passes that show video textures ----

void forgetVideoTextureUnit(const moxcModule* module, Ogre::TextureUnitState* unit) {
    if (module == nullptr) return;
    std::vector<moxcObject*> textures;
    module->getObjectListByType(textures, MOX_CLASS_VIDEOTEXTURE, true, true, true);
    for (moxcObject* object : textures)
        if (auto* texture = dynamic_cast<moxcVideoTexture*>(object)) texture->removeTextureUnit(unit);
}

void chooseYuvProgram(Ogre::Pass* pass, const moxcTexture* texture) {
    if (pass == nullptr) return;
    const bool converting = pass->getFragmentProgramName() == kYuvProgram;
    const auto* video = dynamic_cast<const moxcVideoTexture*>(texture);
    const moxcVideoCapture* capture = video != nullptr ? video->getVideoCapture() : nullptr;
    if (video != nullptr && capture == nullptr) return;
    if (capture == nullptr || (pass->hasFragmentProgram() && !converting)) {
        if (capture == nullptr && converting) {
            pass->setFragmentProgram("", true);
            pass->setVertexProgram("", true);
        }
        return;
    }
    // The texture holds YUV planes exactly when its capture asked for the GPU conversion.
    if (!video->usesGpuYuv()) {
        if (converting) {
            pass->setFragmentProgram("", true);
            pass->setVertexProgram("", true);
        }
        return;
    }
    try {
        pass->setFragmentProgram(kYuvProgram, true);
        pass->setVertexProgram("", true);
    } catch (const Ogre::Exception&) {
        pass->setFragmentProgram("", true);
        pass->setVertexProgram("", true);
        ZE_LOG_ERROR("%s", moxPoolText("ERR_VIDCAPYUVSHADERMISSING"));
    }
}

}  // namespace MOX
