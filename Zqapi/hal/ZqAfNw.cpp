// The network function's pipe PAL of a port's network block, built once over the function's proxy
// after the driver-version check and cached under the block's key (the block proxy's getter is
// with the other getters), and the block's and the pipe's requests.

#include "Zqapi/hal/ZqAf.h"

#include "Zqapi/hal/ZqBlockCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Zqapi {

ZQAPI_RESULT ZqAf::GetPalPipe_Nw(ZqPalPipe_Nw** out, const std::string& role)
{
    if (out == nullptr) return ZQAPI_E_INVALID_ARG;
    *out = nullptr;
    const ZqBlockKey key{ZQ_BLOCK_NW, role};
    if (ZqPal* cached = m_pals.Find(key)) {
        auto* pipe = dynamic_cast<ZqPalPipe_Nw*>(cached);
        if (pipe == nullptr) return ZQAPI_E_INTERNAL;
        *out = pipe;
        return ZQAPI_OK;
    }
    auto* proxy = dynamic_cast<ZqProxyNw*>(m_proxies.Find(key));
    if (proxy == nullptr) return ZQAPI_E_NOT_FOUND;
    if (m_dal != nullptr) {
        const ZQAPI_RESULT r = m_dal->CheckBlockDriverVersion(ZQ_BLOCK_NW);
        if (ZqFailed(r)) return r;
    }
    auto pipe = std::make_unique<ZqPalPipe_Nw>(*proxy);
    ZqPalPipe_Nw* raw = pipe.get();
    m_pals.Add(key, std::move(pipe));
    *out = raw;
    return ZQAPI_OK;
}

}  // namespace Zqapi

// ---- The network block and its pipe ----

namespace Zqapi {

ZQAPI_RESULT ZqProxyNw::GetMacAddress(std::uint8_t mac[6]) const
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = Command(BlkCmd::kNwMacAddress, {}, &v, 1);
    if (ZqFailed(r)) return r;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqProxyNw::GetLinkState(std::int32_t& state) const
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = Command(BlkCmd::kNwLinkState, {}, &v, 1);
    if (ZqSuccess(r)) state = static_cast<std::int32_t>(v);
    return r;
}

ZqPalPipe_Nw::~ZqPalPipe_Nw()
{
    if (m_ring != nullptr) FreeSharedBuffer();
    if (m_attached) Detach();
}

ZQAPI_RESULT ZqPalPipe_Nw::Attach(std::int32_t pipeType, std::int32_t pipeKind)
{
    if (m_attached) return ZQAPI_E_IN_USE;
    GetProxy()->m_Unit = pipeType;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwAttach, {pipeType, pipeKind});
    if (ZqSuccess(r)) m_attached = true;
    return r;
}

ZQAPI_RESULT ZqPalPipe_Nw::Detach()
{
    if (!m_attached) return ZQAPI_OK;
    m_attached = false;
    return GetProxy()->Command(BlkCmd::kNwDetach, {});
}

ZQAPI_RESULT ZqPalPipe_Nw::GetProperties(std::int32_t& pipeKind)
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwProperties, {}, &v, 1);
    if (ZqSuccess(r)) pipeKind = static_cast<std::int32_t>(v);
    return r;
}

