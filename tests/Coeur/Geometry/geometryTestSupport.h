#pragma once
// Helpers of the geometry tests: collecting assertion reports, stdio files in a
// temporary folder, random meshes and the independent file reader.

#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include "support/zeTestPaths.h"

#include "Coeur/Error/zeAssert.h"
#include "Coeur/Geometry/zeMesh3D.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace test {

// Collects the assertion reports made while it lives (nothing is shown).
class ReportRecorder {
public:
    ReportRecorder() { s_messages.clear(), m_previous = setAssertionHandler(&record); }
    ~ReportRecorder() { setAssertionHandler(m_previous); }
    const std::vector<std::string>& messages() const { return s_messages; }
    bool has(const std::string& identifier) const {
        for (const std::string& m : s_messages)
            if (m.find(identifier) != std::string::npos) return true;
        return false;
    }
    std::string all() const {
        std::string text;
        for (const std::string& m : s_messages) text += m + "\n";
        return text;
    }

private:
    static bool record(const char* message, const char*, int, const char* function, bool*, bool* logFlag) {
        *logFlag = false;
        s_messages.push_back(std::string(function) + ": " + (message ? message : ""));
        return false;
    }
    static inline std::vector<std::string> s_messages;
    zeAssertionHandler m_previous;
};

inline FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// Runs the independent reader of tests/tools on a file.
inline CommandResult readWithTool(const char* kind, const std::string& path) {
    return runCommand("python3 " + shellQuote(::ZE::test::toolsDir() + "/geometry_files.py") + " " + kind +
                      " " + shellQuote(path));
}

// A soup of random triangles in [0, 100]^3 with edges of about `size`.
inline zecMesh3D makeTriangleSoup(uint32_t triangles, double size, uint32_t seed) {
    zecMesh3D mesh(3 * triangles, triangles, 0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> where(0.0, 100.0), offset(-size, size);
    for (uint32_t t = 0; t < triangles; ++t) {
        const double c[3] = {where(random), where(random), where(random)};
        for (uint32_t k = 0; k < 3; ++k)
            mesh.setVertex(3 * t + k, c[0] + offset(random), c[1] + offset(random), c[2] + offset(random));
        mesh.setTriangle(t, 3 * t, 3 * t + 1, 3 * t + 2);
    }
    return mesh;
}

}  // namespace test
}  // namespace ZE
