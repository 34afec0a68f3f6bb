// The own methods of the script classes ImageMotionTrackerMultiArea and
// ImageMotionTrackerDriving: the object's picture is the previous frame and
// Track is given the current one. Counts are exact; the first argument of the
// wrong kind raises "Invalid parameter <n> type in <class>:<method>". An area
// index that names no area makes a setter do nothing and a getter answer 0
// (false for a flag).

#include "src/ScriptPlugins/pymMotionTrackers.h"
#include "src/ScriptPlugins/zecLuaBindingImageClasses.h"
#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

using MultiArea = zecLuaBindingImageMotionTrackerMultiArea;
using Driving = zecLuaBindingImageMotionTrackerDriving;

// Checks the count and the kinds: 'n' a number, 'b' a boolean, 'i' an image.
void expectArguments(lua_State* L, const ZE::zecLuaArguments& args, const char* kinds) {
    // The length of the kinds text is the required count, so a kind letter added or dropped
    // changes how many arguments the method accepts. An empty text stands for a method without
    // arguments.
    const int count = int(std::char_traits<char>::length(kinds));
    // The count is settled first and luaL_error does not return, so the loop below looks only at
    // stack positions that hold an argument.
    if (args.count() != count) {
        luaL_error(L, "Invalid parameter number in %s:%s", args.className(), args.method());
    }
    for (int index = 1; index <= count; ++index) {
        // Lua counts arguments from 1 and the text from 0: argument 2 of "nb" is checked against
        // kinds[1], the 'b'.
        const char kind = kinds[index - 1];
        // lua_isnumber also accepts a string that converts to a number, so "12" passes as 'n' and
        // lua_tonumber later reads 12. A flag has to be a real boolean; nil or 0 is refused. Any
        // letter besides 'n' and 'b' is checked as an image, so a mistyped letter demands an
        // image.
        const bool fits = kind == 'n' ? lua_isnumber(L, index) != 0
                          : kind == 'b' ? lua_isboolean(L, index)
                                        : imageArgument(L, index) != nullptr;
        if (!fits) luaL_error(L, "Invalid parameter %d type in %s:%s", index, args.className(), args.method());
    }
}

// The 22 area parameters from the arguments first .. first + 21 (checked).
zesMotionAreaParameters areaParameters(lua_State* L, const ZE::zecLuaArguments& args, int first) {
    zesMotionAreaParameters p;
    // Both readers below advance k, so the order of the assignments is the order of the script's
    // arguments. Moving one line shifts the meaning of the arguments after it and puts the kinds
    // texts of the two SetTrackerParameters methods out of step.
    int k = first;
    const auto integer = [&] { return args.nearestInteger(k++); };
    const auto number = [&] { return lua_tonumber(L, k++); };
    p.radius = integer();
    p.maxPoints = integer();
    p.motionThreshold = integer();
    p.exclusionRadius = integer();
    p.cornerThreshold = integer();
    p.pyramidLevels = integer();
    p.kltHalfWindow = integer();
    p.kltEpsilon = number();
    // Goes through the integer reader although the field is a double, so a fraction in the
    // script's value is lost before it is stored.
    p.kltMaxError = double(integer());
    p.maxDisplacement = number();
    p.fitIterations = integer();
    p.fitTolerance = number();
    p.outlierMargin = number();
    p.translationWeight = number();
    p.centroidGain = number();
    // The only flag, 15 places after the first parameter: argument 17 when first is 2, argument 16
    // when first is 1. The 'b' in the caller's kinds text has to stand at that same place.
    p.keepPyramid = lua_toboolean(L, k++) != 0;
    p.stillThreshold = number();
    p.scaleStillThreshold = number();
    p.stableFrames = integer();
    p.clickMaxFrames = integer();
    p.clickMinScaleChange = number();
    p.clickMaxDrift = number();
    return p;
}

