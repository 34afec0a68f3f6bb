/*
 * Schedules a script on the main timeline of the scene around a "timeline" element. It creates no
 * object: createAndLoad fetches the timeline the scene already has and pushes it on the loading
 * context, where the later steps find it. Loading and updating read the time themselves and hand
 * it to scheduleScript, which finds the script and passes both to the timeline.
 */
#include "src/Loader/moxTimelineSerializer.h"

#include "Coeur/Base/zeResult.h"
#include "Coeur/Log/zeLogManager.h"
#include "src/Loader/moxAttributeSyntax.h"
#include "src/Loader/moxLoadingContext.h"
#include "src/Objects/moxScene.h"
#include "src/Objects/moxScript.h"
#include "src/Objects/moxTimeline.h"
#include "src/moxContext.h"

namespace MOX {

namespace {

moxcTimeline* currentTimeline(moxcLoadingContext* context) {
    return dynamic_cast<moxcTimeline*>(context->getCurrentObject());
}

void logInvalidTimelineParent() {
    ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADTIMELINEINVALIDPARENT"));
}

}  // namespace

std::string moxcTimelineSerializer::getTypeName() const { return "timeline"; }

int moxcTimelineSerializer::getType() const { return MOX_CLASS_TIMELINE; }

int moxcTimelineSerializer::createAndLoad(TiXmlElement* element, moxcLoadingContext* context) {
    const moxcModule* module = currentModule(context);
    // Each step of module, scene and timeline may give null, and a null is carried on to the end,
    // so the one test below covers all three.
    const auto* scene = module != nullptr ? dynamic_cast<const moxcScene*>(module->getScene()) : nullptr;
    moxcTimeline* timeline = scene != nullptr ? scene->getMainTimeline() : nullptr;
    if (timeline == nullptr) {
        logInvalidTimelineParent();
        return ZE::ZE_FAILED;
    }
    context->pushObject(timeline);
    // A refused element schedules nothing; its children are read all the same.
    loadAttributes(element, context);
    const int result = context->traceAndLoadChildren(element);
    finishLoad(element, context);
    // A failure of the children deletes nothing: the timeline is the scene's own and was there
    // before the element.
    context->popObject();
    return result;
}

int moxcTimelineSerializer::loadAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    // The base result is not used: a refused name or file does not keep the script from being
    // scheduled.
    moxcObjectSerializer::loadAttributes(element, context);
    double time = 0.0;
    // There is no default time: an element without "time" schedules nothing, rather than a script
    // at 0.
    if (!readRealAttribute(element, "time", time)) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_INFO, "%s", moxPoolText("ERR_LOADTIMELINENOTIME"));
        return ZE::ZE_BAD_INDEX;
    }
    return scheduleScript(element, context, time);
}

// An update hands the script to the timeline anew, by the same path as loading.
int moxcTimelineSerializer::updateAttributes(TiXmlElement* element, moxcLoadingContext* context) {
    moxcObjectSerializer::updateAttributes(element, context);
    double time = 0.0;
    if (!readRealAttribute(element, "time", time)) return ZE::ZE_BAD_INDEX;
    return scheduleScript(element, context, time);
}

int moxcTimelineSerializer::scheduleScript(TiXmlElement* element, moxcLoadingContext* context, double time) const {
    moxcTimeline* timeline = currentTimeline(context);
    if (timeline == nullptr) return ZE::ZE_FAILED;
    std::string path;
    if (!readTextAttribute(element, "script", path)) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR, "%s", moxPoolText("ERR_LOADTIMELINENOSCRIPT"));
        return ZE::ZE_BAD_INDEX;
    }
    // Only a script object can be scheduled; any other object is no script.
    const auto* scene = dynamic_cast<const moxcModule*>(timeline->getScene());
    // The search starts at the timeline's scene even when the element stands in a module below it,
    // so the path must be written as seen from the scene.
    moxcObject* found = scene != nullptr ? scene->findObject(path) : nullptr;
    auto* script = isObjectOfType(found, timeline->getContext(), MOX_CLASS_SCRIPT) ? dynamic_cast<moxcScript*>(found)
                                                                                  : nullptr;
    // Nothing found and an object of another type both arrive here as null and share one message.
    // The timeline is touched only after this last test.
    if (script == nullptr) {
        ZE_LOG_MODULE(loadingLogModule(), ZE::ZE_LOG_ERROR,
                      moxPoolFormat("ERR_LOADTIMELINEINVALIDSCRIPT", "The timeline's script %s does not exist"),
                      path.c_str());
        return ZE::ZE_BAD_INDEX;
    }
    timeline->scheduleScript(script, time);
    return 0;
}

}  // namespace MOX
