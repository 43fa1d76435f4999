// Tests of the tagged allocator. Its totals are never reset, so every test works with the
// change it causes; the values at program start are caught before any test runs.

#include "support/mem.h"

#include "platform/host/host.h"
#include "tests/support/heap_spy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Dynamic initialisation runs after the allocator's globals got their constant values and
// before any test allocates.
const uint32_t SerialAtStart = MemNextSerial;
const uint32_t InUseAtStart = MemBytesInUse;
const uint32_t PeakAtStart = MemBytesPeak;
const uint32_t FreeCountAtStart = MemFreeCount;
const MemBlockHeader* DiscardHeadAtStart = MemDiscardHead;

class MemTest : public ::testing::Test {
  protected:
    void SetUp() override { SpyReset(); }
    void TearDown() override {
        SpyReset();
        HostLimitHeap(SIZE_MAX);
    }
    // The heap refuses every further request.
    void FillHeap() { HostLimitHeap(HostHeapInUse()); }
};

std::string TagOf(const MemBlockHeader* header) {
    return std::string(header->tag, 4);
}

TEST_F(MemTest, StartsFromTheInitialValues) {
    EXPECT_EQ(SerialAtStart, 1u);
    EXPECT_EQ(InUseAtStart, 0u);
    EXPECT_EQ(PeakAtStart, 0u);
    EXPECT_EQ(FreeCountAtStart, 0u);
    EXPECT_EQ(DiscardHeadAtStart, nullptr);
}

TEST_F(MemTest, HeaderDescribesTheBlock) {
    void* data = MemAlloc(24);
    ASSERT_NE(data, nullptr);
    const MemBlockHeader* header = MemHeaderOf(data);
    EXPECT_EQ(TagOf(header), std::string("TaG\0", 4));
    EXPECT_EQ(header->size, 24u);
    EXPECT_EQ(header->discardNext, nullptr);
    EXPECT_EQ(header->discardPrev, nullptr);
    EXPECT_EQ(header->purgeCallback, 0u);
    // The header and the caller's bytes come from one heap block.
    EXPECT_GE(HostHeapInUse(), 24 + sizeof(MemBlockHeader));
    MemFree(data);
}

TEST_F(MemTest, SerialsCountBlocksAndFailuresTakeNone) {
    uint32_t first = MemNextSerial;
    void* a = MemAlloc(4);
    FillHeap();
    EXPECT_EQ(MemAlloc(4), nullptr);
    HostLimitHeap(SIZE_MAX);
    void* b = MemAlloc(4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MemHeaderOf(a)->serial, first);
    EXPECT_EQ(MemHeaderOf(b)->serial, first + 1);
    EXPECT_EQ(MemNextSerial, first + 2);
    MemFree(a);
    MemFree(b);
}

TEST_F(MemTest, ZeroBytesStillCostAHeader) {
    uint32_t inUse = MemBytesInUse;
    void* data = MemAlloc(0);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(MemBytesInUse, inUse + 20);
    MemFree(data);
    EXPECT_EQ(MemBytesInUse, inUse);
}

TEST_F(MemTest, FreeRestoresTheTotalsAndTagsTheHeader) {
    uint32_t inUse = MemBytesInUse;
    uint32_t freeCount = MemFreeCount;
    void* data = MemAlloc(16);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(MemBytesInUse, inUse + 36);
    uint32_t peak = MemBytesPeak;
    EXPECT_GE(peak, inUse + 36);

    std::string tagAtRelease;
    void* released = nullptr;
    Spy().beforeFree = [&](void* block) {
        released = block;
        tagAtRelease = TagOf(static_cast<MemBlockHeader*>(block));
    };
    MemFree(data);
    EXPECT_EQ(released, MemHeaderOf(data)); // the whole block, header included
    EXPECT_EQ(tagAtRelease, std::string("!!!\0", 4));
    EXPECT_EQ(MemBytesInUse, inUse);
    EXPECT_EQ(MemBytesPeak, peak);
    EXPECT_EQ(MemFreeCount, freeCount + 1);
}

TEST_F(MemTest, PeakFollowsTheHighestTotal) {
    void* a = MemAlloc(100);
    void* b = MemAlloc(50);
    uint32_t high = MemBytesInUse;
    EXPECT_GE(MemBytesPeak, high);
    MemFree(b);
    MemFree(a);
    uint32_t peak = MemBytesPeak;
    void* c = MemAlloc(10);
    EXPECT_EQ(MemBytesPeak, peak);
    MemFree(c);
}