// Tracks the object's picture into the current frame; a refused frame is
// logged by the library's error callback and raises nothing.
template <class Self>
int trackFrame(Self& self, lua_State* L, const ZE::zecLuaArguments& args) {
    // The object's own picture is fetched before the arguments are checked; the methods below keep
    // this order too.
    const moxcScriptImage* previous = args.caller(self.image());
    expectArguments(L, args, "i");
    const moxcScriptImage* current = imageArgument(L, 1);
    // Both frames go in as whole pictures, so a region set on either image does not narrow what
    // the tracker receives. The result of callOpenCV is dropped on purpose: the script gets no
    // answer that tells a refused frame from a tracked one.
    callOpenCV([&] { self.tracker().Track(previous->whole(), current->whole()); });
    return 0;
}

// Copies the picture into the image argument when there is one.
void copyDebugPicture(lua_State* L, const cv::Mat& picture, const moxcScriptImage& into, const char* text) {
    // Without a picture the script's image keeps its old pixels and no error is raised.
    if (picture.empty()) return;
    callOpenCVOrRaise(L, text, [&] {
        // The header lives inside the call so that it is destroyed before callOpenCVOrRaise raises
        // the Lua error, which may jump past destructors.
        cv::Mat out = into.view();
        // copyTo gives its destination a new buffer when size or type differ; the pixels would
        // then land in out alone and the script's image would stay as it was. A one-channel target
        // for a three-channel picture is therefore refused here. The size compared is that of the
        // target's view, so a region of the right size will do.
        if (out.size() != picture.size() || out.type() != picture.type()) {
            CV_Error(cv::Error::StsUnmatchedFormats, "the debug picture has another format");
        }
        picture.copyTo(out);
    });
}

// ImageMotionTrackerMultiArea

pymMotionAreaTracker* areaAt(MultiArea& self, const ZE::zecLuaArguments& args) {
    // Reads argument 1 without checking it, so expectArguments has to run first. The pointer is
    // null when the index names no area, and callers test it before use.
    return self.tracker().Area(args.nearestInteger(1));
}

// The common start of methods that take an area index: own picture, argument check, then lookup.
// The kinds are a template argument, which cannot be a string literal, hence the named arrays
// below. Methods with other kinds spell out the same three steps.
template <const char* Kinds>
pymMotionAreaTracker* checkedArea(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, Kinds);
    return areaAt(self, args);
}

const char kIndex[] = "n";
const char kIndexNumber[] = "nn";
const char kIndexFlag[] = "nb";

int addTracker(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "nn");
    // The two coordinates are passed unrounded. The script gets no index back; GetTrackerNumber
    // tells how many areas there are.
    self.tracker().AddTracker(lua_tonumber(L, 1), lua_tonumber(L, 2));
    return 0;
}

int getTrackerNumber(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    return ZE::luaAnswer(L, self.tracker().AreaCount());
}

int setTrackerParameters(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    // 23 kinds: the area index, then the 22 parameters with the flag as argument 17. Reading
    // therefore starts at argument 2, and the parameters are read only when the area exists.
    expectArguments(L, args, "nnnnnnnnnnnnnnnnbnnnnnn");
    if (pymMotionAreaTracker* area = areaAt(self, args)) area->SetParameters(areaParameters(L, args, 2));
    return 0;
}

int setObjectPosition(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "nnn");
    if (pymMotionAreaTracker* area = areaAt(self, args)) area->SetPosition(lua_tonumber(L, 2), lua_tonumber(L, 3));
    return 0;
}

int getObjectPosition(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    // A default-made point is 0/0, so the script cannot tell an index without an area from an area
    // that really is at the origin. The other numeric getters share this ambiguity.
    const cv::Point2f at = area != nullptr ? area->Position() : cv::Point2f();
    return ZE::luaAnswer(L, at.x, at.y);
}

int getMotionParameters(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    // Four values are answered in either case, as a default-made Vec4d holds zeros.
    const cv::Vec4d m = area != nullptr ? area->MotionParameters() : cv::Vec4d();
    return ZE::luaAnswer(L, m[0], m[1], m[2], m[3]);
}

int getMotionVector(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    const cv::Point2f m = area != nullptr ? area->MotionVector() : cv::Point2f();
    return ZE::luaAnswer(L, m.x, m.y);
}

