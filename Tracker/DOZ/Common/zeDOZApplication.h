#pragma once
// The base of every tracker application: named commands and queries called by
// text ("name;argument;argument"), a queue of command texts, and the hooks a
// host drawing surface calls (they do nothing here).

#include <deque>
#include <string>
#include <vector>

namespace ZE {

class zecDOZApplication {
public:
    using CommandHandler = void (*)(std::string arguments, zecDOZApplication* application);
    using QueryHandler = void (*)(std::string arguments, std::string* result, zecDOZApplication* application);
    // The host's drawing surface: the tracker application takes a zePlatform::zecGLSurface.
    using SurfaceHandle = void*;

    zecDOZApplication() = default;
    virtual ~zecDOZApplication() = default;
    zecDOZApplication(const zecDOZApplication&) = delete;
    zecDOZApplication& operator=(const zecDOZApplication&) = delete;

    virtual int CreateGLContext(SurfaceHandle) { return 0; }
    virtual void DestroyGLContext() {}
    virtual void Render(SurfaceHandle) {}
    virtual void OnKey(int) {}

    // The queue takes no lock: a host that posts and pops on different threads locks around both.
    virtual void PostCommand(std::string command);
    // False, and the output untouched, when the queue is empty; else the oldest text, removed.
    virtual bool PopCommand(std::string* command);
    // Calls the first command registered under the text's name with its argument
    // text; a name that nothing has is ignored.
    virtual void ExecuteCommand(const std::string& command);
    // The same over the queries; the result is empty unless a query answers.
    virtual void ExecuteQuery(const std::string& query, std::string* result);
    // Appends an entry; a name registered twice keeps both, the first one answers.
    virtual void RegisterCommand(CommandHandler handler, const char* name);
    virtual void RegisterQuery(QueryHandler handler, const char* name);
    // The derived application registers its commands here, from its constructor.
    virtual void RegisterCommands() {}

    void LogInfo(const std::string& text);
    // Puts the log on the console (the console listener, once) when the log runs.
    void OpenLogConsole();

    // The name and the argument text of a command text: leading ';' dropped, the
    // name up to the next ';', the arguments after it without their leading ';'.
    static void SplitCommand(const std::string& text, std::string& name, std::string& arguments);

    size_t QueuedCount() const { return m_commandQueue.size(); }
    // The names of the registered commands, in the order of registration.
    std::vector<std::string> CommandNames() const;

private:
    struct zesCommandEntry {
        std::string name;
        CommandHandler handler;
    };
    struct zesQueryEntry {
        std::string name;
        QueryHandler handler;
    };

    std::deque<std::string> m_commandQueue;  // first in, first out
    std::vector<zesCommandEntry> m_commands;
    std::vector<zesQueryEntry> m_queries;
};

}  // namespace ZE
