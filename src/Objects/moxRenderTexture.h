#pragma once

// A render target whose picture goes into a texture object of its own: the
// texture is made a render-target texture of the stored size, pixel format
// and anti-aliasing, and its Ogre render target becomes this object's.

#include <string>

#include "src/Objects/moxRenderTarget.h"

namespace MOX {

class moxcTexture;

class moxcRenderTexture : public moxcRenderTarget {
public:
    explicit moxcRenderTexture(moxcContext* context);
    // Takes the Ogre side away (as releaseTexture), then the render target goes.
    ~moxcRenderTexture() override;

    const std::string& getClassName() const override;  // "rendertexture"
    int getClassID() const override;                    // 65
    // The render target's create, then the texture object (without owner).
    void create() override;

    // Null after releaseTexture until the next createTexture.
    moxcTexture* getTexture() const { return m_texture.get(); }

    // Stored values; they take effect at the next createTexture.
    void setWidth(int width) { m_width = width; }
    int getWidth() const { return m_width; }
    void setHeight(int height) { m_height = height; }
    int getHeight() const { return m_height; }
    void setFsaa(int fsaa) { m_fsaa = fsaa; }
    int getFsaa() const { return m_fsaa; }
    void setPixelFormat(int format) { m_pixelFormat = format; }  // the program's pixel-format number
    int getPixelFormat() const { return m_pixelFormat; }

    // Makes the Ogre texture and takes its render target: the texture's load
    // result (ZE_ALREADY_EXISTS when the texture exists already, which is kept).
    int createTexture();
    // Releases the Ogre render target (viewports, listener, recorder go with it),
    // removes the Ogre texture and deletes the texture object.
    void releaseTexture();

protected:
    // The Ogre target belongs to the texture's pixel buffer: freeing the texture frees it.
    void destroyOgreTarget() override;

private:
    // Removes the Ogre texture (made for this target only) from Ogre's manager and
    // deletes the texture object.
    void deleteTexture();

    std::unique_ptr<moxcTexture> m_texture;
    int m_width = 1;
    int m_height = 1;
    int m_fsaa = 0;
    int m_pixelFormat = 4;  // "PF_R8G8B8"
};

}  // namespace MOX
