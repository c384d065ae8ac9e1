/*
 * Takes the ancillary data of a frame through its three stages: parsing a link's received ANC into
 * the frame's common data, finishing the audio channels found there, and building a link's
 * outgoing ANC from that data. Parse and build work alike: the buffer's link index picks one of
 * the shared per-link contexts, BindToFrame ties it to the frame and the buffer, then the parser
 * or builder runs on it. The audio stage reads the group state the parse left in those contexts,
 * so the links have to be parsed before it runs. Outcomes are recorded through Finish, and a parse
 * or audio error is not passed on as the return value.
 */
#include "Zqapi/matrix/actions/MxAncActions.h"

#include "Zqapi/matrix/process/MxUtility.h"

#include <algorithm>
#include <bit>

namespace Zqapi::Dez1_0 {

namespace {

// A negative index counts as link 0. There is no upper bound here, so both callers compare the
// result with kMaxLinks before they index with it.
std::int32_t LinkOf(const MxDataBufAnc& buf) noexcept
{
    return buf.m_LinkIndex < 0 ? 0 : buf.m_LinkIndex;
}

}  // namespace

// ---- Parse ----

MxActionAncDec::MxActionAncDec(IMxFrame& frame, MxAncLinkContexts* contexts)
    : MxAction(kAncDec), m_Frame(&frame), m_Parser(MxAncParser::Create(frame.m_VidStd.m_FrameProps)),
      m_Contexts(contexts)
{
}

MxActionAncDec::~MxActionAncDec() = default;

ZQAPI_RESULT MxActionAncDec::Execute(IMxFrame& frame, bool ok)
{
    // Passes the code through after switching the sections off, so it can wrap the argument of
    // Finish.
    const auto off = [&frame](ZQAPI_RESULT result) {
        frame.m_AudioEnabled = false;
        frame.m_AuxEnabled = false;
        return result;
    };
    // The type test has to come before the static_cast below, which checks nothing itself.
    if (!ok || m_Buf == nullptr || m_Buf->m_BufType != MX_DATABUF_ANC) {
        Finish(off(ZQAPI_E_INVALID_BUF));
        return ZQAPI_OK;
    }
    auto& buf = static_cast<MxDataBufAnc&>(*m_Buf);
    const std::int32_t link = LinkOf(buf);
    if (m_Contexts == nullptr || link >= MxAncLinkContexts::kMaxLinks || frame.m_CommonData == nullptr ||
        m_Parser == nullptr) {
        Finish(off(ZQAPI_E_INTERNAL));
        return ZQAPI_OK;
    }
    MxAncParseContext& context = m_Contexts->m_Parse[std::size_t(link)];
    // A row configuration that is not an MxRowConfig is no parse error: ZQAPI_E_INTERNAL,
    // nothing logged and the frame's sections left as they are.
    if (dynamic_cast<const MxRowConfig*>(frame.m_CommonData->m_Anc.m_RowConfig) == nullptr) {
        Finish(ZQAPI_E_INTERNAL);
        return ZQAPI_OK;
    }
    // Binding configures the context from the row the first time.
    ZQAPI_RESULT result = MxAncParseContext::BindToFrame(context, frame.m_CommonData->m_Anc, buf);
    // A failed bind skips the parse but takes the same way out as a parse error: logged, sections
    // off, result recorded.
    if (ZqSuccess(result))
        result = m_Parser->Parse(context);
    if (ZqFailed(result)) {
        MxUtility::Log(0, MxUtility::kLevelError, "MxAction", 502, "Parsing of ANC failed (ERROR=%s)",
                       ZqResultToString(result));
        off(result);
    }
    Finish(result);
    return ZQAPI_OK;
}

// ---- Build ----

MxActionAncEnc::MxActionAncEnc(IMxFrame& frame, MxAncLinkContexts* contexts)
    : MxAction(kAncEnc), m_Frame(&frame), m_Builder(MxAncBuilder::Create(frame.m_VidStd.m_FrameProps)),
      m_Contexts(contexts)
{
}

MxActionAncEnc::~MxActionAncEnc() = default;

ZQAPI_RESULT MxActionAncEnc::Execute(IMxFrame& frame, bool ok)
{
    if (!ok) {
        Finish(ZQAPI_E_INTERNAL);
        return ZQAPI_OK;
    }
    // From here on errors are also returned to the caller, unlike the case without ok above.
    if (m_Buf == nullptr || m_Buf->m_BufType != MX_DATABUF_ANC)
        return Finish(ZQAPI_E_INVALID_BUF);
    auto& buf = static_cast<MxDataBufAnc&>(*m_Buf);
    const std::int32_t link = LinkOf(buf);
    if (m_Contexts == nullptr || link >= MxAncLinkContexts::kMaxLinks || frame.m_CommonData == nullptr ||
        m_Builder == nullptr)
        return Finish(ZQAPI_E_INTERNAL);
    MxFrameData& data = frame.m_CommonData->m_Anc;
    // The user's packets go out in line order, those of one line as they were added.
    data.m_Toc[link].SortByLine();
    MxAncBuildContext& context = m_Contexts->m_Build[std::size_t(link)];
    ZQAPI_RESULT result = ZQAPI_OK;
    // Configured only while the context is not marked as initialised; on later frames it is just
    // bound, so what it carries from frame to frame goes on.
    if (!context.m_Initialised) {
        // The port inserts the ST 352 identifiers it is started with: the build leaves them out.
        const auto* row = dynamic_cast<const MxRowConfig*>(data.m_RowConfig);
        result = row == nullptr ? ZQAPI_E_INTERNAL : MxAncBuildContext::Init(context, data.m_VidStd, *row, link, true);
    }
    if (ZqSuccess(result))
        result = MxAncBuildContext::BindToFrame(context, data, buf);
    if (ZqSuccess(result))
        result = m_Builder->Build(context);
    return Finish(result);
}

// ---- Audio ----

namespace {

// The status block from the channel's C bits (bit 30) from a block start (Z, bit 3). pairStart:
// in, the even channel's block-start sample for its odd partner (-1 none); out, this channel's.
void ReadStatusBlock(ZqMxAudioChannel& ch, std::int32_t samples, bool hd, std::int32_t& pairStart)
{
    // Stays false unless the loop gathers all 192 bits. A block cut short by the end of the
    // samples may have overwritten some status bytes, but they do not count.
    ch.m_Status.m_Valid = false;
    std::int32_t bit = 0;
    std::uint8_t byte = 0;
    for (std::int32_t j = 0; j < samples && bit < 192; ++j) {
        const std::uint32_t w = ch.m_Buffer[j];
        const bool c = ((w >> 30) & 1) != 0;
        bool z = ((w >> 3) & 1) != 0;
        if (pairStart != -1 && j == pairStart && !z)
            z = hd;
        // Words ahead of the first block start are skipped. The sample that starts the block is
        // kept in pairStart for the odd partner, which on HD timing accepts it even when its own Z
        // bit is clear.
        if (bit == 0) {
            if (!z)
                continue;
            byte = 0;
            pairStart = j;
        } else if (z) {
            // A new block starts here; the partner finds its own start.
            byte = 0;
            bit = 0;
            pairStart = -1;
        }
        // Bits fill each byte from the top: bit 0 of the block becomes 0x80 of byte 0, bit 11
        // becomes 0x10 of byte 1.
        if (c)
            byte |= std::uint8_t(1u << (7 - bit % 8));
        if (bit % 8 == 7) {
            ch.m_Status.m_StatusBytes[std::size_t(bit / 8)] = byte;
            byte = 0;
        }
        ++bit;
    }
    if (bit == 192)
        ch.m_Status.m_Valid = true;
}

bool IsData(const ZqMxAudioChannel& ch) noexcept
{
    // Starts as PCM, so a channel without a complete status block is treated as audio, not as
    // data.
    bool pcm = true;
    if (ch.m_Status.m_Valid)
        ZqMxAudioChannelStatus::IsLinearPcm(ch.m_Status, pcm);
    return !pcm;
}

// Channel mode and channels of a service by the status's channel-mode code (byte 1, high four
// bits).
void ModeOfCode(std::uint32_t code, std::int32_t& mode, std::int32_t& channels) noexcept
{
    // A status byte 1 of 0x20 gives code 2, thus mode 1 with one channel. Unlisted codes such as 5
    // give mode 0 and one channel, so such a service takes no partner.
    switch (code) {
    case 0:
    case 1:
    case 3:
        mode = 2;
        channels = 2;
        break;
    case 2:
    case 7:
        mode = 1;
        channels = 1;
        break;
    case 4:
    case 8:
    case 9:
        mode = 3;
        channels = 2;
        break;
    default:
        mode = 0;
        channels = 1;
        break;
    }
}

}  // namespace

// Works in two passes, because a service adds up the sample counts of channels further on, which
// the first pass may still set to zero. The samples are shifted in place, so a second run over the
// same buffers would shift them again.
void MxAudioPostProcess(IMxFrame& frame, const MxAncParseContext* const* links, std::int32_t numLinks)
{
    if (frame.m_CommonData == nullptr)
        return;
    const std::vector<MxDataBufAudio*>& buffers = frame.m_CommonData->m_AudioBufs;
    const MxFramePropsSdi& timing = frame.m_VidStd.m_FrameProps;
    const bool sd = timing.IsSd();

    // Status blocks and samples.
    std::int32_t previous = -1;
    std::int32_t pairStart = -1;
    for (MxDataBufAudio* buf : buffers) {
        ZqMxAudioChannel* ch = buf == nullptr ? nullptr : buf->m_Channel;
        if (ch == nullptr)
            continue;
        // The block start carries over only from an even channel to the next odd one.
        if (ch->m_Index % 2 == 0 || ch->m_Index != previous + 1)
            pairStart = -1;
        // Keeps both sample loops inside the channel's memory; without a buffer n is 0 and the
        // status block stays incomplete.
        const std::int32_t n = ch->m_Buffer == nullptr ? 0 : std::clamp(ch->m_SampleCount, 0, ch->m_Capacity);
        ReadStatusBlock(*ch, n, !sd, pairStart);
        previous = ch->m_Index;
        const std::int32_t mode = buf->m_Value1;
        // Mode 1 leaves words and count alone, but the status block has been read by now and still
        // serves the services below.
        if (mode == 1)
            continue;
        const bool data = IsData(*ch);
        if ((mode == 0 && !data) || (mode == 2 && data)) {
            // Drops the low four bits and moves bits 4-27 up to 8-31, pushing the top four out:
            // 0x12345678 becomes 0x23456700.
            for (std::int32_t j = 0; j < n; ++j)
                ch->m_Buffer[j] = (ch->m_Buffer[j] & 0xFFFFFFF0u) << 4;
        } else {
            ch->m_SampleCount = 0;
        }
    }

    // Services.
    std::vector<ZqMxAudioService>& services = frame.m_AudioServices;
    // At least 1, as it divides the channel index below.
    const std::int32_t perLink = std::max(timing.m_MaxAudioChannels, 1);
    const std::int32_t cadence = std::int32_t(timing.m_AudioCadence.size());
    std::int32_t counter = 0;
    // The counter also moves on for null and absent channels, so service places can be skipped:
    // with channels 0 and 1 paired, 2 absent and 3 present, channel 3 opens service 2.
    for (std::size_t k = 0; k < buffers.size(); ++counter) {
        ZqMxAudioChannel* ch = buffers[k] == nullptr ? nullptr : buffers[k]->m_Channel;
        ++k;
        if (ch == nullptr)
            continue;
        if (!ch->m_HasData) {
            ch->m_Reserved1 = -1;
            continue;
        }
        if (std::size_t(counter) >= services.size())
            services.resize(std::size_t(counter) + 1);
        ZqMxAudioService& service = services[std::size_t(counter)];
        service.m_Valid = false;
        service.m_Channels.clear();
        service.m_Channels.push_back(ch->m_Index);
        ch->m_Reserved1 = counter;
        service.m_NumSamples = ch->m_SampleCount;

        // With 16 channels a link, channel 21 belongs to link 1 and, as 21 % 16 = 5, to group 1.
        const std::int32_t link = ch->m_Index / perLink;
        const std::int32_t group = (ch->m_Index % perLink) / 4;
        const MxAudioGroupParseState* state = nullptr;
        if (links != nullptr && link >= 0 && link < numLinks && links[link] != nullptr && group >= 0 &&
            std::size_t(group) < links[link]->m_Groups.size())
            state = &links[link]->m_Groups[std::size_t(group)];
        const bool control = state != nullptr && state->m_ControlSeen;
        std::int32_t phase = 1;
        // The control packet's frame number counts only within 1 to the cadence length; otherwise
        // the group's expected frame is taken, and without group state the phase is 1.
        if (control && state->m_AudioFrame >= 1 && state->m_AudioFrame <= cadence)
            phase = state->m_AudioFrame;
        else if (state != nullptr)
            phase = state->m_ExpectedFrame;
        // Two frame numbers share one phase here: 1 and 2 give 1, 3 and 4 give 2.
        if (timing.Is3gLevelB())
            phase = (phase - 1) / 2 + 1;
        service.m_CadencePhase = phase;

        std::int32_t wanted = 2;
        if (ch->m_Status.m_Valid) {
            const bool data = IsData(*ch);
            service.m_Data = data;
            std::int32_t rate = 0;
            if (ZqSuccess(ZqMxAudioChannelStatus::GetSampleRate(ch->m_Status, rate)))
                service.m_SampleRate = rate;
            // -1 stands for no word length: data channels, or a status that does not tell one.
            std::int32_t bits = -1, aux = 0;
            if (data || ZqFailed(ZqMxAudioChannelStatus::GetWordLength(ch->m_Status, bits, aux)))
                bits = -1;
            service.m_WordLength = bits;
            ModeOfCode(std::uint32_t(ch->m_Status.m_StatusBytes[1]) >> 4, service.m_ChannelMode, wanted);
        } else {
            service.m_Data = false;
            service.m_WordLength = sd ? 20 : 24;
            if (control) {
                service.m_SampleRate = state->m_SampleRate;
                // Counts the active channels of the group, 0b0011 giving 2. With 0 the service
                // ends up not valid, since the opening channel is already in its list.
                wanted = std::popcount(std::uint32_t(state->m_ActiveChannels) & 0xFu);
            } else {
                service.m_SampleRate = 48000;
                wanted = 2;
            }
            service.m_ChannelMode = wanted == 1 ? 1 : 2;
        }
        // Followers are taken whether or not they have data, and k moves past them, so they open
        // no service of their own. m_NumSamples is the sum over the channels: two of 1602 make
        // 3204.
        while (std::int32_t(service.m_Channels.size()) < wanted && k < buffers.size()) {
            ZqMxAudioChannel* next = buffers[k] == nullptr ? nullptr : buffers[k]->m_Channel;
            ++k;
            if (next == nullptr)
                continue;
            next->m_Reserved1 = counter;
            service.m_Channels.push_back(next->m_Index);
            service.m_NumSamples += next->m_SampleCount;
        }
        // False when the buffers ran out before the mode's channels were found.
        service.m_Valid = std::int32_t(service.m_Channels.size()) == wanted;
    }
}

ZQAPI_RESULT MxActionAudioPostProc::Execute(IMxFrame& frame, bool ok)
{
    if (!ok) {
        frame.m_AudioEnabled = false;
        Finish(ZQAPI_E_INVALID_BUF);
        return ZQAPI_OK;
    }
    // The entries stay null without contexts; the services then use phase 1 and, lacking a status
    // block, the default rate and channel count.
    std::array<const MxAncParseContext*, MxAncLinkContexts::kMaxLinks> links{};
    if (m_Contexts != nullptr)
        for (std::size_t l = 0; l < links.size(); ++l)
            links[l] = &m_Contexts->m_Parse[l];
    MxAudioPostProcess(frame, links.data(), std::int32_t(links.size()));
    Finish(ZQAPI_OK);
    return ZQAPI_OK;
}

}  // namespace Zqapi::Dez1_0
