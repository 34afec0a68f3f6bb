#include "src/Lua/zecLuaBindingVideoCaptureConfig.h"

#include <cstdint>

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
    std::wstring name;
    ZE::getFileNameFromPath(config.file, name, true);
    return ZE::wideToUtf8(name);
}

// The value of one field of the configuration; no argument.
template <auto Field>
int field(zecLuaBindingVideoCaptureConfig& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const zecVideoCaptureConfig* const config = args.caller(self.config(), 0);
    ZE::luaBinderDetail::pushValue(L, config->*Field);
    return 1;
}

int getFileName(zecLuaBindingVideoCaptureConfig& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const zecVideoCaptureConfig* const config = args.caller(self.config(), 0);
    ZE::luaBinderDetail::pushValue(L, fileNameOf(*config));
    return 1;
}

// The frame count of a file, its low 32 bits read signed.
int getNbFrames(zecLuaBindingVideoCaptureConfig& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const zecVideoCaptureConfig* const config = args.caller(self.config(), 0);
    lua_pushnumber(L, static_cast<int32_t>(config->frameCount));
    return 1;
}

constexpr auto kHeld = &zecLuaBindingVideoCaptureConfig::config;

const ZE::zecLuaMethod kMethods[] = {
    {"getFileName", ZE::luaMethod<getFileName>},
    {"getDriver", ZE::luaMethod<field<&zesVideoCaptureValues::deviceNumber>>},
    {"getWidth", ZE::luaMethod<field<&zesVideoCaptureValues::width>>},
    {"getHeight", ZE::luaMethod<field<&zesVideoCaptureValues::height>>},
    {"getPixelFormat", ZE::luaGetter<kHeld, &zecVideoCaptureConfig::getPixelFormatName>},
    {"getNbFrameBuffers", ZE::luaMethod<field<&zesVideoCaptureValues::frameBuffers>>},
    {"getDelay", ZE::luaMethod<field<&zesVideoCaptureValues::delay>>},
    {"getRate", ZE::luaMethod<field<&zesVideoCaptureValues::rate>>},
    {"getInterlaced", ZE::luaMethod<field<&zesVideoCaptureValues::interlaced>>},
    {"getNbFrames", ZE::luaMethod<getNbFrames>},
    {"getPriority", ZE::luaMethod<field<&zesVideoCaptureValues::priority>>},
    {"getDropRate", ZE::luaMethod<field<&zesVideoCaptureValues::dropRate>>},
    {"getSyncAll", ZE::luaMethod<field<&zesVideoCaptureValues::group>>},
    {"getType", ZE::luaMethod<field<&zesVideoCaptureValues::driverKind>>},
    {"getName", ZE::luaMethod<field<&zesVideoCaptureValues::serviceName>>},
    {"getCPU", ZE::luaMethod<field<&zesVideoCaptureValues::cpu>>},
    {"getCPUAffinityMask", ZE::luaMethod<field<&zesVideoCaptureValues::affinityMask>>},
    {"getInput", ZE::luaMethod<field<&zesVideoCaptureValues::input>>},
    {"getGenlock", ZE::luaMethod<field<&zesVideoCaptureValues::genlock>>},
    {"getPause", ZE::luaMethod<field<&zesVideoCaptureValues::pause>>},
    {"getPort", ZE::luaMethod<field<&zesVideoCaptureValues::localPort>>},
    {"getRemotePort", ZE::luaMethod<field<&zesVideoCaptureValues::remotePort>>},
    {"getIPAddress", ZE::luaMethod<field<&zesVideoCaptureValues::remoteAddress>>},
    {"getComputeTime", ZE::luaMethod<field<&zesVideoCaptureValues::computeTime>>},
    {"getMaxPayloadSize", ZE::luaMethod<field<&zesVideoCaptureValues::maxPayloadSize>>},
    {"getIDChannel", ZE::luaMethod<field<&zesVideoCaptureValues::channel>>},
    {"getInverted", ZE::luaMethod<field<&zesVideoCaptureValues::inverted>>},
    {"getTop", ZE::luaMethod<field<&zesVideoCaptureValues::top>>},
    {"getBottom", ZE::luaMethod<field<&zesVideoCaptureValues::bottom>>},
    {"getLeft", ZE::luaMethod<field<&zesVideoCaptureValues::left>>},
    {"getRight", ZE::luaMethod<field<&zesVideoCaptureValues::right>>},
    {"getSingle", ZE::luaMethod<field<&zesVideoCaptureValues::single>>},
    {"getFilter", ZE::luaMethod<field<&zesVideoCaptureValues::filter>>},
    {"getDeinterlace", ZE::luaMethod<field<&zesVideoCaptureValues::deinterlace>>},
    {"getShader", ZE::luaMethod<field<&zesVideoCaptureValues::shader>>},
    {"getSaveMode", ZE::luaMethod<field<&zesVideoCaptureValues::saveMode>>},
    {"getSerialNumber", ZE::luaMethod<field<&zecVideoCaptureConfig::serialNumber>>},
    {"getFriendlyName", ZE::luaMethod<field<&zesVideoCaptureValues::friendlyName>>},
    {"getDisplayName", ZE::luaMethod<field<&zesVideoCaptureValues::displayName>>},
    {"getDeviceSubIndex", ZE::luaMethod<field<&zesVideoCaptureValues::deviceSubIndex>>},
    {"getDeprecated", ZE::luaMethod<field<&zesVideoCaptureValues::frameNumbered>>},
    {"getDynamicRate", ZE::luaMethod<field<&zesVideoCaptureValues::rateIsDynamic>>},
    {"getResynchroPeriod", ZE::luaMethod<field<&zesVideoCaptureValues::resynchroPeriod>>},
    {"getSteadyStateMargin", ZE::luaMethod<field<&zesVideoCaptureValues::steadyStateMargin>>},
    {nullptr, nullptr},
};

}  // namespace

