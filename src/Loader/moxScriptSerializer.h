#pragma once

// The "script" element: a script object attached to the object the element
// lies in, with its run attributes ("enabled", "framerate", "priority",
// "trigger", "pause") and its typed parameters as child elements
// ("inputparameter", "outputparameter", "localparameter", each with "type" and
// "value"). A script whose object parameters name objects that do not exist
// yet waits for them. The base of the serializers of derived script classes.

#include <string>

#include "src/Loader/moxObjectLoader.h"

namespace MOX {

class moxcScript;

class moxcScriptSerializer : public moxcObjectSerializer {
public:
    ~moxcScriptSerializer() override;
    std::string getTypeName() const override;  // "script"
    int getType() const override;              // 512
    // The object's attributes, then the script's; a refused file leaves the
    // script disabled and is returned.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes (a refused file disables the script: ZE_FAILED), the
    // script's, then the parameters read again from the children.
    int updateAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // The script's attributes, the parameters, then the object's relative attributes.
    int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // Defers the element (1) while an object parameter names an object that does not exist.
    int checkDependencies(TiXmlElement* element, moxcLoadingContext* context) override;
    // Creates the script in the module of the current object, attaches it to
    // that object and reads its attributes and parameters: ZE_FAILED without a
    // current object or module, else 0.
    int createAndLoad(TiXmlElement* element, moxcLoadingContext* context) override;
    // The object's attributes and attached scripts, then the parameters.
    int saveChildren(TiXmlElement* element, moxcLoadingContext* context) override;

    // Appends the parameter a child node describes to its list of the script;
    // ZE_FAILED (logged) for a node that is no parameter, without type or value, or
    // naming an object that does not exist. An unknown type adds nothing (0).
    int loadParameter(TiXmlNode* node, moxcScript* script) const;
    // loadParameter for every child of the element but comments; results are not used.
    void loadParameters(TiXmlElement* element, moxcScript* script) const;
};

}  // namespace MOX
