#pragma once
// The interfaces the demultiplexer filter offers: output pins created by name with a fixed media
// type, PIDs mapped to them, the enumeration of a pin's PIDs and the library's version.

#include "platform/media/Com.h"
#include "platform/media/Interfaces.h"

#include <cstdint>

// What a mapped PID delivers; only elementary-stream payloads are offered.
enum MEDIA_SAMPLE_CONTENT : std::int32_t {
    MEDIA_TRANSPORT_PACKET = 0,
    MEDIA_ELEMENTARY_STREAM = 1,
    MEDIA_MPEG2_PSI = 2,
    MEDIA_TRANSPORT_PAYLOAD = 3,
};

struct PID_MAP {
    std::uint32_t ulPID;
    MEDIA_SAMPLE_CONTENT MediaSampleContent;
};

struct IEnumPIDMap : IUnknown {
    static constexpr IID kIid = MakeGuid("{AFB6C2A2-2C41-11D3-8A60-0000F81E0E4A}");
    virtual HRESULT Next(ULONG count, PID_MAP* maps, ULONG* received) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPIDMap** clone) = 0;

protected:
    ~IEnumPIDMap() = default;
};

struct IMPEG2PIDMap : IUnknown {
    static constexpr IID kIid = MakeGuid("{AFB6C2A1-2C41-11D3-8A60-0000F81E0E4A}");
    virtual HRESULT MapPID(ULONG count, const ULONG* pids, MEDIA_SAMPLE_CONTENT content) = 0;
    virtual HRESULT UnmapPID(ULONG count, const ULONG* pids) = 0;
    virtual HRESULT EnumPIDMap(IEnumPIDMap** maps) = 0;

protected:
    ~IMPEG2PIDMap() = default;
};

struct IMpeg2Demultiplexer : IUnknown {
    static constexpr IID kIid = MakeGuid("{436EEE9C-264F-4242-90E1-4E330C107512}");
    virtual HRESULT CreateOutputPin(const AM_MEDIA_TYPE* type, LPCWSTR name, IPin** pin) = 0;
    virtual HRESULT SetOutputPinMediaType(LPCWSTR name, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT DeleteOutputPin(LPCWSTR name) = 0;

protected:
    ~IMpeg2Demultiplexer() = default;
};

struct IZqDsDemux : IUnknown {
    static constexpr IID kIid = MakeGuid("{58304306-A661-45D0-B74A-C801CA27FB0F}");
    virtual HRESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* revision,
                               std::int32_t* build) = 0;

protected:
    ~IZqDsDemux() = default;
};

inline constexpr CLSID CLSID_ZqDsDemux = MakeGuid("{5E76A038-99A8-4FA7-8AD2-3A32DCB35193}");
