#pragma once
// Processing steps with numbered input and output slots, the links that join an
// output of one step to an input of another, and the graph that runs the steps
// in the order that its activation links give.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ZE {

// A slot's value and the function that frees it (none for a borrowed value).
struct zesModuleSlot {
    void* value = nullptr;
    void (*deleter)(void*) = nullptr;
};

class zecModule {
public:
    zecModule() = default;
    virtual ~zecModule();
    zecModule(const zecModule&) = delete;
    zecModule& operator=(const zecModule&) = delete;

    // Reads the inputs, computes, writes the outputs; the base does nothing.
    virtual void Process() {}

    // Sizes a table once (from the subclass constructor): count entries with no
    // value; returns count, or 0 and nothing changed when count <= 0.
    int AllocateInputs(int count);
    int AllocateOutputs(int count);

    // Output setters, one per value kind. An index beyond the output count is
    // ignored; the first set allocates the slot's buffer (zeroed), which keeps its
    // address for the life of the module, so a linked input sees every later value.
    void SetOutputVec3f(int index, float x, float y, float z);
    void SetOutputValue(int index, void* pointer);
    void SetOutputValue(int index, float value);
    void SetOutputValue(int index, int32_t value);
    void SetOutputChar(int index, char value);
    void SetOutputInt64(int index, int64_t value);
    void SetOutputDouble(int index, double value);
    void SetOutputIntList(int index, const std::vector<int32_t>& list);

    // Gives an input that no link feeds a pointer buffer of the module's own
    // (freed with the module); an index beyond the input count is ignored.
    void SetInputValue(int index, void* pointer);

    int InputCount() const { return static_cast<int>(m_inputs.size()); }
    int OutputCount() const { return static_cast<int>(m_outputs.size()); }
    const zesModuleSlot& Input(int index) const { return m_inputs[index]; }
    const zesModuleSlot& Output(int index) const { return m_outputs[index]; }
    // Points an input at another module's output entry (borrowed: never freed
    // here); an index beyond either count is ignored.
    void LinkInput(int index, const zecModule& source, int sourceOutput);

    // The value an input points to as a T, or null when the input is beyond the
    // count or not filled yet.
    template <class T>
    const T* InputAs(int index) const {
        if (index < 0 || index >= InputCount()) return nullptr;
        return static_cast<const T*>(m_inputs[index].value);
    }
    // The pointer carried by an input of the pointer kind; null when there is none.
    template <class T>
    T* InputPointer(int index) const {
        void* const* slot = InputAs<void*>(index);
        return slot != nullptr ? static_cast<T*>(*slot) : nullptr;
    }

private:
    template <class T>
    T* outputBuffer(int index);

    std::vector<zesModuleSlot> m_inputs;
    std::vector<bool> m_inputSetByValue;
    std::vector<zesModuleSlot> m_outputs;
};

// An output slot of one module joined to an input slot of another; an index of
// -1 on either side makes an activation link, which carries no value and only
// schedules its destination.
class zecModuleLink {
public:
    zecModuleLink(zecModule* source, zecModule* destination, int sourceOutput, int destinationInput)
        : m_source(source),
          m_destination(destination),
          m_sourceOutput(sourceOutput),
          m_destinationInput(destinationInput) {}
    virtual ~zecModuleLink() = default;

    // Copies the source's output entry into the destination's input entry.
    virtual void Transfer();

    bool IsActivation() const { return m_sourceOutput == -1 || m_destinationInput == -1; }
    zecModule* Source() const { return m_source; }
    zecModule* Destination() const { return m_destination; }

private:
    zecModule* m_source;
    zecModule* m_destination;
    int m_sourceOutput;
    int m_destinationInput;
};

// Owns its modules and links. Run processes the triggered modules first in,
// first out; after each module, its value links transfer at once and its
// activation links schedule their destinations behind everything waiting.
class zecModuleGraph {
public:
    zecModuleGraph() = default;
    ~zecModuleGraph();
    zecModuleGraph(const zecModuleGraph&) = delete;
    zecModuleGraph& operator=(const zecModuleGraph&) = delete;

    void AddModule(zecModule* module);
    // False (and nothing added) when either module is not in the graph or both
    // are the same module.
    bool Connect(zecModule* source, int sourceOutput, zecModule* destination, int destinationInput);
    bool ConnectAll(zecModule* source, zecModule* destination) { return Connect(source, -1, destination, -1); }
    void Trigger(zecModule* module) { m_pending.push_back(module); }
    void Run();
    // Deletes every module, in the order they were added.
    void Clear();

    size_t ModuleCount() const { return m_modules.size(); }
    size_t LinkCount() const { return m_links.size(); }

private:
    bool contains(const zecModule* module) const;

    std::vector<zecModule*> m_modules;
    std::vector<zecModule*> m_pending;
    std::vector<zecModuleLink*> m_links;
    std::vector<zecModule*> m_work;  // reused by every run
};

}  // namespace ZE
