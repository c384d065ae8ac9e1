#pragma once
// The receiver of modulation type 72 (ATSC 3.0 from its studio-to-transmitter link) in the
// software demodulation. The kit would turn the tunnel into samples and demodulate those; having
// no modulator, this receiver takes the tunnel apart directly (StltpDemux) and stands in for both.
// Each block it is given is the UDP payload of one tunnel datagram (its RTP header first): the
// read call-back hands over one datagram per request. Every ALP packet goes to each open stream
// output of its PLP through the data call-back, on the caller's thread. Lock: a preamble within
// the last second of the steady clock. The layer-1 data are the whole record of the last
// preamble (bootstrap, L1-Basic and L1-Detail); the kit's form carries its subset.

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/swdemod/Stltp.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "platform/modkit/KitDemod.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Zqapi {

class StltpReceiver final : public Modkit::KitDemodulator {
public:
    // Steady nanoseconds.
    using Clock = std::function<std::int64_t()>;

    // Configured from the parameters (modulation type 72); `result` is the configuration's
    // answer (ZQAPI_OK, or the parameters' range error), and a receiver whose configuration was
    // refused is not used.
    StltpReceiver(const Modkit::KitConfig& config, const ZqDemodPars& pars, ZQAPI_RESULT& result,
                  Clock clock = nullptr);

    void ReadStatus(Modkit::KitStatus& status) override;
    bool ReadAtsc3L1(Modkit::KitAtsc3L1& out) override;
    // The whole layer-1 record; false before a preamble of the configured emission arrived.
    bool ReadL1(ZqAtsc3L1Data& out) const;
    // A PLP's ALP packets (plpId 0 to 63).
    Modkit::KitOutput* OpenStreamOutput(std::int64_t streamId, std::int32_t plpId, std::int32_t flags) override;
    const StltpDemux::Counters& Counters() const noexcept { return m_demux.GetCounters(); }

protected:
    void ProcessBlock(const std::uint8_t* data, std::size_t length) override;

private:
    void Deliver(const std::uint8_t* packet, std::size_t size, std::uint8_t plpId);

    Clock m_clock;
    StltpDemux m_demux;
};

}  // namespace Zqapi
