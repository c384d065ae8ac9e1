#pragma once
// The private interface of the FIFO push filter, through which the analyser writes the transport
// stream into the decoding graph. All three identifiers give the same interface.

#include "platform/media/Com.h"

#include <cstdint>

inline constexpr CLSID CLSID_ZqFifoFilter = MakeGuid("{9CAC6B60-B4B2-42F5-9BFA-313F33A65B04}");

struct IZqFifoFilter : IUnknown {
    static constexpr IID kIid = MakeGuid("{C492C583-3C90-4D27-9993-0BA5C4A76125}");
    // Gives the FIFO new storage of `size` bytes, emptying it. E_INVALIDARG for 0 or less (the
    // storage stays as it was); E_OUTOFMEMORY when the storage cannot be allocated (the FIFO is
    // then without storage: writes and reads report -1 until a size is set that can be).
    virtual HRESULT SetFifoSize(std::int32_t size) = 0;
    // Stores what fits of the data; the caller does not learn how much.
    virtual HRESULT Write(const BYTE* data, std::int32_t length) = 0;
    // Switches packet alignment on or off; either way the alignment is searched for again.
    virtual HRESULT SetPacketSync(bool enable) = 0;
    // Stores what fits; *written gets the bytes taken (0 when full, -1 without storage).
    virtual HRESULT WriteData(const BYTE* data, std::int32_t length, std::int32_t* written) = 0;

protected:
    ~IZqFifoFilter() = default;
};

struct IZqFifoFilter2 : IZqFifoFilter {
    static constexpr IID kIid = MakeGuid("{0F524844-0714-40F7-B33D-D0D843E456F6}");

protected:
    ~IZqFifoFilter2() = default;
};

struct IZqFifoFilter3 : IZqFifoFilter2 {
    static constexpr IID kIid = MakeGuid("{CB18A472-4FFF-4986-BB5F-4D2652AAD43A}");

protected:
    ~IZqFifoFilter3() = default;
};
