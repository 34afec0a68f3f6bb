// The module graph: which links it accepts, the order a run processes modules
// in, values reaching inputs through links, and the slots' edge cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tracker/DOZ/Common/zeModule.h"

namespace ZE {
namespace {

// Logs its name when processed and publishes how often it ran on output 0.
class NamedModule : public zecModule {
public:
    NamedModule(std::string name, std::vector<std::string>* log, int inputs = 1, int outputs = 3)
        : m_name(std::move(name)), m_log(log) {
        AllocateInputs(inputs);
        AllocateOutputs(outputs);
    }
    void Process() override {
        m_log->push_back(m_name);
        SetOutputValue(0, static_cast<int32_t>(++m_runs));
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    int m_runs = 0;
};

TEST(zecModuleGraph, RefusesLinksToModulesOutsideTheGraphAndToItself) {
    std::vector<std::string> log;
    zecModuleGraph graph;
    auto* a = new NamedModule("A", &log);
    auto* b = new NamedModule("B", &log);
    NamedModule outside("X", &log);
    graph.AddModule(a);
    graph.AddModule(b);
    EXPECT_FALSE(graph.Connect(a, 0, &outside, 0));
    EXPECT_FALSE(graph.Connect(&outside, 0, a, 0));
    EXPECT_FALSE(graph.Connect(a, 0, a, 0));
    EXPECT_FALSE(graph.ConnectAll(b, b));
    EXPECT_EQ(0u, graph.LinkCount());
    EXPECT_TRUE(graph.Connect(a, 0, b, 0));
    EXPECT_TRUE(graph.Connect(a, 0, b, 0));  // the same link twice is allowed
    EXPECT_EQ(2u, graph.LinkCount());

    graph.Run();  // nothing pending: nothing runs
    EXPECT_TRUE(log.empty());
}

TEST(zecModuleGraph, RunsTriggeredModulesFirstThenTheirSuccessorsBreadthFirst) {
    std::vector<std::string> log;
    zecModuleGraph graph;
    NamedModule* m[6];
    const char* names[] = {"A", "B", "A1", "A2", "B1", "A11"};
    for (int i = 0; i < 6; ++i) {
        m[i] = new NamedModule(names[i], &log);
        graph.AddModule(m[i]);
    }
    graph.ConnectAll(m[0], m[2]);  // A -> A1
    graph.ConnectAll(m[1], m[4]);  // B -> B1
    graph.ConnectAll(m[2], m[5]);  // A1 -> A11
    graph.ConnectAll(m[0], m[3]);  // A -> A2
    graph.Trigger(m[0]);
    graph.Trigger(m[1]);
    graph.Run();
    EXPECT_EQ((std::vector<std::string>{"A", "B", "A1", "A2", "B1", "A11"}), log);

    log.clear();
    graph.Run();  // the pending list was emptied by the run
    EXPECT_TRUE(log.empty());
}

TEST(zecModuleGraph, AValueLinkPointsTheInputAtTheSourceOutputBuffer) {
    std::vector<std::string> log;
    zecModuleGraph graph;
    auto* a = new NamedModule("A", &log);
    auto* b = new NamedModule("B", &log);
    graph.AddModule(a);
    graph.AddModule(b);
    a->SetOutputDouble(2, 1.5);
    graph.Connect(a, 2, b, 0);
    graph.Connect(a, 0, b, 0 + 1);  // b has one input: ignored at transfer
    graph.Trigger(a);
    graph.Run();
    EXPECT_EQ(a->Output(2).value, b->Input(0).value);
    a->SetOutputDouble(2, 4.25);  // later values need no transfer
    EXPECT_DOUBLE_EQ(4.25, *b->InputAs<double>(0));
    EXPECT_EQ((std::vector<std::string>{"A"}), log);  // a value link schedules nothing
}

TEST(zecModule, SlotEdgeCases) {
    std::vector<std::string> log;
    NamedModule module("M", &log, 0, 0);
    EXPECT_EQ(0, module.AllocateInputs(0));
    EXPECT_EQ(0, module.AllocateInputs(-2));
    EXPECT_EQ(0, module.InputCount());
    EXPECT_EQ(2, module.AllocateOutputs(2));
    module.SetOutputInt64(2, 7);  // index equal to the count: nothing
    EXPECT_EQ(nullptr, module.Output(0).value);
    EXPECT_EQ(nullptr, module.Output(1).value);

    module.SetOutputVec3f(0, 1.0f, 2.0f, 3.0f);
    const void* first = module.Output(0).value;
    module.SetOutputVec3f(0, 4.0f, 5.0f, 6.0f);
    EXPECT_EQ(first, module.Output(0).value);  // the buffer keeps its address
    EXPECT_FLOAT_EQ(5.0f, static_cast<const float*>(first)[1]);
    module.SetOutputIntList(1, {3, 1, 2});
    EXPECT_EQ((std::vector<int32_t>{3, 1, 2}), *static_cast<const std::vector<int32_t>*>(module.Output(1).value));
}

TEST(zecModule, AnInputGivenByValueIsTheModulesOwnUntilALinkReplacesIt) {
    std::vector<std::string> log;
    zecModuleGraph graph;
    auto* source = new NamedModule("S", &log);
    auto* destination = new NamedModule("D", &log, 2);
    graph.AddModule(source);
    graph.AddModule(destination);
    int context = 0;
    destination->SetInputValue(5, &context);  // beyond the count: nothing
    destination->SetInputValue(1, &context);
    EXPECT_EQ(&context, destination->InputPointer<int>(1));

    // A linked input: SetInputValue must not write into the source's output.
    source->SetOutputValue(1, static_cast<void*>(&log));
    graph.Connect(source, 1, destination, 0);
    graph.Trigger(source);
    graph.Run();
    EXPECT_EQ(&log, destination->InputPointer<std::vector<std::string>>(0));
    destination->SetInputValue(0, &context);
    EXPECT_EQ(&context, destination->InputPointer<int>(0));
    EXPECT_EQ(static_cast<void*>(&log), *static_cast<void* const*>(source->Output(1).value));

    graph.Connect(source, 1, destination, 1);  // a link replaces an own buffer
    graph.Trigger(source);
    graph.Run();
    EXPECT_EQ(&log, destination->InputPointer<std::vector<std::string>>(1));
}  // the graph deletes both modules; each frees only what it owns

}  // namespace
}  // namespace ZE
