/*
 * Tests a group fern recogniser from its small tables up to whole frames: log values and
 * orientation bins, point selection, detection accuracy beside ORB, and its ferns, signature and
 * index files. The first tests build their own recognisers, while the TrainedFiles tests share one
 * small group trained once for the suite. Most file tests save from that group, load into a fresh
 * untrained group with the same pictures and settings, and compare the two. The refusal tests
 * patch or cut a good file and check that the reader's state is unchanged. Ferns have to be loaded
 * before signatures, and signatures before an index.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Coeur/Base/zeString.h"
#include "support/zeTestSupport.h"
#include "Tracker/DOZ/TrackerLite/Recognition/fernsGroupScene.h"

namespace ZE {
namespace {

using test::FernsFrame;
using test::FernsGroup;
using test::FernsGroupSettings;

// A small group trained quickly: enough for the files and the black box.
FernsGroupSettings quickSettings() {
    FernsGroupSettings settings;
    settings.trainingViews = 40;
    settings.keypoints = 60;
    settings.testViews = 10;
    settings.ferns = 8;
    // 8 tests give 2^8 = 256 outcomes per fern, so with 8 ferns the saved table takes 8 * 256 =
    // 2048 bytes per class.
    settings.testsPerFern = 8;
    return settings;
}

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files. An unset or empty TMPDIR falls back to /tmp.
std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ferns_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode keeps every byte as stored, which the byte-for-byte comparisons and the fixed
// offsets need. A file that cannot be opened reads as an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anyone opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A fresh recogniser over the same model pictures and settings, nothing trained.
std::unique_ptr<FernsGroup> untrainedGroup(const FernsGroupSettings& settings) {
    auto group = std::make_unique<FernsGroup>();
    test::addFernsModels(*group->recognizer, group->pictures, settings);
    return group;
}

TEST(pymGroupFernsRecognizer, LogTableAndOrientationBins) {
    pymGroupFernsRecognizer recognizer;
    // A byte b stands for ln(b / 255), so 128 gives about -0.69. Zero has no logarithm and gets
    // the floor of -6 instead.
    EXPECT_EQ(recognizer.GetLogOf(0), -6.0f);
    EXPECT_EQ(recognizer.GetLogOf(255), 0.0f);
    EXPECT_FLOAT_EQ(recognizer.GetLogOf(128), float(std::log(128.0 / 255.0)));

    ASSERT_TRUE(recognizer.CreateFerns(3, 4, 4, -8, 8));
    ASSERT_EQ(recognizer.GetOrientationBins(), 32);
    struct Case {
        double angle;
        int bin;
    };
    // With 32 bins each is 2 pi / 32 wide and centred on its multiple, so the border between bins
    // 0 and 1 lies at 2 pi / 64. Angles just below that border, and just below a full turn, fall
    // in bin 0, and pi falls in bin 16.
    const Case cases[] = {{0.0, 0}, {2 * CV_PI - 0.01, 0}, {CV_PI, 16}, {2 * CV_PI / 64 * 0.99, 0},
                          {2 * CV_PI / 64 * 1.01, 1}};
    for (const Case& c : cases) EXPECT_EQ(recognizer.OrientationBin(c.angle), c.bin) << c.angle;
    recognizer.SetRotationInvariant(false);
    // Without rotation invariance even an angle of half a turn has to land in bin 0, although the
    // same angle gave bin 16 above.
    EXPECT_EQ(recognizer.OrientationBin(CV_PI), 0);
}

TEST(pymGroupFernsRecognizer, ClassesWithoutSamplesGetTheFloorByte) {
    pymGroupFernsRecognizer recognizer;
    ASSERT_TRUE(recognizer.CreateFerns(4, 3, 5, -8, 8));
    // The counts are set up but no view is ever added, so each class is without samples when the
    // distributions are computed. Byte 0 is the one whose log is the floor of -6.
    recognizer.InitCounts(1);
    recognizer.ComputeDistributions();
    for (uint8_t b : recognizer.GetDistributions()) ASSERT_EQ(b, 0);
}

TEST(pymGroupFernsRecognizer, BadPointSelectionKeepsTheBestRecognisedShare) {
    struct Case {
        const char* name;
        float share;
        std::vector<int> correct, seen;
        std::vector<uint8_t> flags;
    };
    // The share times the number of points is how many stay unmarked, best rate correct / seen
    // first. In the second case 0.5 * 10 = 5 points stay, the ones with 9, 8, 7, 6 and 5 right, so
    // the point with 4 is marked although it comes first. A point never seen has no rate and is
    // marked, unless the share is 1.
    const Case cases[] = {
        {"half of ten", 0.5f, {9, 1, 8, 2, 7, 3, 6, 4, 5, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {"the sixth best rate first in order stays out", 0.5f, {4, 9, 8, 7, 6, 5, 0, 0, 0, 0},
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, {1, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"ties go in point order", 0.5f, {5, 5, 5, 5}, {10, 10, 10, 10}, {0, 0, 1, 1}},
        {"an unseen point is marked", 0.75f, {0, 9, 9, 9}, {0, 10, 10, 10}, {1, 0, 0, 0}},
        {"a share of 1 keeps every point", 1.0f, {0, 1, 2}, {0, 10, 10}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FernsGroupSettings settings;
        settings.keepShare = c.share;
        auto group = untrainedGroup(settings);
        // The offset of 2 puts the results behind two leading entries, so the flags are two longer
        // than the input and the comparison starts at the third.
        group->recognizer->SelectBadPoints(c.correct, c.seen, 2);
        const std::vector<uint8_t>& flags = group->recognizer->GetBadPointFlags();
        ASSERT_EQ(flags.size(), c.flags.size() + 2);
        EXPECT_EQ(std::vector<uint8_t>(flags.begin() + 2, flags.end()), c.flags);
    }
}

// The trained group on the frames: the share of frames with the right model
// and a pose within 3 degrees and 3 %, beside ORB on the same frames.
TEST(pymGroupFernsRecognizer, RecognisesTwoTexturedModelsInRandomViewsAtLeastAsOftenAsOrb) {
    // The full training takes minutes under the sanitizers; the TrainedFiles
    // tests below train and detect with a small group there.
    KELVRA_SKIP_UNDER_SANITIZERS("an accuracy figure of the full training");
    const auto start = std::chrono::steady_clock::now();
    auto group = test::trainFernsGroup(FernsGroupSettings());
    ASSERT_NE(group, nullptr);
    const double trainingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pymGroupFernsRecognizer& recognizer = *group->recognizer;
    ASSERT_GT(recognizer.GetClassCount(), 100);
    // The default settings have to reach the ferns themselves: 16 ferns of 10 tests, against 8 of
    // 8 in the quick group.
    EXPECT_EQ(recognizer.GetFerns(0)->fern_count(), 16);
    EXPECT_EQ(recognizer.GetFerns(0)->tests_per_fern(), 10);

    auto frames = test::makeFernsFrames(*group, 20, 1234);
    test::OrbBaseline orb(*group);
    int fernsRight = 0, fernsModel = 0, orbRight = 0;
    double worstAngle = 0.0;
    for (const auto& frame : frames) {
        const bool found =
            recognizer.Detect(frame->image, &frame->pyramid->GetLevels(), &frame->points, false, 0);
        // A frame counts for the model only if detection succeeded, the model matches and a pose
        // came out. The short-circuit order keeps GetPose from being asked after a failed or wrong
        // recognition.
        double R[9], t[3];
        if (found && recognizer.GetRecognizedModel() == frame->model && recognizer.GetPose(R, t)) {
            ++fernsModel;
            // The worst angle covers each frame with the right model, including those whose pose
            // then misses the limits, so it can exceed the accepted error.
            worstAngle = std::max(worstAngle, test::rotationErrorDegrees(R, frame->R));
            fernsRight += test::poseIsRight(R, t, *frame);
        }
        cv::Matx33d Ro;
        cv::Vec3d to;
        // ORB is held to the same pose check on the same frame, so the two shares can be compared
        // directly.
        if (orb.Recognise(frame->image, Ro, to) == frame->model) orbRight += test::poseIsRight(Ro.val, to.val, *frame);
    }
    const double n = double(frames.size());
    std::printf("ferns: training %.1f s, %d classes; right model %.0f %%, right model and pose %.0f %% (worst %.2f "
                "deg); ORB + BFMatcher + solvePnPRansac %.0f %%\n",
                trainingSeconds, recognizer.GetClassCount(), 100 * fernsModel / n, 100 * fernsRight / n, worstAngle,
                100 * orbRight / n);
    // The ceiling rounds the demand up to whole frames: 20 frames need 18 right, 21 need 19.
    EXPECT_GE(fernsRight, int(std::ceil(0.9 * n)));
    // The ferns may be up to ten percentage points behind ORB: 90 % against 100 % still passes, 85
    // % does not.
    EXPECT_GE(100 * fernsRight / n, 100 * orbRight / n - 10.0);
}

class TrainedFiles : public testing::Test {
protected:
    // Training is the slow part, so it runs once before the first test of the suite. The raw
    // static pointer takes over ownership and TearDownTestSuite deletes it. Tests that call Detect
    // on this group change the recogniser's last result for the tests after them, so each must run
    // its own detection before reading votes.
    static void SetUpTestSuite() { s_group = test::trainFernsGroup(quickSettings()).release(); }
    static void TearDownTestSuite() {
        delete s_group;
        s_group = nullptr;
    }
    // TearDown also runs after a fatal assertion, so files of a failed test are removed as well.
    // Removing a path that was never written just fails, and the result is ignored.
    void TearDown() override {
        for (const std::string& path : m_paths) std::remove(path.c_str());
    }
    // Registers the path for removal before the file exists. It is returned by value because a
    // later call may grow the vector and move its strings.
    std::string path(const std::string& name) {
        m_paths.push_back(tempPath(name));
        return m_paths.back();
    }
    // The group's ferns file.
    std::string savedFerns() {
        const std::string file = path("group_ferns.bin");
        s_group->recognizer->SaveFerns(utf8ToWide(file), true);
        return file;
    }

    static FernsGroup* s_group;
    std::vector<std::string> m_paths;
};
FernsGroup* TrainedFiles::s_group = nullptr;

TEST_F(TrainedFiles, LoadedFernsGiveTheSameBlockTestsScoresAndClasses) {
    const std::string first = savedFerns();
    auto fresh = untrainedGroup(quickSettings());
    fresh->recognizer->SetRotationInvariant(false);  // the file's flag wins
    ASSERT_TRUE(fresh->recognizer->LoadFernsFile(utf8ToWide(first)));
    fresh->Finish();
    pymGroupFernsRecognizer& a = *s_group->recognizer;
    pymGroupFernsRecognizer& b = *fresh->recognizer;
    EXPECT_TRUE(b.IsRotationInvariant());
    const std::string second = path("again_ferns.bin");
    b.SaveFerns(utf8ToWide(second), true);
    // Saving what was loaded has to reproduce the file byte for byte, so a field lost or altered
    // on the way in shows up here even if no getter exposes it.
    EXPECT_EQ(readBytes(first), readBytes(second));

    ASSERT_EQ(b.GetClassCount(), a.GetClassCount());
    ASSERT_EQ(b.GetOrientationBins(), 32);
    // The file has room for one set of tests, 24 bytes each, yet there are 32 sets, one per
    // orientation bin. The reader has to derive the others and arrive at the same offsets as the
    // trained group.
    for (int set = 0; set < 32; ++set) {
        EXPECT_EQ(b.GetFerns(set)->dx1(), a.GetFerns(set)->dx1()) << set;
        EXPECT_EQ(b.GetFerns(set)->dy2(), a.GetFerns(set)->dy2()) << set;
    }
    for (int m = 0; m < 2; ++m) {
        const pymMatchObservationSet& pa = a.GetModelKeyframe(m)->GetPoints();
        const pymMatchObservationSet& pb = b.GetModelKeyframe(m)->GetPoints();
        ASSERT_EQ(pb.Count(), pa.Count());
        for (int i = 0; i < pa.Count(); ++i) {
            EXPECT_EQ(pb[i].u, pa[i].u);
            EXPECT_EQ(pb[i].level, pa[i].level);
            EXPECT_EQ(pb[i].classIndex, pa[i].classIndex);
            // The 32-byte point record holds u, v, level and response but no X. X is worked out
            // again on loading, hence a tolerance rather than equality.
            EXPECT_NEAR(pb[i].X, pa[i].X, 1e-12);
        }
    }
    // 1,000 keypoints anywhere on a frame, any level and orientation.
    auto frames = test::makeFernsFrames(*s_group, 1, 5);
    const FernsFrame& frame = *frames.front();
    cv::RNG rng(11);
    int scored = 0;
    for (int k = 0; k < 1000; ++k) {
        // The upper end of an integer range is exclusive, so levels run from 1 to 3. Each level
        // halves the frame: level 3 is 640 / 4 = 160 by 480 / 4 = 120, and x and y are drawn in
        // that level's own pixels.
        const int level = rng.uniform(1, 4);
        const double x = rng.uniform(0.0, 640.0 / (1 << (level - 1))), y = rng.uniform(0.0, 480.0 / (1 << (level - 1)));
        const double angle = rng.uniform(0.0, 2 * CV_PI);
        const bool sa = a.ComputeScores(frame.image, frame.pyramid->GetLevels(), angle, x, y, level);
        const std::vector<float> scoresA = a.GetScores();
        const bool sb = b.ComputeScores(frame.image, frame.pyramid->GetLevels(), angle, x, y, level);
        ASSERT_EQ(sa, sb);
        ASSERT_EQ(scoresA, b.GetScores());
        EXPECT_EQ(a.ClassifyForTest(frame.image, frame.pyramid->GetLevels(), angle, int(x), int(y), level),
                  b.ClassifyForTest(frame.image, frame.pyramid->GetLevels(), angle, int(x), int(y), level));
        scored += sa;
    }
    // A keypoint may be refused a score, and two refusals also count as agreement. More than half
    // of the 1,000 have to be scored for the comparison to mean something.
    EXPECT_GT(scored, 500);
}

TEST_F(TrainedFiles, FernsFileLayoutReadByPython) {
    const std::string file = savedFerns();
    const pymGroupFernsRecognizer& r = *s_group->recognizer;
    const int points0 = r.GetModelKeyframe(0)->GetPoints().Count(), points1 = r.GetModelKeyframe(1)->GetPoints().Count();
    // The script unpacks with '<', meaning little-endian without padding, so the header takes 5 +
    // 4 + 1 + 4 + 1 + 4 = 19 bytes and seven integers follow up to byte 47. It then walks the
    // per-model levels and counts, the point records, the tests and the byte table, and requires
    // the end to fall exactly on the file size. The table has one byte per fern, outcome and
    // class, and there are as many classes as points.
    const std::string script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "mark,a,d1,b,d2,tag=struct.unpack_from('<5sicic4s',d,0)\n"
        "assert mark==b'@ver:' and a==3 and b==10 and d1==b'.' and d2==b'.' and tag==b'C2\\0\\0',(mark,a,b,tag)\n"
        "M,kp,F,S,P,V,rot=struct.unpack_from('<7i',d,19)\n"
        "o=19+28\n"
        "levels=struct.unpack_from('<%di'%M,d,o); o+=4*M\n"
        "counts=struct.unpack_from('<%di'%M,d,o); o+=4*M\n"
        "n=sum(counts)\n"
        "for i in range(n):\n"
        "  u,v,one,lev,resp=struct.unpack_from('<dddff',d,o+32*i)\n"
        "  assert one==1.0 and 1<=lev<=3\n"
        "o+=32*n\n"
        "K,R,FF,SS=struct.unpack_from('<4i',d,o); o+=16+24*FF*SS\n"
        "B,=struct.unpack_from('<i',d,o); o+=4\n"
        "assert K==n and R==32 and B==FF*(1<<SS)*K and o+B==len(d),(K,R,B,o,len(d))\n"
        "print(M,kp,F,S,P,V,rot,*levels,*counts,FF,SS)\n";
    const std::string scriptFile = path("layout.py");
    writeBytes(scriptFile, script);
    // Error output is merged into the pipe so that a failed assert in the script leaves its first
    // line in the buffer.
    FILE* pipe = popen(("/usr/bin/python3 " + scriptFile + " " + file + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // A failed assert gives a non-zero exit status. The pipe is closed before the read is checked,
    // so it is not left open on either failure.
    ASSERT_EQ(pclose(pipe), 0) << line;
    ASSERT_TRUE(read);
    const FernsGroupSettings s = quickSettings();
    char expected[512];
    // The values come in the order of the script's print: two models, the settings with 32 bins
    // among them, the rotation flag 1, three levels for each model, both point counts, then the
    // fern sizes read a second time from the block behind the points.
    std::snprintf(expected, sizeof expected, "2 %d %d %d 32 %d 1 3 3 %d %d %d %d\n", s.keypoints, s.ferns,
                  s.testsPerFern, s.trainingViews, points0, points1, s.ferns, s.testsPerFern);
    EXPECT_STREQ(line, expected);
}

// Byte offsets of the fields of a saved ferns file of this group.
struct FernsLayout {
    // After the 19-byte header and 28 bytes of integers come two 4-byte levels and two 4-byte
    // counts, so counts start at 55 and points at 63. These numbers hold for a group of two models
    // only. The last two offsets depend on the number of points and are filled in by the test.
    size_t models = 19, counts = 19 + 28 + 8, points = 19 + 28 + 16, distributions = 0, bytesCount = 0;
};

TEST_F(TrainedFiles, TruncatedOversizedAndForeignFernsFilesAreRefusedAndChangeNothing) {
    const std::string good = readBytes(savedFerns());
    const pymGroupFernsRecognizer& r = *s_group->recognizer;
    FernsLayout at;
    // Each class has one 32-byte point record, so the class count gives the length of the points.
    // This offset is where the block with class count, bin count, ferns and tests per fern begins.
    at.distributions = at.points + 32 * size_t(r.GetClassCount());
    // Skips those four integers and 24 bytes per test: with 8 ferns of 8 tests that is 16 + 1536 =
    // 1552 bytes.
    at.bytesCount = at.distributions + 8 + 8 + 24 * size_t(r.GetFerns(0)->fern_count() * r.GetFerns(0)->tests_per_fern());
    // Each call patches a new copy of the good file in one 4-byte field, so a refusal can only
    // come from that field.
    const auto withInt = [&](size_t offset, int32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cuts fall inside a count, inside the fourth point record (byte 100 of 32-byte records)
    // and right after the first test. The foreign mark is five bytes long, like the real one, so
    // the rest stays in place. Huge counts would overflow 32 bits once multiplied by a record
    // size, and the most negative offset has no positive counterpart, so a check on its absolute
    // value in 32 bits would not catch it.
    const Case cases[] = {
        {"empty", ""},
        {"no header", "PNG\r\n" + good.substr(5)},
        {"header only", good.substr(0, 19)},
        {"cut in the counts", good.substr(0, at.counts + 2)},
        {"cut in the points", good.substr(0, at.points + 100)},
        {"cut in the ferns", good.substr(0, at.distributions + 40)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"three models for a group of two", withInt(at.models, 3)},
        {"no model", withInt(at.models, 0)},
        {"huge point count", withInt(at.counts, 0x7fffffff)},
        {"negative point count", withInt(at.counts, -5)},
        {"eleven levels", withInt(at.models + 28, 11)},
        {"class count off by one", withInt(at.distributions, r.GetClassCount() + 1)},
        {"one orientation bin for a rotation-invariant file", withInt(at.distributions + 4, 1)},
        {"huge byte count", withInt(at.bytesCount, 0x7ffffff0)},
        {"a test reaching past any image", withInt(at.distributions + 16, 0x7fffffff)},
        {"a test at the most negative offset", withInt(at.distributions + 20, int32_t(0x80000000u))},
        {"upright tag for a rotation-invariant reader", withInt(15, pymGroupFernsRecognizer::kTagUpright)},
    };
    // One reader goes through all the cases, so anything left behind by a refused file would show
    // in the checks. It has to accept the good file at the end.
    auto fresh = untrainedGroup(quickSettings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(fresh->recognizer->LoadFerns(std::vector<char>(c.bytes.begin(), c.bytes.end())));
        EXPECT_FALSE(fresh->recognizer->AreFernsLoaded());
        EXPECT_EQ(fresh->recognizer->GetClassCount(), 0);
        EXPECT_EQ(fresh->recognizer->GetModelKeyframe(0)->GetPoints().Count(), 0);
    }
    EXPECT_TRUE(fresh->recognizer->LoadFerns(std::vector<char>(good.begin(), good.end())));
    EXPECT_FALSE(fresh->recognizer->LoadFernsFile(L"/nonexistent/ferns.bin"));
}

TEST_F(TrainedFiles, AKeypointSeenTwiceVotesOnceForItsClass) {
    pymGroupFernsRecognizer& r = *s_group->recognizer;
    auto frames = test::makeFernsFrames(*s_group, 1, 21);
    FernsFrame& frame = *frames.front();
    r.Detect(frame.image, &frame.pyramid->GetLevels(), &frame.points, false, 0);
    const int votes = r.GetBestVoteCount();
    ASSERT_GT(votes, 0);
    EXPECT_EQ(r.GetSelectedMatchCount(), votes);
    struct Case {
        const char* name;
        double shift;
    };
    // A copy on the same pixel scores the same and leaves the record alone; a
    // copy one pixel over often scores better and takes the record over.
    const Case cases[] = {{"same pixel", 0.2}, {"next pixel", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pymMatchObservationSet doubled(2 * frame.points.Count());
        // The originals go in first and the copies after them, so each copy meets a record its
        // original may already have set.
        for (int i = 0; i < frame.points.Count(); ++i) doubled.Add(frame.points[i]);
        // Add hands back the stored entry, so the shift changes the copy and leaves the frame's
        // own point alone for the next case.
        for (int i = 0; i < frame.points.Count(); ++i) doubled.Add(frame.points[i]).u += c.shift;
        r.Detect(frame.image, &frame.pyramid->GetLevels(), &doubled, false, 0);
        // One vote per matched class of the winner, however often it was taken over.
        EXPECT_EQ(r.GetSelectedMatchCount(), r.GetBestVoteCount());
        // A copy one pixel over can be matched to another class and change the number of votes, so
        // the count is compared with the first run only for the small shift.
        if (c.shift < 0.5) {
            EXPECT_EQ(r.GetBestVoteCount(), votes);
        }
    }
}

// Black box: the model pictures' corners as the model observations, their
// levels counted from 0 on scale pyramids of ratio 1/2.
void learnBlackBox(pymGroupFernsRecognizer& r, const std::vector<cv::Mat>& pictures) {
    // The mode is set first, then room is made for the number of pictures, then the observations
    // are added picture by picture, and learning comes last. The order of the pictures gives the
    // model index.
    r.SetBlackBox(true);
    r.InitBlackBox(int(pictures.size()));
    for (const cv::Mat& picture : pictures) {
        FernsFrame frame;
        frame.image = picture;
        test::detectFramePoints(frame);
        for (int i = 0; i < frame.points.Count(); ++i) {
            pymMatchObservation& p = frame.points[i];
            p.level -= 1.0;
            // Gives the corners a metric position of 0.001 units per pixel, so a corner at u = 250
            // lies at X = 0.25.
            p.X = p.u * 0.001;
            p.Y = p.v * 0.001;
        }
        r.AddModelObservationsFrom(picture, frame.points, 3, 0.5);
    }
    // In a helper a fatal assertion returns only from the helper. The calling test is marked as
    // failed but goes on.
    ASSERT_TRUE(r.LearnBlackBox());
}

TEST_F(TrainedFiles, SignatureFilesRoundTripAndOtherSizesAreRefused) {
    const std::string ferns = savedFerns();
    auto learner = untrainedGroup(quickSettings());
    ASSERT_TRUE(learner->recognizer->LoadFernsFile(utf8ToWide(ferns)));
    learnBlackBox(*learner->recognizer, learner->pictures);
    const pymGroupFernsRecognizer& a = *learner->recognizer;
    ASSERT_GT(a.GetModelObservations()->Count(), 50);
    const std::string signatures = path("signatures.bin");
    ASSERT_TRUE(learner->recognizer->SaveSignatures(utf8ToWide(signatures)));

    auto reader = untrainedGroup(quickSettings());
    // A signature has one entry per class, and a file with another size is refused, so the reader
    // needs its ferns before the signatures.
    ASSERT_TRUE(reader->recognizer->LoadFernsFile(utf8ToWide(ferns)));
    ASSERT_TRUE(reader->recognizer->LoadSignatures(utf8ToWide(signatures)));
    const pymGroupFernsRecognizer& b = *reader->recognizer;
    ASSERT_EQ(b.GetModelObservations()->Count(), a.GetModelObservations()->Count());
    EXPECT_EQ(cv::norm(b.GetModelSignatures(), a.GetModelSignatures(), cv::NORM_INF), 0.0);
    for (int i = 0; i < a.GetModelObservations()->Count(); ++i) {
        const pymMatchObservation &p = (*a.GetModelObservations())[i], &q = (*b.GetModelObservations())[i];
        // Positions are compared after rounding to float, so the file need not keep the full
        // double precision, while level and model index have to match exactly.
        EXPECT_EQ(float(q.u), float(p.u));
        EXPECT_EQ(float(q.X), float(p.X));
        EXPECT_EQ(q.level, p.level);
        EXPECT_EQ(q.modelIndex, p.modelIndex);
    }
    EXPECT_EQ(b.GetModelPointEnd(1), a.GetModelPointEnd(1));
    const std::string again = path("again_signatures.bin");
    ASSERT_TRUE(reader->recognizer->SaveSignatures(utf8ToWide(again)));
    EXPECT_EQ(readBytes(again), readBytes(signatures));

    // Refused files leave the loaded observations as they are.
    const std::string good = readBytes(signatures);
    const auto withInt = [&](size_t offset, int32_t value) {
        std::string bytes = good;
        std::memcpy(&bytes[offset], &value, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The integers after the 19-byte header are the image count at 19, the observation count at
    // 23, the signature size at 27 and the per-image counts from 31. Setting the first image's
    // count to 1 breaks the sum, as there are more than 50 observations over two pictures.
    const Case cases[] = {
        {"another signature size", withInt(27, b.GetClassCount() + 1)},
        {"no observation", withInt(23, 0)},
        {"more observations than bytes", withInt(23, 0x3fffffff)},
        {"huge image count", withInt(19, 0x7fffffff)},
        {"image counts do not add up", withInt(31, 1)},
        {"truncated", good.substr(0, good.size() - 3)},
        {"old tag", withInt(15, 0x3000)},
        {"too short", good.substr(0, 10)},
    };
    const int count = b.GetModelObservations()->Count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("bad_signatures.bin");
        writeBytes(file, c.bytes);
        EXPECT_FALSE(reader->recognizer->LoadSignatures(utf8ToWide(file)));
        EXPECT_EQ(b.GetModelObservations()->Count(), count);
    }
}

TEST_F(TrainedFiles, BlackBoxRecognisesThroughEitherIndexAndTheIndexFileRoundTrips) {
    const std::string ferns = savedFerns();
    for (const bool kmeans : {false, true}) {
        SCOPED_TRACE(kmeans ? "k-means tree" : "kd-tree");
        auto learner = untrainedGroup(quickSettings());
        pymGroupFernsRecognizer& a = *learner->recognizer;
        ASSERT_TRUE(a.LoadFernsFile(utf8ToWide(ferns)));
        // The kind of index is chosen before learning and building. Both kinds have to recognise
        // the same picture.
        a.SetUseKmeans(kmeans);
        learnBlackBox(a, learner->pictures);
        ASSERT_TRUE(a.BuildIndex());
        // Building the k-means tree keeps the signatures to save.
        const std::string signatures = path("bb_signatures.bin"), index = path("bb_index.bin");
        ASSERT_TRUE(a.SaveSignatures(utf8ToWide(signatures)));
        // Only the k-means tree can be written to a file. For the kd-tree the save has to report
        // failure.
        EXPECT_EQ(a.SaveIndex(utf8ToWide(index)), kmeans);
        a.SetCameraParameters(zesScaledCameraParameters(test::camera640()));

        // More keypoints than the query rows were first made for: the model's
        // own corners, then 700 copies of border points that score nothing.
        FernsFrame frame;
        // The second picture is used, so an answer of model 0 cannot pass.
        frame.image = learner->pictures[1];
        test::detectFramePoints(frame);
        const int own = frame.points.Count();
        // The extra points push the query past its first size without adding votes, which is why
        // the vote limit below is taken from the number of real corners saved beforehand.
        for (int i = 0; i < 700; ++i) frame.points.AddPoint(1.0, 1.0).level = 1.0;
        a.Detect(frame.image, &frame.pyramid->GetLevels(), &frame.points, false, 0);
        EXPECT_EQ(a.GetRecognizedModel(), 1);
        // More than half of the model's own corners have to vote for it: with 301 corners the
        // limit is 150, so at least 151 votes.
        EXPECT_GT(a.GetBestVoteCount(), own / 2);

        if (!kmeans) continue;
        // This reader never learns from the pictures. Its observations and tree come from the two
        // files alone, so equal votes and matches show that the files carry all that detection
        // needs.
        auto reader = untrainedGroup(quickSettings());
        pymGroupFernsRecognizer& b = *reader->recognizer;
        ASSERT_TRUE(b.LoadFernsFile(utf8ToWide(ferns)));
        b.SetBlackBox(true);
        b.SetUseKmeans(true);
        ASSERT_TRUE(b.LoadSignatures(utf8ToWide(signatures)));
        // A missing index file has to fail without spoiling the reader, as the real index is
        // loaded into the same one next.
        EXPECT_FALSE(b.LoadIndex(L"/nonexistent/index.bin"));
        ASSERT_TRUE(b.LoadIndex(utf8ToWide(index)));
        b.SetCameraParameters(zesScaledCameraParameters(test::camera640()));
        b.Detect(frame.image, &frame.pyramid->GetLevels(), &frame.points, false, 0);
        EXPECT_EQ(b.GetRecognizedModel(), 1);
        EXPECT_EQ(b.GetBestVoteCount(), a.GetBestVoteCount());
        EXPECT_EQ(b.GetSelectedMatchCount(), a.GetSelectedMatchCount());
    }
}

}  // namespace
}  // namespace ZE
