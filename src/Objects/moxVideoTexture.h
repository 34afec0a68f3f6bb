#pragma once

// A texture fed by a video capture object. Bound to a capture, it creates a
// dynamic engine texture of the capture's size and format and listens to the
// capture's frames: each frame whose capture time changed is uploaded once,
// cropped to the capture region, one field of an interlaced picture at a time.
// The texture units that show it (materials, viewport backgrounds) are kept in
// a list whose texture-coordinate transforms the upload maintains (mirror,
// half-line offset of a field, fit of the requested size into the real one).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/Objects/moxTexture.h"

namespace Ogre {
class Pass;
class TextureUnitState;
}  // namespace Ogre

namespace ZE {
struct zesImage;
}

namespace MOX {

class moxcModule;
class moxcVideoCapture;

class moxcVideoTexture : public moxcTexture {
public:
    // On the capture, for the texture: the capture is going, the texture is unbound.
    class DepVideoCaptureListener : public DependencyListener {
    public:
        DepVideoCaptureListener(moxcVideoCapture* capture, moxcVideoTexture* texture);
        void targetDestroyed() override;
    };

    explicit moxcVideoTexture(moxcContext* context);
    ~moxcVideoTexture() override;

    const std::string& getClassName() const override;  // "videotexture"
    int getClassID() const override;  // 50

    // Binds the capture: 0; -1 for null or a pixel format without texture
    // format; -5 when another capture is bound and the new one differs in size
    // or format (nothing changes); -7 without capture. The first binding creates
    // the engine texture; a later one keeps it.
    int setVideoCapture(moxcVideoCapture* capture);
    moxcVideoCapture* getVideoCapture() const { return m_capture; }
    // Uploads the capture's current frame: -7 without capture, else uploadFrame's result.
    int updateFromCapture();
    // Uploads the frame unless its capture time is that of the last one: 0, or -8 for null.
    int uploadFrame(const ZE::zesImage* frame);
    // Unbinds the capture and releases the engine texture: 0, or -7 without capture.
    int releaseCapture();

    // The units whose texture transform the uploads set.
    void addTextureUnit(Ogre::TextureUnitState* unit);
    // Removes every occurrence.
    void removeTextureUnit(Ogre::TextureUnitState* unit);
    const std::vector<Ogre::TextureUnitState*>& getTextureUnits() const { return m_textureUnits; }

    // Whether the frames are uploaded as YUV planes for a conversion program.
    bool usesGpuYuv() const { return m_gpuYuv; }
    // The field kind of the last uploaded frame (3 for a whole picture).
    int getFieldKind() const { return m_fieldKind; }

private:
    class moxcVideoTextureUpdate;

    // Creates the engine texture and the frame listener for the bound capture.
    int setUpTexture();
    // Drops the engine texture and returns to the unbound size and format.
    void resetTexture();
    void setUnitTransforms(const float mirror, const float fieldOffset);
    void fitUnitTransforms();
    // Writes the built-in picture over the whole texture (a frame that does not fit it).
    int uploadBuiltInPicture();

    int64_t m_lastFrameTime = -1;
    moxcVideoCapture* m_capture = nullptr;
    std::unique_ptr<moxcVideoTextureUpdate> m_updateListener;
    int m_fieldKind = 0;
    std::vector<Ogre::TextureUnitState*> m_textureUnits;
    bool m_gpuYuv = false;
    // The capture's pixel-format index the texture was made for.
    int m_capturePixelFormat = 0;
    // Whether a frame that does not fit the texture was logged already.
    bool m_misfitLogged = false;
};

// The unit shows no video texture any more: every video texture of the module
// (and of its sub-modules) forgets it.
void forgetVideoTextureUnit(const moxcModule* module, Ogre::TextureUnitState* unit);

// The fragment program of a pass that now shows the texture (null: none). A
// video texture bound to a capture that delivers packed YUV for the GPU gets
// the YUV conversion program without vertex program, unless the pass runs
// another fragment program of its own; any other texture takes the conversion
// program off (with the vertex program); a video texture without capture
// changes nothing. A missing program is logged and leaves the pass without programs.
void chooseYuvProgram(Ogre::Pass* pass, const moxcTexture* texture);

}  // namespace MOX
