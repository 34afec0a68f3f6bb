#pragma once

// The scenario object of one Ogre render target (the player's window or a
// texture rendered into). It lists the enabled viewports that draw into the
// target and hands them Ogre's update notifications, can take the target's
// update over from Ogre and run it on its scene's PRERENDER ("custom" targets,
// optionally bounding how many frames the graphics card may queue), runs a
// pre- and a post-render script around each update, writes the picture to a
// file and records it as a video through a video sender.

#include <memory>
#include <string>
#include <vector>

#include <OgreRenderTargetListener.h>

#include "src/Objects/moxObject.h"
#include "src/Objects/moxRenderScripts.h"

namespace Ogre {
class HardwareOcclusionQuery;
class RenderSystem;
class RenderTarget;
class Viewport;
}  // namespace Ogre

namespace MOX {

class moxcRenderTarget;
class moxcRenderTargetRecorder;
class moxcScene;
class moxcScript;
class moxcViewport;

// Forwards Ogre's update notifications to its render target.
class zecRenderTargetListener : public Ogre::RenderTargetListener {
public:
    explicit zecRenderTargetListener(moxcRenderTarget* target) : m_target(target) {}
    ~zecRenderTargetListener() override = default;
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
    void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;
    void postViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;
    void viewportAdded(const Ogre::RenderTargetViewportEvent&) override {}
    void viewportRemoved(const Ogre::RenderTargetViewportEvent&) override {}

private:
    moxcRenderTarget* m_target;
};

// The size of the recorded picture for a target of width x height: at most
// 1920 x 1080 (the recorder's frame buffer); with makeEven an odd side first loses 1.
void recorderImageSize(int width, int height, bool makeEven, int& outWidth, int& outHeight);

class moxcRenderTarget : public moxcObject {
public:
    // On a listed viewport: a destroyed viewport leaves the list; the last one
    // switches Ogre's auto-update of the target off.
    class DepViewportListener : public DependencyListener {
    public:
        DepViewportListener(moxcViewport* viewport, moxcRenderTarget* target);
        void targetDestroyed() override;
    };
    // On the render scripts: the script leaves the target, and its reference is cleared.
    using DepPreUpdateScriptListener = moxcRenderScripts::DepPreUpdateScriptListener;
    using DepPostUpdateScriptListener = moxcRenderScripts::DepPostUpdateScriptListener;

    // Video record status.
    enum : int { RECORDING = 0, PAUSED = 1, STOPPED = 2 };

    explicit moxcRenderTarget(moxcContext* context);
    ~moxcRenderTarget() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    void create() override;
    void collectObjects(std::list<moxcObject*>& objects) override;
    void onDetach() override;
    void onAttach() override;

    Ogre::RenderTarget* getOgreTarget() const { return m_ogreTarget; }

    int getViewportCount() const { return static_cast<int>(m_viewports.size()); }
    moxcViewport* getViewport(int index) const;
    // Called by a viewport when it is enabled and disabled.
    int addViewport(moxcViewport* viewport);
    int removeViewport(moxcViewport* viewport);
    // The viewport of highest z-order that covers the pixel (the later one among equals).
    moxcViewport* pickViewport(int x, int y) const;

    virtual void getMetrics(unsigned int& width, unsigned int& height, unsigned int& colourDepth) const;
    void getStatistics(float& lastFps, unsigned int& batchCount, unsigned int& triangleCount) const;
    void setAutoUpdate(bool autoUpdate);

    // Makes the target custom: updated on its scene's PRERENDER with this priority.
    void setRenderParameters(int priority, moxcScript* preRenderScript, moxcScript* postRenderScript,
                             bool swapBuffers);
    void setPreRenderScript(moxcScript* script) { m_renderScripts.setPre(script); }
    void setPostRenderScript(moxcScript* script) { m_renderScripts.setPost(script); }
    moxcScript* getPreRenderScript() const { return m_renderScripts.getPre(); }
    moxcScript* getPostRenderScript() const { return m_renderScripts.getPost(); }
    void setSwapBuffers(bool swap) { m_swapBuffers = swap; }
    bool getSwapBuffers() const { return m_swapBuffers; }
    int getPriority() const { return m_priority; }
    bool isCustom() const { return m_registered; }
    // One custom update (the PRERENDER handler).
    int update();
    int swapBuffers();
    // Frames the graphics card may run behind on custom updates (0: no bound).
    void setBufferCount(unsigned int count);
    unsigned int getBufferCount() const { return static_cast<unsigned int>(m_frameQueries.size()); }
    void installListener();
    bool hasListener() const { return m_listener != nullptr; }
    void releaseOgreTarget();

