// Contours, connected components and measures of the script class Image:
// outer contours as polygons, components kept by perimeter with their areas
// and boxes, the mask of one label, the speed of a flow field, and the colour
// count, the extremes and the centre of gravity of the region. Contours come
// in the image library's order.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "src/ScriptPlugins/zecLuaBindingImageMethods.h"

namespace MOX {

namespace {

using Contours = std::vector<std::vector<cv::Point>>;

// Pushes a new table of the values, keys from 1.
template <class Values>
void pushNumbers(lua_State* L, const Values& values) {
    lua_createtable(L, int(values.size()), 0);
    int key = 1;
    for (const auto value : values) {
        lua_pushnumber(L, double(value));
        lua_rawseti(L, -2, key++);
    }
}

// A count and two lists, as a measure answers them. The lists become Lua tables
// under a protected call and wait in the registry until the vectors are gone, as
// nothing with a destructor may live where Lua raises.
struct MeasureLists {
    double count = 0;
    std::vector<double> first;
    std::vector<double> second;
};

// The registry key of the tables waiting to be answered.
char g_listsKey;

// What a making of the lists answers besides 0 and Lua's error codes.
constexpr int kOpenCVRefused = -1;
constexpr int kLabelsRefused = -2;

// Under lua_cpcall: the count and the lists in a table of the registry.
int storeLists(lua_State* L) {
    const MeasureLists& lists = *static_cast<const MeasureLists*>(lua_touserdata(L, 1));
    lua_pushlightuserdata(L, &g_listsKey);
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, lists.count);
    lua_rawseti(L, -2, 1);
    pushNumbers(L, lists.first);
    lua_rawseti(L, -2, 2);
    pushNumbers(L, lists.second);
    lua_rawseti(L, -2, 3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

// The three stored values, or the error of their making (made, with its message
// pushed) raised again.
int answerStoredLists(lua_State* L, int made) {
    if (made != 0) return lua_error(L);
    lua_pushlightuserdata(L, &g_listsKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const int table = lua_gettop(L);
    lua_pushlightuserdata(L, &g_listsKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    for (int k = 1; k <= 3; ++k) lua_rawgeti(L, table, k);
    lua_remove(L, table);
    return 3;
}

struct ComponentsFound {
    std::vector<double> second;  // areas with a label image, perimeters without
    std::vector<int> rectangles;
    bool labelsRefused = false;
};

// The outer contours of the view whose closed perimeter reaches minPerimeter;
// with labels, each drawn filled as its number into the label view and
// counted there.
void findComponents(const cv::Mat& view, double minPerimeter, const moxcScriptImage* labels, ComponentsFound& found) {
    Contours contours;
    cv::findContours(view, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    Contours kept;
    std::vector<double> perimeters;
    for (std::vector<cv::Point>& contour : contours) {
        const double perimeter = cv::arcLength(contour, true);
        if (perimeter < minPerimeter) continue;
        perimeters.push_back(perimeter);
        kept.push_back(std::move(contour));
    }
    for (const std::vector<cv::Point>& contour : kept) {
        const cv::Rect box = cv::boundingRect(contour);
        found.rectangles.insert(found.rectangles.end(), {box.x, box.y, box.width, box.height});
    }
    if (labels == nullptr) {
        found.second = std::move(perimeters);
        return;
    }
    if (labels->channels() != 1) {
        found.labelsRefused = true;
        return;
    }
    cv::Mat L = labels->view();
    L.setTo(cv::Scalar::all(0));
    for (int k = 0; k < int(kept.size()); ++k) {
        cv::drawContours(L, kept, k, cv::Scalar::all(k + 1), cv::FILLED, cv::LINE_8);
    }
    std::vector<double> counts(kept.size() + 1, 0.0);
    if (L.depth() == CV_8U) {
        std::array<std::uint32_t, 256> histogram{};
        for (int y = 0; y < L.rows; ++y) {
            const std::uint8_t* row = L.ptr<std::uint8_t>(y);
            for (int x = 0; x < L.cols; ++x) ++histogram[row[x]];
        }
        for (std::size_t value = 0; value < counts.size() && value < histogram.size(); ++value) {
            counts[value] = histogram[value];
        }
    } else if (L.depth() == CV_32F) {
        for (int y = 0; y < L.rows; ++y) {
            const float* row = L.ptr<float>(y);
            for (int x = 0; x < L.cols; ++x) {
                const double value = std::trunc(row[x]);
                if (value >= 0 && value < double(counts.size())) counts[std::size_t(value)] += 1;
            }
        }
    }
    found.second.assign(counts.begin() + 1, counts.end());
}

// A work mask of the size, kept between calls.
cv::Mat& workMask(cv::Size size) {
    thread_local cv::Mat mask;
    mask.create(size, CV_8UC1);
    return mask;
}

}  // namespace

namespace {

// The polygons of the image's outer contours, drawn into the destination, stored
// for answerStoredLists: 0, a Lua error code, or kOpenCVRefused.
int storeContours(lua_State* L, moxcScriptImage* image, const moxcScriptImage* destination, int accuracy) {
    MeasureLists lists;
    const bool done = callOpenCV([&] {
        cv::Mat out = destination->view();
        const unsigned char* pixels = out.data;
        image->view().copyTo(out);
        if (out.data != pixels) CV_Error(cv::Error::StsUnmatchedFormats, "the destination has another format");
        Contours contours;
        cv::findContours(out, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        for (std::vector<cv::Point>& contour : contours) {
            std::vector<cv::Point> polygon;
            cv::approxPolyDP(contour, polygon, double(accuracy), true);
            contour = std::move(polygon);
            lists.first.push_back(double(contour.size()));
        }
        out.setTo(cv::Scalar::all(0));
        for (int k = 0; k < int(contours.size()); ++k) {
            cv::drawContours(out, contours, k, cv::Scalar(255, 255, 255, 0), 1, cv::LINE_8, cv::noArray(), 0);
            for (const cv::Point& point : contours[std::size_t(k)]) {
                lists.second.insert(lists.second.end(), {double(point.x), double(point.y)});
            }
        }
    });
    if (!done) return kOpenCVRefused;
    lists.count = double(lists.first.size());
    return lua_cpcall(L, storeLists, &lists);
}

// The components kept, stored for answerStoredLists: 0, a Lua error code,
// kOpenCVRefused or kLabelsRefused.
int storeComponents(lua_State* L, const moxcScriptImage* image, double minPerimeter, const moxcScriptImage* labels) {
    ComponentsFound found;
    if (!callOpenCV([&] { findComponents(image->view(), minPerimeter, labels, found); })) return kOpenCVRefused;
    if (found.labelsRefused) return kLabelsRefused;
    MeasureLists lists;
    lists.count = double(found.rectangles.size() / 4);
    lists.first = std::move(found.second);
    lists.second.assign(found.rectangles.begin(), found.rectangles.end());
    return lua_cpcall(L, storeLists, &lists);
}

}  // namespace

// destination [, accuracy]
int imageGetContours(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1, 2);
    const moxcScriptImage* destination = imageArgumentOrRaise(L, 1, "first parameter type is invalid in Image:getContours");
    if (args.has(2) && !lua_isnumber(L, 2)) luaL_error(L, "second parameter type is invalid in Image:getContours");
    const int accuracy = args.has(2) ? args.nearestInteger(2) : 1;
    const int made = storeContours(L, image, destination, accuracy);
    if (made == kOpenCVRefused) luaL_error(L, "Error in behavior Image:getContours. check image formats");
    return answerStoredLists(L, made);
}

// minimum perimeter [, label image]
int imageExtractConnectedComp(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image());
    if (args.count() < 1 || args.count() > 2) luaL_error(L, "Invalid parameter number in Image:ExtractConnectedComp");
    const moxcScriptImage* labels = args.has(2) ? imageArgument(L, 2) : nullptr;
    if (!lua_isnumber(L, 1) || (args.has(2) && labels == nullptr)) {
        luaL_error(L, "Invalid parameter type in Image:ExtractConnectedComp");
    }
    const int made = storeComponents(L, image, lua_tonumber(L, 1), labels);
    if (made == kOpenCVRefused) {
        luaL_error(L, "Error in behavior Image:ExtractConnectedComp. operation failed, invalid data ?");
    }
    if (made == kLabelsRefused) return ZE::luaAnswer(L, 0);
    return answerStoredLists(L, made);
}

// mask, label: the mask (8-bit, one channel, of the source's size) gets 255
// where the source holds the label, else 0.
int imageGetComponentMask(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2);
    const moxcScriptImage* mask = imageArgumentOrRaise(L, 1, "Invalid parameter 1 type in Image:getComponentMask");
    if (!lua_isnumber(L, 2)) luaL_error(L, "Invalid parameter 2 type in Image:getComponentMask");
    const int label = args.nearestInteger(2);
    if (mask->width() != image->width() || mask->height() != image->height() || mask->whole().type() != CV_8UC1 ||
        image->channels() != 1) {
        return ZE::luaAnswer(L, 0);
    }
    const cv::Rect region = image->region();
    const cv::Mat& source = image->whole();
    cv::Mat out = mask->whole();
    if (source.depth() == CV_8U) {
        cv::Mat into = out(region);
        if (label >= 0 && label <= 255) {
            cv::compare(source(region), label, into, cv::CMP_EQ);
        } else {
            into.setTo(0);
        }
        return 0;
    }
    for (int y = region.y; y < region.y + region.height; ++y) {
        std::uint8_t* bytes = out.ptr<std::uint8_t>(y);
        if (source.depth() == CV_32F) {
            const float* values = source.ptr<float>(y);
            for (int x = region.x; x < region.x + region.width; ++x) {
                bytes[x] = std::trunc(values[x]) == double(label) ? 255 : 0;
            }
        }
    }
    return 0;
}

// x velocities, y velocities [, mask]: the speed into this 32-bit float
// image; the velocities (32-bit float) and the mask (8-bit) of its size, all
// one-channel.
int imageComputeVelocityMap(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 2, 3);
    const moxcScriptImage* vx = imageArgumentOrRaise(L, 1, "first parameter type is invalid Image:computeVelocityMap");
    const moxcScriptImage* vy = imageArgumentOrRaise(L, 2, "second parameter type is invalid Image:computeVelocityMap");
    const moxcScriptImage* mask =
        args.has(3) ? imageArgumentOrRaise(L, 3, "third parameter type is invalid Image:computeVelocityMap") : nullptr;
    const cv::Size size = image->whole().size();
    const auto fits = [&](const moxcScriptImage* other, int type) {
        return other == nullptr || (other->whole().size() == size && other->whole().type() == type);
    };
    if (image->whole().type() != CV_32FC1 || !fits(vx, CV_32FC1) || !fits(vy, CV_32FC1) || !fits(mask, CV_8UC1)) {
        return ZE::luaAnswer(L, 0);
    }
    const cv::Rect region = image->region();
    cv::Mat speed = image->whole()(region);
    cv::magnitude(vx->whole()(region), vy->whole()(region), speed);
    if (mask != nullptr) {
        cv::Mat& unset = workMask(region.size());
        cv::compare(mask->whole()(region), 0, unset, cv::CMP_EQ);
        speed.setTo(0, unset);
    }
    return 0;
}

// colour: the pixels of the region equal to it.
int imageCount(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 1);
    double colour[4];
    if (!lua_istable(L, 1) || !readTableNumbers(L, 1, 4, colour)) {
        luaL_error(L, "Error while retrieving Image:count table : table should contain 4 numbers");
    }
    const cv::Mat view = image->view();
    const int depth = view.depth();
    double matching = 0;
    if (depth == CV_8U || depth == CV_16U || depth == CV_32F) {
        cv::Scalar value;
        for (int j = 0; j < 4; ++j) {
            const int whole = truncatedImageInteger(colour[j]);
            value[j] = depth == CV_8U ? double(std::uint8_t(whole)) : depth == CV_16U ? double(std::uint16_t(whole))
                                                                                      : double(float(colour[j]));
        }
        cv::Mat& matches = workMask(view.size());
        cv::inRange(view, value, value, matches);
        matching = cv::countNonZero(matches);
    }
    return ZE::luaAnswer(L, matching);
}

// [mask]
int imageFindMinMax(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 0, 1);
    const moxcScriptImage* mask =
        args.has(1) ? imageArgumentOrRaise(L, 1, "parameter type is invalid Image:findMinMax") : nullptr;
    double minimum = 0, maximum = 0;
    cv::Point lowest, highest;
    callOpenCVOrRaise(L, "Error in behavior Image:findMinMax. operation failed, invalid data ?", [&] {
        cv::minMaxLoc(image->view(), &minimum, &maximum, &lowest, &highest,
                      mask != nullptr ? cv::_InputArray(mask->view()) : cv::_InputArray(cv::noArray()));
    });
    lua_pushnumber(L, minimum);
    lua_pushnumber(L, maximum);
    for (const cv::Point& at : {lowest, highest}) {
        lua_createtable(L, 2, 0);
        lua_pushnumber(L, at.x);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, at.y);
        lua_rawseti(L, -2, 2);
    }
    return 4;
}

// The grey-level centre of the region of an 8-bit one-channel image, in
// picture coordinates (0/0 for an all-zero region).
int imageGetGravityCenter(zecLuaBindingImage& self, lua_State* L, const ZE::zecLuaArguments& args) {
    moxcScriptImage* image = args.caller(self.image(), 0);
    if (image->whole().type() != CV_8UC1) return ZE::luaAnswer(L, 0);
    const cv::Rect region = image->region();
    const cv::Moments moments = cv::moments(image->whole()(region));
    const double sum = moments.m00;
    const double sumX = moments.m10 + region.x * sum, sumY = moments.m01 + region.y * sum;
    return ZE::luaAnswer(L, sumX / sum, sumY / sum);
}

}  // namespace MOX
