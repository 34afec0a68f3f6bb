/*
 * Draws a textured mesh as the output camera sees it into a framebuffer object and reads the
 * pixels back into m_output. The keyframe and mesh setters store their input and clear the bits of
 * m_flags that it makes stale; Prepare, which Render calls first, then does the work that is due.
 * That work projects the vertices into the first keyframe's camera and uploads its picture, once
 * the keyframes are complete. SetTextureImage goes round the keyframes and uploads at once. An
 * upload without a current OpenGL context returns false.
 */
#include "Tracker/DOZ/Tracker/KeyframeRenders/zeKfRenderMesh3D.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "Coeur/Error/zeAssert.h"
#include "Tracker/DOZ/Tracker/KeyframeRenders/zePixelLayout.h"

namespace ZE {

namespace {

// All three bits are needed: 0x10 | 0x20 | 0x40 = 0x70.
constexpr uint32_t kKeyframeComplete = zecKfRenderMesh3D::kKeyframeIntrinsicsSet |
                                       zecKfRenderMesh3D::kKeyframePoseSet | zecKfRenderMesh3D::kKeyframeImageSet;

}  // namespace

// The draw function's parameter checks, reported through the assertion sites.
#define ZE_DRAW_CHECK(condition, text) \
    ZE_ASSERT_MSG(condition, "%s Failed -> %s", ZE_ASSERT_PARAMETER_CHECK, text)

void zeDepthValueRange(int32_t depth, double& minimum, double& maximum) {
    switch (depth) {
        case CV_16U: minimum = 0.0, maximum = 65535.0; break;
        case CV_8S: minimum = -128.0, maximum = 127.0; break;
        case CV_16S: minimum = -32768.0, maximum = 32767.0; break;
        case CV_32F:
        case CV_64F: minimum = 0.0, maximum = 1.0; break;
        default: minimum = 0.0, maximum = 255.0; break;
    }
}

// Corner indices are used unchecked, so each one must lie within the vertex arrays; the vertex
// count is not consulted.
void zeMesh3DTextured_drawGLDirect(bool wireframe, uint32_t /*vertexCount*/, const zeVec3d* vertices,
                                   const zeTexCoord2f* textureCoordinates, int normalMode, const zeVec3d* faceNormals,
                                   const zeVec3d* vertexNormals, uint32_t triangleCount,
                                   const zeTriangle3i* triangles) {
    // Same conditions as the checks below, gathered so that a run that continues past a report
    // returns before it reads a null array.
    const bool ok = vertices != nullptr && textureCoordinates != nullptr &&
                    !(normalMode == 1 && faceNormals == nullptr) && !(normalMode == 2 && vertexNormals == nullptr) &&
                    triangles != nullptr;
    ZE_DRAW_CHECK(vertices != nullptr, "vertexArray pointer shouldn't be NULL!");
    ZE_DRAW_CHECK(textureCoordinates != nullptr, "texCoordArray pointer shouldn't be NULL!");
    ZE_DRAW_CHECK(normalMode != 1 || faceNormals != nullptr, "Normal mode can't be 1 if mesh has no face normal array!");
    ZE_DRAW_CHECK(normalMode != 2 || vertexNormals != nullptr,
                  "Normal mode can't be 2 if mesh has no vertex normal array!");
    ZE_DRAW_CHECK(triangles != nullptr, "triArray pointer shouldn't be NULL!");
    if (!ok) return;
    for (uint32_t i = 0; i < triangleCount; ++i) {
        // One begin/end pair per triangle: GL_LINE_LOOP closes a single loop per pair, so sharing
        // a pair would join separate triangles in wireframe.
        glBegin(wireframe ? GL_LINE_LOOP : GL_TRIANGLES);
        for (int corner = 0; corner < 3; ++corner) {
            const int32_t k = triangles[i][corner];
            switch (normalMode) {
                case 0: glVertex3dv(vertices[k]); break;
                case 1:
                    // The normal set at the first corner stays current for the other two.
                    if (corner == 0) glNormal3dv(faceNormals[i]);
                    glTexCoord2fv(textureCoordinates[k]);
                    glVertex3dv(vertices[k]);
                    break;
                case 2:
                    glNormal3dv(vertexNormals[k]);
                    glTexCoord2fv(textureCoordinates[k]);
                    glVertex3dv(vertices[k]);
                    break;
                default: break;
            }
        }
        glEnd();
    }
}

zecKfRenderMesh3D::zecKfRenderMesh3D() = default;

zecKfRenderMesh3D::~zecKfRenderMesh3D() = default;

void zecKfRenderMesh3D::SetOutputSize(int32_t width, int32_t height) {
    zecKfRender::SetOutputSize(width, height);
    // Three bytes a pixel, to match the GL_RGB read-back in Render.
    AllocateRenderImage(CV_8UC3);
}

void zecKfRenderMesh3D::Prepare() {
    // Without keyframes there is nothing to reload from, and a texture set by SetTextureImage is
    // left alone.
    if (!m_keyframes.empty() && !Has(kTextureUploaded)) prepareTexture();
    AllocateRenderImage(CV_8UC3);
}

void zecKfRenderMesh3D::SetMesh(const zecMesh3D& mesh) {
    m_mesh = std::make_unique<zecMesh3DTextured>(mesh);
    m_mesh->computeBoundingBox();
    m_mesh->setTexturedDrawFunction(zeMesh3DTextured_drawGLDirect);
    m_flags = (m_flags | kMeshSet) & ~uint32_t(kTextureCoordinatesValid);
    // prepareTexture also computes the texture coordinates, and Prepare calls it only while this
    // bit is clear. So with keyframes present the upload must become due again, or the new mesh
    // would never get its coordinates.
    if (!m_keyframes.empty()) m_flags &= ~uint32_t(kTextureUploaded);
}

void zecKfRenderMesh3D::MeshVerticesMoved() {
    // Without keyframes the coordinates were not projected from a camera, so they stay valid when
    // vertices move.
    if (!m_keyframes.empty()) m_flags &= ~uint32_t(kTextureCoordinatesValid | kTextureUploaded);
}

void zecKfRenderMesh3D::SetInputNbKeyframeToBeDefined(int32_t count) {
    m_keyframes.clear();
    // A negative count is taken as 0. With 0 the uploaded bit below is kept, because no keyframe
    // will supply another texture.
    m_keyframes.resize(size_t(std::max(count, 0)));
    m_flags &= ~uint32_t(kKeyframesComplete);
    if (count > 0) m_flags &= ~uint32_t(kTextureUploaded);
}

// Besides returning an index, this refreshes kKeyframesComplete, and some callers want only that.
// Of three keyframes with just the second lacking its image it returns 1; with all complete it
// returns 3. An empty list returns 0 and clears the flag.
int32_t zecKfRenderMesh3D::firstIncompleteKeyframe() {
    const auto incomplete = std::find_if(m_keyframes.begin(), m_keyframes.end(),
                                         [](const Keyframe& k) { return (k.state & kKeyframeComplete) != kKeyframeComplete; });
    const bool complete = incomplete == m_keyframes.end() && !m_keyframes.empty();
    m_flags = complete ? (m_flags | kKeyframesComplete) : (m_flags & ~uint32_t(kKeyframesComplete));
    return int32_t(incomplete - m_keyframes.begin());
}

int32_t zecKfRenderMesh3D::SetInputCamera(int32_t index, const pymProjectivePose& pose) {
    if (index < 0 || index >= GetInputKeyframeCount()) return firstIncompleteKeyframe();
    Keyframe& keyframe = m_keyframes[size_t(index)];
    keyframe.camera.Assign(pose);
    // The image bit is dropped because SetInputImage is what scales the camera to the picture. The
    // order is therefore camera first, picture second; new intrinsics would otherwise keep their
    // own size.
    keyframe.state = (keyframe.state | kKeyframeIntrinsicsSet | kKeyframePoseSet) & ~uint32_t(kKeyframeImageSet);
    m_flags &= ~uint32_t(kTextureCoordinatesValid | kTextureUploaded);
    return firstIncompleteKeyframe();
}

void zecKfRenderMesh3D::SetInputCameraParameters(int32_t index, const zesCameraBaseParameters& camera) {
    SetInputIntrinsics(index, zesScaledCameraParameters(camera));
}

void zecKfRenderMesh3D::SetInputIntrinsics(int32_t index, const zesScaledCameraParameters& camera) {
    if (index < 0 || index >= GetInputKeyframeCount()) return;
    Keyframe& keyframe = m_keyframes[size_t(index)];
    keyframe.camera.SetIntrinsics(camera);
    keyframe.state = (keyframe.state | kKeyframeIntrinsicsSet) & ~uint32_t(kKeyframeImageSet);
    // This keyframe has just lost its image bit, so the complete flag can be cleared without a
    // search.
    m_flags &= ~uint32_t(kTextureCoordinatesValid | kKeyframesComplete | kTextureUploaded);
}

int32_t zecKfRenderMesh3D::SetInputPose(int32_t index, const double R[9], const double t[3]) {
    if (index < 0 || index >= GetInputKeyframeCount()) return firstIncompleteKeyframe();
    Keyframe& keyframe = m_keyframes[size_t(index)];
    keyframe.camera.SetRotationTranslation(R, t);
    // A pose does not affect the picture's scale, so the image bit stays: a complete keyframe
    // remains complete and only the projection is redone.
    keyframe.state |= kKeyframePoseSet;
    m_flags &= ~uint32_t(kTextureCoordinatesValid | kTextureUploaded);
    return firstIncompleteKeyframe();
}

void zecKfRenderMesh3D::SetInputImage(int32_t index, const cv::Mat& picture) {
    if (index < 0 || index >= GetInputKeyframeCount()) return;
    Keyframe& keyframe = m_keyframes[size_t(index)];
    picture.copyTo(keyframe.image);
    keyframe.state |= kKeyframeImageSet;
    pymProjectivePose& camera = keyframe.camera;
    // Rescaling needs intrinsics with a positive size. A 1920 x 1080 camera given a 960 x 540
    // picture is rescaled to 960 x 540, and coordinates projected with the old camera become
    // stale.
    if ((keyframe.state & kKeyframeIntrinsicsSet) && camera.IntrinsicsWidth() > 0 && camera.IntrinsicsHeight() > 0 &&
        (camera.Width() != picture.cols || camera.Height() != picture.rows)) {
        camera.Rescale(picture.cols, picture.rows);
        m_flags &= ~uint32_t(kTextureCoordinatesValid);
    }
    m_flags &= ~uint32_t(kTextureUploaded);
    // Called for its update of kKeyframesComplete; the index is not needed.
    firstIncompleteKeyframe();
}

bool zecKfRenderMesh3D::SetTextureImage(const cv::Mat& picture) {
    // Dropping the keyframes first keeps Prepare from replacing this picture with a keyframe's. It
    // also means Prepare will not retry a failed upload, so the caller has to call again.
    SetInputNbKeyframeToBeDefined(0);
    picture.copyTo(m_textureImage);
    m_flags |= kKeyframesComplete;
    const bool uploaded = upload(m_textureImage);
    if (uploaded) m_flags |= kTextureUploaded;
    return uploaded;
}

void zecKfRenderMesh3D::computeTextureCoordinates() {
    // Texel centres sit half a texel in: pixel u of the picture is at (u + 0.5) / width.
    const pymProjectivePose& camera = m_keyframes.front().camera;
    const double width = camera.Width(), height = camera.Height();
    const zeVec3d* vertices = m_mesh->getVertices();
    for (uint32_t k = 0; k < m_mesh->getVertexCount(); ++k) {
        double u = 0.0, v = 0.0;
        camera.Project(u, v, vertices[k][0], vertices[k][1], vertices[k][2]);
        // With a width of 640, u = 319.5 gives 320 / 640 = 0.5. Nothing is clamped: a vertex that
        // projects outside the picture gets a coordinate outside 0 to 1.
        m_mesh->setTextureCoordinate(k, float((u + 0.5) / width), float((v + 0.5) / height));
    }
    m_flags |= kTextureCoordinatesValid;
}

void zecKfRenderMesh3D::prepareTexture() {
    // Waits for every keyframe, although only the first one supplies the texture.
    if (!Has(kKeyframesComplete)) return;
    const Keyframe& keyframe = m_keyframes.front();
    // Without a mesh the picture is still uploaded; SetMesh later makes the upload due again,
    // which brings the coordinates with it.
    if (m_mesh && !Has(kTextureCoordinatesValid)) computeTextureCoordinates();
    keyframe.image.copyTo(m_textureImage);
    if (upload(m_textureImage)) m_flags |= kTextureUploaded;
}

bool zecKfRenderMesh3D::upload(const cv::Mat& picture) {
    // glGetString returns null when no context is current, which serves as the test for one.
    if (picture.empty() || glGetString(GL_VERSION) == nullptr) return false;
    // Eight bits, three channels: other depths through their value range, grey
    // repeated in every channel, alpha dropped.
    const cv::Mat* eight = &picture;
    if (picture.depth() != CV_8U) {
        double minimum = 0.0, maximum = 0.0;
        zeDepthValueRange(picture.depth(), minimum, maximum);
        // Maps the range onto 0 to 255. For CV_16U the scale is 255 / 65535, so 65535 becomes 255;
        // for CV_8S the scale is 1 and the offset 128, so -128 becomes 0 and 127 becomes 255.
        const double scale = 255.0 / (maximum - minimum);
        picture.convertTo(m_upload8, CV_8U, scale, -minimum * scale);
        eight = &m_upload8;
    }
    // The pointers avoid copies: a picture that already has eight bits and three channels is read
    // in place.
    const cv::Mat* colour = eight;
    if (eight->channels() == 1) {
        cv::cvtColor(*eight, m_upload, cv::COLOR_GRAY2BGR);
        colour = &m_upload;
    } else if (eight->channels() == 4) {
        cv::cvtColor(*eight, m_upload, cv::COLOR_BGRA2BGR);
        colour = &m_upload;
    } else if (eight->channels() != 3) {
        return false;
    }
    bool ok = true;
    if (!m_texture) {
        m_texture = std::make_unique<zecTextureGL>(colour->cols, colour->rows, GL_RGB, false, 0, ok);
    } else if (m_texture->Width() != colour->cols || m_texture->Height() != colour->rows ||
               m_texture->Format() != GL_RGB) {
        ok = m_texture->ChangeTexture(colour->cols, colour->rows, GL_RGB);
    }
    if (!ok) m_texture.reset();  // a texture that failed is made anew next time
    uint8_t* pixels = ok ? m_texture->lock() : nullptr;
    if (pixels == nullptr) return false;
    // Row by row: the picture's rows may be padded, the texture's are not.
    const zePixelCopy copy = g_pixelCopy[pixelLayoutRow(false, false, false, false)][ZE_PIXEL_AS_IS];
    // Texture rows are tightly packed, so 640 pixels take 1920 bytes.
    const size_t rowBytes = size_t(colour->cols) * 3;
    for (int32_t r = 0; r < colour->rows; ++r) copy(pixels + r * rowBytes, colour->ptr<uint8_t>(r), colour->cols, 1);
    return m_texture->unlock();
}

bool zecKfRenderMesh3D::Render(bool /*fill*/, cv::Mat* target) {
    Prepare();
    if (!m_mesh || !Has(kOutputReady) || glGetString(GL_VERSION) == nullptr) return false;
    GLint previousFramebuffer = 0;
    // Read before Bind changes it. glPushAttrib does not save the framebuffer binding, so it is
    // put back by hand on the failure path as well.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    if (!m_framebuffer.Bind(m_outputWidth, m_outputHeight)) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
        return false;
    }
    // Everything changed here is put back afterwards: the context may be shared.
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT |
                 GL_TEXTURE_BIT | GL_HINT_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glViewport(0, 0, m_outputWidth, m_outputHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // Turning fy below mirrors the image and so reverses the winding of the triangles; with
    // culling on, the wrong faces could vanish.
    glDisable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Texel colours replace the fragment colour, so the picture's values are not modulated.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    // OpenGL's window y runs upwards: with fy and cy turned, image row v lands
    // at window height v and the read-back comes out top row first. The half
    // pixel puts pixel (u, v) of the picture at the centre of its fragment.
    pymProjectivePose camera(m_pose);
    zesCameraBaseParameters turned = camera.GetCurrentCameraParameters();
    turned.width = m_outputWidth;
    turned.height = m_outputHeight;
    turned.fx = m_pose.Fx();
    turned.px = m_pose.Cx() + 0.5;
    turned.fy = -m_pose.Fy();
    // Row v gets the turned row H - v - 0.5. With H = 480, row 0 turns to 479.5, half a pixel
    // above the window's bottom edge, which is the centre of the first row glReadPixels returns.
    turned.py = m_outputHeight - m_pose.Cy() - 0.5;
    camera.SetCameraParameters(turned);

    // Depth range around the mesh's bounding sphere.
    zesBoundingBox box;
    m_mesh->getBoundingBox(&box);
    float centre[3];
    box.getCenter(centre);
    const double* R = m_pose.Rotation();
    const double* t = m_pose.Translation();
    // Depth of the box centre in the camera: the third row of the row-major R times the centre,
    // plus t[2].
    const double z = R[6] * centre[0] + R[7] * centre[1] + R[8] * centre[2] + t[2];
    const double radius = box.getRadius();
    // Depth 10 and radius 2 give planes at 8 and 12. Depth 1 and radius 2 would put the near plane
    // at -1, so it is held at 1e-8; the far plane is kept beyond the near one even when the mesh
    // lies behind the camera.
    const double nearPlane = std::max(z - radius, 1e-8), farPlane = std::max(z + radius, nearPlane + 1e-8);
    float projection[16];
    camera.GetGLProjection(projection, m_outputWidth, m_outputHeight, nearPlane, farPlane);
    double modelView[16];
    m_pose.GetGLModelView(modelView);
    glMatrixMode(GL_PROJECTION);
    // The attribute stack does not hold matrices, so each one changed here is pushed and popped
    // separately.
    glPushMatrix();
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelView);

