/*
 * Renders into a texture that this object owns. createTexture copies the stored size, format and
 * anti-aliasing to the texture object, loads it, and adopts the render target of its pixel buffer
 * as the base class's Ogre target. Release runs the other way: the base class lets go of the
 * target first, then the texture that holds it is removed.
 */
#include "src/Objects/moxRenderTexture.h"

#include <OgreException.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreRenderTexture.h>
#include <OgreTextureManager.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxTexture.h"
#include "src/moxContext.h"
#include "src/moxKeywords.h"

namespace MOX {

namespace {

// A texture object of the context's registry; null without context.
std::unique_ptr<moxcTexture> newTexture(moxcContext* context) {
    if (context == nullptr) return nullptr;
    // The returned pointer owns the object; a result of another class becomes null through the
    // cast.
    return std::unique_ptr<moxcTexture>(dynamic_cast<moxcTexture*>(context->createObject(MOX_CLASS_TEXTURE)));
}

}  // namespace

moxcRenderTexture::moxcRenderTexture(moxcContext* context) : moxcRenderTarget(context) {}

// Released here because, once the base destructor runs, a virtual call no longer reaches this
// class's destroyOgreTarget.
moxcRenderTexture::~moxcRenderTexture() { releaseTexture(); }

const std::string& moxcRenderTexture::getClassName() const { return KW_RENDERTEXTURE; }

int moxcRenderTexture::getClassID() const { return MOX_CLASS_RENDERTEXTURE; }

void moxcRenderTexture::create() {
    moxcRenderTarget::create();
    m_texture = newTexture(m_context);
}

int moxcRenderTexture::createTexture() {
    // After releaseTexture the object is gone, so a new one is made here without another create.
    if (!m_texture) m_texture = newTexture(m_context);
    if (!m_texture) return ZE::ZE_NOT_INITIALIZED;
    // An existing texture keeps its attributes and its Ogre target.
    if (m_texture->getOgreTexture()) return ZE::ZE_ALREADY_EXISTS;
    // The attributes must be set before load, which makes the Ogre texture from them.
    m_texture->setWidth(static_cast<unsigned int>(m_width));
    m_texture->setHeight(static_cast<unsigned int>(m_height));
    m_texture->setUsage(MOX_TEXTURE_USAGE_RENDERTARGET);
    m_texture->setFormat(m_pixelFormat);
    m_texture->setFSAA(static_cast<unsigned int>(m_fsaa));
    try {
        const int result = m_texture->load();
        // The texture object stays after a failed load, so a later call can try again with changed
        // values.
        if (result != 0) return result;
        setOgreTarget(m_texture->getOgreTexture()->getBuffer(0, 0)->getRenderTarget(0));
    } catch (const Ogre::Exception& error) {
        ZE_LOG_ERROR("%s", error.getFullDescription().c_str());
        return ZE::ZE_FAILED;
    }
    installListener();
    return 0;
}

void moxcRenderTexture::releaseTexture() {
    releaseOgreTarget();
    // Covers a texture object that has no Ogre target yet; after destroyOgreTarget has run, this
    // finds null and does nothing.
    deleteTexture();
}

void moxcRenderTexture::destroyOgreTarget() { deleteTexture(); }

void moxcRenderTexture::deleteTexture() {
    if (!m_texture) return;
    const Ogre::TexturePtr& texture = m_texture->getOgreTexture();
    // The manager may already be gone at shutdown. The reference points into the texture object,
    // so the removal comes before the reset.
    if (texture && Ogre::TextureManager::getSingletonPtr()) Ogre::TextureManager::getSingleton().remove(texture);
    m_texture.reset();
}

}  // namespace MOX
