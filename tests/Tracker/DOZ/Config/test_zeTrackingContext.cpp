// The tracking context: opening, saving, comparing and copying a tracker
// configuration, its failures, the files it may name and the camera its
// models get.
#include "Tracker/DOZ/Config/zeTrackingContext.h"
#include "support/zeTestPaths.h"

#include "Coeur/System/zeFile.h"
#include "Coeur/Video/zeVideoCapture.h"
#include "Coeur/Video/zeVideoCaptureConfig.h"
#include "Coeur/Video/zeVideoManager.h"
#include "Coeur/Video/zeVideoService.h"
#include "Tracker/DOZ/Config/zeTrackerMessages.h"
#include "zeTrackerConfigTest.h"

namespace ZE {
namespace test {
namespace {

using Context = zecTrackingContext;

// A round trip through the file: open the fixture, check a sample of each kind of content, save
// under another name, and compare a second context opened from the result. The sample checks come
// first so that two contexts which are equally empty cannot pass.
TEST_F(TrackerConfigTest, FixtureLoadsSavesAndReloadsEqual) {
    const std::wstring path = copyFixture();
    Context context;
    ASSERT_TRUE(context.OpenConfigFile(path, true)) << context.GetErrorFlags();
    EXPECT_EQ(context.GetErrorFlags(), 0);
    zecMultiTargetConfig* targets = context.GetMultiTargetConfig();
    ASSERT_EQ(targets->GetTargetCount(), 2);
    EXPECT_EQ(targets->GetTarget(0)->TargetName, "Box");
    EXPECT_EQ(targets->GetTarget(0)->GetTargetTrackingConfig()->Model, dir.wfile("models/box.obj"));
    ASSERT_NE(targets->GetTarget(0)->GetKeyframeManagerConfig()->GetModel(), nullptr);
    EXPECT_EQ(targets->GetTarget(0)->GetKeyframeManagerConfig()->GetModel()->getTriangleCount(), 5u) << "the quad gives two";
    zecKeyframeManagerConfig* keyframes = targets->GetTarget(1)->GetKeyframeManagerConfig();
    ASSERT_EQ(keyframes->GetKeyframeCount(), 2);
    EXPECT_TRUE(keyframes->GetModel()->isPlane);
    EXPECT_EQ(keyframes->GetKeyframe(0)->GetImage().cols, 64);
    EXPECT_EQ(keyframes->GetKeyframe(0)->pointingDetection.areas.size(), 2u);
    EXPECT_EQ(keyframes->GetKeyframe(0)->pointingDetection.groups.size(), 1u);
    EXPECT_EQ(keyframes->GetAutoInitKeyframeIndex(0), 0);
    EXPECT_EQ(keyframes->GetKeyframe(1)->GetExclusionContourCount(), 1);
    EXPECT_EQ(context.GetNetworkConfig()->settings.PhaseMS, 10000);
    EXPECT_EQ(context.GetNetworkConfig()->settings.SceneID, -1);
    EXPECT_EQ(context.GetFileInfoConfig()->Type, zesFileInfoKeys::KELVRAAR_CONF);

    // Saved beside the original: the model stays inside the configuration's folder.
    const std::wstring saved = dir.wfile("saved.xml");
    ASSERT_TRUE(context.SaveConfigFile(saved, true));
    EXPECT_EQ(context.GetMultiTargetConfig()->GetTarget(0)->GetTargetTrackingConfig()->Model,
              dir.wfile("models/box.obj"))
        << "file names are absolute again after a save with images";
    // The script reads the saved file without the C++ reader, so a mistake that writer and reader
    // share would still show.
    const CommandResult check = runCommand("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/check_tracker_config.py " +
                                           shellQuote(dir.file("saved.xml")));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "OK\n");

