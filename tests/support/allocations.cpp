/*
 * Routes the ordinary global new and delete through malloc and free, so that requests can be
 * counted in one place.
 */
#include "allocations.h"

#include <cstdlib>
#include <new>

std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};

namespace {

void* Allocate(std::size_t size)
{
    // Counted before malloc runs, so a request that fails counts too.
    if (countingAllocations)
        ++allocationCount;
    // malloc(0) may return null, which would look like exhaustion here; size 0 therefore asks for
    // 1 byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Must stay paired with the malloc in Allocate.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
