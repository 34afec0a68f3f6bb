// The bytes as command texts, one per line (any byte but the newline, zeros
// too), as the UDP receiver and scripts hand them over: each is split, executed
// and queried on an application with a few commands, one registered twice and
// one that runs its argument text as a nested command.
#include <cstdlib>
#include <string>
#include <vector>

#include "Tracker/DOZ/Common/zeDOZApplication.h"

namespace {

constexpr int kMaxNesting = 8;

class CommandApplication : public ZE::zecDOZApplication {
public:
    CommandApplication() { RegisterCommands(); }
    void RegisterCommands() override {
        RegisterCommand(&record<0>, "setPose");
        RegisterCommand(&record<1>, "PauseTracking");
        RegisterCommand(&record<2>, "setPose");  // never answers: the first one does
        RegisterCommand(&nested, "run");
        RegisterCommand(&record<3>, "");
        RegisterQuery(&echo, "Version");
    }

    struct Call {
        int handler;
        std::string arguments;
    };
    std::vector<Call> calls;
    int depth = 0;

private:
    template <int Handler>
    static void record(std::string arguments, ZE::zecDOZApplication* application) {
        static_cast<CommandApplication*>(application)->calls.push_back({Handler, std::move(arguments)});
    }
    static void nested(std::string arguments, ZE::zecDOZApplication* application) {
        auto* self = static_cast<CommandApplication*>(application);
        self->calls.push_back({4, arguments});
        if (self->depth >= kMaxNesting) return;
        ++self->depth;
        self->ExecuteCommand(arguments);
        --self->depth;
    }
    static void echo(std::string arguments, std::string* result, ZE::zecDOZApplication*) {
        *result = "[" + arguments + "]";
    }
};

// The handler that answers a name, -1 for none.
int handlerOf(const std::string& name) {
    if (name == "setPose") return 0;
    if (name == "PauseTracking") return 1;
    if (name == "run") return 4;
    if (name.empty()) return 3;
    return -1;
}

// The split of the text: the name up to the first ';' after the leading ones,
// the arguments after it without their leading ';'.
void checkSplit(const std::string& text, const std::string& name, const std::string& arguments) {
    const size_t start = text.find_first_not_of(';');
    if (start == std::string::npos) {
        if (!name.empty() || !arguments.empty()) std::abort();
        return;
    }
    const size_t end = text.find(';', start);
    if (name != text.substr(start, end == std::string::npos ? std::string::npos : end - start)) std::abort();
    if (end == std::string::npos) {
        if (!arguments.empty()) std::abort();
        return;
    }
    const size_t rest = text.find_first_not_of(';', end);
    if (arguments != (rest == std::string::npos ? std::string() : text.substr(rest))) std::abort();
}

void runText(CommandApplication& application, const std::string& text) {
    std::string name = "stale name";
    std::string arguments = "stale;arguments";
    ZE::zecDOZApplication::SplitCommand(text, name, arguments);
    checkSplit(text, name, arguments);

    application.calls.clear();
    application.ExecuteCommand(text);
    const int handler = handlerOf(name);
    if (handler < 0) {
        if (!application.calls.empty()) std::abort();
    } else {
        if (application.calls.empty()) std::abort();
        if (application.calls[0].handler != handler || application.calls[0].arguments != arguments) std::abort();
        if (handler != 4 && application.calls.size() != 1) std::abort();
        if (application.calls.size() > kMaxNesting + 1u) std::abort();
    }

    std::string result = "stale result";
    application.ExecuteQuery(text, &result);
    if (result != (name == "Version" ? "[" + arguments + "]" : std::string())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CommandApplication application;
    std::vector<std::string> texts;
    for (size_t start = 0; start <= input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        texts.push_back(input.substr(start, end - start));
        runText(application, texts.back());
        start = end + 1;
    }
    // The queue gives the texts back in order, and nothing after them.
    for (const std::string& text : texts) application.PostCommand(text);
    std::string popped;
    for (const std::string& text : texts)
        if (!application.PopCommand(&popped) || popped != text) std::abort();
    popped = "kept";
    if (application.PopCommand(&popped) || popped != "kept") std::abort();
    return 0;
}
