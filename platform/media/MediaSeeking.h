/*
 * Declares how a caller asks a source filter what seeking it supports, which time format its
 * positions are counted in, and where it stands, and how it requests new positions or a new rate.
 * The capability bits and the positioning flags are separate sets whose numbers overlap: 0x4 is
 * CanSeekBackwards in the first and SeekToKeyFrame in the second, so the two must not be mixed.
 */
#pragma once
// The seeking interface a source filter answers, with its time formats and flags. The graph of
// this platform does not seek: filters answer it for callers that ask.

#include "platform/media/Com.h"

#include <cstdint>

// Equal to GUID_NULL, so a zeroed GUID compares equal to this format.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
inline constexpr GUID TIME_FORMAT_FRAME = MakeGuid("{7B785570-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

// Seeking capabilities.
inline constexpr std::uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr std::uint32_t AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr std::uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr std::uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr std::uint32_t AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr std::uint32_t AM_SEEKING_CanGetDuration = 0x20;

// Positioning flags of SetPositions.
inline constexpr std::uint32_t AM_SEEKING_NoPositioning = 0x0;
inline constexpr std::uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr std::uint32_t AM_SEEKING_RelativePositioning = 0x2;
// Has both the absolute and the relative bit set, so the mode cannot be found by testing single
// bits. Mask first, then compare: 0x5 & 0x3 gives 0x1, absolute positioning, while the remaining
// 0x4 asks for a key frame.
inline constexpr std::uint32_t AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr std::uint32_t AM_SEEKING_PositioningBitsMask = 0x3;
inline constexpr std::uint32_t AM_SEEKING_SeekToKeyFrame = 0x4;

// The destructor is protected and not virtual, so holders cannot delete through this interface and
// give up their reference with Release instead.
struct IMediaSeeking : IUnknown {
    static constexpr IID kIid = MakeGuid("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
    virtual HRESULT GetCapabilities(std::uint32_t* capabilities) = 0;
    virtual HRESULT CheckCapabilities(std::uint32_t* capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID* format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
    virtual HRESULT GetTimeFormat(GUID* format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
    virtual HRESULT SetTimeFormat(const GUID* format) = 0;
    virtual HRESULT GetDuration(std::int64_t* duration) = 0;
    virtual HRESULT GetStopPosition(std::int64_t* stop) = 0;
    virtual HRESULT GetCurrentPosition(std::int64_t* current) = 0;
    virtual HRESULT ConvertTimeFormat(std::int64_t* target, const GUID* targetFormat, std::int64_t source,
                                      const GUID* sourceFormat) = 0;
    // Each position carries its own flags, so one call can move the current position and leave the
    // stop position alone with NoPositioning.
    virtual HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                                 std::uint32_t stopFlags) = 0;
    virtual HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) = 0;
    virtual HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;
    virtual HRESULT GetPreroll(std::int64_t* preroll) = 0;

protected:
    ~IMediaSeeking() = default;
};
