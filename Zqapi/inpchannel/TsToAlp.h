#pragma once
// ATSC 3.0 link-layer packets rebuilt from the transport packets a demodulator carries them in.
//
// In transparent reception the demodulator cuts its ALP packets into 188-byte packets on PID
// 0x002D: bit 6 of byte 1 marks a packet in which an ALP packet begins, and byte 3 then points
// past the bytes that still belong to the previous one (184 data bytes follow); other packets
// carry 185 data bytes from byte 3. Everything collected between two start packets is cut into
// ALP packets by their base headers. A "PLP carrier" (an empty packet whose header extension of
// type 0xF1 names the PLP) is not passed on; the packet after it is tagged with that PLP.

#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <cstdint>
#include <memory>

namespace Zqapi {

inline constexpr int ALP_CARRIER_PID = 0x002D;

class TsToAlp {
public:
    explicit TsToAlp(IConverterOutput* output);
    virtual ~TsToAlp() = default;
    TsToAlp(const TsToAlp&) = delete;
    TsToAlp& operator=(const TsToAlp&) = delete;

    // One 188-byte carrier packet received at `time`. `ainca` is set when signalling packets
    // (type 4) carry no additional 5-byte header.
    void OnTsPacket(const std::uint8_t* packet, const ZqTimeOfDay& time, bool ainca) noexcept;

    // The total length of the ALP packet at p, of which `rest` bytes are there; false when the
    // header itself reaches beyond them. `plp` receives the PLP of a 0xF1 header extension (else
    // it is left alone) and `carrier` tells whether the packet is a PLP carrier.
    static bool PacketLength(const std::uint8_t* p, int rest, bool ainca, int& length, int& plp, bool& carrier) noexcept;

    // Bytes held for the ALP packets not yet complete (the owner takes them from its free space).
    int Collected() const noexcept { return m_collected; }
    bool Collecting() const noexcept { return m_state == 1; }
    int CurrentPlp() const noexcept { return m_plp; }

    static constexpr int kBufferSize = 66560;

private:
    void Split(bool ainca) noexcept;
    void Idle() noexcept
    {
        m_collected = 0;
        m_state = 0;
    }

    std::unique_ptr<std::uint8_t[]> m_buffer;
    int m_collected = 0;
    int m_plp = -1;
    int m_state = 0;  // 0 idle, 1 collecting
    ZqTimeOfDay m_time{};
    IConverterOutput* m_output;
};

}  // namespace Zqapi
