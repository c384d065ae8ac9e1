#pragma once
// The USB controller of the 3xx USB devices, as the USB family's hardware layer keeps it: the
// base address of the controller's registers and the hardware layer through which they are read,
// held in an access record that the object owns.

#include <cstdint>
#include <memory>

namespace Zqapi {

class ZqHal;

class Zqu3xxFx3 {
public:
    Zqu3xxFx3(ZqHal* hal, std::uint32_t registerBase);
    virtual ~Zqu3xxFx3();
    Zqu3xxFx3(const Zqu3xxFx3&) = delete;
    Zqu3xxFx3& operator=(const Zqu3xxFx3&) = delete;

    std::uint32_t RegisterBase() const noexcept { return m_access->m_RegisterBase; }
    ZqHal* Hal() const noexcept { return m_access->m_Hal; }

private:
    struct Access {
        std::uint32_t m_RegisterBase;
        ZqHal* m_Hal;  // not owned
    };
    std::unique_ptr<Access> m_access;
};

}  // namespace Zqapi
