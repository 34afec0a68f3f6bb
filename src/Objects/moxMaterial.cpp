/*
 * Creates or wraps Ogre materials and edits their techniques, passes and shadow settings by index.
 * Operations reach the engine through a chain, checkMaterial, findTechnique, findPass and
 * findUnit, in which the first step that fails logs the reason and the later ones pass null up.
 * Wrappers of shared engine materials sit in a registry private to this code, so that a scene gets
 * the same object back on each request; a material made by create is not filed there. Before a
 * pass is removed, its texture units are reported to the video textures, which might otherwise
 * keep pointers to them.
 */
#include "src/Objects/moxMaterial.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <map>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxVideoTexture.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const char* const kMaterialPrefix = "ZE/EKELVRA";

// Wrappers made by wrapOgreMaterial, filed under the engine material they share.
std::multimap<const Ogre::Material*, moxcMaterial*>& materialObjectRegistry() {
    // One engine material can have several wrappers, one for each scene that asked for it, hence a
    // multimap. The keys are plain pointers and keep nothing alive; the wrapper's own shared
    // pointer does that.
    static std::multimap<const Ogre::Material*, moxcMaterial*> registry;
    return registry;
}

// The built-in format of a material message identifier: the log name, then the name given (if any).
const char* builtinFormat(const char* identifier) {
    // Formats with a second %s need the logFailure overload that takes a name, because the other
    // one passes only the log name. A new entry must keep to the same argument order.
    static const std::map<std::string, const char*> formats = {
        {"ERR_MATERIALNOTINITIALIZED", "%s: the material has no engine material"},
        {"ERR_MATERIALINVALIDTECHNIQUEINDEX", "%s: no technique of that index in the material"},
        {"ERR_MATERIALNOTECHNIQUE", "%s: the material's technique is missing"},
        {"ERR_MATERIALINVALIDPASSINDEX", "%s: no pass of that index in the technique"},
        {"ERR_MATERIALNOPASS", "%s: the technique's pass is missing"},
        {"ERR_MATERIALNOTUS", "%s: no texture unit of that index in the pass"},
        {"ERR_MATERIALNOTFOUND", "%s: the material %s does not exist"},
        {"ERR_MATERIALPROGNOVALIDPARAM", "%s: the pass has no parameters for that program"},
        {"ERR_MATERIALPROGNOVALIDCAMERA", "%s: no camera to take the value from"},
        {"ERR_MATERIALPROGNOVALIDOBJECT", "%s: no object to take the value from"},
        {"ERR_MATERIALSETVPPARAM", "%s: the vertex program constant %s cannot be written"},
        {"ERR_MATERIALGETPARAM", "%s: the program has no usable constant %s"},
    };
    const auto found = formats.find(identifier);
    // An identifier missing from the table still logs the name of the operation.
    return found != formats.end() ? found->second : "%s";
}

// The engine material of a name in any group; null without one (or without Ogre's material manager).
Ogre::MaterialPtr findEngineMaterial(const std::string& name) {
    Ogre::MaterialManager* manager = Ogre::MaterialManager::getSingletonPtr();
    return manager != nullptr ? manager->getByName(name, Ogre::RGN_AUTODETECT) : Ogre::MaterialPtr();
}

// The units of a pass that goes: no video texture may keep them.
void forgetPassUnits(const moxcContext* context, Ogre::Pass* pass) {
    // Without a context the scene is null, and the units are reported all the same.
    const moxcModule* scene = context != nullptr ? context->getCurrentScene() : nullptr;
    for (unsigned short unit = 0; unit < pass->getNumTextureUnitStates(); ++unit)
        forgetVideoTextureUnit(scene, pass->getTextureUnitState(unit));
}

}  // namespace

void moxcMaterial::logFailure(const char* identifier, const char* logName) {
    ZE_LOG_ERROR(moxPoolFormat(identifier, builtinFormat(identifier)), logName);
}

