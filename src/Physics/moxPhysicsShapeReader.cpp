/*
 * Turns a script's shape table into a PropertyMap. readShape starts an empty list of open tables
 * and readShapeTable maps the "type" word to a kind and copies just that kind's fields. A compound
 * calls back into readShapeTable for each child, and the shared list of open tables stops cycles
 * and deep nesting. Faults are raised as ScriptError, and the map may then be partly filled.
 */
#include "src/Physics/moxPhysicsShapeReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/Physics/moxPhysicsReaders.h"

namespace moxcPhysics {

namespace {

// Compounds nest at most this deep.
constexpr size_t kMaxCompoundDepth = 32;

// Shared texts, so that a fault anywhere in the heights or in the nesting reads the same to the
// script.
const char* const kTerrainError = "Invalid shape.terrain.height parameter";
const char* const kCompoundError = "Invalid shape.compound.shapes parameter";

// lua_isnumber also accepts a string that converts to a number, such as "1.5".
double terrainNumber(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) throw ScriptError("%s", kTerrainError);
    return lua_tonumber(L, index);
}

// Heights come in two layouts, told apart by whether a grid is given: a list of rows, or one flat
// list plus the grid's size. Both end as one flat data list. The data reference is used while more
// entries are added to shape, so the map must keep references valid as it grows.
void readTerrain(lua_State* L, int table, PropertyMap& shape) {
    std::vector<double>& data = entry(shape, Keys::kData);
    pushField(L, table, Keys::kGrid.text);
    const bool gridGiven = !lua_isnil(L, -1);
    lua_pop(L, 1);
    pushField(L, table, Keys::kData.text);
    const int rows = lua_gettop(L);
    if (!lua_istable(L, rows)) throw ScriptError("%s", kTerrainError);
    // Without a grid the size is taken from the rows. There must be at least two, all as long as
    // the first and with at least two heights each.
    if (!gridGiven) {
        const size_t rowCount = lua_objlen(L, rows);
        if (rowCount < 2) throw ScriptError("%s", kTerrainError);
        size_t columns = 0;
        for (size_t i = 1; i <= rowCount; ++i) {
            lua_rawgeti(L, rows, int(i));
            if (!lua_istable(L, -1)) throw ScriptError("%s", kTerrainError);
            const size_t length = lua_objlen(L, -1);
            if (i == 1) columns = length;
            if (length != columns || columns < 2) throw ScriptError("%s", kTerrainError);
            for (size_t j = 1; j <= columns; ++j) {
                lua_rawgeti(L, -1, int(j));
                data.push_back(terrainNumber(L, -1));
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        // Columns come first: 3 rows of 4 heights give the grid {4, 3} and 12 values, stored row
        // by row.
        entry(shape, Keys::kGrid) = Vector<unsigned long, 2>{columns, rowCount};
    } else {
        Vector<unsigned long, 2>& grid = entry(shape, Keys::kGrid);
        pushField(L, table, Keys::kGrid.text);
        // Replaces the vector reader's own message with the terrain one.
        try {
            readVector(L, -1, grid, true);
        } catch (const ScriptError&) {
            throw ScriptError("%s", kTerrainError);
        }
        lua_pop(L, 1);
        // A grid the heights cannot fill (or that overflows) is refused too.
        if ((grid[0] < 2 && grid[1] < 2) || grid[0] > 1u << 16 || grid[1] > 1u << 16 ||
            lua_objlen(L, rows) != grid[0] * grid[1]) {
            throw ScriptError("%s", kTerrainError);
        }
        for (size_t i = 1; i <= grid[0] * grid[1]; ++i) {
            lua_rawgeti(L, rows, int(i));
            data.push_back(terrainNumber(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    Vector2& bound = entry(shape, Keys::kBound);
    pushField(L, table, Keys::kBound.text);
    if (lua_isnil(L, -1)) {
        // Without a given bound the lowest and highest height are used: 0, 3, -1, 2 give {-1, 3}.
        // This must come after data is filled.
        const auto range = std::minmax_element(data.begin(), data.end());
        bound = Vector2{*range.first, *range.second};
    } else {
        readVector(L, -1, bound, true);
    }
    lua_pop(L, 1);
}

void readMesh(lua_State* L, int table, PropertyMap& shape) {
    std::vector<Vector3>& vertices = entry(shape, Keys::kVertices);
    pushField(L, table, Keys::kVertices.text);
    readVectorList(L, -1, vertices);
    lua_pop(L, 1);
    std::vector<Vector<unsigned long, 3>>& indices = entry(shape, Keys::kIndices);
    pushField(L, table, Keys::kIndices.text);
    readVectorList(L, -1, indices);
    lua_pop(L, 1);
    // Indices count from 0, unlike Lua arrays: with 4 vertices, 0 to 3 are valid and 4 is refused.
    // The vertices have to be read first for this test.
    for (const auto& triangle : indices) {
        for (unsigned long index : triangle.v) {
            if (index >= vertices.size()) throw ScriptError("Invalid shape.mesh.indices parameter");
        }
    }
    copyVectorField(L, table, shape, Keys::kScale);
}

// Declared ahead because readCompound and readShapeTable call each other.
void readShapeTable(lua_State* L, PropertyMap& shape, int index, bool required, std::vector<const void*>& open);

// Each list element is a shape table that also carries its own position and orientation. A child
// is read into a map of its own, so the recursion leaves the parent's items list alone.
void readCompound(lua_State* L, int table, PropertyMap& shape, std::vector<const void*>& open) {
    std::vector<Shape::Item>& items = entry(shape, Keys::kItems);
    pushField(L, table, Keys::kItems.text);
    const int list = lua_gettop(L);
    if (!lua_istable(L, list)) throw ScriptError("%s", kCompoundError);
    const size_t n = lua_objlen(L, list);
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, list, int(i));
        if (!lua_istable(L, -1)) throw ScriptError("%s", kCompoundError);
        Shape::Item item;
        readShapeTable(L, item.map, -1, true, open);
        copyVectorField(L, -1, item.map, Keys::kItemPosition);
        Quaternion& orientation = entry(item.map, Keys::kItemOrientation);
        pushField(L, -1, Keys::kItemOrientation.text);
        readQuaternion(L, -1, orientation);
        lua_pop(L, 1);
        // Added only once fully read; the orientation reference into the item must not be used
        // after this move.
        items.push_back(std::move(item));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void readShapeTable(lua_State* L, PropertyMap& shape, int index, bool required, std::vector<const void*>& open) {
    // Made absolute because the field reads below push values, and readCompound passes -1.
    index = absoluteIndex(L, index);
    // An optional shape that is absent leaves the map untouched; any other non-table value is an
    // error even when optional.
    if (!lua_istable(L, index)) {
        if (required || !isAbsent(L, index)) throw ScriptError("Invalid shape configuration");
        return;
    }
    // A compound that holds itself, or nests without end, is refused.
    const void* table = lua_topointer(L, index);
    // Only tables on the path from the root to this one are in the list, so two children may share
    // one table, but a child may not be its own ancestor.
    if (std::find(open.begin(), open.end(), table) != open.end() || open.size() >= kMaxCompoundDepth) {
        throw ScriptError("%s", kCompoundError);
    }
    open.push_back(table);
    std::string word;
    pushField(L, index, Keys::kShapeType.text);
    readString(L, -1, word);
    lua_pop(L, 1);
    static const struct {
        const char* word;
        Shape::Type type;
    } kinds[] = {{"box", Shape::Box},       {"sphere", Shape::Sphere},   {"plane", Shape::Plane},
                 {"compound", Shape::Compound}, {"cylinder", Shape::Cylinder}, {"cone", Shape::Cone},
                 {"terrain", Shape::Terrain}, {"mesh", Shape::Mesh},     {"none", Shape::None}};
    // The comparison is exact and case-sensitive: "Box" is refused.
    const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                   [&](const auto& k) { return word == k.word; });
    if (kind == std::end(kinds)) throw ScriptError("Invalid shape.type: '%s'", word.c_str());
    entry(shape, Keys::kShapeType) = kind->type;
    switch (kind->type) {
        case Shape::Box:
            copyVectorField(L, index, shape, Keys::kBoxSize);
            break;
        case Shape::Sphere:
            copyNumberField(L, index, shape, Keys::kRadius);
            break;
        case Shape::Plane:
            copyVectorField(L, index, shape, Keys::kPlaneNormal);
            copyNumberField(L, index, shape, Keys::kPlaneOffset);
            break;
        case Shape::Cylinder:
        case Shape::Cone:
            copyNumberField(L, index, shape, Keys::kRadius);
            copyNumberField(L, index, shape, Keys::kHeight);
            copyAxisField(L, index, shape, Keys::kAxis);
            break;
        case Shape::Mesh:
            readMesh(L, index, shape);
            break;
        case Shape::Terrain:
            readTerrain(L, index, shape);
            copyVectorField(L, index, shape, Keys::kScale);
            break;
        case Shape::Compound:
            readCompound(L, index, shape, open);
            break;
        case Shape::None:
            break;
    }
    // Pairs with the push above so that a sibling may use the same table. An error skips this,
    // which does no harm since the list ends with the readShape call.
    open.pop_back();
}

}  // namespace

// The list is local to one call, so nothing carries over from one shape to the next.
void readShape(lua_State* L, PropertyMap& shape, int index, bool required) {
    std::vector<const void*> open;
    readShapeTable(L, shape, index, required, open);
}

}  // namespace moxcPhysics