int getOrientation(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    return ZE::luaAnswer(L, area != nullptr ? area->Orientation() : 0.0);
}

int resetOrientation(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    if (pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args)) area->ResetOrientation();
    return 0;
}

int getClickedPosition(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    const cv::Point2f at = area != nullptr ? area->ClickedPosition() : cv::Point2f();
    return ZE::luaAnswer(L, at.x, at.y);
}

int getIsClicked(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    // The null test comes first and short-circuits, so an index without an area answers a boolean
    // false and not a number.
    return ZE::luaAnswer(L, area != nullptr && area->IsClicked());
}

int setUpdateObjectPosition(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    if (pymMotionAreaTracker* area = checkedArea<kIndexFlag>(self, L, args)) {
        area->SetUpdatePosition(lua_toboolean(L, 2) != 0);
    }
    return 0;
}

int getTrackerDebugImage(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "ni");
    if (const pymMotionAreaTracker* area = areaAt(self, args)) {
        // The image was checked by the 'i' above, so it can be dereferenced. A wrong second
        // argument raises even when the index names no area, while a wrong picture format raises
        // only when the area has a picture to copy.
        copyDebugPicture(L, area->DebugImage(), *imageArgument(L, 2),
                         "Error in behavior ImageMotionTrackerMultiArea:GetTrackerDebugImage. check image formats");
    }
    return 0;
}

int setGenerateTrackerDebugImage(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    if (pymMotionAreaTracker* area = checkedArea<kIndexFlag>(self, L, args)) {
        area->SetGenerateDebugImage(lua_toboolean(L, 2) != 0);
    }
    return 0;
}

int getDebugImage(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "i");
    copyDebugPicture(L, self.tracker().DebugImage(), *imageArgument(L, 1),
                     "Error in behavior ImageMotionTrackerMultiArea:GetDebugImage. check image formats");
    return 0;
}

int setGenerateDebugImage(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "b");
    // This switch belongs to the tracker as a whole; the one set by SetGenerateTrackerDebugImage
    // belongs to a single area.
    self.tracker().SetGenerateDebugImage(lua_toboolean(L, 1) != 0);
    return 0;
}

int getCircleRadius(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    return ZE::luaAnswer(L, area != nullptr ? area->Radius() : 0);
}

int setCircleRadius(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    if (pymMotionAreaTracker* area = checkedArea<kIndexNumber>(self, L, args)) area->SetRadius(args.nearestInteger(2));
    return 0;
}

int getIsStable(MultiArea& self, lua_State* L, const ZE::zecLuaArguments& args) {
    const pymMotionAreaTracker* area = checkedArea<kIndex>(self, L, args);
    return ZE::luaAnswer(L, area != nullptr && area->IsStable());
}

// The names are what scripts call, and a method is reachable only through its entry here. The null
// pair ends the table and has to stay last.
const ZE::zecLuaMethod kMultiAreaMethods[] = {
    {"AddTracker", ZE::luaMethod<addTracker>},
    {"Track", ZE::luaMethod<trackFrame<MultiArea>>},
    {"GetTrackerNumber", ZE::luaMethod<getTrackerNumber>},
    {"SetTrackerParameters", ZE::luaMethod<setTrackerParameters>},
    {"SetObjectPosition", ZE::luaMethod<setObjectPosition>},
    {"GetObjectPosition", ZE::luaMethod<getObjectPosition>},
    {"GetMotionParameters", ZE::luaMethod<getMotionParameters>},
    {"GetMotionVector", ZE::luaMethod<getMotionVector>},
    {"GetOrientation", ZE::luaMethod<getOrientation>},
    {"ResetOrientation", ZE::luaMethod<resetOrientation>},
    {"GetClickedPosition", ZE::luaMethod<getClickedPosition>},
    {"GetIsClicked", ZE::luaMethod<getIsClicked>},
    {"SetUpdateObjectPosition", ZE::luaMethod<setUpdateObjectPosition>},
    {"GetTrackerDebugImage", ZE::luaMethod<getTrackerDebugImage>},
    {"SetGenerateTrackerDebugImage", ZE::luaMethod<setGenerateTrackerDebugImage>},
    {"GetDebugImage", ZE::luaMethod<getDebugImage>},
    {"SetGenerateDebugImage", ZE::luaMethod<setGenerateDebugImage>},
    {"GetCircleRadius", ZE::luaMethod<getCircleRadius>},
    {"SetCircleRadius", ZE::luaMethod<setCircleRadius>},
    {"GetIsStable", ZE::luaMethod<getIsStable>},
    {nullptr, nullptr},
};

