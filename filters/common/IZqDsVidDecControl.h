#pragma once
// The private control interface of the video decoder filter (libZqDsVidDec.so), through which the
// analyser chooses the output format, the deinterlacer and the caption channel, and reads the
// format the decoded pictures need after the filter raised its format-change event.

#include "platform/media/Com.h"

#include <cstdint>

inline constexpr CLSID CLSID_ZqDsVidDec = MakeGuid("{0C2974F2-53B1-4133-8D53-9DB79C577547}");

// Raised by the video decoder (both parameters 0) when the decoded pictures changed size, format
// or aspect and the renderer's connection could not follow: the application reads the new format
// with GetOutputFormat, sets its own with SetOutputFormat and reconnects the renderer.
inline constexpr long EC_ZQ_VIDDEC_FORMAT_CHANGE = 0x8002;

// The filter's counters, as GetStatistics copies them (40 bytes).
struct ZqDsVidDecStatistics {
    std::uint32_t buffers = 0;  // samples accepted by the input pin
    std::uint32_t decoderErrors = 0;
    std::uint32_t frames = 0;
    std::uint32_t iFrames = 0;
    std::uint32_t pFrames = 0;
    std::uint32_t bFrames = 0;
    std::uint32_t spare1 = 0;
    std::uint32_t spare2 = 0;
    std::uint64_t spare3 = 0;
};
static_assert(sizeof(ZqDsVidDecStatistics) == 40);

// Output format codes shared with the application: 0 none chosen, 1 8-bit 4:2:0, 2 10-bit 4:2:0,
// 3 8-bit 4:2:2, 4 10-bit 4:2:2, 5 another decoded format.
struct IZqDsVidDecControl : IUnknown {
    static constexpr IID kIid = MakeGuid("{47A83179-F86A-4F26-9727-9B467EAC8DF9}");

    virtual HRESULT Reserved1() = 0;  // E_NOTIMPL
    // 1 no deinterlacer, 2 deinterlace every picture, anything else only pictures flagged interlaced.
    virtual HRESULT SetDeinterlaceMode(std::uint32_t mode) = 0;
    virtual HRESULT SetReservedValue(std::uint32_t value) = 0;
    virtual HRESULT Reserved2() = 0;  // E_NOTIMPL
    virtual HRESULT GetStatistics(ZqDsVidDecStatistics* statistics) = 0;
    // E_INVALIDARG below 1; larger counts are cut to what the processors allow.
    virtual HRESULT SetDecoderThreadCount(std::int32_t count) = 0;
    virtual HRESULT GetDecoderThreadCount(std::uint32_t* count) = 0;
    virtual HRESULT SetLogLevel(std::uint32_t level) = 0;
    // 2 stopped, 1 paused, the decoder status (2) running.
    virtual HRESULT GetDecoderState(std::uint32_t* state) = 0;
    virtual HRESULT GetVersion(std::uint32_t* major, std::uint32_t* minor, std::uint32_t* revision,
                               std::uint32_t* build) = 0;
    virtual HRESULT SetRgbOutputOnly(bool rgbOnly) = 0;
    // Aspect terms below 1 become 4:3 for heights below 481, else 16:9.
    virtual HRESULT SetOutputFormat(std::uint32_t formatCode, std::int32_t width, std::int32_t height,
                                    std::int32_t aspectX, std::int32_t aspectY) = 0;
    virtual HRESULT GetOutputFormat(std::uint32_t* formatCode, std::uint32_t* width, std::uint32_t* height,
                                    std::uint32_t* aspectX, std::uint32_t* aspectY) = 0;
    virtual HRESULT SetVideoInfoOnly(bool videoInfoOnly) = 0;
    // 0 off, 1 to 4 the caption services CC1 to CC4, 5 and 6 the text services of fields 1 and 2.
    virtual HRESULT SetCaptionChannel(std::uint32_t channel) = 0;
    // Empties the caption queue and resets every caption channel.
    virtual HRESULT ResetCaptions() = 0;

protected:
    ~IZqDsVidDecControl() = default;
};
