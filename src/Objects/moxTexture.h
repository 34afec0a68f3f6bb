#pragma once

// The scenario object of one Ogre texture: loaded from an image file (its
// resource) or created empty from the dimensions, pixel format and usage it
// stores. The object keeps the texture attributes in the program's own
// numbering (pixel-format numbers of scenario files, its own usage bits).

#include <cstdint>
#include <string>
#include <vector>

#include <OgrePixelFormat.h>
#include <OgreTexture.h>

#include "src/Objects/moxObject.h"
#include "src/moxKeywords.h"

namespace MOX {

// The program's usage bits; usageToOgre maps them to Ogre's.
const int MOX_TEXTURE_USAGE_STATIC = 0x1;
const int MOX_TEXTURE_USAGE_DYNAMIC = 0x2;
const int MOX_TEXTURE_USAGE_WRITE_ONLY = 0x4;
const int MOX_TEXTURE_USAGE_STATIC_WRITE_ONLY = 0x8;
const int MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY = 0x10;
const int MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY_DISCARDABLE = 0x20;
const int MOX_TEXTURE_USAGE_AUTOMIPMAP = 0x40;
const int MOX_TEXTURE_USAGE_RENDERTARGET = 0x80;

// Texture types of file loading (any other value loads two-dimensional).
const int MOX_TEXTURE_TYPE_1D = 0;
const int MOX_TEXTURE_TYPE_2D = 1;
const int MOX_TEXTURE_TYPE_3D = 2;
const int MOX_TEXTURE_TYPE_CUBEMAP = 3;

// How copy combines each source pixel with the destination pixel (bytes 0 to
// 2 colour, byte 3 alpha); any other mode replaces.
const int MOX_TEXTURE_BLEND_REPLACE = 0;
const int MOX_TEXTURE_BLEND_ALPHABLEND = 1;
const int MOX_TEXTURE_BLEND_MODULATE = 2;
const int MOX_TEXTURE_BLEND_MODULATE_WITH_ALPHA = 3;
const int MOX_TEXTURE_BLEND_MODULATE_ONLY_ALPHA = 4;
const int MOX_TEXTURE_BLEND_ADD = 5;
const int MOX_TEXTURE_BLEND_ADD_WITH_ALPHA = 6;
const int MOX_TEXTURE_BLEND_ADD_ONLY_ALPHA = 7;
const int MOX_TEXTURE_BLEND_SUBTRACT = 8;
const int MOX_TEXTURE_BLEND_SUBTRACT_WITH_ALPHA = 9;
const int MOX_TEXTURE_BLEND_SUBTRACT_ONLY_ALPHA = 10;

// The program's pixel-format numbers (0 to 25, MOX_PIXEL_FORMAT_UNKNOWN 26;
// shared by textures, render textures and the scene's shadow textures) and
// Ogre's pixel formats, in both directions.
// PF_UNKNOWN for a number outside 0 to 25.
Ogre::PixelFormat pixelFormatToOgre(int format);
// 26 for an Ogre format without a number.
int pixelFormatFromOgre(Ogre::PixelFormat format);
// Ogre's usage of the program's usage bits; 0 for 0.
int usageToOgre(int usage);

class moxcTexture : public moxcObject {
public:
    explicit moxcTexture(moxcContext* context);
    // Releases the handle; the engine texture stays with Ogre's texture manager.
    ~moxcTexture() override;

    const std::string& getClassName() const override;  // "texture"
    int getClassID() const override;                    // 49
    // Loads the engine texture from the image file: 0, or ZE_FAILED (logged) when
    // the engine cannot load it.
    int setResource(const std::wstring& path) override;
    // Creates an empty engine texture from the stored attributes: 0, or ZE_ALREADY_EXISTS
    // when the object holds an engine texture already.
    int load();

    // The stored attributes; they take effect at the next load or setResource.
    unsigned int getWidth() const { return m_width; }
    void setWidth(unsigned int width) { m_width = width; }
    unsigned int getHeight() const { return m_height; }
    void setHeight(unsigned int height) { m_height = height; }
    unsigned int getDepth() const { return m_depth; }
    void setDepth(unsigned int depth) { m_depth = depth; }
    int getNumMipmaps() const { return m_numMipmaps; }
    void setNumMipmaps(int count) { m_numMipmaps = count; }
    float getGamma() const { return m_gamma; }
    void setGamma(float gamma) { m_gamma = gamma; }
    unsigned int getFSAA() const { return m_fsaa; }
    void setFSAA(unsigned int fsaa) { m_fsaa = fsaa; }
    int getUsage() const { return m_usage; }  // the program's usage bits
    void setUsage(int usage) { m_usage = usage; }
    int getFormat() const { return m_pixelFormat; }  // the program's pixel-format number
    void setFormat(int format) { m_pixelFormat = format; }
    int getTextureType() const { return m_textureType; }
    void setTextureType(int type) { m_textureType = type; }
    bool getHardwareGamma() const { return m_hardwareGamma; }
    void setHardwareGamma(bool enabled) { m_hardwareGamma = enabled; }
    bool getIsAlpha() const { return m_treatLuminanceAsAlpha; }  // a luminance image loads as alpha
    void setIsAlpha(bool asAlpha) { m_treatLuminanceAsAlpha = asAlpha; }

    // Whether the stored pixel format has an alpha channel (not the engine texture's).
    bool hasAlpha() const;

    // Copies every pixel of the source into this texture when both hold engine
    // textures of one Ogre format and of the same stored and engine width,
    // height and depth; nothing otherwise (compressed formats included).
    void copyBuffer(const moxcTexture* source);
    // Copies the source's rectangle of width x height at (sourceX, sourceY) to
    // (targetX, targetY) of slice 0, combined with what is there by the blend
    // mode. Both need engine textures of one Ogre format and the same stored
    // depth; the rectangle must lie in the source and start in this texture
    // (sizes: the stored ones, never past the engine's), rows that do not fit
    // below targetY are left out, and the blend modes need four-byte pixels of
    // byte channels. Anything else copies nothing.
    void copy(const moxcTexture* source, unsigned int sourceX, unsigned int sourceY, unsigned int targetX,
              unsigned int targetY, unsigned int width, unsigned int height, int mode);

    // The engine texture (null before load or setResource, and after a failed first setResource).
    const Ogre::TexturePtr& getOgreTexture() const { return m_texture; }
    // Whether an engine texture was loaded or created through this object.
    bool isCreated() const { return m_created; }

    // Scenario-file names of the pixel-format numbers (the keyword table).
    static int pixelFormatFromName(const std::string& name) { return MOX::pixelFormatFromName(name); }
    static std::string pixelFormatToName(int format) { return MOX::pixelFormatToName(format); }

protected:
    Ogre::TexturePtr m_texture;
    unsigned int m_width = 1;
    unsigned int m_height = 1;
    unsigned int m_depth = 1;
    float m_gamma = 1.0f;
    int m_numMipmaps = 0;
    unsigned int m_fsaa = 0;
    int m_usage = 0;
    int m_pixelFormat = MOX_PIXEL_FORMAT_UNKNOWN;
    bool m_created = false;
    int m_textureType = MOX_TEXTURE_TYPE_2D;
    bool m_hardwareGamma = false;
    bool m_treatLuminanceAsAlpha = false;

private:
    // The source pixels of the last copy, kept for the next one.
    std::vector<uint8_t> m_copyBlock;
};

}  // namespace MOX