// ImageMotionTrackerDriving

int setDrivingParameters(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    // No area index here, so there are 22 kinds, the flag is argument 16 and reading starts at
    // argument 1. Scripts cannot pass the argument list of the multi-area method of the same name,
    // which has one more.
    expectArguments(L, args, "nnnnnnnnnnnnnnnbnnnnnn");
    const zesMotionAreaParameters parameters = areaParameters(L, args, 1);
    // Both hands get the same set, read once; the script has no way to tune one hand alone.
    self.tracker().Hand(0).SetParameters(parameters);
    self.tracker().Hand(1).SetParameters(parameters);
    return 0;
}

int setHandCircleRadius(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "n");
    self.tracker().Hand(0).SetRadius(args.nearestInteger(1));
    self.tracker().Hand(1).SetRadius(args.nearestInteger(1));
    return 0;
}

int getHandCircleRadius(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    // Hand 0 answers for both, since the radius setters of this class always write the two hands
    // together. A setter for a single hand would make this answer incomplete.
    return ZE::luaAnswer(L, self.tracker().Hand(0).Radius());
}

int setWheelRadius(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "n");
    self.tracker().SetWheelRadius(args.nearestInteger(1));
    return 0;
}

int getWheelRadius(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    return ZE::luaAnswer(L, self.tracker().WheelRadius());
}

int setDrivingDebugImage(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "b");
    self.tracker().SetGenerateDebugImage(lua_toboolean(L, 1) != 0);
    return 0;
}

int getDrivingDebugImage(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "i");
    copyDebugPicture(L, self.tracker().DebugImage(), *imageArgument(L, 1),
                     "Error in behavior ImageMotionTrackerDriving:GetDebugImage. check image formats");
    return 0;
}

int setHandsDebugImages(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "b");
    // Switches the pictures of the two hands together; the picture of the whole tracker has its
    // own switch in SetGenerateDebugImage.
    self.tracker().Hand(0).SetGenerateDebugImage(lua_toboolean(L, 1) != 0);
    self.tracker().Hand(1).SetGenerateDebugImage(lua_toboolean(L, 1) != 0);
    return 0;
}

int getHandsDebugImages(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "ii");
    // Hand 0 goes into argument 1 and hand 1 into argument 2. Both arguments are known to be
    // images before the first copy, but formats are checked one at a time: if the second does not
    // fit, the first image has already been written when the error is raised.
    for (int hand = 0; hand < 2; ++hand) {
        copyDebugPicture(L, self.tracker().Hand(hand).DebugImage(), *imageArgument(L, hand + 1),
                         "Error in behavior ImageMotionTrackerDriving:GetTrackerDebugImages. check image formats");
    }
    return 0;
}

int getWheelOrientation(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    return ZE::luaAnswer(L, self.tracker().WheelOrientation());
}

int setWheelOrientation(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "n");
    // The orientation keeps its fraction, unlike the wheel's radius and position, which are set as
    // whole numbers.
    self.tracker().SetWheelOrientation(lua_tonumber(L, 1));
    return 0;
}

int getWheelScale(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    return ZE::luaAnswer(L, self.tracker().WheelScale());
}

int setWheelPosition(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "nn");
    // Rounded to whole pixels: 10.4 and 20.6 become 10 and 21, and GetWheelPosition answers
    // integers as well.
    self.tracker().SetWheelPosition(args.nearestInteger(1), args.nearestInteger(2));
    return 0;
}

int getWheelPosition(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    const cv::Point at = self.tracker().WheelPosition();
    return ZE::luaAnswer(L, at.x, at.y);
}

