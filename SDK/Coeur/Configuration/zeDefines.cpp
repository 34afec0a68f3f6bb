/*
 * Runs a small text-replacement language over script lines. Each line goes through processLine,
 * which either changes the process-wide list of defines or applies the list to the line. The
 * list's order matters, since each define works on the text left by those before it. Push and pop
 * lengthen and shorten a replacement like a stack. Problems are reported as warnings and the
 * offending operation is skipped.
 */
#include "Coeur/Configuration/zeDefines.h"

#include <list>

#include "Coeur/Base/zeString.h"
#include "Coeur/Configuration/zeLegacyStringTools.h"
#include "Coeur/Error/zeErrorReporter.h"

namespace ZE {

namespace {

const char* const kSource = ".\\Config\\zeDefines";
constexpr int kMaxPushLevel = 32;
// directiveOf's answer for a line that is no directive.
constexpr int kNoDirective = -1;

// One pattern with its replacement. The first pushLevel entries of pushedLengths hold the sizes of
// the pieces appended by pushes, the newest last, so a pop knows how much to cut off.
struct Define {
    std::string pattern;
    std::string replacement;
    int pushedLengths[kMaxPushLevel] = {};
    int pushLevel = 0;
};

std::list<Define>& defines() {
    // Built on first use, so it is ready even for calls made during static initialisation.
    static std::list<Define> list;
    return list;
}

std::list<Define>::iterator find(const std::string& name) {
    std::list<Define>& list = defines();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->pattern == name) return it;
    return list.end();
}

void warn(int line, const char* format, const std::string& name) {
    reportError(ZE_LEGACY_WARNING_1, line, kSource, format, name.c_str());
}

void push(const std::string& name, const std::string* value) {
    const auto it = find(name);
    if (it == defines().end()) {
        reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource,
                    "[define_push] ERROR: define %s not found in list of previous defines", name.c_str());
        return;
    }
    // An empty piece is refused because pop treats a recorded length of zero as an internal error.
    if (value == nullptr || value->empty()) {
        reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource, "[define_push] %s : ERROR: You pushed nothing !",
                    name.c_str());
        return;
    }
    if (it->pushLevel >= kMaxPushLevel) {
        reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource,
                    "[define_push] %s %s : ERROR: Maximum Push Level Reached : %d. There must be a problem in your "
                    "script. Did you forget to [define_pop] ?",
                    name.c_str(), value->c_str(), kMaxPushLevel);
        return;
    }
    // Pushing "cd" onto "ab" gives "abcd" and records 2; the matching pop cuts two characters and
    // gives "ab" again.
    it->replacement += *value;
    it->pushedLengths[it->pushLevel++] = static_cast<int>(value->size());
}

void pop(const std::string& name) {
    const auto it = find(name);
    if (it == defines().end()) {
        reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource,
                    "[define_pop] ERROR: define %s not found in list of previous defines", name.c_str());
        return;
    }
    if (it->pushLevel == 0) {
        warn(__LINE__, "[define_pop] %s : Warning : you tried to pop too far", name);
        return;
    }
    const size_t length = static_cast<size_t>(it->pushedLengths[--it->pushLevel]);
    if (length == 0) {
        warn(__LINE__, "[define_pop] %s : INTERNAL_ERROR: tried to pop zero length string", name);
        return;
    }
    // A plain define may have set a shorter text since the push, so the cut is limited to what is
    // there; otherwise the subtraction would wrap around.
    it->replacement.erase(it->replacement.size() - std::min(length, it->replacement.size()));
}

// The directive word of a line (compared without regard to case), in the order they are tested;
// kNoDirective for none.
int directiveOf(const std::string& upper, bool& resolved) {
    resolved = false;
    // The line must already be in upper case. The closing bracket is part of each word, so
    // "[DEFINE]" does not match "[DEFINE_PUSH]"; the order decides only for a line that holds
    // several. The word may stand anywhere in the line.
    if (upper.find("[DEFINE]") != std::string::npos) return ZE_DEFINE;
    if (upper.find("[DEFINE_FIRST]") != std::string::npos) return ZE_DEFINE_FIRST;
    if (upper.find("[DEFINE_RESOLVED]") != std::string::npos) {
        resolved = true;
        return ZE_DEFINE;
    }
    if (upper.find("[DEFINE_PUSH]") != std::string::npos) return ZE_DEFINE_PUSH;
    if (upper.find("[DEFINE_POP]") != std::string::npos) return ZE_DEFINE_POP;
    return kNoDirective;
}

}  // namespace

