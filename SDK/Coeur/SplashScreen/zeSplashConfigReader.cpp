/*
 * Reads a splash screen description from XML into a zecSplashScreen. loadSplashConfig checks and
 * parses the file, then a SplashReader walks the root's children in document order and fills in
 * the window, the progress bar and the steps with their image and text sequences. Order matters: a
 * step takes the top-level bar read before it, and a unit starts as a copy of the unit before it.
 * Most bad attributes are logged and leave a default or inherited value, so a file with mistakes
 * still loads as far as it can. Picture files are decoded during the walk, under limits per
 * picture and for the whole configuration.
 */
#include "Coeur/SplashScreen/zeSplashConfigReader.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "Coeur/Base/zeResult.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Image/zeBitmap.h"
#include "Coeur/Image/zeJpeg.h"
#include "Coeur/Log/zeLogManager.h"
#include "Coeur/Log/zeXmlText.h"
#include "Coeur/System/zeFile.h"

namespace ZE {

namespace {

// Shared by all readers in the process and atomic, so that loads on several threads don't hand out
// the same number.
std::atomic<unsigned int> g_autoIdentifiers{0};

// The number is in hexadecimal with at least four digits: the first identifier is zeautogenid0001,
// the tenth zeautogenid000a.
std::string automaticIdentifier() {
    std::string id;
    formatString(id, "zeautogenid%04x", ++g_autoIdentifiers);
    return id;
}

std::string upperCased(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads an attribute as a number within [low, high]; false when it is missing or
// out of range (logged), so that the value keeps its default or inheritance.
bool readReal(const TiXmlElement& element, const char* name, double low, double high, double& value) {
    const char* text = element.Attribute(name);
    if (text == nullptr) return false;
    // strtod stops at the first character that doesn't fit, so "12px" reads as 12 and text without
    // a number as 0. It also accepts "nan" and "inf", hence the isfinite test.
    const double read = std::strtod(text, nullptr);
    if (!std::isfinite(read) || read < low || read > high) {
        ZE_LOG_WARNING("[splash] : Load warning : %s is out of range for the %s attribute of %s.", text, name,
                       element.Value());
        return false;
    }
    value = read;
    return true;
}

// The range is checked on the real number before the fraction is dropped: 10.9 becomes 10, while
// -0.5 is refused when low is 0. As the bounds are ints, the cast can't overflow.
bool readInteger(const TiXmlElement& element, const char* name, int low, int high, int& value) {
    double read = 0.0;
    if (!readReal(element, name, low, high, read)) return false;
    value = static_cast<int>(read);
    return true;
}

// Coordinates and sizes.
bool readPosition(const TiXmlElement& element, const char* name, double& value) {
    return readReal(element, name, -ZE_SPLASH_MAX_SIDE, ZE_SPLASH_MAX_SIDE, value);
}
bool readPosition(const TiXmlElement& element, const char* name, int& value) {
    return readInteger(element, name, -ZE_SPLASH_MAX_SIDE, ZE_SPLASH_MAX_SIDE, value);
}
bool readSize(const TiXmlElement& element, const char* name, double& value) {
    return readReal(element, name, 0, ZE_SPLASH_MAX_SIDE, value);
}
bool readSeconds(const TiXmlElement& element, const char* name, double& value) {
    return readReal(element, name, -ZE_SPLASH_MAX_SECONDS, ZE_SPLASH_MAX_SECONDS, value);
}

// Hands back the raw text as well, for the caller's log message. It is null when the attribute is
// missing, and otherwise points into the XML document.
zeSplashBool readBool(const TiXmlElement& element, const char* name, const char** text) {
    *text = element.Attribute(name);
    return parseSplashBool(*text);
}

// An attribute that is present always replaces the colour, even when its text holds no number,
// which gives 0. Only a missing one keeps the old value.
bool readColour(const TiXmlElement& element, const char* name, uint32_t& colour) {
    const char* text = element.Attribute(name);
    if (text == nullptr) return false;
    colour = parseSplashColour(text);
    return true;
}

// "evol_param": time when missing; any word but time or progress is logged.
zeSplashEvolution readEvolution(const TiXmlElement& element) {
    const char* text = element.Attribute("evol_param");
    if (text == nullptr) return zeSplashEvolution::Time;
    const std::string word = upperCased(text);
    if (word == "PROGRESS") return zeSplashEvolution::Progress;
    if (word != "TIME")
        ZE_LOG_WARNING("Load warning : %s isn't a valid attribute value for evol_param. The evol_param attribute will "
                       "be set to \"time\"",
                       text);
    return zeSplashEvolution::Time;
}

// Holds the state of one load: the folder for relative picture paths, the current top-level bar
// and the count of pixels decoded. Use a new reader for each file.
class SplashReader {
public:
    SplashReader(const std::wstring& path, zecSplashScreen& splash) : m_splash(splash) {
        // The separator is kept so that a location can be appended directly: "data/splash.xml"
        // gives "data/". A bare file name gives an empty folder.
        const size_t slash = path.find_last_of(L"/\\");
        m_folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    }

    void read(const TiXmlElement& root) {
        for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
            const std::string name = child->Value();
            if (name == "window") {
                readWindow(*child);
            } else if (name == "progressbar") {
                // A new object each time, so that steps already read keep the bar they were given.
                m_topBar = std::make_shared<zesSplashProgressBar>();
                readBar(*child, *m_topBar, true);
            } else if (name == "step") {
                readStep(*child);
            }
        }
    }

private:
    void readWindow(const TiXmlElement& element) {
        // Starting from 0 makes a missing or refused size look the same as an explicit zero, which
        // is an error below.
        int width = 0, height = 0;
        readInteger(element, "width", 0, ZE_SPLASH_MAX_SIDE, width);
        readInteger(element, "height", 0, ZE_SPLASH_MAX_SIDE, height);
        m_splash.width = width;
        m_splash.height = height;
        // Only the window's remaining attributes are skipped; the caller goes on with the bars and
        // steps.
        if (width == 0 || height == 0) {
            ZE_LOG_ERROR("[splash] : Error in loading splash screen config: the width or the heigth of the splash "
                         "window have been set to zero.");
            return;
        }
        struct Flag {
            const char* attribute;
            const char* shown;
            bool* value;
        };
        // The order counts, as the first invalid flag ends the method: a bad "show" leaves
        // transparency already applied, but showBackground and the background colour untouched.
        const Flag flags[] = {{"transparency", "transparency", &m_splash.transparency},
                              {"show", "show", &m_splash.show},
                              {"show_background", "showbackground", &m_splash.showBackground}};
        for (const Flag& flag : flags) {
            const char* text = nullptr;
            const zeSplashBool value = readBool(element, flag.attribute, &text);
            if (value == zeSplashBool::Invalid) {
                ZE_LOG_ERROR("[splash] : Error in loading splash screen config: cannot unserstand: %s value for %s "
                             "attribute",
                             text, flag.shown);
                return;
            }
            if (value != zeSplashBool::Missing) *flag.value = value == zeSplashBool::True;
        }
        readColour(element, "backgroundcolor", m_splash.backgroundColour);
    }

    // A bar's attributes; topLevel gives the defaults and failures of a top-level bar.
    void readBar(const TiXmlElement& element, zesSplashProgressBar& bar, bool topLevel) {
        // The size is taken from the current rectangle before x and y change, so that moving a bar
        // keeps its size. A bar from 10 to 110 given only x="50" ends up from 50 to 150.
        double width = bar.right - bar.x, height = bar.bottom - bar.y;
        readPosition(element, "x", bar.x);
        readPosition(element, "y", bar.y);
        readSize(element, "width", width);
        readSize(element, "height", height);
        bar.right = bar.x + width;
        bar.bottom = bar.y + height;
        readColour(element, "backgroundcolor", bar.backgroundColour);
        readColour(element, "color", bar.colour);
        const char* text = nullptr;
        zeSplashBool value = readBool(element, "show", &text);
        if (value == zeSplashBool::Invalid) {
            ZE_LOG_ERROR("%sError in loading splash screen config: cannot unserstand: %s value for show attribute",
                         topLevel ? "" : "[splash] : ", text);
            // An invalid word hides the bar. For a step's bar it also ends the reading, so the
            // attributes below keep their values; a top-level bar reads on.
            bar.show = false;
            if (!topLevel) return;
        } else if (value != zeSplashBool::Missing) {
            bar.show = value == zeSplashBool::True;
        }
        value = readBool(element, "showbackground", &text);
        if (value == zeSplashBool::Invalid) {
            ZE_LOG_ERROR("[splash] : Error in loading splash screen config: cannot unserstand: %s value for "
                         "showbackground attribute",
                         text);
            bar.showBackground = false;
            if (!topLevel) return;
        } else if (value != zeSplashBool::Missing) {
            bar.showBackground = value == zeSplashBool::True;
        }
        bar.evolution = readEvolution(element);
        value = readBool(element, "loop", &text);
        if (value == zeSplashBool::Invalid)
            ZE_LOG_WARNING("Load warning : Cannot convert %s to a boolean value for loop attribute.", text);
        // A missing attribute means looping for a top-level bar and no looping for a step's bar.
        // An invalid word means no looping for both.
        bar.loop = value == zeSplashBool::Missing ? topLevel : value == zeSplashBool::True;
        // Without a usable duration the loop value just read is replaced too: a top-level bar
        // loops over 5 seconds, a step's bar gets 0 seconds and no loop.
        if (!readSeconds(element, "duration", bar.duration)) {
            ZE_LOG_WARNING("progress duration haven't been precised, so it's impossible to loop.");
            bar.loop = topLevel;
            bar.duration = topLevel ? 5.0 : 0.0;
        }
    }

    void readStep(const TiXmlElement& element) {
        zesSplashStep step;
        // This shares the bar and doesn't copy it: a progressbar element inside the step edits the
        // same object that other steps may hold. Without a top-level bar so far, the step gets one
        // of its own.
        step.bar = m_topBar ? m_topBar : std::make_shared<zesSplashProgressBar>();
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
            const std::string name = child->Value();
            if (name == "image_sequence") {
                zesSplashImageSequence sequence;
                if (readSequence(*child, "image", sequence)) step.images.push_back(std::move(sequence));
            } else if (name == "text_sequence") {
                zesSplashTextSequence sequence;
                if (readSequence(*child, "text", sequence)) step.texts.push_back(std::move(sequence));
            } else if (name == "progressbar") {
                readBar(*child, *step.bar, false);
            } else {
                ZE_LOG_WARNING("[splash] : Load warning : %s isn't a valid sub-section of a step section",
                               name.c_str());
            }
        }
        // A step needs at least one sequence with units; one that has only a progressbar is
        // dropped.
        if (!step.images.empty() || !step.texts.empty()) m_splash.steps.push_back(std::move(step));
    }

