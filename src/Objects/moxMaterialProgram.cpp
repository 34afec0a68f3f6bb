// GPU programs of a pass, their named constants, and constants bound to a
// camera's or an object's quantity that are written again before every frame.

#include <OgreGpuProgram.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cstdint>

#include "Coeur/Base/zeResult.h"
#include "src/Managers/moxEventManager.h"
#include "src/Objects/moxCamera.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

using Parameters = Ogre::GpuProgramParametersSharedPtr;

// One list serves all materials, so code that works for a single material has to compare the
// binding's material field. Being a local static, it is built on first use. The reference is
// mutable, and adding or erasing entries invalidates references and iterators into it.
std::vector<moxcMaterial::ProgramParameterBinding>& programParameterBindings() {
    static std::vector<moxcMaterial::ProgramParameterBinding> bindings;
    return bindings;
}

// The mark that the updater is installed, and the scene whose PRERENDER runs it.
bool g_bindingUpdaterInstalled = false;
// This can stay set while the installed mark is false: after the last binding is removed, the
// function is still registered on this scene, and installBindingUpdater relies on that. The
// pointer does not own the scene.
moxcScene* g_updaterScene = nullptr;
moxcObject::DependencyListener* g_updaterSceneListener = nullptr;

// On the updater's scene: when it goes, so does the updater, and the next binding installs it again.
class UpdaterSceneListener : public moxcObject::DependencyListener {
public:
    // The null dependent means that no material stands behind this listener. installBindingUpdater
    // has to pass the same null when it takes the listener off.
    explicit UpdaterSceneListener(moxcScene* scene) : DependencyListener(scene, nullptr) {}
    void targetDestroyed() override {
        // All three are cleared together. A scene pointer left behind could make
        // installBindingUpdater believe that the function is still registered.
        g_updaterScene = nullptr;
        g_updaterSceneListener = nullptr;
        g_bindingUpdaterInstalled = false;
    }
};

// The pass's parameters of one program kind; null without such a program.
Parameters programParameters(Ogre::Pass* pass, bool vertex) {
    // The has-program test comes first because Ogre treats asking for the parameters of an absent
    // program as an error. Callers test the empty pointer instead.
    if (vertex) {
        return pass->hasVertexProgram() ? pass->getVertexProgramParameters() : Parameters();
    }
    return pass->hasFragmentProgram() ? pass->getFragmentProgramParameters() : Parameters();
}

// Whether a constant lives in the store of that value type.
bool storedAs(const Ogre::GpuConstantDefinition& definition, float) { return definition.isFloat(); }
// The unnamed second argument is only a tag: passing T() selects the overload for the element
// type. The range test needs the four int types to be consecutive in Ogre's enumeration, and it
// refuses samplers and other types outside it.
bool storedAs(const Ogre::GpuConstantDefinition& definition, int) {
    return definition.constType >= Ogre::GCT_INT1 && definition.constType <= Ogre::GCT_INT4;
}

// Points into the parameters' own store, so it is good only while the parameters live and their
// store is not resized. The tag argument picks the store, as in storedAs.
const float* storePointer(const Ogre::GpuProgramParameters& parameters, std::size_t index, float) {
    return parameters.getFloatPointer(index);
}
const int* storePointer(const Ogre::GpuProgramParameters& parameters, std::size_t index, int) {
    return parameters.getIntPointer(index);
}

