#pragma once
// The audio decoder filter's identifiers and private interface, shared by the filter library and
// the program that loads it.

#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <cstdint>

inline constexpr CLSID CLSID_ZqDsAudioDec = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620B}");

// AAC in ADTS frames ('MP4A') and AAC in LATM/LOAS frames.
inline constexpr GUID MEDIASUBTYPE_MP4A = MakeGuid("{4134504D-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_LATM_AAC = MakeGuid("{000001FF-0000-0010-8000-00AA00389B71}");

struct IZqDsAudioDec : IUnknown {
    static constexpr IID kIid = MakeGuid("{62F255C8-8D23-4D92-BDB4-18CACFE541F9}");
    // Does nothing.
    virtual HRESULT Reserved() = 0;
    // The filter's version: 1.0.0.0.
    virtual HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                               std::int32_t* build) = 0;
    virtual ~IZqDsAudioDec() = default;
};
