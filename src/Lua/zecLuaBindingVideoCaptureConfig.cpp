/*
 * Reads a capture's configuration out to scripts, one value at a time or as a full listing. The
 * binding keeps the moxcVideoCapture and asks it for the configuration on each use, while a watch
 * on the capture clears the kept pointer when the capture goes. kMethods ties script names to
 * fields for the getters; kRows ties listing names to functions that make text for dumpProperties.
 * The two tables are independent, so a new field has to be added to both to appear in both.
 */
#include "src/Lua/zecLuaBindingVideoCaptureConfig.h"

#include <cstdint>
#include <functional>
#include <iterator>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/System/zeFolders.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "src/Lua/zecLuaArguments.h"
#include "src/Lua/zecLuaPropertyPairs.h"
#include "src/Objects/moxVideoCapture.h"

namespace MOX {

namespace {

using ZE::zesVideoCaptureValues;
using ZE::zecVideoCaptureConfig;

const char kClass[] = "VideoCaptureConfig";
const char kConstructor[] = "VideoCaptureConfig (constructor)";

// The last element of the video file's path, extension kept.
std::string fileNameOf(const zecVideoCaptureConfig& config) {
    // The path is held as wide characters and scripts get UTF-8, so the name is cut out first and
    // converted after: a path ending in clips/intro.mov gives intro.mov. Both tables below use
    // this function.
    std::wstring name;
    ZE::getFileNameFromPath(config.file, name, true);
    return ZE::wideToUtf8(name);
}

// Leads to the configuration, not the capture, so a getter reads the one in force when it is
// called.
constexpr auto kHeld = &zecLuaBindingVideoCaptureConfig::config;

// Script names and field names do not always match: getDriver reads deviceNumber while getType
// reads driverKind, getSyncAll reads group and getDeprecated reads frameNumbered. Scripts depend
// on the left column, so a field can be renamed freely but an entry's name cannot.
const ZE::zecLuaMethod kMethods[] = {
    {"getFileName", ZE::luaGetter<kHeld, &fileNameOf>},
    {"getDriver", ZE::luaGetter<kHeld, &zesVideoCaptureValues::deviceNumber>},
    {"getWidth", ZE::luaGetter<kHeld, &zesVideoCaptureValues::width>},
    {"getHeight", ZE::luaGetter<kHeld, &zesVideoCaptureValues::height>},
    {"getPixelFormat", ZE::luaGetter<kHeld, &zecVideoCaptureConfig::getPixelFormatName>},
    {"getNbFrameBuffers", ZE::luaGetter<kHeld, &zesVideoCaptureValues::frameBuffers>},
    {"getDelay", ZE::luaGetter<kHeld, &zesVideoCaptureValues::delay>},
    {"getRate", ZE::luaGetter<kHeld, &zesVideoCaptureValues::rate>},
    {"getInterlaced", ZE::luaGetter<kHeld, &zesVideoCaptureValues::interlaced>},
    // The frame count of a file, its low 32 bits read signed.
    {"getNbFrames", ZE::luaMaskGetter<kHeld, &zesVideoCaptureValues::frameCount>},
    {"getPriority", ZE::luaGetter<kHeld, &zesVideoCaptureValues::priority>},
    {"getDropRate", ZE::luaGetter<kHeld, &zesVideoCaptureValues::dropRate>},
    {"getSyncAll", ZE::luaGetter<kHeld, &zesVideoCaptureValues::group>},
    {"getType", ZE::luaGetter<kHeld, &zesVideoCaptureValues::driverKind>},
    {"getName", ZE::luaGetter<kHeld, &zesVideoCaptureValues::serviceName>},
    {"getCPU", ZE::luaGetter<kHeld, &zesVideoCaptureValues::cpu>},
    {"getCPUAffinityMask", ZE::luaGetter<kHeld, &zesVideoCaptureValues::affinityMask>},
    {"getInput", ZE::luaGetter<kHeld, &zesVideoCaptureValues::input>},
    {"getGenlock", ZE::luaGetter<kHeld, &zesVideoCaptureValues::genlock>},
    {"getPause", ZE::luaGetter<kHeld, &zesVideoCaptureValues::pause>},
    {"getPort", ZE::luaGetter<kHeld, &zesVideoCaptureValues::localPort>},
    {"getRemotePort", ZE::luaGetter<kHeld, &zesVideoCaptureValues::remotePort>},
    {"getIPAddress", ZE::luaGetter<kHeld, &zesVideoCaptureValues::remoteAddress>},
    {"getComputeTime", ZE::luaGetter<kHeld, &zesVideoCaptureValues::computeTime>},
    {"getMaxPayloadSize", ZE::luaGetter<kHeld, &zesVideoCaptureValues::maxPayloadSize>},
    {"getIDChannel", ZE::luaGetter<kHeld, &zesVideoCaptureValues::channel>},
    {"getInverted", ZE::luaGetter<kHeld, &zesVideoCaptureValues::inverted>},
    {"getTop", ZE::luaGetter<kHeld, &zesVideoCaptureValues::top>},
    {"getBottom", ZE::luaGetter<kHeld, &zesVideoCaptureValues::bottom>},
    {"getLeft", ZE::luaGetter<kHeld, &zesVideoCaptureValues::left>},
    {"getRight", ZE::luaGetter<kHeld, &zesVideoCaptureValues::right>},
    {"getSingle", ZE::luaGetter<kHeld, &zesVideoCaptureValues::single>},
    {"getFilter", ZE::luaGetter<kHeld, &zesVideoCaptureValues::filter>},
    {"getDeinterlace", ZE::luaGetter<kHeld, &zesVideoCaptureValues::deinterlace>},
    {"getShader", ZE::luaGetter<kHeld, &zesVideoCaptureValues::shader>},
    {"getSaveMode", ZE::luaGetter<kHeld, &zesVideoCaptureValues::saveMode>},
    {"getSerialNumber", ZE::luaGetter<kHeld, &zecVideoCaptureConfig::serialNumber>},
    {"getFriendlyName", ZE::luaGetter<kHeld, &zesVideoCaptureValues::friendlyName>},
    {"getDisplayName", ZE::luaGetter<kHeld, &zesVideoCaptureValues::displayName>},
    {"getDeviceSubIndex", ZE::luaGetter<kHeld, &zesVideoCaptureValues::deviceSubIndex>},
    {"getDeprecated", ZE::luaGetter<kHeld, &zesVideoCaptureValues::frameNumbered>},
    {"getDynamicRate", ZE::luaGetter<kHeld, &zesVideoCaptureValues::rateIsDynamic>},
    {"getResynchroPeriod", ZE::luaGetter<kHeld, &zesVideoCaptureValues::resynchroPeriod>},
    {"getSteadyStateMargin", ZE::luaGetter<kHeld, &zesVideoCaptureValues::steadyStateMargin>},
    {nullptr, nullptr},
};

// The rows of the property listing: a name and the value's text.
using V = zesVideoCaptureValues;
// The field is a template argument, so each use is a plain function whose address fits in a Row.
// The cast is needed because %d reads an int and a variadic call does not convert a field of
// another type to one.
template <auto Field>
std::string decimal(const zecVideoCaptureConfig& c) {
    std::string out;
    ZE::formatString(out, "%d", static_cast<int>(c.*Field));
    return out;
}
// Six decimals are written, so a rate of 25 reads 25.000000. The frame count also goes through
// here: 250 frames read 250.000000, and a count beyond 32 bits is not cut as it is in getNbFrames.
template <auto Field>
std::string fraction(const zecVideoCaptureConfig& c) {
    std::string out;
    ZE::formatString(out, "%f", static_cast<double>(c.*Field));
    return out;
}
// A mask of 10 reads 0xa. A field wider than unsigned int shows only its low bits.
template <auto Field>
std::string hexadecimal(const zecVideoCaptureConfig& c) {
    std::string out;
    ZE::formatString(out, "0x%x", static_cast<unsigned int>(c.*Field));
    return out;
}
// Among the rows only rateIsDynamic is written as a word; interlaced, genlock and inverted go
// through decimal and read as numbers.
template <auto Field>
std::string flag(const zecVideoCaptureConfig& c) {
    return c.*Field ? "true" : "false";
}
template <auto Field>
std::string text(const zecVideoCaptureConfig& c) {
    // std::invoke reads a data member and calls a member function with the same syntax, so
    // serviceName and getPixelFormatName can share this template. The text is returned by value
    // and stays valid if the configuration is replaced.
    return std::invoke(Field, c);
}

// One line of the listing. The function takes the configuration as a parameter, so the table holds
// no state and serves any number of bindings.
struct Row {
    const char* name;
    std::string (*value)(const zecVideoCaptureConfig&);
};

// The order here is the order of the listing. The window handle appears only here and has no
// getter in kMethods. Choose the formatter by how the value should read: decimal for whole
// numbers, fraction for real ones or large counts, hexadecimal for masks and handles.
const Row kRows[] = {
    {"file name", fileNameOf},
    {"driver", decimal<&V::deviceNumber>},
    {"width", decimal<&V::width>},
    {"height", decimal<&V::height>},
    {"pixel format", text<&zecVideoCaptureConfig::getPixelFormatName>},
    {"frame buffers", decimal<&V::frameBuffers>},
    {"delay", decimal<&V::delay>},
    {"rate", fraction<&V::rate>},
    {"interlaced", decimal<&V::interlaced>},
    {"frame number", fraction<&V::frameCount>},
    {"priority", decimal<&V::priority>},
    {"drop rate", decimal<&V::dropRate>},
    {"synch all", decimal<&V::group>},
    {"type", decimal<&V::driverKind>},
    {"name", text<&V::serviceName>},
    {"HWND", hexadecimal<&V::windowHandle>},
    {"CPU", decimal<&V::cpu>},
    {"CPU affinity mask", hexadecimal<&V::affinityMask>},
    {"input", decimal<&V::input>},
    {"genlock", decimal<&V::genlock>},
    {"pause", decimal<&V::pause>},
    {"port", decimal<&V::localPort>},
    {"remote port", decimal<&V::remotePort>},
    {"IP address", text<&V::remoteAddress>},
    {"compute time", decimal<&V::computeTime>},
    {"max payload size", decimal<&V::maxPayloadSize>},
    {"ID channel", decimal<&V::channel>},
    {"inverted", decimal<&V::inverted>},
    {"top", decimal<&V::top>},
    {"bottom", decimal<&V::bottom>},
    {"left", decimal<&V::left>},
    {"right", decimal<&V::right>},
    {"single", decimal<&V::single>},
    {"filter", decimal<&V::filter>},
    {"deinterlace", decimal<&V::deinterlace>},
    {"shader", decimal<&V::shader>},
    {"save mode", decimal<&V::saveMode>},
    {"serial number", text<&zecVideoCaptureConfig::serialNumber>},
    {"friendly name", text<&V::friendlyName>},
    {"display name", text<&V::displayName>},
    {"device subindex", decimal<&V::deviceSubIndex>},
    {"deprecated", decimal<&V::frameNumbered>},
    {"dynamic rate", flag<&V::rateIsDynamic>},
    {"resynchro period", fraction<&V::resynchroPeriod>},
    {"steady state margin", fraction<&V::steadyStateMargin>},
};

}  // namespace

// The parent is the null binding and not the Object binding, as a configuration is no engine
// object; the methods of Object are not inherited.
const ZE::zecLuaClass zecLuaBindingVideoCaptureConfig::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass,
                                                                   kMethods};

