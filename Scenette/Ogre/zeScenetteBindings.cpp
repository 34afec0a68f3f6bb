#include "Scenette/Ogre/zeScenetteBindings.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreEntity.h>
#include <OgreParticleSystem.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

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
    Mode mode;

    explicit Parameters(const S::Binding& element)
        : reset(element.parameter<bool>("reset", true)),
          loop(element.parameter<bool>("loop", false)),
          weight(element.parameter<float>("weight", 1.0f)),
          mode(element.parameter<Mode>("mode", zecScenetteEnums::kAbsolute)) {}
};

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
        : BaseBinding(animation, parameters) {
        fill(track, m_keys);
        m_length = m_keys.back().first;
    }

protected:
    // A key at time 0 in front when the first key is later.
    void keyAtZero(const V& value) {
        if (m_keys.front().first > 0.0f) m_keys.insert(m_keys.begin(), Key<V>(0.0f, value));
    }
    SearchResult<V> find(float time) const { return search(m_keys, time, m_loop); }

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
        if (found.previous == m_keys.end())
            value = found.next->second;
        else if (found.next == m_keys.end())
            value = found.previous->second;
        else
            value = blend(found.previous->second, found.next->second, found.fraction);
        const float w = effectiveWeight();
        if (m_mode == zecScenetteEnums::kRelative) {
            if (w != 1.0f) value = blend(Ogre::Quaternion::IDENTITY, value, w);
            m_node->rotate(value, Ogre::Node::TS_LOCAL);
        } else {
            m_node->setOrientation(w == 1.0f ? value : blend(m_node->getOrientation(), value, w));
        }
    }
    void reset() override { m_node->setOrientation(m_node->getInitialOrientation()); }

private:
    Ogre::Quaternion blend(const Ogre::Quaternion& a, const Ogre::Quaternion& b, float f) const {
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
        keyAtZero(m_mode == zecScenetteEnums::kAbsolute ? node->getInitialScale() : Ogre::Vector3::UNIT_SCALE);
    }

    void update(float time) override {
        Ogre::Vector3 value = valueAt(find(time), m_keys);
        const float w = effectiveWeight();
        if (m_mode == zecScenetteEnums::kRelative) {
            if (w != 1.0f) value = interpolate(Ogre::Vector3::UNIT_SCALE, value, w);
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
    MeshBinding(OS::Animation* animation, Ogre::Entity* entity, const std::string& name, const Parameters& parameters,
                bool shortestPath, Ogre::Animation::InterpolationMode interpolation,
                Ogre::Animation::RotationInterpolationMode rotation)
        : m_reset(parameters.reset), m_animation(animation), m_weight(parameters.weight) {
        if (entity->hasSkeleton() && entity->getSkeleton()->hasAnimation(name)) {
            Ogre::Animation* stored = entity->getSkeleton()->getAnimation(name);
            stored->setInterpolationMode(interpolation);
            stored->setRotationInterpolationMode(rotation);
            for (const auto& track : stored->_getNodeTrackList()) track.second->setUseShortestRotationPath(shortestPath);
        }
        m_state = entity->getAnimationState(name);
        m_state->setLoop(parameters.loop);
    }

    void update(float time) override {
        m_state->setWeight(m_animation->weight * m_weight);
        m_state->setTimePosition(time);
    }
    float getLength() const override { return m_state->getLength(); }
    void reset() override {}
    void setWeight(float weight) override { m_weight = weight; }
    float getWeight() const override { return m_weight; }
    void setEnabled(bool enabled) override {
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
                if (!m_sound->isPlaying()) m_sound->play();
                m_sound->setLoop(status == ZEOS::kMediaLoop);
                break;
            default:
                break;
        }
    }
    int getStatus() override {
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
        if (found.previous->second != m_media->getStatus()) m_media->setStatus(found.previous->second);
    }
    void reset() override {}
    void setEnabled(bool enabled) override {
        m_enabled = enabled;
        if (!enabled && m_reset) m_media->setStatus(ZEOS::kMediaStop);
    }

private:
    std::unique_ptr<Media> m_media;
};

