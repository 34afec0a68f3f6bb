// The keys of the tracker sections: defaults and the values a file gives,
// clamped to their ranges, read back as the binder writes them; the camera's
// angles, degrees in a file and radians in memory.
#include "Tracker/DOZ/Config/zeTrackingContext.h"

#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

// Where a case's key sits in the configuration. configWith places the element by this value and
// sectionOf finds the section again by it, so a new value needs a case in both switches. The two
// ITSELF values stand for keys written directly inside TARGET or KEYFRAME, with no element of
// their own around them.
enum Level { TOP, TARGET_CHILD, KEYFRAME_CHILD, TARGET_ITSELF, KEYFRAME_ITSELF };

// One row of the tables below. The comparison with held is made on text, so its digits must match
// what the binder formats: a single real number has eight decimals, as in 1.00000000, while the
// numbers of a list have six.
struct KeyCase {
    Level level;
    const char* section;
    const char* key;
    const char* fileValue;  // null: the key is not in the file
    const char* held;  // the value as the binder writes it
};

// A configuration with one planar target and one keyframe, the key in its section.
std::string configWith(const KeyCase& c) {
    const std::string element = std::string("<") + c.section + ">";
    const std::string close = std::string("</") + c.section + ">";
    std::string key;
    if (c.fileValue) {
        // Element names are upper case in the file, while findEntry is asked with the spelling of
        // the table: PhaseMS with 20000 becomes <PHASEMS>20000</PHASEMS>. A null file value leaves
        // key empty, so the section then shows its default.
        std::string upper = c.key;
        toUpperCase(upper);
        key = "<" + upper + ">" + c.fileValue + "</" + upper + ">";
    }
    // Targets that are not planar need a model name.
    if (c.section == std::string("TARGET_TRACKING")) key += "<MODEL>m.obj</MODEL>";
    const std::string section = element + key + close;
    // The planar type lets the target do without a model, so cases on other sections open without
    // naming one.
    std::string target = "<TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE></TARGET_TRACKING>";
    std::string keyframe;
    std::string top;
    switch (c.level) {
        case TOP: top = section; break;
        // A TARGET_TRACKING case takes the place of the standard element, so the target does not
        // hold two of them. Any other section is added behind the standard one.
        case TARGET_CHILD: target = c.section == std::string("TARGET_TRACKING") ? section : target + section; break;
        case KEYFRAME_CHILD: keyframe = section; break;
        case TARGET_ITSELF: target += key; break;
        case KEYFRAME_ITSELF: keyframe = key; break;
    }
    // The target and its keyframe are written for cases of the TOP level too, because sectionOf
    // fetches both before it looks at the level.
    return top + "<MULTI_TARGET><TARGET>" + target + "<KEYFRAMEMANAGER><KEYFRAME>" + keyframe +
           "</KEYFRAME></KEYFRAMEMANAGER></TARGET></MULTI_TARGET>";
}

// Follows the path that configWith wrote. The casts are unchecked, so a row must name a section
// that really is a zecTrackerSection. A name that is not found stays null through the cast and is
// caught by the assertion in the test.
zecTrackerSection* sectionOf(zecTrackingContext& context, const KeyCase& c) {
    zecTargetConfig* target = context.GetMultiTargetConfig()->GetTarget(0);
    zecKeyframeConfig* keyframe = target->GetKeyframeManagerConfig()->GetKeyframeConfig(0);
    const std::string name = c.section;
    switch (c.level) {
        case TOP: return static_cast<zecTrackerSection*>(context.findSection(name));
        case TARGET_ITSELF: return target;
        case KEYFRAME_ITSELF: return keyframe;
        case TARGET_CHILD: return static_cast<zecTrackerSection*>(target->getChild(name));
        case KEYFRAME_CHILD: return static_cast<zecTrackerSection*>(keyframe->getChild(name));
    }
    // The switch has no default, so a compiler can warn about a Level without a case. A value
    // outside the enum ends here and fails the caller's null check.
    return nullptr;
}