// The cast is unchecked. It holds because the public methods that choose this writer accept only a
// moxcCamera; the object writers further down depend on moxcObject3D in the same way.
void writeViewProjection(const Parameters& parameters, moxcObject* source, const std::string& name) {
    parameters->setNamedConstant(name, static_cast<moxcCamera*>(source)->getViewProjectionMatrix());
}
void writeView(const Parameters& parameters, moxcObject* source, const std::string& name) {
    parameters->setNamedConstant(name, static_cast<moxcCamera*>(source)->getViewMatrix());
}
void writeProjection(const Parameters& parameters, moxcObject* source, const std::string& name) {
    parameters->setNamedConstant(name, static_cast<moxcCamera*>(source)->getProjectionMatrix());
}
void writeWorldMatrix(const Parameters& parameters, moxcObject* source, const std::string& name) {
    parameters->setNamedConstant(name, static_cast<moxcObject3D*>(source)->getFullTransform());
}
void writeWorldPosition(const Parameters& parameters, moxcObject* source, const std::string& name) {
    // The position is sent as a point with w set to 1, for example (2, 3, 4) as (2, 3, 4, 1), so
    // that a 4x4 matrix in the program applies its translation to it.
    const Ogre::Vector3 position = static_cast<moxcObject3D*>(source)->getPosition(nullptr);
    parameters->setNamedConstant(name, Ogre::Vector4(position.x, position.y, position.z, 1.0f));
}

// Program kind and writer are template arguments, so each combination becomes a plain function
// whose address can be stored in a binding, with no further state to keep.
template <bool Vertex, void (*Write)(const Parameters&, moxcObject*, const std::string&)>
int updateBinding(Ogre::Pass* pass, moxcObject* source, const std::string& name) {
    // The parameters are fetched on each run and not kept in the binding, so a parameter set
    // replaced by setProgram is picked up at the next update.
    const Parameters parameters = programParameters(pass, Vertex);
    if (!parameters) {
        // The updater keeps a binding only when this function returns 0, so a pass that has lost
        // its program also loses the binding.
        return ZE::ZE_FAILED;
    }
    // Ogre throws when the program has no constant of this name. Both callers catch that:
    // bindParameter then records nothing, and the updater drops the binding.
    Write(parameters, source, name);
    return 0;
}

}  // namespace

// On a binding's source: the going source is cleared from its bindings.
class moxcMaterial::DepBindingSourceListener : public DependencyListener {
public:
    // The source and material pair given here is the one releaseSource later uses to take the
    // listener off.
    DepBindingSourceListener(moxcObject* source, moxcMaterial* material) : DependencyListener(source, material) {}
    void targetDestroyed() override {
        // The entry is only emptied, not erased. The next updater run sees the null source and
        // removes it, and with the listener null too, releaseSource does not try to take off a
        // listener from a source that is gone.
        for (ProgramParameterBinding& binding : programParameterBindings()) {
            if (binding.listener == this) {
                binding.source = nullptr;
                binding.listener = nullptr;
            }
        }
    }
};

