#pragma once

// The scenario object that plays one sound in the scene: a WAV or Ogg Vorbis
// file, or the default audio capture device, through a movable sound on its
// scene node, kept at the node's world position. It follows its scene: a scene pause pauses it, the resume plays it
// on, and a reset after a play stops it. Without an initialised sound renderer
// it keeps its path and plays nothing.

#include <memory>
#include <string>

#include "src/Objects/moxObject3D.h"

namespace MOX {

class moxcMovableSound;
class moxcEventManager;

class moxcSound : public moxcObject3D {
public:
    explicit moxcSound(moxcContext* context);
    ~moxcSound() override;

    const std::string& getClassName() const override;  // "sound"
    int getClassID() const override;                   // 20
    // Replaces the source by one for the path (when the renderer is initialised): 0.
    int setResource(const std::wstring& path) override;
    void onAttach() override;
    void onDetach() override;

    // Without a source: -7, false or 0.
    int play();
    int stop();
    int pause();
    int resume();
    bool isPlaying() const;
    bool isPaused() const;
    void setLoop(bool loop);
    bool getLoop() const;
    void setGain(double gain);
    double getGain() const;
    void setPitch(double pitch);
    double getPitch() const;
    void setSpatialize(bool spatialize);
    bool getSpatialize() const;
    // 0, or -8 (the "NULL" effect applied, the name kept) for a name the renderer does not know.
    int setPredefinedFx(const std::string& name);
    const std::string& getPredefinedFx() const { return m_effectName; }
    int setStreaming(bool streaming);
    bool getStreaming() const;
    // -4: the source has no capture device.
    int setRecording(bool recording);
    bool getRecording() const;
    // On: the source (made without a file when there is none) plays the capture
    // device and feeds the recording mix; -1, without a source, when the device
    // does not open. Off: -7 without a source, else the device is closed, 0.
    int setCapture(bool capture);
    bool getCapture() const { return m_capture; }
    // 0, or -1 when the source refuses.
    int preload();
    int setTime(double seconds);
    int jump(double seconds);
    double getTime() const;
    // Of the last captured block, 0 to 1; 0 for a file sound.
    double getAmplitude() const;

    moxcMovableSound* getSource() const { return m_source.get(); }

    // Scene event handlers.
    int onScenePlay();
    int onSceneReset();
    int onScenePause();
    int onSceneResume();

private:
    class SoundWatcher;
    struct SourceDeleter {
        void operator()(moxcMovableSound* source) const;
    };

    void createSource(const std::wstring& path);
    void releaseSource();
    moxcEventManager* sceneEvents() const;

    std::unique_ptr<moxcMovableSound, SourceDeleter> m_source;
    std::unique_ptr<SoundWatcher> m_watcher;
    std::string m_effectName;
    bool m_capture = false;
    bool m_pausedByScene = false;
};

}  // namespace MOX
