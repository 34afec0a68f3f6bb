/*
 * Turns the bind elements of a scene description into objects that write animated values into Ogre
 * objects, materials and sounds. createBindings reads an element, picks targets by its attribute
 * and adds a binding per target to the animation record; later updates find the place in the keys,
 * weigh the value and write it. Many bindings note the target's starting value when built, so they
 * have to be built before anything animates it. Nodes, lights, entities and sounds are held as
 * plain pointers and must outlive their bindings, while passes and texture units are looked up
 * again by address.
 */
#include "Scenette/Ogre/zeScenetteBindings.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreParticleSystem.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "Coeur/Sound/zeALSound.h"
#include "Scenette/Ogre/zeParticleController.h"
#include "Scenette/Ogre/zeScenetteKeys.h"

namespace ZE {
namespace zenScenetteBindings {

using S = zecScenette;
using OS = zecOgreScenette;
using Mode = S::Binding::Mode;
using namespace zenScenetteKeys;

namespace {

// The parameters every binding reads from its bind element.
struct Parameters {
    bool reset;
    bool loop;
    float weight;
    // Absolute values replace the target's own; relative ones are added to it or, for node
    // rotations and scales, multiplied onto it.
    Mode mode;

    explicit Parameters(const S::Binding& element)
        : reset(element.parameter<bool>("reset", true)),
          loop(element.parameter<bool>("loop", false)),
          weight(element.parameter<float>("weight", 1.0f)),
          mode(element.parameter<Mode>("mode", zecScenetteEnums::kAbsolute)) {}
};

// State shared by the bindings that keep their own flags. Derived classes set m_length in their
// constructors and supply update and reset; those whose reset does nothing override setEnabled as
// well.
class BaseBinding : public OS::Binding {
public:
    BaseBinding(OS::Animation* animation, const Parameters& parameters)
        : m_loop(parameters.loop), m_reset(parameters.reset), m_weight(parameters.weight), m_animation(animation) {}

    float getLength() const override { return m_length; }
    void setWeight(float weight) override { m_weight = weight; }
    float getWeight() const override { return m_weight; }
    // The common rule: disabling with the reset flag set restores the target.
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (!enabled && m_reset) reset();
    }
    bool isEnabled() const override { return m_enabled; }
    void setLoop(bool loop) override { m_loop = loop; }
    bool getLoop() const override { return m_loop; }

protected:
    // Read at each update, so a weight changed on the animation or on the binding shows at the
    // next one. With an animation at 0.5 and a binding at 0.5 the value counts for 0.25.
    float effectiveWeight() const { return m_animation->weight * m_weight; }

    float m_length = 0.0f;
    bool m_enabled = false;
    bool m_loop;
    bool m_reset;
    float m_weight;
    OS::Animation* m_animation;
};

// A keyed binding: the table, and its length the time of its last key.
template <typename V>
class KeyedBinding : public BaseBinding {
public:
    KeyedBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track)
        : KeyedBinding(animation, parameters, filled(track)) {}
    KeyedBinding(OS::Animation* animation, const Parameters& parameters, KeyTable<V> keys)
        : BaseBinding(animation, parameters), m_keys(std::move(keys)) {
        // back() needs a key: createBindings leaves before making a binding when the track has
        // none. The result is the last key's time only if the keys stand in time order.
        m_length = m_keys.back().first;
    }

protected:
    // A key at time 0 in front when the first key is later.
    void keyAtZero(const V& value) {
        // Gives the stretch before the first key something to start from. Keys at 2 and 5 become
        // 0, 2 and 5, while the length stays 5; a first key at 0 or earlier leaves the table as it
        // is. Insertion moves the keys, so this belongs in constructors, before find has handed
        // out iterators.
        if (m_keys.front().first > 0.0f) m_keys.insert(m_keys.begin(), Key<V>(0.0f, value));
    }
    // The result holds iterators into m_keys: previous at the end means the time is before the
    // first key, next at the end that it is past the last one.
    SearchResult<V> find(float time) const { return search(m_keys, time, m_loop); }
    static KeyTable<V> filled(const S::Track& track) {
        KeyTable<V> keys;
        fill(track, keys);
        return keys;
    }

    KeyTable<V> m_keys;
};

// Node transforms.

class PositionBinding final : public KeyedBinding<Ogre::Vector3> {
public:
    PositionBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                    Ogre::SceneNode* node)
        : KeyedBinding(animation, parameters, track), m_node(node), m_mode(parameters.mode) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? node->getInitialPosition() : Ogre::Vector3::ZERO);
    }

    void update(float time) override {
        const Ogre::Vector3 value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        // translate adds to where the node is now, so a relative binding builds up from update to
        // update unless something puts the node back in between. The absolute branch with a weight
        // below one also starts from the current position and so closes in on the key value step
        // by step.
        if (m_mode == zecScenetteEnums::kRelative)
            m_node->translate(value * w, Ogre::Node::TS_PARENT);
        else
            m_node->setPosition(w == 1.0f ? value : interpolate(m_node->getPosition(), value, w));
    }
    void reset() override { m_node->setPosition(m_node->getInitialPosition()); }

private:
    Ogre::SceneNode* m_node;
    Mode m_mode;
};

class OrientationBinding final : public KeyedBinding<Ogre::Quaternion> {
public:
    OrientationBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                       Ogre::SceneNode* node, bool shortestPath, bool spherical)
        : KeyedBinding(animation, parameters, track),
          m_node(node),
          m_mode(parameters.mode),
          m_shortestPath(shortestPath),
          m_spherical(spherical) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? node->getInitialOrientation()
                                                        : Ogre::Quaternion::IDENTITY);
    }

    void update(float time) override {
        const SearchResult<Ogre::Quaternion> found = find(time);
        Ogre::Quaternion value;
        // Before the first key that key's value holds, past the last key the last value; only
        // between two keys is there a fraction to blend by.
        if (found.previous == m_keys.end())
            value = found.next->second;
        else if (found.next == m_keys.end())
            value = found.previous->second;
        else
            value = blend(found.previous->second, found.next->second, found.fraction);
        const float w = effectiveWeight();
        if (m_mode == zecScenetteEnums::kRelative) {
            // A rotation is not scaled by a factor, so the weight moves it from identity towards
            // the full turn. TS_LOCAL then turns the node about its own axes, on top of its
            // present orientation.
            if (w != 1.0f) value = blend(Ogre::Quaternion::IDENTITY, value, w);
            m_node->rotate(value, Ogre::Node::TS_LOCAL);
        } else {
            m_node->setOrientation(w == 1.0f ? value : blend(m_node->getOrientation(), value, w));
        }
    }
    void reset() override { m_node->setOrientation(m_node->getInitialOrientation()); }