    // Serves both kinds of sequence: the type of Unit selects the readUnit overload, and unitName
    // is the child element it accepts. Returns false when no unit was found, and the caller then
    // discards the sequence.
    template <class Unit>
    bool readSequence(const TiXmlElement& element, const char* unitName, zesSplashSequence<Unit>& sequence) {
        const char* id = element.Attribute("ID");
        sequence.id = id != nullptr ? id : automaticIdentifier();
        sequence.evolution = readEvolution(element);
        const char* text = nullptr;
        zeSplashBool value = readBool(element, "show", &text);
        if (value == zeSplashBool::Invalid)
            ZE_LOG_WARNING("Load warning : Cannot convert %s to a boolean value for show attribute.", text);
        // Missing and invalid words both count as shown; only "false" hides the sequence. For loop
        // below it is the reverse: only "true" turns it on.
        sequence.show = value != zeSplashBool::False;
        value = readBool(element, "loop", &text);
        if (value == zeSplashBool::Invalid)
            ZE_LOG_WARNING("Load warning : Cannot convert %s to a boolean value for loop attribute.", text);
        sequence.loop = value == zeSplashBool::True;
        if (!readSeconds(element, "duration", sequence.duration)) {
            ZE_LOG_WARNING("Sequence duration haven't been precised, so it's impossible to loop.");
            sequence.loop = false;
            sequence.duration = 0.0;
        }
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
            // The std::string makes this a comparison of characters; two plain char pointers would
            // be compared by address.
            if (unitName != std::string(child->Value())) {
                ZE_LOG_WARNING("Load warning : %s isn't a valid sub-section of an %s sequence section", child->Value(),
                               unitName);
                continue;
            }
            // Missing attributes take the previous unit's values.
            const bool inherited = !sequence.units.empty();
            // Copying the whole previous unit is what makes attributes inherit. After an image
            // with x="10" y="20", one with only x="30" sits at 30, 20 and keeps the same picture.
            Unit unit = inherited ? sequence.units.back() : Unit();
            readUnit(*child, unit, inherited);
            sequence.units.push_back(std::move(unit));
        }
        return !sequence.units.empty();
    }

