/*
 * Wraps an Ogre texture that is either read from a scenario file or made empty from the stored
 * size, format and usage, and copies pixels between such textures. setResource() and load() are
 * the two ways to get the Ogre texture; until one has succeeded, the copies do nothing. Both
 * copies go through a block of memory kept in the object: the source is read into it, then the
 * target is locked and written from it. They work on level 0 of face 0 and return silently when
 * the textures do not fit together. Small tables translate the engine's format and usage numbers
 * to Ogre's.
 */
#include "src/Objects/moxTexture.h"

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include <algorithm>
#include <cmath>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFolders.h"
#include "src/Managers/moxResourceManager.h"
#include "src/Objects/moxVideoFrameUpload.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char* const kLoadingModule = "LOADING_INFO";
const char* const kTexturePrefix = "Kelvra/Core/Texture/";

// Indexed by the engine's format number, so the order must follow that enumeration. No Ogre format
// appears twice, which lets pixelFormatFromOgre() find the same number again.
const Ogre::PixelFormat kOgreFormats[MOX_PIXEL_FORMAT_UNKNOWN] = {
    Ogre::PF_L8,           Ogre::PF_R5G6B5,       Ogre::PF_B5G6R5,        Ogre::PF_A1R5G5B5,
    Ogre::PF_R8G8B8,       Ogre::PF_B8G8R8,       Ogre::PF_X8R8G8B8,      Ogre::PF_X8B8G8R8,
    Ogre::PF_A8R8G8B8,     Ogre::PF_A8B8G8R8,     Ogre::PF_R8G8B8A8,      Ogre::PF_B8G8R8A8,
    Ogre::PF_FLOAT16_R,    Ogre::PF_FLOAT16_RGB,  Ogre::PF_FLOAT16_RGBA,  Ogre::PF_FLOAT32_R,
    Ogre::PF_FLOAT32_RGB,  Ogre::PF_FLOAT32_RGBA, Ogre::PF_FLOAT16_GR,    Ogre::PF_FLOAT32_GR,
    Ogre::PF_DEPTH,        Ogre::PF_DXT1,         Ogre::PF_DXT2,          Ogre::PF_DXT3,
    Ogre::PF_DXT4,         Ogre::PF_DXT5,
};

// The usage bits above the low three and the Ogre usage each adds.
const struct {
    int bit;
    int ogre;
} kUsageBits[] = {
    {MOX_TEXTURE_USAGE_STATIC_WRITE_ONLY, Ogre::TU_STATIC_WRITE_ONLY},
    {MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY, Ogre::TU_DYNAMIC_WRITE_ONLY},
    {MOX_TEXTURE_USAGE_DYNAMIC_WRITE_ONLY_DISCARDABLE, Ogre::TU_DYNAMIC_WRITE_ONLY_DISCARDABLE},
    {MOX_TEXTURE_USAGE_AUTOMIPMAP, Ogre::TU_AUTOMIPMAP},
    {MOX_TEXTURE_USAGE_RENDERTARGET, Ogre::TU_RENDERTARGET},
};

// Any other number, known or not, gives a 2D texture.
Ogre::TextureType fileTextureType(int type) {
    switch (type) {
        case MOX_TEXTURE_TYPE_1D: return Ogre::TEX_TYPE_1D;
        case MOX_TEXTURE_TYPE_3D: return Ogre::TEX_TYPE_3D;
        case MOX_TEXTURE_TYPE_CUBEMAP: return Ogre::TEX_TYPE_CUBE_MAP;
        default: return Ogre::TEX_TYPE_2D;
    }
}

// Level 0 of face 0, the only one the copies touch.
Ogre::HardwarePixelBuffer& levelZero(const Ogre::TexturePtr& texture) { return *texture->getBuffer(0, 0); }