private:
    Ogre::Quaternion blend(const Ogre::Quaternion& a, const Ogre::Quaternion& b, float f) const {
        // Slerp turns at an even speed; nlerp is cheaper and renormalises, but its speed varies
        // along the way. m_shortestPath lets either flip a quaternion so that the turn takes the
        // smaller angle.
        return m_spherical ? Ogre::Quaternion::Slerp(f, a, b, m_shortestPath)
                           : Ogre::Quaternion::nlerp(f, a, b, m_shortestPath);
    }

    Ogre::SceneNode* m_node;
    Mode m_mode;
    bool m_shortestPath;
    bool m_spherical;
};

class ScaleBinding final : public KeyedBinding<Ogre::Vector3> {
public:
    ScaleBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                 Ogre::SceneNode* node)
        : KeyedBinding(animation, parameters, track), m_node(node), m_mode(parameters.mode) {
        // A relative scale is a factor, so its neutral value is 1; a zero would flatten the node
        // to nothing.
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? node->getInitialScale() : Ogre::Vector3::UNIT_SCALE);
    }

    void update(float time) override {
        Ogre::Vector3 value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        if (m_mode == zecScenetteEnums::kRelative) {
            // The weight works on the distance from 1, so a weight of 0 leaves the size unchanged
            // instead of multiplying it by 0.
            if (w != 1.0f) value = interpolate(Ogre::Vector3::UNIT_SCALE, value, w);
            // Multiplies the current scale: a factor of 2 applied on two updates without a reset
            // between them gives 4.
            m_node->scale(value);
        } else {
            m_node->setScale(w == 1.0f ? value : interpolate(m_node->getScale(), value, w));
        }
    }
    void reset() override { m_node->setScale(m_node->getInitialScale()); }

private:
    Ogre::SceneNode* m_node;
    Mode m_mode;
};

// Visibility of a node (in or out of the scene graph) or of an object.
class VisibleBinding final : public KeyedBinding<bool> {
public:
    VisibleBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, OS::Node3D* node)
        : KeyedBinding(animation, withUnitWeight(parameters), track),
          m_node(node),
          m_object(nullptr),
          m_initial(node->isVisible()) {}
    VisibleBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, OS::Object* object)
        : KeyedBinding(animation, withUnitWeight(parameters), track),
          m_node(nullptr),
          m_object(object),
          m_initial(object->isVisible()) {}

    void update(float time) override {
        const SearchResult<bool> found = find(time);
        // Before the first key the target keeps its state. With true at 1 and false at 3, a time
        // of 0.5 writes nothing and a time of 2 writes true.
        if (found.previous == m_keys.end()) return;
        write(found.previous->second);
    }
    void reset() override { write(m_initial); }

private:
    static Parameters withUnitWeight(Parameters parameters) {
        parameters.weight = 1.0f;
        return parameters;
    }
    void write(bool visible) {
        // Exactly one of the two pointers is set, by the constructor used.
        if (m_node)
            m_node->setVisible(visible);
        else
            m_object->setVisible(visible);
    }

    OS::Node3D* m_node;
    OS::Object* m_object;
    bool m_initial;
};

// An animation stored in the entity's mesh.
class MeshBinding final : public OS::Binding {
public:
    // The name is that of an animation stored with the mesh or its skeleton. Length, loop and
    // enabled flag stay in Ogre's animation state; only the reset flag and the weight are kept
    // here.
    MeshBinding(OS::Animation* animation, Ogre::Entity* entity, const std::string& name, const Parameters& parameters,
                bool shortestPath, Ogre::Animation::InterpolationMode interpolation,
                Ogre::Animation::RotationInterpolationMode rotation)
        : m_reset(parameters.reset), m_animation(animation), m_weight(parameters.weight) {
        // Only skeletal animations get the interpolation settings. They are set on the skeleton's
        // shared animation, so other entities with that skeleton get them too, and the last
        // binding built decides.
        if (entity->hasSkeleton() && entity->getSkeleton()->hasAnimation(name)) {
            Ogre::Animation* stored = entity->getSkeleton()->getAnimation(name);
            stored->setInterpolationMode(interpolation);
            stored->setRotationInterpolationMode(rotation);
            for (const auto& track : stored->_getNodeTrackList()) track.second->setUseShortestRotationPath(shortestPath);
        }
        // Also finds vertex animations, which have no skeleton entry; Ogre throws when the entity
        // has no state of that name.
        m_state = entity->getAnimationState(name);
        m_state->setLoop(parameters.loop);
    }

    void update(float time) override {
        // The weight is handed over rather than applied here, since Ogre mixes the enabled states
        // of the entity. Ogre also wraps or clamps the time according to the loop flag.
        m_state->setWeight(m_animation->weight * m_weight);
        m_state->setTimePosition(time);
    }
    float getLength() const override { return m_state->getLength(); }
    void reset() override {}
    void setWeight(float weight) override { m_weight = weight; }
    float getWeight() const override { return m_weight; }
    void setEnabled(bool enabled) override {
        // Without the reset flag a disable is not passed on: Ogre's state stays on, the last pose
        // holds, and isEnabled still answers true.
        if (enabled || m_reset) m_state->setEnabled(enabled);
    }
    bool isEnabled() const override { return m_state->getEnabled(); }
    void setLoop(bool loop) override { m_state->setLoop(loop); }
    bool getLoop() const override { return m_state->getLoop(); }

private:
    Ogre::AnimationState* m_state;
    bool m_reset;
    OS::Animation* m_animation;
    float m_weight;
};

// Switched targets: the play state of a sound, the emission of a particle system.

class Media {
public:
    virtual ~Media() = default;
    virtual void setStatus(int status) = 0;
    virtual int getStatus() = 0;
};

class SoundMedia final : public Media {
public:
    explicit SoundMedia(zecALSound* sound) : m_sound(sound) {}

    void setStatus(int status) override {
        switch (status) {
            case ZEOS::kMediaPause:
                if (!m_sound->isPaused()) m_sound->pause();
                break;
            case ZEOS::kMediaStop:
                m_sound->stop();
                break;
            case ZEOS::kMediaPlay:
            case ZEOS::kMediaLoop:
                // play is called only on a sound that is not playing, while the loop flag is
                // written either way, so a key can switch between play and loop without a second
                // play call.
                if (!m_sound->isPlaying()) m_sound->play();
                m_sound->setLoop(status == ZEOS::kMediaLoop);
                break;
            default:
                break;
        }
    }
    int getStatus() override {
        // Playing is tested first, then paused; neither means stopped. The answer is never
        // kMediaUnknown, so an unknown key differs on every update and ends in the default case of
        // setStatus.
        if (m_sound->isPlaying()) return m_sound->getLoop() ? ZEOS::kMediaLoop : ZEOS::kMediaPlay;
        return m_sound->isPaused() ? ZEOS::kMediaPause : ZEOS::kMediaStop;
    }

private:
    zecALSound* m_sound;
};

// Unit weight, no mode: status bindings switch, they do not blend.
Parameters statusParameters(const S::Binding& element) {
    Parameters parameters(element);
    parameters.weight = 1.0f;
    return parameters;
}

