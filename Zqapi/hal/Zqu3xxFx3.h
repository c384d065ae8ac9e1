#pragma once
// The USB bridge of a USB device as its HAL keeps it: one access record, the 32-bit base address of
// the bridge's registers and the HAL through which they are read, owned by the object and freed
// with it. The object has no operation beyond holding the record (its destructor is its one
// virtual operation); nothing of this system reads the bridge's registers through it.

#include <cstdint>
#include <memory>

namespace Zqapi {

class IZqHalInt;

class Zqu3xxFx3 {
public:
    // `hal` is not owned: it is the HAL the object belongs to.
    Zqu3xxFx3(std::uint32_t registerBase, IZqHalInt* hal);
    virtual ~Zqu3xxFx3();
    Zqu3xxFx3(const Zqu3xxFx3&) = delete;
    Zqu3xxFx3& operator=(const Zqu3xxFx3&) = delete;

    std::uint32_t RegisterBase() const noexcept { return m_access->m_RegisterBase; }
    IZqHalInt* Hal() const noexcept { return m_access->m_Hal; }

private:
    struct AccessRecord {
        std::uint32_t m_RegisterBase = 0;
        IZqHalInt* m_Hal = nullptr;
    };
    std::unique_ptr<AccessRecord> m_access;
};

}  // namespace Zqapi