class KeyTest : public TrackerConfigTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, HoldsItsValue) {
    const KeyCase& c = GetParam();
    writeImage("kf.jpg", 8, 8, 1);
    zecTrackingContext context;
    // Opening must succeed for the out-of-range rows as well: a SceneID of -5 is held as -1 and is
    // no reason to refuse the file.
    ASSERT_TRUE(context.OpenConfigFile(writeConfig("keys.xml", configWith(c)), false)) << context.GetErrorFlags();
    zecTrackerSection* section = sectionOf(context, c);
    ASSERT_NE(section, nullptr) << c.section;
    // formatValue is given no section, so the binder has to be bound to this one before an entry
    // is read.
    section->binder()->bind(*section);
    const zecConfigData* entry = section->binder()->findEntry(c.key);
    ASSERT_NE(entry, nullptr) << c.key;
    std::string value;
    ASSERT_TRUE(entry->formatValue(value, 0));
    // File names are absolute once opened: under the configuration's folder.
    if (value != c.held) {
        // A mismatch with the plain text is not a failure yet: cameraCalib.xml may be held as the
        // full path in the test folder. A wrong number ends up here too and is then reported
        // against a path.
        EXPECT_EQ(value, dir.file(c.held)) << c.section << " " << c.key;
    }
}

// GoogleTest wants unique names of letters, digits and underscores. A minus becomes m, which keeps
// the PhaseMS rows apart: NETWORK_PhaseMS_20000 and NETWORK_PhaseMS_m20000. A value of 1.5 gives
// 1_5. Two rows in one table with the same section, key and file value would get the same name,
// even if held differs.
std::string caseName(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string name = std::string(info.param.section) + "_" + info.param.key +
                       (info.param.fileValue ? std::string("_") + info.param.fileValue : std::string());
    // The cast matters because isalnum is undefined for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = ch == '-' ? 'm' : '_';
    return name;
}

// No row gives a file value, so what is read back is what the section holds when its key is
// absent. The sixteen numbers of MatOutputRot are a 4x4 identity with ones at 0, 5, 10 and 15, and
// the nine of PoseRot a 3x3 one. 4294967295 is the largest unsigned 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Defaults, KeyTest,
    ::testing::Values(
        KeyCase{TOP, "PROCESS", "cpu", nullptr, "-1"},
        KeyCase{TOP, "GLOBAL", "CalibrationFile", nullptr, "cameraCalib.xml"},
        KeyCase{TOP, "PREPROCESSING", "VideoCapFile", nullptr, "cameraConfig.xml"},
        KeyCase{TOP, "SUBIMAGE", "ScanColumnRange", nullptr, "-1.000000 -1.000000"},
        KeyCase{TOP, "SUBIMAGE", "SubImageScanningMode", nullptr, "FULL_SCAN"},
        KeyCase{TOP, "AUTO_CALIBRATION", "Priority", nullptr, "-3"},
        KeyCase{TOP, "NETWORK", "MS", nullptr, "16.68335002"}, KeyCase{TOP, "NETWORK", "LocalPort", nullptr, "5003"},
        KeyCase{TOP, "NETWORK", "Port8", nullptr, "7001"}, KeyCase{TOP, "NETWORK", "Ip1", nullptr, "127"},
        KeyCase{TOP, "NETWORK", "MatOutputRot", nullptr,
                "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 "
                "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000"},
        KeyCase{TOP, "MULTI_TARGET", "UseExclusionImage", nullptr, "true"},
        KeyCase{TARGET_ITSELF, "TARGET", "TargetName", nullptr, "Target"},
        KeyCase{TARGET_CHILD, "TARGET_TRACKING", "MaxNumberOfOnlineKeyframes", nullptr, "50"},
        KeyCase{TARGET_CHILD, "TARGET_TRACKING", "FaceCullAngle", nullptr, "89.90000000"},
        KeyCase{TARGET_CHILD, "AUTO_INITIALIZATION", "SearchMode", nullptr, "PREVIOUS_THEN_DECLAR_ORDER"},
        KeyCase{TARGET_CHILD, "KLTENGINE", "RecursiveErrorThresold", nullptr, "-1"},
        KeyCase{TARGET_CHILD, "MINIMIZATION", "TrackingMethod", nullptr, "5"},
        KeyCase{TARGET_CHILD, "CORRELATION", "SearchWindowSize", nullptr, "9"},
        KeyCase{TARGET_CHILD, "FACE_DETECTOR", "faceHeadPosXMax", nullptr, "4294967295"},
        KeyCase{TARGET_CHILD, "FACE_DETECTOR", "headCascadeClassifier", nullptr, "haarcascade_frontalface_alt2.xml"},
        KeyCase{TARGET_CHILD, "POINTING_DETECTION", "FilePointingDetectionParam", nullptr, "Default.od"},
        KeyCase{KEYFRAME_ITSELF, "KEYFRAME", "Active", nullptr, "true"},
        KeyCase{KEYFRAME_ITSELF, "KEYFRAME", "PoseRot", nullptr,
                "1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 1.000000"},
        KeyCase{KEYFRAME_ITSELF, "KEYFRAME", "TrackedPointNumber", nullptr, "35"},
        KeyCase{KEYFRAME_CHILD, "CAMERAMLT", "MaxX", nullptr, "320"},
        KeyCase{KEYFRAME_CHILD, "PLANAR_DETECTOR", "Features", nullptr, "USE_HARRIS_FEATURES"},
        KeyCase{KEYFRAME_CHILD, "PLANAR_DETECTOR", "Method", nullptr, "USE_ONLY_KEYFRAME"},
        KeyCase{KEYFRAME_CHILD, "PLANAR_DETECTOR", "orientationAngleLimit", nullptr, "-1.00000000"},
        KeyCase{KEYFRAME_CHILD, "KF_POINTING_DETECTION", "MaxMoveThreshold", nullptr, "30"}),
    caseName);