class MediaStatusBinding final : public KeyedBinding<ZEOS::MediaStatus> {
public:
    MediaStatusBinding(OS::Animation* animation, const S::Binding& element, const S::Track& track, zecALSound* sound)
        : KeyedBinding(animation, statusParameters(element), track), m_media(new SoundMedia(sound)) {}

    void update(float time) override {
        const SearchResult<ZEOS::MediaStatus> found = find(time);
        if (found.previous == m_keys.end()) return;
        // The comparison is with the sound's live state, not with the last command given, so a
        // sound halted by other code is played again as long as a play key holds.
        if (found.previous->second != m_media->getStatus()) m_media->setStatus(found.previous->second);
    }
    // Resetting the animation alone leaves the sound as it is; it is stopped in setEnabled.
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        // Off means stopped here, whatever the sound was doing when the binding was built.
        if (!enabled && m_reset) m_media->setStatus(ZEOS::kMediaStop);
    }

private:
    std::unique_ptr<Media> m_media;
};

class ParticleStatusBinding final : public KeyedBinding<ZEOS::ParticleController::Status> {
public:
    // The controller takes the system's speed factor at this point as the one a start restores.
    ParticleStatusBinding(OS::Animation* animation, const S::Binding& element, const S::Track& track,
                          Ogre::ParticleSystem* system)
        : KeyedBinding(animation, statusParameters(element), track), m_controller(system) {}

    void update(float time) override {
        const SearchResult<ZEOS::ParticleController::Status> found = find(time);
        if (found.previous == m_keys.end()) return;
        // Called on every update while the key holds; the controller acts only when the stored
        // status differs, so the emitters are not switched again each frame.
        m_controller.setStatus(found.previous->second);
    }
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (!enabled && m_reset) m_controller.stop();
    }

private:
    ZEOS::ParticleController m_controller;
};

// The scene's actions: animations started and stopped at their times, once per build.
class ScenarioBinding final : public BaseBinding {
public:
    // The scene is read only during construction: the entries keep times and pointers, not the
    // actions. The parameters are fixed, since the scenario has no bind element.
    ScenarioBinding(OS& instance, OS::Animation* scenario, const S& scene)
        : BaseBinding(scenario, scenarioParameters()) {
        for (const S::Action& action : scene.actions) {
            int kind;
            if (action.op == "start")
                kind = kStart;
            else if (action.op == "stop")
                kind = kStop;
            else
                continue;
            OS::AnimationMap& animations = instance.animations();
            auto found = animations.find(action.target);
            // A target without an animation of its own gets an empty record, so that each entry
            // has one to switch. Pointers into a std::map stay valid while others are inserted.
            if (found == animations.end())
                found = animations.emplace(action.target, OS::Animation(action.target)).first;
            m_entries.push_back(Entry{action.time, kind, &found->second});
        }
        // Stops before starts at equal times.
        std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            // Works because kStop is the smaller number: a stop and a start of one animation at
            // time 4 run in that order and so restart it. Entries equal in both keep the order of
            // the scene.
            return a.time < b.time || (a.time == b.time && a.action < b.action);
        });
        m_length = m_entries.empty() ? 0.0f : m_entries.back().time;
    }

    void update(float time) override {
        // The cursor only goes forward and reset leaves it alone, so each action runs once, and a
        // long frame catches up on every action it passed.
        for (; m_cursor < m_entries.size() && m_entries[m_cursor].time <= time; ++m_cursor) {
            const Entry& entry = m_entries[m_cursor];
            if (entry.action == kStop) {
                // Taken off the list, or the loop below would write a time into an animation that
                // has just been stopped.
                m_running.erase(entry.animation);
                entry.animation->setEnabled(false);
            } else {
                // A start of an animation already running replaces its start time, so its clock
                // begins again at the action's time.
                m_running[entry.animation] = entry.time;
                entry.animation->setEnabled(true);
            }
        }
        // Each running animation's clock is the scenario time less its start: started at 2, it
        // stands at 3 when the scenario is at 5. A time set on it from elsewhere lasts only until
        // the next update of the scenario.
        for (const auto& running : m_running) running.first->time = time - running.second;
    }
    void reset() override {}
    // Switching the scenario off leaves the animations it started as they are.
    void setEnabled(bool enabled) override { m_enabled = enabled; }

private:
    enum Action { kStop = 0, kStart = 1 };
    struct Entry {
        float time;
        int action;
        OS::Animation* animation;
    };
    static Parameters scenarioParameters() {
        Parameters parameters(S::Binding{});
        parameters.loop = false;
        parameters.reset = false;
        parameters.weight = 1.0f;
        return parameters;
    }

    std::vector<Entry> m_entries;
    size_t m_cursor = 0;
    std::map<OS::Animation*, float> m_running;
};

// Colours of lights and passes, masked by channels.
class ColorBinding : public KeyedBinding<Ogre::ColourValue> {
public:
    // The starting colour comes in as an argument because getColour is virtual and cannot reach
    // the derived class from this constructor. The table comes filled, since the derived class
    // knows how many components its colours have.
    ColorBinding(OS::Animation* animation, const Parameters& parameters, KeyTable<Ogre::ColourValue> keys,
                 const Ogre::ColourValue& initial, const Ogre::ColourValue& mask)
        : KeyedBinding(animation, parameters, std::move(keys)), m_initial(initial), m_mask(mask), m_mode(parameters.mode) {
        // Not Ogre's Black, whose alpha is 1 and would be added to the target.
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? initial : Ogre::ColourValue(0, 0, 0, 0));
    }

    void update(float time) override {
        const Ogre::ColourValue value = valueAt(find(time), m_keys) * m_mask;
        const Ogre::ColourValue current = getColour();
        const float w = effectiveWeight();
        Ogre::ColourValue result;
        if (m_mode == zecScenetteEnums::kRelative) {
            // Adds to the colour as it is now, so relative values add up over updates unless a
            // reset comes between them.
            result = (w != 1.0f ? value * w : value) + current;
        } else {
            // Channels masked out keep their current value: with the mask (1, 0, 0, 1), a key of
            // red 0.8 over a current green of 0.3 gives red 0.8 and green 0.3.
            result = value + current * (Ogre::ColourValue::White - m_mask);
            if (w != 1.0f) result = interpolate(current, result, w);
        }
        setColour(result);
    }
    // Writes all four components back, the masked ones too.
    void reset() override { setColour(m_initial); }
    virtual void setColour(const Ogre::ColourValue& colour) = 0;
    virtual Ogre::ColourValue getColour() const = 0;

protected:
    static KeyTable<Ogre::ColourValue> colours(const S::Track& track, bool fourComponents) {
        KeyTable<Ogre::ColourValue> keys;
        fill(track, keys, fourComponents);
        return keys;
    }

private:
    Ogre::ColourValue m_initial;
    Ogre::ColourValue m_mask;
    Mode m_mode;
};

