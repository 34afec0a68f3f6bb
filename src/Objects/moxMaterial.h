#pragma once

// The scenario object that stands for one Ogre material: a fresh engine material
// of its own (create) or a shared one wrapped for a scene (wrapOgreMaterial).
// Every operation addresses a technique, a pass and a texture unit by index; a
// bad index or a missing engine object is logged at error level and changes
// nothing.

#include <cstdint>
#include <string>
#include <vector>

#include <OgreMaterial.h>

#include "src/Objects/moxObject.h"

namespace Ogre {
class Pass;
class Technique;
class TextureUnitState;
}  // namespace Ogre

namespace MOX {

class moxcCamera;
class moxcObject3D;
class moxcScene;
class moxcTexture;

class moxcMaterial : public moxcObject {
public:
    explicit moxcMaterial(moxcContext* context);
    ~moxcMaterial() override;

    const std::string& getClassName() const override;  // "material"
    int getClassID() const override;                   // 48
    // A new engine material named "ZE/EKELVRA" + eight hexadecimal digits; the object takes its name.
    void create() override;

    // The engine material (null before create or wrapping).
    const Ogre::MaterialPtr& getOgreMaterial() const { return m_material; }

    // The scene's wrapper of an engine material, made when the scene has none yet (null for none).
    static moxcMaterial* fromOgreMaterial(moxcScene* scene, const Ogre::MaterialPtr& material);
    // A new run-time wrapper owned by the scene, sharing the engine material.
    static moxcMaterial* wrapOgreMaterial(const Ogre::MaterialPtr& material, moxcScene* scene);
    // The current scene's wrapper of the engine material of that name; null when there is none.
    static moxcMaterial* fromName(const std::string& name);

    // Techniques and passes.
    int getTechniquesCount();
    int getPassesCount(const std::uint16_t& tech);
    int addTechnique();
    void removeTechnique(const std::uint16_t& tech);
    int addPass(const std::uint16_t& tech);
    void removePass(const std::uint16_t& pass, const std::uint16_t& tech);

    // Shadows.
    void setReceiveShadows(bool flag);
    bool getReceiveShadows();
    void setTransparencyCastsShadows(bool flag);
    bool getTransparencyCastsShadows();
    void setShadowCasterMaterial(const std::string& name, const std::uint16_t& tech);
    std::string getShadowCasterMaterial(const std::uint16_t& tech);
    void setShadowReceiverMaterial(const std::string& name, const std::uint16_t& tech);
    std::string getShadowReceiverMaterial(const std::uint16_t& tech);

