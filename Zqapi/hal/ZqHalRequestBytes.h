#pragma once
// The bytes of a driver request, laid one value after another into a fixed buffer that lives with
// the caller: the requests of every frame period build no heap block. A request that does not fit
// the buffer goes out empty (Data() null, Size() 0), which the driver refuses.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Zqapi {

class ZqHalRequestBytes {
public:
    static constexpr std::size_t kCapacity = 256;

    template <typename T>
    void Put(const T& v) noexcept
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_Overflow || m_Size + sizeof(T) > kCapacity) {
            m_Overflow = true;
            return;
        }
        std::memcpy(m_Bytes + m_Size, &v, sizeof(T));
        m_Size += sizeof(T);
    }
    const std::uint8_t* Data() const noexcept { return m_Overflow ? nullptr : m_Bytes; }
    std::uint32_t Size() const noexcept { return m_Overflow ? 0 : std::uint32_t(m_Size); }

private:
    alignas(8) std::uint8_t m_Bytes[kCapacity];
    std::size_t m_Size = 0;
    bool m_Overflow = false;
};

}  // namespace Zqapi
