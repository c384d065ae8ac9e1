#pragma once
// The FIFO push filter: the entry of the decoding graph. The analyser writes transport-stream
// bytes into its FIFO from its processing thread; the output pin "Output" pushes them on its
// streaming thread, cut into whole, aligned packets (188 or 204 bytes), to the next filter, and
// marks a discontinuity whenever it has to find the alignment again.

#include "filters/ZqFifoFilter/Fifo.h"
#include "filters/common/IZqDsAvTimeStamp.h"
#include "filters/common/IZqFifoFilter.h"
#include "platform/media/ClassFactory.h"
#include "platform/media/FilterRegistration.h"
#include "platform/media/SourceFilter.h"

#include <atomic>
#include <cstdint>

// Looks for four sync bytes in a row at 188- or then 204-byte spacing in a window of at least
// 816 bytes, from each start position below length - 816. False only for a null or short window;
// `found` tells whether an alignment was seen, with its packet size and offset.
bool FindPacketSync(const std::uint8_t* window, std::int32_t length, bool* found, std::int32_t* packetSize,
                    std::int32_t* offset);

class CZqFifoFilter : public CSource, public IZqFifoFilter3, public IZqDsAvTimeStamp {
public:
    static constexpr const char16_t* kFilterName = u"MORVIK Fifo Filter";
    static constexpr std::int32_t kWindowBytes = 1020;       // searched for alignment at once
    static constexpr std::int32_t kMinUnlockedBytes = 1224;  // 1,020 + 204
    static constexpr std::int32_t kMinFifoBytes = 512;       // the streaming loop waits for these
    static constexpr long kSampleBytes = 32768;

    // The factory's creation function.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    CZqFifoFilter(IUnknown* outer, HRESULT* result);
    ~CZqFifoFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IZqFifoFilter
    HRESULT SetFifoSize(std::int32_t size) override;
    HRESULT Write(const BYTE* data, std::int32_t length) override;
    HRESULT SetPacketSync(bool enable) override;
    HRESULT WriteData(const BYTE* data, std::int32_t length, std::int32_t* written) override;
    // IZqDsAvTimeStamp
    HRESULT SetTimeStampCallbacks(AvTimeStampManagerCallbacks* callbacks) override;

    // Empties the FIFO, then stops as any filter does.
    HRESULT Stop() override;

    // Reads whole aligned packets (or, without packet sync, plain bytes) into `destination`;
    // *resynced tells whether the alignment was found anew. The bytes placed there.
    std::int32_t ReadPackets(std::uint8_t* destination, std::int32_t length, bool* resynced);

    CFifo& Fifo() { return m_fifo; }
    bool IsLocked() const { return m_locked; }
    std::int32_t PacketSize() const { return m_packetSize; }
    AvTimeStampManagerCallbacks* TimeStampCallbacks() const { return m_callbacks; }
    CBaseOutputPin* OutputPin();

    // The library's first-sample flag: set when the library is loaded, cleared by the first
    // sample filled in the process.
    static std::atomic<bool>& FirstSampleFlag();

private:
    class COutputPin;

    CFifo m_fifo;
    COutputPin* m_outputPin = nullptr;
    std::atomic<bool> m_syncEnabled{true};
    std::atomic<bool> m_locked{false};
    std::atomic<std::int32_t> m_packetSize{188};
    AvTimeStampManagerCallbacks* m_callbacks = nullptr;
};

// The class object of this library's filter (what DllGetClassObject hands out).
HRESULT ZqFifoFilterGetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no object of the library is alive.
HRESULT ZqFifoFilterCanUnloadNow();
// Writes the filter's registration data into the filter registry, or removes it (what
// DllRegisterServer and DllUnregisterServer do).
HRESULT ZqFifoFilterRegister(bool doRegister);
