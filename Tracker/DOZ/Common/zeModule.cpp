/*
 * Passes values between processing steps by sharing buffers and runs the steps from a work list. A
 * module owns a buffer for each output it has set; a value link copies the slot, that is the
 * pointer, into another module's input, so no data is copied. Run calls Process on a module and
 * then walks the links that start from it, so a destination sees the values before its own turn
 * comes.
 */
#include "Tracker/DOZ/Common/zeModule.h"

#include <algorithm>

namespace ZE {

namespace {

template <class T>
void deleteValue(void* value) {
    // Deleting needs the real type, so each slot stores the instance of this function that matches
    // its buffer.
    delete static_cast<T*>(value);
}

// The kinds of 4 bytes share one buffer that also holds a pointer.
union zeuWordValue {
    // All members start at the same address, so a reader may take the buffer as a pointer, a float
    // or an integer, provided it asks for the kind that was written last.
    void* pointer;
    float real;
    int32_t integer;
};

struct zesVec3f {
    float x, y, z;
};

}  // namespace

zecModule::~zecModule() {
    // The flag decides ownership, not the deleter: a linked input carries a copy of the source's
    // deleter too, and calling it would free the other module's buffer.
    for (size_t i = 0; i < m_inputs.size(); ++i)
        if (m_inputSetByValue[i]) deleteValue<zeuWordValue>(m_inputs[i].value);
    for (const zesModuleSlot& output : m_outputs)
        if (output.deleter != nullptr) output.deleter(output.value);
}

int zecModule::AllocateInputs(int count) {
    if (count <= 0) return 0;
    // Slots are overwritten without calling their deleters, so the table has to be sized before
    // any value is set.
    m_inputs.assign(static_cast<size_t>(count), zesModuleSlot());
    m_inputSetByValue.assign(static_cast<size_t>(count), false);
    return count;
}

int zecModule::AllocateOutputs(int count) {
    if (count <= 0) return 0;
    m_outputs.assign(static_cast<size_t>(count), zesModuleSlot());
    return count;
}

template <class T>
T* zecModule::outputBuffer(int index) {
    if (index < 0 || index >= OutputCount()) return nullptr;
    zesModuleSlot& slot = m_outputs[static_cast<size_t>(index)];
    // The first setter fixes the type of the buffer. Later calls on the same index must use the
    // same kind, because the cast below is not checked; only the three SetOutputValue forms share
    // one type.
    if (slot.value == nullptr) {
        slot.value = new T();
        slot.deleter = &deleteValue<T>;
    }
    return static_cast<T*>(slot.value);
}

void zecModule::SetOutputVec3f(int index, float x, float y, float z) {
    if (zesVec3f* value = outputBuffer<zesVec3f>(index)) *value = {x, y, z};
}

void zecModule::SetOutputValue(int index, void* pointer) {
    if (zeuWordValue* value = outputBuffer<zeuWordValue>(index)) value->pointer = pointer;
}

void zecModule::SetOutputValue(int index, float real) {
    if (zeuWordValue* value = outputBuffer<zeuWordValue>(index)) value->real = real;
}

void zecModule::SetOutputValue(int index, int32_t integer) {
    if (zeuWordValue* value = outputBuffer<zeuWordValue>(index)) value->integer = integer;
}

void zecModule::SetOutputChar(int index, char character) {
    if (char* value = outputBuffer<char>(index)) *value = character;
}

void zecModule::SetOutputInt64(int index, int64_t integer) {
    if (int64_t* value = outputBuffer<int64_t>(index)) *value = integer;
}

void zecModule::SetOutputDouble(int index, double real) {
    if (double* value = outputBuffer<double>(index)) *value = real;
}

void zecModule::SetOutputIntList(int index, const std::vector<int32_t>& list) {
    if (std::vector<int32_t>* value = outputBuffer<std::vector<int32_t>>(index)) *value = list;
}

void zecModule::SetInputValue(int index, void* pointer) {
    if (index < 0 || index >= InputCount()) return;
    zesModuleSlot& slot = m_inputs[static_cast<size_t>(index)];
    if (!m_inputSetByValue[static_cast<size_t>(index)]) {  // never write into a linked module's output
        // Replaces whatever the slot borrowed from a link; the flag then marks the buffer as this
        // module's to free.
        slot.value = new zeuWordValue();
        slot.deleter = &deleteValue<zeuWordValue>;
        m_inputSetByValue[static_cast<size_t>(index)] = true;
    }
    static_cast<zeuWordValue*>(slot.value)->pointer = pointer;
}

void zecModule::LinkInput(int index, const zecModule& source, int sourceOutput) {
    if (index < 0 || index >= InputCount() || sourceOutput < 0 || sourceOutput >= source.OutputCount()) return;
    const size_t slot = static_cast<size_t>(index);
    // The module's own buffer is freed before its pointer is overwritten, and the flag drops so
    // that the borrowed one is not freed here.
    if (m_inputSetByValue[slot]) {
        deleteValue<zeuWordValue>(m_inputs[slot].value);
        m_inputSetByValue[slot] = false;
    }
    // Copies the slot as it is now. An output not set yet gives a null value, and the input stays
    // null until the next transfer.
    m_inputs[slot] = source.m_outputs[static_cast<size_t>(sourceOutput)];
}

void zecModuleLink::Transfer() { m_destination->LinkInput(m_destinationInput, *m_source, m_sourceOutput); }

zecModuleGraph::~zecModuleGraph() {
    // Modules can go in any order and before the links: their destructor does not read borrowed
    // inputs, and a link's does not touch its modules.
    Clear();
    for (zecModuleLink* link : m_links) delete link;
}

// The graph takes ownership, so each module must come from new and be added once.
void zecModuleGraph::AddModule(zecModule* module) { m_modules.push_back(module); }

bool zecModuleGraph::contains(const zecModule* module) const {
    return std::find(m_modules.begin(), m_modules.end(), module) != m_modules.end();
}

bool zecModuleGraph::Connect(zecModule* source, int sourceOutput, zecModule* destination, int destinationInput) {
    if (!contains(source) || !contains(destination) || source == destination) return false;
    // Slot indexes are not checked here; LinkInput ignores bad ones at transfer time. Joining the
    // same pair twice keeps both links, and two activation links process the destination twice.
    m_links.push_back(new zecModuleLink(source, destination, sourceOutput, destinationInput));
    return true;
}

void zecModuleGraph::Run() {
    m_work.assign(m_pending.begin(), m_pending.end());
    // Emptied before the loop, so a module triggered during Process waits for the next Run.
    m_pending.clear();
    // An index is used because the list grows, and may move, inside the loop. If A activates B and
    // C, and B activates D, the order is A, B, C, D. Activation links must not form a ring, since
    // the loop ends only when the list runs out.
    for (size_t next = 0; next < m_work.size(); ++next) {
        zecModule* module = m_work[next];
        module->Process();
        for (zecModuleLink* link : m_links) {
            if (link->Source() != module) continue;
            if (link->IsActivation())
                m_work.push_back(link->Destination());
            else
                link->Transfer();
        }
    }
    m_work.clear();
}

void zecModuleGraph::Clear() {
    for (zecModule* module : m_modules) delete module;
    m_modules.clear();
}

}  // namespace ZE