void moxcMaterial::logFailure(const char* identifier, const char* operation, const std::string& name) {
    ZE_LOG_ERROR(moxPoolFormat(identifier, builtinFormat(identifier)), operation, name.c_str());
}

moxcMaterial::moxcMaterial(moxcContext* context) : moxcObject(context) {}

moxcMaterial::~moxcMaterial() {
    auto& registry = materialObjectRegistry();
    // The registry is ordered by engine material, not by wrapper, so every entry has to be looked
    // at. erase returns the following entry, which keeps the loop valid after a removal.
    for (auto entry = registry.begin(); entry != registry.end();) {
        entry = entry->second == this ? registry.erase(entry) : std::next(entry);
    }
    m_material.reset();
    // The bindings hold plain pointers to their material, so those of this object must go before
    // it does, or the next update would use a dead material.
    removeProgramParameterBindings(this);
}

const std::string& moxcMaterial::getClassName() const {
    static const std::string name = "material";
    return name;
}

int moxcMaterial::getClassID() const { return MOX_CLASS_MATERIAL; }

void moxcMaterial::create() {
    Ogre::MaterialManager* manager = Ogre::MaterialManager::getSingletonPtr();
    // Without Ogre's material manager the object stays empty, and later operations on it log the
    // same identifier and change nothing.
    if (manager == nullptr) {
        logFailure("ERR_MATERIALNOTINITIALIZED", "create ");
        return;
    }
    // The material is created as an ordinary, not manually loaded, resource in Ogre's default
    // group, under a generated name so that it cannot clash with one already there.
    m_material = manager->create(ZE::makeUniqueName(kMaterialPrefix, ""), Ogre::RGN_DEFAULT, false, nullptr,
                                 nullptr);
    setName(m_material->getName());
}

moxcMaterial* moxcMaterial::fromOgreMaterial(moxcScene* scene, const Ogre::MaterialPtr& material) {
    if (!material) {
        return nullptr;
    }
    // Only the wrappers of this very engine material are searched, and the owner decides among
    // them. If scenes A and B each have a wrapper, a request for A returns A's, while a request
    // for a third scene C adds a third entry.
    const auto range = materialObjectRegistry().equal_range(material.get());
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (entry->second->getOwner() == scene) {
            return entry->second;
        }
    }
    return wrapOgreMaterial(material, scene);
}

// Always makes a new wrapper, without looking for an existing one; fromOgreMaterial is the way to
// avoid duplicates. The material must not be null, since its name is read here.
moxcMaterial* moxcMaterial::wrapOgreMaterial(const Ogre::MaterialPtr& material, moxcScene* scene) {
    moxcMaterial* object = new moxcMaterial(MOX::getContext());
    // The system flag is added to the flags the object already has.
    object->setFlags(object->getFlags() | MOX_OBJECT_SYSTEM);
    object->setOwner(scene);
    object->m_material = material;
    object->setName(material->getName());
    // Filing the wrapper lets later requests find it; the destructor takes the entry out again.
    materialObjectRegistry().emplace(material.get(), object);
    return object;
}

moxcMaterial* moxcMaterial::fromName(const std::string& name) {
    moxcContext* context = MOX::getContext();
    if (context == nullptr) {
        return nullptr;
    }
    // An unknown name gives a null engine material, which fromOgreMaterial turns into a null
    // result without logging.
    return fromOgreMaterial(context->getCurrentScene(), findEngineMaterial(name));
}

// ---------------------------------------------------------------------------
// The addressing rule

bool moxcMaterial::checkMaterial(const char* logName) const {
    if (!m_material) {
        logFailure("ERR_MATERIALNOTINITIALIZED", logName);
        return false;
    }
    return true;
}

