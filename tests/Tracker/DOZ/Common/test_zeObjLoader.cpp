// The OBJ/MTL reader: a cube written by python (normals, texture coordinates,
// material groups, a material library; on disk and inside a zip), the face
// forms and line ends it reads, and damaged files it refuses with the line.
#include "Tracker/DOZ/Common/zeObjLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/zeLogCapture.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Writes cube.obj and cube.mtl, the zip models.zip holding both, and
// expected.txt: the counts, then per triangle its vertex, texture and normal
// indices and its group, fanned from each face by python.
const char* const kCubeWriter = R"PY(
import sys, zipfile, os
out = sys.argv[1]
v = [(x, y, z) for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]
vn = [(0, 0, -1), (0, 0, 1), (0, -1, 0), (0, 1, 0), (-1, 0, 0), (1, 0, 0)]
vt = [(0, 0), (1, 0), (1, 1), (0, 1)]
faces = [("red", [1, 3, 4, 2], 1), ("red", [5, 6, 8, 7], 2), ("blue", [1, 2, 6, 5], 3),
         ("blue", [3, 7, 8, 4], 4), ("red", [1, 5, 7, 3], 5), ("blue", [2, 4, 8, 6], 6)]
lines = ["# cube", "mtllib cube.mtl", "o cube"]
lines += ["v %g %g %g" % p for p in v] + ["vn %g %g %g" % n for n in vn] + ["vt %g %g" % t for t in vt]
expected = []
group = None
for name, corners, normal in faces:
    if name != group:
        lines += ["g side", "usemtl " + name]
        group = name
    lines.append("f " + " ".join("%d/%d/%d" % (c, k + 1, normal) for k, c in enumerate(corners)))
    for k in range(2, len(corners)):
        tri = [0, k - 1, k]
        expected.append(" ".join(map(str, [corners[i] for i in tri] + [i + 1 for i in tri] + [normal] * 3)) + " " + name)
obj = "\n".join(lines) + "\n"
mtl = ("newmtl red\nKa 0.1 0 0\nKd 0.9 0.1 0.1\nKs 0.5 0.5 0.5\nNs 500\nmap_Kd red.png\n\n"
       "newmtl blue\nKd 0.1 0.1 0.9\n")
