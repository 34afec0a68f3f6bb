// The Bullet collision shapes built from shape maps.

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>

#include "src/Physics/moxPhysicsWorld.h"

namespace moxcPhysics {

namespace {
btVector3 toBullet(const Vector3& v) { return btVector3(btScalar(v[0]), btScalar(v[1]), btScalar(v[2])); }
}  // namespace

// Reads the map only through valueOf and at, so it stays unchanged, and recurses for the children
// of a compound. The caller owns the result and gives it back through destroyShape, since some
// shapes use arrays kept in members of the world. Null comes back for a type or axis outside the
// enumerations.
btCollisionShape* World::createShape(const PropertyMap& shape) {
    switch (valueOf(shape, Keys::kShapeType)) {
        case Shape::Box:
            // Bullet takes half extents: a size of 2, 4, 6 becomes 1, 2, 3.
            return new btBoxShape(toBullet(valueOf(shape, Keys::kBoxSize)) * btScalar(0.5));
        case Shape::Sphere:
            return new btSphereShape(btScalar(valueOf(shape, Keys::kRadius)));
        case Shape::Plane:
            return new btStaticPlaneShape(toBullet(valueOf(shape, Keys::kPlaneNormal)),
                                          btScalar(valueOf(shape, Keys::kPlaneOffset)));
        case Shape::Cylinder: {
            const btScalar r = btScalar(valueOf(shape, Keys::kRadius));
            // Cylinders take half extents too, with the half height in the slot of the axis:
            // height 3 and radius 1 along X give (1.5, 1, 1).
            const btScalar h = btScalar(valueOf(shape, Keys::kHeight) / 2.0);
            switch (valueOf(shape, Keys::kAxis)) {
                case Shape::X:
                    return new btCylinderShapeX(btVector3(h, r, r));
                case Shape::Y:
                    return new btCylinderShape(btVector3(r, h, r));
                case Shape::Z:
                    return new btCylinderShapeZ(btVector3(r, r, h));
            }
            return nullptr;
        }
        case Shape::Cone: {
            const btScalar r = btScalar(valueOf(shape, Keys::kRadius));
            // Unlike the cylinder, a Bullet cone takes its full height, so nothing is halved here.
            const btScalar h = btScalar(valueOf(shape, Keys::kHeight));
            switch (valueOf(shape, Keys::kAxis)) {
                case Shape::X:
                    return new btConeShapeX(r, h);
                case Shape::Y:
                    return new btConeShape(r, h);
                case Shape::Z:
                    return new btConeShapeZ(r, h);
            }
            return nullptr;
        }
        case Shape::Mesh: {
            // Bound by reference, as valueOf would copy the whole array. There is no default on
            // this path: at throws std::out_of_range when the key is absent.
            const std::vector<Vector3>& vertices = shape.at(Keys::kVertices.text).as<std::vector<Vector3>>();
            const auto& triples = shape.at(Keys::kIndices.text).as<std::vector<Vector<unsigned long, 3>>>();
            // Bullet cannot build the tree of a mesh without triangles: nothing collides.
            if (triples.empty()) return new btEmptyShape();
            MeshData mesh;
            mesh.vertices = new float[vertices.size() * 3 + 1];
            for (size_t i = 0; i < vertices.size(); ++i) {
                for (size_t c = 0; c < 3; ++c) mesh.vertices[i * 3 + c] = float(vertices[i][c]);
            }
            mesh.indices = new int[triples.size() * 3 + 1];
            for (size_t i = 0; i < triples.size(); ++i) {
                for (size_t c = 0; c < 3; ++c) mesh.indices[i * 3 + c] = int(triples[i][c]);
            }
            // Bullet keeps these pointers and copies nothing, so both arrays must live as long as
            // the shape. The strides of 12 bytes are three 4-byte ints per triangle and three
            // 4-byte floats per vertex.
            mesh.triangles = new btTriangleIndexVertexArray(int(triples.size()), mesh.indices, 12,
                                                            int(vertices.size()), mesh.vertices, 12);
            auto* gimpact = new btGImpactMeshShape(mesh.triangles);
            gimpact->setLocalScaling(toBullet(valueOf(shape, Keys::kScale)));
            // The bounds depend on the scaling, so they are computed after it and before the shape
            // is used.
            gimpact->updateBound();
            // Keyed by the shape's address, which is how destroyShape finds the arrays again.
            m_meshes[gimpact] = mesh;
            return gimpact;
        }
        case Shape::Terrain: {
            const Vector<unsigned long, 2> grid = valueOf(shape, Keys::kGrid);
            const std::vector<double>& data = shape.at(Keys::kData.text).as<std::vector<double>>();
            const size_t count = size_t(grid[0] * grid[1]);
            std::unique_ptr<float[]> heights(new float[count]);
            // Missing samples become 0 and surplus ones are ignored: a 3 by 2 grid with four
            // values gets two zeros at the end.
            for (size_t i = 0; i < count; ++i) heights[i] = i < data.size() ? float(data[i]) : 0.0f;
            // The terrain reads the samples in place. Up axis 1 is Y, and -0.5 to 0.5 is the
            // height range Bullet takes for the bounds before scaling.
            auto* terrain = new btHeightfieldTerrainShape(int(grid[0]), int(grid[1]), heights.get(), btScalar(1),
                                                          btScalar(-0.5), btScalar(0.5), 1, PHY_FLOAT, false);
            terrain->setLocalScaling(toBullet(valueOf(shape, Keys::kScale)));
            // Moving the pointer leaves the array at the address the terrain holds. The world's
            // destructor clears this list only after the bodies are gone.
            m_heights.push_back(std::move(heights));
            return terrain;
        }
        case Shape::Compound: {
            auto* compound = new btCompoundShape(true);
            for (const Shape::Item& item : valueOf(shape, Keys::kItems)) {
                btCollisionShape* child = createShape(item.map);
                if (!child) continue;
                // The item's own map holds both the child's shape and its placement. The compound
                // does not own the child; destroyShape frees it.
                compound->addChildShape(
                    transformOf(valueOf(item.map, Keys::kItemPosition), valueOf(item.map, Keys::kItemOrientation)),
                    child);
            }
            return compound;
        }
        case Shape::None:
            return new btEmptyShape();
    }
    return nullptr;
}

// Frees a shape made by createShape, children first. Each child is detached before it is deleted,
// so the compound never holds a dangling pointer, and nested compounds are handled by the
// recursion.
void World::destroyShape(btCollisionShape* shape) {
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        while (compound->getNumChildShapes() > 0) {
            btCollisionShape* child = compound->getChildShape(0);
            compound->removeChildShape(child);
            destroyShape(child);
        }
    }
    // The mesh's arrays outlive the shape that reads them.
    const auto mesh = m_meshes.find(shape);
    delete shape;
    if (mesh != m_meshes.end()) {
        // The index-vertex array does not own the two buffers it points to, so all three are freed
        // one by one.
        delete mesh->second.triangles;
        delete[] mesh->second.indices;
        delete[] mesh->second.vertices;
        m_meshes.erase(mesh);
    }
}

}  // namespace moxcPhysics
