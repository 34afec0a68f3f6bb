#pragma once

// Lookups shared by the serializers whose elements refer to other objects by
// name, and their messages in the loading log.

#include <string>

class TiXmlElement;

namespace MOX {

class moxcLoadingContext;
class moxcModule;
class moxcObject;
class moxcScript;

// The module that an element read under `current` belongs to: the current
// object when it is a module or scene, else its owner (null for null).
moxcModule* owningModuleOf(moxcObject* current);
// The object of the name or "a:b" path in the module when it is of the class or
// derived from it; null otherwise (also for a null module).
moxcObject* findObjectOfKind(const moxcModule* module, const std::string& nameOrPath, int classId);
// The script that the element's attribute names in the module; null when the
// attribute is absent or names no script.
moxcScript* findScriptAttribute(const moxcModule* module, const TiXmlElement* element, const char* key);
// Defers the element, under the current object, until an object whose name
// occurs in the awaited name exists; ZE_DEFERRED (the element's load result).
int deferElement(moxcLoadingContext* context, const std::string& awaitedName, TiXmlElement* element);
// Logs the message text of the identifier, used as format with one narrow
// argument, at the level in the loading log.
void logLoadingMessage(int level, const char* identifier, const char* builtinFormat, const std::string& argument);

}  // namespace MOX
