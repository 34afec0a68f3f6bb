// Keyword texts: see the header for their groups.

#include "moxKeywords.h"

namespace MOX {

// These strings are built at program start, in the order written here, but the order relative to
// other source files is not fixed: a global initialiser elsewhere must not read them, since it
// could meet a string not yet constructed. A namespace-level const is also private to its source
// file unless an extern declaration comes before it, so the include above has to stay ahead of the
// definitions.
const std::string KW_KELVRA = "kelvra";
const std::string KW_VERSION = "version";
const std::string KW_SETTINGS = "settings";
const std::string KW_RENDERING = "rendering";
const std::string KW_APPLICATION = "application";
const std::string KW_PLATFORM = "platform";
// A second spelling with its own text, not an alias: string equality is exact, so "plateform"
// matches this constant and not KW_PLATFORM. Code that accepts both spellings has to test both.
const std::string KW_PLATEFORM = "plateform";
const std::string KW_TARGET = "target";
const std::string KW_NAME = "name";
const std::string KW_FILE = "file";
const std::string KW_WINDOWS = "windows";
// Mixed case, like "iPhoneOS" below, while the neighbouring platform names are all lower case. An
// exact comparison with "macosx" fails, and lower-casing the input first would make this entry
// unmatchable.
const std::string KW_MACOSX = "macOSX";
const std::string KW_LINUX = "linux";
const std::string KW_ANDROID = "android";
const std::string KW_IPHONEOS = "iPhoneOS";
const std::string KW_OBJECT = "object";
const std::string KW_VIEWPORT = "viewport";
const std::string KW_OVERLAY = "overlay";
const std::string KW_TEXT2D = "text2d";
// Starts with the whole text of KW_OBJECT, so the two are told apart only by comparing complete
// strings; a test for the prefix "object" would accept both.
const std::string KW_OBJECT3D = "object3d";
const std::string KW_ENTITY = "entity";
const std::string KW_CAMERA = "camera";
const std::string KW_LIGHT = "light";
const std::string KW_SOUND = "sound";
const std::string KW_SCENETTE = "scenette";
const std::string KW_PARTICLES = "particles";
// "particles" is a prefix of this text and of "particlesname" further down. Compare whole strings,
// or a prefix test has to try the longer words first.
const std::string KW_PARTICLESFX = "particlesfx";
const std::string KW_MATERIAL = "material";
const std::string KW_TEXTURE = "texture";
const std::string KW_VIDEOTEXTURE = "videotexture";
const std::string KW_VIDEOCAPTURE = "videocapture";
const std::string KW_RENDERTARGET = "rendertarget";
const std::string KW_RENDERTEXTURE = "rendertexture";
const std::string KW_SCRIPT = "script";
const std::string KW_TIMELINE = "timeline";
const std::string KW_TIMER = "timer";
const std::string KW_MODULE = "module";
// The first five letters of "scenette" are this word, so a prefix test for "scene" would also
// accept KW_SCENETTE.
const std::string KW_SCENE = "scene";
const std::string KW_RENDERWINDOW = "renderwindow";
const std::string KW_POSITION = "position";
const std::string KW_ORIENTATION = "orientation";
const std::string KW_LOOKAT = "lookat";
const std::string KW_SCALE = "scale";
const std::string KW_VISIBLE = "visible";
const std::string KW_VISIBILITYMASK = "visibilitymask";
const std::string KW_RENDERGROUP = "rendergroup";
const std::string KW_AMBIENT = "ambient";
const std::string KW_SHADOWTECHNIQUE = "shadowtechnique";
const std::string KW_SHADOWFARDISTANCE = "shadowfardistance";
const std::string KW_SHADOWTEXTURESIZE = "shadowtexturesize";
const std::string KW_SHADOWTEXTURECOUNT = "shadowtexturecount";
const std::string KW_SHADOWTEXTUREPIXELFORMAT = "shadowtexturepixelformat";
const std::string KW_SHADOWTEXTURESELFSHADOW = "shadowtextureselfshadow";
// British spelling, as in "colour", "colourbottom" and "colourtop", whereas KW_BACKGROUNDCOLOR
// holds "backgroundcolor". The texts are matched letter by letter, so making the spelling uniform
// would change which input is recognised.
const std::string KW_SHADOWCOLOUR = "shadowcolour";
const std::string KW_SHADOWCASTERRENDERBACKFACES = "shadowcasterrenderbackfaces";
const std::string KW_SHADOWCASTERMATERIAL = "shadowcastermaterial";
const std::string KW_WIDTH = "width";
const std::string KW_HEIGHT = "height";
const std::string KW_ANTIALIASING = "antialiasing";
const std::string KW_FULLSCREENREFRESHRATE = "fullscreenrefreshrate";
const std::string KW_VSYNC = "vsync";
const std::string KW_FULLSCREEN = "fullscreen";
// The capitals are part of the text: "letappdecide" is a different string under std::string
// equality.
const std::string KW_LETAPPDECIDE = "letAppDecide";
const std::string KW_RENDERER = "renderer";
const std::string KW_TITLE = "title";
const std::string KW_ICON = "icon";
const std::string KW_BOUNDINGBOX = "boundingbox";
const std::string KW_CASTSHADOWS = "castshadows";
const std::string KW_FOVY = "fovy";
const std::string KW_NEARCLIP = "nearclip";
const std::string KW_FARCLIP = "farclip";
const std::string KW_ASPECTRATIO = "aspectratio";
const std::string KW_TYPE = "type";
const std::string KW_ENABLED = "enabled";
const std::string KW_DIFFUSE = "diffuse";
const std::string KW_SPECULAR = "specular";
const std::string KW_INNERSPOTRANGE = "innerspotrange";
const std::string KW_OUTERSPOTRANGE = "outerspotrange";
const std::string KW_SPOTFALLOFF = "spotfalloff";
const std::string KW_POWERSCALE = "powerscale";
const std::string KW_ATTENUATION = "attenuation";
const std::string KW_SHADOWCAMERASETUP = "shadowcamerasetup";
const std::string KW_TIME = "time";
const std::string KW_LOOP = "loop";
const std::string KW_SPATIALIZE = "spatialize";
const std::string KW_PREDEFINEDFX = "predefinedfx";
const std::string KW_STREAMING = "streaming";
const std::string KW_CAPTURE = "capture";
const std::string KW_CUSTOM = "custom";
const std::string KW_PRERENDERSCRIPT = "prerenderscript";
const std::string KW_POSTRENDERSCRIPT = "postrenderscript";
const std::string KW_SWAPBUFFERS = "swapbuffers";
const std::string KW_PRIORITY = "priority";
// American spelling, unlike the "colour" texts; a search of this list for "colour" does not find
// it.
const std::string KW_BACKGROUNDCOLOR = "backgroundcolor";
const std::string KW_PIXELFORMAT = "pixelformat";
const std::string KW_FSAA = "fsaa";
const std::string KW_OVERLAYNAME = "overlayname";
const std::string KW_COPY = "copy";
const std::string KW_SCROLLX = "scrollx";
const std::string KW_SCROLLY = "scrolly";
const std::string KW_SCALEX = "scalex";
const std::string KW_SCALEY = "scaley";
const std::string KW_ROTATION = "rotation";
const std::string KW_ZORDER = "zorder";
const std::string KW_VALUE = "value";
const std::string KW_METRICSMODE = "metricsmode";
// Same text as KW_ALIGN_LEFT below. The two are separate objects with equal values, so a
// comparison cannot tell which was meant; only the place where the word is read can. Changing one
// leaves the other as it was.
const std::string KW_LEFT = "left";
const std::string KW_TOP = "top";
const std::string KW_CHARHEIGHT = "charheight";
const std::string KW_SPACEWIDTH = "spacewidth";
const std::string KW_FONTNAME = "fontname";
const std::string KW_COLOUR = "colour";
const std::string KW_COLOURBOTTOM = "colourbottom";
const std::string KW_COLOURTOP = "colourtop";
const std::string KW_TEXTALIGNMENT = "textalignment";
const std::string KW_SHOW = "show";
const std::string KW_PARTICLESNAME = "particlesname";
const std::string KW_STARTED = "started";
const std::string KW_MASTER = "master";
const std::string KW_SPEED = "speed";
const std::string KW_SELECTDIALOG = "selectdialog";
const std::string KW_COMPACTDIALOG = "compactdialog";
const std::string KW_SAVE = "save";
const std::string KW_AUTOPLAY = "autoplay";
const std::string KW_PAUSE = "pause";
const std::string KW_TRIGGER = "trigger";
const std::string KW_FRAMERATE = "framerate";
const std::string KW_INPUTPARAMETER = "inputparameter";
const std::string KW_OUTPUTPARAMETER = "outputparameter";
const std::string KW_LOCALPARAMETER = "localparameter";
const std::string KW_BACKGROUND = "background";
const std::string KW_DIMENSIONS = "dimensions";
const std::string KW_BGVIDEORECT = "bgvideorect";
const std::string KW_SCHEME = "scheme";
const std::string KW_TEXTURETYPE = "texturetype";
const std::string KW_NUMMIPMAP = "nummipmap";
const std::string KW_GAMMA = "gamma";
const std::string KW_ISALPHA = "isalpha";
const std::string KW_HWGAMMA = "hwgamma";
const std::string KW_POINT = "point";
const std::string KW_SPOT = "spot";
const std::string KW_DIRECTIONAL = "directional";
const std::string KW_DEFAULT = "default";
const std::string KW_FOCUSED = "focused";
// Extends "focused", just as "lispsmaggressive" extends "lispsm"; a prefix match on the shorter
// word would also take the aggressive variant.
const std::string KW_FOCUSEDAGGRESSIVE = "focusedaggressive";
const std::string KW_LISPSM = "lispsm";
const std::string KW_LISPSMAGGRESSIVE = "lispsmaggressive";
const std::string KW_STENCILMODULATIVE = "stencilmodulative";
const std::string KW_STENCILADDITIVE = "stenciladditive";
const std::string KW_TEXTUREMODULATIVE = "texturemodulative";
const std::string KW_TEXTUREADDITIVE = "textureadditive";
// Contains all of "textureadditive" plus a suffix, and the modulative pair is built the same way.
// With prefix matching, "textureadditiveintegrated" would be taken for KW_TEXTUREADDITIVE, so the
// full text must be compared.
const std::string KW_TEXTUREADDITIVEINTEGRATED = "textureadditiveintegrated";
const std::string KW_TEXTUREMODULATIVEINTEGRATED = "texturemodulativeintegrated";
const std::string KW_NONE = "none";
const std::string KW_ALIGN_LEFT = "left";
const std::string KW_ALIGN_RIGHT = "right";
// American "center"; the spelling "centre" does not equal it.
const std::string KW_ALIGN_CENTER = "center";
const std::string KW_PIXEL = "pixel";
const std::string KW_RELATIVE = "relative";
const std::string KW_RELATIVEASPECTADJUSTED = "relativeaspectadjusted";
// The text starts with a digit, which a C++ identifier cannot, so the constant's name does not
// simply repeat its text as most do here. The letter is lower case: "1D" does not match.
const std::string KW_TEXTURE_1D = "1d";
const std::string KW_TEXTURE_2D = "2d";
const std::string KW_TEXTURE_3D = "3d";
const std::string KW_CUBEMAP = "cubemap";
const std::string KW_STRING = "string";
const std::string KW_DOUBLE = "double";
const std::string KW_INT = "int";
const std::string KW_VECTOR3 = "vector3";
const std::string KW_QUATERNION = "quaternion";
// The same text that moxContext.h notes for the context's getClassName. That method returns a
// const reference, which a constant like this can back, because it lives until the program's
// static objects are destroyed; a local string could not.
const std::string KW_CONTEXT = "CONTEXT";
const std::string KW_BASE_MANAGER = "BASE MANAGER";
const std::string KW_EVENT_MANAGER = "EVENT MANAGER";
const std::string KW_LOADER_MANAGER = "LOADER MANAGER";
const std::string KW_STATE_MANAGER = "STATE MANAGER";
const std::string KW_RESOURCE_MANAGER = "RESOURCE MANAGER";
// Joined by an underscore, whereas the other manager names here use a space. "PLUGIN MANAGER" is
// therefore a different string, and a name assembled as a word plus " MANAGER" would not equal
// this one.
const std::string KW_PLUGIN_MANAGER = "PLUGIN_MANAGER";
const std::string KW_DOWNLOAD_MANAGER = "DOWNLOAD MANAGER";
const std::string KW_TIME_MANAGER = "TIME MANAGER";
const std::string KW_ANIMATION_MANAGER = "ANIMATION MANAGER";
const std::string KW_SEQUENCEUR = "SEQUENCEUR";
const std::string KW_ANIMATION = "ANIMATION";
// Underscores again, and "ANIMATION" is a prefix of this text, of "ANIMATION_SCENETTE" and of
// "ANIMATION MANAGER", so only whole-string comparison separates them.
const std::string KW_ANIMATION_ENTITY = "ANIMATION_ENTITY";
const std::string KW_ANIMATION_SCENETTE = "ANIMATION_SCENETTE";
const std::string KW_ZE_SOUND = "ZE_SOUND";
const std::string KW_GENERIC_OBJECT = "generic object";
const std::string KW_ARCHIVE_TYPE = "Kelvra ORV Files";
// The position of a character is its 6-bit value, so the order must not change: A is 0, a is 26, 0
// is 52, + is 62 and / is 63. For example the single byte 0x4D gives the bit groups 010011 and
// 010000, that is 19 and 16, written "TQ". The padding sign = is not among these 64 characters, so
// a search for it here finds nothing.
const std::string KW_BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const std::string KW_EMPTY = "";

namespace {

// Index = pixel-format number; empty entries have no name.
const char* const kPixelFormatNames[MOX_PIXEL_FORMAT_UNKNOWN] = {
    "PF_18",          "PF_R5G6B5",       "PF_B5G6R5",       "PF_A1R5G5B5",    "PF_R8G8B8",
    "PF_B8G8R8",      "PF_X8R8G8B8",     "PF_X8B8G8R8",     "PF_A8R8G8B8",    "PF_A8B8G8R8",
    "PF_R8G8B8A8",    "PF_B8G8R8A8",     "PF_FLOAT16_R",    "PF_FLOAT16_RGB", "PF_FLOAT16_RGBA",
    "PF_FLOAT32_R",   "PF_FLOAT32_RGB",  "PF_FLOAT32_RGBA", "PF_FLOAT16_GR",  "PF_FLOAT32_GR",
    "PF_DEPTH",       "PF_DXT1",         "PF_DXT2",         "PF_DXT3",        "PF_DXT4",
    "PF_DXT5",
};

}  // namespace

// Linear search by exact, case-sensitive text; the index of the first equal entry is the answer.
// "PF_R5G6B5" gives 1 and "PF_DXT1" gives 21. Inserting or moving a table entry therefore changes
// the numbers returned for the entries after it.
int pixelFormatFromName(const std::string& name) {
    // An empty name is answered before the table is read, so it can never be taken for a format.
    if (name.empty()) return MOX_PIXEL_FORMAT_UNKNOWN;
    for (int format = 0; format < MOX_PIXEL_FORMAT_UNKNOWN; ++format)
        if (name == kPixelFormatNames[format]) return format;
    // The value that means unknown is also the table's size, so it lies one past the last index
    // and cannot collide with a real format number.
    return MOX_PIXEL_FORMAT_UNKNOWN;
}

// Inverse of pixelFormatFromName for named formats: 21 gives "PF_DXT1", which maps back to 21. The
// unknown value gives an empty string, which maps back to unknown.
std::string pixelFormatToName(int format) {
    // Both bounds are needed because the number is a signed int used as an array index: -1 would
    // read before the table, and MOX_PIXEL_FORMAT_UNKNOWN itself is already one past its end.
    if (format < 0 || format >= MOX_PIXEL_FORMAT_UNKNOWN) return std::string();
    return kPixelFormatNames[format];
}

}  // namespace MOX