// Values beyond a range move to its nearest end: MaxNumberOfOnlineKeyframes turns 0 into 1 and 500
// into 300, and InterestPointsAlpha turns 1.5 into 1 and -0.2 into 0. Named values and numbers
// within their range, such as a MinFaceSize of 80, come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    FromFile, KeyTest,
    ::testing::Values(
        KeyCase{TOP, "NETWORK", "PhaseMS", "20000", "10000"}, KeyCase{TOP, "NETWORK", "PhaseMS", "-20000", "-10000"},
        KeyCase{TOP, "NETWORK", "NetworkDelay", "-3", "0"}, KeyCase{TOP, "NETWORK", "SceneID", "-5", "-1"},
        KeyCase{TOP, "NETWORK", "NetworkOutputFormat", "99999", "10000"},
        KeyCase{TOP, "FILE_INFO", "Type", "KELVRAAR_CONF", "KELVRAAR_CONF"},
        KeyCase{TARGET_CHILD, "TARGET_TRACKING", "MaxNumberOfOnlineKeyframes", "0", "1"},
        KeyCase{TARGET_CHILD, "TARGET_TRACKING", "MaxNumberOfOnlineKeyframes", "500", "300"},
        KeyCase{TARGET_CHILD, "TARGET_TRACKING", "TargetType", "PANORAMIC_TARGET", "PANORAMIC_TARGET"},
        KeyCase{TARGET_CHILD, "INTEREST_POINTS", "InterestPointsAlpha", "1.5", "1.00000000"},
        KeyCase{TARGET_CHILD, "INTEREST_POINTS", "InterestPointsAlpha", "-0.2", "0.00000000"},
        KeyCase{TARGET_CHILD, "POINTING_DETECTION", "AreaSearchMode", "SEARCH_FROM_UPSIDE", "SEARCH_FROM_UPSIDE"},
        KeyCase{TARGET_CHILD, "FACE_DETECTOR", "MinFaceSize", "80", "80"},
        KeyCase{KEYFRAME_CHILD, "PLANAR_DETECTOR", "orientationAngleLimit", "30", "30.00000000"}),
    caseName);

