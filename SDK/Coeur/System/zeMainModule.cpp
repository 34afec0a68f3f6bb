#include "Coeur/System/zeMainModule.h"

namespace ZE {

std::vector<std::string>& mutableProgramArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

const std::vector<std::string>& programArguments() { return mutableProgramArguments(); }

void splitCommandLine(const char* commandLine, std::vector<std::string>& out) {
    if (!commandLine || !*commandLine) return;
    const std::string line(commandLine);
    auto appendWord = [&out](std::string word) {
        if (!word.empty() && word.front() == '"') word.erase(0, 1);
        if (!word.empty() && word.back() == '"') word.pop_back();
        out.push_back(word);
    };
    size_t position = 0;
    while (true) {
        while (position < line.size() && line[position] == ' ') ++position;
        size_t start = position;
        bool quoted = false;
        while (position < line.size() && (quoted || line[position] != ' ')) {
            if (line[position] == '"') quoted = !quoted;
            ++position;
        }
        if (position >= line.size()) {
            // The rest is the last word, even when it is empty.
            appendWord(line.substr(start));
            return;
        }
        appendWord(line.substr(start, position - start));
    }
}

}  // namespace ZE
