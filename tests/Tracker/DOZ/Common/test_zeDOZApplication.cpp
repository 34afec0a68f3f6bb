// The command texts of the tracker application base: how a text splits into a
// name and its arguments, which handler runs, and the command queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tracker/DOZ/Common/zeDOZApplication.h"

namespace ZE {
namespace {

// A command text is a name and an argument text parted by semicolons; executing it splits it,
// looks the name up among the registered handlers and calls the one found. The application class
// below registers static handlers that append a Call to its list, so a test sees which handler ran
// and with what. Queries go through their own registration and answer into a string instead of the
// list. The queue merely stores texts: the code that pops one must pass it to ExecuteCommand
// itself.
struct Call {
    std::string handler;
    std::string arguments;
};

class RecordingApplication : public zecDOZApplication {
public:
    // Registration is done here because a virtual call made from the base constructor would not
    // reach this override.
    RecordingApplication() { RegisterCommands(); }
    void RegisterCommands() override {
        RegisterCommand(&setPose, "setPose");
        RegisterCommand(&pauseTracking, "PauseTracking");
        RegisterCommand(&otherSetPose, "setPose");  // the first registration answers
        RegisterQuery(&answerVersion, "Version");
    }
    std::vector<Call> calls;

private:
    static void setPose(std::string arguments, zecDOZApplication* application) {
        // The cast holds because these handlers are registered by this class alone, so the
        // application handed back is one of its objects.
        static_cast<RecordingApplication*>(application)->calls.push_back({"setPose", arguments});
    }
    static void pauseTracking(std::string arguments, zecDOZApplication* application) {
        static_cast<RecordingApplication*>(application)->calls.push_back({"PauseTracking", arguments});
    }
    // It records a name of its own, so a lookup that picked the later registration would show up
    // in the handler comparison.
    static void otherSetPose(std::string arguments, zecDOZApplication* application) {
        static_cast<RecordingApplication*>(application)->calls.push_back({"otherSetPose", arguments});
    }
    static void answerVersion(std::string arguments, std::string* result, zecDOZApplication*) {
        *result = "v[" + arguments + "]";
    }
};

TEST(zecDOZApplicationCommand, TextsCallTheFirstHandlerOfTheirNameWithTheArgumentText) {
    struct Case {
        const char* text;
        bool called;
        const char* handler;
        const char* arguments;
    };
    // Runs of semicolons are skipped before the name and between name and arguments, but kept from
    // the first argument on: "setPose;1;;2;" passes "1;;2;". Blanks are not trimmed, so
    // "PauseTracking ;true" looks for a name ending in a blank and finds none. Names match by
    // case.
    const Case cases[] = {
        {"setPose", true, "setPose", ""},
        {"setPose;1;2;3", true, "setPose", "1;2;3"},
        {";;setPose;1;2", true, "setPose", "1;2"},
        {"setPose;;1;2", true, "setPose", "1;2"},
        {"setPose;;;", true, "setPose", ""},
        {"setPose;1;;2;", true, "setPose", "1;;2;"},
        {"PauseTracking; true", true, "PauseTracking", " true"},
        {"PauseTracking ;true", false, "", ""},
        {"setpose;1", false, "", ""},
        {"SETPOSE", false, "", ""},
        {"", false, "", ""},
        {";;;", false, "", ""},
        {"unknown;1;2", false, "", ""},
    };
    for (const Case& c : cases) {
        // A new application for each text keeps the calls of earlier cases out of the count.
        RecordingApplication application;
        application.ExecuteCommand(c.text);
        if (!c.called) {
            EXPECT_TRUE(application.calls.empty()) << "'" << c.text << "'";
            continue;
        }
        ASSERT_EQ(1u, application.calls.size()) << "'" << c.text << "'";
        EXPECT_EQ(c.handler, application.calls[0].handler) << "'" << c.text << "'";
        EXPECT_EQ(c.arguments, application.calls[0].arguments) << "'" << c.text << "'";
    }
}

TEST(zecDOZApplicationCommand, SplitGivesOnlyTheTextsPartsWhateverTheOutputsHeld) {
    struct Case {
        const char* text;
        const char* name;
        const char* arguments;
    };
    const Case cases[] = {
        {"", "", ""}, {";;;", "", ""}, {"name", "name", ""}, {";name;;a;b", "name", "a;b"},
    };
    for (const Case& c : cases) {
        // The outputs start filled so that a split which appended to them, or returned early on an
        // empty text, would be noticed.
        std::string name = "stale name";
        std::string arguments = "stale;arguments";
        zecDOZApplication::SplitCommand(c.text, name, arguments);
        EXPECT_EQ(c.name, name) << "'" << c.text << "'";
        EXPECT_EQ(c.arguments, arguments) << "'" << c.text << "'";
    }
}

TEST(zecDOZApplicationCommand, QueriesAnswerOnlyUnderTheirNameAndStartFromAnEmptyResult) {
    RecordingApplication application;
    std::string result = "stale";
    // The doubled semicolon is skipped as for commands, so the handler gets "3" and answers
    // "v[3]".
    application.ExecuteQuery("Version;;3", &result);
    EXPECT_EQ("v[3]", result);
    result = "stale";
    application.ExecuteQuery("NoSuchQuery;3", &result);
    // The result is emptied even though no handler ran, so a caller cannot mistake an old answer
    // for a new one.
    EXPECT_EQ("", result);
    result = "stale";
    application.ExecuteQuery("setPose;1", &result);  // a command is no query
    EXPECT_EQ("", result);
    // The empty list proves that the setPose handler was not run by way of the query.
    EXPECT_TRUE(application.calls.empty());
}

TEST(zecDOZApplicationQueue, PopsTheTextsInTheOrderPostedAndLeavesTheOutputAloneWhenEmpty) {
    RecordingApplication application;
    std::string out = "untouched";
    EXPECT_FALSE(application.PopCommand(&out));
    EXPECT_EQ("untouched", out);

    for (const char* text : {"setPose;1", "PauseTracking;true", "setPose;2"}) application.PostCommand(text);
    EXPECT_EQ(3u, application.QueuedCount());
    std::vector<std::string> popped;
    // The same string serves each pop; the loop ends on the first false, which must leave the text
    // in place.
    while (application.PopCommand(&out)) {
        popped.push_back(out);
        application.ExecuteCommand(out);
    }
    EXPECT_EQ((std::vector<std::string>{"setPose;1", "PauseTracking;true", "setPose;2"}), popped);
    EXPECT_EQ("setPose;2", out);  // the last text popped stays after the failing pop
    // Popping alone calls no handler, so the three calls come from the ExecuteCommand in the loop.
    ASSERT_EQ(3u, application.calls.size());
    EXPECT_EQ("2", application.calls[2].arguments);

    application.PostCommand("setPose;3");  // the queue works again once emptied
    ASSERT_TRUE(application.PopCommand(&out));
    EXPECT_EQ("setPose;3", out);
}

}  // namespace
}  // namespace ZE
