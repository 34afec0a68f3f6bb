#pragma once

// The "timeline" element: schedules one script object, found by its path from
// the scene, at a time on the timeline of the scene that holds the element.
// Its "name" and "file" apply to that timeline; "time" and "script" are not
// written back.

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcTimelineSerializer : public moxcObjectSerializer {
public:
    std::string getTypeName() const override;  // "timeline"
    int getType() const override;              // 768
    // The object attributes, then the scheduling; ZE_BAD_INDEX (logged) without "time",
    // without "script" or when the path finds no script.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // As loadAttributes, but a missing "time" is not logged.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // Works on the scene's timeline: the element must stand in a module or scene
    // (ZE_FAILED, logged, otherwise). Returns the children's result.
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    // "time" (read by the caller), then "script", then the scheduling.
    int scheduleScript(TiXmlElement* element, moxcLoadingContext* context, double time) const;
};

}  // namespace MOX
