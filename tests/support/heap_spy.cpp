// heap_spy.cpp - the --wrap targets behind heap_spy.h. The symbols carry the mangled
// names of PlatformAlloc(uint16_t) and PlatformFree(void*).

#include "tests/support/heap_spy.h"

#include <cstring>

extern "C" {
void* __real__Z13PlatformAlloct(uint16_t size);
void __real__Z12PlatformFreePv(void* block);

void* __wrap__Z13PlatformAlloct(uint16_t size) {
    Spy().allocCalls++;
    void* block = __real__Z13PlatformAlloct(size);
    if (block && Spy().fill)
        std::memset(block, Spy().fillByte, size);
    return block;
}

void __wrap__Z12PlatformFreePv(void* block) {
    Spy().freeCalls++;
    if (block && Spy().beforeFree)
        Spy().beforeFree(block);
    __real__Z12PlatformFreePv(block);
}
}

HeapSpy& Spy() {
    static HeapSpy spy;
    return spy;
}

void SpyReset() {
    Spy() = HeapSpy();
}
