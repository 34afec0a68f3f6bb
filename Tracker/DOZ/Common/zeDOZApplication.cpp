/*
 * Queues command texts and dispatches texts to registered function pointers. Both Execute methods
 * cut their text with SplitCommand and search their own table from the front. PopCommand only
 * hands a text back; it runs when the caller passes it to ExecuteCommand.
 */
#include "Tracker/DOZ/Common/zeDOZApplication.h"

#include "Coeur/Base/zeLogSink.h"
#include "Coeur/Base/zeString.h"
#include "Coeur/Log/zeLogManager.h"

namespace ZE {

void zecDOZApplication::PostCommand(std::string command) { m_commandQueue.push_back(std::move(command)); }

bool zecDOZApplication::PopCommand(std::string* command) {
    if (m_commandQueue.empty()) return false;
    *command = std::move(m_commandQueue.front());
    m_commandQueue.pop_front();
    return true;
}

void zecDOZApplication::SplitCommand(const std::string& text, std::string& name, std::string& arguments) {
    // For example ";move;1;2" gives the name "move" and the arguments "1;2".
    splitFirstToken(text, name, &arguments, ';', true);
    if (name.empty()) arguments.clear();  // separators alone: the split leaves the arguments as they were
}

void zecDOZApplication::ExecuteCommand(const std::string& command) {
    std::string name;
    std::string arguments;
    SplitCommand(command, name, arguments);
    for (const zesCommandEntry& entry : m_commands) {
        if (entry.name == name) {
            // The handler gets this object and may register more commands through it. The loop
            // ends right after the call, so a table that grew meanwhile is not read through the
            // old iterator.
            entry.handler(arguments, this);
            return;
        }
    }
}

void zecDOZApplication::ExecuteQuery(const std::string& query, std::string* result) {
    // Cleared before the search, so an unknown name leaves an empty text and not an earlier
    // answer.
    result->clear();
    std::string name;
    std::string arguments;
    SplitCommand(query, name, arguments);
    for (const zesQueryEntry& entry : m_queries) {
        if (entry.name == name) {
            entry.handler(arguments, result, this);
            return;
        }
    }
}

void zecDOZApplication::RegisterCommand(CommandHandler handler, const char* name) {
    m_commands.push_back({name, handler});
}

std::vector<std::string> zecDOZApplication::CommandNames() const {
    std::vector<std::string> names;
    names.reserve(m_commands.size());
    for (const zesCommandEntry& entry : m_commands) names.push_back(entry.name);
    return names;
}

void zecDOZApplication::RegisterQuery(QueryHandler handler, const char* name) { m_queries.push_back({name, handler}); }

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void zecDOZApplication::LogInfo(const std::string& text) { ZE_LOG_INFO("%s", text.c_str()); }

void zecDOZApplication::OpenLogConsole() { createConsoleListener(); }

}  // namespace ZE
