#pragma once
// The process-wide list of defines of the line-oriented configuration format:
// directive lines ([DEFINE], [DEFINE_FIRST], [DEFINE_RESOLVED], [DEFINE_PUSH],
// [DEFINE_POP]) change the list, every other line has the defines applied.

#include <cstddef>
#include <string>

namespace ZE {

enum zeDefineKind { ZE_DEFINE = 0, ZE_DEFINE_FIRST = 1, ZE_DEFINE_PUSH = 2, ZE_DEFINE_POP = 3 };

// Blanks control characters and drops leading blanks; false for a comment or a
// directive (which is carried out), true for a line to read (defines applied).
bool processLine(std::string& line);
// A null value removes a define (kinds 0 and 1).
void updateDefine(const std::string& name, const std::string* value, int kind);
// Every define of the list in order replaces each occurrence of its pattern.
// A text that the defines would make longer than this is left as far as it was replaced.
const size_t kMaxDefinedLine = 1u << 20;
void applyDefines(std::string& text);
// The replacement of a define, null when there is none.
const std::string* findDefine(const std::string& name);
void freeDefines();

}  // namespace ZE
