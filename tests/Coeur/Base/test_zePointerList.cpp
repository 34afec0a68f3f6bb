/*
 * Checks the pointer list as a first-in, first-out queue that hands back the very pointers it was
 * given, so the tests compare addresses. Each list is set up with init() before use; pushBack()
 * adds at the end, popFront() removes from the front, and at() counts from the current front.
 */
#include "Coeur/Base/zePointerList.h"

#include <gtest/gtest.h>

#include <vector>

namespace ZE {
namespace {

TEST(PointerList, EmptyListGivesNothing) {
    zecPointerList list;
    list.init();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.cursor(), -1);
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.count(), 0);
}

TEST(PointerList, ItemsComeOutInPushOrder) {
    int a = 1, b = 2;
    zecPointerList list;
    list.init();
    list.pushBack(&a);
    list.pushBack(&b);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.at(0), &a);
    EXPECT_EQ(list.at(1), &b);
    EXPECT_EQ(list.popFront(), &a);
    EXPECT_EQ(list.at(0), &b);
    EXPECT_EQ(list.popFront(), &b);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.popFront(), nullptr);
}

TEST(PointerList, StaysLinkedWhenDrainedAndRefilled) {
    // Queue use as by the capture's frame lists: the tail must not outlive the last node.
    std::vector<int> items(100);
    zecPointerList list;
    list.init();
    size_t pushed = 0, popped = 0;
    // Each round pushes one item more than the last and then drains the list, so the 55 pushes in
    // all stay within the 100 items.
    for (int round = 1; round <= 10; ++round) {
        for (int i = 0; i < round; ++i) list.pushBack(&items[pushed++ % items.size()]);
        ASSERT_EQ(list.count(), static_cast<int32_t>(pushed - popped));
        for (int32_t i = 0; i < list.count(); ++i) EXPECT_EQ(list.at(i), &items[(popped + i) % items.size()]);
        while (list.count() > 0) EXPECT_EQ(list.popFront(), &items[popped++ % items.size()]);
        EXPECT_EQ(list.popFront(), nullptr);
    }
}

TEST(PointerList, NullItemsAreItemsToo) {
    int a = 0;
    zecPointerList list;
    list.init();
    list.pushBack(nullptr);
    list.pushBack(&a);
    // A null result may be an item or an empty list; count() tells them apart.
    EXPECT_EQ(list.popFront(), nullptr);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.popFront(), &a);
}

}  // namespace
}  // namespace ZE
