#pragma once
// The carrier-ID sample reader: a thread that pulls 16-bit IQ samples from a receive FIFO and
// appends them, as floats, to the sample buffer. The FIFO is reached through ICidSampleSource: a
// receiver port's input channel, or an IQ file played as a port would play it.

#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Zqapi {

class CidSampleBuffer;
class ZqCidEventQueue;

// The receive side the reader needs of a port.
class ICidSampleSource {
public:
    virtual ~ICidSampleSource() = default;
    virtual ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) = 0;
    virtual ZQAPI_RESULT ClearFifo() = 0;
    // 0 idle, 1 receive.
    virtual ZQAPI_RESULT SetRxControl(std::int32_t value) = 0;
    virtual ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) = 0;
    // Bit 0x2: FIFO overflow; the current and the latched word.
    virtual ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) = 0;
    virtual ZQAPI_RESULT ClearFlags(std::int32_t latched) = 0;
    // Lets the receiver go (a port's channel detaches); the acquisition's detach returns its error.
    virtual ZQAPI_RESULT Release() { return ZQAPI_OK; }
    // The buffer the reader fills, told before every start of reception. A source that can deliver
    // faster than real time keeps no further ahead of what the buffer still holds than the buffer
    // is meant to hold; a port's FIFO keeps the signal's own time and needs nothing.
    virtual void PaceBy(CidSampleBuffer* /*buffer*/) {}
};

class CidSampleReader {
public:
    static constexpr int kReadBytes = 81920;
    static constexpr int kMinFreeFloats = 40960;

    CidSampleReader() = default;
    ~CidSampleReader() { Stop(); }
    CidSampleReader(const CidSampleReader&) = delete;
    CidSampleReader& operator=(const CidSampleReader&) = delete;

    void SetSource(ICidSampleSource* source) noexcept { m_pSource = source; }
    void SetQueue(ZqCidEventQueue* queue) noexcept { m_pQueue = queue; }
    void SetBuffer(CidSampleBuffer* buffer) noexcept { m_pBuffer = buffer; }
    void SetTunerFrequency(std::int64_t hz) noexcept { m_TunerHz = hz; }
    std::int64_t TunerFrequency() const noexcept { return m_TunerHz; }
    // Sizes the read buffer (bytes); the conversion needs no buffer of its own here.
    void SizeBuffers(int readBytes)
    {
        m_Read.assign(static_cast<std::size_t>(readBytes), 0);
        m_Values.assign(static_cast<std::size_t>(readBytes / 2), 0);
    }

    // Unless the thread runs: tunes the source (its failure is returned) and starts the thread.
    ZQAPI_RESULT Start();
    // Sets the stop flag and joins the thread; always ZQAPI_OK.
    ZQAPI_RESULT Stop();
    bool Running() const noexcept { return m_Thread.joinable(); }
    // Losses of samples (FIFO overflows) since the thread last started.
    int Losses() const noexcept { return m_Losses.load(); }
    // Waits this long before the first read (100 ms on a port, to let the tuner settle).
    void SetStartDelayMs(int ms) noexcept { m_StartDelayMs = ms; }

private:
    void Run();

    ICidSampleSource* m_pSource = nullptr;
    ZqCidEventQueue* m_pQueue = nullptr;
    CidSampleBuffer* m_pBuffer = nullptr;
    std::int64_t m_TunerHz = 0;
    std::vector<std::uint8_t> m_Read;
    std::vector<std::int16_t> m_Values;  // the read bytes as 16-bit values
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Losses{0};
    std::thread m_Thread;
    int m_StartDelayMs = 100;
};

// An IQ file (signed 16-bit little-endian I and Q) played as a receiver port plays it: from the
// start at every switch to receive, at 1,792,000 samples per second when real time is asked (the
// FIFO then overflows when the reader falls more than a second behind), else as fast as the
// acquisition takes it: paced by the buffer the reader fills, never more than kFastAheadFloats
// beyond the oldest sample the buffer holds, so that playing fast costs no more memory and loses
// no more samples than playing in real time. At the end the file starts again when looping (from
// the loop start), else nothing more arrives; a play limit ends the recording after that many
// bytes, looped or not.
class CidIqFileSource : public ICidSampleSource {
public:
    // 64 blocks, 16 MiB: about 1.2 s of signal, more than the carrier search takes in all (it
    // reads its samples while the buffer keeps everything since the reset).
    static constexpr std::int64_t kFastAheadFloats = 64LL * 65536;

    // ZQAPI_E_NOT_FOUND when the file cannot be opened.
    ZQAPI_RESULT Open(const char* path, bool loop, bool realTime);
    // Where a loop starts again (bytes into the file, a multiple of 4 below its size; 0 at open):
    // a lead before it plays once. ZQAPI_E_INVALID_ARG otherwise.
    ZQAPI_RESULT SetLoopStart(std::int64_t bytes);
    // The recording ends after this many bytes since the switch to receive (-1: no limit).
    void SetPlayLimit(std::int64_t bytes) noexcept { m_PlayLimit = bytes; }
    // Played faster than real time, the recording goes no further than kFastAheadFloats beyond the
    // oldest sample `buffer` (the one the reader fills) still holds: the FIFO fills as the
    // acquisition empties the buffer, so neither the machine's speed nor the buffer's growth decide
    // what is received. Played in real time, the recording keeps its own pace and this does nothing.
    void PaceBy(CidSampleBuffer* buffer) override;
    ~CidIqFileSource() override;

    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override;
    ZQAPI_RESULT ClearFifo() override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT ClearFlags(std::int32_t latched) override;

    std::int64_t TunerFrequency() const noexcept { return m_TunerHz.load(); }
    // Bytes handed out since the last switch to receive.
    std::int64_t BytesRead() const noexcept { return m_Delivered.load(); }

private:
    std::int64_t Produced() const;
    // Bytes the recording holds since the switch to receive (looped: as many as asked).
    std::int64_t Length() const;

    std::FILE* m_pFile = nullptr;
    std::int64_t m_FileBytes = 0;
    std::int64_t m_LoopStart = 0;
    std::int64_t m_PlayLimit = -1;
    CidSampleBuffer* m_pPace = nullptr;
    bool m_Loop = false;
    bool m_RealTime = false;
    std::atomic<std::int64_t> m_TunerHz{0};
    std::atomic<bool> m_Receiving{false};
    std::atomic<std::int64_t> m_Delivered{0};
    std::int64_t m_StartNs = 0;
    std::int32_t m_Latched = 0;
    std::int32_t m_Status = 0;
};

}  // namespace Zqapi
