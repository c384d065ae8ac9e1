#pragma once
// Media types and the format blocks they carry, laid out as the filters and the decoding graph
// exchange them (the sizes are those of the 64-bit Windows structures and are checked below), and
// the type and format identifiers the suite uses.

#include "platform/media/Com.h"

#include <cstdint>
#include <string>

// ---- Identifiers -------------------------------------------------------------------------------

inline constexpr GUID MEDIATYPE_Video = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIATYPE_Audio = MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIATYPE_Stream = MakeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIATYPE_AUXLine21Data = MakeGuid("{670AEA80-3A82-11D0-B79B-00AA003767A7}");

inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
inline constexpr GUID MEDIASUBTYPE_MPEG2_TRANSPORT = MakeGuid("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGuid("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_H264 = MakeGuid("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}");
inline constexpr GUID MEDIASUBTYPE_Line21_BytePair = MakeGuid("{6E8D4A22-310C-11D0-B79A-00AA003767A7}");
inline constexpr GUID MEDIASUBTYPE_NV12 = MakeGuid("{3231564E-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_P010 = MakeGuid("{30313050-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_UYVY = MakeGuid("{59565955-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_PCM = MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = MakeGuid("{00000003-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = MakeGuid("{E436EB80-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = MakeGuid("{E436EB87-524F-11CE-9F53-0020AF0BA770}");

inline constexpr GUID FORMAT_None = MakeGuid("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_MPEG2Video = MakeGuid("{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}");

// The subtype GUID of a FourCC code (the code in Data1, the rest the common media-subtype base).
constexpr GUID FourCcSubtype(std::uint32_t fourCc)
{
    GUID g = MakeGuid("{00000000-0000-0010-8000-00AA00389B71}");
    g.Data1 = fourCc;
    return g;
}
// A FourCC code from its four characters, first character in the lowest byte.
constexpr std::uint32_t MakeFourCc(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// ---- Format structures -------------------------------------------------------------------------

struct RECT {
    std::int32_t left, top, right, bottom;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    std::uint32_t dwInterlaceFlags;
    std::uint32_t dwCopyProtectFlags;
    std::uint32_t dwPictAspectRatioX;
    std::uint32_t dwPictAspectRatioY;
    std::uint32_t dwControlFlags;  // dwReserved1 in older layouts
    std::uint32_t dwReserved2;
    BITMAPINFOHEADER bmiHeader;
};

struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    std::uint32_t dwStartTimeCode;
    std::uint32_t cbSequenceHeader;
    std::uint32_t dwProfile;
    std::uint32_t dwLevel;
    std::uint32_t dwFlags;
    std::uint32_t dwSequenceHeader[1];  // cbSequenceHeader bytes follow from here
};

#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// A media type as interfaces pass it. The format block (cbFormat bytes at pbFormat) is task
// memory owned by whoever owns the structure; pUnk is unused and stays null.
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    std::uint32_t lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    std::uint32_t cbFormat;
    BYTE* pbFormat;
};

static_assert(sizeof(RECT) == 16);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(AM_MEDIA_TYPE) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(offsetof(AM_MEDIA_TYPE, pbFormat) == 80);

// Frees the format block of a media type (not the structure) and clears it.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a media type that was allocated as task memory, format block included.
void DeleteMediaType(AM_MEDIA_TYPE* type);
// Copies `source` into `target` (which holds no format block), duplicating the format block.
// E_OUTOFMEMORY when the block cannot be allocated (target then has none).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-memory copy of a media type, or null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// A media type that owns its format block; copies duplicate it.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const GUID& major, const GUID& sub);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    // All fields equal, format block bytes included.
    bool operator==(const CMediaType& other) const;
    // A type is valid when it names a major type.
    bool IsValid() const { return !(majortype == GUID_NULL); }
    // Major type, subtype and format type each GUID_NULL (matches anything) or equal, and with a
    // format type the same format block.
    bool MatchesPartial(const CMediaType& partial) const;

    void SetType(const GUID& t) { majortype = t; }
    void SetSubtype(const GUID& t) { subtype = t; }
    void SetFormatType(const GUID& t) { formattype = t; }
    void SetSampleSize(std::uint32_t size);
    void SetVariableSize() { bFixedSizeSamples = 0; }
    void SetTemporalCompression(bool compressed) { bTemporalCompression = compressed ? 1 : 0; }
    // Replaces the format block with a copy of `length` bytes (false when memory runs out).
    bool SetFormat(const void* data, std::uint32_t length);
    // Replaces the format block with `length` zero bytes and returns it (null when memory runs out).
    BYTE* AllocFormatBuffer(std::uint32_t length);
    // Frees the format block.
    void ResetFormatBuffer();
    std::uint32_t FormatLength() const { return cbFormat; }
    const BYTE* Format() const { return pbFormat; }
};
