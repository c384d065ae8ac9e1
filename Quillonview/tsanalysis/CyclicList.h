#pragma once

#include <cstddef>
#include <memory>

// A ring of at most `capacity` items, oldest first. The storage is allocated once, when the
// capacity is set; appending to a full ring overwrites the oldest item.
template <typename T>
class CyclicList {
public:
    CyclicList() = default;
    explicit CyclicList(std::size_t capacity) { SetCapacity(capacity); }

    // Empties the ring; reallocates only when the capacity changes.
    void SetCapacity(std::size_t capacity)
    {
        if (capacity != m_capacity) {
            m_items.reset(capacity != 0 ? new T[capacity] : nullptr);
            m_capacity = capacity;
        }
        Clear();
    }
    void Clear()
    {
        m_count = 0;
        m_oldest = 0;
        m_next = 0;
    }

    std::size_t Capacity() const { return m_capacity; }
    std::size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool Full() const { return m_capacity != 0 && m_count == m_capacity; }

    // i = 0 is the oldest item.
    T& At(std::size_t i) { return m_items[(m_oldest + i) % m_capacity]; }
    const T& At(std::size_t i) const { return m_items[(m_oldest + i) % m_capacity]; }
    // Calls f(item) for every item, oldest first, without an index computation per item.
    template <class F>
    void ForEach(F&& f) const
    {
        const std::size_t first = m_capacity - m_oldest < m_count ? m_capacity - m_oldest : m_count;
        for (std::size_t i = 0; i < first; ++i) {
            f(m_items[m_oldest + i]);
        }
        for (std::size_t i = 0; i < m_count - first; ++i) {
            f(m_items[i]);
        }
    }
    T& Oldest() { return m_items[m_oldest]; }
    T& Newest() { return m_items[(m_next + m_capacity - 1) % m_capacity]; }
    const T& Newest() const { return m_items[(m_next + m_capacity - 1) % m_capacity]; }

    // Appends; a full ring drops its oldest item first. No effect without capacity.
    void Append(const T& item)
    {
        if (m_capacity == 0) {
            return;
        }
        if (Full()) {
            m_oldest = (m_oldest + 1) % m_capacity;
            --m_count;
        }
        m_items[m_next] = item;
        m_next = (m_next + 1) % m_capacity;
        ++m_count;
    }
    // Removes and returns the oldest item; the ring must not be empty.
    T RemoveOldest()
    {
        T item = m_items[m_oldest];
        m_oldest = (m_oldest + 1) % m_capacity;
        --m_count;
        return item;
    }

private:
    std::unique_ptr<T[]> m_items;
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
    std::size_t m_oldest = 0;
    std::size_t m_next = 0;
};