TEST_F(TrackerConfigTest, CameraAnglesAreDegreesInTheFileAndRadiansInMemory) {
    // The capture section of the process gives the size of a fresh camera.
    auto* capture = new zecVideoCaptureConfig();
    capture->width = 640;
    capture->height = 480;
    ASSERT_TRUE(configManager()->addSection(capture));
    // No tracking context exists in this test to hold the binders, so they are acquired by hand.
    // The inner block destroys the camera before they are released.
    acquireTrackerBinders();
    {
        zecCameraConfig camera;
        camera.reset();
        // The principal point is half the width, 640 / 2 = 320. The focal length fits a horizontal
        // field of 60 degrees: 320 / tan(30 degrees) = 554.2563.
        EXPECT_EQ(640, camera.MAXX);
        EXPECT_EQ(320.0, camera.PP_X);
        EXPECT_NEAR(554.2563, camera.CPARAM[zesCameraKeys::FX], 1e-4);
        EXPECT_EQ(camera.CPARAM[zesCameraKeys::FX], camera.CPARAM[zesCameraKeys::FY]);

        struct Case {
            const char* keys;
            float fovX;
            double rotation;
        } cases[] = {
            {"<FOV_X_VIDEO>90</FOV_X_VIDEO><ROT>30</ROT>", 1.5707963f, 0.52359876},
            {"<FOVVIDEO>45</FOVVIDEO>", 0.7853982f, 0.0},
            // ROT inside the ten values of CPARAM is degrees as well.
            {"<CPARAM>0 0 500 500 60 0 0 0 0 0</CPARAM>", 1.0471976f, 1.0471975},
        };
        // One camera loads all the rows in turn, so the expected values also show that a key
        // missing from the file returns to its default. The second row expects no rotation after
        // the 30 degrees of the first, and the third expects a field of 60 degrees after the 45 of
        // the second.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.keys);
            writeWholeFile(dir.file("camera.xml"), std::string("<?xml version=\"1.0\" ?>\n<ZE><CAMERA>") + c.keys +
                                                       "<FX>500</FX></CAMERA></ZE>\n");
            ASSERT_TRUE(camera.loadFromFile(wfile("camera.xml")));
            EXPECT_NEAR(c.fovX, camera.FOV_X_VIDEO, 1e-6);
            EXPECT_NEAR(c.rotation, camera.CPARAM[zesCameraKeys::ROT], 1e-7);
            EXPECT_EQ(0.0f, camera.FOV_Y_VIDEO);
            EXPECT_EQ(500.0, camera.CPARAM[zesCameraKeys::FX]);  // not an angle
        }

        // Written in degrees; what is held stays in radians.
        camera.FOV_X_VIDEO = 1.5707963f;
        camera.CPARAM[zesCameraKeys::ROT] = 0.52359876;
        ASSERT_TRUE(camera.saveToFile(wfile("saved.xml")));
        // Compared exactly, because converting the members to degrees and back during the save
        // could change their last digits.
        EXPECT_EQ(1.5707963f, camera.FOV_X_VIDEO);
        EXPECT_EQ(0.52359876, camera.CPARAM[zesCameraKeys::ROT]);
        // The angles are rounded to three decimals, since the float radians do not give exactly 90
        // and 30. Only the first nine characters are compared as a whole; how FX is formatted
        // stays open as long as it contains 500.
        const std::string degrees = python(dir.file("saved.xml"),
                                           "c = root.find('CAMERA')\n"
                                           "print(round(float(c.find('FOV_X_VIDEO').text), 3), "
                                           "round(float(c.find('ROT').text), 3), c.find('FX').text)");
        EXPECT_EQ("90.0 30.0", degrees.substr(0, 9));
        EXPECT_NE(std::string::npos, degrees.find("500"));
    }
    releaseTrackerBinders();
}

}  // namespace
}  // namespace test
}  // namespace ZE
