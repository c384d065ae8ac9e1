#pragma once
// The port description of one matrix row: the physical ports (each with a counted reference to
// its device), the video standard and the link standard. The engines copy it, expand a
// 2160-line port into the ports of its links, check it against the ports' capabilities,
// configure the ports' I/O standard and ask for the main port.

#include "Zqapi/matrix/ports/MxPortDevice.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/ZqUtilities.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

// Link standards of a 2160-line row: -1 none, 0 four links (two-sample interleave), 1 four links
// (square division), 2 one 6G-SDI link, 3 one 12G-SDI link.
inline constexpr std::int32_t MX_LINKSTD_NONE = -1;
inline constexpr std::int32_t MX_LINKSTD_QUAD_2SI = 0;
inline constexpr std::int32_t MX_LINKSTD_QUAD_SQD = 1;
inline constexpr std::int32_t MX_LINKSTD_6G = 2;
inline constexpr std::int32_t MX_LINKSTD_12G = 3;

class MxPortImpl {
public:
    struct Entry {
        MxPortDevice* m_Device = nullptr;  // one reference held by the entry
        std::int32_t m_Port = -1;          // 1-based
        bool m_GroupMember = false;        // added from the device's port group
        std::int32_t m_Option1 = 0;        // the clock-master selection weight
        std::int32_t m_Option2 = 0;        // the port's output delay in samples
    };

    MxPortImpl() = default;
    MxPortImpl(const ZqVideoStandard& vs, std::int32_t linkStd) : m_VideoStandard(vs), m_LinkStandard(linkStd) {}
    MxPortImpl(const MxPortImpl& other);
    MxPortImpl& operator=(const MxPortImpl& other);
    ~MxPortImpl();

    // Takes the caller's reference on the device.
    void Append(MxPortDevice* device, std::int32_t port, bool groupMember, std::int32_t option1, std::int32_t option2);
    // Releases every device, empties the list, no standard, no link standard.
    void Clear();

    // A copy in which a single port of a 2160-line standard is expanded into the ports of its
    // links (choosing the link standard from the port's capabilities when none is given).
    MxPortImpl ResolveLinks() const;
    // Whether the ports can carry the row: receive (true) or transmit (false).
    ZQAPI_RESULT Validate(bool receive) const;
    // The first entry whose port has QUADLINK, else the first; port -1 and an empty entry for an
    // empty list.
    const Entry& GetMainPort(std::int32_t& port) const;
    bool IsMainPort(std::int32_t port) const;
    std::int32_t CountGroupMembers() const;
    bool SamePorts(const MxPortImpl& other) const;
    // option2 of the first entry with that port number, 0 when there is none.
    std::int32_t GetOption2(std::int32_t port) const;
    // The standard present on the single port, read from its I/O configuration.
    ZQAPI_RESULT GetIoVideoStandard(ZqVideoStandard& out) const;
    // Configures the I/O standard of every port for the description's standard and link
    // standard: direction 1 input, 0 output. The first refusal is returned.
    ZQAPI_RESULT SetIoStd(std::int32_t direction) const;

    std::vector<Entry> m_Ports;
    ZqVideoStandard m_VideoStandard;
    std::int32_t m_LinkStandard = MX_LINKSTD_NONE;
    std::int32_t m_AttachOption = 0;

private:
    void CopyFrom(const MxPortImpl& other);
};

}  // namespace Zqapi
