#pragma once
// The fountain effect of the particle tests, written into a folder: the
// template "Test/Fountain" (2000 particles at most, one point emitter of 300 a
// second living 1 s, a linear-force affector) and its unlit material
// "Test/Spark".

#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

inline void writeFountainFiles(const ZE::test::ScopedTempDir& folder) {
    ZE::test::writeWholeFile(folder.file("spark.material"),
                             "material Test/Spark\n{\n technique\n {\n  pass\n  {\n   lighting off\n"
                             "   texture_unit\n   {\n    colour_op_ex source1 src_manual src_current 1 1 0\n"
                             "   }\n  }\n }\n}\n");
    ZE::test::writeWholeFile(folder.file("fountain.particle"),
                             "particle_system Test/Fountain\n{\n material Test/Spark\n particle_width 0.4\n"
                             " particle_height 0.4\n quota 2000\n emitter Point\n {\n  emission_rate 300\n"
                             "  time_to_live 1\n  direction 0 1 0\n  velocity 1\n  angle 15\n }\n"
                             " affector LinearForce\n {\n  force_vector 0 -0.5 0\n }\n}\n");
}

}  // namespace test
}  // namespace MOX
