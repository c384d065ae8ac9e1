#pragma once
// The caller's side of the filter libraries the decoding graph loads: their class ids, library
// file names and the private interfaces it calls, with the operations in the order the filters
// implement them (a call goes through the slot, so the order is what matters).

#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <vector>

namespace DecoderGraph {

inline constexpr CLSID kClsidFifoFilter = MakeGuid("{9CAC6B60-B4B2-42F5-9BFA-313F33A65B04}");
inline constexpr CLSID kClsidOttFilter = MakeGuid("{5C0359D0-82D7-4389-9AC9-888630736577}");
inline constexpr CLSID kClsidDemux = MakeGuid("{5E76A038-99A8-4FA7-8AD2-3A32DCB35193}");
inline constexpr CLSID kClsidAudioDec = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620B}");
inline constexpr CLSID kClsidDolbyDec = MakeGuid("{7E326AC2-0A60-402C-BBBC-C1CD90C76693}");
inline constexpr CLSID kClsidMpegHDec = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B553620A}");
inline constexpr CLSID kClsidVidDec = MakeGuid("{0C2974F2-53B1-4133-8D53-9DB79C577547}");
// The program's own MPEG audio decoder and audio renderer (no library file; see SystemFilters.h).
inline constexpr CLSID kClsidMpegAudioCodec = MakeGuid("{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");
inline constexpr CLSID kClsidAudioRenderer = MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");

// Library file names in the filter folder.
inline constexpr const char* kFifoLibrary = "libZqFifoFilter.so";
inline constexpr const char* kOttLibrary = "libZqOttFilter.so";
inline constexpr const char* kDemuxLibrary = "libZqDsDemux.so";
inline constexpr const char* kAudioDecLibrary = "libZqDsAudioDec.so";
inline constexpr const char* kDolbyDecLibrary = "libZqDsDolbyDec.so";
inline constexpr const char* kMpegHDecLibrary = "libZqDsMpegHDec.so";
inline constexpr const char* kVidDecLibrary = "libZqDsVidDec.so";

// Subtypes of the decoder inputs not declared by the media platform.
inline constexpr GUID kSubtypeDolbyAc3 = MakeGuid("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID kSubtypeAc4 = FourCcSubtype(MakeFourCc('A', 'C', '4', ' '));
inline constexpr GUID kSubtypeMp4a = FourCcSubtype(MakeFourCc('M', 'P', '4', 'A'));
inline constexpr GUID kSubtypeLatm = MakeGuid("{000001FF-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeMpegH = MakeGuid("{5A8E3D66-A1E7-40B7-AB9A-72F0B5536214}");
inline constexpr GUID kSubtypeWvc1 = FourCcSubtype(MakeFourCc('W', 'V', 'C', '1'));
inline constexpr GUID kSubtypeMpeg1Payload = MakeGuid("{E436EB81-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID kSubtypeHevc = FourCcSubtype(MakeFourCc('H', 'E', 'V', 'C'));
inline constexpr GUID kSubtypeJpeg2000 = FourCcSubtype(MakeFourCc('M', 'J', 'P', '2'));
inline constexpr GUID kSubtypeAvs = FourCcSubtype(MakeFourCc('A', 'V', 'S', 'V'));
inline constexpr GUID kDolbyDecoderType = MakeGuid("{B49BD8EC-786F-47DA-9F3C-6D02268C76BF}");

// The video decoder's control interface.
struct IVidDecControl : IUnknown {
    static constexpr IID kIid = MakeGuid("{47A83179-F86A-4F26-9727-9B467EAC8DF9}");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT SetDeinterlaceMode(std::uint32_t mode) = 0;             // 2nd
    virtual HRESULT SetReservedValue(std::uint32_t value) = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT GetStatistics(void* statistics) = 0;
    virtual HRESULT SetDecoderThreadCount(std::int32_t count) = 0;
    virtual HRESULT GetDecoderThreadCount(std::uint32_t* count) = 0;
    virtual HRESULT SetLogLevel(std::uint32_t level) = 0;
    virtual HRESULT GetDecoderState(std::uint32_t* state) = 0;
    virtual HRESULT GetVersion(std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) = 0;
    virtual HRESULT SetRgbOutputOnly(bool rgbOnly) = 0;                     // 11th
    virtual HRESULT SetOutputFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height,
                                    std::int32_t aspectX, std::int32_t aspectY) = 0;
    virtual HRESULT GetOutputFormat(std::uint32_t* formatCode, std::uint32_t* width, std::uint32_t* height,
                                    std::uint32_t* aspectX, std::uint32_t* aspectY) = 0;
    virtual HRESULT SetVideoInfoOnly(bool videoInfoOnly) = 0;               // 14th
    virtual HRESULT SetClosedCaptionChannel(std::uint32_t channel) = 0;
    virtual HRESULT ResetClosedCaptions() = 0;

protected:
    ~IVidDecControl() = default;
};

struct IDolbyDec : IUnknown {
    static constexpr IID kIid = MakeGuid("{F5D04BA1-336E-40F0-A900-A56DF53C911C}");
    virtual HRESULT SetDecoderType(const GUID* type) = 0;
    virtual HRESULT GetVersion(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) = 0;
    virtual HRESULT IsDecodingAvailable(const GUID* subtype) = 0;
    virtual ~IDolbyDec() = default;
};

// The AC-4 decoder's settings: eleven getters, then the eleven setters in the same order
// (output channel configuration, presentation, gain, dialogue enhancement, dynamic-range control
// on/off, a further value, IEQ profile, IEQ strength, speaker virtualisation, associated-audio
// mix, loudness on/off).
struct IDolbyDecAc4 : IUnknown {
    static constexpr IID kIid = MakeGuid("{396EAB41-A6FC-4E83-A5DA-142EAE884B16}");
    virtual std::int32_t GetParameter1() = 0;
    virtual std::int32_t GetParameter2() = 0;
    virtual std::int32_t GetParameter3() = 0;
    virtual std::int32_t GetParameter4() = 0;
    virtual std::int32_t GetParameter5() = 0;
    virtual std::int32_t GetParameter6() = 0;
    virtual std::int32_t GetParameter7() = 0;
    virtual std::int32_t GetParameter8() = 0;
    virtual std::int32_t GetParameter9() = 0;
    virtual std::int32_t GetParameter10() = 0;
    virtual std::int32_t GetParameter11() = 0;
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
    ~IDolbyDecAc4() = default;
};

}  // namespace DecoderGraph

namespace DecoderGraph {
struct MediaSample;

// The OTT source filter's control interface: access units pushed in, media types of its pins.
struct IOttFilter : IUnknown {
    static constexpr IID kIid = MakeGuid("{199FB7F4-5853-406A-816F-A23C26E56F72}");
    virtual HRESULT SetBufferSize(std::int32_t bytes) = 0;
    // Take the samples of the vector over.
    virtual HRESULT PushVideoUnits(std::vector<MediaSample>* samples) = 0;
    virtual HRESULT PushAudioUnits(std::vector<MediaSample>* samples) = 0;
    virtual HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetVideoMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Flush() = 0;

protected:
    ~IOttFilter() = default;
};
}  // namespace DecoderGraph
