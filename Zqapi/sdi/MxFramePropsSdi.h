#pragma once
// The timing of an SDI video standard: lines and fields, active and blanking lines, switching
// lines, the 10-bit symbols of each part of a line, frame rate and period, and how 48 kHz audio
// spreads over frames and lines. MxFramePropsSdi holds the timing of one code; MxVidStdPropsSdi a
// code with its link standard, a 2160-line code carrying the timing of one of its 1080-line links.
// Plain values, computed once at initialisation.

#include <cstdint>
#include <vector>

#include "Zqapi/public/ZqFraction.h"
#include "Zqapi/public/ZqUtilities.h"

namespace Zqapi {

// The lines of one field, 1-based frame line numbers.
struct MxSdiFieldLines {
    std::int32_t m_FirstLine = 0;
    std::int32_t m_LastLine = 0;
    std::int32_t m_FirstVideoLine = 0;
    std::int32_t m_LastVideoLine = 0;
    std::int32_t m_SwitchingLine = -1;
};

// One frame of the audio cadence: the 48 kHz samples it carries and the most any line must carry.
struct MxAudioFrameCadence {
    std::int32_t m_NumSamples = 0;
    std::int32_t m_MaxSamplesPerLine = 0;
};

// A 2160-line code (50-55, 62-66).
bool IsVidStd4k(const ZqVideoStandard& vs) noexcept;
// The reduced frame rate; 0/1 for -1 and any unknown code.
ZqRational32 GetVidStdFrameRate(const ZqVideoStandard& vs) noexcept;

class MxFramePropsSdi {
public:
    MxFramePropsSdi() = default;
    explicit MxFramePropsSdi(const ZqVideoStandard& vs) { Init(vs); }
    // The standard a receiver's measurement names: lines of each field, the symbols of the
    // blanking (EAV, HANC and SAV) and of the active part of a line, the frame rate, whether a 3G
    // signal is level B, the ST 352 identifier (0 none) and the link kind (3 and 4: one of the
    // links of a 2160-line signal). Not valid when nothing fits.
    MxFramePropsSdi(std::int32_t field1Lines, std::int32_t field2Lines, std::int32_t blankingSyms,
                    std::int32_t activeSyms, double frameRate, bool levelB, std::uint32_t payloadId,
                    std::int32_t reserved, std::int32_t linkKind);
    virtual ~MxFramePropsSdi() = default;

    // Fills every member from the standard's table; false (code -1) for an invalid code or variant.
    bool Init(const ZqVideoStandard& vs);
    // Marks the object invalid, leaving the other members.
    void Invalidate() noexcept { m_VidStd = ZqVideoStandard{}; }

    bool IsValid() const noexcept { return m_VidStd.m_VidStd != -1; }
    bool IsInterlaced() const noexcept { return IsValid() && m_Fields.size() == 2; }
    bool IsSd() const noexcept { return IsValid() && GetNumLines() <= 625; }
    bool IsHd() const noexcept { return IsValid() && GetNumLines() > 625; }
    bool IsFractional() const noexcept { return IsValid() && m_FrameRateDen == 1001; }
    bool Is4k() const noexcept { return IsVidStd4k(m_VidStd); }
    // A 1125-line standard of 50 frames a second or more, the 2160-line codes excepted.
    bool Is3g() const noexcept;
    bool Is3gLevelB() const noexcept;

    // Lines of all fields; 0 without fields.
    std::int32_t GetNumLines() const noexcept;
    std::int32_t GetNumLinesChecked() const noexcept { return IsValid() ? GetNumLines() : 0; }
    // Field 1 or 2; -1 for a missing field or any other number.
    std::int32_t GetFirstLine(int field) const noexcept { return FieldMember(field, &MxSdiFieldLines::m_FirstLine); }
    std::int32_t GetLastLine(int field) const noexcept { return FieldMember(field, &MxSdiFieldLines::m_LastLine); }
    std::int32_t GetFirstVideoLine(int field) const noexcept
    {
        return FieldMember(field, &MxSdiFieldLines::m_FirstVideoLine);
    }
    std::int32_t GetLastVideoLine(int field) const noexcept
    {
        return FieldMember(field, &MxSdiFieldLines::m_LastVideoLine);
    }
    // 1 or 2; -1 when not valid or past the last line.
    int GetFieldOfLine(std::int32_t line) const noexcept;
    bool IsVideoLine(std::int32_t line) const noexcept;
    bool IsVbiLine(std::int32_t line) const noexcept;
    bool IsSwitchingLine(std::int32_t line) const noexcept;
    // Bit 0 of the mask selects field 1, bit 1 field 2.
    std::int32_t GetNumVideoLines(int fieldMask) const noexcept;
    std::int32_t GetNumVbiLines(int fieldMask) const noexcept;
    std::int32_t GetNumSwitchingLines() const noexcept;

