/*
 * Adapts the tunnel demultiplexer to the kit's demodulator interface. A block fed in is taken
 * apart on the calling thread, and each ALP packet found in it goes through the data call-back to
 * the outputs that match its PLP. Status and layer-1 reads answer from what the demultiplexer
 * holds at that moment. One clock both stamps the datagrams and answers the lock question, so the
 * two times can be compared.
 */
#include "Zqapi/swdemod/StltpReceiver.h"

#include <chrono>
#include <limits>

namespace Zqapi {

namespace {

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StltpReceiver::StltpReceiver(const Modkit::KitConfig& config, const ZqDemodPars& pars, ZQAPI_RESULT& result,
                             Clock clock)
    : KitDemodulator(config),
      m_clock(clock ? std::move(clock) : Clock(SteadyNow)),
      m_demux([this](const std::uint8_t* packet, std::size_t size, std::uint8_t plpId) { Deliver(packet, size, plpId); })
{
    result = m_demux.SetDemodControl(pars);
}

void StltpReceiver::ProcessBlock(const std::uint8_t* data, std::size_t length)
{
    m_demux.HandleTunnelPayload(data, length, m_clock());
}

void StltpReceiver::Deliver(const std::uint8_t* packet, std::size_t size, std::uint8_t plpId)
{
    const Modkit::KitConfig& c = Config();
    // The call-back takes a signed 32-bit length, so a packet too long for it is dropped whole
    // instead of being passed with a wrapped size.
    if (!c.callbacks.data || size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return;
    // By index: a call-back may open or close outputs meanwhile.
    for (std::size_t i = 0; i < OutputCount(); ++i) {
        const Modkit::KitOutput* out = OutputAt(i);
        if (out && out->plpId == plpId)
            c.callbacks.data(c.callbacks.context, out->streamId, packet, static_cast<std::int32_t>(size), 0, nullptr);
    }
}

Modkit::KitOutput* StltpReceiver::OpenStreamOutput(std::int64_t streamId, std::int32_t plpId, std::int32_t flags)
{
    // Tested before AddOutput, so a refused PLP leaves no output behind.
    if (plpId < 0 || plpId > 63)
        return nullptr;
    Modkit::KitOutput* out = AddOutput(streamId, 0);
    out->plpId = plpId;
    out->flags = flags;
    return out;
}

void StltpReceiver::ReadStatus(Modkit::KitStatus& status)
{
    status = Modkit::KitStatus{};
    status.locked = m_demux.Locked(m_clock()) ? 1 : 0;
}

bool StltpReceiver::ReadL1(ZqAtsc3L1Data& out) const
{
    if (!m_demux.HasL1())
        return false;
    out = m_demux.L1();
    return true;
}

bool StltpReceiver::ReadAtsc3L1(Modkit::KitAtsc3L1& out)
{
    if (!m_demux.HasL1())
        return false;
    const ZqAtsc3L1Detail& d = m_demux.L1().m_L1Detail;
    // Cleared first, because the loop appends: subframes of an earlier read would otherwise stay
    // in front of the new ones.
    out = Modkit::KitAtsc3L1{};
    out.version = d.m_Version;
    out.bsid = d.m_Bsid;
    for (const ZqAtsc3L1Subframe& s : d.m_Subframes) {
        Modkit::KitAtsc3L1Subframe& k = out.subframes.emplace_back();
        k.mimo = s.m_Mimo ? 1 : 0;
        k.miso = s.m_Miso;
        k.fftSize = s.m_FftSize;
        k.reducedCarriers = s.m_ReducedCarriers;
        k.guardInterval = s.m_GuardInterval;
        k.numOfdmSymbols = s.m_NumOfdmSymbols;
        k.pilotPattern = s.m_PilotPattern;
        for (const ZqAtsc3L1Plp& p : s.m_Plps)
            k.plps.push_back({p.m_Id, p.m_Layer, p.m_PlpStart, p.m_PlpSize, p.m_FecCodeLength, p.m_FecOuterCode,
                              p.m_Modulation, p.m_CodeRate});
    }
    return true;
}

}  // namespace Zqapi
