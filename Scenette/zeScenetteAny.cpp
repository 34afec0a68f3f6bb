/*
 * Converts property values to and from text and manages the storage of the holder that carries
 * them. Each value type has a write and a read overload. The enumerations share word tables, where
 * a word's position is the enumerator's value. The holder reaches these overloads through its
 * stored Value: parse reads from a reused per-thread stream, text writes to a fresh one, and both
 * set boolalpha because the bool overloads follow the stream's flag.
 */
#include "Scenette/zeScenette.h"

namespace ZE {
namespace zenScenetteText {
namespace {

// Extracts into a copy, so a failed extraction leaves the value as it was.
template <typename T>
void readScalar(std::istream& in, T& value) {
    // The copy matters because a failed numeric extraction stores zero in its target.
    T read{};
    if (in >> read) value = read;
}

// A value outside the table still writes a word: the second of a two-word table, otherwise the
// first. A light type of 7 gives "point", a blend of 7 gives "average".
template <typename Enum, size_t N>
void writeWord(std::ostream& out, Enum value, const char* const (&words)[N]) {
    const auto index = static_cast<int32_t>(value);
    if (index >= 0 && static_cast<size_t>(index) < N) out << words[index];
    else out << words[N == 2 ? 1 : 0];
}

// The matching index becomes the value, so "spot" at index 1 gives kSpot. An unknown or empty word
// throws and leaves the value unchanged.
template <typename Enum, size_t N>
void readWord(const std::string& word, Enum& value, const char* const (&words)[N], const char* error) {
    for (size_t i = 0; i < N; ++i) {
        if (word == words[i]) {
            value = static_cast<Enum>(i);
            return;
        }
    }
    throw zecScenette::Exception(error);
}

template <typename Enum, size_t N>
void readWord(std::istream& in, Enum& value, const char* const (&words)[N], const char* error) {
    std::string word;
    in >> word;
    readWord(word, value, words, error);
}

// Each table must follow its enumeration's order, from 0 without gaps.
const char* const kModes[] = {"relative", "absolute"};
const char* const kBlends[] = {"cumulative", "average"};
const char* const kLightTypes[] = {"point", "spot", "directional"};
const char* const kProjections[] = {"perspective", "orthographic"};
const char* const kTechniques[] = {"none", "texture additive", "texture modulative", "stencil additive",
                                   "stencil modulative"};
const char* const kSetups[] = {"uniform", "focus", "lispsm"};

}  // namespace

void write(std::ostream& out, bool value) { out << value; }
void write(std::ostream& out, int value) { out << value; }
void write(std::ostream& out, unsigned int value) { out << value; }
void write(std::ostream& out, float value) { out << value; }
void write(std::ostream& out, const std::string& value) { out << value; }
void write(std::ostream& out, E::BindingMode value) { writeWord(out, value, kModes); }
void write(std::ostream& out, E::EntityBlend value) { writeWord(out, value, kBlends); }
void write(std::ostream& out, E::LightType value) { writeWord(out, value, kLightTypes); }
void write(std::ostream& out, E::CameraProjection value) { writeWord(out, value, kProjections); }
void write(std::ostream& out, E::ShadowTechnique value) {
    // The bound 5 must stay equal to the length of kTechniques.
    const auto index = static_cast<int32_t>(value);
    out << kTechniques[index >= 0 && index < 5 ? index : 0];
}
void write(std::ostream& out, E::ShadowCameraSetup value) { writeWord(out, value, kSetups); }

void read(std::istream& in, bool& value) { readScalar(in, value); }
void read(std::istream& in, int& value) { readScalar(in, value); }
void read(std::istream& in, unsigned int& value) { readScalar(in, value); }
void read(std::istream& in, float& value) { readScalar(in, value); }
void read(std::istream& in, double& value) { readScalar(in, value); }
void read(std::istream& in, std::string& value) { readScalar(in, value); }
void read(std::istream& in, E::BindingMode& value) { readWord(in, value, kModes, "Invalid binding mode"); }
void read(std::istream& in, E::EntityBlend& value) { readWord(in, value, kBlends, "Invalid animation mode"); }
void read(std::istream& in, E::LightType& value) { readWord(in, value, kLightTypes, "Invalid light type"); }
void read(std::istream& in, E::CameraProjection& value) {
    readWord(in, value, kProjections, "Invalid camera projection type");
}
void read(std::istream& in, E::ShadowTechnique& value) {
    std::string word;
    in >> word;
    // Every technique but "none" has two words. They are rejoined with one blank, so extra spacing
    // in the text still matches.
    if (word != "none") {
        std::string second;
        in >> second;
        word += ' ' + second;
    }
    readWord(word, value, kTechniques, "Invalid shadow technique");
}
void read(std::istream& in, E::ShadowCameraSetup& value) {
    readWord(in, value, kSetups, "Invalid shadow camera setup");
}

}  // namespace zenScenetteText

zecScenette::Any& zecScenette::Any::operator=(const Any& other) {
    if (this == &other) return *this;
    // Copying first keeps the old value if the copy throws, and keeps other readable even if it
    // lives inside the value being replaced.
    Any copy(other);
    return *this = std::move(copy);
}

zecScenette::Any& zecScenette::Any::operator=(Any&& other) noexcept {
    if (this == &other) return *this;
    // take overwrites m_content without destroying it, so the old value must go first.
    reset();
    take(other);
    return *this;
}

void zecScenette::Any::reset() noexcept {
    // An inline value occupies m_room, so only its destructor may run. An empty holder takes the
    // delete branch, where null does nothing.
    if (isInline())
        m_content->~Value();
    else
        delete m_content;
    m_content = nullptr;
}

void zecScenette::Any::take(Any& other) noexcept {
    // An empty source also comes this way and leaves both holders empty.
    if (!other.isInline()) {
        m_content = other.m_content;
        other.m_content = nullptr;
        return;
    }
    // An inline value cannot hand over its pointer, which points into the other holder's room.
    m_content = other.m_content->moveTo(m_room);
    other.reset();
}

namespace {

// Reads a text in place, without copying it.
class TextBuffer : public std::streambuf {
public:
    // The buffer keeps pointers into the text, which must outlive the reading.
    void reset(const char* text, size_t size) {
        char* begin = const_cast<char*>(text);
        setg(begin, begin, begin + size);
    }
};

}  // namespace

std::istream& sceneTextStream(const char* text, size_t size) {
    static thread_local TextBuffer buffer;
    static thread_local std::istream in(&buffer);
    buffer.reset(text, size);
    // The previous read may have left the end or fail state set, which would make the next
    // extraction fail.
    in.clear();
    in >> std::boolalpha;
    return in;
}

void zecScenette::Any::parse(const char* text, size_t size) {
    // The held type selects the reader: an int 5 becomes 7 from "7" but stays 5 from "abc".
    if (m_content) m_content->read(sceneTextStream(text, size));
}

std::string zecScenette::Any::text() const {
    if (!m_content) return std::string();
    std::ostringstream out;
    out << std::boolalpha;
    m_content->write(out);
    return out.str();
}

}  // namespace ZE