class LightColorBinding final : public ColorBinding {
public:
    enum Component { kDiffuse = 0, kSpecular = 1 };
    LightColorBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, Ogre::Light* light,
                      Component component, const Ogre::ColourValue& mask)
        : ColorBinding(animation, parameters, colours(track, false), colourOf(light, component), mask),
          m_light(light),
          m_component(component) {}

    void setColour(const Ogre::ColourValue& colour) override {
        if (m_component == kDiffuse)
            m_light->setDiffuseColour(colour);
        else
            m_light->setSpecularColour(colour);
    }
    Ogre::ColourValue getColour() const override { return colourOf(m_light, m_component); }

private:
    static Ogre::ColourValue colourOf(const Ogre::Light* light, Component component) {
        return component == kDiffuse ? light->getDiffuseColour() : light->getSpecularColour();
    }

    Ogre::Light* m_light;
    Component m_component;
};

// Where a pass sits, by material name and indexes: a script may remove passes,
// techniques and units of the material, so a binding finds its own again at each use.
struct PassAddress {
    // Only a name and two indexes are stored, so the address can still be asked after Ogre has
    // deleted the pass it came from.
    std::string material;
    size_t technique;
    unsigned short pass;

    explicit PassAddress(Ogre::Pass* found)
        : material(found->getParent()->getParent()->getName()),
          technique(indexIn(found->getParent())),
          pass(found->getIndex()) {}

    // Null when any step no longer exists.
    Ogre::Pass* find() const {
        Ogre::MaterialPtr found = Ogre::MaterialManager::getSingleton().getByName(material);
        // Tested in this order because the technique count can be asked only of a material that
        // was found.
        if (!found || technique >= found->getTechniques().size()) return nullptr;
        Ogre::Technique* t = found->getTechniques()[technique];
        return pass < t->getNumPasses() ? t->getPass(pass) : nullptr;
    }

private:
    static size_t indexIn(const Ogre::Technique* technique) {
        const Ogre::Material::Techniques& all = technique->getParent()->getTechniques();
        return static_cast<size_t>(std::find(all.begin(), all.end(), technique) - all.begin());
    }
};

struct TextureAddress {
    PassAddress pass;
    unsigned short unit;

    explicit TextureAddress(Ogre::TextureUnitState* state)
        : pass(state->getParent()), unit(state->getParent()->getTextureUnitStateIndex(state)) {}

    Ogre::TextureUnitState* find() const {
        Ogre::Pass* p = pass.find();
        return p != nullptr && unit < p->getNumTextureUnitStates() ? p->getTextureUnitState(unit) : nullptr;
    }
};

class PassColorBinding final : public ColorBinding {
public:
    enum Component { kDiffuse = 0, kSpecular = 1, kSelfIllumination = 2 };
    // Reads four-component keys, unlike the lights, and takes the starting colour straight from
    // the argument, since m_pass is still null here.
    PassColorBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, Ogre::Pass* pass,
                     Component component, const Ogre::ColourValue& mask)
        : ColorBinding(animation, parameters, colours(track, true), colourOf(pass, component), mask),
          m_address(pass),
          m_component(component) {}

    void update(float time) override {
        // Has to precede the base update, whose getColour and setColour use m_pass without testing
        // it. When the pass is gone the update is skipped.
        m_pass = m_address.find();
        if (m_pass) ColorBinding::update(time);
    }
    void reset() override {
        // Also reached from the base setEnabled on disabling, so the look-up cannot be left to
        // update.
        m_pass = m_address.find();
        if (m_pass) ColorBinding::reset();
    }
    void setColour(const Ogre::ColourValue& colour) override {
        switch (m_component) {
            case kDiffuse:
                return m_pass->setDiffuse(colour);
            case kSpecular:
                return m_pass->setSpecular(colour);
            case kSelfIllumination:
                return m_pass->setSelfIllumination(colour);
        }
    }
    Ogre::ColourValue getColour() const override { return colourOf(m_pass, m_component); }

private:
    static Ogre::ColourValue colourOf(const Ogre::Pass* pass, Component component) {
        switch (component) {
            case kDiffuse:
                return pass->getDiffuse();
            case kSpecular:
                return pass->getSpecular();
            case kSelfIllumination:
                return pass->getSelfIllumination();
        }
        return Ogre::ColourValue::Black;
    }

    PassAddress m_address;
    Ogre::Pass* m_pass = nullptr;  // found by the update or reset running
    Component m_component;
};

// A spotlight's inner and outer angles (degrees in the track) and falloff.
class LightRangeBinding final : public KeyedBinding<Ogre::Vector3> {
public:
    LightRangeBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, Ogre::Light* light)
        : KeyedBinding(animation, parameters, track), m_light(light), m_initial(rangeOf(light)), m_mode(parameters.mode) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? m_initial : Ogre::Vector3::ZERO);
    }

    void update(float time) override {
        // Asked at each update, since the type can be changed on the light after the build; the
        // three values matter only for a spotlight.
        if (m_light->getType() != Ogre::Light::LT_SPOTLIGHT) return;
        const Ogre::Vector3 value = valueAt(find(time), m_keys);
        const Ogre::Vector3 current = rangeOf(m_light);
        const float w = effectiveWeight();
        // Relative adds to the light's present range: inner angle 30, key 10 and weight 0.5 give
        // 35, and 40 after another update without a reset.
        if (m_mode == zecScenetteEnums::kRelative)
            apply(current + value * w);
        else
            apply(w == 1.0f ? value : interpolate(current, value, w));
    }
    void reset() override { apply(m_initial); }

private:
    static Ogre::Vector3 rangeOf(const Ogre::Light* light) {
        // Both angles are turned to degrees, the unit of the keys, so that current value, key and
        // starting value can be mixed directly.
        return Ogre::Vector3(light->getSpotlightInnerAngle().valueDegrees(),
                             light->getSpotlightOuterAngle().valueDegrees(), light->getSpotlightFalloff());
    }
    void apply(const Ogre::Vector3& range) {
        m_light->setSpotlightRange(Ogre::Degree(range.x), Ogre::Degree(range.y), range.z);
    }

    Ogre::Light* m_light;
    Ogre::Vector3 m_initial;
    Mode m_mode;
};

// A particle system's speed factor; a relative value counts from the initial one.
class ParticleRateBinding final : public KeyedBinding<float> {
public:
    // m_last copies m_initial and relies on being declared after it.
    ParticleRateBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                        Ogre::ParticleSystem* system)
        : KeyedBinding(animation, parameters, track),
          m_system(system),
          m_initial(system->getSpeedFactor()),
          m_last(m_initial),
          m_mode(parameters.mode) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? m_initial : 0.0f);
    }

    void update(float time) override {
        const float value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        // Relative counts from m_initial and so does not build up: initial 1, key 2 and weight 0.5
        // give 2 on every update. A weighted absolute value blends from m_last and not from the
        // system, whose factor a particle pause or stop sets to 0; with weight 0.5, last 1 and key
        // 3 it becomes 2, then 2.5.
        if (m_mode == zecScenetteEnums::kRelative)
            m_last = m_initial + w * value;
        else
            m_last = w == 1.0f ? value : (1 - w) * m_last + w * value;
        m_system->setSpeedFactor(m_last);
    }
    void reset() override {
        // Drops the memory of earlier blends, or the next weighted update would start from the old
        // value.
        m_last = m_initial;
        m_system->setSpeedFactor(m_initial);
    }

