// heap.cpp - the DOS program's heap: first-fit blocks between the stack and the end of the
// memory DOS gave us (at most the rest of the data segment).
//
// Every block starts with a 16-bit word: its size in bytes, header included, always even,
// with bit 0 set while the block is in use. Adjacent free blocks are merged while searching,
// so a released block needs no neighbour lookup.

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

uint16_t HeapStart;
uint16_t HeapEnd;

inline uint16_t& Word(uint16_t at) {
    return *reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(at));
}

} // namespace

void DosHeapInit(uint16_t start, uint16_t end) {
    HeapStart = static_cast<uint16_t>((start + 1) & ~1u);
    HeapEnd = static_cast<uint16_t>(end & ~1u);
    if (HeapEnd > HeapStart + 2)
        Word(HeapStart) = static_cast<uint16_t>(HeapEnd - HeapStart);
    else
        HeapEnd = HeapStart;
}

void* PlatformAlloc(uint16_t size) {
    if (size > 0xFFF0u)
        return nullptr;
    uint16_t need = static_cast<uint16_t>((size + 3u) & ~1u);
    uint16_t at = HeapStart;
    while (at < HeapEnd) {
        uint16_t header = Word(at);
        uint16_t length = header & ~1u;
        if (!(header & 1)) {
            // Merge the free blocks that follow this one.
            while (static_cast<uint32_t>(at) + length < HeapEnd) {
                uint16_t next = Word(static_cast<uint16_t>(at + length));
                if (next & 1)
                    break;
                length = static_cast<uint16_t>(length + next);
            }
            Word(at) = length;
            if (length >= need) {
                if (length - need >= 4) {
                    Word(static_cast<uint16_t>(at + need)) = static_cast<uint16_t>(length - need);
                    length = need;
                }
                Word(at) = static_cast<uint16_t>(length | 1);
                return reinterpret_cast<void*>(static_cast<uintptr_t>(at + 2));
            }
        }
        at = static_cast<uint16_t>(at + length);
    }
    return nullptr;
}

void PlatformFree(void* block) {
    if (!block)
        return;
    uint16_t at = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(block) - 2);
    Word(at) = static_cast<uint16_t>(Word(at) & ~1u);
}
