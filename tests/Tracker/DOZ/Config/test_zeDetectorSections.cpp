// The detector sections of a target: "PLANAR_DETECTOR" of each keyframe and
// "FACE_TRACKING": their keys in order with their defaults, and a round trip
// of values other than the defaults through an XML file, checked by python.
#include <map>
#include <sstream>

#include "Tracker/DOZ/Config/zeTrackerBinders.h"
#include "Tracker/DOZ/Config/zeTrackerSections.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

// Two tables list, for each configurable key, the text of its default and of a different value,
// and shared helpers run a section through them. One helper compares key order and defaults, on a
// new section and again after a reset. The other parses the different values into one section,
// saves it, has python read the XML independently, then loads the file into a second section and
// expects both to be equal. Values are reached as text through the section's binder, which has to
// be bound to that section first.
struct KeyValues {
    const char* key;
    const char* byDefault;  // as the binder writes it
    const char* other;  // a value to write and read back
};

// Rows must stand in the binder's order, since the key lists are compared as sequences. Texts must
// match the binder's format to the last digit: some numbers have six decimals and others eight.
// The third column must differ from the second, or the round trip would pass for a key that was
// not stored.
const KeyValues kPlanarKeys[] = {
    {"IsAutoInitKeyframe", "false", "true"},
    {"ImageName", "", "poster_model.jpg"},
    {"Keyframe", "", "kf1.bmp"},
    {"modelImageMinWidthHeight", "220", "320"},
    {"Method", "USE_ONLY_KEYFRAME", "USE_ONLY_IMAGE"},
    {"match_score_threshold", "0.001000", "0.002000"},
    {"max_ransac_iterations", "800", "600"},
    {"ransac_dist_threshold", "5.000000", "4.500000"},
    {"ransac_stop_support", "50", "60"},
    {"min_support_affine", "10", "11"},
    {"min_support_homography", "10", "12"},
    {"nb_iter_estimate_homography", "2", "3"},
    {"non_linear_refine_threshold", "4.000000", "3.000000"},
    {"min_view_rate", "0.10000000", "0.20000000"},
    {"views_number", "100", "150"},
    {"max_keypoint_number", "400", "350"},
    {"patch_size", "32", "16"},
    {"tree_number", "16", "12"},
    {"test_per_tree", "10", "11"},
    {"Features", "USE_HARRIS_FEATURES", "USE_YAPE_FEATURES"},
    {"yape_radius", "3", "5"},
    {"level_number_gausspyr", "3", "4"},
    {"noise_level", "20", "15"},
    {"min_theta", "0.000000", "0.100000"},
    {"max_theta", "6.283185", "6.000000"},
    {"min_phi", "0.000000", "0.200000"},
    {"max_phi", "3.141593", "3.000000"},
    {"min_scale1", "0.700000", "0.800000"},
    {"max_scale1", "1.500000", "1.400000"},
    {"min_scale2", "0.700000", "0.600000"},
    {"max_scale2", "1.500000", "1.300000"},
    {"sample_number_for_refining", "1000", "900"},
    {"orientationAngleLimit", "-1.00000000", "60.00000000"},
    {"projectedAreaRatioLimit", "-1.00000000", "0.05000000"},
    {"shareable", "true", "false"},
    {"use_bins_when_creating_model", "true", "false"},
    {"nb_bins_when_creating_model", "3", "4"},
    {"use_bins_when_detecting_pts", "true", "false"},
    {"use_random_background", "false", "true"},
    {"use_orientation_correction", "true", "false"},
    {"objectName", "", "poster"},
    {"RectifyObjectNormal", "false", "true"},
    {"RemoveBadModelPoint", "true", "false"},
    {"PercentToKeepGoodModelPoint", "0.850000", "0.750000"},
};

