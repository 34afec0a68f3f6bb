/*
 * Turns a script file into a Lua coroutine and runs it one turn at a time. setResource compiles
 * the text onto a fresh coroutine; run resumes it and translates Lua's status: a yield keeps the
 * coroutine, an end loads the file again, an error drops it and disables the script. m_coroutine
 * and m_threadReference are set and cleared together, while m_staleReference keeps the anchor of a
 * coroutine replaced during its own turn.
 */
#include "src/Lua/moxLuaScript.h"

#include <cstring>
#include <new>

#include "Coeur/Base/zeClassId.h"
#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Package/zePackage.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Objects/moxModule.h"
#include "src/Objects/moxScene.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

const ZE::zesGuid kLuaScriptGuid = {0x64029076, 0xC128, 0x4A5C, {0x8E, 0xC5, 0xCC, 0xD5, 0x87, 0x2C, 0x46, 0x07}};

const int kLoaded = 0;
const int kFailed = 2;
// A script may not stop itself from inside its own turn.
const int kDenied = -5;

moxcLuaManager* luaManager() { return moxcLuaManager::instance(); }

}  // namespace

int zecLuaScript::classId() {
    static const int id = ZE::registerClassId(kLuaScriptGuid);
    return id;
}

const std::string& zecLuaScript::className() {
    static const std::string name = "luascript";
    return name;
}

zecLuaScript::zecLuaScript(moxcContext* context) : moxcScript(context) {}

zecLuaScript::~zecLuaScript() {
    moxcLuaManager* manager = luaManager();
    // Once the manager is gone its state is closed, and the references went with it.
    if (manager == nullptr) return;
    if (m_coroutine != nullptr) manager->releaseThread(m_threadReference);
    if (m_staleReference != LUA_NOREF) manager->releaseThread(m_staleReference);
}

const std::string& zecLuaScript::getClassName() const { return className(); }

int zecLuaScript::getClassID() const { return classId(); }

void zecLuaScript::create() {
    m_runFunction = nullptr;
    // 1 is the value of LUA_YIELD: the script counts as waiting for a turn, though it has no
    // coroutine until setResource.
    m_status = 1;
    m_loadState = kLoaded;
}

void zecLuaScript::dropCoroutine() {
    if (m_coroutine == nullptr) return;
    moxcLuaManager* manager = luaManager();
    if (manager != nullptr) {
        if (m_resuming) {
            // The coroutine runs this very turn: it stays anchored until the turn ends.
            if (m_staleReference != LUA_NOREF) manager->releaseThread(m_staleReference);
            m_staleReference = m_threadReference;
        } else {
            manager->releaseThread(m_threadReference);
        }
    }
    m_coroutine = nullptr;
    m_threadReference = LUA_NOREF;
}

// Hands its argument back, so that a caller can leave with the code in one statement. A later
// successful setResource does not enable the script again.
int zecLuaScript::fail(int result) {
    dropCoroutine();
    m_loadState = kFailed;
    setFlags(getFlags() | MOX_OBJECT_RESOURCE_REFUSED);
    setEnabled(false);
    return result;
}

int zecLuaScript::setResource(const std::wstring& path) {
    // Stored before anything can fail, so that reload can try the same path again.
    m_resource = path;
    dropCoroutine();
    moxcLuaManager* manager = luaManager();
    if (manager == nullptr) return fail(ZE::ZE_NOT_INITIALIZED);

    std::string text;
    if (!ZE::readPackagedFile(path, text, ZE::ZE_PKG_FILE_XML)) {
        ZE_LOG_ERROR(moxPoolFormat("ERR_LUASCRIPTREAD", "The script file %s cannot be read"),
                     ZE::wideToUtf8(path).c_str());
        return fail(ZE::ZE_IO_ERROR);
    }
    m_threadReference = manager->newThread(&m_coroutine);
    // The text up to its first zero byte, named by itself.
    const char* source = text.c_str();
    // The compiled function stays on the coroutine's own stack, where the first resume finds and
    // calls it; nothing runs yet.
    m_status = luaL_loadbuffer(m_coroutine, source, std::strlen(source), source);
    if (m_status != 0) {
        // Comes before fail, which drops the coroutine holding the message.
        manager->reportError(m_coroutine, m_status);
        return fail(ZE::ZE_FAILED);
    }
    m_loadState = kLoaded;
    m_status = 1;
    return 0;
}

// Starts the script from its top on a new coroutine. Globals it has set live in the shared state
// and keep their values.
int zecLuaScript::reload() {
    const std::wstring path = m_resource;
    dropCoroutine();
    return setResource(path);
}

int zecLuaScript::stop() {
    moxsCurrentScript* running = m_context != nullptr ? m_context->getCurrentScript() : nullptr;
    if (running != nullptr && running->script == this) return kDenied;
    reload();
    return moxcScript::stop();
}

int zecLuaScript::run() {
    moxcLuaManager* manager = luaManager();
    if (m_coroutine == nullptr || manager == nullptr) return MOX_SCRIPT_FAILED;
    if (m_loadState != kFailed) {
        m_resuming = true;
        // The status is that of the coroutine resumed here, even if the turn loaded a new one:
        // after a yield, the next run starts the new coroutine.
        m_status = manager->resume(m_coroutine);
        m_resuming = false;
        if (m_staleReference != LUA_NOREF) {
            manager->releaseThread(m_staleReference);
            m_staleReference = LUA_NOREF;
        }
        // The turn may have loaded the script again, and failed to.
        if (m_coroutine == nullptr) return MOX_SCRIPT_FAILED;
    }
    if (m_status == LUA_YIELD) return getRunState() == 1 ? MOX_SCRIPT_BREAK : MOX_SCRIPT_YIELD_PERIOD;
    if (m_status == 0) {
        // Makes the script ready to start from its top at the next run.
        reload();
        return MOX_SCRIPT_ENDED;
    }
    // resume has already logged the error. Unlike fail, this leaves the refused-resource flag
    // alone, since the file did load.
    dropCoroutine();
    m_loadState = kFailed;
    setEnabled(false);
    return MOX_SCRIPT_FAILED;
}

moxcObject* createLuaScript(moxcContext* context) {
    zecLuaScript* script = new (std::nothrow) zecLuaScript(context);
    if (script == nullptr) return nullptr;
    script->assignSerialNumber();
    script->setDefaultName();
    script->create();
    return script;
}

int loadLuaScriptFile(const std::wstring& path, moxcObject** created, moxcModule* module) {
    if (created != nullptr) *created = nullptr;
    moxcContext* context = getContext();
    moxcModule* target = module;
    if (target == nullptr && context != nullptr) target = context->getCurrentScene();
    if (target == nullptr) return ZE::ZE_NOT_INITIALIZED;

    auto* script = dynamic_cast<zecLuaScript*>(target->createObject(zecLuaScript::classId()));
    if (script == nullptr) return ZE::ZE_FAILED;
    script->setOwner(static_cast<moxcObject*>(target));
    const int result = script->setResource(path);
    if (result != 0) {
        // A script whose file cannot be loaded is not left behind in the module, and created stays
        // null.
        target->deleteObject(script, true);
        return result;
    }
    if (created != nullptr) *created = script;
    return 0;
}

}  // namespace MOX