TEST_F(MemTest, RefusedRequestAsksTheHeapOnceAndChangesNothing) {
    uint32_t inUse = MemBytesInUse;
    uint32_t peak = MemBytesPeak;
    uint32_t serial = MemNextSerial;
    size_t heap = HostHeapInUse();
    FillHeap();
    EXPECT_EQ(MemAlloc(16), nullptr);
    EXPECT_EQ(MemAllocNode(), nullptr);
    // One request each: the empty discardable list gives nothing to retry with.
    EXPECT_EQ(Spy().allocCalls, 2);
    EXPECT_EQ(MemBytesInUse, inUse);
    EXPECT_EQ(MemBytesPeak, peak);
    EXPECT_EQ(MemNextSerial, serial);
    EXPECT_EQ(HostHeapInUse(), heap);
}

TEST_F(MemTest, SizesBeyondTheHeapsRangeAreRefused) {
    EXPECT_EQ(MemAlloc(static_cast<uint16_t>(MEM_MAX_SIZE + 1)), nullptr);
    EXPECT_EQ(Spy().allocCalls, 0);
    void* largest = MemAlloc(MEM_MAX_SIZE);
    EXPECT_NE(largest, nullptr);
    MemFree(largest);
}

TEST_F(MemTest, NodesComeZeroedWhateverTheHeapHeld) {
    Spy().fill = true;
    uint8_t* node = static_cast<uint8_t*>(MemAllocNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(MemHeaderOf(node)->size, MEM_NODE_BYTES);
    for (size_t at = 0; at < MEM_NODE_BYTES; at++)
        EXPECT_EQ(node[at], 0) << "byte " << at;
    // A plain block keeps what the heap handed out.
    uint8_t* plain = static_cast<uint8_t*>(MemAlloc(8));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain[0], 0xA5);
    MemFreeNode(node);
    MemFree(plain);
}

TEST_F(MemTest, FreeNodeOfNullDoesNothing) {
    uint32_t inUse = MemBytesInUse;
    uint32_t freeCount = MemFreeCount;
    MemFreeNode(nullptr);
    EXPECT_EQ(Spy().freeCalls, 0);
    EXPECT_EQ(MemBytesInUse, inUse);
    EXPECT_EQ(MemFreeCount, freeCount);
}

TEST_F(MemTest, PurgeOfAnEmptyListFindsNothing) {
    ASSERT_EQ(MemDiscardHead, nullptr);
    EXPECT_EQ(MemPurgeOne(), 0);
    EXPECT_EQ(Spy().freeCalls, 0);
}

// Nothing in the program fills the discardable list, so the test links blocks into it by
// hand, the newest at the head.
std::vector<void*> Purged;
void RecordPurge(void* data) {
    Purged.push_back(data);
}

void MakeDiscardable(void* data) {
    MemBlockHeader* header = MemHeaderOf(data);
    header->purgeCallback = MemCallbackWord(&RecordPurge);
    header->discardNext = MemDiscardHead;
    header->discardPrev = nullptr;
    if (MemDiscardHead)
        MemDiscardHead->discardPrev = header;
    MemDiscardHead = header;
}

TEST_F(MemTest, RefusedRequestReclaimsDiscardableBlocksNewestFirst) {
    Purged.clear();
    void* older = MemAlloc(100);
    void* newer = MemAlloc(100);
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    MakeDiscardable(older);
    MakeDiscardable(newer);
    uint32_t inUse = MemBytesInUse;
    uint32_t freeCount = MemFreeCount;
    FillHeap();

    // Room for one block of that size appears once the newest is gone.
    void* data = MemAlloc(100);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Purged, std::vector<void*>{newer});
    EXPECT_EQ(MemDiscardHead, MemHeaderOf(older));
    EXPECT_EQ(MemHeaderOf(older)->discardPrev, nullptr);
    EXPECT_EQ(MemBytesInUse, inUse); // 120 reclaimed, 120 handed out
    EXPECT_EQ(MemFreeCount, freeCount);

    // A request no purge can satisfy empties the list, then fails.
    EXPECT_EQ(MemAlloc(1000), nullptr);
    EXPECT_EQ(Purged, (std::vector<void*>{newer, older}));
    EXPECT_EQ(MemDiscardHead, nullptr);
    EXPECT_EQ(MemBytesInUse, inUse - 120);
    EXPECT_EQ(MemFreeCount, freeCount);
    HostLimitHeap(SIZE_MAX);
    MemFree(data);
}

} // namespace