private:
    Ogre::ParticleSystem* m_system;
    float m_initial;
    float m_last;
    Mode m_mode;
};

// A sound's gain; relative adds at every update.
class SoundGainBinding final : public KeyedBinding<float> {
public:
    SoundGainBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, zecALSound* sound)
        : KeyedBinding(animation, parameters, track), m_sound(sound), m_mode(parameters.mode), m_initial(sound->getGain()) {}

    void update(float time) override {
        const float value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        const float current = m_sound->getGain();
        // Weighted values start from the gain as it is now: in absolute mode with weight 0.25,
        // gain 1 and key 0 the gain goes to 0.75, then to 0.5625.
        m_sound->setGain(m_mode == zecScenetteEnums::kRelative ? current + w * value
                                                               : (w == 1.0f ? value : current * (1 - w) + w * value));
    }
    // An animation reset leaves the gain alone; the gain taken at build comes back only on
    // disabling.
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (!enabled && m_reset) m_sound->setGain(m_initial);
    }

private:
    zecALSound* m_sound;
    Mode m_mode;
    float m_initial;
};

// Shininess of a pass, with the same arithmetic as the sound gain; the pass is looked up into a
// local on each use, so no pointer is kept between updates.
class PassShininessBinding final : public KeyedBinding<float> {
public:
    PassShininessBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, Ogre::Pass* pass)
        : KeyedBinding(animation, parameters, track), m_address(pass), m_initial(pass->getShininess()), m_mode(parameters.mode) {}

    void update(float time) override {
        Ogre::Pass* pass = m_address.find();
        if (!pass) return;
        const float value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        const float current = pass->getShininess();
        pass->setShininess(m_mode == zecScenetteEnums::kRelative ? current + w * value
                                                                 : (w == 1.0f ? value : current * (1 - w) + w * value));
    }
    void reset() override {
        if (Ogre::Pass* pass = m_address.find()) pass->setShininess(m_initial);
    }

private:
    PassAddress m_address;
    float m_initial;
    Mode m_mode;
};

// A keyed binding of a texture unit, found again at each use; a unit that went is left alone.
template <typename V>
class TextureBinding : public KeyedBinding<V> {
public:
    TextureBinding(OS::Animation* animation, const Parameters& parameters, KeyTable<V> keys, Ogre::TextureUnitState* unit)
        : KeyedBinding<V>(animation, parameters, std::move(keys)), m_unit(unit), m_address(unit), m_mode(parameters.mode) {}

    void update(float time) override {
        m_unit = m_address.find();
        // The prefix is needed because the base depends on V and the plain name would not be
        // looked up there. apply and restore may rely on m_unit being set.
        if (m_unit) apply(this->find(time));
    }
    void reset() override {
        m_unit = m_address.find();
        if (m_unit) restore();
    }
    void setEnabled(bool enabled) override {
        m_unit = m_address.find();
        BaseBinding::setEnabled(enabled);
    }

protected:
    virtual void apply(const SearchResult<V>& found) = 0;
    virtual void restore() = 0;
    // Starts from the unit's present value, so relative keys add up: a scroll of 0.2 with key 0.1
    // at full weight goes to 0.3, then 0.4, until a reset.
    float blend(float current, float value) const {
        const float w = this->effectiveWeight();
        if (m_mode == zecScenetteEnums::kRelative) return current + w * value;
        return w == 1.0f ? value : w * value + (1 - w) * current;
    }

    // Valid only inside the call that looked it up.
    Ogre::TextureUnitState* m_unit;
    TextureAddress m_address;
    Mode m_mode;
};

class TexturePositionBinding final : public TextureBinding<Ogre::Vector2> {
public:
    TexturePositionBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                           Ogre::TextureUnitState* unit)
        : TextureBinding(animation, parameters, filled(track), unit),
          m_initial(unit->getTextureUScroll(), unit->getTextureVScroll()) {}

private:
    void apply(const SearchResult<Ogre::Vector2>& found) override {
        const Ogre::Vector2 value = valueAt(found, m_keys);
        m_unit->setTextureScroll(blend(m_unit->getTextureUScroll(), value.x), blend(m_unit->getTextureVScroll(), value.y));
    }
    void restore() override { m_unit->setTextureScroll(m_initial.x, m_initial.y); }

    Ogre::Vector2 m_initial;
};

class TextureOrientationBinding final : public TextureBinding<float> {
public:
    TextureOrientationBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                              Ogre::TextureUnitState* unit)
        : TextureBinding(animation, parameters, radians(track), unit), m_initial(unit->getTextureRotate()) {}

private:
    static KeyTable<float> radians(const S::Track& track) {
        KeyTable<float> keys;
        // The keys are held in radians because the blend in apply works on valueRadians.
        fillRadians(track, keys);
        return keys;
    }
    void apply(const SearchResult<float>& found) override {
        m_unit->setTextureRotate(
            Ogre::Radian(blend(m_unit->getTextureRotate().valueRadians(), valueAt(found, m_keys))));
    }
    void restore() override { m_unit->setTextureRotate(m_initial); }

    Ogre::Radian m_initial;
};

class TextureScaleBinding final : public TextureBinding<Ogre::Vector2> {
public:
    TextureScaleBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                        Ogre::TextureUnitState* unit)
        : TextureBinding(animation, parameters, filled(track), unit),
          m_initial(unit->getTextureUScale(), unit->getTextureVScale()) {}

private:
    void apply(const SearchResult<Ogre::Vector2>& found) override {
        const Ogre::Vector2 value = valueAt(found, m_keys);
        // Relative adds to the scale rather than multiplying it, unlike the scale of a node.
        m_unit->setTextureScale(blend(m_unit->getTextureUScale(), value.x), blend(m_unit->getTextureVScale(), value.y));
    }
    void restore() override { m_unit->setTextureScale(m_initial.x, m_initial.y); }

    Ogre::Vector2 m_initial;
};

// The unit's texture by name; touched only when the name changes.
class TextureNameBinding final : public TextureBinding<std::string> {
public:
    TextureNameBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                       Ogre::TextureUnitState* unit)
        : TextureBinding(animation, parameters, filled(track), unit), m_initial(unit->getTextureName()) {
        // Before the first key the unit shows the texture it had at build.
        keyAtZero(m_initial);
    }
    // Restores here and not in restore, so an animation reset does not touch the texture; only
    // disabling with the reset flag does.
    void setEnabled(bool enabled) override {
        m_unit = m_address.find();
        m_enabled = enabled;
        if (!enabled && m_reset && m_unit) m_unit->setTextureName(m_initial, Ogre::TEX_TYPE_2D);
    }