class ParticleStatusBinding final : public KeyedBinding<ZEOS::ParticleController::Status> {
public:
    ParticleStatusBinding(OS::Animation* animation, const S::Binding& element, const S::Track& track,
                          Ogre::ParticleSystem* system)
        : KeyedBinding(animation, statusParameters(element), track), m_controller(system) {}

    void update(float time) override {
        const SearchResult<ZEOS::ParticleController::Status> found = find(time);
        if (found.previous == m_keys.end()) return;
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
            if (found == animations.end())
                found = animations.emplace(action.target, OS::Animation(action.target)).first;
            m_entries.push_back(Entry{action.time, kind, &found->second});
        }
        // Stops before starts at equal times.
        std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.time < b.time || (a.time == b.time && a.action < b.action);
        });
        m_length = m_entries.empty() ? 0.0f : m_entries.back().time;
    }

    void update(float time) override {
        for (; m_cursor < m_entries.size() && m_entries[m_cursor].time <= time; ++m_cursor) {
            const Entry& entry = m_entries[m_cursor];
            if (entry.action == kStop) {
                m_running.erase(entry.animation);
                entry.animation->setEnabled(false);
            } else {
                m_running[entry.animation] = entry.time;
                entry.animation->setEnabled(true);
            }
        }
        for (const auto& running : m_running) running.first->time = time - running.second;
    }
    void reset() override {}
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

// The two words of an "interpolation" text; one word stands for both.
std::pair<std::string, std::string> interpolationWords(const std::string& text) {
    std::istringstream words(text);
    std::string first, second;
    words >> first >> second;
    if (second.empty()) second = first;
    return {first, second};
}

void createMeshBindings(OS& instance, OS::Animation& record, const S::Binding& element,
                        const Parameters& parameters) {
    const OS::ObjectMap entities = instance.selectObjects(element.target, OS::kEntity);
    if (entities.empty()) return;
    const bool shortestPath = element.parameter<bool>("short", true);
    const auto words = interpolationWords(element.parameter<std::string>("interpolation", "linear linear"));
    Ogre::Animation::InterpolationMode interpolation;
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

void createStatusBinding(OS& instance, OS::Animation& record, const S::Binding& element, const S::Track& track) {
    const bool isMaterial = instance.hasMaterial(element.target, false);
    const bool isSound = instance.hasSound(element.target);
    const OS::Object* object = instance.findObject(element.target, false);
    const bool isParticle = object && object->kind == OS::kParticle;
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

void createBindings(OS& instance, OS::Animation& record, const S& scene, const S::Binding& element) {
    const Parameters parameters(element);
    if (element.attribute == "mesh") return createMeshBindings(instance, record, element, parameters);
    const S::Track& track = OS::findTrack(scene, element.track);
    if (track.keys.empty()) return;
    const std::string& attribute = element.attribute;
    if (attribute == "position") {
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new PositionBinding(&record, parameters, track, node.second->object));
    } else if (attribute == "orientation") {
        const OS::NodeMap nodes = instance.selectNodes(element.target);
        if (nodes.empty()) return;
        const bool shortestPath = element.parameter<bool>("short", false);
        const std::string interpolation = element.parameter<std::string>("interpolation", "spherical");
        if (interpolation != "linear" && interpolation != "spherical")
            throw S::Exception("Invalid interpolation mode '" + interpolation + "'");
        for (const auto& node : nodes)
            record.bindings.push_back(new OrientationBinding(&record, parameters, track, node.second->object,
                                                             shortestPath, interpolation == "spherical"));
    } else if (attribute == "scale") {
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new ScaleBinding(&record, parameters, track, node.second->object));
    } else if (attribute == "visible") {
        for (const auto& node : instance.selectNodes(element.target))
            record.bindings.push_back(new VisibleBinding(&record, parameters, track, node.second));
        for (const auto& object : instance.selectObjects(element.target, OS::kAnyKind))
            record.bindings.push_back(new VisibleBinding(&record, parameters, track, object.second));
    } else if (attribute == "status") {
        createStatusBinding(instance, record, element, track);
    }
}

OS::Binding* createScenarioBinding(OS& instance, OS::Animation& scenario, const S& scene) {
    return new ScenarioBinding(instance, &scenario, scene);
}

}  // namespace zenScenetteBindings
}  // namespace ZE
