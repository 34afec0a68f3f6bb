#pragma once

// A scenario object with a place in the 3D scene: one Ogre scene node, a 3D
// parent and children, a visible flag applied while Ogre searches the visible
// objects, and the transform operations (angles in degrees unless a name says
// radians).

#include <OgreMatrix4.h>
#include <OgreNode.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include "src/Objects/moxObject.h"

namespace Ogre {
class SceneNode;
}

namespace MOX {

class moxcCamera;

class moxcObject3D : public moxcObject {
public:
    // On a child, for its parent: the parent drops the child from its list.
    class DepChildListener : public DependencyListener {
    public:
        DepChildListener(moxcObject3D* child, moxcObject3D* parent)
            : DependencyListener(child, parent), m_child(child), m_parent(parent) {}
        void targetDestroyed() override;

    private:
        moxcObject3D* m_child;
        moxcObject3D* m_parent;
    };
    // On the tracked object, for the tracker: automatic tracking stops.
    class DepTrackedListener : public DependencyListener {
    public:
        DepTrackedListener(moxcObject3D* tracked, moxcObject3D* tracker)
            : DependencyListener(tracked, tracker), m_tracker(tracker) {}
        void targetDestroyed() override;

    private:
        moxcObject3D* m_tracker;
    };

    explicit moxcObject3D(moxcContext* context);
    ~moxcObject3D() override;

    const std::string& getClassName() const override;
    int getClassID() const override;
    void create() override;
    int setOwner(moxcModule* owner) override;
    void collectObjects(std::list<moxcObject*>& objects) override;

    virtual bool isVisible() const;
    virtual bool isVisibleInherited() const;
    virtual void setVisible(bool visible);
    virtual void setVisibilityMask(unsigned int mask);
    virtual unsigned int getVisibilityMask() const;
    virtual bool isPickable() const;
    virtual int setParent(moxcObject3D* parent);
    virtual int addChild(moxcObject3D* child);
    virtual int removeChild(moxcObject3D* child);
    virtual int setPositionRelativeTo(const Ogre::Vector3& position, const moxcObject3D* relative);
    // Around Ogre's search for visible objects: a hidden object's node leaves the graph.
    virtual void detachNodeIfHidden();
    virtual void attachNodeIfHidden();

    Ogre::SceneNode* getNode() const { return m_node; }
    moxcObject3D* getParent() const { return m_parent; }
    int getChildrenCount() const { return static_cast<int>(m_children.size()); }
    moxcObject3D* getChild(int index) const;

    Ogre::Vector3 getPosition(const moxcObject3D* relative) const;
    int setPosition(const moxcObject3D* relative, double x, double y, double z);
    int translate(const moxcObject3D* relative, const Ogre::Vector3& offset);
    Ogre::Quaternion getOrientation(const moxcObject3D* relative) const;
    Ogre::Vector3 getOrientationEuler(const moxcObject3D* relative) const;
    void setOrientation(const Ogre::Quaternion& orientation, const moxcObject3D* relative);
    void setOrientationEuler(double x, double y, double z, const moxcObject3D* relative);
    // Space: 0 local, 1 parent, any other world.
    void rotate(const Ogre::Quaternion& rotation, int space);
    void rotateEuler(double x, double y, double z, int space);
    void rotateAroundWorld(const Ogre::Quaternion& rotation);
    void rotateAround(const Ogre::Vector3& axis, double radians, bool world);
    void roll(double degrees, bool local);
    void pitch(double degrees, bool local);
    void yaw(double degrees, bool local);
    Ogre::Vector3 getScale() const;
    void setScale(double x, double y, double z);
    void setUniformScale(double scale);
    // Axis: 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z.
    void lookAt(const Ogre::Vector3& target, int axis);
    void lookAtXYZ(double x, double y, double z, int axis);
    void setDirection(const Ogre::Vector3& direction, bool world);
    void startAutoTracking(moxcObject3D* target, const Ogre::Vector3& localDirection, const Ogre::Vector3& offset);
    void stopAutoTracking();
    moxcObject3D* getAutoTrackObject() const { return m_tracked; }
    Ogre::Vector3 getAutoTrackDirection() const;
    Ogre::Vector3 getAutoTrackOffset() const;
    Ogre::Vector3 transform(const Ogre::Vector3& worldPoint) const;
    Ogre::Vector3 inverseTransform(const Ogre::Vector3& localPoint) const;
    Ogre::Vector3 transformVector(const Ogre::Vector3& worldVector) const;
    Ogre::Vector3 inverseTransformVector(const Ogre::Vector3& localVector) const;
    Ogre::Matrix4 getFullTransform() const;
    Ogre::Vector3 getCenter() const;
    Ogre::Vector3 getXAxis(bool world) const;
    Ogre::Vector3 getYAxis(bool world) const;
    Ogre::Vector3 getZAxis(bool world) const;
    void forceUpdate(bool updateChildren);
    int setRenderGroup(unsigned char group);
    int getRenderGroup() const;
    bool isInViewFrustum(const moxcCamera* camera, bool nodeOnly) const;

protected:
    // Brings the derived transforms of the node and its ancestors up to date
    // (Ogre refreshes a child only when the scene graph is updated).
    static void updateDerivedTransforms(const Ogre::Node* node);
    // The node's up-to-date world transform; identity without a node.
    static Ogre::Affine3 worldTransform(const Ogre::Node* node);
    // Brings the node's derived transforms up to date when Ogre reads them for
    // an operation in that space.
    void prepareFor(Ogre::Node::TransformSpace space) const;

    bool m_pickable = false;
    bool m_visible = true;
    Ogre::SceneNode* m_node = nullptr;
    moxcObject3D* m_parent = nullptr;
    std::list<moxcObject3D*> m_children;
    moxcObject3D* m_tracked = nullptr;
    DepTrackedListener* m_trackListener = nullptr;
};

}  // namespace MOX
