// The CAMERABASE section: defaults, its file and the comparison of records.
#include "Coeur/Config/zeCameraBaseConfig.h"

#include "zeConfigTestSupport.h"

namespace ZE {
namespace test {
namespace {

// Checks the camera section from its default values through saving and loading to comparison, and
// the counted lifetime of its binder. Saved files are read back with xmllint, so the written
// format is judged by a second parser. Loading goes through hand-written XML with good and bad
// model names.
class CameraBaseTest : public ConfigTest {};

TEST_F(CameraBaseTest, NewSectionHoldsTheDefaultCamera) {
    zecCameraBaseConfig camera;
    const zesCameraBaseParameters& p = camera.parameters();
    EXPECT_EQ(p.model, 8);
    EXPECT_EQ(p.width, 768);
    EXPECT_EQ(p.height, 576);
    // The default centre is half the image size: 768 / 2 and 576 / 2.
    EXPECT_EQ(p.px, 384.0);
    EXPECT_EQ(p.py, 288.0);
    EXPECT_DOUBLE_EQ(p.fx, 665.1075220439527);
    EXPECT_EQ(p.fx, p.fy);
    EXPECT_EQ(p.a1 + p.a2 + p.p1 + p.p2, 0.0);
    EXPECT_FALSE(p.dedistortion);
}

TEST_F(CameraBaseTest, SavedFileIsReadByXmllint) {
    zecCameraBaseConfig camera;
    camera.parameters().model = 2;
    ASSERT_TRUE(camera.saveToFile(wfile("cam.xml")));
    const CommandResult names = runCommand(
        "xmllint --xpath 'concat(name(/*), \" \", count(/CAMERABASE/CAMERABASE/*), \" \", "
        "/CAMERABASE/CAMERABASE/MODELE, \" \", /CAMERABASE/CAMERABASE/PX, \" \", "
        "/CAMERABASE/CAMERABASE/FX, \" \", /CAMERABASE/CAMERABASE/MAXX, \" \", "
        "/CAMERABASE/CAMERABASE/DEDISTORTION, \" \", name(/CAMERABASE/CAMERABASE/*[1]))' " +
        shellQuote(dir.file("cam.xml")));
    ASSERT_EQ(names.exitCode, 0) << names.output;
    // Model 2 is written by name, and doubles get eight decimals, so 665.1075220439527 becomes
    // 665.10752204.
    EXPECT_EQ(names.output, "CAMERABASE 13 ZECAM_MODEL2 384.00000000 665.10752204 768 false COMMENTS\n");
}

TEST_F(CameraBaseTest, LoadsModelNamesAndKeepsDefaultsAfterABadOne) {
    zecCameraBaseConfig camera;
    writeWholeFile(dir.file("a.xml"), "<CAMERABASE><CAMERABASE><MODELE>usercam_model4</MODELE>"
                                      "<MAXX>640</MAXX></CAMERABASE></CAMERABASE>");
    ASSERT_TRUE(camera.loadFromFile(dir.wfile("a.xml")));
    EXPECT_EQ(camera.parameters().model, 7);
    EXPECT_EQ(camera.parameters().width, 640);
    writeWholeFile(dir.file("b.xml"), "<CAMERABASE><CAMERABASE><COMMENTS>c</COMMENTS><MODELE>PINHOLE</MODELE>"
                                      "<MAXX>320</MAXX></CAMERABASE></CAMERABASE>");
    // The load resets the section, takes the comment, then stops at the unknown model. MAXX comes
    // after it and is not read, so the width is the default 768, neither 640 from the first file
    // nor 320.
    EXPECT_FALSE(camera.loadFromFile(dir.wfile("b.xml")));
    EXPECT_EQ(camera.comment(), "c");
    EXPECT_EQ(camera.parameters().width, 768);
    EXPECT_FALSE(log.containing(ZE_LOG_ERROR, "ERR_CONFIGENUMVALUENOTVALID").empty());
}

TEST_F(CameraBaseTest, RecordsDifferBeyondTheTolerance) {
    zecCameraBaseConfig a, b;
    // The tolerance lies between the two steps used here: 5e-9 still counts as equal, 2e-8 does
    // not.
    b.parameters().fx += 5e-9;
    EXPECT_TRUE(a.isEqual(b));
    b.parameters().dedistortion = true;
    // The distortion flag takes no part in the comparison.
    EXPECT_TRUE(a.isEqual(b));
    b.parameters().a1 = 2e-8;
    EXPECT_FALSE(a.isEqual(b));
    zecCameraBaseConfig::assignParameters(a, b);
    EXPECT_TRUE(a.isEqual(b));
    zesCameraBaseParameters other = a.parameters();
    other.width = 1;
    b.assignCameraModel(other);
    EXPECT_FALSE(a.isEqual(b));
}

TEST(CameraBaseBinder, CountedUsers) {
    ASSERT_EQ(startCameraBaseBinder(), 0);
    zecCameraBaseBinder* binder = cameraBaseBinder();
    // A second start keeps the same binder and only adds a user, so two stops are needed before
    // the pointer becomes null.
    ASSERT_EQ(startCameraBaseBinder(), 0);
    EXPECT_EQ(cameraBaseBinder(), binder);
    EXPECT_EQ(binder->entryCount(), 13);
    stopCameraBaseBinder();
    EXPECT_EQ(cameraBaseBinder(), binder);
    stopCameraBaseBinder();
    EXPECT_EQ(cameraBaseBinder(), nullptr);
}

}  // namespace
}  // namespace test
}  // namespace ZE
