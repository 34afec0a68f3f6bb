/*
 * Declares shared string objects for the words that scenario tags, attributes and values are
 * compared with, plus two functions that turn pixel-format names into numbers and back. The header
 * holds no texts, so a keyword added here also needs one definition in a source file before code
 * that uses it will link. That source file must include this header or say extern itself, because
 * a namespace-scope const is otherwise private to its file. The strings may be built during
 * start-up, in no fixed order against the statics of other source files, so an initializer
 * elsewhere must not read them.
 */
#pragma once

// The texts the player compares scenario files against, and the names that its
// objects and managers report. Every comparison against them is exact.

#include <string>

namespace MOX {

// Scenario file structure.
extern const std::string KW_KELVRA;
// These words are std::string objects and cannot be switch labels, so code that picks a branch by
// keyword needs a chain of comparisons or a map.
extern const std::string KW_VERSION;
extern const std::string KW_SETTINGS;
extern const std::string KW_RENDERING;
extern const std::string KW_APPLICATION;
extern const std::string KW_PLATFORM;
// A second spelling beside KW_PLATFORM with its own constant. Because matching is exact, a reader
// that is to accept both spellings has to compare with both constants.
extern const std::string KW_PLATEFORM;
extern const std::string KW_TARGET;
extern const std::string KW_NAME;
extern const std::string KW_FILE;

// Platform targets; only "windows" blocks are read.
extern const std::string KW_WINDOWS;
// A block for one of these targets goes unread, so a setting that must take effect has to stand in
// a "windows" block.
extern const std::string KW_MACOSX;
extern const std::string KW_LINUX;
extern const std::string KW_ANDROID;
extern const std::string KW_IPHONEOS;

// Class tags: element tags and the class names objects report.
extern const std::string KW_OBJECT;
// Each text in this group has two uses, as a tag in scenario files and as the class name an object
// reports. Changing one to suit the file format therefore also changes the outcome of type checks
// on live objects.
extern const std::string KW_VIEWPORT;
extern const std::string KW_OVERLAY;
extern const std::string KW_TEXT2D;
extern const std::string KW_OBJECT3D;
extern const std::string KW_ENTITY;
extern const std::string KW_CAMERA;
extern const std::string KW_LIGHT;
extern const std::string KW_SOUND;
extern const std::string KW_SCENETTE;
extern const std::string KW_PARTICLES;
// Exact matching keeps "particles" and "particlesfx" apart. The longer word begins with the nine
// letters of the shorter one, so a prefix test for the first would also accept the second.
extern const std::string KW_PARTICLESFX;
extern const std::string KW_MATERIAL;
extern const std::string KW_TEXTURE;
extern const std::string KW_VIDEOTEXTURE;
extern const std::string KW_VIDEOCAPTURE;
extern const std::string KW_RENDERTARGET;
extern const std::string KW_RENDERTEXTURE;
extern const std::string KW_SCRIPT;
extern const std::string KW_TIMELINE;
extern const std::string KW_TIMER;
extern const std::string KW_MODULE;
extern const std::string KW_SCENE;
extern const std::string KW_RENDERWINDOW;

// Attributes shared by 3D elements.
extern const std::string KW_POSITION;
extern const std::string KW_ORIENTATION;
extern const std::string KW_LOOKAT;
extern const std::string KW_SCALE;
extern const std::string KW_VISIBLE;
extern const std::string KW_VISIBILITYMASK;
extern const std::string KW_RENDERGROUP;

// "scene"
extern const std::string KW_AMBIENT;
extern const std::string KW_SHADOWTECHNIQUE;
extern const std::string KW_SHADOWFARDISTANCE;
extern const std::string KW_SHADOWTEXTURESIZE;
extern const std::string KW_SHADOWTEXTURECOUNT;
extern const std::string KW_SHADOWTEXTUREPIXELFORMAT;
extern const std::string KW_SHADOWTEXTURESELFSHADOW;
extern const std::string KW_SHADOWCOLOUR;
extern const std::string KW_SHADOWCASTERRENDERBACKFACES;
extern const std::string KW_SHADOWCASTERMATERIAL;

// "rendering"
extern const std::string KW_WIDTH;
extern const std::string KW_HEIGHT;
// Listed for "rendering", while the render target elements have KW_FSAA. The two are not
// interchangeable, and the compiler cannot tell them apart because both are plain strings.
extern const std::string KW_ANTIALIASING;
extern const std::string KW_FULLSCREENREFRESHRATE;
extern const std::string KW_VSYNC;
extern const std::string KW_FULLSCREEN;
extern const std::string KW_LETAPPDECIDE;
extern const std::string KW_RENDERER;

// "application"
extern const std::string KW_TITLE;
extern const std::string KW_ICON;

// "entity"
extern const std::string KW_BOUNDINGBOX;
extern const std::string KW_CASTSHADOWS;

// "camera"
extern const std::string KW_FOVY;
extern const std::string KW_NEARCLIP;
extern const std::string KW_FARCLIP;
extern const std::string KW_ASPECTRATIO;

// "light"
extern const std::string KW_TYPE;
extern const std::string KW_ENABLED;
extern const std::string KW_DIFFUSE;
extern const std::string KW_SPECULAR;
extern const std::string KW_INNERSPOTRANGE;
extern const std::string KW_OUTERSPOTRANGE;
extern const std::string KW_SPOTFALLOFF;
extern const std::string KW_POWERSCALE;
extern const std::string KW_ATTENUATION;
extern const std::string KW_SHADOWCAMERASETUP;

// "timeline"
extern const std::string KW_TIME;

// "sound"
extern const std::string KW_LOOP;
extern const std::string KW_SPATIALIZE;
extern const std::string KW_PREDEFINEDFX;
extern const std::string KW_STREAMING;
extern const std::string KW_CAPTURE;

// "rendertarget", "rendertexture"
extern const std::string KW_CUSTOM;
extern const std::string KW_PRERENDERSCRIPT;
extern const std::string KW_POSTRENDERSCRIPT;
extern const std::string KW_SWAPBUFFERS;
extern const std::string KW_PRIORITY;
// Spelled COLOR here but COLOUR in KW_COLOUR and KW_SHADOWCOLOUR, so a search for one spelling
// misses the others. Take the text from the definition, not from the identifier, since one
// differing letter makes an exact comparison fail.
extern const std::string KW_BACKGROUNDCOLOR;
extern const std::string KW_PIXELFORMAT;
extern const std::string KW_FSAA;

// "overlay"
extern const std::string KW_OVERLAYNAME;
extern const std::string KW_COPY;
extern const std::string KW_SCROLLX;
extern const std::string KW_SCROLLY;
extern const std::string KW_SCALEX;
extern const std::string KW_SCALEY;
extern const std::string KW_ROTATION;
extern const std::string KW_ZORDER;

// "text2d"
extern const std::string KW_VALUE;
extern const std::string KW_METRICSMODE;
extern const std::string KW_LEFT;
extern const std::string KW_TOP;
extern const std::string KW_CHARHEIGHT;
extern const std::string KW_SPACEWIDTH;
extern const std::string KW_FONTNAME;
extern const std::string KW_COLOUR;
extern const std::string KW_COLOURBOTTOM;
extern const std::string KW_COLOURTOP;
extern const std::string KW_TEXTALIGNMENT;
extern const std::string KW_SHOW;

// "particles", "particlesfx"
extern const std::string KW_PARTICLESNAME;
extern const std::string KW_STARTED;

// "videocapture"
extern const std::string KW_MASTER;
extern const std::string KW_SPEED;
extern const std::string KW_SELECTDIALOG;
extern const std::string KW_COMPACTDIALOG;
extern const std::string KW_SAVE;
extern const std::string KW_AUTOPLAY;

// "script"
extern const std::string KW_PAUSE;
extern const std::string KW_TRIGGER;
extern const std::string KW_FRAMERATE;
extern const std::string KW_INPUTPARAMETER;
extern const std::string KW_OUTPUTPARAMETER;
extern const std::string KW_LOCALPARAMETER;

// "viewport"
extern const std::string KW_BACKGROUND;
extern const std::string KW_DIMENSIONS;
extern const std::string KW_BGVIDEORECT;
extern const std::string KW_SCHEME;

// "texture"
extern const std::string KW_TEXTURETYPE;
extern const std::string KW_NUMMIPMAP;
extern const std::string KW_GAMMA;
extern const std::string KW_ISALPHA;
extern const std::string KW_HWGAMMA;

// Enumerated attribute values.
extern const std::string KW_POINT;
extern const std::string KW_SPOT;
extern const std::string KW_DIRECTIONAL;
extern const std::string KW_DEFAULT;
extern const std::string KW_FOCUSED;
extern const std::string KW_FOCUSEDAGGRESSIVE;
extern const std::string KW_LISPSM;
extern const std::string KW_LISPSMAGGRESSIVE;
extern const std::string KW_STENCILMODULATIVE;
extern const std::string KW_STENCILADDITIVE;
extern const std::string KW_TEXTUREMODULATIVE;
extern const std::string KW_TEXTUREADDITIVE;
extern const std::string KW_TEXTUREADDITIVEINTEGRATED;
extern const std::string KW_TEXTUREMODULATIVEINTEGRATED;
extern const std::string KW_NONE;
// An attribute value, unlike KW_LEFT, which is listed as an attribute name of "text2d". Swapping
// the two compiles without a warning and just makes the comparison test the wrong text.
extern const std::string KW_ALIGN_LEFT;
extern const std::string KW_ALIGN_RIGHT;
extern const std::string KW_ALIGN_CENTER;
extern const std::string KW_PIXEL;
extern const std::string KW_RELATIVE;
extern const std::string KW_RELATIVEASPECTADJUSTED;
// The texture constants with an underscore are attribute values. KW_TEXTURE is the element tag and
// KW_TEXTURETYPE an attribute name, so the three belong to different stages of reading an element.
extern const std::string KW_TEXTURE_1D;
extern const std::string KW_TEXTURE_2D;
extern const std::string KW_TEXTURE_3D;
extern const std::string KW_CUBEMAP;
extern const std::string KW_STRING;
extern const std::string KW_DOUBLE;
extern const std::string KW_INT;
extern const std::string KW_VECTOR3;
extern const std::string KW_QUATERNION;

// Names that the context, managers, sequenceur, animations and movable sound report.
extern const std::string KW_CONTEXT;
extern const std::string KW_BASE_MANAGER;
extern const std::string KW_EVENT_MANAGER;
extern const std::string KW_LOADER_MANAGER;
extern const std::string KW_STATE_MANAGER;
extern const std::string KW_RESOURCE_MANAGER;
extern const std::string KW_PLUGIN_MANAGER;
extern const std::string KW_DOWNLOAD_MANAGER;
extern const std::string KW_TIME_MANAGER;
extern const std::string KW_ANIMATION_MANAGER;
extern const std::string KW_SEQUENCEUR;
extern const std::string KW_ANIMATION;
// Reported names carry no inheritance. A comparison with KW_ANIMATION tests for that one text and
// cannot tell whether an object is of a more special kind, so code that handles several kinds has
// to compare with each name.
extern const std::string KW_ANIMATION_ENTITY;
extern const std::string KW_ANIMATION_SCENETTE;
extern const std::string KW_ZE_SOUND;
extern const std::string KW_GENERIC_OBJECT;

// Other constants.
extern const std::string KW_ARCHIVE_TYPE;    // Ogre archive type of packed and zipped resources
// The order of the characters is data: a character's position is its 6-bit value, with 'A' at 0,
// 'a' at 26 and '0' at 52. Three bytes make 24 bits and so four characters; reordering the text
// would change the meaning of encoded data.
extern const std::string KW_BASE64_ALPHABET;  // RFC 4648
extern const std::string KW_EMPTY;

// Pixel-format numbers of scenario files: 0 to 25, 26 for an unknown name.
const int MOX_PIXEL_FORMAT_UNKNOWN = 26;
// Test the result against MOX_PIXEL_FORMAT_UNKNOWN before using it as an index: the numbers 0 to
// 25 fill a table of 26 entries, so 26 lies one past its end. Matching is exact, so a name in
// another letter case also gives 26.
int pixelFormatFromName(const std::string& name);
// The scenario name of a number; empty for numbers without a name.
std::string pixelFormatToName(int format);

}  // namespace MOX
