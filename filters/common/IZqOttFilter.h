#pragma once
// The OTT source filter's identifiers and private interface, through which the program pushes
// the access units it extracts itself (OTT and ATSC 3.0 inputs).

#include "filters/common/MediaSample.h"
#include "platform/media/Com.h"
#include "platform/media/MediaType.h"

#include <cstdint>
#include <vector>

inline constexpr CLSID CLSID_ZqOttFilter = MakeGuid("{5C0359D0-82D7-4389-9AC9-888630736577}");

struct IZqOttFilter : IUnknown {
    static constexpr IID kIid = MakeGuid("{199FB7F4-5853-406A-816F-A23C26E56F72}");
    // The most bytes of units each of the two queues holds (the oldest go first beyond it).
    virtual HRESULT SetBufferSize(std::uint32_t size) = 0;
    // Takes the units over (the vector is left empty) and queues them for "VideoOutput"; video
    // units set the time base. An empty vector says that nothing follows the units pushed so far
    // for now (a capture's pass ended): once they went out, the pin delivers the end of the
    // stream downstream, so that the decoder gives out every picture it holds back.
    virtual HRESULT PushVideoUnits(std::vector<MediaSample>* units) = 0;
    // The same for "AudioOutput".
    virtual HRESULT PushAudioUnits(std::vector<MediaSample>* units) = 0;
    // The type the pin "AudioOutput" offers (copied, format block included).
    virtual HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The type the pin "VideoOutput" offers.
    virtual HRESULT SetVideoMediaType(const AM_MEDIA_TYPE* type) = 0;
    // Empties both queues (pending ends included), marks both pins discontinuous and forgets the
    // time base.
    virtual HRESULT Flush() = 0;

protected:
    ~IZqOttFilter() = default;
};