const ZE::zecLuaClass zecLuaBindingVideoCaptureConfig::luaClass = {kClass, &ZE::zecLuaBindingNull::luaClass,
                                                                   kMethods};

zecLuaBindingVideoCaptureConfig::zecLuaBindingVideoCaptureConfig(moxcVideoCapture* capture) : m_capture(capture) {
    zecLuaSceneWatch<moxcVideoCapture>::start(m_capture, &m_capture, &m_watch);
}

zecLuaBindingVideoCaptureConfig::~zecLuaBindingVideoCaptureConfig() {
    zecLuaSceneWatch<moxcVideoCapture>::stop(m_watch);
}

ZE::zecVideoCaptureConfig* zecLuaBindingVideoCaptureConfig::config() const {
    return m_capture != nullptr ? m_capture->getConfig() : nullptr;
}

zecLuaBindingVideoCaptureConfig* zecLuaBindingVideoCaptureConfig::luaConstruct(lua_State* L) {
    const ZE::zecLuaArguments args(L, kClass, kConstructor);
    if (args.count() == 0) return new zecLuaBindingVideoCaptureConfig;
    args.expectCount(1);
    // Only a configuration is read as one: any other bound object is refused.
    // Read before the allocation: a refused argument raises past it.
    moxcVideoCapture* capture = args.binding<zecLuaBindingVideoCaptureConfig>(1)->m_capture;
    return new zecLuaBindingVideoCaptureConfig(capture);
}

int zecLuaBindingVideoCaptureConfig::dumpProperties(std::vector<std::string>& properties) {
    const zecVideoCaptureConfig* const c = config();
    if (c == nullptr) return ZE::ZE_FAILED;
    properties.emplace_back("[VideoCaptureConfig]");
    appendPropertyPair(properties, "file name", fileNameOf(*c));
    appendFormattedPair(properties, "driver", "%d", c->deviceNumber);
    appendFormattedPair(properties, "width", "%d", c->width);
    appendFormattedPair(properties, "height", "%d", c->height);
    appendPropertyPair(properties, "pixel format", c->getPixelFormatName());
    appendFormattedPair(properties, "frame buffers", "%d", c->frameBuffers);
    appendFormattedPair(properties, "delay", "%d", c->delay);
    appendFormattedPair(properties, "rate", "%f", c->rate);
    appendFormattedPair(properties, "interlaced", "%d", c->interlaced);
    appendFormattedPair(properties, "frame number", "%f", static_cast<double>(c->frameCount));
    appendFormattedPair(properties, "priority", "%d", c->priority);
    appendFormattedPair(properties, "drop rate", "%d", c->dropRate);
    appendFormattedPair(properties, "synch all", "%d", c->group);
    appendFormattedPair(properties, "type", "%d", c->driverKind);
    appendPropertyPair(properties, "name", c->serviceName);
    appendFormattedPair(properties, "HWND", "0x%x", static_cast<unsigned int>(c->windowHandle));
    appendFormattedPair(properties, "CPU", "%d", c->cpu);
    appendFormattedPair(properties, "CPU affinity mask", "0x%x", static_cast<unsigned int>(c->affinityMask));
    appendFormattedPair(properties, "input", "%d", c->input);
    appendFormattedPair(properties, "genlock", "%d", c->genlock);
    appendFormattedPair(properties, "pause", "%d", c->pause);
    appendFormattedPair(properties, "port", "%d", c->localPort);
    appendFormattedPair(properties, "remote port", "%d", c->remotePort);
    appendPropertyPair(properties, "IP address", c->remoteAddress);
    appendFormattedPair(properties, "compute time", "%d", c->computeTime);
    appendFormattedPair(properties, "max payload size", "%d", c->maxPayloadSize);
    appendFormattedPair(properties, "ID channel", "%d", c->channel);
    appendFormattedPair(properties, "inverted", "%d", c->inverted);
    appendFormattedPair(properties, "top", "%d", c->top);
    appendFormattedPair(properties, "bottom", "%d", c->bottom);
    appendFormattedPair(properties, "left", "%d", c->left);
    appendFormattedPair(properties, "right", "%d", c->right);
    appendFormattedPair(properties, "single", "%d", c->single);
    appendFormattedPair(properties, "filter", "%d", c->filter);
    appendFormattedPair(properties, "deinterlace", "%d", c->deinterlace);
    appendFormattedPair(properties, "shader", "%d", c->shader);
    appendFormattedPair(properties, "save mode", "%d", c->saveMode);
    appendPropertyPair(properties, "serial number", c->serialNumber);
    appendPropertyPair(properties, "friendly name", c->friendlyName);
    appendPropertyPair(properties, "display name", c->displayName);
    appendFormattedPair(properties, "device subindex", "%d", c->deviceSubIndex);
    appendFormattedPair(properties, "deprecated", "%d", c->frameNumbered ? 1 : 0);
    appendBooleanPair(properties, "dynamic rate", c->rateIsDynamic);
    appendFormattedPair(properties, "resynchro period", "%f", c->resynchroPeriod);
    appendFormattedPair(properties, "steady state margin", "%f", c->steadyStateMargin);
    return 45;
}

}  // namespace MOX
