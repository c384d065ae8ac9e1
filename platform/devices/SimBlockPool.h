#pragma once
// Blocks of one size kept for use again, and an allocator over them: the control blocks of the
// shared pointers a simulated device makes for every request and every frame (a shared pointer
// with a deleter of its own allocates its control block each time it is made). The pool keeps
// the blocks given back, up to a limit, and serves the next of the same size from them; any
// other size goes to the heap.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Platform::Devices {

class SimBlockPool {
public:
    explicit SimBlockPool(std::size_t keep = 64) : m_keep(keep) { m_free.reserve(keep); }
    ~SimBlockPool()
    {
        for (void* p : m_free)
            ::operator delete(p);
    }
    SimBlockPool(const SimBlockPool&) = delete;
    SimBlockPool& operator=(const SimBlockPool&) = delete;

    void* Take(std::size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_size == 0)
                m_size = size;
            if (size == m_size && !m_free.empty()) {
                void* p = m_free.back();
                m_free.pop_back();
                return p;
            }
        }
        return ::operator new(size);
    }
    void Give(void* p, std::size_t size) noexcept
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (size == m_size && m_free.size() < m_keep) {
                m_free.push_back(p);
                return;
            }
        }
        ::operator delete(p);
    }

private:
    const std::size_t m_keep;
    std::mutex m_mutex;
    std::size_t m_size = 0;
    std::vector<void*> m_free;  // reserved for m_keep blocks: giving back never allocates
};

// An allocator that takes its blocks from a pool, which it keeps alive (a control block is freed
// after the deleter it holds, which may hold the pool's last owner).
template <typename T>
struct SimPoolAllocator {
    using value_type = T;
    explicit SimPoolAllocator(std::shared_ptr<SimBlockPool> pool) noexcept : m_Pool(std::move(pool)) {}
    template <typename U>
    SimPoolAllocator(const SimPoolAllocator<U>& other) noexcept : m_Pool(other.m_Pool)
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(m_Pool->Take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { m_Pool->Give(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const SimPoolAllocator<U>& other) const noexcept
    {
        return m_Pool == other.m_Pool;
    }

    std::shared_ptr<SimBlockPool> m_Pool;
};

}  // namespace Platform::Devices