    Context reloaded;
    ASSERT_TRUE(reloaded.OpenConfigFile(saved, true)) << reloaded.GetErrorFlags();
    // The reloaded context holds the file information as a save writes it. This call brings the
    // first context's section to the same state, so that the comparison does not stumble over it.
    context.GetFileInfoConfig()->onBeforeSave();
    // Asked both ways round, since a comparison that walks only one side's sections could miss
    // what the other has in addition.
    EXPECT_TRUE(reloaded.IsEqual(context));
    EXPECT_TRUE(context.IsEqual(reloaded));
}

// Two contexts from one file are equal, then a single value deep in the tree is changed to see
// that the comparison reaches it: first a pointing area of a keyframe, then a file name of the
// face section. The changed context is then the source of the copy, so the copy must carry the
// change too.
TEST_F(TrackerConfigTest, OneChangedKeyframeKeyMakesContextsUnequalAndACopyEqualAgain) {
    const std::wstring path = copyFixture();
    Context a, b;
    ASSERT_TRUE(a.OpenConfigFile(path, true));
    ASSERT_TRUE(b.OpenConfigFile(path, true));
    ASSERT_TRUE(a.IsEqual(b));
    zecKeyframeManagerConfig* keyframes = b.GetMultiTargetConfig()->GetTarget(1)->GetKeyframeManagerConfig();
    keyframes->GetKeyframe(0)->pointingDetection.areas[1]->locU = 0.25f;
    EXPECT_FALSE(a.IsEqual(b));
    // This has to be the fixture's own value. With anything else the next comparison would fail
    // because of the area and say nothing about the face section.
    keyframes->GetKeyframe(0)->pointingDetection.areas[1]->locU = 0.5f;
    b.GetMultiTargetConfig()->GetTarget(1)->GetFaceTrackingConfig()->eyeRCascadeClassifier = L"eye.xml";
    EXPECT_FALSE(a.IsEqual(b));

    Context copy;
    copy.Assign(b);
    EXPECT_TRUE(copy.IsEqual(b));
    zecKeyframeManagerConfig* copied = copy.GetMultiTargetConfig()->GetTarget(1)->GetKeyframeManagerConfig();
    ASSERT_EQ(copied->GetKeyframeCount(), 2);
    EXPECT_EQ(copied->GetKeyframe(0)->pointingDetection.areas.size(), 2u);
    // The copy needs its list of area sections as well as the records behind them, so both counts
    // are checked.
    EXPECT_EQ(copied->GetKeyframeConfig(0)->GetKfPointingDetectionConfig()->GetAreaList()->childCount(), 2);
    EXPECT_NE(copied->GetModel(), keyframes->GetModel()) << "the copy owns its model";
}

// A null contents means that no file is written, while file still names the path to be opened. The
// flags are compared as a whole, so a failure that sets a second flag beside the expected one does
// not pass.
struct OpenCase {
    const char* name;
    const char* file;  // written into the folder, empty: not written
    const char* contents;
    int32_t flags;
    const char* logged;  // a text the log holds, or null
};

class OpenFailureTest : public TrackerConfigTest, public ::testing::WithParamInterface<OpenCase> {};

// Well-formed content for the rows that fail because of their file name, so that the content
// cannot be the cause. Its port of 9 differs from both values which the test accepts, so reading
// it by mistake would show.
const char kNetworkSection[] = "<ZE><KelvraDOZ><NETWORK><PORT1>9</PORT1></NETWORK></KelvraDOZ></ZE>";

// The first port tells what happened to the sections: 1234 means that they were not touched, and
// 7001 that they went back to their defaults. Only a refused extension leaves them alone; the
// other failures, a missing file among them, must end in defaults and not in half-read values.
TEST_P(OpenFailureTest, FailsWithItsFlagAndLeavesTheSections) {
    const OpenCase& c = GetParam();
    if (c.contents) writeWholeFile(dir.file(c.file), c.contents);
    Context context;
    // Set before opening, as a mark to recognise an untouched section by.
    context.GetNetworkConfig()->settings.Port[0] = 1234;
    EXPECT_FALSE(context.OpenConfigFile(wfile(c.file), true));
    EXPECT_EQ(context.GetErrorFlags(), c.flags);
    const bool untouched = c.flags == Context::ERROR_EXTENSION;
    EXPECT_EQ(context.GetNetworkConfig()->settings.Port[0], untouched ? 1234 : 7001);
    // After a failure the context must not go on naming the file. The two flags left out here are
    // not checked for it.
    if (!untouched && c.flags != Context::ERROR_PATH) {
        EXPECT_TRUE(context.GetFilePath().empty());
    }
    if (c.logged) {
        EXPECT_EQ(logged(c.logged), 1u) << c.logged;
    }
}

// The rows go from the outside in: the file and its name, the root element, broken XML, numbers
// out of range, then targets whose type, model or image cannot be used. The counts and sizes here
// refuse the whole file, unlike the keys that are moved into their range: 2147483647 instances are
// not cut to 19. The ThreeDAutoInit row names a model, so that its type is the only reason to
// fail. Row names become test names, so they must be unique and plain.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureTest,
    ::testing::Values(
        OpenCase{"Missing", "none.xml", nullptr, Context::ERROR_NO_FILE, nullptr},
        OpenCase{"IniAnyCase", "old.iNi", kNetworkSection, Context::ERROR_EXTENSION, nullptr},
        OpenCase{"NoExtension", "tracker", kNetworkSection, Context::ERROR_EXTENSION, nullptr},
        OpenCase{"OtherExtension", "tracker.cfg", kNetworkSection, Context::ERROR_READ, nullptr},
        OpenCase{"NoRoot", "noroot.xml", "<ZE><NETWORK/></ZE>", Context::ERROR_READ, nullptr},
        OpenCase{"Truncated", "cut.xml", "<ZE><KelvraDOZ><NETWORK><PORT1>9</PORT1></NETW", Context::ERROR_READ,
                 "is not well-formed XML"},
        OpenCase{"Binary", "binary.xml", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe", Context::ERROR_READ,
                 "is not well-formed XML"},
        OpenCase{"HugeInstanceCount", "huge.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><NBROFINSTANCES>2147483647</NBROFINSTANCES>"
                 "<TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE></TARGET_TRACKING></TARGET>"
                 "</MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_READ, "NbrOfInstances 2147483647 in [TARGET] lies outside 0 to 19"},
        OpenCase{"HugeFrameSize", "frame.xml",
                 "<ZE><KelvraDOZ><PREPROCESSING><PROCESSINGWIDTH>1000000</PROCESSINGWIDTH></PREPROCESSING>"
                 "</KelvraDOZ></ZE>",
                 Context::ERROR_READ, "ProcessingWidth 1000000 in [PREPROCESSING] lies outside 1 to 16384"},
        OpenCase{"ZeroKeyframeCamera", "camera.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><KEYFRAMEMANAGER><KEYFRAME><CAMERAMLT><MAXX>0</MAXX>"
                 "</CAMERAMLT></KEYFRAME></KEYFRAMEMANAGER></TARGET></MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_READ, "MaxX 0 in [CAMERAMLT] lies outside 1 to 16384"},
        OpenCase{"Classic3DWithoutModel", "nomodel.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE>"
                 "</TARGET_TRACKING></TARGET></MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_PATH, "ERR_PARAM_CONFIG_FILE"},
        OpenCase{"ThreeDAutoInit", "type.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>THREE_D_AUTOINIT_TARGET"
                 "</TARGETTYPE><MODEL>x.obj</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_TARGET_TYPE, "ERR_OBJECT_TYPE_NOT_VALID"},
        OpenCase{"MissingModelFile", "lost.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE>"
                 "<MODEL>lost.obj</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_MODEL, "WARN_NO_GEOMETRY"},
        OpenCase{"MissingKeyframeImage", "kf.xml",
                 "<ZE><KelvraDOZ><MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
                 "</TARGET_TRACKING><KEYFRAMEMANAGER><KEYFRAME><IMAGE>gone.jpg</IMAGE></KEYFRAME>"
                 "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET></KelvraDOZ></ZE>",
                 Context::ERROR_KEYFRAME_IMAGE, "ERR_IMAGE_NOT_LOADED"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The camera section belongs to the process-wide configuration manager and not to a context, so
// every context shares it. A context that is opened only briefly must not reset it when its file
// is missing, or a tracker already running would lose its camera.
TEST_F(TrackerConfigTest, AMissingFileLeavesTheProcessCameraOfTheRunningTracker) {
    zecCameraBaseConfig* camera = static_cast<zecCameraBaseConfig*>(configManager()->findSection("CAMERABASE"));
    // A value that differs from the default, so that a reset can be noticed.
    camera->parameters().fx = 512.0;
    Context temporary;
    EXPECT_FALSE(temporary.OpenConfigFile(wfile("absent.xml"), true));
    EXPECT_EQ(camera->parameters().fx, 512.0);
    temporary.Reset();
    EXPECT_NE(camera->parameters().fx, 512.0) << "an explicit reset still resets it";
}

// The sections are the XML given to writeConfig, and what is the wording that follows "the" in the
// logged error, such as "calibration file".
struct EscapeCase {
    const char* name;
    const char* sections;
    const char* what;
};

class EscapingPathTest : public TrackerConfigTest, public ::testing::WithParamInterface<EscapeCase> {};

// The configuration lies in conf, one level below the test folder, which leaves room for real
// files outside its folder.
TEST_P(EscapingPathTest, IsRefusedWithALoggedError) {
    const EscapeCase& c = GetParam();
    runCommand("mkdir -p " + shellQuote(dir.file("conf")));
    // The image and the model outside conf do exist, so the rows that point at them are refused
    // for their place and not because nothing is there.
    writeImage("outside.jpg", 16, 16, 1);
    writeImage("conf/kf.jpg", 16, 16, 1);
    writeWholeFile(dir.file("outside.obj"), readWholeFile(::ZE::test::fixturesDir() + "/tracker/models/box.obj"));
    Context context;
    EXPECT_FALSE(context.OpenConfigFile(writeConfig("conf/tracker.xml", c.sections), true));
    // Both parts of the message are counted, and each must occur once: the error names the kind of
    // file, and the same file is not reported again.
    EXPECT_EQ(log.containing(ZE_LOG_ERROR, std::string("the ") + c.what).size(), 1u);
    EXPECT_EQ(log.containing(ZE_LOG_ERROR, "lies outside the configuration's folder").size(), 1u);
}

// The rows leave the folder in different ways: by going up, by an absolute path, and by a
// MODEL_PATH that is harmless in the MODEL key itself but joins to /tmp/box.obj. So the check has
// to look at the resolved path. The calibration row uses backslashes, which must count as
// separators here too.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapingPathTest,
    ::testing::Values(EscapeCase{"ModelUp",
                                 "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE>"
                                 "<MODEL>../outside.obj</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET>",
                                 "model"},
                      EscapeCase{"ModelAbsolute",
                                 "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>UNDEFINED_TARGET</TARGETTYPE>"
                                 "<MODEL>/etc/hostname</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET>",
                                 "model"},
                      EscapeCase{"ModelPathVariable",
                                 "<PATH><MODEL_PATH>/tmp/</MODEL_PATH></PATH><MULTI_TARGET><TARGET>"
                                 "<TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET</TARGETTYPE><MODEL>box.obj"
                                 "</MODEL></TARGET_TRACKING></TARGET></MULTI_TARGET>",
                                 "model"},
                      EscapeCase{"CalibrationFile",
                                 "<GLOBAL><CALIBRATIONFILE>..\\..\\calib.xml</CALIBRATIONFILE></GLOBAL>",
                                 "calibration file"},
                      EscapeCase{"KeyframeImage",
                                 "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
                                 "</TARGET_TRACKING><KEYFRAMEMANAGER><KEYFRAME><IMAGE>../outside.jpg</IMAGE>"
                                 "</KEYFRAME></KEYFRAMEMANAGER></TARGET></MULTI_TARGET>",
                                 "keyframe image"},
                      EscapeCase{"FaceCascade",
                                 "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>PLANAR_TARGET</TARGETTYPE>"
                                 "</TARGET_TRACKING><FACE_DETECTOR><EYERCASCADECLASSIFIER>../../eye.xml"
                                 "</EYERCASCADECLASSIFIER></FACE_DETECTOR></TARGET></MULTI_TARGET>",
                                 "face tracking file"}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// The model lies in data, beside conf and not below it, so it is accepted only because of the data
// folder. The second half turns to saving: the image name is changed after a successful open, so
// the save has to check it again by itself.
TEST_F(TrackerConfigTest, FilesInTheDataFolderAreAllowedAndSavingAnEscapingKeyframeImageFails) {
    runCommand("mkdir -p " + shellQuote(dir.file("conf")) + " " + shellQuote(dir.file("data")));
    writeWholeFile(dir.file("data/box.obj"), readWholeFile(::ZE::test::fixturesDir() + "/tracker/models/box.obj"));
    writeImage("conf/kf.jpg", 16, 16, 1);
    Context::SetTrackerDataFolder(dir.wfile("data"));
    Context context;
    const bool opened = context.OpenConfigFile(
        writeConfig("conf/tracker.xml",
                    "<MULTI_TARGET><TARGET><TARGET_TRACKING><TARGETTYPE>CLASSIC_3D_TARGET"
                    "</TARGETTYPE><MODEL>" +
                        dir.file("data/box.obj") +
                        "</MODEL></TARGET_TRACKING><KEYFRAMEMANAGER><KEYFRAME><IMAGE>kf.jpg</IMAGE>"
                        "</KEYFRAME></KEYFRAMEMANAGER></TARGET></MULTI_TARGET>"),
        true);
    // The data folder is a static setting, shared by all contexts. It is put back before the
    // assertion, because a failed ASSERT leaves the test at once and later tests would run with
    // this folder.
    Context::SetTrackerDataFolder(std::wstring());
    ASSERT_TRUE(opened) << context.GetErrorFlags();
    context.GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig()->GetKeyframeConfig(0)->SetImageName(
        L"../../escaped.jpg");
    EXPECT_FALSE(context.SaveConfigFile(wfile("conf/saved.xml"), true));
    EXPECT_FALSE(isFile(wfile("escaped.jpg")));
    EXPECT_EQ(log.containing(ZE_LOG_ERROR, "keyframe image").size(), 1u);
}

TEST_F(TrackerConfigTest, AKeyframeImageThatCannotBeWrittenFailsTheSave) {
    const std::wstring path = copyFixture();
    Context context;
    ASSERT_TRUE(context.OpenConfigFile(path, true));
    // The extension belongs to no image format, so the image cannot be encoded. The save asks for
    // images with its second argument and must report the failure instead of leaving a
    // configuration without its picture.
    context.GetMultiTargetConfig()->GetTarget(1)->GetKeyframeManagerConfig()->GetKeyframeConfig(0)->SetImageName(
        L"kf1.unknownformat");
    EXPECT_FALSE(context.SaveConfigFile(path, true));
}

TEST_F(TrackerConfigTest, RelativeModelIsMadeAbsoluteAndWrittenBackRelative) {
    const std::wstring path = copyFixture();
    Context context;
    // Opened and saved with false, unlike the round trip at the top.
    ASSERT_TRUE(context.OpenConfigFile(path, false));
    EXPECT_EQ(context.GetGlobalConfig()->CalibrationFile, dir.wfile("calib/cameraCalib.xml"));
    ASSERT_TRUE(context.SaveConfigFile(path, false));
    // After this kind of save the name in memory stays relative, as it was written. After a save
    // with images it is absolute again, which the first test checks.
    EXPECT_EQ(context.GetMultiTargetConfig()->GetTarget(0)->GetTargetTrackingConfig()->Model, L"./models/box.obj");
    // The path search returns the first match, which is the model of the first target.
    EXPECT_EQ(python(dir.file("tracker.xml"),
                     "print(root.find('KelvraDOZ/MULTI_TARGET/TARGET/TARGET_TRACKING/MODEL').text)\n"),
              "./models/box.obj\n");
}

// A missing FILE_INFO is no error; the type and version then say that nothing is known. Those
// placeholders must not get into a saved file, so the save puts the current type and version
// there.
TEST_F(TrackerConfigTest, AFileWithoutFileInfoReadsAsUnknownAndSavesTheCurrentType) {
    Context context;
    const std::wstring path = writeConfig("plain.xml", "<PROCESS><CPU>2</CPU></PROCESS>");
    ASSERT_TRUE(context.OpenConfigFile(path, true));
    EXPECT_EQ(context.GetFileInfoConfig()->Type, zesFileInfoKeys::UNKNOWN);
    EXPECT_EQ(context.GetFileInfoConfig()->Version, "Unknown");
    EXPECT_EQ(context.GetProcessConfig()->cpu, 2);
    ASSERT_TRUE(context.SaveConfigFile(path, false));
    EXPECT_EQ(python(dir.file("plain.xml"),
                     "f = root.find('KelvraDOZ/FILE_INFO')\n"
                     "print(f.find('TYPE').text, f.find('VERSION').text)\n"),
              "KELVRAMLT_CONF 3.10.17107\n");
}

// These functions fetch a single file name without a context. The result is relative to the
// configuration's folder, so cap/video.xml becomes a full path below the test folder.
TEST_F(TrackerConfigTest, ConfigFileKeysAreReadAloneAndMadeAbsolute) {
    const std::wstring path = writeConfig("t.xml",
                                          "<PREPROCESSING><VIDEOCAPFILE>cap/video.xml</VIDEOCAPFILE></PREPROCESSING>"
                                          "<GLOBAL><CALIBRATIONFILE>c/calib.xml</CALIBRATIONFILE></GLOBAL>");
    std::wstring video, calibration;
    EXPECT_TRUE(GetConfigVideoFile(path, video));
    EXPECT_EQ(video, dir.wfile("cap/video.xml"));
    EXPECT_TRUE(GetConfigCalibrationFile(path, calibration));
    EXPECT_EQ(calibration, dir.wfile("c/calib.xml"));
    // The string still holds the path from the successful call, so finding it empty shows that a
    // failing call clears its output and leaves no old name behind.
    EXPECT_FALSE(GetConfigVideoFile(wfile("missing.xml"), video));
    EXPECT_TRUE(video.empty());
    EXPECT_EQ(logged("ERR_CONFIG_FILE"), 1u);
    // A path outside the folder is refused here as it is by a full open, and the result of the
    // earlier call is cleared again.
    const std::wstring escaping =
        writeConfig("e.xml", "<GLOBAL><CALIBRATIONFILE>/etc/passwd</CALIBRATIONFILE></GLOBAL>");
    EXPECT_FALSE(GetConfigCalibrationFile(escaping, calibration));
    EXPECT_TRUE(calibration.empty());
}

// All contexts share one pool, which appears with the first and goes with the last. The first line
// needs a process in which no context is alive, so a context left over from another test would
// make it fail.
TEST_F(TrackerConfigTest, TheMessagePoolLivesAsLongAsAnyContext) {
    EXPECT_EQ(trackerMessagePool(), nullptr);
    auto first = std::make_unique<Context>();
    zecStringPool* pool = trackerMessagePool();
    ASSERT_NE(pool, nullptr);
    auto second = std::make_unique<Context>();
    EXPECT_EQ(trackerMessagePool(), pool);
    // The contexts end in the order they were made. The pool must therefore not belong to the one
    // that created it.
    first.reset();
    EXPECT_EQ(trackerMessagePool(), pool) << "the second context keeps the pool";
    second.reset();
    EXPECT_EQ(trackerMessagePool(), nullptr);
}

// The target is a copy from the fixture, so its keyframes come with a camera. A single changed
// focal length is enough for a refusal, and giving the original camera back makes the same target
// acceptable.
TEST_F(TrackerConfigTest, AddTargetRefusesKeyframesOfAnotherCamera) {
    const std::wstring path = copyFixture();
    Context source, context;
    ASSERT_TRUE(source.OpenConfigFile(path, true));
    auto poster = std::make_unique<zecTargetConfig>();
    poster->Assign(*source.GetMultiTargetConfig()->GetTarget(1));
    zesScaledCameraParameters other = poster->GetKeyframeManagerConfig()->GetCamera();
    other.current.fx *= 1.5;
    poster->GetKeyframeManagerConfig()->SetCamera(other);
    // Passed with get(), because a refused target is not taken over and poster goes on owning it.
    // The accepted call below uses release(), which hands the target to the context.
    EXPECT_EQ(context.AddTarget(poster.get()), -1);
    poster->GetKeyframeManagerConfig()->SetCamera(
        source.GetMultiTargetConfig()->GetTarget(1)->GetKeyframeManagerConfig()->GetCamera());
    EXPECT_EQ(context.AddTarget(poster.release()), 0);
    EXPECT_EQ(context.GetMultiTargetConfig()->nbMaxTargetToTrack, 1);
}

// Captures that only hold their configuration.
class PlainCaptureService : public zecVideoService {
public:
    // The name and the 9 come back as serviceName and driverKind of the capture below; they must
    // agree for the capture to be opened through this service.
    PlainCaptureService() : zecVideoService("Plain", "1", 9) {}
    zecVideoCapture* createCapture() override { return new zecVideoCapture; }
    bool supportsCapture() const override { return true; }
};

// The camera of a model is followed through three states: the processing size, the sub-image mode
// without a capture, and the same mode with one. The target model is loaded again after each
// change, since the keyframes' camera is only looked at after that call.
TEST_F(TrackerConfigTest, InTheSubImageModeModelsGetTheFocalLengthsOfTheCaptureSize) {
    const std::wstring path = copyFixture();
    Context context;
    ASSERT_TRUE(context.OpenConfigFile(path, true));
    zesScaledCameraParameters processing(cameraBaseParameters());
    // The process camera brought to 320 x 240 is the reference for everything that follows.
    processing.ScaleToSize(320, 240);
    const zecKeyframeManagerConfig* keyframes =
        context.GetMultiTargetConfig()->GetTarget(0)->GetKeyframeManagerConfig();
    EXPECT_DOUBLE_EQ(processing.current.fx, keyframes->GetCamera().current.fx);

    context.GetSubImageConfig()->UseSubImageMode = true;
    // Without capture 0 the processing camera stays, with a warning.
    EXPECT_TRUE(context.LoadTargetModel(0));
    EXPECT_DOUBLE_EQ(processing.current.fx, keyframes->GetCamera().current.fx);
    EXPECT_EQ(1u, logged("sub-image"));

    PlainCaptureService service;
    registerVideoService(&service);
    zecVideoCaptureConfig capture;
    capture.driverKind = 9;
    capture.serviceName = "Plain";
    // Four times the processing size in both directions, so the expected focal lengths are four
    // times as long: 400 would become 1600.
    capture.width = 1280;
    capture.height = 960;
    // The result is the index of the capture. It has to be 0, since that is the capture the
    // sub-image mode looks at.
    ASSERT_EQ(0, openVideoCapture(&capture));
    EXPECT_TRUE(context.LoadTargetModel(0));
    const zesCameraBaseParameters& camera = keyframes->GetCamera().current;
    EXPECT_DOUBLE_EQ(processing.current.fx * 1280.0 / 320.0, camera.fx);
    EXPECT_DOUBLE_EQ(processing.current.fy * 960.0 / 240.0, camera.fy);
    // The principal point is not scaled with the focal lengths; it stays where the processing size
    // puts it.
    EXPECT_DOUBLE_EQ(processing.current.px, camera.px);
    EXPECT_DOUBLE_EQ(processing.current.py, camera.py);
    // The nominal camera must get the new focal length as well and not only the current one.
    EXPECT_EQ(camera.fx, keyframes->GetCamera().nominal.fx);
    // The capture was made by the service, so it is released first. The service is a local object
    // and has to be unregistered before the test returns, or the registry would keep a pointer to
    // a destroyed object.
    releaseVideoCapture(0);
    unregisterVideoService(&service);
}

}  // namespace
}  // namespace test
}  // namespace ZE
