#pragma once
// A list the matrix engine hands to an application: a growable array of its element type that
// the engine sizes once and reuses from one frame period to the next.

#include <cstddef>
#include <vector>

namespace Zqapi {

template <typename T>
class ZqFixedVector {
public:
    ZqFixedVector() = default;
    virtual ~ZqFixedVector() = default;

    std::size_t size() const noexcept { return m_Items.size(); }
    bool empty() const noexcept { return m_Items.empty(); }
    void resize(std::size_t count) { m_Items.resize(count); }
    void reserve(std::size_t count) { m_Items.reserve(count); }
    void clear() noexcept { m_Items.clear(); }
    void push_back(const T& item) { m_Items.push_back(item); }
    T& operator[](std::size_t index) { return m_Items[index]; }
    const T& operator[](std::size_t index) const { return m_Items[index]; }
    T* begin() noexcept { return m_Items.data(); }
    T* end() noexcept { return m_Items.data() + m_Items.size(); }
    const T* begin() const noexcept { return m_Items.data(); }
    const T* end() const noexcept { return m_Items.data() + m_Items.size(); }

private:
    std::vector<T> m_Items;
};

}  // namespace Zqapi
