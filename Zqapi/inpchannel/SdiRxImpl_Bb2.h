#pragma once
// SDI reception on an input port of a card driven through function blocks: the receive side that
// AsiSdiInpChannel_Bb2 uses while the port is set to an SDI standard. It runs no DMA loop of its
// own: a public matrix process with one raw row on the port captures each frame whole, and the
// frame callback copies it into a FIFO of whole frames (each padded to 8 bytes) from which Read
// serves the caller (8-bit symbols are received as 16-bit words and narrowed, the rows taking 10-
// and 16-bit symbols only). The SDIRX block of the port's ASI/SDI receive function answers the status
// queries.
//
// The frame callback only moves the FIFO's write position, Read only its read position; neither
// takes a lock. A full FIFO drops whole frames and sets the overflow flags. A Read that cannot be
// served ends with ZQAPI_E_TIMEOUT once reception is stopped or no frame has come for five
// seconds.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/inpchannel/AsiSdiInpChannel_Bb2.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/matrix/public/ZqMxProcess.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zqapi {

class SdiRxImpl_Bb2 : public AsiSdiRxImpl_Bb2 {
public:
    static constexpr std::int32_t kFifoTarget = 50331648;  // 48 MiB
    static constexpr std::int32_t kDefaultMode = 0x5100;   // 10-bit symbols
    static constexpr int kReadStallMs = 5000;

    SdiRxImpl_Bb2(Device* device, std::int32_t portIndex, ZqPcieProxyCORE* core);
    ~SdiRxImpl_Bb2() override;

    // Flag 2 clears the latched overflow.
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue) override;
    // A frame out of sync restarts reception and is to be discarded (valid false, size 0).
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* frame, const std::uint32_t* ignored, std::int32_t& words,
                               bool& valid) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    // 2 in each output for an overflow now and one since the last clear.
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    // ZQAPI_E_BUF_TOO_SMALL unless `words` x 4 holds a frame; then the frame's 32-bit words.
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* ignored, std::int32_t& words, bool& out) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    // The detected standard (-1 none), -1, clock detected, -1, -1, -1.
    ZQAPI_RESULT GetStatus(std::int32_t& vidStd, std::int32_t& second, std::int32_t& clock, std::int32_t& fourth,
                           std::int32_t& fifth, std::int32_t& sixth) override;
    ZQAPI_RESULT GetSdiFrameFormat(bool& valid, std::int32_t& code) override;
    ZQAPI_RESULT Attach(bool exclusive) override;
    // 0 and 2 only.
    ZQAPI_RESULT PolarityControl(std::int32_t polarity) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    // Applies the record to the device and binds the port (in the IOSTD record's standard) as the
    // row's input; ZQAPI_E_NOT_IDLE while receiving.
    ZQAPI_RESULT ApplyIoConfig(const ZqIoConfigItem& item) override;
    ZQAPI_RESULT SetRxControl(std::int32_t state) override;
    // Bits 8-12 0x11, bits 24-25 clear; bit 14 10-bit symbols, else bit 15 16-bit, else 8-bit.
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

    // The matrix framework's frame callback (the context is this object).
    static void OnFrame(ZqMxData* data, void* self);
    // One frame's data as it came from the row: into the FIFO, or dropped when it is full.
    void PutFrame(const std::uint8_t* data, std::int64_t size);

    std::int32_t GetFrameSize() const noexcept { return m_FrameSize; }
    std::int32_t GetFrameDataSize() const noexcept { return m_FrameDataSize; }
    std::int32_t GetFifoSize() const noexcept { return m_Fifo.Size(); }
    const ZqMxProcess& GetProcess() const noexcept { return m_Process; }

private:
    ZQAPI_RESULT Start();
    // The input's standard and link standard from the receiver (-1 when not locked).
    ZQAPI_RESULT GetRxStatus(std::int32_t& vidStd, std::int32_t& linkStd);

    RxRingBuffer m_Fifo;
    std::atomic<std::int32_t> m_FrameLeft{0};
    std::int32_t m_FrameSize = 0;
    std::int32_t m_FrameDataSize = 0;
    std::int32_t m_SymbolFormat = 64;
    std::int32_t m_RowSymbolCode = 1;
    std::int32_t m_BitsPerSymbol = 10;
    std::atomic<bool> m_Overflow{false};
    std::atomic<bool> m_OverflowLatched{false};
    ZqIoConfigItem m_IoStd{-1, -1, -1, -1, -1, -1};
    std::atomic<std::int32_t> m_RxControl{0};
    std::int32_t m_RxMode = kDefaultMode;
    bool m_Scale12gTo3g = false;
    std::unique_ptr<ZqAf> m_Function;
    bool m_Exclusive = false;
    ZqPalSDIRX* m_SdiRx = nullptr;
    std::vector<std::uint8_t> m_Narrow;  // 8-bit mode: one frame of symbols, made at start
    ZqMxProcess m_Process;
    std::int32_t m_Row = 0;
};

}  // namespace Zqapi