namespace {

// Takes a binding's listener off its source.
void releaseSource(moxcMaterial::ProgramParameterBinding& binding) {
    // A source that has already gone has cleared both pointers, so there is nothing to take off.
    // Clearing them below makes a second call harmless.
    if (binding.source != nullptr && binding.listener != nullptr) {
        moxcObject::removeDependencyListener(binding.source, binding.material, binding.listener);
    }
    binding.source = nullptr;
    binding.listener = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Programs and constants

void moxcMaterial::setProgram(const char* logName, bool vertex, const std::string& name, bool resetParameters,
                              unsigned int pass, unsigned int tech) {
    Ogre::Pass* found = findPass(logName, pass, tech);
    if (found == nullptr) {
        return;
    }
    if (vertex) {
        found->setVertexProgram(name, resetParameters);
    } else {
        found->setFragmentProgram(name, resetParameters);
    }
    // Without a reset the parameters stay as Ogre left them. A pass that has no program after the
    // assignment, as with an empty name, has nothing to create parameters from.
    if (!resetParameters || !(vertex ? found->hasVertexProgram() : found->hasFragmentProgram())) {
        return;
    }
    const Ogre::GpuProgramPtr& program = vertex ? found->getVertexProgram() : found->getFragmentProgram();
    // A new set drops the constants written by hand before, so they must be set again. Bound
    // constants return at the next updater run.
    const Parameters parameters = program->createParameters();
    if (vertex) {
        found->setVertexProgramParameters(parameters);
    } else {
        found->setFragmentProgramParameters(parameters);
    }
}

void moxcMaterial::setVertexProgram(const std::string& name, bool resetParameters, const unsigned int& pass,
                                    const unsigned int& tech) {
    setProgram("setVertexProgram ", true, name, resetParameters, pass, tech);
}

void moxcMaterial::setFragmentProgram(const std::string& name, bool resetParameters, const unsigned int& pass,
                                      const unsigned int& tech) {
    setProgram("setFragmentProgram ", false, name, resetParameters, pass, tech);
}

// T decides both which store is accepted and how the values are written. Pass, program, empty
// input, name and type are checked in that order, and nothing is written unless all of them hold.
template <typename T>
void moxcMaterial::setProgramParameter(const char* operation, const char* failureId, bool vertex,
                                       const std::string& name, const std::vector<T>& values, unsigned int pass,
                                       unsigned int tech) {
    // Kept in a variable because findPass and logFailure receive its c_str(), which must outlive
    // those calls.
    const std::string logName = std::string(operation) + " ";
    Ogre::Pass* found = findPass(logName.c_str(), pass, tech);
    if (found == nullptr) {
        return;
    }
    const Parameters parameters = programParameters(found, vertex);
    if (!parameters) {
        logFailure("ERR_MATERIALPROGNOVALIDPARAM", logName.c_str());
        return;
    }
    // Empty input changes nothing and logs nothing, but a missing pass or program has been dealt
    // with by then.
    if (values.empty()) {
        return;
    }
    try {
        const Ogre::GpuConstantDefinition& definition = parameters->getConstantDefinition(name);
        // An int constant is refused for float values and the other way round, because the two
        // kinds live in separate stores.
        if (!storedAs(definition, T())) {
            logFailure(failureId, operation, name);
            return;
        }
        // Whole groups of four, the last padded with zeros; never more than the constant holds.
        std::vector<T> groups(values);
        // Rounds the count up to a multiple of four: 5 values give (5 + 3) / 4 * 4 = 8, the last
        // three being zero. If the constant is a single element of size 4, the next line cuts the
        // write to 4.
        groups.resize((values.size() + 3) / 4 * 4, T());
        const std::size_t count = std::min(groups.size(), definition.elementSize * definition.arraySize);
        // The final 1 makes count a number of single values. Ogre's default multiple of 4 would
        // read four times as many and run past the end of groups.
        parameters->setNamedConstant(name, groups.data(), count, 1);
    } catch (const Ogre::Exception&) {
        logFailure(failureId, operation, name);
    }
}

template <typename T>
void moxcMaterial::getProgramParameter(const char* operation, bool vertex, const std::string& name,
                                       std::vector<T>& values, unsigned int pass, unsigned int tech) {
    const std::string logName = std::string(operation) + " ";
    Ogre::Pass* found = findPass(logName.c_str(), pass, tech);
    if (found == nullptr) {
        return;
    }
    const Parameters parameters = programParameters(found, vertex);
    if (!parameters) {
        logFailure("ERR_MATERIALPROGNOVALIDPARAM", logName.c_str());
        return;
    }
    const Ogre::GpuConstantDefinition* definition = nullptr;
    try {
        // The pointer stays usable after the try block because the definition belongs to the
        // parameters, which the local shared pointer holds.
        definition = &parameters->getConstantDefinition(name);
    } catch (const Ogre::Exception&) {
        logFailure("ERR_MATERIALGETPARAM", operation, name);
        return;
    }
    // A constant of the other type leaves values as it was and is not logged, unlike an unknown
    // name.
    if (!storedAs(*definition, T())) {
        return;
    }
    // Four values of each element, fewer when the element itself is smaller.
    const T* data = storePointer(*parameters, definition->physicalIndex, T());
    // An array of three elements of size 4 yields 12 values, while a single 4x4 matrix of size 16
    // yields only its first 4.
    const std::size_t perElement = std::min<std::size_t>(4, definition->elementSize);
    for (std::size_t element = 0; element < definition->arraySize; ++element) {
        // The step is the full element size, not perElement, so that each read starts at the
        // beginning of an element.
        const T* first = data + element * definition->elementSize;
        // Results are appended. A vector that already holds values keeps them in front, so pass an
        // empty one to get this constant alone.
        values.insert(values.end(), first, first + perElement);
    }
}

void moxcMaterial::setVertexProgramFloatParameter(const std::string& name, const std::vector<float>& values,
                                                  const std::uint16_t& pass, const std::uint16_t& tech) {
    // The vector's element type fixes T as float here and as int in the int variants, so the type
    // check follows from the method called.
    setProgramParameter("setVertexProgramFloatParameter", "ERR_MATERIALSETVPPARAM", true, name, values, pass, tech);
}

void moxcMaterial::setFragmentProgramFloatParameter(const std::string& name, const std::vector<float>& values,
                                                    const std::uint16_t& pass, const std::uint16_t& tech) {
    setProgramParameter("setFragmentProgramFloatParameter", "ERR_MATERIALGETPARAM", false, name, values, pass,
                        tech);
}

void moxcMaterial::setVertexProgramIntParameter(const std::string& name, const std::vector<int>& values,
                                                const std::uint16_t& pass, const std::uint16_t& tech) {
    setProgramParameter("setVertexProgramIntParameter", "ERR_MATERIALGETPARAM", true, name, values, pass, tech);
}

void moxcMaterial::setFragmentProgramIntParameter(const std::string& name, const std::vector<int>& values,
                                                  const std::uint16_t& pass, const std::uint16_t& tech) {
    setProgramParameter("setFragmentProgramIntParameter", "ERR_MATERIALGETPARAM", false, name, values, pass, tech);
}

void moxcMaterial::getVertexProgramFloatParameter(const std::string& name, std::vector<float>& values,
                                                  const std::uint16_t& pass, const std::uint16_t& tech) {
    getProgramParameter("getVertexProgramFloatParameter", true, name, values, pass, tech);
}

void moxcMaterial::getFragmentProgramFloatParameter(const std::string& name, std::vector<float>& values,
                                                    const std::uint16_t& pass, const std::uint16_t& tech) {
    getProgramParameter("getFragmentProgramFloatParameter", false, name, values, pass, tech);
}

void moxcMaterial::getVertexProgramIntParameter(const std::string& name, std::vector<int>& values,
                                                const std::uint16_t& pass, const std::uint16_t& tech) {
    getProgramParameter("getVertexProgramIntParameter", true, name, values, pass, tech);
}

void moxcMaterial::getFragmentProgramIntParameter(const std::string& name, std::vector<int>& values,
                                                  const std::uint16_t& pass, const std::uint16_t& tech) {
    getProgramParameter("getFragmentProgramIntParameter", false, name, values, pass, tech);
}

// ---------------------------------------------------------------------------
// Bindings

void moxcMaterial::bindParameter(const char* operation, bool vertex, bool camera, const std::string& name,
                                 moxcObject* source, unsigned int pass, unsigned int tech, BindingUpdate update) {
    const std::string logName = std::string(operation) + " ";
    Ogre::Pass* found = findPass(logName.c_str(), pass, tech);
    if (found == nullptr) {
        return;
    }
    // Checked before the update runs, which is why the update's return value can be ignored below.
    if (!programParameters(found, vertex)) {
        logFailure("ERR_MATERIALPROGNOVALIDPARAM", operation);
        return;
    }
    if (source == nullptr) {
        // The camera flag only chooses the message; the kind of source is fixed by the update
        // function.
        logFailure(camera ? "ERR_MATERIALPROGNOVALIDCAMERA" : "ERR_MATERIALPROGNOVALIDOBJECT", operation);
        return;
    }
    try {
        // The first write happens at once: the constant is right before the next frame, and a name
        // that the program refuses is found before anything is recorded.
        update(found, source, name);
    } catch (const Ogre::Exception&) {
        logFailure("ERR_MATERIALGETPARAM", operation, name);
        return;
    }
    // The raw pointer must be stored in the binding before the move, since the unique_ptr is empty
    // afterwards. The binding only observes the listener, whose ownership passes to
    // addDependencyListener.
    auto listener = std::make_unique<DepBindingSourceListener>(source, this);
    // Indices are stored instead of the pass pointer, so the updater can check that the pass still
    // exists. Earlier bindings of the same name are not looked for; with two of them both are
    // written in list order, and the later one wins.
    programParameterBindings().push_back({source, this, name, pass, tech, update, listener.get()});
    addDependencyListener(source, std::move(listener));
    installBindingUpdater();
}

void moxcMaterial::setCameraViewProjMatrixVProgramParameter(const std::string& name, moxcCamera* camera,
                                                            const unsigned int& pass, const unsigned int& tech) {
    // The vertex flag must agree with the first template argument of updateBinding: bindParameter
    // checks the program by the flag, the update writes by the template argument. The same holds
    // for the methods below.
    bindParameter("setCameraViewProjMatrixVProgramParameter", true, true, name, camera, pass, tech,
                  &updateBinding<true, writeViewProjection>);
}

void moxcMaterial::setCameraViewProjMatrixFProgramParameter(const std::string& name, moxcCamera* camera,
                                                            const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setCameraViewProjMatrixFProgramParameter", false, true, name, camera, pass, tech,
                  &updateBinding<false, writeViewProjection>);
}

void moxcMaterial::setCameraViewMatrixVProgramParameter(const std::string& name, moxcCamera* camera,
                                                        const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setCameraViewMatrixVProgramParameter", true, true, name, camera, pass, tech,
                  &updateBinding<true, writeView>);
}