    void readUnit(const TiXmlElement& element, zesSplashImage& image, bool) {
        readPosition(element, "x", image.x);
        readPosition(element, "y", image.y);
        readInteger(element, "width", 0, ZE_SPLASH_MAX_SIDE, image.width);
        readInteger(element, "height", 0, ZE_SPLASH_MAX_SIDE, image.height);
        readReal(element, "scalex", 0.0, ZE_SPLASH_MAX_SCALE, image.scaleX);
        readReal(element, "scaley", 0.0, ZE_SPLASH_MAX_SCALE, image.scaleY);
        const char* text = nullptr;
        const zeSplashBool show = readBool(element, "show", &text);
        if (show != zeSplashBool::Missing) image.show = show != zeSplashBool::False;
        readSeconds(element, "evolutionstep", image.evolutionStep);
        // The location has to come last: a successful load replaces width and height with the
        // picture's own size. The width and height attributes therefore count only when the load
        // fails or the unit inherits its picture.
        if (const char* location = element.Attribute("location")) {
            // Drops the inherited picture first, so that a failed load leaves the unit without one
            // instead of showing the previous image.
            image.picture.reset();
            loadPicture(utf8OrLatin1ToWide(location), image);
        }
    }

    void readUnit(const TiXmlElement& element, zesSplashText& unit, bool inherited) {
        // The detour through wide characters turns Latin-1 input into UTF-8, so the stored text
        // has one encoding.
        if (const char* value = element.Attribute("value")) unit.text = wideToUtf8(utf8OrLatin1ToWide(value));
        const char* text = nullptr;
        const zeSplashBool show = readBool(element, "show", &text);
        if (show != zeSplashBool::Missing) unit.show = show != zeSplashBool::False;
        readSeconds(element, "evolutionstep", unit.evolutionStep);
        readPosition(element, "left", unit.left);
        readPosition(element, "top", unit.top);
        readPosition(element, "right", unit.right);
        readPosition(element, "bottom", unit.bottom);
        // Fonts are shared between units and const, so the changes are made on a copy.
        zesSplashFont font = unit.font ? *unit.font : zesSplashFont();
        readInteger(element, "size", 1, ZE_SPLASH_MAX_FONT_SIZE, font.size);
        if (const char* face = element.Attribute("font")) font.face = face;
        struct Style {
            const char* attribute;
            bool* value;
        };
        const Style styles[] = {{"italic", &font.italic},
                                {"bold", &font.bold},
                                {"underlined", &font.underlined},
                                {"strikeout", &font.strikeout}};
        for (const Style& style : styles) {
            const zeSplashBool value = readBool(element, style.attribute, &text);
            // Missing and invalid words both keep the inherited style, without a log entry.
            if (value == zeSplashBool::True || value == zeSplashBool::False) *style.value = value == zeSplashBool::True;
        }
        readColour(element, "color", unit.colour);
        // A unit whose font comes out equal to the inherited one keeps sharing that object; a new
        // one is made only for a first unit, a missing font or a real difference.
        if (!inherited || !unit.font || !unit.font->sameAs(font))
            unit.font = std::make_shared<const zesSplashFont>(font);
    }

