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

constexpr auto kHeld = &zecLuaBindingVideoCaptureConfig::config;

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
