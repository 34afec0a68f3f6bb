#pragma once

// Readers and writers of scenario elements: one serializer per element tag,
// registered with the loader manager. Settings elements derive from
// moxcSerializer; elements that make scene objects from moxcObjectSerializer,
// which fixes the order in which an element becomes an object: dependency
// check, creation in the current module, attributes, children, attributes read
// after the children, then the retry of deferred elements.
//
// Results: 0 success, ZE_DEFERRED (checkDependencies, load), negative failure.

#include <memory>
#include <string>

class TiXmlElement;
class TiXmlNode;

namespace MOX {

class moxcContext;
class moxcLoaderManager;
class moxcLoadingContext;
class moxcModule;
class moxcObject;

class moxcSerializer {
public:
    moxcSerializer() = default;
    moxcSerializer(const moxcSerializer&) = delete;
    moxcSerializer& operator=(const moxcSerializer&) = delete;

    // The element tag this serializer reads and writes ("generic object" here).
    virtual std::string getTypeName() const;
    virtual ~moxcSerializer() = default;
    virtual int load(TiXmlElement* element, moxcLoadingContext* context) = 0;
    virtual int save(TiXmlNode* parent, moxcLoadingContext* context) = 0;
    virtual int loadAttributes(TiXmlElement* element, moxcLoadingContext* context);  // 0
    virtual int saveAttributes(TiXmlElement* element, moxcLoadingContext* context);  // 0

    void setLoaderManager(moxcLoaderManager* manager) { m_loaderManager = manager; }
    moxcLoaderManager* getLoaderManager() const { return m_loaderManager; }

private:
    moxcLoaderManager* m_loaderManager = nullptr;
};

class moxcObjectSerializer : public moxcSerializer {
public:
    // checkDependencies, createAndLoad, then the retry of the elements that wait
    // for the new object.
    int load(TiXmlElement* element, moxcLoadingContext* context) override;
    // Appends an element named getTypeName() for the context's current object:
    // ZE_FAILED without one, ZE_ALREADY_EXISTS for an object made by the system.
    int save(TiXmlNode* parent, moxcLoadingContext* context) override;
    // "name", then (not for scenes) "file" through the object's setResource; a
    // refused resource flags the object, is logged and returned.
    int loadAttributes(TiXmlElement* element, moxcLoadingContext* context) override;
    // "name", then "file" (relative to the scene's folder) except for scenes and
    // objects without resource.
    int saveAttributes(TiXmlElement* element, moxcLoadingContext* context) override;

    // The class id of the objects this serializer makes (0 here).
    virtual int getType() const;
    // Applies an element's attributes to the existing current object.
    virtual int updateAttributes(TiXmlElement* element, moxcLoadingContext* context);
    // saveAttributes, without "file" for an object without resource.
    virtual int saveRelativeAttributes(TiXmlElement* element, moxcLoadingContext* context);
    // 0 to load now, ZE_DEFERRED when the element was deferred (0 here).
    virtual int checkDependencies(TiXmlElement* element, moxcLoadingContext* context);
    // Attributes applied after the children (nothing here).
    virtual int finishLoad(TiXmlElement* element, moxcLoadingContext* context);
    // Creates the object in the current module and reads the element; a failed
    // element is logged and its object deleted.
    virtual int createAndLoad(TiXmlElement* element, moxcLoadingContext* context);
    // saveAttributes, then the attached scripts with their own serializers.
    virtual int saveChildren(TiXmlElement* element, moxcLoadingContext* context);

protected:
    // The module an element of the current object belongs to: the current object
    // when it is a module or scene, else null (the element is refused).
    moxcModule* currentModule(moxcLoadingContext* context) const;
    // Pushes the object, runs loadAttributes, the children and finishLoad, pops;
    // on failure logs "ERR_LOADOBJECTFAILED" and deletes the object from the owner.
    int loadCreatedObject(moxcObject* object, moxcModule* owner, TiXmlElement* element,
                          moxcLoadingContext* context);
    // Writes the attached scripts of the object with the serializers of their types.
    void saveAttachedScripts(moxcObject* object, TiXmlElement* element, moxcLoadingContext* context) const;
};

// Logs "ERR_LOADOBJECTFAILED" for the element (its "name" attribute).
void logObjectLoadFailure(const TiXmlElement* element);
// Logs "ERR_LOADINVALIDPARENTEXT" with the element's name, else "ERR_LOADINVALIDPARENT".
void logInvalidParent(const TiXmlElement* element);

// One process-wide serializer of each kind, created when its class is
// registered with the context and deleted when the class is unregistered; these
// are the class registry's hooks.
template <typename Serializer>
std::unique_ptr<Serializer>& serializerInstance() {
    static std::unique_ptr<Serializer> instance;
    return instance;
}

void registerObjectSerializerWith(moxcContext* context, moxcObjectSerializer* serializer);
void unregisterObjectSerializerFrom(moxcContext* context, moxcObjectSerializer* serializer);

template <typename Serializer>
void installSerializer(moxcContext* context) {
    std::unique_ptr<Serializer>& instance = serializerInstance<Serializer>();
    if (!instance) {
        instance.reset(new Serializer());
    }
    registerObjectSerializerWith(context, instance.get());
}

template <typename Serializer>
void removeSerializer(moxcContext* context) {
    std::unique_ptr<Serializer>& instance = serializerInstance<Serializer>();
    unregisterObjectSerializerFrom(context, instance.get());
    instance.reset();
}

}  // namespace MOX
