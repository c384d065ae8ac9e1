#pragma once
// The demultiplexer's elementary-stream output pins. Each pin offers one media type fixed at its
// creation, has PIDs mapped to it, and owns a delivery thread that hands the queued PES
// downstream when their deadlines come, cut into samples of the downstream allocator's size.

#include "filters/ZqDsDemux/Source/DemuxInterfaces.h"
#include "filters/ZqDsDemux/Source/PesData.h"
#include "platform/media/BasePin.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class ZqDsDemux;
class EsPin;

// One queued PES: the PES data (shared, read only from here on) and the pin's own time-stamp
// record, so that no two delivery threads write the same object.
struct QueuedPes {
    DsDemux::PesDataPtr pes;
    AvTimeStampPtr stamp;
    std::int64_t bytes = 0;
};

class EsDeliverThread {
public:
    // Above this many queued PES, late ones are trimmed.
    static constexpr std::size_t kTrimDepth = 120;
    static constexpr std::size_t kTrimLateCount = 20;
    // The queue never holds more than this many PES or bytes; the oldest go first.
    static constexpr std::size_t kMaxQueuedPes = 1000;
    static constexpr std::int64_t kMaxQueuedBytes = 64LL << 20;
    // A deadline further ahead than this is not waited for.
    static constexpr std::int64_t kMaxWaitNs = 5000000000LL;

    explicit EsDeliverThread(EsPin* pin) : m_pin(pin) {}
    ~EsDeliverThread() { Stop(); }
    EsDeliverThread(const EsDeliverThread&) = delete;
    EsDeliverThread& operator=(const EsDeliverThread&) = delete;

    // Starts the thread unless it runs; false when it cannot be created.
    bool Start();
    // Ends the thread and releases every queued PES.
    void Stop();
    // 0 queued, 1 refused (no thread runs).
    int Enqueue(QueuedPes item);

    bool Running() const;
    std::size_t Depth() const;
    // The records of the queued PES, oldest first.
    std::vector<AvTimeStampPtr> QueuedStamps() const;
    // PES dropped because the queue was full.
    std::int64_t Overflows() const { return m_overflows.load(); }

private:
    void ThreadProc();
    void Deliver(QueuedPes& item);

    EsPin* m_pin;
    mutable std::mutex m_queueLock;
    std::condition_variable m_dataEvent;
    std::atomic<bool> m_stop{false};
    std::deque<QueuedPes> m_queue;
    std::int64_t m_queuedBytes = 0;
    std::thread m_thread;
    std::atomic<std::int64_t> m_overflows{0};
};

class EsPin : public CBaseOutputPin, public IMPEG2PIDMap {
public:
    static constexpr long kBufferCount = 32;
    static constexpr long kBufferSize = 8192;

    EsPin(ZqDsDemux* filter, CCritSec* lock, HRESULT* result, LPCWSTR name, const AM_MEDIA_TYPE& type);
    ~EsPin() override;

    HRESULT QueryInterface(REFIID iid, void** object) override { return CBasePin::QueryInterface(iid, object); }
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IMPEG2PIDMap
    HRESULT MapPID(ULONG count, const ULONG* pids, MEDIA_SAMPLE_CONTENT content) override;
    HRESULT UnmapPID(ULONG count, const ULONG* pids) override;
    HRESULT EnumPIDMap(IEnumPIDMap** maps) override;

    const CMediaType& PinMediaType() const { return m_type; }
    EsDeliverThread& DeliverThread() { return m_thread; }
    ZqDsDemux* Demux() const { return m_demux; }

private:
    ZqDsDemux* m_demux;
    CMediaType m_type;
    EsDeliverThread m_thread;
};

class PidMapEnumerator : public CUnknown, public IEnumPIDMap {
public:
    explicit PidMapEnumerator(std::vector<std::int32_t> pids);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT Next(ULONG count, PID_MAP* maps, ULONG* received) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumPIDMap** clone) override;

private:
    std::vector<std::int32_t> m_pids;
    std::int32_t m_pos = 0;
};
