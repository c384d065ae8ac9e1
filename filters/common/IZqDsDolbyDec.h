#pragma once
// The Dolby decoder filter's identifiers and private interfaces. The program and the filter
// library both include this one declaration, so the operation a caller invokes is the operation
// the filter implements.

#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <cstdint>

inline constexpr CLSID CLSID_ZqDsDolbyDec = MakeGuid("{7E326AC2-0A60-402C-BBBC-C1CD90C76693}");

// Dolby Digital and Dolby Digital Plus (AC-3 and E-AC-3 sync frames).
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGuid("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
// AC-4 (the FourCC "AC4 ").
inline constexpr GUID MEDIASUBTYPE_AC4 = FourCcSubtype(MakeFourCc('A', 'C', '4', ' '));

// The decoder type the program selects with SetDecoderType: the filter's own decoders.
inline constexpr GUID ZQ_DOLBY_DECODER_TYPE = MakeGuid("{B49BD8EC-786F-47DA-9F3C-6D02268C76BF}");

// The filter's side of this interface names only GetVersion; the program's decoding graph selects
// the decoder with SetDecoderType and takes AC-3, E-AC-3 and AC-4 through this filter exactly when
// that answers S_OK, so the operation the program calls is declared here as well.
struct IZqDsDolbyDec : IUnknown {
    static constexpr IID kIid = MakeGuid("{F5D04BA1-336E-40F0-A900-A56DF53C911C}");
    // Selects the decoder: S_OK for ZQ_DOLBY_DECODER_TYPE, E_INVALIDARG for any other type,
    // E_POINTER for null.
    virtual HRESULT SetDecoderType(const GUID* type) = 0;
    // The filter's version: 2.0.0.15.
    virtual HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                               std::int32_t* build) = 0;
    virtual ~IZqDsDolbyDec() = default;
};

// The AC-4 decoder's user parameters. Handed out by the filter only while its decoder is the
// AC-4 one; the pointer stays valid as long as the filter keeps that decoder (AddRef and Release
// count nothing).
struct IZqDsDolbyDecAc4 : IUnknown {
    static constexpr IID kIid = MakeGuid("{396EAB41-A6FC-4E83-A5DA-142EAE884B16}");
    // Current values; the two flags (5 and 11) as 0 or 1.
    virtual std::int32_t GetParameter1() = 0;   // output channel configuration
    virtual std::int32_t GetParameter2() = 0;   // presentation
    virtual std::int32_t GetParameter3() = 0;   // gain
    virtual std::int32_t GetParameter4() = 0;   // dialogue enhancement
    virtual std::int32_t GetParameter5() = 0;   // dynamic-range control on/off
    virtual std::int32_t GetParameter6() = 0;   // a further value
    virtual std::int32_t GetParameter7() = 0;   // IEQ profile
    virtual std::int32_t GetParameter8() = 0;   // IEQ strength
    virtual std::int32_t GetParameter9() = 0;   // speaker virtualisation
    virtual std::int32_t GetParameter10() = 0;  // associated-audio mix
    virtual std::int32_t GetParameter11() = 0;  // loudness on/off
    // Each applies the whole parameter set with that one value replaced (the flags take the low
    // byte): S_OK, or S_FALSE when the decoder refuses the value and keeps the old set.
    virtual HRESULT SetParameter1(std::int32_t value) = 0;
    virtual HRESULT SetParameter2(std::int32_t value) = 0;
    virtual HRESULT SetParameter3(std::int32_t value) = 0;
    virtual HRESULT SetParameter4(std::int32_t value) = 0;
    virtual HRESULT SetParameter5(std::int32_t value) = 0;
    virtual HRESULT SetParameter6(std::int32_t value) = 0;
    virtual HRESULT SetParameter7(std::int32_t value) = 0;
    virtual HRESULT SetParameter8(std::int32_t value) = 0;
    virtual HRESULT SetParameter9(std::int32_t value) = 0;
    virtual HRESULT SetParameter10(std::int32_t value) = 0;
    virtual HRESULT SetParameter11(std::int32_t value) = 0;

protected:
    ~IZqDsDolbyDecAc4() = default;
};