ZQAPI_RESULT ZqPalPipe_Nw::AllocSharedBuffer(std::int32_t bytes)
{
    if (bytes <= 0) return ZQAPI_E_INVALID_ARG;
    if (m_ring != nullptr) return ZQAPI_E_IN_USE;
    const std::int64_t size = (std::int64_t{bytes} + 4095) / 4096 * 4096;
    if (size > (std::int64_t{1} << 30)) return ZQAPI_E_INVALID_ARG;
    auto* ring = static_cast<std::uint8_t*>(std::aligned_alloc(4096, static_cast<std::size_t>(size)));
    if (ring == nullptr) return ZQAPI_E_OUT_OF_MEM;
    const ZQAPI_RESULT r = GetProxy()->Command(
        BlkCmd::kNwAllocBuffer, {static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(ring)), size});
    if (ZqFailed(r)) {
        std::free(ring);
        return r;
    }
    m_ring = ring;
    m_size = static_cast<std::int32_t>(size);
    m_read = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalPipe_Nw::FreeSharedBuffer()
{
    if (m_ring == nullptr) return ZQAPI_OK;
    // The card forgets the ring before it answers.
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwFreeBuffer, {});
    if (ZqFailed(r) && r != ZQAPI_E_COMMUNICATION && r != ZQAPI_E_NOT_FOUND) return r;
    std::free(m_ring);
    m_ring = nullptr;
    m_size = 0;
    m_read = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalPipe_Nw::SetIpFilter(const ZqPipeIpFilter& f)
{
    // One IP version for both addresses (a source without address is of either).
    if (f.m_HasSource && f.m_SourceIpv6 != f.m_DestinationIpv6) return ZQAPI_E_INVALID_ARG;
    if (f.m_SourcePorts.size() > 3 || f.m_DestinationPorts.size() > 3) return ZQAPI_E_INVALID_ARG;
    if (f.m_VlanId < 0 || f.m_VlanId > 4095) return ZQAPI_E_INVALID_ARG;
    const bool ipv6 = f.m_DestinationIpv6;
    if (ipv6) {
        const auto half = [](const std::uint8_t* a) {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v |= std::uint64_t{a[i]} << (8 * i);
            return static_cast<std::int64_t>(v);
        };
        static const std::uint8_t kNone[16] = {};
        const std::uint8_t* source = f.m_HasSource ? f.m_Source : kNone;
        const ZQAPI_RESULT r = GetProxy()->Command(
            BlkCmd::kNwIpFilter6, {half(f.m_Destination), half(f.m_Destination + 8), half(source), half(source + 8)});
        if (ZqFailed(r)) return r;
    }
    const auto v4 = [](const std::uint8_t* a) {
        return std::int64_t{a[0]} << 24 | std::int64_t{a[1]} << 16 | std::int64_t{a[2]} << 8 | std::int64_t{a[3]};
    };
    const auto ports = [](const std::vector<std::uint16_t>& list) {
        std::int64_t v = 0;
        for (std::size_t i = 0; i < list.size(); ++i) v |= std::int64_t{list[i]} << (16 * i);
        return v;
    };
    const std::uint64_t flags = std::uint64_t(f.m_Enable ? 1 : 0) << 48 | std::uint64_t(ipv6 ? 1 : 0) << 49 |
                                std::uint64_t(static_cast<std::uint32_t>(f.m_VlanId)) << 52;
    return GetProxy()->Command(BlkCmd::kNwIpFilter,
                               {ipv6 ? 0 : v4(f.m_Destination), ports(f.m_DestinationPorts),
                                !ipv6 && f.m_HasSource ? v4(f.m_Source) : 0,
                                static_cast<std::int64_t>(static_cast<std::uint64_t>(ports(f.m_SourcePorts)) | flags)});
}

ZQAPI_RESULT ZqPalPipe_Nw::SetPipeState(std::int32_t state)
{
    if (state != 0 && state != 2) return ZQAPI_E_INVALID_ARG;
    return GetProxy()->Command(BlkCmd::kNwPipeState, {state});
}

ZQAPI_RESULT ZqPalPipe_Nw::Flush()
{
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwFlush, {});
    if (ZqFailed(r)) return r;
    std::int32_t write = 0;
    const ZQAPI_RESULT w = GetWriteOffset(write);
    if (ZqSuccess(w)) m_read = write;
    return w;
}

ZQAPI_RESULT ZqPalPipe_Nw::GetWriteOffset(std::int32_t& offset)
{
    std::int64_t v = 0;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwWriteOffset, {}, &v, 1);
    if (ZqFailed(r)) return r;
    if (v < 0 || v >= std::max(m_size, 1)) return ZQAPI_E_DEV_DRIVER;
    offset = static_cast<std::int32_t>(v);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalPipe_Nw::SetReadOffset(std::int32_t offset)
{
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    if (offset < 0 || offset >= m_size) return ZQAPI_E_INVALID_ARG;
    const ZQAPI_RESULT r = GetProxy()->Command(BlkCmd::kNwSetReadOffset, {offset});
    if (ZqSuccess(r)) m_read = offset;
    return r;
}

ZQAPI_RESULT ZqPalPipe_Nw::GetReadInfo(const std::uint8_t*& at, std::int32_t& available, std::int32_t& toEnd)
{
    at = nullptr;
    available = toEnd = 0;
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    std::int32_t write = 0;
    const ZQAPI_RESULT r = GetWriteOffset(write);
    if (ZqFailed(r)) return r;
    available = (m_size + write - m_read) % m_size;
    toEnd = std::min(available, m_size - m_read);
    at = m_ring + m_read;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPalPipe_Nw::AdvanceRead(std::int32_t n)
{
    if (m_ring == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    if (n < 0 || n > m_size) return ZQAPI_E_INVALID_SIZE;
    return SetReadOffset((m_read + n) % m_size);
}

}  // namespace Zqapi