private:
    void apply(const SearchResult<std::string>& found) override {
        // Names cannot be blended, so weight and mode play no part.
        const std::string& name = stepAt(found, m_keys);
        if (name != m_unit->getTextureName()) m_unit->setTextureName(name, Ogre::TEX_TYPE_2D);
    }
    void restore() override {}

    std::string m_initial;
};

// The manual factor of the unit's colour operation.
class TextureBlendBinding final : public TextureBinding<float> {
public:
    TextureBlendBinding(OS::Animation* animation, Parameters parameters, const S::Track& track,
                        Ogre::TextureUnitState* unit)
        : TextureBinding(animation, unitWeight(parameters), filled(track), unit), m_initial(unit->getColourBlendMode()) {
        keyAtZero(m_initial.factor);
    }

private:
    static Parameters unitWeight(Parameters parameters) {
        parameters.weight = 1.0f;
        return parameters;
    }
    // The key value is written unblended: the weight and the mode have no effect on the factor.
    void apply(const SearchResult<float>& found) override { setFactor(valueAt(found, m_keys)); }
    void restore() override { setFactor(m_initial.factor); }
    void setFactor(float factor) {
        // Ogre takes the operation as a whole, so the current operation, sources and colours are
        // passed back and only the factor changes. The factor counts only for an operation that
        // blends manually.
        const Ogre::LayerBlendModeEx& current = m_unit->getColourBlendMode();
        m_unit->setColourOperationEx(current.operation, current.source1, current.source2, current.colourArg1,
                                     current.colourArg2, factor);
    }

    Ogre::LayerBlendModeEx m_initial;
};

// The materials of an entity's sub-entities by a keyed text: "material",
// "pattern material" ("*" for every sub-entity).
class EntityMaterialNameBinding final : public KeyedBinding<std::string> {
public:
    EntityMaterialNameBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                              const OS& instance, Ogre::Entity* entity, const std::string& operation)
        : KeyedBinding(animation, parameters, track), m_instance(instance), m_entity(entity), m_operation(operation) {
        // Notes each sub-entity's material at build, in index order, with a mark for those this
        // binding changes later.
        for (unsigned int i = 0; i < entity->getNumSubEntities(); ++i)
            m_built.push_back({entity->getSubEntity(i)->getMaterialName(), false});
    }

    void update(float time) override {
        const bool set = m_operation == "set";
        // Any other operation word makes the binding do nothing.
        if (!set && m_operation != "replace") return;
        std::istringstream words(stepAt(find(time), m_keys));
        std::string first, second;
        words >> first >> second;
        if (first.empty()) return;
        // The text "wheel* chrome" gives the pattern wheel* and the material chrome; "chrome"
        // alone or "* chrome" leaves the pattern empty, which means every sub-entity. Words past
        // the second are ignored.
        std::string pattern = second.empty() ? std::string() : (first == "*" ? std::string() : first);
        std::string material = second.empty() ? first : second;
        const OS::MaterialMap& materials = m_instance.getMaterials();
        const auto own = materials.find(material);
        // A description name found among the instance's materials is exchanged for its entry's
        // clone name; other names go to Ogre as written.
        if (own != materials.end()) material = own->second.second;
        // With "set" a pattern that begins with a digit is an index: "2 chrome" changes sub-entity
        // 2 alone, and an index past the end changes nothing. With "replace" the pattern is a
        // material name, which may itself begin with a digit.
        if (set && !pattern.empty() && startsWithDigit(pattern)) {
            const unsigned long index = std::strtoul(pattern.c_str(), nullptr, 10);
            if (index < m_entity->getNumSubEntities()) give(static_cast<unsigned int>(index), material);
            return;
        }
        for (unsigned int i = 0; i < m_entity->getNumSubEntities(); ++i) {
            // With "replace" the name compared is the present one, so after "wood metal" has
            // turned wood into metal the later updates no longer find wood.
            if (!pattern.empty() && !scenetteNameMatches(nameFor(i, set), pattern)) continue;
            give(i, material);
        }
    }
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (enabled || !m_reset) return;
        for (unsigned int i = 0; i < m_built.size(); ++i) {
            // Only what this binding changed is put back, so a material given to another
            // sub-entity from elsewhere survives.
            if (!m_built[i].changed) continue;
            m_entity->getSubEntity(i)->setMaterialName(m_built[i].material);
            m_built[i].changed = false;
        }
    }

private:
    struct Built {
        std::string material;
        bool changed;
    };
    static bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }
    // "set" matches sub-mesh names; "replace" the current material's name, the
    // instance's clones by their description names.
    std::string nameFor(unsigned int index, bool set) const {
        if (set) {
            // The map goes from name to index, so it is searched by value; a sub-mesh without a
            // name gives empty text.
            for (const auto& subMesh : m_entity->getMesh()->getSubMeshNameMap())
                if (subMesh.second == index) return subMesh.first;
            return std::string();
        }
        const std::string& current = m_entity->getSubEntity(index)->getMaterialName();
        // Patterns are written with description names, so a clone's Ogre name is turned back
        // before the comparison. A material that is no clone keeps its Ogre name.
        for (const auto& entry : m_instance.getMaterials())
            if (entry.second.second == current) return entry.first;
        return current;
    }
    void give(unsigned int index, const std::string& material) {
        m_entity->getSubEntity(index)->setMaterialName(material);
        if (index < m_built.size()) m_built[index].changed = true;
    }

    const OS& m_instance;
    Ogre::Entity* m_entity;
    std::string m_operation;
    std::vector<Built> m_built;
};

// A sub-entity's custom shader parameter.
class CustomParameterBinding final : public KeyedBinding<Ogre::Vector4> {
public:
    // Ogre throws when the renderable has no parameter at this index, so it must be set before the
    // binding is built.
    CustomParameterBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                           Ogre::Renderable* renderable, size_t index)
        : KeyedBinding(animation, parameters, track),
          m_renderable(renderable),
          m_index(index),
          m_initial(renderable->getCustomParameter(index)),
          m_mode(parameters.mode) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? m_initial : Ogre::Vector4::ZERO);
    }

    void update(float time) override {
        const Ogre::Vector4 value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        // Relative counts from the value at build and does not build up: a component of 1 with key
        // 4 and weight 0.5 gives 3 each time. A weighted absolute value starts from the current
        // one and closes in on the key.
        if (m_mode == zecScenetteEnums::kRelative)
            m_renderable->setCustomParameter(m_index, m_initial + value * w);
        else
            m_renderable->setCustomParameter(
                m_index, w == 1.0f ? value : interpolate(m_renderable->getCustomParameter(m_index), value, w));
    }
    void reset() override { m_renderable->setCustomParameter(m_index, m_initial); }

private:
    Ogre::Renderable* m_renderable;
    size_t m_index;
    Ogre::Vector4 m_initial;
    Mode m_mode;
};