open(os.path.join(out, "cube.obj"), "w").write(obj)
open(os.path.join(out, "cube.mtl"), "w").write(mtl)
with zipfile.ZipFile(os.path.join(out, "models.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("models/cube.obj", obj)
    z.writestr("models/cube.mtl", mtl)
open(os.path.join(out, "expected.txt"), "w").write(
    "%d %d %d %d\n" % (len(v), len(vn), len(vt), len(expected)) + "\n".join(expected) + "\n")
)PY";

// Shared base of the plain and the parameterised tests: it puts model files into a temporary
// folder and compares a loaded cube with what python computed, while LoggedTest collects the log
// messages the tests look for.
class ObjLoaderTest : public LoggedTest {
protected:
    // Returns the wide path objRead takes, so a test can write a model and load it in one
    // expression.
    std::wstring write(const std::string& name, const std::string& text) {
        writeWholeFile(dir.file(name), text);
        return dir.wfile(name);
    }
    // An ASSERT leaves just the function it stands in, so the caller has to wrap this call in
    // ASSERT_NO_FATAL_FAILURE to stop when python fails.
    void makeCube() {
        writeWholeFile(dir.file("cube.py"), kCubeWriter);
        // Both paths are quoted so the shell passes each as one argument; the second is the folder
        // the script writes its four files into.
        const CommandResult run =
            runCommand("/usr/bin/python3 " + shellQuote(dir.file("cube.py")) + " " + shellQuote(dir.path()));
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    // Returns null for an unknown name. The result points into the loader's own list, so it must
    // not be kept longer than the loader.
    const ZesObjGroup* group(const ZeObjLoader& obj, const std::string& name) {
        for (const ZesObjGroup& g : obj.groups())
            if (g.name == name) return &g;
        return nullptr;
    }
    // Checks the model against python's expected.txt.
    void expectCube(const ZeObjLoader& obj) {
        std::istringstream expected(readWholeFile(dir.file("expected.txt")));
        int vertices, normals, texCoords, triangles;
        // For the cube the first line reads 8 6 4 12: six faces of four corners give two triangles
        // each.
        expected >> vertices >> normals >> texCoords >> triangles;
        EXPECT_EQ(obj.vertexCount(), vertices);
        EXPECT_EQ(obj.normalCount(), normals);
        EXPECT_EQ(obj.texCoordCount(), texCoords);
        // Fatal, because the loop below asks the loader for every index up to this count.
        ASSERT_EQ(obj.triangleCount(), triangles);
        for (int i = 0; i < triangles; ++i) {
            const ZesObjTriangle& t = obj.triangle(i);
            // The nine numbers are three vertex, three texture and three normal indices. The first
            // face, corners 1 3 4 2 with normal 1, gives "1 3 4 1 2 3 1 1 1 red" and then "1 4 2 1
            // 3 4 1 1 1 red".
            int want[9];
            std::string name;
            for (int& w : want) expected >> w;
            expected >> name;
            const int got[9] = {t.vindices[0], t.vindices[1], t.vindices[2], t.tindices[0], t.tindices[1],
                                t.tindices[2], t.nindices[0], t.nindices[1], t.nindices[2]};
            // Wrapped in vectors so that the contents are compared and printed; bare arrays would
            // be compared by address.
            EXPECT_EQ(std::vector<int>(got, got + 9), std::vector<int>(want, want + 9)) << "triangle " << i;
            const ZesObjGroup* g = group(obj, name);
            ASSERT_NE(g, nullptr) << name;
            // Groups hold triangle numbers counted from zero, unlike the vertex, texture and
            // normal indices, which count from one.
            EXPECT_NE(std::find(g->triangles.begin(), g->triangles.end(), i), g->triangles.end()) << i;
        }
        // Elements are addressed by the file's own numbers: vertex 1 is (-1, -1, -1) and vertex 8
        // is (1, 1, 1).
        EXPECT_EQ(obj.vertex(1)[0], -1.0f);
        EXPECT_EQ(obj.vertex(8)[2], 1.0f);
        EXPECT_EQ(obj.normal(6)[0], 1.0f);
        EXPECT_EQ(obj.texCoord(3)[1], 1.0f);
        // "default" (no faces), then one group per usemtl name, newest first.
        std::vector<std::string> names;
        for (const ZesObjGroup& g : obj.groups()) names.push_back(g.name);
        // Red is named first and again after blue, yet appears once and behind blue: a new group
        // goes to the front and a known name is reused. The "g side" lines create no group.
        EXPECT_EQ(names, std::vector<std::string>({"blue", "red", "default"}));
        EXPECT_TRUE(group(obj, "default")->triangles.empty());
        // Together with the search in the loop this shows that no triangle is listed twice or
        // filed under a second group: six red and six blue make twelve.
        EXPECT_EQ(group(obj, "red")->triangles.size() + group(obj, "blue")->triangles.size(), size_t(triangles));
    }
    void expectMaterials(const ZeObjLoader& obj) {
        // The built-in default material takes slot 0, so the two from the file follow as 1 and 2
        // in file order.
        ASSERT_EQ(obj.materialCount(), 3);
        const ZesObjMaterial& def = obj.material(0);
        EXPECT_EQ(def.name, "default");
        EXPECT_FLOAT_EQ(def.diffuse[0], 0.8f);
        EXPECT_FLOAT_EQ(def.ambient[3], 1.0f);
        const ZesObjMaterial& red = obj.material(1);
        EXPECT_EQ(red.name, "red");
        EXPECT_FLOAT_EQ(red.diffuse[0], 0.9f);
        EXPECT_FLOAT_EQ(red.diffuse[3], 1.0f) << "alpha keeps its default";
        EXPECT_FLOAT_EQ(red.ambient[0], 0.1f);
        EXPECT_FLOAT_EQ(red.specular[1], 0.5f);
        EXPECT_FLOAT_EQ(red.shininess, 64.0f) << "Ns 500 of 1000 is half of 128";
        EXPECT_EQ(red.textureMap, "red.png");
        EXPECT_EQ(obj.material(2).name, "blue");
        EXPECT_FLOAT_EQ(obj.material(2).diffuse[2], 0.9f);
        // Blue has no Ks line, so its specular colour stays at the default.
        EXPECT_FLOAT_EQ(obj.material(2).specular[0], 0.0f);
        // The groups were made while no material was loaded, so ReadMTL itself has to tie them to
        // their materials by name. The default group has no namesake in the file and stays on slot
        // 0.
        EXPECT_EQ(group(obj, "red")->material, 1);
        EXPECT_EQ(group(obj, "blue")->material, 2);
        EXPECT_EQ(group(obj, "default")->material, 0);
    }

    ScopedTempDir dir;
};

TEST_F(ObjLoaderTest, ReadsAPythonCubeWithItsMaterialsFromDiskAndFromAZip) {
    ASSERT_NO_FATAL_FAILURE(makeCube());
    // The missing-material message is logged at trace level, so that level is switched on before
    // loading.
    g_logLevelMask |= ZE_LOG_TRACE;
    ZeObjLoader onDisk;
    ASSERT_TRUE(onDisk.objRead(dir.wfile("cube.obj")));
    EXPECT_EQ(onDisk.materialCount(), 0) << "mtllib lines are not followed";
    // Faces run red, red, blue, blue, red, blue, so "usemtl red" is written twice and each one
    // searches in vain.
    EXPECT_EQ(log.listener.containing(ZE_LOG_TRACE, "FindMaterial():  can't find material \"red\".").size(), 2u);
    expectCube(onDisk);
    // The library name is taken relative to the folder of the model just read, so objRead has to
    // come first.
    ASSERT_TRUE(onDisk.ReadMTL(L"cube.mtl"));
    expectMaterials(onDisk);

    ZeObjLoader zipped;
    // The path runs straight through the archive: the zip file's name is used like a folder,
    // followed by the entry's path inside it.
    ASSERT_TRUE(zipped.objRead(dir.wfile("models.zip/models/cube.obj")));
    expectCube(zipped);
    ASSERT_TRUE(zipped.ReadMTL(L"cube.mtl"));
    expectMaterials(zipped);

    // The message must show the full path within the archive, which proves the name was joined to
    // the zipped model's folder.
    EXPECT_FALSE(zipped.ReadMTL(L"none.mtl"));
    EXPECT_EQ(log.listener
                  .containing(ZE_LOG_ERROR, "ReadMTL() failed: can't open material file \"" +
                                                dir.file("models.zip/models/none.mtl") + "\".")
                  .size(),
              1u);
}

TEST_F(ObjLoaderTest, AMissingFileLeavesAnEmptyModel) {
    ZeObjLoader obj;
    EXPECT_FALSE(obj.objRead(dir.wfile("none.obj")));
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, "objRead() failed: can't find data file \"" +
                                                        dir.file("none.obj") + "\".")
                  .size(),
              1u);
    // A failed read still leaves a loader that can be queried and reports zero counts.
    EXPECT_EQ(obj.vertexCount(), 0);
    EXPECT_EQ(obj.triangleCount(), 0);
}