void moxcMaterial::setCameraViewMatrixFProgramParameter(const std::string& name, moxcCamera* camera,
                                                        const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setCameraViewMatrixFProgramParameter", false, true, name, camera, pass, tech,
                  &updateBinding<false, writeView>);
}

void moxcMaterial::setCameraProjMatrixVProgramParameter(const std::string& name, moxcCamera* camera,
                                                        const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setCameraProjMatrixVProgramParameter", true, true, name, camera, pass, tech,
                  &updateBinding<true, writeProjection>);
}

void moxcMaterial::setCameraProjMatrixFProgramParameter(const std::string& name, moxcCamera* camera,
                                                        const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setCameraProjMatrixFProgramParameter", false, true, name, camera, pass, tech,
                  &updateBinding<false, writeProjection>);
}

void moxcMaterial::setObjectWorldMatrixVProgramParameter(const std::string& name, moxcObject3D* object,
                                                         const unsigned int& pass, const unsigned int& tech) {
    // The second flag is false for object sources, so a null object is logged as a missing object
    // and not as a missing camera.
    bindParameter("setObjectWorldMatrixVProgramParameter", true, false, name, object, pass, tech,
                  &updateBinding<true, writeWorldMatrix>);
}

void moxcMaterial::setObjectWorldMatrixFProgramParameter(const std::string& name, moxcObject3D* object,
                                                         const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setObjectWorldMatrixFProgramParameter", false, false, name, object, pass, tech,
                  &updateBinding<false, writeWorldMatrix>);
}

