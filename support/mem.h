// mem.h - the support library's allocator: every block carries a tagged header, and the
// allocator keeps running totals of what is in use.
//
// The INI store takes its records here and the linked lists their head and node records;
// the rest of the program uses the platform heap directly. Blocks may also sit on a
// discardable list, each with a callback, so that a request the heap refuses can be met by
// reclaiming them one at a time, the newest first. Nothing in the program puts a block on
// that list today; the reclaiming path is kept so that a cache can be added without
// touching the callers.
//
// Callers may rely on:
// - MemAlloc gives size bytes with undefined contents, or null when the heap has no room
//   and nothing is left to reclaim; sizes above MEM_MAX_SIZE always give null.
// - MemAllocNode gives MEM_NODE_BYTES zero bytes, or null.
// - Each live block adds its size + MEM_HEADER_BYTES to MemBytesInUse; MemBytesPeak is the
//   largest total seen; MemFreeCount counts MemFree calls. None of them is ever reset.
// - Serial numbers start at 1 and count the blocks handed out; failures take none.
// - MemFree wants a live block from MemAlloc or MemAllocNode; it checks nothing, and a
//   block freed twice corrupts the heap. MemFreeNode also takes null.
#ifndef DUNMERE_SUPPORT_MEM_H
#define DUNMERE_SUPPORT_MEM_H

#include <stddef.h>
#include <stdint.h>

// What one header adds to the totals: its size on DOS, where pointers take 4 bytes. The
// 64-bit host needs a wider header, but the totals count the same on both builds.
#define MEM_HEADER_BYTES 20u

// One list record: three links and a pointer-wide value (16 bytes on DOS).
#define MEM_NODE_BYTES (4u * sizeof(void*))

// Called with a discardable block's data address just before the block is reclaimed.
typedef void (*MemPurgeCallback)(void* data);

// Code addresses on DOS are offsets into the one code segment, so the callback is kept in
// 16 bits there, which keeps the header at 20 bytes; the host keeps the whole address.
template <unsigned PointerBytes> struct MemCodeWordOf { typedef uintptr_t Type; };
template <> struct MemCodeWordOf<4> { typedef uint16_t Type; };
typedef MemCodeWordOf<sizeof(void*)>::Type MemCodeWord;

inline MemCodeWord MemCallbackWord(MemPurgeCallback callback) {
    return static_cast<MemCodeWord>(reinterpret_cast<uintptr_t>(callback));
}

// Lies immediately in front of the caller's bytes.
typedef struct MemBlockHeader {
    uint32_t serial;                    // MemNextSerial when the block was handed out
    char tag[4];                        // MEM_TAG_LIVE, or MEM_TAG_FREED after MemFree
    struct MemBlockHeader* discardNext; // toward older discardable blocks; null at the end
    struct MemBlockHeader* discardPrev; // toward newer ones; null at the head
    MemCodeWord purgeCallback;          // MemCallbackWord of the callback; 0 when not discardable
    uint16_t size;                      // what the caller asked for, header not included
} MemBlockHeader;

#define MEM_TAG_LIVE "TaG"
#define MEM_TAG_FREED "!!!"

// The heap takes 16-bit sizes, and the header rides in the same request.
#define MEM_MAX_SIZE (0xFFFFu - sizeof(MemBlockHeader))

extern uint32_t MemNextSerial;
extern uint32_t MemBytesInUse;
extern uint32_t MemBytesPeak;
extern uint32_t MemFreeCount;
extern MemBlockHeader* MemDiscardHead; // the newest discardable block, or null

void* MemAlloc(uint16_t size);
void MemFree(void* data);
void* MemAllocNode(void);
void MemFreeNode(void* data);

// Reclaims the newest discardable block after calling its callback: 1, or 0 when the
// list is empty. A reclaimed block is neither tagged as freed nor counted in MemFreeCount.
uint8_t MemPurgeOne(void);

// The header of a block, for code that inspects or links blocks.
inline MemBlockHeader* MemHeaderOf(void* data) {
    return reinterpret_cast<MemBlockHeader*>(static_cast<uint8_t*>(data) - sizeof(MemBlockHeader));
}

#endif
