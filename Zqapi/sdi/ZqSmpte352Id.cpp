// Video-standard detection from a receiver's measurement or an ST 352 identifier, and the
// identifier helpers.

#include "Zqapi/sdi/ZqSmpte352Id.h"

#include <cmath>

#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxAncPacket.h"

namespace Zqapi {

namespace {

// Candidates in the order that breaks ties: a 1125-line progressive measurement finds the
// 1080-line code before the 2160-line code of the same geometry.
constexpr std::int32_t kCandidateCodes[40] = {88, 89, 80, 81, 82, 83, 84, 85, 86, 87, 70, 71, 72, 73,
                                              74, 75, 76, 77, 78, 79, 67, 68, 69, 56, 57, 58, 59, 60,
                                              61, 50, 51, 52, 53, 54, 55, 62, 63, 64, 65, 66};

// Holds the frame properties of the candidate codes in the order of kCandidateCodes. The detecting
// constructor takes the first entry that passes, so reordering the codes changes the result for
// standards with equal geometry and rate.
struct DetectCandidates {
    MxFramePropsSdi m_Props[40];
    DetectCandidates()
    {
        for (int i = 0; i < 40; ++i)
            m_Props[i].Init(ZqVideoStandard{kCandidateCodes[i], 0});
    }
};

// The table is built on the first call and shared afterwards. Init() must not reach the
// constructor that detects from a measurement, because that would re-enter the initialization of
// this static.
const DetectCandidates& Candidates()
{
    static const DetectCandidates table;
    return table;
}

// One receiver measurement: lines of field 1 and field 2, blanking and active symbols per line,
// and frames per second. A pid of 0 means that no identifier was received.
struct SdiMeasurement {
    std::int32_t f1, f2, blank, active;
    double rate;
    bool levelB;
    std::uint32_t pid;
    std::int32_t linkKind;
};

bool MatchesGeometry(const MxFramePropsSdi& e, const SdiMeasurement& m) noexcept
{
    if (e.GetNumHancSyms(true) != m.blank || e.GetNumVideoSyms() != m.active)
        return false;
    if (e.m_Fields.empty())
        return false;
    const MxSdiFieldLines& f = e.m_Fields[0];
    return f.m_LastLine - f.m_FirstLine + 1 == m.f1 && e.GetNumLines() == m.f1 + m.f2;
}

bool CandidatePasses(const MxFramePropsSdi& e, const SdiMeasurement& m) noexcept
{
    if (!MatchesGeometry(e, m))
        return false;
    const bool twoFields = e.m_Fields.size() == 2;
    if (twoFields && m.f2 == 0)
        return false;
    // These three codes are the level B forms of the 3G standards. For a candidate that is not 3G
    // the levelB flag has no influence.
    const std::int32_t code = e.m_VidStd.m_VidStd;
    const bool levelBCode = code == 57 || code == 59 || code == 61;
    if (e.Is3g() && m.levelB != levelBCode)
        return false;
    // The tolerance of one part in 10,000 separates rates that differ by the factor 1000/1001: at
    // a nominal 30 it is 0.003, while 30000/1001 lies about 0.03 away. A zero denominator gives a
    // nominal rate of 0 and avoids the division.
    const double nominal = e.m_FrameRateDen == 0 ? 0.0 : double(e.m_FrameRateNum) / e.m_FrameRateDen;
    if (std::fabs(m.rate - nominal) > nominal / 10000.0)
        return false;
    if (m.pid == 0) {
        // Without an identifier an interlaced-looking signal is interlaced, not segmented.
        if (twoFields && (code == 77 || code == 78 || code == 79))
            return false;
    } else if (e.GetNumLines() > 625) {
        // Either progressive flag of the identifier, picture or transport, rules out a candidate
        // with two fields.
        if (twoFields && (m.pid & 0xC000) != 0)
            return false;
        // With an identifier present, segmented codes are refused here whatever its flags say; the
        // constructor finds them afterwards by decoding the identifier.
        if (code >= 75 && code <= 79)
            return false;
        if (e.Is3g()) {
            const bool typeB = (m.pid & 0xFF) == 0x8A;
            if (levelBCode != typeB)
                return false;
        }
    }
    if (m.linkKind == 3 || m.linkKind == 4)
        return IsVidStd4k(e.m_VidStd);
    return true;
}

// Compares the terms without reducing them, so the lists below must spell rates exactly as
// GetSmpte352PictureRate returns them. Its 0/0 matches no entry.
bool RateIs(const ZqRational32& r, std::int32_t num, std::int32_t den) noexcept
{
    return r.m_Num == num && r.m_Den == den;
}

// The code an identifier's type, rate and scan flags name; -1 for none.
std::int32_t CodeOfIdentifier(std::uint32_t id, std::int32_t& linkStd) noexcept
{
    const ZqRational32 r = GetSmpte352PictureRate(id);
    const bool p = (id & 0x4000) != 0, t = (id & 0x8000) != 0;
    struct RateCode {
        std::int32_t num, den, code;
    };
    // The rates 48 and 48000/1001 are decoded but appear in none of the lists, so such identifiers
    // end in -1.
    const auto pick = [&](std::initializer_list<RateCode> list) {
        for (const RateCode& c : list)
            if (RateIs(r, c.num, c.den))
                return c.code;
        return std::int32_t(-1);
    };
    linkStd = -1;
    switch (id & 0xFF) {
    case 0x81:
        return pick({{25, 1, 89}, {30000, 1001, 88}});
    case 0x84:
        if (!p)
            return -1;
        return pick({{24, 1, 81}, {25, 1, 82}, {30, 1, 84}, {50, 1, 85}, {60, 1, 87}, {24000, 1001, 80},
                     {30000, 1001, 83}, {60000, 1001, 86}});
    case 0x85:
        // The two scan flags split one type into three families. With neither flag, 0x0685 gives
        // 68 (interlaced); with both, 0xC685 gives 73 (progressive); with the picture flag alone,
        // 0x4685 gives 78 (segmented). The transport flag alone names nothing.
        if (!p && !t)
            return pick({{25, 1, 67}, {30, 1, 69}, {30000, 1001, 68}});
        if (p && t)
            return pick({{24, 1, 71}, {25, 1, 72}, {30, 1, 74}, {24000, 1001, 70}, {30000, 1001, 73}});
        if (p)
            return pick({{24, 1, 76}, {25, 1, 77}, {30, 1, 79}, {24000, 1001, 75}, {30000, 1001, 78}});
        return -1;
    case 0x89:
        return p ? pick({{50, 1, 56}, {60000, 1001, 58}, {60, 1, 60}}) : -1;
    case 0x8A:
        return p ? pick({{50, 1, 57}, {60000, 1001, 59}, {60, 1, 61}}) : -1;
    case 0x97:
        // The 2160-line types set the link standard even when no code is found, so a caller has to
        // test the code first. As an example, 0xC9CE has rate value 9 and the picture flag set,
        // which gives code 50 on link standard 3.
        linkStd = 0;
        return p ? pick({{24, 1, 63}, {25, 1, 64}, {30, 1, 66}, {50, 1, 50}, {24000, 1001, 62}, {30000, 1001, 65},
                         {60000, 1001, 52}, {60, 1, 54}})
                 : -1;
    case 0x98:
        linkStd = 0;
        return p ? pick({{50, 1, 51}, {60000, 1001, 53}, {60, 1, 55}}) : -1;
    case 0xC0:
        linkStd = 2;
        return p ? pick({{24000, 1001, 62}, {24, 1, 63}, {25, 1, 64}, {30000, 1001, 65}, {30, 1, 66}}) : -1;
    case 0xCE:
        linkStd = 3;
        return p ? pick({{50, 1, 50}, {60000, 1001, 52}, {60, 1, 54}}) : -1;
    default:
        return -1;
    }
}

SdiMeasurement MakeMeasurement(std::int32_t f1, std::int32_t f2, std::int32_t blank, std::int32_t active,
                               double rate, bool levelB, std::uint32_t pid, std::int32_t linkKind) noexcept
{
    return SdiMeasurement{f1, f2, blank, active, rate, levelB, pid, linkKind};
}

}  // namespace

// ---- Identifier helpers ----

int ZqSmpte352Id::GetLinkIndex() const noexcept
{
    // Quad-link types keep the index in bits 30-31, the single-link types in bits 29-31. A top
    // byte of 0xA0 therefore means 2 for 0x97 but 5 for 0xC0.
    switch (GetType()) {
    case 0x97:
    case 0x98:
        return int((m_Id >> 30) & 3);
    case 0xC0:
    case 0xCE:
        return int((m_Id >> 29) & 7);
    default:
        return 0;
    }
}

ZqRational32 GetSmpte352PictureRate(std::uint32_t id) noexcept
{
    switch ((id >> 8) & 0xF) {
    case 2: return {24000, 1001};
    case 3: return {24, 1};
    case 4: return {48000, 1001};
    case 5: return {25, 1};
    case 6: return {30000, 1001};
    case 7: return {30, 1};
    case 8: return {48, 1};
    case 9: return {50, 1};
    case 10: return {60000, 1001};
    case 11: return {60, 1};
    default: return {0, 0};
    }
}

ZQAPI_RESULT GetSmpte352PayloadIdFromAnc(std::uint32_t& id, const ZqMxAncPacket& packet) noexcept
{
    if (packet.m_UserWords == nullptr || packet.m_DataCount <= 0)
        return ZQAPI_E_INVALID_BUF;
    if (packet.m_DataCount != 4 || packet.m_Did != 0x41 || packet.m_Sdid != 0x01)
        return ZQAPI_E_INVALID_ANC;
    id = 0;
    // The first word becomes the lowest byte, where the type is read. Masking drops the parity
    // bits above the eight data bits. On the error returns above, id keeps its old value.
    for (int k = 0; k < 4; ++k)
        id |= std::uint32_t(packet.m_UserWords[k] & 0xFF) << (8 * k);
    return ZQAPI_OK;
}

std::int32_t GetSmpte352LinkInfo(std::uint32_t id, std::int32_t& subIndex) noexcept
{
    subIndex = -1;
    // Bit 29 is the lowest bit of r, so r / 2 leaves bits 30-31 as the link. For type 0x98 with r
    // = 5 the link is 2 and the sub-index 5, which still contains the link bits.
    const std::int32_t r = std::int32_t((id >> 29) & 7);
    switch (id & 0xFF) {
    case 0x98:
        subIndex = r;
        return r / 2;
    case 0x97:
        return r / 2;
    case 0xC0:
    case 0xCE:
        return r;
    default:
        subIndex = std::int32_t((id >> 30) & 1);
        return 0;
    }
}

// ---- Detection ----

MxFramePropsSdi::MxFramePropsSdi(std::int32_t field1Lines, std::int32_t field2Lines, std::int32_t blankingSyms,
                                 std::int32_t activeSyms, double frameRate, bool levelB, std::uint32_t payloadId,
                                 std::int32_t /*reserved*/, std::int32_t linkKind)
{
    const SdiMeasurement m =
        MakeMeasurement(field1Lines, field2Lines, blankingSyms, activeSyms, frameRate, levelB, payloadId, linkKind);
    // The measurement is tried before the identifier, and the first passing entry is copied whole.
    for (const MxFramePropsSdi& e : Candidates().m_Props) {
        if (e.IsValid() && CandidatePasses(e, m)) {
            *this = e;
            return;
        }
    }
    if (payloadId != 0) {
        // Segmented frames and the per-link timing of 2160-line signals are named by the identifier.
        const MxVidStdPropsSdi named{ZqSmpte352Id(payloadId)};
        // The identifier is believed only if its frame geometry agrees with the measured lines and
        // symbols; the rate is not compared on this path.
        if (named.IsValid() && MatchesGeometry(named.m_FrameProps, m)) {
            *this = named.m_FrameProps;
            return;
        }
    }
    *this = MxFramePropsSdi();
}

MxVidStdPropsSdi::MxVidStdPropsSdi(std::int32_t field1Lines, std::int32_t field2Lines, std::int32_t blankingSyms,
                                   std::int32_t activeSyms, double frameRate, bool levelB, std::uint32_t payloadId,
                                   std::int32_t reserved, std::int32_t linkKind)
{
    // Here the identifier goes first, the reverse of the frame constructor, because it can name
    // the link standard too. A quad-link signal matched by its timing alone would be taken for the
    // standard of a single link.
    if (payloadId != 0) {
        const MxVidStdPropsSdi named{ZqSmpte352Id(payloadId)};
        const SdiMeasurement m = MakeMeasurement(field1Lines, field2Lines, blankingSyms, activeSyms, frameRate,
                                                 levelB, payloadId, linkKind);
        if (named.IsValid() && MatchesGeometry(named.m_FrameProps, m)) {
            *this = named;
            return;
        }
    }
    const MxFramePropsSdi measured(field1Lines, field2Lines, blankingSyms, activeSyms, frameRate, levelB, payloadId,
                                   reserved, linkKind);
    const std::int32_t code = measured.m_VidStd.m_VidStd;
    std::int32_t link = -1;
    // Only link kinds 3 and 4 translate to a link standard, 2 and 3; for other kinds it stays -1.
    if (IsVidStd4k(ZqVideoStandard{code, 0}))
        link = linkKind == 3 ? 2 : linkKind == 4 ? 3 : -1;
    Init(ZqVideoStandard{code, 0}, link);
}

MxVidStdPropsSdi::MxVidStdPropsSdi(const ZqSmpte352Id& id)
{
    std::int32_t link = -1;
    const std::int32_t code = CodeOfIdentifier(id.m_Id, link);
    // Init() is not run for an identifier that names no code, so the members keep their defaults;
    // the detecting constructors check IsValid() for this.
    if (code == -1)
        return;
    Init(ZqVideoStandard{code, 0}, link);
}

}  // namespace Zqapi
