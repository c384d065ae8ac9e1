#pragma once
// The test program's array allocation refuses this size while it is not 0 (RefusingAllocator.cpp).

#include <atomic>
#include <cstddef>

extern std::atomic<std::size_t> g_refusedArraySize;

// Refuses arrays of `size` bytes while it lives.
struct RefuseArraysOf {
    explicit RefuseArraysOf(std::size_t size) { g_refusedArraySize = size; }
    ~RefuseArraysOf() { g_refusedArraySize = 0; }
    RefuseArraysOf(const RefuseArraysOf&) = delete;
    RefuseArraysOf& operator=(const RefuseArraysOf&) = delete;
};