    std::int32_t GetNumSymsPerLine() const noexcept { return m_NumEavSyms + m_NumHancSyms + m_NumSavSyms + m_NumVideoSyms; }
    std::int32_t GetNumSymsPerFrame() const noexcept { return GetNumSymsPerLine() * GetNumLines(); }
    std::int32_t GetNumHancSyms(bool includeEavSav) const noexcept
    {
        return includeEavSav ? m_NumEavSyms + m_NumHancSyms + m_NumSavSyms : m_NumHancSyms;
    }
    std::int32_t GetNumVideoSyms() const noexcept { return m_NumVideoSyms; }

    // The XYZ word of the timing reference at a line (h 1 for EAV, 0 for SAV) with its protection bits.
    std::uint16_t GetTrsXyzWord(std::int32_t line, int h) const noexcept;
    // Video samples (two symbols) per 48 kHz audio sample; -1/1 when not valid.
    ZqFraction GetVideoSamplesPerAudioSample() const noexcept;

    std::int32_t m_FrameRateNum = 0;
    std::int32_t m_FrameRateDen = 1;
    std::int32_t m_FramePeriodNs = 0;  // rounded up
    std::int32_t m_NumEavSyms = 0;
    std::int32_t m_NumHancSyms = 0;
    std::int32_t m_NumSavSyms = 0;
    std::int32_t m_NumVideoSyms = 0;
    std::vector<MxSdiFieldLines> m_Fields;  // one for progressive frames, two for interlaced and segmented
    std::int32_t m_MaxAudioGroups = 0;
    std::int32_t m_MaxAudioChannels = 0;
    std::vector<MxAudioFrameCadence> m_AudioCadence;  // one entry per frame of the cycle
    ZqVideoStandard m_VidStd;

private:
    std::int32_t FieldMember(int field, std::int32_t MxSdiFieldLines::*member) const noexcept;
    bool InitAudio();
};

class ZqMxHancProps;
class ZqSmpte352Id;
class ZqMxVancProps;
class ZqMxVideoProps;

class MxVidStdPropsSdi {
public:
    MxVidStdPropsSdi() = default;
    MxVidStdPropsSdi(const ZqVideoStandard& vs, std::int32_t linkStd) { Init(vs, linkStd); }
    // The standard and link standard of a measurement (as MxFramePropsSdi's), an identifier that
    // fits the measured geometry taking precedence.
    MxVidStdPropsSdi(std::int32_t field1Lines, std::int32_t field2Lines, std::int32_t blankingSyms,
                     std::int32_t activeSyms, double frameRate, bool levelB, std::uint32_t payloadId,
                     std::int32_t reserved, std::int32_t linkKind);
    // The standard and link standard an ST 352 identifier names; not valid when it names none.
    explicit MxVidStdPropsSdi(const ZqSmpte352Id& id);
    virtual ~MxVidStdPropsSdi() = default;

    // A 2160-line code needs a link standard 0 to 3 and takes the timing of its per-link
    // 1080-line code; false (code -1) for an invalid standard or link standard.
    bool Init(const ZqVideoStandard& vs, std::int32_t linkStd);

    bool IsValid() const noexcept { return m_VidStd.m_VidStd != -1; }
    bool IsVidStd(std::int32_t code) const noexcept { return IsValid() && m_VidStd.m_VidStd == code; }
    bool Is4k() const noexcept { return IsVidStd4k(m_VidStd); }
    bool IsMultiLink4k() const noexcept { return Is4k() && (m_LinkStd == 0 || m_LinkStd == 2 || m_LinkStd == 3); }
    bool Is4kLinkStd1() const noexcept { return Is4k() && m_LinkStd == 1; }
    int GetNumPorts() const noexcept { return m_LinkStd == -1 ? 1 : 4; }
    int GetNumLinks() const noexcept { return m_LinkStd == 0 || m_LinkStd == 1 ? 4 : 1; }
    ZqRational32 GetFrameRate() const noexcept { return GetVidStdFrameRate(m_VidStd); }

    // The pieces of a frame in a pixel format: the horizontal blanking of every line, the
    // vertical blanking areas of each field in order, and the active picture.
    ZqMxHancProps GetHancProps(std::int32_t pixelFormat) const;
    std::vector<ZqMxVancProps> GetVancProps(std::int32_t pixelFormat) const;
    ZqMxVideoProps GetVideoProps(std::int32_t pixelFormat) const;

    ZqVideoStandard m_VidStd;
    std::int32_t m_LinkStd = -1;
    MxFramePropsSdi m_FrameProps;
};

}  // namespace Zqapi