    // Pass state (values are Ogre's own numberings unless noted).
    void setDiffuse(const float& r, const float& g, const float& b, const float& a, const std::uint16_t& pass,
                    const std::uint16_t& tech);
    void getDiffuse(float& r, float& g, float& b, float& a, const std::uint16_t& pass, const std::uint16_t& tech);
    void getDiffuse(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech);
    void setAmbient(const float& r, const float& g, const float& b, const std::uint16_t& pass,
                    const std::uint16_t& tech);
    void getAmbient(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech);
    void setSpecular(const float& r, const float& g, const float& b, const float& a, const std::uint16_t& pass,
                     const std::uint16_t& tech);
    void getSpecular(float& r, float& g, float& b, float& a, const std::uint16_t& pass, const std::uint16_t& tech);
    void getSpecular(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech);
    void setShininess(const float& value, const std::uint16_t& pass, const std::uint16_t& tech);
    float getShininess(const std::uint16_t& pass, const std::uint16_t& tech);
    void setEmissive(const float& r, const float& g, const float& b, const std::uint16_t& pass,
                     const std::uint16_t& tech);
    void getEmissive(float& r, float& g, float& b, const std::uint16_t& pass, const std::uint16_t& tech);
    // 0; ZE_NOT_INITIALIZED without engine material; ZE_BAD_INDEX for a bad index or a missing technique or pass.
    int setAlpha(const double& alpha, const std::uint16_t& pass, const std::uint16_t& tech);
    float getAlpha(const std::uint16_t& pass, const std::uint16_t& tech);
    // 0; ZE_NOT_INITIALIZED without engine material; ZE_BAD_INDEX for a bad index or a missing technique or pass.
    int setSceneBlending(int sourceFactor, int destinationFactor, const std::uint16_t& pass,
                         const std::uint16_t& tech);
    bool isTransparent(const std::uint16_t& pass, const std::uint16_t& tech);
    void setSeparateSceneBlending(const int& colourType, const int& alphaType, const std::uint16_t& pass,
                                  const std::uint16_t& tech);
    void setDepthCheckEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech);
    bool getDepthCheckEnabled(const std::uint16_t& pass, const std::uint16_t& tech);
    void setDepthWriteEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech);
    bool getDepthWriteEnabled(const std::uint16_t& pass, const std::uint16_t& tech);
    void setDepthFunction(const int& function, const std::uint16_t& pass, const std::uint16_t& tech);
    int getDepthFunction(const std::uint16_t& pass, const std::uint16_t& tech);
    void setColourWriteEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech);
    bool getColourWriteEnabled(const std::uint16_t& pass, const std::uint16_t& tech);
    // Setters take Ogre's numbering (1 none, 2 clockwise/back, 3 anticlockwise/front);
    // getters give one lower (0 none, 1, 2), any other value reads as 1.
    void setHardwareCullingMode(const int& mode, const std::uint16_t& pass, const std::uint16_t& tech);
    int getHardwareCullingMode(const std::uint16_t& pass, const std::uint16_t& tech);
    void setSoftwareCullingMode(const int& mode, const std::uint16_t& pass, const std::uint16_t& tech);
    int getSoftwareCullingMode(const std::uint16_t& pass, const std::uint16_t& tech);
    void setLightingEnabled(const bool& flag, const std::uint16_t& pass, const std::uint16_t& tech);
    bool getLightingEnabled(const std::uint16_t& pass, const std::uint16_t& tech);
    void setDepthBias(const float& constantBias, const float& slopeScaleBias, const std::uint16_t& pass,
                      const std::uint16_t& tech);
    void getDepthBias(float& constantBias, float& slopeScaleBias, const std::uint16_t& pass,
                      const std::uint16_t& tech);

    // Texture units. setTexture: 0; ZE_FAILED for a technique or pass index out of range; ZE_NOT_INITIALIZED otherwise.
    int setTexture(moxcTexture* texture, const std::uint16_t& unit, const std::uint16_t& pass,
                   const std::uint16_t& tech);
    // A negative unit sets the filtering of every unit of the pass.
    void setTextureFiltering(int filter, const int& unit, const std::uint16_t& pass, const std::uint16_t& tech);
    void setTextureCoordSet(const int& set, const std::uint16_t& unit, const unsigned int& pass,
                            const unsigned int& tech);
    unsigned int getTextureCoordSet(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    void setTextureScroll(const float& u, const float& v, const std::uint16_t& unit, const unsigned int& pass,
                          const unsigned int& tech);
    void setTextureUScroll(const float& u, const std::uint16_t& unit, const unsigned int& pass,
                           const unsigned int& tech);
    void setTextureVScroll(const float& v, const std::uint16_t& unit, const unsigned int& pass,
                           const unsigned int& tech);
    float getTextureUScroll(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    float getTextureVScroll(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    void setTextureUScale(const float& value, const std::uint16_t& unit, const unsigned int& pass,
                          const unsigned int& tech);
    void setTextureVScale(const float& value, const std::uint16_t& unit, const unsigned int& pass,
                          const unsigned int& tech);
    void setTextureScale(const float& u, const float& v, const std::uint16_t& unit, const unsigned int& pass,
                         const unsigned int& tech);
    float getTextureUScale(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    float getTextureVScale(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    // Radians in; degrees out.
    void setTextureRotate(const float& angle, const std::uint16_t& unit, const unsigned int& pass,
                          const unsigned int& tech);
    float getTextureRotate(const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);
    void setTextureScrollAnimation(const float& uSpeed, const float& vSpeed, const std::uint16_t& unit,
                                   const unsigned int& pass, const unsigned int& tech);
    void setTextureRotateAnimation(const float& speed, const std::uint16_t& unit, const unsigned int& pass,
                                   const unsigned int& tech);
    void setTextureAlphaOperation(const int& operation, const int& source1, const int& source2,
                                  const float& argument1, const float& argument2, const float& manualBlend,
                                  const std::uint16_t& unit, const unsigned int& pass, const unsigned int& tech);

    // GPU programs of a pass; an empty name removes the program. With reset, the
    // pass gets a fresh parameter set of the new program. An unknown program's
    // engine exception reaches the caller.
    void setVertexProgram(const std::string& name, bool resetParameters, const unsigned int& pass,
                          const unsigned int& tech);
    void setFragmentProgram(const std::string& name, bool resetParameters, const unsigned int& pass,
                            const unsigned int& tech);
    // Named constants, written in groups of four (the last group padded with zeros,
    // never beyond the constant's own size); getters append four values per element.
    void setVertexProgramFloatParameter(const std::string& name, const std::vector<float>& values,
                                        const std::uint16_t& pass, const std::uint16_t& tech);
    void setFragmentProgramFloatParameter(const std::string& name, const std::vector<float>& values,
                                          const std::uint16_t& pass, const std::uint16_t& tech);
    void setVertexProgramIntParameter(const std::string& name, const std::vector<int>& values,
                                      const std::uint16_t& pass, const std::uint16_t& tech);
    void setFragmentProgramIntParameter(const std::string& name, const std::vector<int>& values,
                                        const std::uint16_t& pass, const std::uint16_t& tech);
    void getVertexProgramFloatParameter(const std::string& name, std::vector<float>& values,
                                        const std::uint16_t& pass, const std::uint16_t& tech);
    void getFragmentProgramFloatParameter(const std::string& name, std::vector<float>& values,
                                          const std::uint16_t& pass, const std::uint16_t& tech);
    void getVertexProgramIntParameter(const std::string& name, std::vector<int>& values, const std::uint16_t& pass,
                                      const std::uint16_t& tech);
    void getFragmentProgramIntParameter(const std::string& name, std::vector<int>& values,
                                        const std::uint16_t& pass, const std::uint16_t& tech);

    // Constants that follow a camera's or an object's quantity: written now and before every frame.
    void setCameraViewProjMatrixVProgramParameter(const std::string& name, moxcCamera* camera,
                                                  const unsigned int& pass, const unsigned int& tech);
    void setCameraViewProjMatrixFProgramParameter(const std::string& name, moxcCamera* camera,
                                                  const unsigned int& pass, const unsigned int& tech);
    void setCameraViewMatrixVProgramParameter(const std::string& name, moxcCamera* camera, const unsigned int& pass,
                                              const unsigned int& tech);
    void setCameraViewMatrixFProgramParameter(const std::string& name, moxcCamera* camera, const unsigned int& pass,
                                              const unsigned int& tech);
    void setCameraProjMatrixVProgramParameter(const std::string& name, moxcCamera* camera, const unsigned int& pass,
                                              const unsigned int& tech);
    void setCameraProjMatrixFProgramParameter(const std::string& name, moxcCamera* camera, const unsigned int& pass,
                                              const unsigned int& tech);
    void setObjectWorldMatrixVProgramParameter(const std::string& name, moxcObject3D* object,
                                               const unsigned int& pass, const unsigned int& tech);
    void setObjectWorldMatrixFProgramParameter(const std::string& name, moxcObject3D* object,
                                               const unsigned int& pass, const unsigned int& tech);
    void setObjectWorldPositionVProgramParameter(const std::string& name, moxcObject3D* object,
                                                 const unsigned int& pass, const unsigned int& tech);
    void setObjectWorldPositionFProgramParameter(const std::string& name, moxcObject3D* object,
                                                 const unsigned int& pass, const unsigned int& tech);

    // Computes a bound quantity and writes it into the pass's program: 0, or ZE_FAILED
    // when the pass has no parameters of that program kind.
    using BindingUpdate = int (*)(Ogre::Pass* pass, moxcObject* source, const std::string& name);
    // One bound constant. A destroyed source is cleared by a dependency listener
    // (owned by the source), and the next update drops the record.
    struct ProgramParameterBinding {
        moxcObject* source = nullptr;
        moxcMaterial* material = nullptr;
        std::string name;
        unsigned int pass = 0;
        unsigned int tech = 0;
        BindingUpdate update = nullptr;
        moxcObject::DependencyListener* listener = nullptr;
    };
    // Hangs the updater on the current scene's PRERENDER once.
    static void installBindingUpdater();
    // Writes every binding, dropping those whose material, pass or source is gone; 0.
    static int updateProgramParameterBindings();
    // Drops the material's bindings (and those without material).
    static void removeProgramParameterBindings(moxcMaterial* material);
    static const std::vector<ProgramParameterBinding>& getProgramParameterBindings();

private:
    class DepBindingSourceListener;

    void setProgram(const char* logName, bool vertex, const std::string& name, bool resetParameters,
                    unsigned int pass, unsigned int tech);
    template <typename T>
    void setProgramParameter(const char* operation, const char* failureId, bool vertex, const std::string& name,
                             const std::vector<T>& values, unsigned int pass, unsigned int tech);
    template <typename T>
    void getProgramParameter(const char* operation, bool vertex, const std::string& name, std::vector<T>& values,
                             unsigned int pass, unsigned int tech);
    void bindParameter(const char* operation, bool vertex, bool camera, const std::string& name,
                       moxcObject* source, unsigned int pass, unsigned int tech, BindingUpdate update);

    // Logs a material message identifier at error level with the operation's log name.
    static void logFailure(const char* identifier, const char* logName);
    // The same with the operation's name and the name it was given (a material or a constant).
    static void logFailure(const char* identifier, const char* operation, const std::string& name);
    // The addressing rule: each logs its failure under the log name and returns null.
    bool checkMaterial(const char* logName) const;
    Ogre::Technique* findTechnique(const char* logName, unsigned int tech) const;
    Ogre::Pass* findPass(const char* logName, unsigned int pass, unsigned int tech) const;
    Ogre::TextureUnitState* findUnit(const char* logName, unsigned int unit, unsigned int pass,
                                     unsigned int tech) const;
    // The result of setAlpha and setSceneBlending for a pass that findPass refused.
    int passFailureCode() const;
    // Recompiles the engine material when the current scene casts shadows.
    void recompileForShadows();
    void setShadowMaterial(const char* operation, const std::string& name, const std::uint16_t& tech,
                           bool caster);

    Ogre::MaterialPtr m_material;
};

}  // namespace MOX