    void loadPicture(std::wstring path, zesSplashImage& image) {
        // The path is tried as given first, which for a relative one depends on the working
        // directory, and then from the configuration's folder.
        if (!isFile(path)) {
            path = m_folder + path;
            getFullPath(path);
        }
        const std::string shown = wideToUtf8(path);
        if (!isFile(path)) {
            ZE_LOG_WARNING("[splash] : Cannot load image %s, it doesn't exist.", shown.c_str());
            return;
        }
        const std::string upper = upperCased(shown);
        const bool bmp = upper.find(".BMP") != std::string::npos;
        if (!bmp && upper.find(".JPG") == std::string::npos && upper.find(".JPEG") == std::string::npos) {
            ZE_LOG_ERROR("[splash] Cannot load image: %s", shown.c_str());
            return;
        }
        uint64_t bytes = 0;
        std::shared_ptr<zesSplashPicture> picture;
        // The size is checked before decoding, so an oversized file is never handed to a reader.
        if (getFileSize(path, &bytes) == 0 && bytes <= static_cast<uint64_t>(ZE_SPLASH_MAX_PICTURE_BYTES)) {
            zesBitmap* bitmap = bmp ? readBmpFile(path) : readJpegFile(path);
            picture = convert(bitmap);
            // convert copies the pixels, so the decoded bitmap isn't needed after it.
            releaseBitmap(&bitmap);
        }
        // Returning here leaves image.width and image.height as the attributes or the previous
        // unit set them.
        if (!picture) {
            ZE_LOG_WARNING("[splash] : Cannot load image %s", shown.c_str());
            return;
        }
        image.width = picture->width;
        image.height = picture->height;
        image.picture = std::move(picture);
    }