// The name becomes part of the test's name, so it must consist of letters and digits and be unique
// in its list.
struct FaceCase {
    const char* name;
    const char* text;
    std::vector<std::vector<int>> triangles;  // vertex indices
};

// Joins the file helpers and log capture of the base with one FaceCase per run.
class ObjFaceTest : public ObjLoaderTest, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(ObjFaceTest, GivesTheTriangles) {
    const FaceCase& c = GetParam();
    ZeObjLoader obj;
    // The file must be accepted even where no triangle is expected; on refusal the collected
    // messages are printed to show the reason.
    ASSERT_TRUE(obj.objRead(write("model.obj", c.text))) << ::testing::PrintToString(log.listener.messages());
    std::vector<std::vector<int>> got;
    for (int i = 0; i < obj.triangleCount(); ++i) {
        const int* v = obj.triangle(i).vindices;
        got.push_back({v[0], v[1], v[2]});
    }
    // Order counts as well as content: both the sequence of triangles and the winding of each must
    // match.
    EXPECT_EQ(got, c.triangles);
}

// Faces are fanned from their first corner: 1 2 3 4 5 gives 1 2 3, 1 3 4 and 1 4 5. Negative
// indices count back from the vertices read before the face, so once a fourth vertex is in, -1 -2
// -3 means 4 3 2. Positive ones may name vertices that come later in the file. A text without any
// line feed loads as an empty model, while a last line lacking one is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjFaceTest,
    ::testing::Values(
        FaceCase{"PlainFiveFans", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nf 1 2 3 4 5\n",
                 {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
        FaceCase{"SlashFormsFanEveryCorner",
                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1 5/1/1\n",
                 {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
        FaceCase{"VertexNormalQuad", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 4//1 3//1 2//1 1//1\n",
                 {{4, 3, 2}, {4, 2, 1}}},
        FaceCase{"VertexTextureTriangle", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nf 1/1 2/1 3/1\n", {{1, 2, 3}}},
        FaceCase{"NegativeCountBackFromTheFace", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 5 5 5\nf -1 -2 -3\n",
                 {{1, 2, 3}, {4, 3, 2}}},
        FaceCase{"ForwardReference", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", {{1, 2, 3}}},
        FaceCase{"CarriageReturns", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3 \r\nf 3 2 1\r\nusemtl a\r\n",
                 {{1, 2, 3}, {3, 2, 1}}},
        FaceCase{"RunsOfBlanks", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf  1   2\t3  \n", {{1, 2, 3}}},
        FaceCase{"NoLineFeedIsAnEmptyModel", "v 0 0 0 v 1 0 0 v 0 1 0 f 1 2 3", {}},
        FaceCase{"LastLineWithoutLineFeed", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3", {{1, 2, 3}}},
        FaceCase{"OtherLinesIgnored", "# x\ng a\no b\ns 1\nmtllib m.mtl\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                 {{1, 2, 3}}}),
    [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.name); });

TEST_F(ObjLoaderTest, GroupsFollowUsemtlNamesWithTheirCarriageReturn) {
    ZeObjLoader obj;
    // Triangle 0 comes before any usemtl and lands in "default", 1 goes to m, 2 to n, and 3 back
    // to m. The bare usemtl changes nothing, so 4 joins m too.
    ASSERT_TRUE(obj.objRead(write("g.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl m\r\nf 1 2 3\n"
                                           "usemtl n\nf 1 2 3\nusemtl m\r\nf 3 2 1\nusemtl\nf 2 3 1\n")));
    ASSERT_EQ(obj.groupCount(), 3);
    // A carriage return stays part of the name, so the group must be asked for as "m\r".
    ZesObjGroup* m = obj.FindGroup("m\r");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->triangles, std::vector<int>({1, 3, 4})) << "a usemtl without a name keeps the group";
    EXPECT_EQ(obj.FindGroup("default")->triangles, std::vector<int>({0}));
    EXPECT_EQ(obj.FindGroup("n")->triangles, std::vector<int>({2}));
    EXPECT_EQ(obj.FindGroup("M\r"), nullptr) << "names match exactly";
    // Adding a known name returns the existing group, which the unchanged count below confirms.
    EXPECT_EQ(obj.AddGroup("n"), obj.FindGroup("n"));
    EXPECT_EQ(obj.groupCount(), 3);
    // An unknown name yields 0, the slot the default material takes once a library is loaded, so
    // the result alone does not tell whether the name was found.
    EXPECT_EQ(obj.FindMaterial("m\r"), 0);
}

// The message is the text looked for in the log, including the pass that stopped and its line
// number.
struct DamageCase {
    const char* name;
    const char* text;
    const char* message;
};

class ObjDamageTest : public ObjLoaderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ObjDamageTest, IsRefusedNamingTheLine) {
    const DamageCase& c = GetParam();
    ZeObjLoader obj;
    EXPECT_FALSE(obj.objRead(write("bad.obj", c.text)));
    // Exactly one match is required, so the same fault may not be reported twice.
    EXPECT_EQ(log.listener.containing(ZE_LOG_ERROR, c.message).size(), 1u)
        << ::testing::PrintToString(log.listener.messages());
    // Lines read before the fault must not survive: several cases break after three good vertices,
    // yet nothing is left, not even the default group.
    EXPECT_EQ(obj.vertexCount(), 0);
    EXPECT_EQ(obj.triangleCount(), 0);
    EXPECT_EQ(obj.groupCount(), 0);
}

#define TRI "v 0 0 0\nv 1 0 0\nv 0 1 0\n"

// Line numbers start at zero. A word in a face reads as 0, which is never a valid index. Numbers
// too large for 64 bits stop at its limits, and 4294967297 must be checked before it is narrowed,
// since cut to 32 bits it would become the valid index 1. With two vertices read, -3 reaches
// before the first even though a third follows. An unknown token beginning with v is already
// refused in the first pass, bad numbers and faces in the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjDamageTest,
    ::testing::Values(
        DamageCase{"VertexPastTheEnd", TRI "f 1 2 4\n", "LoadSecondPass(): Line 3 Face names missing vertex 4."},
        DamageCase{"VertexZero", TRI "f 0 1 2\n", "LoadSecondPass(): Line 3 Face names missing vertex 0."},
        DamageCase{"WordInAPlainFace", TRI "f 1 x 2\n", "LoadSecondPass(): Line 3 Face names missing vertex 0."},
        DamageCase{"NegativeBeforeTheFirst", "v 0 0 0\nv 1 0 0\nf -1 -2 -3\nv 0 1 0\n",
                   "LoadSecondPass(): Line 2 Face names missing vertex -3."},
        DamageCase{"QuadSecondHalfPastTheEnd", TRI "f 1 2 3 5\n",
                   "LoadSecondPass(): Line 3 Face names missing vertex 5."},
        DamageCase{"NormalPastTheEnd", TRI "vn 0 0 1\nf 1//1 2//2 3//1\n",
                   "LoadSecondPass(): Line 4 Face names missing normal 2."},
        DamageCase{"NormalWithoutNormals", TRI "f 1//1 2//1 3//1\n",
                   "LoadSecondPass(): Line 3 Face names missing normal 1."},
        DamageCase{"TextureCoordinatePastTheEnd", TRI "vt 0 0\nf 1/1 2/1 3/2\n",
                   "LoadSecondPass(): Line 4 Face names missing texture coordinate 2."},
        DamageCase{"TextureInTheFullForm", TRI "vt 0 0\nvn 0 0 1\nf 1/1/1 2/-2/1 3/1/1\n",
                   "LoadSecondPass(): Line 5 Face names missing texture coordinate -2."},
        DamageCase{"HugeIndex", TRI "f 1 2 99999999999999999999\n",
                   "LoadSecondPass(): Line 3 Face names missing vertex 9223372036854775807."},
        DamageCase{"HugeNegativeIndex", TRI "f 1 2 -99999999999999999999\n",
                   "LoadSecondPass(): Line 3 Face names missing vertex -9223372036854775808."},
        DamageCase{"IndexBeyondInt", TRI "f 1 2 4294967297\n",
                   "LoadSecondPass(): Line 3 Face names missing vertex 4294967297."},
        DamageCase{"TwoCorners", TRI "f 1 2\n", "LoadSecondPass(): Line 3 Face without three corners \"f 1 2\"."},
        DamageCase{"BareFace", TRI "f\n", "LoadSecondPass(): Line 3 Face without three corners \"f\"."},
        DamageCase{"BrokenNormalForm", TRI "vn 0 0 1\nf 1//1 2//1\n",
                   "LoadSecondPass(): Line 4 Face without three corners \"f 1//1 2//1\"."},
        DamageCase{"TruncatedVertex", "v 0 0 0\nv 1 0\nv 0 1 0\nf 1 2 3\n",
                   "LoadSecondPass(): Line 1 Missing or bad number in \"v 1 0\"."},
        DamageCase{"TruncatedNormal", TRI "vn 0 1\n", "LoadSecondPass(): Line 3 Missing or bad number in \"vn 0 1\"."},
        DamageCase{"TruncatedTextureCoordinate", TRI "vt 0\n",
                   "LoadSecondPass(): Line 3 Missing or bad number in \"vt 0\"."},
        DamageCase{"NotANumber", "v 0 nan 0\n" TRI, "LoadSecondPass(): Line 0 Missing or bad number in \"v 0 nan 0\"."},
        DamageCase{"Overflow", "v 0 1e999 0\n" TRI,
                   "LoadSecondPass(): Line 0 Missing or bad number in \"v 0 1e999 0\"."},
        DamageCase{"ParameterSpaceVertex", TRI "vp 0.5\nf 1 2 3\n", "LoadFirstPass(): Line 3 Unknown token \"vp 0.5\"."},
        DamageCase{"BareV", TRI "v\n", "LoadFirstPass(): Line 3 Unknown token \"v\"."}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

#undef TRI

}  // namespace
}  // namespace test
}  // namespace ZE