// The watch is given the addresses of both members, so the binding must stay at its place in
// memory until the destructor runs. m_capture is set before the body because start needs it.
zecLuaBindingVideoCaptureConfig::zecLuaBindingVideoCaptureConfig(moxcVideoCapture* capture) : m_capture(capture) {
    zecLuaSceneWatch<moxcVideoCapture>::start(m_capture, &m_capture, &m_watch);
}

// Ends the watch before the members go; otherwise the capture, which may outlive this binding,
// would keep a watch pointing into freed memory.
zecLuaBindingVideoCaptureConfig::~zecLuaBindingVideoCaptureConfig() {
    zecLuaSceneWatch<moxcVideoCapture>::stop(m_watch);
}

// Do not keep the result across a call that may open the capture again, as the configuration can
// be replaced by then.
ZE::zecVideoCaptureConfig* zecLuaBindingVideoCaptureConfig::config() const {
    return m_capture != nullptr ? m_capture->getConfig() : nullptr;
}

zecLuaBindingVideoCaptureConfig* zecLuaBindingVideoCaptureConfig::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    // With no capture to ask, config() stays null for the life of this binding.
    if (args.count() == 0) return new zecLuaBindingVideoCaptureConfig;
    args.expectCount(1);
    // Only a configuration is read as one: any other bound object is refused.
    // Read before the allocation: a refused argument raises past it.
    moxcVideoCapture* capture = args.binding<zecLuaBindingVideoCaptureConfig>(1)->m_capture;
    // The copy shares the capture but starts its own watch, so either binding can go first. A null
    // argument binding gives another null one.
    return new zecLuaBindingVideoCaptureConfig(capture);
}

int zecLuaBindingVideoCaptureConfig::dumpProperties(std::vector<std::string>& properties) {
    const zecVideoCaptureConfig* const c = config();
    // Leaves before the title is added, so a failed listing does not touch properties.
    if (c == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[VideoCaptureConfig]");
    for (const Row& row : kRows) appendPropertyPair(properties, row.name, row.value(*c));
    // Taken from the table, so a new row is counted by itself. The title is not part of the count.
    return static_cast<int>(std::size(kRows));
}

}  // namespace MOX