// A packed block of whole rows of pixelBytes-byte pixels as the upload reads it.
moxsFrameRegion blockRegion(const uint8_t* pixels, size_t width, size_t rows, size_t pixelBytes) {
    moxsFrameRegion region;
    region.pixels = pixels;
    // The block has no padding, so a row is as long as the picture is wide.
    region.rowPixels = static_cast<int>(width);
    region.rows = static_cast<int>(rows);
    // Carries the real pixel size, whatever the format number below says: a pixel of 16 bytes
    // gives 128 bits.
    region.bitsPerPixel = static_cast<int>(8 * pixelBytes);
    region.pixelFormat = 7;  // RGB32: rows copied as they are
    region.endColumn = region.rowPixels;
    region.endRow = region.rows;
    return region;
}

// Source 200 on target 100 gives 78.43, cut to 78; a source of 255 leaves the target as it is.
uint8_t modulated(uint8_t source, uint8_t target) {
    return static_cast<uint8_t>(std::min(255.0, std::trunc(source * target / 255.0)));
}
// The sum is formed as an int and capped before it is narrowed: 200 and 100 give 255, not 44.
uint8_t added(uint8_t source, uint8_t target) { return static_cast<uint8_t>(std::min(255, source + target)); }
// The source is taken from the target, so the argument order matters; 100 less 200 stops at 0.
uint8_t subtracted(uint8_t source, uint8_t target) { return static_cast<uint8_t>(std::max(0, target - source)); }

// The byte-wise blend modes from MOX_TEXTURE_BLEND_MODULATE on: the
// combination and the bytes it changes.
const struct {
    uint8_t (*combine)(uint8_t source, uint8_t target);
    bool colour;
    bool alpha;
} kByteBlends[] = {
    {modulated, true, false},  {modulated, true, true},  {modulated, false, true},
    {added, true, false},      {added, true, true},      {added, false, true},
    {subtracted, true, false}, {subtracted, true, true}, {subtracted, false, true},
};

// Also guards the table index in blendRow(): a mode outside this range must not get there. copy()
// treats such a mode as a plain copy.
bool isBlendMode(int mode) {
    return mode >= MOX_TEXTURE_BLEND_ALPHABLEND && mode <= MOX_TEXTURE_BLEND_SUBTRACT_ONLY_ALPHA;
}

// One row of four-byte pixels blended into the destination row.
void blendRow(const uint8_t* source, uint8_t* target, size_t pixels, int mode) {
    // Mixes by the source's byte 3 and leaves the target's own alpha alone. Source 200 with alpha
    // 128 over target 100 gives about 150.2, cut to 150.
    if (mode == MOX_TEXTURE_BLEND_ALPHABLEND) {
        for (size_t p = 0; p < pixels; ++p, source += 4, target += 4) {
            const float alpha = std::min(source[3] / 255.0f, 1.0f);
            const float rest = 1.0f - alpha;
            for (int b = 0; b < 3; ++b)
                target[b] = static_cast<uint8_t>(std::trunc(source[b] * alpha + target[b] * rest));
        }
        return;
    }
    // The table starts at the modulate mode, so its rows must keep the order of the mode numbers
    // up to the last one isBlendMode() admits.
    const auto& blend = kByteBlends[mode - MOX_TEXTURE_BLEND_MODULATE];
    // Bytes 0 to 2 are colour and byte 3 is alpha: colour alone runs from 0 to 3, alpha alone from
    // 3 to 4, both from 0 to 4, the end not included.
    const int first = blend.colour ? 0 : 3;
    const int end = blend.alpha ? 4 : 3;
    for (size_t p = 0; p < pixels; ++p, source += 4, target += 4)
        for (int b = first; b < end; ++b) target[b] = blend.combine(source[b], target[b]);
}

int loadingModule() {
    ZE::zecLogManager* manager = ZE::logManager();
    return manager != nullptr ? manager->addModuleName(kLoadingModule) : 0;
}

}  // namespace