void updateDefine(const std::string& name, const std::string* value, int kind) {
    if (name.empty()) return;
    // Push and pop leave before the null test below, where a missing value means removal.
    if (kind == ZE_DEFINE_PUSH) return push(name, value);
    if (kind == ZE_DEFINE_POP) return pop(name);
    const auto it = find(name);
    if (value == nullptr) {
        if (it != defines().end()) defines().erase(it);
        return;
    }
    if (it != defines().end()) {
        // An existing define keeps its place in the list, even for ZE_DEFINE_FIRST, and only its
        // text changes.
        it->replacement = *value;
        return;
    }
    Define define;
    define.pattern = name;
    define.replacement = *value;
    if (kind == ZE_DEFINE_FIRST) defines().push_front(define);
    else defines().push_back(define);
}

void applyDefines(std::string& text) {
    // Each define passes over the text once, in list order. With A to B before B to C, "A" ends as
    // "C"; in the opposite order it ends as "B".
    for (const Define& define : defines()) {
        if (define.pattern.empty()) continue;
        size_t at = text.find(define.pattern);
        if (at == std::string::npos) continue;
        // Replacements are not scanned again, so a replacement holding its own pattern ends.
        std::string replaced;
        size_t from = 0;
        for (; at != std::string::npos; at = text.find(define.pattern, from)) {
            // Defines that each double a text would let a few lines fill the memory.
            if (replaced.size() + (at - from) + define.replacement.size() + (text.size() - at - define.pattern.size()) >
                kMaxDefinedLine) {
                reportError(ZE_LEGACY_WARNING_1, __LINE__, kSource,
                            "[define] %s : ERROR: the line grows beyond %u characters, replacing stops",
                            define.pattern.c_str(), static_cast<unsigned>(kMaxDefinedLine));
                // Replacements already made are kept, the rest is copied as it was, and the
                // remaining defines are not applied to this line.
                text = replaced + text.substr(from);
                return;
            }
            replaced.append(text, from, at - from);
            replaced += define.replacement;
            // The search goes on behind the match in the old text. For "aXb" with X to "XX", "a"
            // and "XX" are copied, from becomes 2, and the tail "b" completes "aXXb".
            from = at + define.pattern.size();
        }
        replaced.append(text, from, std::string::npos);
        text.swap(replaced);
    }
}

const std::string* findDefine(const std::string& name) {
    const auto it = find(name);
    // The pointer leads into the list itself and is valid only until that define is removed or the
    // list is freed.
    return it == defines().end() ? nullptr : &it->replacement;
}

bool processLine(std::string& line) {
    blankControlCharacters(line);
    // True means the line is content for the caller to use; comments and directives give false.
    if (!line.empty() && line[0] == '#') return false;
    // The upper-case copy serves only to recognise the directive, so names and values keep their
    // case.
    std::string upper = line;
    toUpperCase(upper);
    bool resolved = false;
    const int kind = directiveOf(upper, resolved);
    if (kind == kNoDirective) {
        applyDefines(line);
        return true;
    }
    std::string name, value;
    if (splitKeyValueExtra(line, name, value)) {
        // Noted before the defines are applied, so a value that they reduce to nothing still
        // defines an empty replacement. Only a value empty from the start removes the define.
        const bool hasValue = !value.empty();
        // A resolved define takes the other defines' texts as they are now, so changing those
        // later does not affect it.
        if (resolved) applyDefines(value);
        updateDefine(name, hasValue ? &value : nullptr, kind);
    }
    return false;
}

void freeDefines() { defines().clear(); }

}  // namespace ZE
