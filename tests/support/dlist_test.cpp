// Tests of the ring lists: shape after each operation, walks, release of records, and
// what null lists, null nodes and a refusing heap do.

#include "support/dlist.h"

#include "platform/host/host.h"
#include "support/mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DListTest : public ::testing::Test {
  protected:
    void TearDown() override { HostLimitHeap(SIZE_MAX); }
};

// Checks every link of the ring and the head's count; returns the values in walk order.
std::vector<DListValue> CheckedValues(DList* list) {
    std::vector<DListValue> values;
    EXPECT_EQ(list->owner, list);
    DListNode* element = list;
    do {
        EXPECT_EQ(element->next->prev, element);
        EXPECT_EQ(element->prev->next, element);
        element = element->next;
        if (element != list) {
            EXPECT_EQ(element->owner, list);
            values.push_back(element->data);
        }
    } while (element != list && values.size() <= list->data);
    EXPECT_EQ(list->data, values.size());
    return values;
}

std::vector<DListValue> Walk(DList* list) {
    std::vector<DListValue> values;
    for (DListNode* node = DListFirst(list); node; node = DListNext(node))
        values.push_back(DListData(node));
    return values;
}

TEST_F(DListTest, NewListIsEmpty) {
    DList* list = DListCreate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(list->prev, list);
    EXPECT_EQ(list->owner, list);
    EXPECT_EQ(list->data, 0u);
    EXPECT_EQ(DListFirst(list), nullptr);
    DListDestroy(list);
}

TEST_F(DListTest, AppendKeepsTheOrderOfInsertion) {
    DList* list = DListCreate();
    ASSERT_NE(list, nullptr);
    DListNode* last = nullptr;
    for (DListValue value : {1, 2, 3})
        last = DListAppend(list, value);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(CheckedValues(list), (std::vector<DListValue>{1, 2, 3}));
    EXPECT_EQ(Walk(list), (std::vector<DListValue>{1, 2, 3}));
    EXPECT_EQ(list->prev, last);
    EXPECT_EQ(DListData(last), 3u);
    EXPECT_EQ(DListNext(last), nullptr);
    DListDestroy(list);
}

TEST_F(DListTest, RemoveUnlinksTheNodeAndReturnsItsValue) {
    struct Case {
        std::vector<DListValue> values;
        size_t removed; // index of the node to remove
        std::vector<DListValue> left;
    };
    const Case cases[] = {
        {{7}, 0, {}},
        {{1, 2, 3}, 0, {2, 3}},
        {{1, 2, 3}, 1, {1, 3}},
        {{1, 2, 3}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "removing index " << c.removed << " of " << c.values.size());
        DList* list = DListCreate();
        ASSERT_NE(list, nullptr);
        std::vector<DListNode*> nodes;
        for (DListValue value : c.values)
            nodes.push_back(DListAppend(list, value));
        uint32_t freeCount = MemFreeCount;
        EXPECT_EQ(DListRemove(nodes[c.removed]), c.values[c.removed]);
        EXPECT_EQ(MemFreeCount, freeCount + 1);
        EXPECT_EQ(CheckedValues(list), c.left);
        if (c.left.empty()) {
            EXPECT_EQ(list->next, list);
            EXPECT_EQ(list->prev, list);
        }
        DListDestroy(list);
    }
}

TEST_F(DListTest, RemoveOfNullAndOfAStoredZeroLookAlike) {
    DList* list = DListCreate();
    ASSERT_NE(list, nullptr);
    DListNode* zero = DListAppend(list, 0);
    uint32_t freeCount = MemFreeCount;
    EXPECT_EQ(DListRemove(nullptr), 0u);
    EXPECT_EQ(MemFreeCount, freeCount);
    EXPECT_EQ(list->data, 1u);
    EXPECT_EQ(DListRemove(zero), 0u);
    EXPECT_EQ(list->data, 0u);
    DListDestroy(list);
}

TEST_F(DListTest, DestroyReleasesEveryNodeAndTheHead) {
    for (int nodes : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << nodes << " nodes");
        uint32_t inUse = MemBytesInUse;
        DList* list = DListCreate();
        ASSERT_NE(list, nullptr);
        for (int value = 0; value < nodes; value++)
            DListAppend(list, static_cast<DListValue>(value));
        uint32_t freeCount = MemFreeCount;
        DListDestroy(list);
        EXPECT_EQ(MemFreeCount, freeCount + static_cast<uint32_t>(nodes) + 1);
        EXPECT_EQ(MemBytesInUse, inUse);
    }
}

TEST_F(DListTest, NullListIsAccepted) {
    uint32_t inUse = MemBytesInUse;
    EXPECT_EQ(DListAppend(nullptr, 5), nullptr);
    EXPECT_EQ(DListFirst(nullptr), nullptr);
    DListDestroy(nullptr);
    EXPECT_EQ(MemBytesInUse, inUse);
}

TEST_F(DListTest, RefusedMemoryLeavesTheListAsItWas) {
    DList* list = DListCreate();
    ASSERT_NE(list, nullptr);
    DListAppend(list, 1);
    HostLimitHeap(HostHeapInUse());
    EXPECT_EQ(DListCreate(), nullptr);
    EXPECT_EQ(DListAppend(list, 2), nullptr);
    EXPECT_EQ(CheckedValues(list), (std::vector<DListValue>{1}));
    HostLimitHeap(SIZE_MAX);
    DListDestroy(list);
}

TEST_F(DListTest, ValuesHoldRecordAddresses) {
    int records[2] = {0, 0};
    DList* list = DListCreate();
    ASSERT_NE(list, nullptr);
    DListAppend(list, reinterpret_cast<DListValue>(&records[0]));
    DListAppend(list, reinterpret_cast<DListValue>(&records[1]));
    DListNode* node = DListFirst(list);
    EXPECT_EQ(reinterpret_cast<int*>(DListData(node)), &records[0]);
    EXPECT_EQ(reinterpret_cast<int*>(DListData(DListNext(node))), &records[1]);
    DListDestroy(list);
}

} // namespace