    // The record's pixels as the painter takes them; null past the size limits.
    std::shared_ptr<zesSplashPicture> convert(const zesBitmap* bitmap) {
        if (bitmap == nullptr) return nullptr;
        const int width = bitmap->info.width, height = bitmap->info.height;
        // Depths of 8, 24 and 32 bits give 1, 3 and 4 and are accepted; 16 bits gives 2 and is
        // refused below.
        const int bytesPerPixel = bitmap->info.bitCount / 8;
        // Widened before multiplying, since the sides haven't been checked yet and their product
        // could overflow an int.
        const long long pixels = static_cast<long long>(width) * height;
        if (width <= 0 || height <= 0 || width > ZE_SPLASH_MAX_SIDE || height > ZE_SPLASH_MAX_SIDE ||
            pixels > ZE_SPLASH_MAX_PICTURE_PIXELS || m_pixelsLoaded + pixels > ZE_SPLASH_MAX_TOTAL_PIXELS ||
            (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4))
            return nullptr;
        const uint32_t rowLength = bitmapRowLength(*bitmap);
        // Rows may carry padding but must hold all their pixels, or the copy below would read past
        // them. Ten pixels of 3 bytes need 30, so a row length of 32 passes and 28 doesn't.
        if (rowLength < static_cast<uint32_t>(width * bytesPerPixel)) return nullptr;
        auto picture = std::make_shared<zesSplashPicture>();
        picture->width = width;
        picture->height = height;
        picture->pixels.resize(static_cast<size_t>(pixels));
        for (int row = 0; row < height; ++row) {
            // The source is stored bottom row first and the target top row first: with a height of
            // 3, target row 0 comes from source row 2.
            const uint8_t* source = bitmap->pixels + static_cast<size_t>(height - 1 - row) * rowLength;
            uint32_t* target = picture->pixels.data() + static_cast<size_t>(row) * width;
            for (int column = 0; column < width; ++column, source += bytesPerPixel) {
                const uint32_t blue = source[0];
                // Source pixels are in blue, green, red order, and a fourth byte is ignored. The
                // bytes 0x10, 0x20, 0x30 become 0x302010; a single-byte pixel is used as a grey
                // level for all three.
                const uint32_t green = bytesPerPixel == 1 ? blue : source[1];
                const uint32_t red = bytesPerPixel == 1 ? blue : source[2];
                target[column] = (red << 16) | (green << 8) | blue;
            }
        }
        // Counted only for pictures that were converted. A file named by two units is decoded and
        // counted twice.
        m_pixelsLoaded += pixels;
        return picture;
    }

