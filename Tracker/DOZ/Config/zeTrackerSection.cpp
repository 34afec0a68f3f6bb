/*
 * Compares and copies configuration sections together with the sections below them. The keys go
 * through the binder of the section's kind, and the children are handled by recursion through
 * IsEqual and Assign. The constructor looks the binder up once and keeps a plain pointer, so the
 * binder table must be acquired before a section is built and held while its keys are used.
 */
#include "Tracker/DOZ/Config/zeTrackerSection.h"

#include "Tracker/DOZ/Config/zeKeyList.h"
#include "Tracker/DOZ/Config/zeTrackerBinders.h"

namespace ZE {

zecTrackerSection::zecTrackerSection(const char* name, const char* childKind, int32_t binderIndex)
    : zecConfigSection(name, childKind) {
    m_binder = binderIndex < 0 ? nullptr : trackerBinder(binderIndex);
}

bool zecTrackerSection::keysEqual(const zecTrackerSection& other) const {
    if (m_binder == nullptr) return true;
    return boundFieldsEqual(*m_binder, const_cast<zecTrackerSection&>(*this), const_cast<zecTrackerSection&>(other),
                            keysLeftOut());
}

void zecTrackerSection::assignKeys(const zecTrackerSection& other) {
    if (m_binder) copyBoundFields(*m_binder, *this, const_cast<zecTrackerSection&>(other), keysLeftOut());
}

bool zecTrackerSection::childrenEqual(const zecTrackerSection& other) const {
    if (childCount() != other.childCount()) return false;
    for (int32_t i = 0; i < childCount(); ++i)
        if (!trackerChild(i)->IsEqual(*other.trackerChild(i))) return false;
    return true;
}

bool zecTrackerSection::adoptChild(zecConfigSection* child) {
    if (addChild(child)) return true;
    // A refused child is deleted here, so the caller must not touch the pointer after false.
    delete child;
    return false;
}

void zecTrackerSection::assignChildren(const zecTrackerSection& other) {
    // A list is rebuilt to the other's length; fixed children are paired by position up to the
    // shorter count.
    if (isList()) {
        destroyChildren();
        for (int32_t i = 0; i < other.childCount(); ++i) {
            zecConfigSection* child = createChild();
            if (adoptChild(child)) static_cast<zecTrackerSection*>(child)->Assign(*other.trackerChild(i));
        }
        return;
    }
    for (int32_t i = 0; i < childCount() && i < other.childCount(); ++i)
        trackerChild(i)->Assign(*other.trackerChild(i));
}

bool zecTrackerSection::IsEqual(const zecTrackerSection& other) const {
    return keysEqual(other) && childrenEqual(other);
}

void zecTrackerSection::Assign(const zecTrackerSection& other) {
    if (this == &other) return;
    m_loaded = other.m_loaded;
    // Taken over first, because assignKeys copies through this binder.
    m_binder = other.m_binder;
    assignKeys(other);
    assignChildren(other);
}

}  // namespace ZE
