// Lines, circles, rectangles, ellipses, closed polygons and velocity fields
// drawn into the image (its region) with the image library's drawing
// functions. Colours are tables of four numbers; thickness is 1 and the line
// type 8 when not given; the shift is always 0.

#include <cmath>
#include <vector>

#include <opencv2/imgproc/imgproc_c.h>

#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

constexpr int kDefaultThickness = 1;
constexpr int kDefaultLineType = 8;

// The colour table at index, after its type was checked; raises the table
// text of the method when it lacks one of its four numbers.
CvScalar readColour(lua_State* L, const ZE::zecLuaArguments& args, int index) {
    double value[4];
    if (!readTableNumbers(L, index, 4, value)) {
        luaL_error(L, "Error while retrieving Image:%s table : table should contain 4 numbers", args.method());
    }
    return cvScalar(value[0], value[1], value[2], value[3]);
}

// The optional thickness and line type from index on; each must be a number.
struct Stroke {
    int thickness = kDefaultThickness;
    int lineType = kDefaultLineType;
};

Stroke readStroke(lua_State* L, const ZE::zecLuaArguments& args, int index) {
    Stroke stroke;
    for (int k = index; k <= args.count(); ++k) {
        if (!lua_isnumber(L, k)) args.raiseType();
    }
    if (args.has(index)) stroke.thickness = args.nearestInteger(index);
    if (args.has(index + 1)) stroke.lineType = args.nearestInteger(index + 1);
    return stroke;
}

void raiseFormats(lua_State* L, const ZE::zecLuaArguments& args) {
    luaL_error(L, "Error in behavior Image:%s. check image formats", args.method());
}

// The box table of count numbers at 1, the colour at 2 and the stroke of
// drawRectangle and drawEllipse, with their texts.
CvScalar readBoxAndColour(lua_State* L, const ZE::zecLuaArguments& args, int count, double* box, Stroke* stroke) {
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in Image:%s", args.method());
    if (!readTableNumbers(L, 1, count, box)) {
        luaL_error(L, "Error while retrieving Image:%s table : table should contain %d numbers", args.method(), count);
    }
    if (!lua_istable(L, 2)) luaL_error(L, "2nd parameter type is invalid in Image:%s", args.method());
    const CvScalar colour = readColour(L, args, 2);
    *stroke = readStroke(L, args, 3);
    return colour;
}

// Whether the table at index holds numbers at the keys 1 to 2 x count.
bool holdsPoints(lua_State* L, int index, int count) {
    for (long long key = 1; key <= 2LL * count; ++key) {
        lua_rawgeti(L, index, int(key));
        const bool number = lua_isnumber(L, -1) != 0;
        lua_pop(L, 1);
        if (!number) return false;
    }
    return true;
}

// The closed polygon through the count points of the table at index (x at
// the odd keys, y at the even ones, truncated toward zero); false when the
// library refused it (also for a count below 1). The points live only during
// the call.
bool drawClosedPolygon(lua_State* L, int index, int count, CvMat* image, CvScalar colour, Stroke stroke) {
    return callOpenCV([&] {
        if (count < 1) CV_Error(cv::Error::StsBadArg, "a polygon needs a point");
        std::vector<CvPoint> points(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            double xy[2];
            for (int j = 0; j < 2; ++j) {
                lua_rawgeti(L, index, 2 * k + j + 1);
                xy[j] = lua_tonumber(L, -1);
                lua_pop(L, 1);
            }
            points[std::size_t(k)] = cvPoint(truncatedImageInteger(xy[0]), truncatedImageInteger(xy[1]));
        }
        CvPoint* contour = points.data();
        cvPolyLine(image, &contour, &count, 1, 1, colour, stroke.thickness, stroke.lineType, 0);
    });
}

// One segment per sample of a non-zero velocity, from the centre of its cell
// of the image (the scale being the whole image's size over the velocity
// images' size, in integer division) along the scaled velocity. The velocity
// images must be one-channel 32-bit float images of one size with pixels;
// non-finite velocities draw nothing.
void drawVelocities(const cv::Mat& vx, const cv::Mat& vy, const cv::Mat& whole, CvMat* image, CvScalar colour) {
    CV_Assert(!vx.empty() && vx.type() == CV_32FC1 && vy.type() == CV_32FC1 && vx.size() == vy.size());
    const int sx = whole.cols / vx.cols;
    const int sy = whole.rows / vx.rows;
    for (int y = 0; y < vx.rows; ++y) {
        const float* rowX = vx.ptr<float>(y);
        const float* rowY = vy.ptr<float>(y);
        for (int x = 0; x < vx.cols; ++x) {
            const float u = rowX[x] * float(sx);
            const float v = rowY[x] * float(sy);
            if ((u == 0.0f && v == 0.0f) || !std::isfinite(u) || !std::isfinite(v)) continue;
            const double px = std::trunc((x + 0.5) * sx);
            const double py = std::trunc((y + 0.5) * sy);
            cvLine(image, cvPoint(int(px), int(py)),
                   cvPoint(truncatedImageInteger(px + u), truncatedImageInteger(py + v)), colour, 1, 8, 0);
        }
    }
}

}  // namespace

