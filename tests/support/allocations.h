// Counting this program's allocations, to show that a path allocates nothing
// (or nothing per row). A program that uses these gets the counting
// operator new and delete of allocations.cpp in place of the runtime's.
#pragma once

#include <atomic>

// Allocations are counted into allocationCount while countingAllocations is set.
extern std::atomic<bool> countingAllocations;
extern std::atomic<long> allocationCount;
