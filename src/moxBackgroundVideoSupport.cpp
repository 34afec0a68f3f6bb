#include "src/moxBackgroundVideoSupport.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "Coeur/Base/zeResult.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const unsigned short kPositionSource = 0;
const unsigned short kTextureSource = 1;
// Keeps the edge texels of the single quad off the texture's border.
const float kQuadTexelOffset = 0.00001f;
const int kRows = 1;
const int kColumns = 1;

Ogre::Pass* firstPass(const Ogre::MaterialPtr& material) {
    if (!material || material->getNumTechniques() == 0) return nullptr;
    Ogre::Technique* technique = material->getTechnique(0);
    return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

int vertexIndex(int row, int column) { return row * (kColumns + 1) + column; }

}  // namespace

moxcBackgroundVideoSupport::moxcBackgroundVideoSupport(moxcContext* context) : m_context(context) {
    // Nothing is drawn before createMaterial (not even Ogre's default material).
    mMaterial.reset();
    setUseIdentityProjection(true);
    setUseIdentityView(true);
    mBox.setInfinite();
    setRenderQueueGroup(Ogre::RENDER_QUEUE_BACKGROUND);
}

moxcBackgroundVideoSupport::~moxcBackgroundVideoSupport() { deleteGeometry(); }

int moxcBackgroundVideoSupport::createMaterial() {
    moxcScene* scene = m_context != nullptr ? m_context->getCurrentScene() : nullptr;
    auto* material = dynamic_cast<moxcMaterial*>(scene != nullptr ? scene->createObject(MOX_CLASS_MATERIAL) : nullptr);
    if (material == nullptr || !material->getOgreMaterial()) {
        if (material != nullptr) scene->deleteObject(material, false);
        return ZE::ZE_NOT_INITIALIZED;
    }
    material->setFlags(material->getFlags() | MOX_OBJECT_SYSTEM | MOX_OBJECT_TRANSIENT);
    m_material = material;

    const Ogre::MaterialPtr& ogreMaterial = material->getOgreMaterial();
    ogreMaterial->setCullingMode(Ogre::CULL_NONE);
    if (Ogre::Pass* pass = firstPass(ogreMaterial)) {
        pass->setSelfIllumination(1.0f, 1.0f, 1.0f);
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
        pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
        pass->setLightingEnabled(false);
        Ogre::TextureUnitState* unit = pass->createTextureUnitState();
        unit->setTextureFiltering(Ogre::TFO_BILINEAR);
        unit->setTextureAddressingMode(Ogre::TAM_CLAMP);
    }
    setMaterial(ogreMaterial);
    return 0;
}

// ---- the texture shown, and the video texture that maintains the unit ----

void moxcBackgroundVideoSupport::setTexture(moxcTexture* texture) {
    if (m_material == nullptr) return;
    Ogre::Pass* pass = firstPass(m_material->getOgreMaterial());
    if (pass == nullptr) return;
    Ogre::TextureUnitState* unit = pass->getNumTextureUnitStates() > 0 ? pass->getTextureUnitState(0) : nullptr;
    if (unit != nullptr && m_videoTexture != nullptr) m_videoTexture->removeTextureUnit(unit);
    m_videoTexture = dynamic_cast<moxcVideoTexture*>(texture);
    if (unit != nullptr) {
        if (m_videoTexture != nullptr) {
            // The video texture renews the unit's transform with each frame.
            if (m_videoTexture->getOgreTexture()) m_videoTexture->addTextureUnit(unit);
        } else {
            forgetVideoTextureUnit(m_context != nullptr ? m_context->getCurrentScene() : nullptr, unit);
        }
        if (texture != nullptr && texture->getOgreTexture()) {
            unit->setTextureName(texture->getOgreTexture()->getName(), Ogre::TEX_TYPE_2D);
        } else if (unit->getNumFrames() > 0) {
            unit->deleteFrameTextureName(0);
        }
        unit->setTextureTransform(Ogre::Matrix4::IDENTITY);
    }
    chooseYuvProgram(pass, texture);
    if (m_videoTexture == nullptr) {
        pass->setFragmentProgram("", true);
        pass->setVertexProgram("", true);
    }
}

