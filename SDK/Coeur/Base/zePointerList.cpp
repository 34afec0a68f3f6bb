/*
 * Appends at the tail, removes at the head and reaches an index by walking; head and tail are both
 * null when the list is empty.
 */
#include "Coeur/Base/zePointerList.h"

namespace ZE {

void zecPointerList::init() {
    m_head = nullptr;
    m_tail = nullptr;
    m_count = 0;
    m_cursor = -1;
}

void zecPointerList::pushBack(void* item) {
    zesPointerListNode* node = new zesPointerListNode{item, m_tail, nullptr};
    if (m_tail) m_tail->next = node;
    else m_head = node;
    m_tail = node;
    ++m_count;
}

void* zecPointerList::popFront() {
    if (m_count <= 0) return nullptr;
    zesPointerListNode* node = m_head;
    m_head = node->next;
    // Removing the last node clears the tail too, or pushBack would write to freed memory.
    if (m_head) m_head->previous = nullptr;
    else m_tail = nullptr;
    void* item = node->item;
    delete node;
    --m_count;
    return item;
}

void* zecPointerList::at(int32_t index) const {
    zesPointerListNode* node = m_head;
    for (int32_t i = 0; i < index; ++i) node = node->next;
    return node->item;
}

}  // namespace ZE