    // Texture coordinates run from 0 to 1; a rectangle texture is addressed in texels.
    const bool rectangle = m_texture && m_texture->Target() != GL_TEXTURE_2D;
    if (rectangle) {
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        // In a rectangle texture 640 texels wide, coordinate 0.5 becomes 320.
        glScalef(float(m_texture->Width()), float(m_texture->Height()), 1.0f);
    }
    if (m_texture) {
        glEnable(m_texture->Target());
        glBindTexture(m_texture->Target(), m_texture->Name());
    }
    // Shows only when there is no texture: the mesh is then drawn plain white.
    glColor3f(1, 1, 1);
    m_mesh->draw(false, 1);
    if (m_texture) glDisable(m_texture->Target());
    glFlush();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    if (rectangle) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    glMatrixMode(GL_MODELVIEW);

    // The default alignment of 4 would pad rows: a width of 642 takes 1926 bytes but would be
    // written as 1928, shifting each later row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);  // the output image is continuous
    glReadPixels(0, 0, m_outputWidth, m_outputHeight, GL_RGB, GL_UNSIGNED_BYTE, m_output.data);
    glPopClientAttrib();
    glPopAttrib();
    // Restored only after the read-back, which takes its pixels from the bound framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    // A deep copy, so the next Render does not change what the caller holds.
    if (target != nullptr) m_output.copyTo(*target);
    return true;
}

}  // namespace ZE