// Numbers out of range, negative ones included, give PF_UNKNOWN, with which Ogre keeps the format
// of a file it loads.
Ogre::PixelFormat pixelFormatToOgre(int format) {
    if (format < 0 || format >= MOX_PIXEL_FORMAT_UNKNOWN) return Ogre::PF_UNKNOWN;
    return kOgreFormats[format];
}

// Searches the table from the front; an Ogre format it lacks gives MOX_PIXEL_FORMAT_UNKNOWN.
int pixelFormatFromOgre(Ogre::PixelFormat format) {
    for (int number = 0; number < MOX_PIXEL_FORMAT_UNKNOWN; ++number)
        if (kOgreFormats[number] == format) return number;
    return MOX_PIXEL_FORMAT_UNKNOWN;
}

// Each table entry is tested by itself, so several bits add up; a bit in neither the mask nor the
// table is dropped.
int usageToOgre(int usage) {
    // The static, dynamic and write-only bits are Ogre's own.
    int ogre = usage & (Ogre::TU_STATIC | Ogre::TU_DYNAMIC | Ogre::TU_WRITE_ONLY);
    for (const auto& entry : kUsageBits)
        if (usage & entry.bit) ogre |= entry.ogre;
    return ogre;
}

moxcTexture::moxcTexture(moxcContext* context) : moxcObject(context) {}

moxcTexture::~moxcTexture() = default;

const std::string& moxcTexture::getClassName() const { return KW_TEXTURE; }

int moxcTexture::getClassID() const { return MOX_CLASS_TEXTURE; }

// Gives 0, or ZE_FAILED after logging an Ogre exception; other exceptions pass through. On failure
// m_resource already holds the new path, while m_texture, the size and the created flag keep their
// former values, the former texture being unloaded.
int moxcTexture::setResource(const std::wstring& path) {
    try {
        // Through the pointer: a scenario location added since then cleared the
        // group, and the manager no longer lists the texture by its name.
        if (m_texture) m_texture->unload();
        m_resource = path;
        // Has to come before the load, which looks the file up in the scenario group by its bare
        // name.
        moxcResourceManager::addScenarioLocation(path);
        if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
            ZE::logRecordWideFormat(ZE::g_logManager, loadingModule(), ZE::ZE_LOG_TRACE, __LINE__, __FILE__,
                                    L"%s texture %ls", moxPoolText("TRACE_LOADINGOBJECT"), path.c_str());
        // The scenario group finds files by their name.
        std::wstring fileName;
        ZE::getFileNameFromPath(path, fileName, true);
        const std::string name = ZE::wideToUtf8(fileName);
        // The same file is read again into the same texture, which materials keep showing.
        Ogre::TexturePtr texture =
            m_texture && m_texture->getName() == name && m_texture->getGroup() == moxcResourceManager::SCENARIO_GROUP
                ? m_texture
                : Ogre::static_pointer_cast<Ogre::Texture>(
                      Ogre::TextureManager::getSingleton()
                          .createOrRetrieve(name, moxcResourceManager::SCENARIO_GROUP, false, nullptr, nullptr,
                                            fileTextureType(m_textureType), m_numMipmaps, m_gamma,
                                            m_treatLuminanceAsAlpha, pixelFormatToOgre(m_pixelFormat), m_hardwareGamma)
                          .first);
        // Ogre ignores a load of a texture that is already loaded, which is why the current one
        // was unloaded above. The type, mipmap, gamma and format settings count only when the name
        // is new to the group; a retrieved texture keeps its own.
        texture->load();
        m_texture = texture;
        m_created = true;
        // The size now comes from the file; the copies compare and limit their rectangles with
        // these two values.
        m_width = static_cast<unsigned int>(m_texture->getWidth());
        m_height = static_cast<unsigned int>(m_texture->getHeight());
    } catch (const Ogre::Exception& error) {
        if (ZE::isLogEnabled(ZE::ZE_LOG_ERROR))
            ZE::logRecordWideFormat(ZE::g_logManager, loadingModule(), ZE::ZE_LOG_ERROR, __LINE__, __FILE__,
                                    L"%s [texture] [file:%ls] (%s)", moxPoolText("ERR_SETRESOURCEFAILED"),
                                    path.c_str(), error.getDescription().c_str());
        return ZE::ZE_FAILED;
    }
    return 0;
}