// The default 4294967295 is the largest unsigned 32-bit number, so both upper head limits have to
// be formatted as unsigned; a signed format would give -1.
const KeyValues kFaceKeys[] = {
    {"faceScaleFactor", "180", "200"},
    {"faceZAdjust", "20", "25"},
    {"faceImageRotate", "0", "1"},
    {"MinFaceSize", "60", "80"},
    {"MaxFaceSize", "400", "300"},
    {"StepBtwLevels", "1.20000000", "1.10000000"},
    {"faceHeadPosXMin", "0", "10"},
    {"faceHeadPosXMax", "4294967295", "300"},
    {"faceHeadPosYMin", "0", "20"},
    {"faceHeadPosYMax", "4294967295", "200"},
    {"headCascadeClassifier", "haarcascade_frontalface_alt2.xml", "haarcascade_frontalface_default.xml"},
    {"eyeRCascadeClassifier", "", "haarcascade_righteye_2splits.xml"},
    {"eyeLCascadeClassifier", "", "haarcascade_lefteye_2splits.xml"},
    {"mouthCascadeClassifier", "", "mouth.xml"},
    {"noseCascadeClassifier", "", "nose.xml"},
    {"typeAutoInit", "2", "3"},
    {"faceOrientationMode", "UNDEFINED_MODE", "EYE_TOWARD_FIXED_POINT"},
    {"faceFixedPitch", "0.00000000", "12.50000000"},
    {"newInitDelay", "5", "7"},
    {"indicePointFeature", "", "points.txt"},
    {"useFullResolution", "false", "true"},
    {"AcceptedPointsThreshold", "20", "25"},
    {"CorrelationThreshold", "0.60000000", "0.70000000"},
    {"IpQuality", "0.10000000", "0.05000000"},
};

class DetectorSectionTest : public TrackerConfigTest {
protected:
    void SetUp() override {
        // The base fixture is set up before the binders are acquired, and TearDown undoes the two
        // in the opposite order.
        TrackerConfigTest::SetUp();
        acquireTrackerBinders();
    }
    void TearDown() override {
        releaseTrackerBinders();
        TrackerConfigTest::TearDown();
    }

    // The section's keys in the binder's order (the binder's own comment left out).
    static std::vector<std::string> keysOf(zecTrackerSection& section) {
        std::vector<std::string> keys;
        zecConfigBinder& binder = *section.binder();
        for (int32_t i = 0; i < binder.entryCount(); ++i)
            if (binder.entryAt(i)->getName() != "COMMENTS") keys.push_back(binder.entryAt(i)->getName());
        return keys;
    }
    // Binds before each lookup, so the text comes from this section even when the same binder
    // served another one last.
    static std::string valueOf(zecTrackerSection& section, const char* key) {
        section.binder()->bind(section);
        const zecConfigData* entry = section.binder()->findEntry(key);
        // Stays in place when the key is not found. It equals no value in the tables, so a missing
        // key fails the comparison and cannot pass for an empty value.
        std::string value = "<no key>";
        if (entry != nullptr) entry->formatValue(value, 0);
        return value;
    }

    // The table is taken by reference to an array, so its length is deduced and rows can be added
    // without a separate count.
    template <size_t N>
    void expectKeysAndDefaults(zecTrackerSection& section, const KeyValues (&table)[N]) {
        std::vector<std::string> expected;
        for (const KeyValues& k : table) expected.push_back(k.key);
        section.binder()->bind(section);
        std::vector<std::string> keys = keysOf(section);
        // Keys that differ from the table in letter case alone take the table's spelling, so
        // "imagename" would count as "ImageName". Order, number and wording are still compared
        // exactly, as a key without a counterpart stays as it is.
        for (std::string& key : keys) {
            for (const std::string& name : expected)
                if (strcasecmp(name.c_str(), key.c_str()) == 0) key = name;
        }
        EXPECT_EQ(keys, expected);
        // This first pass reads the section as it was constructed; the second one below reads it
        // after the reset.
        for (const KeyValues& k : table) EXPECT_EQ(valueOf(section, k.key), k.byDefault) << k.key;
        // The binder's own defaults agree with a fresh record.
        section.reset();
        for (const KeyValues& k : table) EXPECT_EQ(valueOf(section, k.key), k.byDefault) << "reset " << k.key;
    }

