#pragma once
// Overlay scripts, materials and a DejaVu font definition written into a
// temporary folder for the overlay and text tests.

#include <string>

#include "support/zeTestSupport.h"

namespace MOX {
namespace test {

// The folder of "hud.overlay": the overlay "HUD" holds one red panel of 200x150
// pixels at (100, 100), with the material "Test/Red" of "hud.material" and a
// second container; "font.fontdef" defines "TestSans" from a copy of DejaVuSans.
struct OverlayFiles {
    static constexpr int kPanelLeft = 100, kPanelTop = 100, kPanelWidth = 200, kPanelHeight = 150;

    OverlayFiles() {
        ZE::test::writeWholeFile(folder.file("hud.material"),
                                 "material Test/Red\n{\n technique\n {\n  pass\n  {\n   lighting off\n"
                                 "   depth_check off\n   texture_unit\n   {\n"
                                 "    colour_op_ex source1 src_manual src_current 1 0 0\n   }\n  }\n }\n}\n");
        ZE::test::writeWholeFile(folder.file("hud.overlay"),
                                 "HUD\n{\n zorder 200\n container Panel(HUD/Box)\n {\n  metrics_mode pixels\n"
                                 "  left 100\n  top 100\n  width 200\n  height 150\n  material Test/Red\n }\n"
                                 " container Panel(HUD/Empty)\n {\n  metrics_mode pixels\n  width 1\n  height 1\n }\n}\n");
        ZE::test::writeWholeFile(folder.file("font.fontdef"),
                                 "font TestSans\n{\n type truetype\n source DejaVuSans.ttf\n size 32\n"
                                 " resolution 96\n code_points 33-255\n}\n");
        ZE::test::runCommand("cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " +
                             ZE::test::shellQuote(folder.file("DejaVuSans.ttf")));
    }
    std::wstring overlayScript() const { return folder.wfile("hud.overlay"); }

    ZE::test::ScopedTempDir folder;
};

}  // namespace test
}  // namespace MOX