// Makes an empty texture once; after a successful setResource() or load() it answers
// ZE_ALREADY_EXISTS and changes nothing. Ogre's exceptions reach the caller here.
int moxcTexture::load() {
    if (m_texture) return ZE::ZE_ALREADY_EXISTS;
    // The type follows from the size, depth first: 64 by 64 by 32 is 3D, 256 by 256 by 1 is 2D and
    // 256 by 1 by 1 is 1D.
    const Ogre::TextureType type = m_depth > 1    ? Ogre::TEX_TYPE_3D
                                   : m_height > 1 ? Ogre::TEX_TYPE_2D
                                                  : Ogre::TEX_TYPE_1D;
    m_texture = Ogre::TextureManager::getSingleton().createManual(
        ZE::makeUniqueName(kTexturePrefix, ""), Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, type,
        m_width, m_height, m_depth, m_numMipmaps, pixelFormatToOgre(m_pixelFormat), usageToOgre(m_usage), nullptr,
        m_hardwareGamma, m_fsaa, Ogre::BLANKSTRING);
    m_created = true;
    return 0;
}

// Judged by the stored format number, not by the Ogre texture; a number out of range counts as
// having no alpha.
bool moxcTexture::hasAlpha() const { return Ogre::PixelUtil::hasAlpha(pixelFormatToOgre(m_pixelFormat)); }

// Copies the whole level, all depth slices included, and needs the same format and size on both
// sides. It never scales or converts.
void moxcTexture::copyBuffer(const moxcTexture* source) {
    if (source == nullptr || !m_texture || !source->m_texture) return;
    const Ogre::PixelFormat format = m_texture->getFormat();
    if (source->m_texture->getFormat() != format || source->m_depth != m_depth || source->m_width != m_width ||
        source->m_height != m_height)
        return;
    Ogre::HardwarePixelBuffer& from = levelZero(source->m_texture);
    Ogre::HardwarePixelBuffer& to = levelZero(m_texture);
    // The stored size may have changed since the engine textures were made.
    const size_t width = to.getWidth();
    const size_t height = to.getHeight();
    const size_t depth = to.getDepth();
    if (from.getWidth() != width || from.getHeight() != height || from.getDepth() != depth) return;
    const size_t pixelBytes = Ogre::PixelUtil::getNumElemBytes(format);
    if (pixelBytes == 0) return;  // compressed: no pixel of its own

    // Pixels are copied as they are: same format on both sides, whatever their size.
    const size_t sliceBytes = width * height * pixelBytes;
    // The member keeps its memory between calls, so repeated copies of one size need no new
    // allocation.
    m_copyBlock.assign(sliceBytes * depth, 0);
    from.blitToMemory(Ogre::PixelBox(width, height, depth, format, m_copyBlock.data()));
    // Discarding the old content is right here because every pixel is written again.
    const Ogre::PixelBox& locked = to.lock(Ogre::Box(0, 0, 0, width, height, depth), Ogre::HardwareBuffer::HBL_DISCARD);
    for (size_t z = 0; z < depth; ++z) {
        // Pitches count pixels, hence the factor pixelBytes. With rows of 100 pixels padded to
        // 128, 50 rows and 4 bytes each, slice 2 starts at byte 51200 of the target but at byte
        // 40000 of the packed block.
        Ogre::PixelBox slice(width, height, 1, format,
                             locked.getTopLeftFrontPixelPtr() + z * locked.slicePitch * pixelBytes);
        // A new PixelBox assumes rows without padding; without the locked pitches, rows would land
        // in the wrong place whenever the buffer pads them.
        slice.rowPitch = locked.rowPitch;
        slice.slicePitch = locked.slicePitch;
        writeFrameRegion(blockRegion(m_copyBlock.data() + z * sliceBytes, width, height, pixelBytes), slice);
    }
    to.unlock();
}

