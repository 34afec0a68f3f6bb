/*
 * Draws a textured rectangle behind the scene, either as one quad or as a fine grid whose texture
 * coordinates are bent to undo lens distortion. createMaterial has to succeed before setTexture
 * has any effect, since the texture is shown through the material's first pass. setTexture records
 * whether there is a picture and which video texture supplies it. updateGeometry reads both, so a
 * new texture changes the mesh only at the next updateGeometry. The mesh lives in the inherited
 * render operation, and the queue override keeps the object out of the frame while mesh or
 * material is absent.
 */
#include "src/moxBackgroundVideoSupport.h"

#include <OgreHardwareBufferManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Config/zeCameraBaseConfig.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxTexture.h"
#include "src/Objects/moxVideoCapture.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

// Positions and texture coordinates sit in separate buffers, so distortTextureCoordinates can
// rewrite the coordinates without touching the positions.
const unsigned short kPositionSource = 0;
const unsigned short kTextureSource = 1;
// Keeps the edge texels of the single quad off the texture's border.
const float kQuadTexelOffset = 0.00001f;
// 100 cells a side give 101 x 101 = 10201 vertices. The indices are 16 bits wide, so more than 255
// cells a side would overflow them.
const int kGridCells = 100;
// The camera-base model whose distortion is OpenCV's (radial A1, A2, tangential P1, P2).
const int32_t kOpenCvModel = 8;

Ogre::Pass* firstPass(const Ogre::MaterialPtr& material) {
    if (!material || material->getNumTechniques() == 0) return nullptr;
    Ogre::Technique* technique = material->getTechnique(0);
    return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

}  // namespace

moxcBackgroundVideoSupport::moxcBackgroundVideoSupport(moxcContext* context) : m_context(context) {
    // Nothing is drawn before createMaterial (not even Ogre's default material).
    mMaterial.reset();
    // With identity projection and view the vertex positions act directly as clip-space
    // coordinates, so camera movement does not shift the rectangle.
    setUseIdentityProjection(true);
    setUseIdentityView(true);
    mBox.setInfinite();
    // The background group is rendered ahead of the main one, so the scene is painted over the
    // picture.
    setRenderQueueGroup(Ogre::RENDER_QUEUE_BACKGROUND);
}

moxcBackgroundVideoSupport::~moxcBackgroundVideoSupport() { deleteGeometry(); }

