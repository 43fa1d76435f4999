// heap_spy.h - watches the allocator's traffic with the platform heap.
//
// The test programs are linked with ld's --wrap for PlatformAlloc and PlatformFree, so
// every call from the code under test passes through here first. That lets a test fill
// fresh blocks with garbage, count how often the heap was asked, and look at a block in
// the moment before it is released, which the heap itself would not allow afterwards.
#ifndef DUNMERE_TESTS_HEAP_SPY_H
#define DUNMERE_TESTS_HEAP_SPY_H

#include <cstdint>
#include <functional>

struct HeapSpy {
    int allocCalls = 0;
    int freeCalls = 0;
    bool fill = false; // fresh blocks get fillByte in every byte
    uint8_t fillByte = 0xA5;
    std::function<void(void* block)> beforeFree;
};

HeapSpy& Spy();
void SpyReset();

#endif
