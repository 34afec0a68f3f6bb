#pragma once
// The slider mesh of tests/fixtures/meshes made by OgreXMLConverter in a fresh
// folder: a red square of side 2 facing +Z, one bone, and one animation "Slide"
// of 4 seconds that moves the square 4 units along +X.

#include <gtest/gtest.h>
#include "support/zeTestPaths.h"

#include <string>

#include "Coeur/Base/zeString.h"
#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

class SliderMesh {
public:
    static constexpr double kLength = 4.0;

    SliderMesh() {
        const std::string source = ::ZE::test::fixturesDir() + "/meshes/";
        for (const char* name : {"slider.mesh.xml", "slider.skeleton.xml", "slider.material"})
            ZE::test::writeWholeFile(m_dir.file(name), ZE::test::readWholeFile(source + name));
        for (const char* name : {"slider.skeleton", "slider.mesh"}) {
            const ZE::test::CommandResult converted =
                ZE::test::runCommand("OgreXMLConverter -q -log " + ZE::test::shellQuote(m_dir.file("converter.log")) +
                                     " " + ZE::test::shellQuote(m_dir.file(std::string(name) + ".xml")) + " " +
                                     ZE::test::shellQuote(m_dir.file(name)));
            m_ok = m_ok && converted.exitCode == 0;
        }
    }

    bool ok() const { return m_ok; }
    std::wstring meshPath() const { return ZE::utf8ToWide(m_dir.file("slider.mesh")); }
    std::wstring pathOf(const std::string& name) const { return ZE::utf8ToWide(m_dir.file(name)); }

private:
    ZE::test::ScopedTempDir m_dir;
    bool m_ok = true;
};

}  // namespace test
}  // namespace MOX