void moxcMaterial::setObjectWorldPositionVProgramParameter(const std::string& name, moxcObject3D* object,
                                                           const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setObjectWorldPositionVProgramParameter", true, false, name, object, pass, tech,
                  &updateBinding<true, writeWorldPosition>);
}

void moxcMaterial::setObjectWorldPositionFProgramParameter(const std::string& name, moxcObject3D* object,
                                                           const unsigned int& pass, const unsigned int& tech) {
    bindParameter("setObjectWorldPositionFProgramParameter", false, false, name, object, pass, tech,
                  &updateBinding<false, writeWorldPosition>);
}

void moxcMaterial::installBindingUpdater() {
    moxcContext* context = MOX::getContext();
    moxcScene* scene = context != nullptr ? context->getCurrentScene() : nullptr;
    // With no current scene or no event manager the mark stays false, so the next bindParameter
    // call tries again. The binding itself is already in the list.
    if (g_bindingUpdaterInstalled || scene == nullptr || scene->getEventManager() == nullptr) {
        return;
    }
    g_bindingUpdaterInstalled = true;
    // The mark may have been cleared only because the list became empty, with the function still
    // registered. Adding it again would run the updater twice per frame.
    if (scene == g_updaterScene) {
        return;  // still registered there
    }
    // The listener on the earlier scene must go first. Otherwise the end of that scene would clear
    // the pointers and the mark that by then describe the new one.
    if (g_updaterScene != nullptr) {
        moxcObject::removeDependencyListener(g_updaterScene, nullptr, g_updaterSceneListener);
    }
    scene->getEventManager()->addFunction(MOX_SCENE_PRERENDER, &moxcMaterial::updateProgramParameterBindings, 0);
    g_updaterScene = scene;
    auto listener = std::make_unique<UpdaterSceneListener>(scene);
    // Taken before the move below, since the raw pointer is needed later to remove the listener.
    g_updaterSceneListener = listener.get();
    moxcObject::addDependencyListener(scene, std::move(listener));
}