// Makes the material in the context's current scene and returns 0, or ZE_NOT_INITIALIZED when
// there is no context, scene or usable material; m_material then keeps its former value.
int moxcBackgroundVideoSupport::createMaterial() {
    moxcScene* scene = m_context != nullptr ? m_context->getCurrentScene() : nullptr;
    auto* material = dynamic_cast<moxcMaterial*>(scene != nullptr ? scene->createObject(MOX_CLASS_MATERIAL) : nullptr);
    if (material == nullptr || !material->getOgreMaterial()) {
        // An object without an Ogre material is removed again so that it does not linger in the
        // scene. The scene cannot be null here, because the object came from it.
        if (material != nullptr) scene->deleteObject(material, false);
        return ZE::ZE_NOT_INITIALIZED;
    }
    material->setFlags(material->getFlags() | MOX_OBJECT_SYSTEM | MOX_OBJECT_TRANSIENT);
    m_material = material;

    const Ogre::MaterialPtr& ogreMaterial = material->getOgreMaterial();
    ogreMaterial->setCullingMode(Ogre::CULL_NONE);
    if (Ogre::Pass* pass = firstPass(ogreMaterial)) {
        pass->setSelfIllumination(1.0f, 1.0f, 1.0f);
        // Without depth test and depth write the rectangle leaves no depth behind that could hide
        // objects drawn later.
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
        pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
        pass->setLightingEnabled(false);
        // This is the unit that setTexture later looks up at index 0.
        Ogre::TextureUnitState* unit = pass->createTextureUnitState();
        unit->setTextureFiltering(Ogre::TFO_BILINEAR);
        // Distortion can push coordinates outside 0..1; clamping repeats the edge texel there
        // instead of wrapping to the opposite side.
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
    // The old video texture must let go of the unit before m_videoTexture is overwritten, as the
    // pointer to it is lost afterwards.
    if (unit != nullptr && m_videoTexture != nullptr) m_videoTexture->removeTextureUnit(unit);
    m_videoTexture = dynamic_cast<moxcVideoTexture*>(texture);
    m_hasPicture = texture != nullptr && texture->getOgreTexture();
    if (unit != nullptr) {
        if (m_videoTexture != nullptr) {
            // The video texture renews the unit's transform with each frame.
            if (m_videoTexture->getOgreTexture()) m_videoTexture->addTextureUnit(unit);
        } else {
            forgetVideoTextureUnit(m_context != nullptr ? m_context->getCurrentScene() : nullptr, unit);
        }
        if (m_hasPicture) {
            unit->setTexture(texture->getOgreTexture());
        } else if (unit->getNumFrames() > 0) {
            unit->deleteFrameTextureName(0);
        }
        // Clears a transform left by the previous texture, which would otherwise shift or scale
        // the new one.
        unit->setTextureTransform(Ogre::Matrix4::IDENTITY);
    }
    chooseYuvProgram(pass, texture);
    // Comes after chooseYuvProgram, so a plain texture or none ends up without shader programs
    // whatever was chosen there.
    if (m_videoTexture == nullptr) {
        pass->setFragmentProgram("", true);
        pass->setVertexProgram("", true);
    }
}

// The rectangle is given in fractions of the viewport from its top left corner: 0, 0, 1, 1 fills
// it. The mesh is rebuilt on every call.
void moxcBackgroundVideoSupport::updateGeometry(bool useCameraModel, const ZE::zesCameraBaseParameters& model,
                                                float left, float top, float width, float height) {
    deleteGeometry();
    // The grid needs a picture, the caller's wish and a model with dedistortion set; if one is
    // missing, a flat quad is enough.
    buildGeometry(m_hasPicture && useCameraModel && model.dedistortion, left, top, width, height);
    if (!m_grid) return;
    // The capture's picture (its crop rectangle when it has one); without a capture the model's own size, the
    // size its centre and focal lengths are given in.
    const moxcVideoCapture* capture = m_videoTexture != nullptr ? m_videoTexture->getVideoCapture() : nullptr;
    const ZE::zecVideoCaptureConfig* config = capture != nullptr ? capture->getConfig() : nullptr;
    if (config == nullptr) {
        distortTextureCoordinates(model, model.width, model.height);
    } else if (config->left < config->right && config->top < config->bottom) {
        // The crop bounds are inclusive: left 10 and right 649 make 640 columns. A rectangle with
        // equal or reversed bounds falls through to the full capture size.
        distortTextureCoordinates(model, config->right - config->left + 1, config->bottom - config->top + 1);
    } else {
        distortTextureCoordinates(model, config->width, config->height);
    }
}

// Overwrites the pointers in mRenderOp without freeing them, so deleteGeometry has to run first.
void moxcBackgroundVideoSupport::buildGeometry(bool grid, float left, float top, float width, float height) {
    m_grid = grid;
    m_columns = m_rows = grid ? kGridCells : 1;
    const float texelOffset = grid ? 0.0f : kQuadTexelOffset;
    Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
    // A quad has 4 vertices and 6 indices, the full grid 10201 and 60000.
    const size_t vertexCount = static_cast<size_t>((m_rows + 1) * (m_columns + 1));
    const size_t indexCount = static_cast<size_t>(m_rows * m_columns * 6);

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
    // Viewport fractions become clip coordinates from -1 to 1 with y upwards. For left 0.25, top
    // 0, width 0.5 and height 0.5, x runs from -0.5 to 0.5 and y from 0 in row 0 to 1 in the last
    // row. The texture's v runs the other way, being 1 at the bottom.
    for (int row = 0; row <= m_rows; ++row) {
        for (int column = 0; column <= m_columns; ++column) {
            *position++ = 2.0f * left - 1.0f + (2.0f * width / m_columns) * column;
            *position++ = 1.0f - 2.0f * (top + height) + (2.0f * height / m_rows) * row;
            *position++ = -1.0f;
            *uv++ = static_cast<float>(column) / m_columns + texelOffset;
            *uv++ = 1.0f - static_cast<float>(row) / m_rows + texelOffset;
        }
    }
    coordinates->unlock();
    positions->unlock();

    auto* index = static_cast<Ogre::uint16*>(indices->indexBuffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            // Two triangles per cell, upper left half first, both counterclockwise on screen
            // because row + 1 lies above row.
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

// For each vertex, the point of the distorted picture that the undistorted
// projection sees there: a runs from 0 at the left edge to 1 at the right one,
// b from 0 at the top to 1 at the bottom (row 0 is the bottom row), both in
// the picture's pixels as the model counts them (edges at 0 and at the size).
void moxcBackgroundVideoSupport::distortTextureCoordinates(const ZE::zesCameraBaseParameters& model, int width,
                                                           int height) {
    // Leaving early keeps the even coordinates from buildGeometry, so the picture appears
    // uncorrected; it also avoids dividing by a zero size.
    if (width <= 0 || height <= 0 || mRenderOp.vertexData == nullptr) return;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const Ogre::HardwareVertexBufferSharedPtr& coordinates =
        mRenderOp.vertexData->vertexBufferBinding->getBuffer(kTextureSource);
    // Discarding drops the old contents, so every vertex must be written again, in the same row
    // and column order as in buildGeometry.
    auto* uv = static_cast<float*>(coordinates->lock(Ogre::HardwareBuffer::HBL_DISCARD));
    for (int row = 0; row <= m_rows; ++row) {
        for (int column = 0; column <= m_columns; ++column) {
            const float a = static_cast<float>(column) / m_columns;
            const float b = 1.0f - static_cast<float>(row) / m_rows;
            if (model.model == kOpenCvModel) {
                // Pixels become normalized camera coordinates, are distorted, then turned back
                // into pixels and fractions. With w 640, px 320, fx 500, a = 1 and y = 0, x is
                // 0.64 and r2 0.4096; a1 = -0.1 with the other coefficients 0 gives f = 0.959, so
                // u is about 0.98.
                const float x = static_cast<float>((w * a - model.px) / model.fx);
                const float y = static_cast<float>((h * b - model.py) / model.fy);
                const float r2 = x * x + y * y;
                const double f = 1.0 + model.a1 * r2 + model.a2 * r2 * r2;
                const double xd = x * f + 2.0 * model.p1 * x * y + model.p2 * (r2 + 2.0 * x * x);
                const double yd = y * f + model.p1 * (r2 + 2.0 * y * y) + 2.0 * model.p2 * x * y;
                *uv++ = static_cast<float>((model.fx * xd + model.px) / w);
                *uv++ = static_cast<float>((model.fy * yd + model.py) / h);
            } else {
                // Radially about the picture's centre, in pixels.
                const float x = w * (a - 0.5f);
                const float y = h * (b - 0.5f);
                const float r2 = x * x + y * y;
                // Here r2 is in square pixels, so the coefficients are far smaller than in the
                // OpenCV branch. For a 640 wide picture at a = 1, b = 0.5, r2 is 102400; a1 =
                // -0.000001 and a2 = 0 give f = 0.8976 and u = 0.9488. Focal lengths, principal
                // point and tangential terms play no part.
                const double f = 1.0 + model.a1 * r2 + model.a2 * r2 * r2;
                *uv++ = static_cast<float>((a - 0.5f) * f + 0.5f);
                *uv++ = static_cast<float>((b - 0.5f) * f + 0.5f);
            }
        }
    }
    coordinates->unlock();
}

// Nulling the pointers makes repeated calls harmless and tells _updateRenderQueue that there is
// nothing to draw.
void moxcBackgroundVideoSupport::deleteGeometry() {
    OGRE_DELETE mRenderOp.vertexData;
    OGRE_DELETE mRenderOp.indexData;
    mRenderOp.vertexData = nullptr;
    mRenderOp.indexData = nullptr;
}

void moxcBackgroundVideoSupport::getWorldTransforms(Ogre::Matrix4* xform) const { *xform = Ogre::Matrix4::IDENTITY; }

// A constant is enough, since the render queue group, not the distance, puts the rectangle behind
// the scene.
Ogre::Real moxcBackgroundVideoSupport::getSquaredViewDepth(const Ogre::Camera*) const { return 0.0f; }

// Any value serves: the box is infinite, the rectangle is never culled.
Ogre::Real moxcBackgroundVideoSupport::getBoundingRadius() const { return 1.0f; }

void moxcBackgroundVideoSupport::_updateRenderQueue(Ogre::RenderQueue* queue) {
    if (mRenderOp.vertexData == nullptr || !mMaterial) return;
    Ogre::SimpleRenderable::_updateRenderQueue(queue);
}

}  // namespace MOX
