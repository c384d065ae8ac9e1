// The array allocation of the test program, which can be told to refuse one size: the FIFO's
// storage is the only array of its size the tests ask for, so its allocation failure can be
// shown without exhausting the machine. Both forms of array new are replaced (the sanitizers
// serve the non-throwing one themselves), and array delete with them.

#include "RefusingAllocator.h"

#include <cstdlib>
#include <new>

std::atomic<std::size_t> g_refusedArraySize{0};

namespace {

void* AllocateArray(std::size_t size)
{
    const std::size_t refused = g_refusedArraySize.load();
    if (refused != 0 && size == refused)
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new[](std::size_t size)
{
    void* p = AllocateArray(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateArray(size);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