Ogre::Technique* moxcMaterial::findTechnique(const char* logName, unsigned int tech) const {
    if (!checkMaterial(logName)) {
        return nullptr;
    }
    // The range is tested on the full unsigned int before the cast to 16 bits. Otherwise 65536
    // would shrink to 0 and address the first technique.
    if (tech >= m_material->getNumTechniques()) {
        logFailure("ERR_MATERIALINVALIDTECHNIQUEINDEX", logName);
        return nullptr;
    }
    Ogre::Technique* technique = m_material->getTechnique(static_cast<unsigned short>(tech));
    if (technique == nullptr) {
        logFailure("ERR_MATERIALNOTECHNIQUE", logName);
    }
    return technique;
}

Ogre::Pass* moxcMaterial::findPass(const char* logName, unsigned int pass, unsigned int tech) const {
    // A failure in the technique step is already logged there, so this method returns without a
    // second message.
    Ogre::Technique* technique = findTechnique(logName, tech);
    if (technique == nullptr) {
        return nullptr;
    }
    if (pass >= technique->getNumPasses()) {
        logFailure("ERR_MATERIALINVALIDPASSINDEX", logName);
        return nullptr;
    }
    Ogre::Pass* found = technique->getPass(static_cast<unsigned short>(pass));
    if (found == nullptr) {
        logFailure("ERR_MATERIALNOPASS", logName);
    }
    return found;
}

Ogre::TextureUnitState* moxcMaterial::findUnit(const char* logName, unsigned int unit, unsigned int pass,
                                               unsigned int tech) const {
    Ogre::Pass* found = findPass(logName, pass, tech);
    if (found == nullptr) {
        return nullptr;
    }
    // An index past the end and an empty slot both end as null and share one message. With three
    // units, index 3 is already refused.
    Ogre::TextureUnitState* state =
        unit < found->getNumTextureUnitStates() ? found->getTextureUnitState(static_cast<unsigned short>(unit))
                                                : nullptr;
    if (state == nullptr) {
        logFailure("ERR_MATERIALNOTUS", logName);
    }
    return state;
}

// Meaningful only after findPass has returned null: it tells a missing engine material from a bad
// index, which the null alone does not.
int moxcMaterial::passFailureCode() const { return m_material ? ZE::ZE_BAD_INDEX : ZE::ZE_NOT_INITIALIZED; }

// ---------------------------------------------------------------------------
// Techniques and passes

int moxcMaterial::getTechniquesCount() {
    // Failure gives ZE_FAILED rather than a count of 0, so callers should test for it before
    // looping.
    if (!checkMaterial("getTechniquesCount")) return ZE::ZE_FAILED;
    return m_material->getNumTechniques();
}

int moxcMaterial::getPassesCount(const std::uint16_t& tech) {
    Ogre::Technique* technique = findTechnique("getPassesCount", tech);
    if (technique == nullptr) return ZE::ZE_FAILED;
    return technique->getNumPasses();
}

int moxcMaterial::addTechnique() {
    if (!checkMaterial("addTechnique")) {
        return ZE::ZE_FAILED;
    }
    m_material->createTechnique();
    // Ogre appends the new technique, so its index is the new count less one: with two techniques
    // before, the count becomes 3 and the result is 2.
    return m_material->getNumTechniques() - 1;
}

void moxcMaterial::removeTechnique(const std::uint16_t& tech) {
    if (Ogre::Technique* technique = findTechnique("removeTechnique", tech)) {
        // The units of every pass must be reported while the technique still exists, because
        // removeTechnique destroys them. Techniques behind the removed one move down by one index,
        // so indices kept by callers go stale.
        for (unsigned short pass = 0; pass < technique->getNumPasses(); ++pass)
            forgetPassUnits(m_context, technique->getPass(pass));
        m_material->removeTechnique(tech);
    }
}

int moxcMaterial::addPass(const std::uint16_t& tech) {
    Ogre::Technique* technique = findTechnique("addPass", tech);
    if (technique == nullptr) {
        return ZE::ZE_FAILED;
    }
    technique->createPass();
    // As with techniques, the new pass is the last one, and its index is the count less one.
    return technique->getNumPasses() - 1;
}

