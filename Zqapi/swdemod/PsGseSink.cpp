#include "Zqapi/swdemod/PsGseSink.h"

namespace Zqapi {

void PsGseSink::OnPayload(const std::uint8_t* data, int length, bool start)
{
    if (start)
        GseExtractor::FromPayloadAtStart(m_state, data, length, &PsGseSink::Deliver, this);
    else
        GseExtractor::FromPayload(m_state, data, length, false, &PsGseSink::Deliver, this);
}

void PsGseSink::Reset()
{
    // Keeps the packet buffer's room: nothing is allocated again on the receive path.
    m_state.m_CarriedBits = 0;
    m_state.m_Carry = 0;
    m_state.m_State = 0;
    m_state.m_Expected = 0;
    m_state.m_Packet.clear();
}

void PsGseSink::Deliver(void* context, const std::vector<std::uint8_t>& packet)
{
    auto* self = static_cast<PsGseSink*>(context);
    self->m_converter.OnGsePacket(packet.data(), static_cast<int>(packet.size()));
}

std::unique_ptr<IGsePayloadSink> MakePsGseSink(PsFmtConverter& converter)
{
    return std::make_unique<PsGseSink>(converter);
}

void L3GseSink::OnFrame(const std::uint8_t* frame, int length)
{
    GseExtractor::FromL3FrameWithPrefix(m_state, frame, length, &L3GseSink::Deliver, this);
}

void L3GseSink::Reset()
{
    m_state.m_CarriedBits = 0;
    m_state.m_Carry = 0;
    m_state.m_State = 0;
    m_state.m_Expected = 0;
    m_state.m_Packet.clear();
}

void L3GseSink::Deliver(void* context, const std::vector<std::uint8_t>& packet)
{
    auto* self = static_cast<L3GseSink*>(context);
    self->m_channel.WriteGseRecord(packet.data(), static_cast<int>(packet.size()));
}

std::unique_ptr<IL3GseSink> MakeL3GseSink(DemodInpChannelL3_Bb2& channel)
{
    return std::make_unique<L3GseSink>(channel);
}

}  // namespace Zqapi