int moxcMaterial::updateProgramParameterBindings() {
    auto& bindings = programParameterBindings();
    // The loop header does not advance, because erasing moves the next binding into the current
    // slot. If the second of three is dropped at index 1, the third is then handled at index 1.
    for (std::size_t index = 0; index < bindings.size();) {
        ProgramParameterBinding& binding = bindings[index];
        // Starts as false, so a missing source, material, technique or pass, a failed update and
        // an exception all end in removal.
        bool keep = false;
        moxcMaterial* material = binding.material;
        if (material != nullptr && binding.source != nullptr && material->m_material) {
            const auto tech = static_cast<std::uint16_t>(binding.tech);
            const auto pass = static_cast<std::uint16_t>(binding.pass);
            // The material may have fewer techniques or passes than when the binding was made, so
            // both indices are checked before Ogre is asked for them.
            Ogre::Technique* technique =
                tech < material->m_material->getNumTechniques() ? material->m_material->getTechnique(tech) : nullptr;
            Ogre::Pass* found =
                technique != nullptr && pass < technique->getNumPasses() ? technique->getPass(pass) : nullptr;
            try {
                keep = found != nullptr && binding.update(found, binding.source, binding.name) == 0;
            } catch (const Ogre::Exception&) {
                // The program refuses the constant now: the binding goes, the frame goes on.
                logFailure("ERR_MATERIALGETPARAM", "updateProgramParameterBindings", binding.name);
            }
        }
        if (keep) {
            ++index;
        } else {
            // The listener comes off before the entry is erased, because the entry holds the
            // pointer needed to remove it. The binding reference is dead after the erase.
            releaseSource(binding);
            bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }
    // When the list runs empty here the mark stays true: the function is still registered, and a
    // later binding is served without a new installation.
    return 0;
}

// Bindings hold a plain pointer to their material, which the updater follows, so they must be
// removed before the material is destroyed.
void moxcMaterial::removeProgramParameterBindings(moxcMaterial* material) {
    auto& bindings = programParameterBindings();
    for (auto binding = bindings.begin(); binding != bindings.end();) {
        if (binding->material == material || binding->material == nullptr) {
            releaseSource(*binding);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            binding = bindings.erase(binding);
        } else {
            ++binding;
        }
    }
    if (bindings.empty()) {
        // Only the mark is cleared; the function and the scene listener remain. The next
        // installation finds the same scene and just sets the mark again, or moves to another
        // scene.
        g_bindingUpdaterInstalled = false;
    }
}

// The list covers all materials, not just one, and may still contain entries whose source is null
// until the updater next runs.
const std::vector<moxcMaterial::ProgramParameterBinding>& moxcMaterial::getProgramParameterBindings() {
    return programParameterBindings();
}

}  // namespace MOX
