// The scripting reference (docs/scripting) against the script runtime of the
// player: every class table, method, metamethod, global function and constant
// a script finds, with the plug-ins and the physics module started, has its
// entry, and every entry names something bound.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "docs/reference/zeDocPages.h"
#include "src/Lua/moxLuaTestWorld.h"
#include "src/Lua/zecLuaBinder.h"
#include "src/Physics/moxPhysicsScript.h"
#include "src/ScriptPlugins/moxBarCodePlugin.h"
#include "src/ScriptPlugins/moxDOZPluginManager.h"
#include "src/ScriptPlugins/moxImagePluginManager.h"
#include "src/ScriptPlugins/moxScriptPluginModules.h"
#include "src/moxPhysicsModule.h"

namespace MOX {
namespace {

using ZE::test::compareNames;
using ZE::test::docLines;
using ZE::test::listDifferences;
using Names = std::set<std::string>;

// A bound class as its global table and its metatable show it.
struct BoundClass {
    std::string base;  // empty for a class of the root
    // Holds inherited methods as well as the class's own; checkClass tells the two apart.
    Names offered;     // the keys of its table
    Names own;         // declared by its own table ("new" included)
    Names metamethods;
};

// What a script of the player finds in its globals beyond the Lua libraries.
struct Bindings {
    // Keyed by the global name, which readBindings requires to equal the name in the class
    // description.
    std::map<std::string, BoundClass> classes;
    Names functions;
    Names constants;
    Names others;  // globals of another kind
};

// The names of the Lua libraries' globals.
Names libraryGlobals() {
    // A separate state with nothing but the standard libraries gives the names to subtract from
    // the player's globals, so no list of them is kept by hand.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    Names names;
    // A nil key starts the traversal; lua_next then replaces the key with the next key and its
    // value.
    lua_pushnil(plain);
    while (lua_next(plain, LUA_GLOBALSINDEX) != 0) {
        names.insert(lua_tostring(plain, -2));
        // Drops the value and leaves the key, which the next lua_next call needs.
        lua_pop(plain, 1);
    }
    lua_close(plain);
    return names;
}

// The string keys of the table at index.
Names keysOf(lua_State* L, int index) {
    Names keys;
    // Works on a copy at the top of the stack, so relative indices and pseudo-indices such as
    // LUA_REGISTRYINDEX can both be passed. The copy is popped at the end, leaving the stack as it
    // was.
    lua_pushvalue(L, index);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // The type is checked first because lua_tostring turns a number key into a string in
        // place, which would confuse the next lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) keys.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return keys;
}

// The class description a class metatable holds (the one light userdata
// value it has); null for any other table.
const ZE::zecLuaClass* classOfMetatable(lua_State* L, const char* name) {
    const ZE::zecLuaClass* found = nullptr;
    // Looks the name up in the registry and pushes nil if it is absent. One value is pushed either
    // way, so the single pop at the end balances it.
    luaL_getmetatable(L, name);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            // The cast relies on the light userdata of a class metatable being its class
            // description; no type is stored with the pointer.
            if (lua_type(L, -1) == LUA_TLIGHTUSERDATA) found = static_cast<const ZE::zecLuaClass*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

// Combines the static class description with what the Lua state really holds. The caller passes
// the offered keys because the class table is on its stack.
BoundClass describeClass(lua_State* L, const ZE::zecLuaClass& cls, const Names& offered) {
    BoundClass bound;
    bound.offered = offered;
    // A class directly below the root gets an empty base, as does the root itself. In a chain
    // root, A, B, the class B records A, while A records nothing.
    if (cls.base != nullptr && cls.base->base != nullptr) bound.base = cls.base->name;
    // Added for every class without a look at its table; checkClass drops it again where the table
    // does not offer it.
    bound.own.insert("new");
    // The method array ends at an entry with a null name, and the array pointer itself may be
    // null.
    for (const ZE::zecLuaMethod* m = cls.methods; m != nullptr && m->name != nullptr; ++m) bound.own.insert(m->name);
    luaL_getmetatable(L, cls.name);
    const Names metatableKeys = keysOf(L, -1);
    lua_pop(L, 1);
    for (const ZE::zecLuaMethod* m = cls.metamethods; m != nullptr && m->name != nullptr; ++m) {
        // A metamethod that is described but not set in the metatable is left out, so the pages
        // need no entry for it.
        if (metatableKeys.count(m->name) != 0) bound.metamethods.insert(m->name);
    }
    return bound;
}

// Walks the globals with the key at -2 and the value at -1, and sorts each name by the type of its
// value. Helpers called in the loop must leave the stack balanced, or lua_next would read the
// wrong key.
Bindings readBindings(lua_State* L) {
    const Names libraries = libraryGlobals();
    Bindings found;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        // The type test comes first so that lua_tostring never converts a number key during the
        // walk. Library names, _G among them, are skipped here.
        if (lua_type(L, -2) != LUA_TSTRING || libraries.count(lua_tostring(L, -2)) != 0) {
            // The value must be popped before continuing too, since the key has to be on top for
            // lua_next.
            lua_pop(L, 1);
            continue;
        }
        const std::string name = lua_tostring(L, -2);
        switch (lua_type(L, -1)) {
            case LUA_TTABLE:
                // A table counts as a class if the registry has a class metatable under the same
                // name and the description agrees. Other tables go to others, where the first test
                // compares them with its expected set.
                if (const ZE::zecLuaClass* cls = classOfMetatable(L, name.c_str()); cls != nullptr && name == cls->name) {
                    found.classes[name] = describeClass(L, *cls, keysOf(L, -1));
                } else {
                    found.others.insert(name);
                }
                break;
            case LUA_TFUNCTION:
                found.functions.insert(name);
                break;
            case LUA_TNUMBER:
            case LUA_TSTRING:
            case LUA_TBOOLEAN:
                found.constants.insert(name);
                break;
            default:
                found.others.insert(name);
        }
        lua_pop(L, 1);
    }
    return found;
}

// ---- the pages

// The class and entry names of a heading "### Class:name(...)", "### Class.name(...)"
// or "### Class.name"; false for another heading.
bool entryHeading(const std::string& heading, std::string& owner, std::string& name) {
    // The owner may contain dots, and the greedy match splits at the last separator before the
    // name: "A.B.c" gives owner "A.B" and name "c". The parentheses are optional. Both outputs
    // stay untouched when the heading does not match.
    static const std::regex form(R"(^([A-Za-z_][A-Za-z0-9_.]*)([:.])([A-Za-z_][A-Za-z0-9_]*)(\(.*\))?\s*$)");
    std::smatch match;
    if (!std::regex_match(heading, match, form)) return false;
    owner = match[1];
    name = match[3];
    return true;
}

// One class page: its title, base, the names it says a class does not offer,
// and its entries by the class their headings name.
struct ClassPage {
    std::string file;
    std::string title;
    std::string base;
    Names notOffered;
    std::map<std::string, Names> entries;
};

ClassPage readClassPage(const std::string& file) {
    ClassPage page;
    page.file = file;
    const std::vector<std::string> lines = docLines(file);
    for (const std::string& title : ZE::test::linesAfter(lines, "# ")) {
        // The first title wins, so a later line with the same prefix does not rename the page.
        if (page.title.empty()) page.title = title;
    }
    static const std::regex inherits(R"(^\[([A-Za-z0-9_.]+)\]\([A-Za-z0-9_.]+\.md\))");
    for (const std::string& base : ZE::test::linesAfter(lines, "Inherits: ")) {
        std::smatch match;
        // Text that is not a link to a page is kept with a leading "?", which no class name
        // matches, so checkPageForm reports it. A page without an Inherits line keeps an empty
        // base, as expected for a class below the root.
        page.base = std::regex_search(base, match, inherits) ? std::string(match[1]) : "?" + base;
    }
    for (const std::string& hidden : ZE::test::linesAfter(lines, "Not offered: ")) {
        const Names names = ZE::test::backtickedNames(hidden);
        page.notOffered.insert(names.begin(), names.end());
    }
    for (const std::string& heading : ZE::test::linesAfter(lines, "### ")) {
        std::string owner, name;
        // Entries are stored under the owner their heading names, even a foreign one, so that
        // checkPageForm can report it.
        if (entryHeading(heading, owner, name)) page.entries[owner].insert(name);
    }
    return page;
}

// Every page of docs/scripting but the index, the README and the globals, by title.
std::map<std::string, ClassPage> readClassPages() {
    std::map<std::string, ClassPage> pages;
    for (const std::string& file : ZE::test::docPages("scripting")) {
        // These pages describe no single class; the globals page is read by its own test.
        if (file == "scripting/README.md" || file == "scripting/index.md" || file == "scripting/globals.md") continue;
        ClassPage page = readClassPage(file);
        pages[page.title] = page;
    }
    return pages;
}

// The differences of one page: its file name, its headings' classes, its base.
void checkPageForm(const ClassPage& page, const std::string& expectedBase, std::vector<std::string>& differences) {
    // A page titled "Foo" must be the file "scripting/Foo.md".
    if (page.file != "scripting/" + page.title + ".md")
        differences.push_back("page " + page.file + ": its title " + page.title + " is not its file name");
    for (const auto& owned : page.entries) {
        if (owned.first != page.title)
            differences.push_back("page " + page.file + ": a heading names the class " + owned.first);
    }
    if (page.base != expectedBase)
        differences.push_back("class " + page.title + ": inherits '" + expectedBase + "', its page says '" + page.base + "'");
}

// Takes just the entries whose headings name the page's own class; a page without any gives an
// empty set.
Names entriesOf(const ClassPage& page) {
    const auto it = page.entries.find(page.title);
    return it != page.entries.end() ? it->second : Names();
}

// Compares one class with its page. The name must be in both maps, as at() throws otherwise; the
// caller tests for the page first.
void checkClass(const std::string& name, const Bindings& bindings, const std::map<std::string, ClassPage>& pages,
                std::vector<std::string>& differences) {
    const BoundClass& bound = bindings.classes.at(name);
    const ClassPage& page = pages.at(name);
    checkPageForm(page, bound.base, differences);
    Names declared;
    for (const std::string& own : bound.own) {
        // A method in the description that the class table lacks is not expected on the page.
        if (bound.offered.count(own) != 0) declared.insert(own);
    }
    // Metamethods live in the metatable and not in the class table, so they skip the test against
    // the offered names.
    declared.insert(bound.metamethods.begin(), bound.metamethods.end());
    compareNames("method " + name + ":", declared, entriesOf(page), differences);
    // What the ancestors' pages document and the class table does not offer.
    Names inherited;
    // Climbs from base to base and stops at the root or at a class without a page or binding. The
    // last test also keeps at() in the step expression from throwing.
    for (std::string base = bound.base; !base.empty() && pages.count(base) != 0 && bindings.classes.count(base) != 0;
         base = bindings.classes.at(base).base) {
        for (const std::string& entry : entriesOf(pages.at(base))) {
            // Constructors and metamethods are left out, since every class documents its own.
            if (entry != "new" && entry.compare(0, 2, "__") != 0) inherited.insert(entry);
        }
    }
    for (const std::string& offered : bound.offered) {
        if (declared.count(offered) == 0 && inherited.count(offered) == 0)
            differences.push_back("method " + name + ": " + offered + ": offered, documented on no page of its classes");
    }
    Names hidden;
    for (const std::string& entry : inherited) {
        // If an ancestor documents foo and bar and this class offers foo but not bar, its page has
        // to list bar under "Not offered".
        if (bound.offered.count(entry) == 0) hidden.insert(entry);
    }
    compareNames("not offered by " + name + ":", hidden, page.notOffered, differences);
}

// The physics classes: the script types of the module, their entries.
const moxcPhysics::ScriptType* const kPhysicsTypes[] = {
    &moxcPhysics::kRootType,         &moxcPhysics::kManagerType,     &moxcPhysics::kJointNamespaceType,
    &moxcPhysics::kActorType,        &moxcPhysics::kVehicleType,     &moxcPhysics::kWheelType,
    &moxcPhysics::kPointJointType,   &moxcPhysics::kHingeJointType,  &moxcPhysics::kSliderJointType,
    &moxcPhysics::kHingeMotorType,   &moxcPhysics::kSliderMotorType,
};

// Starts the modules on top of the Lua state of the base fixture, so their bindings are present
// when the tests read the globals and the registry.
class ScriptingReferenceTest : public test::LuaStateTest {
protected:
    void SetUp() override {
        test::LuaStateTest::SetUp();
        // A failed start ends SetUp and the test body does not run, but TearDown still does.
        ASSERT_EQ(0, startTrackingModule());
        ASSERT_EQ(0, startImageModule());
        ASSERT_EQ(0, startBarcodeModule());
        ASSERT_EQ(0, startPhysicsModule());
    }
    void TearDown() override {
        // The modules are stopped before the base fixture is torn down, the physics module,
        // started last, going first.
        stopPhysicsModule();
        stopBarCodePlugin();
        stopImagePlugin();
        stopDOZPlugin();
        test::LuaStateTest::TearDown();
    }
};

TEST_F(ScriptingReferenceTest, EveryBoundClassAndMethodHasItsEntryAndEveryEntryIsBound) {
    const Bindings bindings = readBindings(L);
    // A floor on the count, so that an empty or broken walk of the globals cannot pass by having
    // nothing to compare.
    ASSERT_GE(bindings.classes.size(), 40u);
    const std::map<std::string, ClassPage> pages = readClassPages();
    std::vector<std::string> differences;
    Names boundClasses, physicsTypes, documentedClasses;
    for (const auto& bound : bindings.classes) boundClasses.insert(bound.first);
    for (const moxcPhysics::ScriptType* type : kPhysicsTypes) physicsTypes.insert(type->name);
    for (const auto& page : pages) {
        // Physics pages are set aside because their classes are not among the bound classes; they
        // would otherwise be reported as documented but not bound. The physics test checks them.
        if (physicsTypes.count(page.first) == 0) documentedClasses.insert(page.first);
    }
    compareNames("class", boundClasses, documentedClasses, differences);
    for (const std::string& name : boundClasses) {
        // A class without a page has already been reported by the comparison above.
        if (pages.count(name) != 0) checkClass(name, bindings, pages, differences);
    }
    EXPECT_TRUE(differences.empty()) << listDifferences(differences);
    // Globals of no kind the reference knows would go undocumented.
    EXPECT_EQ(Names{"Physics"}, bindings.others);
}

TEST_F(ScriptingReferenceTest, EveryPhysicsEntryIsDocumentedOnItsClassPage) {
    const std::map<std::string, ClassPage> pages = readClassPages();
    std::vector<std::string> differences;
    // The module's classes set up so far are all among its types.
    Names physicsTypes, registered;
    for (const moxcPhysics::ScriptType* type : kPhysicsTypes) physicsTypes.insert(type->name);
    for (const std::string& key : keysOf(L, LUA_REGISTRYINDEX)) {
        // Matches the name itself or the prefix with its dot, so a key such as "PhysicsX" is not
        // taken for a physics class.
        if (key == "Physics" || key.compare(0, 8, "Physics.") == 0) registered.insert(key);
    }
    for (const std::string& name : registered) {
        // Checked in one direction: a registered class missing from kPhysicsTypes is a difference,
        // while a listed type not yet registered is not.
        if (physicsTypes.count(name) == 0) differences.push_back("physics class " + name + ": not among the checked types");
    }
    for (const moxcPhysics::ScriptType* type : kPhysicsTypes) {
        const auto page = pages.find(type->name);
        if (page == pages.end()) {
            differences.push_back(std::string("class ") + type->name + ": in the code, not in the reference");
            continue;
        }
        // The expected base is empty, so a physics page must not have an Inherits line.
        checkPageForm(page->second, "", differences);
        Names entries;
        // The entries come from the type's own description and not from the Lua state, so types
        // not yet registered are checked as well.
        for (const auto& entry : type->description().entries()) entries.insert(entry.first);
        compareNames(std::string("entry ") + type->name + ":", entries, entriesOf(page->second), differences);
    }
    EXPECT_TRUE(differences.empty()) << listDifferences(differences);
}

TEST_F(ScriptingReferenceTest, EveryGlobalFunctionAndConstantHasItsEntry) {
    const Bindings bindings = readBindings(L);
    // Both floors guard against a walk that finds too little and would leave the comparisons with
    // almost nothing to check.
    ASSERT_GE(bindings.functions.size(), 40u);
    ASSERT_GE(bindings.constants.size(), 300u);
    const std::vector<std::string> lines = docLines("scripting/globals.md");
    ASSERT_FALSE(lines.empty()) << "docs/scripting/globals.md is missing";
    Names functions;
    // Needs a plain name followed by parentheses. A heading such as "Class:name()" does not match,
    // and neither does one without parentheses.
    static const std::regex function(R"(^([A-Za-z_][A-Za-z0-9_]*)\(.*\)\s*$)");
    for (const std::string& heading : ZE::test::linesAfter(lines, "### ")) {
        std::smatch match;
        if (std::regex_match(heading, match, function)) functions.insert(match[1]);
    }
    std::vector<std::string> differences;
    compareNames("global function", bindings.functions, functions, differences);
    // Constants are documented as table rows and not as headings, so their names come from the
    // tables of the "Constants" section.
    compareNames("constant", bindings.constants, ZE::test::tableNames(lines, "Constants"), differences);
    EXPECT_TRUE(differences.empty()) << listDifferences(differences);
}

}  // namespace
}  // namespace MOX
