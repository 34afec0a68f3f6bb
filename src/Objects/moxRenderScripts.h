#pragma once

// The pre- and post-render scripts of a render target or a viewport (the
// holder). A script set here is attached to the holder and watched while it
// serves; a replaced one is destroyed unless it still serves in the other slot,
// and a destroyed one leaves its slot.

#include <list>

#include "src/Objects/moxObject.h"

namespace MOX {

class moxcScript;

class moxcRenderScripts {
public:
    // On a render script: the script leaves the holder, and its slot is cleared.
    class DepPreUpdateScriptListener : public moxcObject::DepScriptListener {
    public:
        DepPreUpdateScriptListener(moxcScript* script, moxcRenderScripts* scripts);
        void targetDestroyed() override;

    private:
        moxcRenderScripts* m_scripts;
    };
    class DepPostUpdateScriptListener : public moxcObject::DepScriptListener {
    public:
        DepPostUpdateScriptListener(moxcScript* script, moxcRenderScripts* scripts);
        void targetDestroyed() override;

    private:
        moxcRenderScripts* m_scripts;
    };

    explicit moxcRenderScripts(moxcObject* holder) : m_holder(holder) {}
    moxcRenderScripts(const moxcRenderScripts&) = delete;
    moxcRenderScripts& operator=(const moxcRenderScripts&) = delete;
    // The holder's listeners on its scripts go with it.
    ~moxcRenderScripts();

    void setPre(moxcScript* script) { replace(script, true); }
    void setPost(moxcScript* script) { replace(script, false); }
    moxcScript* getPre() const { return m_pre; }
    moxcScript* getPost() const { return m_post; }
    void runPre() const;
    void runPost() const;
    void collectObjects(std::list<moxcObject*>& objects) const;
    // The scripts stay attached to the holder (watched as attached scripts) but
    // are no render scripts any more.
    void keepAsAttachedScripts();

private:
    void replace(moxcScript* script, bool pre);
    // Watches the script as the pre or post render script; the listener the script now holds.
    moxcObject::DependencyListener* watchScript(moxcScript* script, bool pre);

    moxcObject* m_holder;
    moxcScript* m_pre = nullptr;
    moxcObject::DependencyListener* m_preListener = nullptr;
    moxcScript* m_post = nullptr;
    moxcObject::DependencyListener* m_postListener = nullptr;
};

}  // namespace MOX