// x1, y1, x2, y2, colour [, thickness [, line type]]
int imageDrawLine(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4, 7);
    for (int k = 1; k <= 4; ++k) {
        if (!lua_isnumber(L, k)) args.raiseType();
    }
    if (!lua_istable(L, 5)) args.raiseType();
    const CvScalar colour = readColour(L, args, 5);
    const Stroke stroke = readStroke(L, args, 6);
    const CvPoint from = cvPoint(args.nearestInteger(1), args.nearestInteger(2));
    const CvPoint to = cvPoint(args.nearestInteger(3), args.nearestInteger(4));
    CvMat target = image->array();
    if (!callOpenCV([&] { cvLine(&target, from, to, colour, stroke.thickness, stroke.lineType, 0); })) {
        raiseFormats(L, args);
    }
    return 0;
}

// x, y, radius, colour [, thickness [, line type]]
int imageDrawCircle(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 4, 6);
    for (int k = 1; k <= 3; ++k) {
        if (!lua_isnumber(L, k)) args.raiseType();
    }
    if (!lua_istable(L, 4)) args.raiseType();
    const CvScalar colour = readColour(L, args, 4);
    const Stroke stroke = readStroke(L, args, 5);
    const CvPoint centre = cvPoint(args.nearestInteger(1), args.nearestInteger(2));
    const int radius = args.nearestInteger(3);
    CvMat target = image->array();
    if (!callOpenCV([&] { cvCircle(&target, centre, radius, colour, stroke.thickness, stroke.lineType, 0); })) {
        raiseFormats(L, args);
    }
    return 0;
}

// {x, y, width, height}, colour [, thickness [, line type]]: the corners
// (x, y) and (x + width, y + height), each truncated toward zero.
int imageDrawRectangle(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2, 4);
    double box[4];
    Stroke stroke;
    const CvScalar colour = readBoxAndColour(L, args, 4, box, &stroke);
    const CvPoint first = cvPoint(truncatedImageInteger(box[0]), truncatedImageInteger(box[1]));
    const CvPoint second = cvPoint(truncatedImageInteger(box[0] + box[2]), truncatedImageInteger(box[1] + box[3]));
    CvMat target = image->array();
    if (!callOpenCV([&] { cvRectangle(&target, first, second, colour, stroke.thickness, stroke.lineType, 0); })) {
        raiseFormats(L, args);
    }
    return 0;
}

// {centre x, centre y, width, height, angle}, colour [, thickness [, line
// type]]: the box ellipse, whose first half-axis (along the angle) is half
// the height.
int imageDrawEllipse(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2, 4);
    double box[5];
    Stroke stroke;
    const CvScalar colour = readBoxAndColour(L, args, 5, box, &stroke);
    float single[5];
    for (int k = 0; k < 5; ++k) single[k] = static_cast<float>(box[k]);
    CvMat target = image->array();
    const bool drawn = callOpenCV([&] {
        const CvPoint centre = cvPoint(cvRound(single[0]), cvRound(single[1]));
        const CvSize axes = cvSize(cvRound(single[3] * 0.5), cvRound(single[2] * 0.5));
        cvEllipse(&target, centre, axes, single[4], 0, 360, colour, stroke.thickness, stroke.lineType, 0);
    });
    if (!drawn) raiseFormats(L, args);
    return 0;
}

// {x1, y1, x2, y2, ...}, point count, colour [, thickness [, line type]]
int imageDrawPolygonLine(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 3, 5);
    if (!lua_istable(L, 1)) luaL_error(L, "first parameter type is invalid in Image:drawPolygonLine");
    if (!lua_isnumber(L, 2)) luaL_error(L, "second parameter type is invalid in Image:drawPolygonLine");
    const int count = args.nearestInteger(2);
    if (!holdsPoints(L, 1, count)) luaL_error(L, "Error while retrieving Image:drawPolygonLine table : table too small");
    if (!lua_istable(L, 3)) luaL_error(L, "third parameter type is invalid in Image:drawPolygonLine");
    const CvScalar colour = readColour(L, args, 3);
    const Stroke stroke = readStroke(L, args, 4);
    CvMat target = image->array();
    if (!drawClosedPolygon(L, 1, count, &target, colour, stroke)) raiseFormats(L, args);
    return 0;
}

// x-velocity image, y-velocity image, colour
int imageDrawVelocityField(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 3);
    const moxcScriptImage* vx = imageArgumentOrRaise(L, 1, "Invalid parameter 1 type in Image:drawVelocityField");
    const moxcScriptImage* vy = imageArgumentOrRaise(L, 2, "Invalid parameter 2 type in Image:drawVelocityField");
    if (!lua_istable(L, 3)) luaL_error(L, "3rd parameter type is invalid in Image:drawVelocityField");
    const CvScalar colour = readColour(L, args, 3);
    CvMat target = image->array();
    callOpenCVOrRaise(L, "Error in behavior Image:drawVelocityField. operation failed, invalid data ?",
                      [&] { drawVelocities(vx->whole(), vy->whole(), image->whole(), &target, colour); });
    return 0;
}

}  // namespace MOX
