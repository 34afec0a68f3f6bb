#pragma once

// The 3D object that owns other scenario objects: creating them through the
// class registry, finding them by name or "a:b:c" path, listing them by class,
// deleting them with what they carry, purging what the system made.

#include <vector>

#include "src/Objects/moxObject3D.h"

namespace MOX {

class moxcModule : public moxcObject3D {
public:
    explicit moxcModule(moxcContext* context);
    ~moxcModule() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    // Loads a scenario file into the module.
    int setResource(const std::wstring& path) override;
    void collectObjects(std::list<moxcObject*>& objects) override;
    void detachNodeIfHidden() override;
    void attachNodeIfHidden() override;

    void addObject(moxcObject* object);
    int removeObject(moxcObject* object);
    moxcObject* createObject(int classId);
    moxcObject* findObject(const std::string& nameOrPath) const;
    // The name itself when none of the module's own objects has it, else the
    // name followed by the smallest number (0, 1, ...) that makes it free.
    std::string freeName(const std::string& name) const;
    int getObjectListByType(std::vector<moxcObject*>& out, int classId, bool kindOf, bool includeTransient,
                            bool recursive) const;
    int deleteObject(moxcObject* object, bool unload);
    int deleteObjectList(const std::vector<moxcObject*>& objects);
    void purgeSystemObjects();
    // Deletes the objects, last first, until none is left (what the destructor
    // does first; a derived class whose engine side goes before the module's
    // destructor calls it itself). Returns 0.
    int destroyObjects();
    void collectSaveableObjects(std::vector<moxcObject*>& out) const;

    const std::vector<moxcObject*>& getObjects() const { return m_objects; }

protected:
    std::vector<moxcObject*> m_objects;

private:
    // The listing of getObjectListByType, appended to the output.
    void appendObjectsByType(std::vector<moxcObject*>& out, int classId, bool kindOf, bool includeTransient,
                             bool recursive) const;
    // The object as a module when the registry says it is one, else null.
    moxcModule* asModule(moxcObject* object) const;
};

}  // namespace MOX
