// SoftDemodulation: stream identities, the routing of the kit's reports, opening and closing
// streams.

#include "Zqapi/swdemod/DabFicCollector.h"
#include "Zqapi/swdemod/SwDemodInternal.h"
#include "platform/modkit/KitDemod.h"

#include <cstring>

namespace Zqapi {

namespace {

bool IsS2FamilyType(std::int32_t t)
{
    return (t >= 32 && t <= 35) || t == 37 || (t >= 60 && t <= 67);
}

// Whether a stream type may be opened on a modulation type.
bool StreamTypeFits(std::int32_t st, std::int32_t mod)
{
    switch (st) {
    case 0:
        return mod == ZQ_MOD_ATSC;
    case 1:
    case 2:
        return mod == ZQ_MOD_ATSC3 || mod == ZQ_MOD_ATSC3_STLTP;
    case 4:
    case 5:
    case 6:
        return mod == ZQ_MOD_DAB;
    case 7:
    case 8:
    case 9:
    case 10:
        return mod == ZQ_MOD_DVBC2;
    case 11:
        return mod == ZQ_MOD_DVBS;
    case 12:
    case 13:
    case 14:
        return IsS2FamilyType(mod);
    case 15:
        return mod == ZQ_MOD_DVBT;
    case 16:
    case 17:
    case 18:
    case 19:
        return mod == ZQ_MOD_DVBT2 || mod == ZQ_MOD_T2MI;
    case 21:
        return mod == ZQ_MOD_ISDBT;
    case 23:
        return (mod >= 3 && mod <= 8) || mod == 54;
    case 25:
        return mod == ZQ_MOD_DVBT2;
    default:
        return true;  // 3, 20, 22, 24, 26-29 and the invalid types (refused after this test)
    }
}

}  // namespace

// ---------------------------------------------------------------- selection values and identity

std::int32_t StreamSelValue(const ZqStreamSelPars& sel, int k) noexcept
{
    if (k < 1 || k > 6)
        return 0;
    const std::int32_t t = sel.m_StreamType;
    if ((t == 1 || t == 2) && k == 1)
        return sel.m_Atsc3Plp.m_PlpId;
    if (t >= 7 && t <= 10 && k <= 3)
        return k == 1 ? sel.m_C2Plp.m_DataSliceId : k == 2 ? sel.m_C2Plp.m_PlpId : sel.m_C2Plp.m_CommonPlpId;
    if (t >= 16 && t <= 19 && k <= 2)
        return k == 1 ? sel.m_T2Plp.m_PlpId : sel.m_T2Plp.m_CommonPlpId;
    return sel.m_Values[k - 1];
}

void SetStreamSelValue(ZqStreamSelPars& sel, int k, std::int32_t value) noexcept
{
    if (k < 1 || k > 6)
        return;
    const std::int32_t t = sel.m_StreamType;
    if ((t == 1 || t == 2) && k == 1)
        sel.m_Atsc3Plp.m_PlpId = value;
    else if (t >= 7 && t <= 10 && k <= 3)
        (k == 1 ? sel.m_C2Plp.m_DataSliceId : k == 2 ? sel.m_C2Plp.m_PlpId : sel.m_C2Plp.m_CommonPlpId) = value;
    else if (t >= 16 && t <= 19 && k <= 2)
        (k == 1 ? sel.m_T2Plp.m_PlpId : sel.m_T2Plp.m_CommonPlpId) = value;
    else
        sel.m_Values[k - 1] = value;
}

StreamSelId::StreamSelId(const ZqStreamSelPars& sel) noexcept
{
    const std::uint32_t t = static_cast<std::uint32_t>(sel.m_StreamType);
    auto w = [&](int k) { return static_cast<std::uint32_t>(StreamSelValue(sel, k)); };
    m_Valid = true;
    switch (sel.m_StreamType) {
    case 0:
    case 5:
    case 6:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
        m_Value = t | 0x7FFFE00u;
        break;
    case 1:
    case 16:
    case 17:
    case 18:
    case 19:
        m_Value = t | (w(1) & 0x1FF) << 9 | 0x1FFu << 18;
        break;
    case 3:
        m_Value = t | (((w(3) & 0xFF00) | (w(2) & 1) << 15 | (w(3) & 0xFF) << 17) << 1);
        break;
    case 4:
        m_Value = t | (((w(5) & 0xFF00) << 1 | (w(5) & 0xFF)) << 9);
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        m_Value = t | (w(2) & 0x1FF) << 9 | 0x1FFu << 18;
        break;
    case 20:
    case 26:
    case 27:
    case 28:
    case 29:
        m_Value = t | (((w(2) & 0x1FF) | 0x3FE00u) << 9);
        break;
    default:
        m_Valid = false;
        m_Value = 0;
        break;
    }
}

// ---------------------------------------------------------------- kit reports

SoftDemodulation::StreamEntry* SoftDemodulation::FindStream(std::int64_t streamId)
{
    if (m_IdOverride)
        streamId = m_OverrideId;
    auto it = m_Streams.find(streamId);
    return it == m_Streams.end() ? nullptr : it->second.get();
}

void SoftDemodulation::OnKitData(void* ctx, std::int64_t streamId, const std::uint8_t* data, std::int32_t length,
                                 std::int32_t errorFlag, const Modkit::KitTimeStamp* kitStamp)
{
    auto* self = static_cast<SoftDemodulation*>(ctx);
    if (self->m_RxControl.load() == kIdle || !self->m_Data || !data || length <= 0)
        return;
    StreamEntry* e = self->FindStream(streamId);
    if (!e)
        return;
    SwDemodTimeStamp stamp;
    if (kitStamp) {
        stamp.m_Ticks = kitStamp->ticks;
        stamp.m_TicksPerSecond = kitStamp->ticksPerSecond;
    } else if (e->byteRate > 0.0) {
        if (e->countdown-- <= 1) {
            e->clockCorrection = self->GetClockOffset();
            e->countdown = 10;
        }
        const double ns = length * 1e9 * (1.0 + e->clockCorrection) / e->byteRate + e->fraction;
        const double whole = static_cast<double>(static_cast<std::uint64_t>(ns));
        e->accumulator += static_cast<std::uint64_t>(whole);
        e->fraction = ns - whole;
        stamp.m_Ticks = static_cast<std::int64_t>(e->accumulator);
        stamp.m_TicksPerSecond = 1000000000;
    }
    if (self->m_Kit)
        stamp.m_InputPosition = self->InputPositionOf(self->m_Kit->DeliveryPosition());
    const std::uint8_t* out = data;
    if (errorFlag == 1 && (length == 188 || length == 204)) {
        // The kit's buffer stays untouched: the transport error indicator goes into a copy.
        self->m_ErrorCopy.assign(data, data + length);
        self->m_ErrorCopy[1] |= 0x80;
        out = self->m_ErrorCopy.data();
    }
    if (e->decoder)
        e->decoder->Process(out, length, self->m_Data, self->m_DataUser, e->sel, stamp);
    else
        self->m_Data(self->m_DataUser, e->sel, out, length, stamp);
}

void SoftDemodulation::OnKitBitrate(void* ctx, std::int64_t streamId, double byteRate)
{
    auto* self = static_cast<SoftDemodulation*>(ctx);
    StreamEntry* e = self->FindStream(streamId);
    if (!e)
        return;
    e->byteRate = byteRate;
    if (self->m_RxControl.load() == kIdle || !self->m_Bitrate)
        return;
    double bps = byteRate * 8.0;
    if (e->sel.m_StreamType == 21)
        bps = bps * 188.0 / 204.0;
    self->m_Bitrate(self->m_BitrateUser, e->sel, static_cast<std::uint32_t>(bps + 0.5));
}

void SoftDemodulation::OnKitEvent(void* ctx, std::int64_t streamId, std::int32_t* code)
{
    auto* self = static_cast<SoftDemodulation*>(ctx);
    if (self->m_RxControl.load() == kIdle || !code)
        return;
    StreamEntry* e = self->FindStream(streamId);
    if (!e)
        return;
    static constexpr std::int32_t kMap[8] = {20, 26, 27, 28, 22, 3, 24, 29};
    if (*code >= 0 && *code < 8)
        *code = kMap[*code];
    if (self->m_Event)
        self->m_Event(self->m_EventUser, e->sel, code);
}

void SoftDemodulation::OnKitFib(void* ctx, const std::uint8_t* fib, std::int32_t value1, std::int32_t value2)
{
    auto* self = static_cast<SoftDemodulation*>(ctx);
    if (self->m_RxControl.load() == kIdle || !fib)
        return;
    self->m_Fic->OnFib(fib, value1, value2);
    if (!self->m_FibOutput)
        return;
    auto it = self->m_Streams.find(self->m_FibStreamId);
    if (it != self->m_Streams.end() && self->m_Data)
        self->m_Data(self->m_DataUser, it->second->sel, fib, 30, SwDemodTimeStamp{});
}

// ---------------------------------------------------------------- close and list

ZQAPI_RESULT SoftDemodulation::CloseStream(std::int64_t streamId)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return ZQAPI_E_INVALID_MODE;
    auto it = m_Streams.find(streamId);
    if (it == m_Streams.end())
        return ZQAPI_E_NOT_FOUND;
    StreamEntry& e = *it->second;
    switch (e.kind) {
    case StreamEntry::kKitStream:
        m_Kit->CloseStreamOutput(e.kitRef);
        break;
    case StreamEntry::kFib:
        m_FibOutput = false;
        break;
    case StreamEntry::kKitTyped:
        m_Kit->CloseTypedOutput(e.kitRef);
        break;
    default:
        m_IdOverride = false;
        break;
    }
    if (m_InBlock)
        m_Retired.push_back(std::move(it->second));
    m_Streams.erase(it);
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::GetStreamSelList(std::vector<ZqStreamSelPars>& out)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return ZQAPI_E_INVALID_MODE;
    out.clear();
    for (const auto& kv : m_Streams)
        out.push_back(kv.second->sel);
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- open

ZQAPI_RESULT SoftDemodulation::OpenStream(const ZqStreamSelPars& sel)
{
    std::unique_lock<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return ZQAPI_E_IDLE;
    if (m_Streams.count(sel.m_Id))
        return ZQAPI_E_IN_USE;
    const StreamSelId id(sel);
    for (const auto& kv : m_Streams)
        if (id.IsValid() && kv.second->id == id)
            return ZQAPI_E_IN_USE;
    const std::int32_t type = sel.m_StreamType;
    if (!StreamTypeFits(type, m_Pars.GetModType()))
        return ZQAPI_E_INVALID_MODE;
    if (type < 0 || type > 29)
        return ZQAPI_E_INVALID_STREAM;
    auto has = [&](std::int32_t lo, std::int32_t hi) {
        for (const auto& kv : m_Streams)
            if (kv.second->sel.m_StreamType >= lo && kv.second->sel.m_StreamType <= hi)
                return true;
        return false;
    };
    auto s = [&](int k) { return StreamSelValue(sel, k); };
    auto entry = std::make_unique<StreamEntry>(sel);
    Modkit::KitOutput* ref = nullptr;
    switch (type) {
    case 0:
    case 11:
    case 23:
        m_IdOverride = true;
        m_OverrideId = sel.m_Id;
        entry->kind = StreamEntry::kIdOverride;
        break;
    case 1:
    case 2:
        if (s(1) < 0 || s(1) > 63)
            return ZQAPI_E_PLP_ID;
        ref = m_Kit->OpenStreamOutput(sel.m_Id, s(1), type == 1 ? 4 : 2);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        break;
    case 4: {
        if (has(5, 5))
            return ZQAPI_E_IN_USE;
        const std::int32_t rate = s(1), prot = s(2), form = s(3), option = s(4), start = s(5), content = s(6);
        if ((form == 0 && (rate < 32 || rate > 384 || rate % 8)) || (form == 1 && (rate < 8 || rate > 2048 || rate % 8)))
            return ZQAPI_E_INVALID_RATE;
        if (start < 0 || start > 863)
            return ZQAPI_E_INVALID_PARS;
        if (form != 0 && form != 1)
            return ZQAPI_E_INVALID_PARS;
        if (form == 1 && (option < 0 || option > 1 || prot == 5))
            return ZQAPI_E_INVALID_PARS;
        if (content < 0 || content > 3)
            return ZQAPI_E_INVALID_PARS;
        Modkit::KitDabSubChannelRequest req;
        req.startAddress = start;
        req.form = form;
        req.protection = prot;
        req.bitRate = rate;
        req.option = option;
        req.packetMode = content == 2 ? 1 : 0;
        ref = m_Kit->OpenDabSubChannel(sel.m_Id, req);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        if (content == 1)
            entry->decoder = std::make_unique<AacDecoder>(rate / 8);
        else if (content == 3)
            entry->decoder = std::make_unique<SuperFrameDecoder>(rate / 8);
        break;
    }
    case 5:
        if (has(4, 4))
            return ZQAPI_E_IN_USE;
        ref = m_Kit->OpenDabEnsemble(sel.m_Id);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        break;
    case 6:
        m_FibOutput = true;
        m_FibStreamId = sel.m_Id;
        entry->kind = StreamEntry::kFib;
        break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 16:
    case 17:
    case 18:
    case 19: {
        const bool c2 = type <= 10;
        if (!c2 && has(25, 25))
            return ZQAPI_E_IN_USE;
        const std::int32_t plp = c2 ? s(2) : s(1);
        const std::int32_t common = c2 ? s(3) : s(2);
        if (plp < 0 || plp > 255)
            return ZQAPI_E_PLP_ID;
        const std::int32_t form = c2 ? type - 7 : type - 16;
        std::int32_t flags = common != -1 ? 1 : 0;
        if (form == 1 || form == 3)
            flags |= 2;
        if (form == 2)
            flags |= 4;
        ref = m_Kit->OpenStreamOutput(sel.m_Id, plp, flags);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        if (form == 3)
            entry->decoder = std::make_unique<GseFromBbDecoder>();
        break;
    }
    case 12:
    case 13:
    case 14: {
        const std::int32_t mode = type == 12 ? 0 : 2;
        if (mode != m_S2OutputMode) {
            m_S2OutputMode = mode;
            lock.unlock();
            const ZQAPI_RESULT r = Restart();
            lock.lock();
            if (ZqFailed(r))
                return r;
        }
        if (type == 14)
            entry->decoder = std::make_unique<GseFromL3Decoder>();
        m_IdOverride = true;
        m_OverrideId = sel.m_Id;
        entry->kind = StreamEntry::kIdOverride;
        break;
    }
    case 15:
    case 21:
        ref = m_Kit->OpenStreamOutput(sel.m_Id, 0, 0);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        break;
    case 25: {
        if (has(16, 19))
            return ZQAPI_E_IN_USE;
        Modkit::KitT2MiRequest req;
        req.plpId = s(1);
        req.noCommon = s(2) < 0 ? 1 : 0;
        req.commonPlpId = s(2);
        req.flags = 8;
        ref = m_Kit->OpenT2MiOutput(sel.m_Id, req);
        if (!ref)
            return ZQAPI_E_INTERNAL;
        break;
    }
    default: {  // 3, 20, 22, 24, 26-29: typed outputs
        Modkit::KitTypedRequest req;
        static constexpr std::int32_t kKinds[30] = {-1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, -1, -1, -1, 0,  -1, 4,  -1, 6,  -1, 1,  2,  3,  7};
        req.kind = kKinds[type];
        req.streamId = sel.m_Id;
        const int n = type == 3 ? 4 : type == 22 ? 1 : (type == 24 || type == 29) ? 3 : 2;
        for (int k = 0; k < n; ++k)
            req.values[k] = s(k + 1);
        ref = m_Kit->OpenTypedOutput(req, 2);
        if (!ref)
            return ZQAPI_E_NOT_SUPPORTED;
        entry->kind = StreamEntry::kKitTyped;
        break;
    }
    }
    if (!entry->decoder)
        entry->decoder = std::make_unique<DemodDecoder>();
    entry->kitRef = ref;
    m_Streams.emplace(sel.m_Id, std::move(entry));
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::GetStreamRate(std::int64_t streamId, std::int32_t& bitsPerSecond)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return ZQAPI_E_INVALID_MODE;
    auto it = m_Streams.find(streamId);
    if (it == m_Streams.end())
        return ZQAPI_E_NOT_FOUND;
    double rate = it->second->byteRate * 8.0 * (1.0 - GetClockOffset());
    if (it->second->sel.m_StreamType == 21)
        rate = rate * 188.0 / 204.0;
    bitsPerSecond = static_cast<std::int32_t>(rate + 0.5);
    return ZQAPI_OK;
}

}  // namespace Zqapi
