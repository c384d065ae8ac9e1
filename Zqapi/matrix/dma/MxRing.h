#pragma once
// A double-ended queue in one ring of slots, for the control thread's queues: taking from one end
// and adding at the other reuses the same slots, where a std::deque gets and frees a block of its
// own every few elements. The ring grows (doubling, moving its elements) only when it is full, so
// once a run has reached its deepest queue it allocates nothing more; Reserve sizes it at start.
// Not for types whose moves throw.

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace Zqapi {

namespace Dez1_0 {

template <class T>
class MxRing {
public:
    MxRing() = default;
    MxRing(const MxRing&) = delete;
    MxRing& operator=(const MxRing&) = delete;
    MxRing(MxRing&& other) noexcept { Swap(other); }
    MxRing& operator=(MxRing&& other) noexcept
    {
        MxRing moved(std::move(other));
        Swap(moved);
        return *this;
    }
    ~MxRing() { clear(); }

    std::size_t size() const noexcept { return m_Size; }
    bool empty() const noexcept { return m_Size == 0; }
    std::size_t capacity() const noexcept { return m_Capacity; }

    // Room for n elements without growing.
    void Reserve(std::size_t n)
    {
        if (n > m_Capacity)
            Grow(n);
    }

    T& operator[](std::size_t i) noexcept { return *Slot(i); }
    const T& operator[](std::size_t i) const noexcept { return *Slot(i); }
    T& front() noexcept { return *Slot(0); }
    const T& front() const noexcept { return *Slot(0); }
    T& back() noexcept { return *Slot(m_Size - 1); }
    const T& back() const noexcept { return *Slot(m_Size - 1); }

    void push_back(T value)
    {
        if (m_Size == m_Capacity)
            Grow(m_Capacity == 0 ? 8 : 2 * m_Capacity);
        ::new (static_cast<void*>(Slot(m_Size))) T(std::move(value));
        ++m_Size;
    }
    void push_front(T value)
    {
        if (m_Size == m_Capacity)
            Grow(m_Capacity == 0 ? 8 : 2 * m_Capacity);
        const std::size_t head = m_Head == 0 ? m_Capacity - 1 : m_Head - 1;
        ::new (static_cast<void*>(m_Slots.get() + head)) T(std::move(value));
        m_Head = head;
        ++m_Size;
    }
    void pop_front() noexcept
    {
        Slot(0)->~T();
        m_Head = m_Head + 1 == m_Capacity ? 0 : m_Head + 1;
        --m_Size;
    }
    void pop_back() noexcept
    {
        Slot(m_Size - 1)->~T();
        --m_Size;
    }
    // Keeps the first n elements (n no more than the size).
    void resize(std::size_t n) noexcept
    {
        while (m_Size > n)
            pop_back();
    }
    void clear() noexcept
    {
        resize(0);
        m_Head = 0;
    }

    template <class Ring, class V>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;
        Iter(Ring* ring, std::size_t i) noexcept : m_Ring(ring), m_Index(i) {}
        reference operator*() const noexcept { return (*m_Ring)[m_Index]; }
        pointer operator->() const noexcept { return &(*m_Ring)[m_Index]; }
        Iter& operator++() noexcept
        {
            ++m_Index;
            return *this;
        }
        bool operator==(const Iter& o) const noexcept { return m_Index == o.m_Index; }
        bool operator!=(const Iter& o) const noexcept { return m_Index != o.m_Index; }

    private:
        Ring* m_Ring;
        std::size_t m_Index;
    };
    using iterator = Iter<MxRing, T>;
    using const_iterator = Iter<const MxRing, const T>;
    iterator begin() noexcept { return iterator(this, 0); }
    iterator end() noexcept { return iterator(this, m_Size); }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, m_Size); }

private:
    // Raw storage: slots hold an element only between the head and head + size.
    struct Storage {
        alignas(T) unsigned char m_Bytes[sizeof(T)];
    };

    T* Slot(std::size_t i) const noexcept
    {
        std::size_t k = m_Head + i;
        if (k >= m_Capacity)
            k -= m_Capacity;
        return std::launder(reinterpret_cast<T*>(m_Slots.get() + k));
    }
    void Grow(std::size_t capacity)
    {
        std::unique_ptr<Storage[]> slots(new Storage[capacity]);
        for (std::size_t i = 0; i < m_Size; ++i) {
            T* from = Slot(i);
            ::new (static_cast<void*>(slots.get() + i)) T(std::move(*from));
            from->~T();
        }
        m_Slots = std::move(slots);
        m_Capacity = capacity;
        m_Head = 0;
    }
    void Swap(MxRing& o) noexcept
    {
        std::swap(m_Slots, o.m_Slots);
        std::swap(m_Capacity, o.m_Capacity);
        std::swap(m_Head, o.m_Head);
        std::swap(m_Size, o.m_Size);
    }

    std::unique_ptr<Storage[]> m_Slots;
    std::size_t m_Capacity = 0;
    std::size_t m_Head = 0;
    std::size_t m_Size = 0;
};

}  // namespace Dez1_0

}  // namespace Zqapi