    // Writes the picture: raw RGB bytes for no extension or "raw", else an image
    // file of the extension's format. 0; ZE_NOT_INITIALIZED without Ogre side, ZE_FAILED when the picture
    // cannot be read, ZE_IO_ERROR when the file cannot be written.
    int dump(const std::wstring& path, bool frontBuffer);
    // The top-left width x height pixels of the back buffer as rows of B, G, R bytes.
    int copyToMemoryBGR(int width, int height, unsigned char* destination);
    // The whole back buffer as rows of R, G, B bytes.
    int copyToMemoryRGB(unsigned char* destination);

    int setVideoRecordConfig(const std::wstring& fileName, const std::string& codec, int width, int height,
                             float frameRate, int processor, int bitRate, bool recordAudio);
    int setVideoRecordConfigWMV(const std::wstring& profilePath, const std::wstring& fileName, int processor,
                                bool recordAudio);
    int startVideoRecord();
    void pauseVideoRecord();
    void resumeVideoRecord();
    void stopVideoRecord();
    int getVideoRecordStatus() const { return m_recordStatus; }
    // The recorder's picture size (0 x 0 without recorder).
    void getVideoRecordImageSize(int& width, int& height) const;
    // Null before the first configuration.
    const moxcRenderTargetRecorder* getVideoRecorder() const;

    // Scene event handlers.
    int onSceneBreak();
    int onSceneBreakResume();

    // The listener's steps.
    void runPreRenderScript() { m_renderScripts.runPre(); }
    void runPostRenderScript() { m_renderScripts.runPost(); }
    // Hands the picture to the recorder, which takes it when a frame is due.
    void recordFrame();
    // The listed viewport whose Ogre viewport this is, or null.
    moxcViewport* findViewport(const Ogre::Viewport* ogreViewport) const;

protected:
    // On a scene the target hooked handlers to: the going scene is forgotten.
    class DepSceneListener : public DependencyListener {
    public:
        DepSceneListener(moxcScene* scene, moxcRenderTarget* target);
        void targetDestroyed() override;
    };
    friend class DepViewportListener;
    friend class DepSceneListener;

    struct FrameQuery {
        Ogre::HardwareOcclusionQuery* query = nullptr;
        Ogre::RenderSystem* renderSystem = nullptr;
    };

    // Set by the derived class once its Ogre side exists (an existing listener is added to it).
    void setOgreTarget(Ogre::RenderTarget* target);
    // Disables every listed viewport, last first, and makes it forget this target.
    void releaseViewports();
    void removeListener();
    void addBreakHandlers(moxcScene* scene);
    void removeBreakHandlers();
    void unregisterCustomUpdate();
    // Points a scene slot at a scene, watching it while it is set.
    void watchScene(moxcScene*& slot, DependencyListener*& listener, moxcScene* scene);
    // The target's own scene, else the context's current one.
    moxcScene* ownOrCurrentScene() const;
    // The old recorder stops and goes before the new one takes its place.
    void replaceRecorder(std::unique_ptr<moxcRenderTargetRecorder> recorder);
    std::unique_ptr<moxcRenderTargetRecorder> makeRecorder(int64_t frameInterval);
    // The last step of releaseOgreTarget: destroys the Ogre target by name through the
    // render system (a target that belongs to something else is freed by its owner).
    virtual void destroyOgreTarget();

    Ogre::RenderTarget* m_ogreTarget = nullptr;
    std::unique_ptr<zecRenderTargetListener> m_listener;
    std::vector<moxcViewport*> m_viewports;
    int m_priority = 0;
    bool m_swapBuffers = false;
    bool m_registered = false;
    std::unique_ptr<moxcRenderTargetRecorder> m_recorder;
    int m_recordStatus = STOPPED;
    bool m_pausedByBreak = false;
    moxcRenderScripts m_renderScripts{this};
    std::vector<FrameQuery> m_frameQueries;
    unsigned int m_queryIndex = 0;
    moxcScene* m_eventScene = nullptr;  // holds the BREAK and BREAKRESUME handlers
    DependencyListener* m_eventSceneListener = nullptr;
    moxcScene* m_renderScene = nullptr;  // holds the PRERENDER handler of a custom target
    DependencyListener* m_renderSceneListener = nullptr;
};

}  // namespace MOX