void moxcBackgroundVideoSupport::updateGeometry(float left, float top, float width, float height) {
    deleteGeometry();
    buildGeometry(left, top, width, height);
}

void moxcBackgroundVideoSupport::buildGeometry(float left, float top, float width, float height) {
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    const size_t vertexCount = static_cast<size_t>((kRows + 1) * (kColumns + 1));
    const size_t indexCount = static_cast<size_t>(kRows * kColumns * 6);

    auto* vertices = OGRE_NEW Ogre::VertexData();
    vertices->vertexStart = 0;
    vertices->vertexCount = vertexCount;
    vertices->vertexDeclaration->addElement(kPositionSource, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    vertices->vertexDeclaration->addElement(kTextureSource, 0, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
    Ogre::HardwareVertexBufferSharedPtr positions = buffers.createVertexBuffer(
        3 * sizeof(float), vertexCount, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
    Ogre::HardwareVertexBufferSharedPtr coordinates = buffers.createVertexBuffer(
        2 * sizeof(float), vertexCount, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY, false);
    vertices->vertexBufferBinding->setBinding(kPositionSource, positions);
    vertices->vertexBufferBinding->setBinding(kTextureSource, coordinates);

    auto* indices = OGRE_NEW Ogre::IndexData();
    indices->indexStart = 0;
    indices->indexCount = indexCount;
    indices->indexBuffer = buffers.createIndexBuffer(Ogre::HardwareIndexBuffer::IT_16BIT, indexCount,
                                                     Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);

    // Row 0 is the bottom edge.
    auto* position = static_cast<float*>(positions->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    auto* uv = static_cast<float*>(coordinates->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (int row = 0; row <= kRows; ++row) {
        for (int column = 0; column <= kColumns; ++column) {
            *position++ = 2.0f * left - 1.0f + (2.0f * width / kColumns) * column;
            *position++ = 1.0f - 2.0f * (top + height) + (2.0f * height / kRows) * row;
            *position++ = -1.0f;
            *uv++ = static_cast<float>(column) / kColumns + kQuadTexelOffset;
            *uv++ = 1.0f - static_cast<float>(row) / kRows + kQuadTexelOffset;
        }
    }
    coordinates->unlock();
    positions->unlock();

    auto* index = static_cast<Ogre::uint16*>(indices->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int cell[6] = {vertexIndex(row + 1, column),     vertexIndex(row, column),
                                 vertexIndex(row + 1, column + 1), vertexIndex(row + 1, column + 1),
                                 vertexIndex(row, column),         vertexIndex(row, column + 1)};
            for (int corner : cell) *index++ = static_cast<Ogre::uint16>(corner);
        }
    }
    indices->indexBuffer->unlock();

    mRenderOp.operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;
    mRenderOp.useIndexes = true;
    mRenderOp.vertexData = vertices;
    mRenderOp.indexData = indices;
}

void moxcBackgroundVideoSupport::deleteGeometry() {
    OGRE_DELETE mRenderOp.vertexData;
    OGRE_DELETE mRenderOp.indexData;
    mRenderOp.vertexData = nullptr;
    mRenderOp.indexData = nullptr;
}

void moxcBackgroundVideoSupport::getWorldTransforms(Ogre::Matrix4* xform) const { *xform = Ogre::Matrix4::IDENTITY; }

Ogre::Real moxcBackgroundVideoSupport::getSquaredViewDepth(const Ogre::Camera*) const { return 0.0f; }

// Any value serves: the box is infinite, the rectangle is never culled.
Ogre::Real moxcBackgroundVideoSupport::getBoundingRadius() const { return 1.0f; }

void moxcBackgroundVideoSupport::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (mRenderOp.vertexData == nullptr || !mMaterial) return;
    Ogre::SimpleRenderable::_updateRenderQueue(queue);
}

}  // namespace MOX