    // Not owned; the splash screen must outlive the reader.
    zecSplashScreen& m_splash;
    // Ends with its separator, or is empty.
    std::wstring m_folder;
    // Null until a top-level progressbar has been read.
    std::shared_ptr<zesSplashProgressBar> m_topBar;
    // Total over the whole configuration, held under ZE_SPLASH_MAX_TOTAL_PIXELS by convert.
    long long m_pixelsLoaded = 0;
};

}  // namespace

// Letter case is ignored but spaces are not trimmed: "True" is accepted, while " true", "1" and an
// empty value are Invalid.
zeSplashBool parseSplashBool(const char* text) {
    if (text == nullptr) return zeSplashBool::Missing;
    const std::string word = upperCased(text);
    if (word == "TRUE") return zeSplashBool::True;
    if (word == "FALSE") return zeSplashBool::False;
    return zeSplashBool::Invalid;
}

// Takes up to three decimal numbers separated by commas, with braces and blanks ignored; missing
// ones are 0. The first number goes to the lowest byte, so "{255, 128, 0}" gives 0x0080FF. This
// byte order is the reverse of the picture pixels, which have red in the highest of the three.
uint32_t parseSplashColour(const std::string& text) {
    std::string cleaned;
    for (char c : text)
        if (c != '{' && c != '}' && c != ' ' && c != '\t') cleaned += c;
    uint32_t parts[3] = {0, 0, 0};
    size_t count = 0;
    size_t start = 0;
    while (start <= cleaned.size() && count < 3) {
        size_t comma = cleaned.find(',', start);
        if (comma == std::string::npos) comma = cleaned.size();
        // Empty fields are skipped without using up a part, so ",,7" puts 7 into the first one.
        if (comma > start) {
            const long long value = std::strtoll(cleaned.substr(start, comma - start).c_str(), nullptr, 10);
            // Taken as an unsigned number: negative values are large, and all are limited to 255.
            const unsigned long long asUnsigned = static_cast<unsigned long long>(value);
            parts[count++] = static_cast<uint32_t>(std::min<unsigned long long>(asUnsigned, 255));
        }
        // After the last field this is one past the end of the text, which ends the loop.
        start = comma + 1;
    }
    return parts[0] | (parts[1] << 8) | (parts[2] << 16);
}

// Fails, with the splash untouched, when the file can't be read, is too large, isn't valid XML or
// has no splash element. Beyond that point it answers ZE_OK whatever the attributes hold. Values
// are laid over those already in the splash and steps are appended, so pass a fresh object for a
// clean load.
int loadSplashConfig(const std::wstring& path, zecSplashScreen& splash) {
    const std::string shown = wideToUtf8(path);
    uint64_t bytes = 0;
    std::string text;
    std::string problem;
    // The first problem found is the one reported, and the size is tested before the content is
    // read into memory.
    if (getFileSize(path, &bytes) != 0)
        problem = "the file cannot be read";
    else if (bytes > static_cast<uint64_t>(ZE_SPLASH_MAX_FILE_BYTES))
        problem = "the file is larger than 1 MiB";
    else if (readFileToString(path, text) != 0)
        problem = "the file cannot be read";
    TiXmlDocument document;
    if (problem.empty() && !parseXmlText(document, text)) problem = document.ErrorDesc();
    if (!problem.empty()) {
        ZE_LOG_ERROR("[splash] : Load error : invalid XML : %s", (problem + " (" + shown + ")").c_str());
        return ZE_FAILED;
    }
    const TiXmlElement* root = document.FirstChildElement("splash");
    if (root == nullptr) {
        ZE_LOG_WARNING("[splash] : Load warning : no kelvra data in file %s", shown.c_str());
        return ZE_FAILED;
    }
    // The reader lives only for this statement, while the document still exists; it copies the
    // texts it keeps, so the splash doesn't depend on the document afterwards.
    SplashReader(path, splash).read(*root);
    return ZE_OK;
}

}  // namespace ZE