// The hand is fixed at compile time, so one body serves the entries GetFirstHandPosition (0) and
// GetSecondHandPosition (1) and no hand number has to be checked at run time.
template <int Hand>
int getHandPosition(Driving& self, lua_State* L, const ZE::zecLuaArguments& args) {
    args.caller(self.image());
    expectArguments(L, args, "");
    const cv::Point2f at = self.tracker().Hand(Hand).Position();
    return ZE::luaAnswer(L, at.x, at.y);
}

// Script names and function names differ in places: SetGenerateTrackerDebugImage here switches
// both hands and takes just the flag, while the multi-area method of that name takes an area index
// first.
const ZE::zecLuaMethod kDrivingMethods[] = {
    {"Track", ZE::luaMethod<trackFrame<Driving>>},
    {"SetTrackerParameters", ZE::luaMethod<setDrivingParameters>},
    {"SetHandCircleRadius", ZE::luaMethod<setHandCircleRadius>},
    {"GetHandCircleRadius", ZE::luaMethod<getHandCircleRadius>},
    {"SetWheelRadius", ZE::luaMethod<setWheelRadius>},
    {"GetWheelRadius", ZE::luaMethod<getWheelRadius>},
    {"SetGenerateDebugImage", ZE::luaMethod<setDrivingDebugImage>},
    {"GetDebugImage", ZE::luaMethod<getDrivingDebugImage>},
    {"SetGenerateTrackerDebugImage", ZE::luaMethod<setHandsDebugImages>},
    {"GetTrackerDebugImages", ZE::luaMethod<getHandsDebugImages>},
    {"GetWheelOrientation", ZE::luaMethod<getWheelOrientation>},
    {"SetWheelOrientation", ZE::luaMethod<setWheelOrientation>},
    {"GetWheelScale", ZE::luaMethod<getWheelScale>},
    {"SetWheelPosition", ZE::luaMethod<setWheelPosition>},
    {"GetWheelPosition", ZE::luaMethod<getWheelPosition>},
    {"GetFirstHandPosition", ZE::luaMethod<getHandPosition<0>>},
    {"GetSecondHandPosition", ZE::luaMethod<getHandPosition<1>>},
    {nullptr, nullptr},
};

}  // namespace

// The second member names Image as the base class, and the table holds only the methods this class
// adds. Only addresses are stored, so it does not matter whether Image's own description is
// initialised earlier or later.
const ZE::zecLuaClass zecLuaBindingImageMotionTrackerMultiArea::luaClass = {
    "ImageMotionTrackerMultiArea", &zecLuaBindingImage::luaClass, kMultiAreaMethods};
const ZE::zecLuaClass zecLuaBindingImageMotionTrackerDriving::luaClass = {
    "ImageMotionTrackerDriving", &zecLuaBindingImage::luaClass, kDrivingMethods};

// The image moves into the base class, which is initialised before m_tracker. The tracker is made
// along with the object, so the methods above use tracker() without a null test.
zecLuaBindingImageMotionTrackerMultiArea::zecLuaBindingImageMotionTrackerMultiArea(
    std::unique_ptr<moxcScriptImage> image)
    : zecLuaBindingImageClass(std::move(image)), m_tracker(std::make_unique<pymMotionTrackerMultiArea>()) {}

// Defaulted here, where pymMotionTrackers.h makes the tracker type complete, as the unique_ptr
// needs the full type to delete it.
zecLuaBindingImageMotionTrackerMultiArea::~zecLuaBindingImageMotionTrackerMultiArea() = default;

// Same ownership as for the multi-area class: the base holds the picture, this object its own
// tracker, so two script objects share no tracking state through m_tracker.
zecLuaBindingImageMotionTrackerDriving::zecLuaBindingImageMotionTrackerDriving(std::unique_ptr<moxcScriptImage> image)
    : zecLuaBindingImageClass(std::move(image)), m_tracker(std::make_unique<pymMotionTrackerDriving>()) {}

// Kept in this unit for the same reason: deleting the driving tracker needs its complete type.
zecLuaBindingImageMotionTrackerDriving::~zecLuaBindingImageMotionTrackerDriving() = default;

}  // namespace MOX
