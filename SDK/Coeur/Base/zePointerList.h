#pragma once
// A small doubly linked list of untyped pointers. It owns its nodes, not its
// items, and has no destructor: its owner empties it (popFront) before it goes.

#include <cstdint>

namespace ZE {

struct zesPointerListNode {
    void* item;
    zesPointerListNode* previous;
    zesPointerListNode* next;
};

class zecPointerList {
public:
    // Empties the fields; nodes still linked are not freed.
    void init();

    void pushBack(void* item);
    // The first item, removed from the list; null when the list is empty.
    void* popFront();
    // The item at index, walking from the head; index must be below count().
    void* at(int32_t index) const;
    // For a list of zesImage items made with new: releases and deletes every
    // item and node, and empties the list. Defined with the image holder
    // (Coeur_Image), so that this library needs no OpenCV.
    void deleteAllImages();

    int32_t count() const { return m_count; }
    int32_t cursor() const { return m_cursor; }

private:
    zesPointerListNode* m_head = nullptr;
    zesPointerListNode* m_tail = nullptr;
    int32_t m_count = 0;
    int32_t m_cursor = -1;  // index of the current item, -1 for none
};

}  // namespace ZE