// The bounds of an entity's mesh (shared by every entity of that mesh).
class AxisAlignedBoxBinding final : public KeyedBinding<Ogre::AxisAlignedBox> {
public:
    AxisAlignedBoxBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track,
                          Ogre::Entity* entity)
        : KeyedBinding(animation, parameters, track),
          m_entity(entity),
          m_initial(entity->getMesh()->getBounds()),
          m_mode(parameters.mode) {
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? m_initial
                                                        : Ogre::AxisAlignedBox(Ogre::Vector3::ZERO, Ogre::Vector3::ZERO));
    }

    void update(float time) override {
        const Ogre::AxisAlignedBox value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        // Each corner is offset on its own from its place at build: a minimum of -1 with key
        // minimum -2 and weight 0.5 gives -2.
        if (m_mode == zecScenetteEnums::kRelative)
            setBounds(Ogre::AxisAlignedBox(m_initial.getMinimum() + value.getMinimum() * w,
                                           m_initial.getMaximum() + value.getMaximum() * w));
        else
            setBounds(w == 1.0f ? value : interpolate(m_entity->getMesh()->getBounds(), value, w));
    }
    void reset() override { setBounds(m_initial); }

private:
    void setBounds(const Ogre::AxisAlignedBox& box) {
        // The false keeps Ogre from padding the box, so the mesh gets exactly these bounds.
        m_entity->getMesh()->_setBounds(box, false);
        // The node caches its world bounds and would go on culling with the old ones; an entity
        // that is not attached has no node to tell.
        if (m_entity->getParentSceneNode()) m_entity->getParentSceneNode()->needUpdate();
    }

    Ogre::Entity* m_entity;
    Ogre::AxisAlignedBox m_initial;
    Mode m_mode;
};

// The scene camera the outside camera follows, by name.
class CameraBinding final : public KeyedBinding<std::string> {
public:
    CameraBinding(OS::Animation* animation, const Parameters& parameters, const S::Track& track, OS& instance)
        : KeyedBinding(animation, parameters, track), m_instance(instance) {}

    void update(float time) override {
        const std::string& name = stepAt(find(time), m_keys);
        // The camera changes only when the key's name does, so a camera chosen by other code
        // between two keys stays. An empty name right after enabling equals the cleared m_applied
        // and is passed over.
        if (name == m_applied) return;
        m_applied = name;
        m_instance.useCamera(name);
    }
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (enabled) {
            // Clearing makes the key in force apply again after a restart, even if it names the
            // same camera as before. The camera to return to is noted now, at enabling, not at
            // build.
            m_applied.clear();
            m_restore = m_instance.getCameraName();
        } else if (m_reset) {
            m_instance.useCamera(m_restore);
        }
    }

private:
    OS& m_instance;
    std::string m_applied;
    std::string m_restore;
};

// The two words of an "interpolation" text; one word stands for both.
std::pair<std::string, std::string> interpolationWords(const std::string& text) {
    std::istringstream words(text);
    std::string first, second;
    words >> first >> second;
    // The second word is for rotations. A single word passes both later checks only when it is
    // "linear": "spline" is no rotation mode and "spherical" is not accepted as the first word.
    if (second.empty()) second = first;
    return {first, second};
}

// The element's track names an animation of the mesh, not a track of the scene, which is why
// createBindings comes here before it looks for one.
void createMeshBindings(OS& instance, OS::Animation& record, const S::Binding& element,
                        const Parameters& parameters) {
    const OS::ObjectMap entities = instance.selectObjects(element.target, OS::kEntity);
    if (entities.empty()) return;
    const bool shortestPath = element.parameter<bool>("short", true);
    const auto words = interpolationWords(element.parameter<std::string>("interpolation", "linear linear"));
    Ogre::Animation::InterpolationMode interpolation;
    // Both words are checked before the first binding is made, so a bad one throws with the record
    // unchanged.
    if (words.first == "linear")
        interpolation = Ogre::Animation::IM_LINEAR;
    else if (words.first == "spline")
        interpolation = Ogre::Animation::IM_SPLINE;
    else
        throw S::Exception("Invalid interpolation mode '" + words.first + "'");
    Ogre::Animation::RotationInterpolationMode rotation;
    if (words.second == "linear")
        rotation = Ogre::Animation::RIM_LINEAR;
    else if (words.second == "spherical")
        rotation = Ogre::Animation::RIM_SPHERICAL;
    else
        throw S::Exception("Invalid rotation interpolation mode '" + words.second + "'");
    for (const auto& entity : entities)
        record.bindings.push_back(new MeshBinding(&record, static_cast<Ogre::Entity*>(entity.second->object),
                                                  element.track, parameters, shortestPath, interpolation, rotation));
}

// The passes and texture units the bind element addresses in the materials its target selects.
std::vector<Ogre::Pass*> selectedPasses(const OS& instance, const S::Binding& element) {
    std::vector<Ogre::Pass*> passes;
    for (const auto& entry : instance.selectMaterials(element.target, false)) {
        Ogre::MaterialPtr material = OS::getEntryMaterial(entry.second);
        Ogre::Pass* pass = OS::findPass(OS::findTechnique(material, element.parameter<std::string>("technique", "")),
                                        element.parameter<std::string>("pass", ""));
        // A material without the addressed pass is passed over, so one pattern can span materials
        // of different make.
        if (pass) passes.push_back(pass);
    }
    return passes;
}

std::vector<Ogre::TextureUnitState*> selectedUnits(const OS& instance, const S::Binding& element) {
    std::vector<Ogre::TextureUnitState*> units;
    for (Ogre::Pass* pass : selectedPasses(instance, element))
        if (Ogre::TextureUnitState* unit = OS::findTextureUnit(pass, element.parameter<std::string>("texture_unit", "")))
            units.push_back(unit);
    return units;
}

// The "channels" mask (white when absent); a light's alpha stays 1.
Ogre::ColourValue channels(const S::Binding& element, bool fourComponents) {
    const auto mask = element.parameter<S::Vector4<float>>("channels", S::Vector4<float>{{1, 1, 1, 1}});
    // The fourth number is read only for passes: channels of 1, 0, 0, 0 give a light the mask (1,
    // 0, 0, 1).
    return Ogre::ColourValue(mask.values[0], mask.values[1], mask.values[2], fourComponents ? mask.values[3] : 1.0f);
}

// Makes one B per target. The target and the extra arguments follow the three common ones, so a
// class used here must order its constructor parameters that way.
template <class B, typename Target, typename... Extra>
void appendEach(OS::Animation& record, const Parameters& parameters, const S::Track& track,
                const std::vector<Target>& targets, Extra... extra) {
    for (Target target : targets) record.bindings.push_back(new B(&record, parameters, track, target, extra...));
}

// The cast is unchecked, so kind has to be the one whose Ogre type is T: kLight with Ogre::Light,
// for example.
template <typename T>
std::vector<T*> objectsOf(const OS& instance, const std::string& target, int32_t kind) {
    std::vector<T*> objects;
    for (const auto& object : instance.selectObjects(target, kind)) objects.push_back(static_cast<T*>(object.second->object));
    return objects;
}

