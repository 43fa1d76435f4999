// mem.cpp - the tagged allocator of mem.h on the platform heap.

#include "support/mem.h"

#include "platform/platform.h"

static_assert(sizeof(void*) != 4 || sizeof(MemBlockHeader) == MEM_HEADER_BYTES,
              "the DOS header must stay at 20 bytes");

uint32_t MemNextSerial = 1;
uint32_t MemBytesInUse = 0;
uint32_t MemBytesPeak = 0;
uint32_t MemFreeCount = 0;
MemBlockHeader* MemDiscardHead = nullptr;

namespace {

void SetTag(MemBlockHeader* header, const char* tag) {
    for (int at = 0; at < 4; at++)
        header->tag[at] = tag[at];
}

void* DataOf(MemBlockHeader* header) {
    return reinterpret_cast<uint8_t*>(header) + sizeof(MemBlockHeader);
}

MemPurgeCallback CallbackOf(MemCodeWord word) {
    return reinterpret_cast<MemPurgeCallback>(static_cast<uintptr_t>(word));
}

} // namespace

void* MemAlloc(uint16_t size) {
    // A larger request would wrap the 16-bit sum and hand out a block too small for it.
    if (size > MEM_MAX_SIZE)
        return nullptr;
    uint16_t total = static_cast<uint16_t>(size + sizeof(MemBlockHeader));
    void* block = PlatformAlloc(total);
    while (!block) {
        // Every successful purge shortens the list, so this ends.
        if (!MemPurgeOne())
            return nullptr;
        block = PlatformAlloc(total);
    }
    MemBlockHeader* header = static_cast<MemBlockHeader*>(block);
    header->size = size;
    SetTag(header, MEM_TAG_LIVE);
    header->serial = MemNextSerial++;
    header->discardNext = nullptr;
    header->discardPrev = nullptr;
    header->purgeCallback = 0;
    MemBytesInUse += size + MEM_HEADER_BYTES;
    if (MemBytesInUse > MemBytesPeak)
        MemBytesPeak = MemBytesInUse;
    return DataOf(header);
}

void MemFree(void* data) {
    MemBlockHeader* header = MemHeaderOf(data);
    SetTag(header, MEM_TAG_FREED);
    MemBytesInUse -= header->size + MEM_HEADER_BYTES;
    PlatformFree(header);
    MemFreeCount++;
}

void* MemAllocNode(void) {
    uint8_t* node = static_cast<uint8_t*>(MemAlloc(MEM_NODE_BYTES));
    if (node)
        for (uint16_t at = 0; at < MEM_NODE_BYTES; at++)
            node[at] = 0;
    return node;
}

void MemFreeNode(void* data) {
    if (data)
        MemFree(data);
}

uint8_t MemPurgeOne(void) {
    MemBlockHeader* head = MemDiscardHead;
    if (!head)
        return 0;
    if (head->purgeCallback != 0)
        CallbackOf(head->purgeCallback)(DataOf(head));
    MemDiscardHead = head->discardNext;
    if (MemDiscardHead)
        MemDiscardHead->discardPrev = nullptr;
    MemBytesInUse -= head->size + MEM_HEADER_BYTES;
    PlatformFree(head);
    return 1;
}
