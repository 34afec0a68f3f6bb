/*
 * Defines the functions a script can call without an object, from scene lookup and quaternion
 * maths to downloads, window control and facts about the machine. Each one works directly on the
 * Lua stack: it raises a script error for arguments it rejects, then looks up the current context
 * or the running script at the moment of the call. When that is missing, most answer a neutral
 * value such as 0, false, an empty text or a binding around null. kGlobalFunctions pairs names
 * with functions, and registerLuaGlobalFunctions passes each pair to the Lua manager; only
 * functions in that table reach scripts this way.
 */
#include "src/Lua/zecLuaGlobalFunctions.h"

#include <OgreMatrix3.h>
#include <OgreQuaternion.h>

#include <cmath>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Input/zeInputManager.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Platform/zePlatformRegistry.h"
#include "Coeur/Platform/zePlatformWindow.h"
#include "Coeur/SplashScreen/zeSplashScreen.h"
#include "Coeur/System/zeFile.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/System/zeLanguageCodes.h"
#include "Coeur/System/zeSystemInfo.h"
#include "Coeur/System/zeSystemManager.h"
#include "src/Lua/moxLuaManager.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaBinder.h"
#include "src/Lua/zecLuaBindingComponentInterface.h"
#include "src/Lua/zecLuaBindingEventManager.h"
#include "src/Lua/zecLuaBindingInputManager.h"
#include "src/Lua/zecLuaBindingMaterial.h"
#include "src/Lua/zecLuaBindingObject.h"
#include "src/Lua/zecLuaBindingQuaternion.h"
#include "src/Lua/zecLuaBindingScene.h"
#include "src/Lua/zecLuaBindingScript.h"
#include "src/Lua/zecLuaBindingWebInterface.h"
#include "src/Lua/zecLuaScriptPath.h"
#include "src/Managers/moxDownloadManager.h"
#include "src/Objects/moxMaterial.h"
#include "src/Objects/moxRenderWindow.h"
#include "src/Objects/moxScene.h"
#include "src/moxComponentComManager.h"
#include "src/moxContext.h"
#include "src/moxCurrentScript.h"
#include "src/moxPlayerImpl.h"

