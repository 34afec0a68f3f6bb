#pragma once
// The "luascript" element: a Lua script attached to the object the element
// lies in, with the attributes of a script ("name", "file", "enabled",
// "framerate", "priority", "trigger", "pause"). A file that cannot be loaded
// leaves the script attached, flagged and disabled.

#include <string>

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class zecLuaScriptSerializer : public moxcObjectSerializer {
public:
    ~zecLuaScriptSerializer() override;
    std::string getTypeName() const override;  // "luascript"
    int getType() const override;              // the Lua script class id
    // Creates the script in the current module (or the current object's
    // module), attaches it to the current object and reads its attributes:
    // -1 without a current object or module, else 0.
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes, then the script's; a refused file disables the script.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes (a refused file disables the script: -1), then the script's.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

private:
    void readScriptAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
    void writeScriptAttributes(TiXmlElement* element, moxcLoadingContext* context) const;
};

// Class registry hooks of "luascript": the serializer and the "lua" file loader.
void registerLuaScriptSerializer(moxcContext* context);
void releaseLuaScriptSerializer(moxcContext* context);

}  // namespace MOX