void createStatusBinding(OS& instance, OS::Animation& record, const S::Binding& element, const S::Track& track) {
    // Counted only for the uniqueness test: a target that is a material alone gets no binding.
    const bool isMaterial = instance.hasMaterial(element.target, false);
    const bool isSound = instance.hasSound(element.target);
    const OS::Object* object = instance.findObject(element.target, false);
    const bool isParticle = object && object->kind == OS::kParticle;
    // A bool counts as 0 or 1, so a name shared by a sound and a particle system gives 2 and
    // throws. The target is taken as an exact name here, not as a pattern.
    if (int(isMaterial) + int(isSound) + int(isParticle) > 1)
        throw S::Exception("Target '" + element.target + "' is not unique");
    if (isSound) {
        // A sound the renderer could not make has nothing to drive.
        if (zecALSound* sound = instance.findSound(element.target, false))
            record.bindings.push_back(new MediaStatusBinding(&record, element, track, sound));
    } else if (isParticle) {
        record.bindings.push_back(
            new ParticleStatusBinding(&record, element, track, static_cast<Ogre::ParticleSystem*>(object->object)));
    }
}

}  // namespace

// An attribute that none of the branches knows binds nothing and is not reported. One element may
// give many bindings, since targets can be patterns and some attributes apply to more than one
// kind of target.
void createBindings(OS& instance, OS::Animation& record, const S& scene, const S::Binding& element) {
    const Parameters parameters(element);
    if (element.attribute == "mesh") return createMeshBindings(instance, record, element, parameters);
    const S::Track& track = OS::findTrack(scene, element.track);
    // The keyed constructors read the last key, so an empty track must not get further.
    if (track.keys.empty()) return;
    const std::string& attribute = element.attribute;
    if (attribute == "position") {
        // The target is tried on nodes and on materials; one that matches both moves the node and
        // scrolls the texture with the same keys.
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new PositionBinding(&record, parameters, track, node.second->object));
        appendEach<TexturePositionBinding>(record, parameters, track, selectedUnits(instance, element));
    } else if (attribute == "orientation") {
        const OS::NodeMap nodes = instance.selectNodes(element.target);
        if (!nodes.empty()) {
            const bool shortestPath = element.parameter<bool>("short", false);
            const std::string interpolation = element.parameter<std::string>("interpolation", "spherical");
            // Checked only when a node matches; for texture units neither parameter is read.
            if (interpolation != "linear" && interpolation != "spherical")
                throw S::Exception("Invalid interpolation mode '" + interpolation + "'");
            for (const auto& node : nodes)
                record.bindings.push_back(new OrientationBinding(&record, parameters, track, node.second->object,
                                                                 shortestPath, interpolation == "spherical"));
        }
        appendEach<TextureOrientationBinding>(record, parameters, track, selectedUnits(instance, element));
    } else if (attribute == "scale") {
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new ScaleBinding(&record, parameters, track, node.second->object));
        appendEach<TextureScaleBinding>(record, parameters, track, selectedUnits(instance, element));
    } else if (attribute == "material") {
        for (Ogre::Entity* entity : objectsOf<Ogre::Entity>(instance, element.target, OS::kEntity))
            record.bindings.push_back(new EntityMaterialNameBinding(&record, parameters, track, instance, entity,
                                                                    element.parameter<std::string>("op", "set")));
    } else if (attribute == "texture") {
        appendEach<TextureNameBinding>(record, parameters, track, selectedUnits(instance, element));
    } else if (attribute == "gain") {
        if (zecALSound* sound = instance.findSound(element.target, false))
            record.bindings.push_back(new SoundGainBinding(&record, parameters, track, sound));
    } else if (attribute == "diffuse" || attribute == "specular") {
        const bool diffuse = attribute == "diffuse";
        // The same keys go to the lights and to the passes the target matches; only the passes
        // take the mask's alpha from the element.
        appendEach<LightColorBinding>(record, parameters, track, objectsOf<Ogre::Light>(instance, element.target, OS::kLight),
                                      diffuse ? LightColorBinding::kDiffuse : LightColorBinding::kSpecular,
                                      channels(element, false));
        appendEach<PassColorBinding>(record, parameters, track, selectedPasses(instance, element),
                                     diffuse ? PassColorBinding::kDiffuse : PassColorBinding::kSpecular,
                                     channels(element, true));
    } else if (attribute == "emissive") {
        appendEach<PassColorBinding>(record, parameters, track, selectedPasses(instance, element),
                                     PassColorBinding::kSelfIllumination, channels(element, true));
    } else if (attribute == "shininess") {
        appendEach<PassShininessBinding>(record, parameters, track, selectedPasses(instance, element));
    } else if (attribute == "range") {
        appendEach<LightRangeBinding>(record, parameters, track, objectsOf<Ogre::Light>(instance, element.target, OS::kLight));
    } else if (attribute == "rate") {
        appendEach<ParticleRateBinding>(record, parameters, track,
                                        objectsOf<Ogre::ParticleSystem>(instance, element.target, OS::kParticle));
    } else if (attribute == "custom") {
        const std::string sub = element.parameter<std::string>("sub", "0");
        const int id = element.parameter<int>("id", 0);
        for (Ogre::Entity* entity : objectsOf<Ogre::Entity>(instance, element.target, OS::kEntity))
            if (Ogre::SubEntity* renderable = OS::findSubEntity(entity, sub))
                record.bindings.push_back(
                    new CustomParameterBinding(&record, parameters, track, renderable, static_cast<size_t>(id)));
    } else if (attribute == "aab") {
        appendEach<AxisAlignedBoxBinding>(record, parameters, track,
                                          objectsOf<Ogre::Entity>(instance, element.target, OS::kEntity));
    } else if (attribute == "blend") {
        appendEach<TextureBlendBinding>(record, parameters, track, selectedUnits(instance, element));
    } else if (attribute == "camera") {
        // What is driven is the instance's outside camera, so an element that names a target is
        // ignored.
        if (element.target.empty()) record.bindings.push_back(new CameraBinding(&record, parameters, track, instance));
    } else if (attribute == "visible") {
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new VisibleBinding(&record, parameters, track, node.second));
        // Hiding a node takes its whole subtree out of the scene, hiding an object only that
        // object; a name shared by both gives two bindings.
        for (const auto& object : instance.selectObjects(element.target, OS::kAnyKind))
            record.bindings.push_back(new VisibleBinding(&record, parameters, track, object.second));
    } else if (attribute == "status") {
        createStatusBinding(instance, record, element, track);
    }
}

// The result is a plain new object for the caller to keep. Building it can add empty animations to
// the instance, one for each action target that has none.
OS::Binding* createScenarioBinding(OS& instance, OS::Animation& scenario, const S& scene) {
    return new ScenarioBinding(instance, &scenario, scene);
}

}  // namespace zenScenetteBindings
}  // namespace ZE