// Copies or blends one rectangle. One that leaves either texture is refused, except that the
// target's lower edge clips it. All checks come before the lock, so no early return leaves the
// buffer locked.
void moxcTexture::copy(const moxcTexture* source, unsigned int sourceX, unsigned int sourceY, unsigned int targetX,
                       unsigned int targetY, unsigned int width, unsigned int height, int mode) {
    if (source == nullptr || !m_texture || !source->m_texture) return;
    const Ogre::PixelFormat format = m_texture->getFormat();
    if (source->m_texture->getFormat() != format || source->m_depth != m_depth) return;
    Ogre::HardwarePixelBuffer& from = levelZero(source->m_texture);
    Ogre::HardwarePixelBuffer& to = levelZero(m_texture);
    // Sums in 64 bits: no rectangle wraps around into the textures.
    const uint64_t sourceWidth = std::min<uint64_t>(source->m_width, from.getWidth());
    const uint64_t sourceHeight = std::min<uint64_t>(source->m_height, from.getHeight());
    const uint64_t targetWidth = std::min<uint64_t>(m_width, to.getWidth());
    const uint64_t targetHeight = std::min<uint64_t>(m_height, to.getHeight());
    if (uint64_t(targetX) + width > targetWidth || targetY > targetHeight || uint64_t(sourceX) + width > sourceWidth ||
        uint64_t(sourceY) + height > sourceHeight)
        return;
    // With a target 256 high, a rectangle of 100 rows at 200 is cut to 56, though the source had
    // to hold all 100. The check above keeps targetY from exceeding the height, so the difference
    // cannot go below zero; at equality it is 0 and the next line returns.
    if (uint64_t(targetY) + height > targetHeight) height = static_cast<unsigned int>(targetHeight - targetY);
    if (width == 0 || height == 0) return;
    const size_t pixelBytes = Ogre::PixelUtil::getNumElemBytes(format);
    if (pixelBytes == 0) return;  // compressed: no pixel of its own
    const bool blend = isBlendMode(mode);
    // blendRow() steps four bytes at a time and treats each as a channel. The size alone would not
    // do: two 16-bit floats also fill four bytes.
    if (blend && (pixelBytes != 4 || Ogre::PixelUtil::getComponentType(format) != Ogre::PCT_BYTE)) return;

    m_copyBlock.assign(pixelBytes * width * height, 0);
    const Ogre::PixelBox rectangle(width, height, 1, format, m_copyBlock.data());
    // The box spans depth 0 to 1, so of a volume texture only the first slice is copied.
    from.blitToMemory(Ogre::Box(sourceX, sourceY, 0, sourceX + width, sourceY + height, 1), rectangle);
    // Only the rectangle is locked; blending reads what it holds, so that lock keeps the content.
    const Ogre::PixelBox& locked =
        to.lock(Ogre::Box(targetX, targetY, 0, targetX + width, targetY + height, 1),
                blend ? Ogre::HardwareBuffer::HBL_NORMAL : Ogre::HardwareBuffer::HBL_DISCARD);
    Ogre::PixelBox target(width, height, 1, format, locked.getTopLeftFrontPixelPtr());
    target.rowPitch = locked.rowPitch;
    target.slicePitch = locked.slicePitch;
    if (blend) {
        // The two sides step differently: the block by the packed width, the target by its row
        // pitch.
        for (size_t row = 0; row < height; ++row)
            blendRow(m_copyBlock.data() + row * width * pixelBytes, target.data + row * target.rowPitch * pixelBytes,
                     width, mode);
    } else {
        writeFrameRegion(blockRegion(m_copyBlock.data(), width, height, pixelBytes), target);
    }
    to.unlock();
}

}  // namespace MOX
