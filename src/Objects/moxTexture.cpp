#include "src/Objects/moxTexture.h"

#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <OgreTextureManager.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/System/zeFolders.h"
#include "src/Managers/moxResourceManager.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char* const kLoadingModule = "LOADING_INFO";
const char* const kTexturePrefix = "Kelvra/Core/Texture/";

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

Ogre::TextureType fileTextureType(int type) {
    switch (type) {
        case MOX_TEXTURE_TYPE_1D: return Ogre::TEX_TYPE_1D;
        case MOX_TEXTURE_TYPE_3D: return Ogre::TEX_TYPE_3D;
        case MOX_TEXTURE_TYPE_CUBEMAP: return Ogre::TEX_TYPE_CUBE_MAP;
        default: return Ogre::TEX_TYPE_2D;
    }
}

int loadingModule() {
    ZE::zecLogManager* manager = ZE::logManager();
    return manager != nullptr ? manager->addModuleName(kLoadingModule) : 0;
}

}  // namespace

Ogre::PixelFormat pixelFormatToOgre(int format) {
    if (format < 0 || format >= MOX_PIXEL_FORMAT_UNKNOWN) return Ogre::PF_UNKNOWN;
    return kOgreFormats[format];
}

int pixelFormatFromOgre(Ogre::PixelFormat format) {
    for (int number = 0; number < MOX_PIXEL_FORMAT_UNKNOWN; ++number)
        if (kOgreFormats[number] == format) return number;
    return MOX_PIXEL_FORMAT_UNKNOWN;
}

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

int moxcTexture::setResource(const std::wstring& path) {
    try {
        Ogre::TextureManager& manager = Ogre::TextureManager::getSingleton();
        if (m_texture) manager.unload(m_texture->getName(), m_texture->getGroup());
        m_resource = path;
        moxcResourceManager::addScenarioLocation(path);
        if (ZE::isLogEnabled(ZE::ZE_LOG_TRACE))
            ZE::logRecordWideFormat(ZE::g_logManager, loadingModule(), ZE::ZE_LOG_TRACE, __LINE__, __FILE__,
                                    L"%s texture %ls", moxPoolText("TRACE_LOADINGOBJECT"), path.c_str());
        // The scenario group finds files by their name.
        std::wstring fileName;
        ZE::getFileNameFromPath(path, fileName, true);
        Ogre::TexturePtr texture = Ogre::static_pointer_cast<Ogre::Texture>(
            manager
                .createOrRetrieve(ZE::wideToUtf8(fileName), moxcResourceManager::SCENARIO_GROUP, false, nullptr,
                                  nullptr, fileTextureType(m_textureType), m_numMipmaps, m_gamma,
                                  m_treatLuminanceAsAlpha, pixelFormatToOgre(m_pixelFormat), m_hardwareGamma)
                .first);
        texture->load();
        m_texture = texture;
        m_created = true;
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

int moxcTexture::load() {
    if (m_texture) return ZE::ZE_ALREADY_EXISTS;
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

bool moxcTexture::hasAlpha() const { return Ogre::PixelUtil::hasAlpha(pixelFormatToOgre(m_pixelFormat)); }

}  // namespace MOX