    // Expects two sections of the same kind that both still hold their defaults; the first is
    // changed and saved, the second is loaded.
    template <size_t N>
    void roundTrip(zecTrackerSection& written, zecTrackerSection& read, const KeyValues (&table)[N]) {
        written.binder()->bind(written);
        // Parsing through the bound entries changes the section itself, so bind must come first.
        // The assertion stops the test at a value the binder rejects.
        for (const KeyValues& k : table) ASSERT_TRUE(written.binder()->findEntry(k.key)->parse(k.other, 0)) << k.key;
        // Proves that the sections differ before the file is used, which gives the equality check
        // at the end its meaning.
        ASSERT_FALSE(written.IsEqual(read));
        ASSERT_TRUE(written.saveToFile(wfile("section.xml")));
        // Each key is an element of the section, holding the value's text.
        const std::string name = written.name();
        // The script looks for the section's element under the root and falls back to the root
        // itself. It prints one "key=value" line per child, with the tag in lower case and nothing
        // after the sign for an element without text.
        const std::string elements =
            python(dir.file("section.xml"),
                   "s = root.find('" + name +
                       "')\nif s is None: s = root\nfor e in s: print(e.tag.lower() + '=' + (e.text or ''))");
        std::map<std::string, std::string> inFile;
        std::istringstream lines(elements);
        // Splits at the first equals sign, so a value may contain further ones.
        for (std::string line; std::getline(lines, line);)
            inFile[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        for (const KeyValues& k : table) {
            std::string lower = k.key;
            // The cast matters because tolower is undefined for negative char values.
            for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            // Looking up an absent key yields an empty string, which matches no row because every
            // value in the third column has text.
            EXPECT_EQ(inFile[lower], k.other) << k.key;
        }
        // The second section gets its values from the file alone, so a match below shows that both
        // saving and loading work.
        ASSERT_TRUE(read.loadFromFile(wfile("section.xml")));
        for (const KeyValues& k : table) EXPECT_EQ(valueOf(read, k.key), k.other) << k.key;
        EXPECT_TRUE(written.IsEqual(read));
    }
};

TEST_F(DetectorSectionTest, PlanarDetectorKeysAndDefaults) {
    zecPlanarDetectorParams record;
    // The section works on a record owned by the caller, which is declared first and therefore
    // outlives it.
    zecPlanarDetectorConfig section(record);
    expectKeysAndDefaults(section, kPlanarKeys);
}

TEST_F(DetectorSectionTest, FaceTrackingKeysAndDefaults) {
    zecFaceTrackingConfig section;
    EXPECT_TRUE(section.hasAlias("FACE_TRACKING"));
    expectKeysAndDefaults(section, kFaceKeys);
}

TEST_F(DetectorSectionTest, PlanarDetectorValuesGoThroughAFile) {
    zecPlanarDetectorParams writtenRecord, readRecord;
    zecPlanarDetectorConfig written(writtenRecord), read(readRecord);
    roundTrip(written, read, kPlanarKeys);
    // Compares the records behind the sections too, which shows that the loaded values arrive
    // there and not just in the binder's text.
    EXPECT_TRUE(writtenRecord.IsEqual(readRecord));
    // The name written in the file has become the enum value again, and on the next line the text
    // "6.000000" a float; 6 has an exact float form, so plain equality works.
    EXPECT_EQ(readRecord.Method, zecPlanarDetectorParams::USE_ONLY_IMAGE);
    EXPECT_EQ(readRecord.max_theta, 6.0f);
}

TEST_F(DetectorSectionTest, FaceTrackingValuesGoThroughAFile) {
    zecFaceTrackingConfig written, read;
    roundTrip(written, read, kFaceKeys);
    // Reads the members directly, without the binder, to confirm that the enum name and the
    // unsigned limit were converted and stored.
    EXPECT_EQ(read.faceOrientationMode, zesFaceTrackingKeys::EYE_TOWARD_FIXED_POINT);
    EXPECT_EQ(read.faceHeadPosXMax, 300u);
}

TEST_F(DetectorSectionTest, ThePlanarSectionSetsItsRecordByAssign) {
    zecPlanarDetectorParams record, other;
    zecPlanarDetectorConfig section(record);
    other.Method = zecPlanarDetectorParams::USE_IMAGE_FROM_KEYFRAME;
    other.planeWidth = 0.3;  // not configurable: stays
    // Copies the configurable values of the other record into the one the section was built on, so
    // the change is visible in record without a further call.
    zecPlanarDetectorConfig::SetParams(section, other);
    EXPECT_EQ(record.Method, zecPlanarDetectorParams::USE_IMAGE_FROM_KEYFRAME);
    // The plane width keeps its initial 0 although the source held 0.3.
    EXPECT_EQ(record.planeWidth, 0.0);
    // The binder gives the new method by name, so it reads the same data that the assignment
    // changed.
    EXPECT_EQ(valueOf(section, "Method"), "USE_IMAGE_FROM_KEYFRAME");
}

}  // namespace
}  // namespace test
}  // namespace ZE