namespace MOX {

namespace {

namespace zp = ZE::zePlatform;

// Raises a fixed script error; never returns.
int raise(lua_State* L, const char* text) { return luaL_error(L, "%s", text); }

// Returns 1, the count of results, so that a caller can return this call directly.
template <class T>
int pushNew(lua_State* L, T* binding) {
    ZE::zecLuaBinder<T>::push(L, binding, true);
    return 1;
}

// The window that the main render window draws into; 0 without one.
zp::zeWindowHandle mainWindow(const moxcContext* context) {
    if (context == nullptr) return 0;
    const moxcRenderWindow* window = context->getRenderWindow(0);
    const zp::zeWindowHandle handle = window != nullptr ? window->getWindowHandle() : 0;
    // The context's own window stands in both when there is no render window 0 and when that
    // window has no handle.
    return handle != 0 ? handle : context->getWindow();
}

// --- Scenes, the running script and the managers

int getScene(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in getScene");
    if (!lua_isnumber(L, 1)) return raise(L, "Invalid parameter type in getScene");
    // Kept in the wide Lua type until the range test is done. Narrowed to int first, an index such
    // as 4294967296 would turn into 0 and find the first scene.
    const lua_Integer index = lua_tointeger(L, 1);
    const moxcContext* context = getContext();
    moxcScene* scene = nullptr;
    if (context != nullptr && index >= 0 && index < context->getSceneCount())
        scene = context->getScene(static_cast<int>(index));
    // An index out of range is not an error: with three scenes, getScene(3) gives a Scene binding
    // around null.
    return pushNew(L, new zecLuaBindingScene(scene));
}

int getSceneCount(lua_State* L) {
    if (lua_gettop(L) != 0) return raise(L, "Invalid parameter number in getSceneCount");
    const moxcContext* context = getContext();
    // Without a context the count is 0, so a loop over the scenes simply does nothing.
    lua_pushnumber(L, context != nullptr ? context->getSceneCount() : 0);
    return 1;
}

// What the context's Get answers; null without a context.
template <auto Get>
auto ofContext() -> decltype((std::declval<const moxcContext&>().*Get)()) {
    const moxcContext* context = getContext();
    // Both branches must fit the getter's own return type, so only getters that answer a pointer
    // can be used here.
    return context != nullptr ? (context->*Get)() : nullptr;
}

// A member of the running script's record; null outside a script.
template <auto Member>
auto ofRunningScript() -> std::remove_reference_t<decltype(std::declval<moxsCurrentScript&>().*Member)> {
    // The return type drops the reference that decltype gives for a member of an lvalue. The
    // pointer is thus returned by value, and null can be answered when no script is running.
    const moxsCurrentScript* running = getCurrentScriptRecord();
    return running != nullptr ? running->*Member : nullptr;
}

// The names of the functions without arguments answering a new binding.
constexpr char kGetCurrentScene[] = "getCurrentScene";
// These are named arrays because a string literal cannot itself be a template argument.
constexpr char kGetCurrentScript[] = "getCurrentScript";
constexpr char kGetCurrentScriptOwner[] = "getCurrentScriptOwner";
constexpr char kGetEventManager[] = "getEventManager";
constexpr char kGetInputManager[] = "getInputManager";
constexpr char kGetWebInterface[] = "getWebInterface";
constexpr char kGetComponentInterface[] = "getComponentInterface";

// --- Log

// One plain line to the general listeners, exactly as the script wrote it.
int LOG(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in LOG");
    if (!lua_isstring(L, 1)) return raise(L, "Invalid parameter type in LOG");
    // The text goes through "%s", so a percent sign written by the script is printed and not read
    // as a format. Numbers pass the test above too, so LOG(5) writes 5.
    ZE::logText(ZE::logManager(), 0, "%s", lua_tostring(L, 1));
    return 0;
}

// --- Materials

// The current scene's Material of the engine material of that name (any
// resource group); a null Material when there is none.
int getMaterial(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in getMaterial");
    if (!lua_isstring(L, 1)) return raise(L, "Invalid parameter type in getMaterial");
    return pushNew(L, new zecLuaBindingMaterial(moxcMaterial::fromName(lua_tostring(L, 1))));
}

// --- Rotations (degrees; Ogre's YXZ order: R = Ry(y) Rx(x) Rz(z))

zecLuaBindingQuaternion* quaternionArgument(lua_State* L, int index) {
    // Answers null when the argument yields no quaternion, and each caller then raises its own
    // error text.
    return ZE::getArgumentBinding<zecLuaBindingQuaternion>(L, index);
}

int quat2Euler(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in function quat2Euler");
    const zecLuaBindingQuaternion* q = quaternionArgument(L, 1);
    if (q == nullptr) return raise(L, "Invalid parameter in function quat2Euler, 1st parameter must be a quaternion");
    Ogre::Matrix3 rotation;
    // Ogre does not normalise here, so the angles are meaningful only for a quaternion of length
    // 1.
    q->toOgre().ToRotationMatrix(rotation);
    Ogre::Radian yaw, pitch, roll;
    // Ogre fills the angles in the order of the rotation, yaw first. At a pitch of 90 or -90
    // degrees yaw and roll are not unique, and Ogre then sets roll to 0.
    rotation.ToEulerAnglesYXZ(yaw, pitch, roll);
    // The script gets them in the order x, y, z, which is pitch, yaw, roll. A quarter turn about y
    // gives 0, 90, 0.
    lua_pushnumber(L, pitch.valueDegrees());
    lua_pushnumber(L, yaw.valueDegrees());
    lua_pushnumber(L, roll.valueDegrees());
    return 3;
}

int euler2Quat(lua_State* L) {
    if (lua_gettop(L) != 4) return raise(L, "Invalid parameter number in function euler2Quat");
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !lua_isnumber(L, 3))
        return raise(L, "Error in function euler2Quat parameters : parameters 1, 2 and 3 must be numbers");
    zecLuaBindingQuaternion* q = quaternionArgument(L, 4);
    if (q == nullptr) return raise(L, "Invalid parameter in function euler2Quat, 4th parameters must be a quaternion");
    // The script's order is x, y, z, the same as quat2Euler answers, so its three results can be
    // passed straight back.
    const Ogre::Degree pitch(Ogre::Real(lua_tonumber(L, 1)));
    const Ogre::Degree yaw(Ogre::Real(lua_tonumber(L, 2)));
    const Ogre::Degree roll(Ogre::Real(lua_tonumber(L, 3)));
    Ogre::Matrix3 rotation;
    // Yaw goes first here although it is the script's second argument; swapping the two would turn
    // about the wrong axes.
    rotation.FromEulerAnglesYXZ(yaw, pitch, roll);
    Ogre::Quaternion result;
    result.FromRotationMatrix(rotation);
    // The result goes into the fourth argument and nothing is returned. For example, euler2Quat(0,
    // 90, 0, q) sets q to about w 0.7071, x 0, y 0.7071, z 0.
    q->assign(result);
    return 0;
}

// Spherical interpolation on the four components; out may be q1 or q2.
void slerpQuaternion(zecLuaBindingQuaternion& out, const zecLuaBindingQuaternion& q1,
                     const zecLuaBindingQuaternion& q2, double t) {
    // Both inputs are copied before anything is written, which is what allows out to be one of
    // them.
    const double a[4] = {q1.w, q1.x, q1.y, q1.z};
    double b[4] = {q2.w, q2.x, q2.y, q2.z};
    double r[4];
    // t outside 0 to 1 is held at the nearer end, and both ends give the input's components
    // exactly, without rounding.
    if (t <= 0.0) {
        for (int i = 0; i < 4; ++i) r[i] = a[i];
    } else if (t >= 1.0) {
        for (int i = 0; i < 4; ++i) r[i] = b[i];
    } else {
        // For quaternions of length 1 this is the cosine of the angle between them.
        double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        // q and -q are the same rotation, so a negative cosine means that the other sign is
        // nearer. Flipping b takes the shorter way: c = -0.5, an angle of 120 degrees, becomes 0.5
        // and 60 degrees.
        if (c < 0.0) {
            c = -c;
            for (double& component : b) component = -component;
        }
        // Near-equal inputs, less than about 2.6 degrees apart, are blended linearly, because the
        // division by s below would lose precision as s nears 0. The blend is not normalised; for
        // unit inputs its length falls short of 1 by about 0.00025 at most.
        if (c > 0.999) {
            for (int i = 0; i < 4; ++i) r[i] = a[i] + t * (b[i] - a[i]);
        } else {
            // c lies between 0 and 0.999 here, since anything larger took the other branch. So
            // acos and the square root stay in range, and s is at least about 0.0447.
            const double theta = std::acos(c);
            const double s = std::sqrt(1.0 - c * c);
            // s is the sine of theta. For perpendicular inputs and t = 0.5, theta is 90 degrees, s
            // is 1 and both weights are about 0.7071, which keeps the length at 1.
            const double wa = std::sin((1.0 - t) * theta) / s;
            const double wb = std::sin(t * theta) / s;
            for (int i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
        }
    }
    out.w = r[0];
    out.x = r[1];
    out.y = r[2];
    out.z = r[3];
}

int slerp(lua_State* L) {
    if (lua_gettop(L) != 4) return raise(L, "Invalid parameter number in function slerp");
    const zecLuaBindingQuaternion* q1 = quaternionArgument(L, 1);
    const zecLuaBindingQuaternion* q2 = quaternionArgument(L, 2);
    zecLuaBindingQuaternion* out = quaternionArgument(L, 4);
    // The arguments are q1, q2, t and out. All of them are checked before out is written, so an
    // error leaves it unchanged.
    if (q1 == nullptr || q2 == nullptr || !lua_isnumber(L, 3) || out == nullptr)
        return raise(L, "Invalid parameter in function slerp");
    slerpQuaternion(*out, *q1, *q2, lua_tonumber(L, 3));
    return 0;
}

// --- Window, screen, cursor and splash screen

int setFullscreenMode(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in function setFullScreenMode");
    if (!lua_isboolean(L, 1)) return raise(L, "Invalid parameter in function setFullScreenMode");
    moxcContext* context = getContext();
    const int result = context != nullptr ? context->setFullScreen(lua_toboolean(L, 1) != 0, nullptr)
                                          : static_cast<int>(ZE::ZE_NOT_INITIALIZED);
    // The context's own code is answered as a number, or ZE_NOT_INITIALIZED when there is no
    // context.
    lua_pushnumber(L, result);
    return 1;
}

int isFullScreen(lua_State* L) {
    const moxcContext* context = getContext();
    // The argument count is not checked, so extra arguments are ignored.
    return ZE::luaAnswer(L, context != nullptr && context->isFullScreen());
}

// Without exactly one argument the cursor is shown. A hosted player also tells
// its window and that window's parent (a host note).
int showCursor(lua_State* L) {
    bool show = true;
    if (lua_gettop(L) == 1) {
        // A single argument must be a real boolean; 0 or 1 raises an error.
        if (!lua_isboolean(L, 1)) return raise(L, "Invalid parameter in function showCursor");
        show = lua_toboolean(L, 1) != 0;
    }
    // The cursor itself is changed in every case; the notes below are extra and need both a host
    // and a window.
    zp::setCursorVisible(show);
    const moxcContext* context = getContext();
    if (context != nullptr && context->isHosted()) {
        const zp::zeHostNote note = show ? zp::zeHostNote::CursorShown : zp::zeHostNote::CursorHidden;
        // Without a window there is nobody to tell, so the parent is not looked for either.
        if (const zp::zeWindowHandle window = mainWindow(context)) {
            zp::postHostNote(window, note);
            if (const zp::zeWindowHandle parent = zp::getParentWindow(window)) zp::postHostNote(parent, note);
        }
    }
    return 0;
}

int getScreenResolution(lua_State* L) {
    // Both start at 0, so a call that finds no screen and leaves them alone answers 0, 0.
    int width = 0, height = 0;
    ZE::getScreenSize(width, height);
    lua_pushnumber(L, width);
    lua_pushnumber(L, height);
    return 2;
}

// 0 without a display (no screen to divide by).
int getScreenAspectRatio(lua_State* L) {
    int width = 0, height = 0;
    ZE::getScreenSize(width, height);
    // The cast makes this a division of doubles: 1920 by 1080 gives about 1.778, where integers
    // would give 1.
    lua_pushnumber(L, height > 0 ? static_cast<double>(width) / height : 0.0);
    return 1;
}

// --- Text downloads and folder updates

moxcDownloadManager* downloadManager() {
    const moxcContext* context = getContext();
    return context != nullptr ? context->getDownloadManager() : nullptr;
}

// One number argument, the id.
int idArgument(lua_State* L, const char* countError, const char* typeError) {
    // The raise leaves the calling function altogether, so a caller that goes on has an id it can
    // use.
    if (lua_gettop(L) != 1) return raise(L, countError);
    if (!lua_isnumber(L, 1)) return raise(L, typeError);
    return static_cast<int>(lua_tointeger(L, 1));
}

int startTextDownload(lua_State* L) {
    if (lua_gettop(L) != 1) return raise(L, "Invalid parameter number in startTextDownload");
    if (!lua_isstring(L, 1)) {
        return raise(L, "Invalid parameter type in startTextDownload. First parameter must be a string");
    }
    moxcDownloadManager* manager = downloadManager();
    // A missing manager is reported as a code and not as a script error, so the script has to look
    // at the answer.
    return ZE::luaAnswer(L,
                         manager != nullptr ? manager->startTextDownload(lua_tostring(L, 1)) : ZE::ZE_NOT_INITIALIZED);
}

int getTextDownloadStatus(lua_State* L) {
    const int id = idArgument(L, "Invalid signature in getTextDownloadStatus",
                              "Invalid parameter type in getTextDownloadStatus. First parameter must be a number");
    moxcDownloadManager* manager = downloadManager();
    return ZE::luaAnswer(L, manager != nullptr ? manager->getTextDownloadStatus(id) : ZE::ZE_FAILED);
}

// text, ok; a known id is also released when its download is over.
int getDownloadedText(lua_State* L) {
    // The argument is read before the string below exists, because a Lua error may leave by
    // longjmp, which runs no destructors.
    const int id = idArgument(L, "Invalid parameter number in getDownloadedText",
                              "Invalid parameter type in getDownloadedText. First parameter must be a number");
    moxcDownloadManager* manager = downloadManager();
    std::string text;
    const bool ok = manager != nullptr && manager->getDownloadedText(id, text) == ZE::ZE_OK;
    // Released only after the text was taken. When the text could not be had, the id is kept and
    // the script can ask again; after a success it should not use the id any more.
    if (ok) manager->releaseTextDownload(id);
    return ZE::luaAnswer(L, text, ok);
}

// url, folder[, deleteObsolete]: the folder must be one a scenario may write.
int startRemoteUpdate(lua_State* L) {
    if (lua_gettop(L) < 2) return raise(L, "Invalid parameter number in startRemoteUpdate");
    if (!lua_isstring(L, 1) || !lua_isstring(L, 2)) {
        return raise(L, "Invalid parameter type in startRemoteUpdate. First parameter must be a string");
    }
    // Only a real boolean true switches this on. A 1 or the string "true" leaves it false, so
    // nothing is deleted by a loosely typed argument.
    const bool deleteObsolete = lua_gettop(L) >= 3 && lua_isboolean(L, 3) && lua_toboolean(L, 3);
    const std::string url = lua_tostring(L, 1);
    std::wstring folder;
    // Answers 0 and fills folder when the script may write there.
    const int allowed = resolveScriptWritePath(folder, ZE::utf8ToWide(lua_tostring(L, 2)));
    // A refused folder ends the call before the manager is asked, and the script gets the
    // refusal's own code.
    if (allowed != 0) return ZE::luaAnswer(L, allowed);
    moxcDownloadManager* manager = downloadManager();
    return ZE::luaAnswer(L, manager != nullptr ? manager->startRemoteUpdate(url, folder, deleteObsolete)
                                               : ZE::ZE_NOT_INITIALIZED);
}

// True when nothing was stopped (an unknown id), false when the update was stopped.
int stopRemoteUpdate(lua_State* L) {
    const int id = idArgument(L, "Invalid parameter number in stopRemoteUpdate",
                              "Invalid parameter type in stopRemoteUpdate. First parameter must be a number");
    moxcDownloadManager* manager = downloadManager();
    // Without a manager nothing can have been stopped, so that also answers true.
    return ZE::luaAnswer(L, manager == nullptr || manager->stopRemoteUpdate(id) != 0);
}

int getRemoteUpdateStatus(lua_State* L) {
    const int id = idArgument(L, "Invalid signature in getRemoteUpdateStatus",
                              "Invalid parameter type in getRemoteUpdateStatus. First parameter must be a number");
    moxcDownloadManager* manager = downloadManager();
    // ZE_FAILED without a manager, the same as for a text download.
    return ZE::luaAnswer(L, manager != nullptr ? manager->getRemoteUpdateStatus(id) : ZE::ZE_FAILED);
}

// True when the splash screen was started, false when it was not (one is
// shown already, or there is no window).
int showSplashScreen(lua_State* L) {
    if (lua_gettop(L) != 0) return raise(L, "Invalid signature in showSplashScreen : there should be no parameter");
    const int result = ZE::startSplashScreen(mainWindow(getContext()));
    // Gives other threads a turn before the script goes on. It is only a hint to the scheduler and
    // does not wait until the splash screen is visible.
    std::this_thread::yield();
    return ZE::luaAnswer(L, result == 0);
}

// True when the splash screen was stopped cleanly or none was shown.
int hideSplashScreen(lua_State* L) {
    if (lua_gettop(L) != 0) return raise(L, "Invalid signature in hideSplashScreen : there should be no parameter");
    return ZE::luaAnswer(L, ZE::stopSplashScreen() == 0);
}

int isPlayerActive(lua_State* L) {
    const ZE::zecWindowsSystemManager* system = ZE::zecWindowsSystemManager::instance();
    // A missing system manager is a script error here, unlike a missing context elsewhere, which
    // is answered with a plain value.
    if (system == nullptr) return raise(L, "Windows system manager not initalized");
    return ZE::luaAnswer(L, system->isApplicationActive());
}

int isWeb(lua_State* L) {
    const moxcContext* context = getContext();
    // Uses the same test that decides in showCursor whether the host is told.
    return ZE::luaAnswer(L, context != nullptr && context->isHosted());
}

// --- Machine facts

int getOSLanguage(lua_State* L) {
    lua_pushstring(L, ZE::languageName(ZE::userLanguageCode()));
    return 1;
}

int getOSType(lua_State* L) {
    lua_pushnumber(L, ZE::getOperatingSystemId());
    return 1;
}

int getOSDescription(lua_State* L) { return ZE::luaAnswer(L, ZE::getOperatingSystemName()); }

int computeMACAddress(lua_State* L) {
    unsigned char address[6] = {0, 0, 0, 0, 0, 0};
    // Any failure sets all six bytes back to 0, so a partly filled address does not reach the
    // script.
    if (ZE::getMacAddress(address) != 0)
        for (unsigned char& byte : address) byte = 0;
    for (unsigned char byte : address) lua_pushnumber(L, byte);
    // Six separate numbers from 0 to 255, one for each byte, rather than a table.
    return 6;
}

int computeMACAddressAsString(lua_State* L) {
    std::string text;
    // The code is not looked at; the script gets whatever text was filled in, starting from an
    // empty one.
    ZE::getMacAddressText(text);
    return ZE::luaAnswer(L, text);
}

int getRegistryKey(lua_State* L) {
    if (lua_gettop(L) != 3) return raise(L, "Invalid signature in getRegistryKey");
    // All three must be strings, though numbers pass as well. This also comes before the string
    // below is made, so an error has nothing to clean up.
    for (int index = 1; index <= 3; ++index)
        if (!lua_isstring(L, index)) return raise(L, "Invalid parameter type in getRegistryKey");
    std::string value;
    // A failed read answers an empty text, so a script cannot tell a missing value from an empty
    // one.
    if (zp::readRegistryValue(lua_tostring(L, 1), lua_tostring(L, 2), lua_tostring(L, 3), value) != 0) value.clear();
    return ZE::luaAnswer(L, value);
}

// Each byte of the text taken as one character, encoded as UTF-8.
int convertStringToUTF8(lua_State* L) {
    if (lua_gettop(L) < 1) return raise(L, "Invalid parameter number int function : convertStringToUTF8");
    if (!lua_isstring(L, 1)) return raise(L, "Invalid parameter type in convertStringToUTF8");
    size_t length = 0;
    // Read with its length, so zero bytes inside the text are converted too. A byte 0xE9 becomes
    // the two bytes 0xC3 0xA9; text that is already UTF-8 would be encoded a second time.
    const char* text = lua_tolstring(L, 1, &length);
    return ZE::luaAnswer(L, ZE::wideToUtf8(ZE::latin1ToWide(std::string(text, length))));
}

// --- Folders (UTF-8, with a trailing separator; empty when unknown)

int pushFolder(lua_State* L, int (*folderOf)(std::wstring&)) {
    std::wstring folder;
    // These folder functions answer 0 for success. On failure the text is cleared, in case part of
    // a path was written.
    if (folderOf(folder) != 0) folder.clear();
    return ZE::luaAnswer(L, ZE::wideToUtf8(folder));
}

// These differ only in the folder function they pass on, and none checks its arguments.
int getTempDirectory(lua_State* L) { return pushFolder(L, &ZE::getTempFolder); }
int getUserAppDataDirectory(lua_State* L) { return pushFolder(L, &ZE::getUserAppDataFolder); }
int getUserDocDirectory(lua_State* L) { return pushFolder(L, &ZE::getUserDocumentsFolder); }
int getUserVideoDirectory(lua_State* L) { return pushFolder(L, &ZE::getUserVideoFolder); }
int getUserMusicDirectory(lua_State* L) { return pushFolder(L, &ZE::getUserMusicFolder); }
int getUserImageDirectory(lua_State* L) { return pushFolder(L, &ZE::getUserPicturesFolder); }

// The folder of the running script's file; empty outside a script's turn.
int getScriptDirectory(lua_State* L) {
    const moxsCurrentScript* running = getCurrentScriptRecord();
    // Starts as the path of the script's file. Both the record and its script are tested, since
    // either can be null.
    std::wstring folder = running != nullptr && running->script != nullptr ? running->script->getResource()
                                                                             : std::wstring();
    // Cuts the path down to its folder in place. Its true means success, the opposite of the 0
    // that pushFolder looks for.
    if (folder.empty() || !ZE::getFullFolderPath(folder)) folder.clear();
    return ZE::luaAnswer(L, ZE::wideToUtf8(folder));
}

// --- Devices of the input manager

int pushDeviceAvailable(lua_State* L, int id) {
    const moxcContext* context = getContext();
    const ZE::zecInputManager* input = context != nullptr ? context->getInputManager() : nullptr;
    // Only asks whether the device exists; without a context or an input manager the answer is
    // false.
    return ZE::luaAnswer(L, input != nullptr && input->getDevice(id) != nullptr);
}

// The numbers in these four functions are the ids under which the input manager's getDevice finds
// each device, so they must stay in step with it.
int isTouchScreenDeviceAvailable(lua_State* L) { return pushDeviceAvailable(L, 2); }
int isAccelerometerDeviceAvailable(lua_State* L) { return pushDeviceAvailable(L, 3); }
int isGPSDeviceAvailable(lua_State* L) { return pushDeviceAvailable(L, 4); }
int isCompassDeviceAvailable(lua_State* L) { return pushDeviceAvailable(L, 5); }

// One row of the table below: the name scripts use and the C function behind it.
struct zesLuaGlobalFunction {
    const char* name;
    lua_CFunction function;
};

// The function Name without arguments answering a new binding B around what Find gives.
template <class B, auto Find, const char* Name>
int answerBinding(lua_State* L) {
    // The count is checked first, so Find runs only for a correct call.
    if (lua_gettop(L) != 0) return luaL_error(L, "Invalid parameter number in %s", Name);
    // Find may answer null; the script then gets a binding around null and not nil.
    return pushNew(L, new B(Find()));
}
template <class B, auto Find, const char* Name>
constexpr zesLuaGlobalFunction bindingFunction() {
    // The registered name and the one in the error text are the same array, so they cannot drift
    // apart.
    return {Name, &answerBinding<B, Find, Name>};
}

// There is no closing pair of nulls, unlike in the method tables of the binding classes, because
// the loop below takes the length from the array itself. A row of nulls here would be registered
// like any other.
const zesLuaGlobalFunction kGlobalFunctions[] = {
    {"getScene", &getScene},
    {"getSceneCount", &getSceneCount},
    bindingFunction<zecLuaBindingScene, &ofContext<&moxcContext::getCurrentScene>, kGetCurrentScene>(),
    bindingFunction<zecLuaBindingScript, &ofRunningScript<&moxsCurrentScript::script>, kGetCurrentScript>(),
    bindingFunction<zecLuaBindingObject, &ofRunningScript<&moxsCurrentScript::owner>, kGetCurrentScriptOwner>(),
    bindingFunction<zecLuaBindingEventManager, &ofContext<&moxcContext::getEventManager>, kGetEventManager>(),
    bindingFunction<zecLuaBindingInputManager, &ofContext<&moxcContext::getInputManager>, kGetInputManager>(),
    bindingFunction<zecLuaBindingWebInterface, &MOX::getWebInterface, kGetWebInterface>(),
    bindingFunction<zecLuaBindingComponentInterface, &getComponentChannel, kGetComponentInterface>(),
    {"LOG", &LOG},
    {"getMaterial", &getMaterial},
    {"quat2Euler", &quat2Euler},
    {"euler2Quat", &euler2Quat},
    {"slerp", &slerp},
    {"setFullscreenMode", &setFullscreenMode},
    {"isFullScreen", &isFullScreen},
    {"showCursor", &showCursor},
    {"getOSLanguage", &getOSLanguage},
    {"getOSType", &getOSType},
    {"getOSDescription", &getOSDescription},
    {"computeMACAddress", &computeMACAddress},
    {"computeMACAddressAsString", &computeMACAddressAsString},
    {"startTextDownload", &startTextDownload},
    {"getTextDownloadStatus", &getTextDownloadStatus},
    {"getDownloadedText", &getDownloadedText},
    {"startRemoteUpdate", &startRemoteUpdate},
    {"stopRemoteUpdate", &stopRemoteUpdate},
    {"getRemoteUpdateStatus", &getRemoteUpdateStatus},
    {"showSplashScreen", &showSplashScreen},
    {"hideSplashScreen", &hideSplashScreen},
    {"isWeb", &isWeb},
    {"getScreenResolution", &getScreenResolution},
    {"getScreenAspectRatio", &getScreenAspectRatio},
    {"getTempDirectory", &getTempDirectory},
    {"getScriptDirectory", &getScriptDirectory},
    {"getUserAppDataDirectory", &getUserAppDataDirectory},
    {"getUserDocDirectory", &getUserDocDirectory},
    {"getUserVideoDirectory", &getUserVideoDirectory},
    {"getUserMusicDirectory", &getUserMusicDirectory},
    {"getUserImageDirectory", &getUserImageDirectory},
    {"convertStringToUTF8", &convertStringToUTF8},
    {"getRegistryKey", &getRegistryKey},
    {"isPlayerActive", &isPlayerActive},
    {"isCompassDeviceAvailable", &isCompassDeviceAvailable},
    {"isAccelerometerDeviceAvailable", &isAccelerometerDeviceAvailable},
    {"isGPSDeviceAvailable", &isGPSDeviceAvailable},
    {"isTouchScreenDeviceAvailable", &isTouchScreenDeviceAvailable},
};

}  // namespace

void registerLuaGlobalFunctions(moxcLuaManager& manager) {
    // The manager takes the function first and the name second, the reverse of the order in a row.
    for (const zesLuaGlobalFunction& entry : kGlobalFunctions) manager.registerLuaGlobalFunction(entry.function, entry.name);
}

}  // namespace MOX
