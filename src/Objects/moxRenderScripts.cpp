/*
 * Keeps a holder's pre- and post-render scripts in two slots, each with a listener that clears the
 * slot when its script is destroyed. Both setters go through replace, which releases the old
 * script, attaches the new one and watches it. One script may fill both slots, so the code
 * compares the slots before it destroys a script or drops a listener.
 */
#include "src/Objects/moxRenderScripts.h"

#include "src/Objects/moxModule.h"
#include "src/Objects/moxScript.h"

namespace MOX {

moxcRenderScripts::DepPreUpdateScriptListener::DepPreUpdateScriptListener(moxcScript* script,
                                                                          moxcRenderScripts* scripts)
    : DepScriptListener(script, scripts->m_holder), m_scripts(scripts) {}

void moxcRenderScripts::DepPreUpdateScriptListener::targetDestroyed() {
    // The base class handles the script's leaving the holder first; then the slot and its listener
    // pointer are cleared, so that runPre never reaches a destroyed script.
    DepScriptListener::targetDestroyed();
    m_scripts->m_pre = nullptr;
    m_scripts->m_preListener = nullptr;
}

moxcRenderScripts::DepPostUpdateScriptListener::DepPostUpdateScriptListener(moxcScript* script,
                                                                            moxcRenderScripts* scripts)
    : DepScriptListener(script, scripts->m_holder), m_scripts(scripts) {}

void moxcRenderScripts::DepPostUpdateScriptListener::targetDestroyed() {
    DepScriptListener::targetDestroyed();
    m_scripts->m_post = nullptr;
    m_scripts->m_postListener = nullptr;
}

moxcRenderScripts::~moxcRenderScripts() {
    if (m_pre) moxcObject::removeDependencyListener(m_pre, m_holder, nullptr);
    // A script in both slots is handled once, by the line above.
    if (m_post && m_post != m_pre) moxcObject::removeDependencyListener(m_post, m_holder, nullptr);
}

void moxcRenderScripts::runPre() const {
    if (m_pre) m_pre->runNow();
}

void moxcRenderScripts::runPost() const {
    if (m_post) m_post->runNow();
}

void moxcRenderScripts::collectObjects(std::list<moxcObject*>& objects) const {
    if (m_pre) m_pre->collectObjects(objects);
    if (m_post) m_post->collectObjects(objects);
}

void moxcRenderScripts::keepAsAttachedScripts() {
    for (moxcScript* script : {m_pre, m_post}) {
        if (!script) continue;
        moxcObject::removeDependencyListener(script, m_holder, nullptr);
        moxcObject::addDependencyListener(script, std::make_unique<moxcObject::DepScriptListener>(script, m_holder));
        // With one script in both slots, a second pass would repeat the exchange of listeners for
        // the same script.
        if (m_pre == m_post) break;
    }
    m_pre = m_post = nullptr;
    m_preListener = m_postListener = nullptr;
}

moxcObject::DependencyListener* moxcRenderScripts::watchScript(moxcScript* script, bool pre) {
    std::unique_ptr<moxcObject::DependencyListener> listener;
    if (pre) {
        listener = std::make_unique<DepPreUpdateScriptListener>(script, this);
    } else {
        listener = std::make_unique<DepPostUpdateScriptListener>(script, this);
    }
    // The bare pointer is taken before ownership moves away; replace later uses it to remove
    // exactly this listener.
    moxcObject::DependencyListener* watching = listener.get();
    moxcObject::addDependencyListener(script, std::move(listener));
    return watching;
}

void moxcRenderScripts::replace(moxcScript* script, bool pre) {
    moxcScript*& slot = pre ? m_pre : m_post;
    moxcObject::DependencyListener*& listener = pre ? m_preListener : m_postListener;
    if (script == slot) return;
    moxcScript* const other = pre ? m_post : m_pre;
    moxcObject::DependencyListener*& otherListener = pre ? m_postListener : m_preListener;

    if (slot) {
        moxcScript* old = slot;
        // The listener and slot are cleared before the old script is deleted, so its destruction
        // finds no trace of it here. With A as pre and B as post, setPre(B) deletes A and B serves
        // twice; a following setPre(C) leaves B alive as post.
        if (listener) moxcObject::removeDependencyListener(old, m_holder, listener);
        listener = nullptr;
        slot = nullptr;
        // A replaced render script is destroyed, unless it still serves as the other one.
        if (old != other) {
            old->setOwner(m_holder);
            if (moxcModule* owner = m_holder->getOwner()) owner->deleteObject(old, true);
        }
    }
    slot = script;
    if (!script) return;
    if (script->getAttachedObject() != m_holder) {
        script->setOwner(m_holder);
        moxcObject::removeDependencyListener(script, m_holder, nullptr);
        // The removal above names no particular listener, so a script that also serves in the
        // other slot gets a new watch for that slot.
        if (script == other) {
            otherListener = watchScript(script, !pre);
        }
    }
    listener = watchScript(script, pre);
}

}  // namespace MOX