void moxcMaterial::removePass(const std::uint16_t& pass, const std::uint16_t& tech) {
    if (Ogre::Pass* found = findPass("removePass", pass, tech)) {
        // Reported before the removal, while the unit pointers are still valid. Later passes of
        // the technique then move down by one.
        forgetPassUnits(m_context, found);
        // findPass has already checked both indices, so the technique can be fetched again without
        // a test.
        m_material->getTechnique(tech)->removePass(pass);
    }
}

// ---------------------------------------------------------------------------
// Shadows

void moxcMaterial::setReceiveShadows(bool flag) {
    // This setting belongs to the whole material, so no technique or pass is addressed.
    if (checkMaterial("setReceiveShadows ")) {
        m_material->setReceiveShadows(flag);
    }
}

bool moxcMaterial::getReceiveShadows() {
    // The check comes first and stops the evaluation, so a missing engine material is logged and
    // reads as false.
    return checkMaterial("getReceiveShadows ") && m_material->getReceiveShadows();
}

void moxcMaterial::setTransparencyCastsShadows(bool flag) {
    if (checkMaterial("setTransparencyCastsShadows ")) {
        m_material->setTransparencyCastsShadows(flag);
    }
}

bool moxcMaterial::getTransparencyCastsShadows() {
    return checkMaterial("getTransparencyCastsShadows ") && m_material->getTransparencyCastsShadows();
}

void moxcMaterial::setShadowMaterial(const char* operation, const std::string& name, const std::uint16_t& tech,
                                     bool caster) {
    // The shadow material is looked up before the technique. If both the name and the index are
    // wrong, only the unknown name is logged.
    Ogre::MaterialPtr shadow = findEngineMaterial(name);
    if (!shadow) {
        logFailure("ERR_MATERIALNOTFOUND", operation, name);
        return;
    }
    // The technique messages use the operation's name with a trailing blank, while the lookup
    // message above uses it without. The string is a local so that the pointer passed on stays
    // valid during the call.
    const std::string logName = std::string(operation) + " ";
    Ogre::Technique* technique = findTechnique(logName.c_str(), tech);
    if (technique == nullptr) {
        return;
    }
    // Both public setters come here and differ only in this flag: true fills the technique's
    // caster slot, false its receiver slot.
    if (caster) {
        technique->setShadowCasterMaterial(shadow);
    } else {
        technique->setShadowReceiverMaterial(shadow);
    }
}

void moxcMaterial::setShadowCasterMaterial(const std::string& name, const std::uint16_t& tech) {
    setShadowMaterial("setShadowCasterMaterial", name, tech, true);
}

void moxcMaterial::setShadowReceiverMaterial(const std::string& name, const std::uint16_t& tech) {
    setShadowMaterial("setShadowReceiverMaterial", name, tech, false);
}

std::string moxcMaterial::getShadowCasterMaterial(const std::uint16_t& tech) {
    Ogre::Technique* technique = findTechnique("getShadowCasterMaterial ", tech);
    // An empty result stands for a bad index, which is logged, as well as for a technique without
    // a caster material, which is not.
    if (technique == nullptr) {
        return "";
    }
    Ogre::MaterialPtr shadow = technique->getShadowCasterMaterial();
    return shadow ? shadow->getName() : "";
}

std::string moxcMaterial::getShadowReceiverMaterial(const std::uint16_t& tech) {
    Ogre::Technique* technique = findTechnique("getShadowReceiverMaterial ", tech);
    if (technique == nullptr) {
        return "";
    }
    Ogre::MaterialPtr shadow = technique->getShadowReceiverMaterial();
    // The slot may be empty, so the pointer is tested before its name is read.
    return shadow ? shadow->getName() : "";
}

}  // namespace MOX
