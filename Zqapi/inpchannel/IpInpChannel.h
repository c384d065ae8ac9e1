#pragma once
// IpInpChannel: the receive channel of an IP port of a classic card. The card receives the UDP or
// RTP stream itself and writes it into a FIFO in host memory that its driver shares with this
// channel; the channel checks and sets the driver's IP parameters, keeps the multicast
// memberships of the host interface of the port, sizes and lends the FIFO and copies from it.
//
// Beyond the plain design: a Read copies only what the FIFO holds and waits at most
// kReadStallMs for the rest; the driver's offsets are checked against the FIFO before use; the
// network-event handler changes the local address under a lock.

#include "Zqapi/inpchannel/IpInpChannelBase.h"

#include <cstdint>

namespace Zqapi {

// The FIFO of an IP channel and what the driver is told of it.
struct ZqIpFifoSizing {
    std::int32_t m_FifoSize = 0;  // bytes of the ring
    std::int32_t m_Extra = 0;     // room for FEC and skew
    std::int32_t m_Fixed = 0;
    std::int32_t m_Packets = 0;
    std::int32_t m_Packets2 = 0;
};
// Sizes the FIFO for parameters with an effective FEC matrix (columns, rows) and a size override
// (0: none). The profile record is m_VideoPars {profile, maximum bit rate, maximum skew in ms,
// video standard}. A video standard other than 0, -1, 88 and 89 leaves `sizing` as it was.
void IpFifoSize(const ZqIpParsInt& pars, std::int32_t fecCols, std::int32_t fecRows, std::int32_t overrideSize,
                ZqIpFifoSizing& sizing);

class IpInpChannel : public IpInpChannelBase {
public:
    explicit IpInpChannel(std::int32_t portIndex);
    ~IpInpChannel() override;

    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT GetIpPars(ZqIpParsInt& pars) override;
    // The card's counters; the record is zeroed first, the driver's result passed on.
    ZQAPI_RESULT GetIpStat(IpRxStatistics& stats) override;
    ZQAPI_RESULT SetIpPars(ZqIpParsInt& pars) override;
    ZQAPI_RESULT SetFifoSize(std::int32_t bytes) override;
    // SDI over IP: frames of the video standard of the parameters (the driver's when that is -1),
    // 10-bit, after an 8-word header (mode bit 0x20000) and the time-stamp words.
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete) override;
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                               bool& complete) override;

    // The local IPv4 address of the first stream as it stands (tests).
    void LocalAddress(std::uint8_t out[4]);
    // The FIFO's sizing as last applied (tests).
    ZqIpFifoSizing FifoSizing() const { return m_sizing; }

    static constexpr int kReadStallMs = 2000;

private:
    void CleanUp();
    ZQAPI_RESULT Resolve(Stream& s, bool ipv6, std::int32_t vlanId, const std::uint8_t* destination, std::uint16_t port);
    ZQAPI_RESULT CheckSources(Stream& s, bool ipv6, std::uint8_t* destination, const std::vector<ZqIpSrcFlt>& sources);
    ZQAPI_RESULT AllocateFifo();
    void FreeFifo();
    // The FIFO's read and write offsets; false when the driver's are outside the ring.
    bool Offsets(std::uint32_t& read, std::uint32_t& write) const;

    std::int32_t m_channel = -1;
    bool m_open = false;
    bool m_ipPairCapable = false;
    std::int32_t m_detectedVidStd = -1;
    Stream m_stream2;  // the second path of an IP pair
    ZqIpParsInt m_driverPars;
    std::int32_t m_fecCols = 0;
    std::int32_t m_fecRows = 0;
    std::uint32_t* m_fifo = nullptr;  // the block: header {read, write, data size}, then the data
    std::size_t m_fifoBlock = 0;
    ZqIpFifoSizing m_sizing;
    std::int32_t m_fifoOverride = 0;
};

}  // namespace Zqapi
