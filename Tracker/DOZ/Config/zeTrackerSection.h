#pragma once
// The base of every section of the tracker configuration: its binder comes from
// the tracker's binder table, and it compares and copies itself key by key and
// child by child.

#include <string>
#include <vector>

#include "Coeur/Config/zeConfigSection.h"

namespace ZE {

class zecTrackerSection : public zecConfigSection {
public:
    // The binder at binderIndex of the tracker's table (none for -1). The fields
    // keep what their record holds (a fresh record holds the binder's defaults)
    // until the section is reset.
    zecTrackerSection(const char* name, const char* childKind, int32_t binderIndex);

    // Keys (numbers exactly) and children pairwise; the loaded flag, the binder
    // and the comment never count. other is a section of the same class.
    virtual bool IsEqual(const zecTrackerSection& other) const;
    // Loaded flag, binder, keys, then children (a list rebuilds its children as
    // copies of the other's); the comment is not copied.
    virtual void Assign(const zecTrackerSection& other);

    zecTrackerSection* trackerChild(int32_t index) const { return static_cast<zecTrackerSection*>(childAt(index)); }

protected:
    bool keysEqual(const zecTrackerSection& other) const;
    void assignKeys(const zecTrackerSection& other);
    bool childrenEqual(const zecTrackerSection& other) const;
    void assignChildren(const zecTrackerSection& other);
    // Upper-case names of keys that take part in no comparison and no copy.
    virtual std::vector<std::string> keysLeftOut() const { return {}; }
    // Takes a child made by createChild; false (child deleted) when refused.
    bool adoptChild(zecConfigSection* child);
    void swapChildren(int32_t i, int32_t j) { std::swap(m_children[size_t(i)], m_children[size_t(j)]); }
    void removeChild(int32_t index) { m_children.erase(m_children.begin() + index); }
};

}  // namespace ZE
