/*
 * Decouples the demultiplexer from downstream: PES packets enter a bounded queue through Enqueue,
 * and the pin's own thread takes them out when due, cuts them into media samples and delivers
 * them. m_queueLock guards the queue, its byte count and the thread handle; a joinable handle is
 * what counts as running. Active starts the thread, and Inactive stops it and empties the queue.
 * PID mapping calls are passed on to the filter, while enumerators work on their own PID list.
 */
#include "filters/ZqDsDemux/Source/EsPin.h"

#include "filters/ZqDsDemux/Source/DemuxLogger.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// ---- EsDeliverThread -----------------------------------------------------------------------------

bool EsDeliverThread::Start()
{
    std::lock_guard lock(m_queueLock);
    if (m_thread.joinable())
        return true;
    // Cleared before the thread exists, or a restarted loop would see the old stop request and end
    // at once.
    m_stop = false;
    try {
        m_thread = std::thread(&EsDeliverThread::ThreadProc, this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void EsDeliverThread::Stop()
{
    // The handle is moved out under the lock, which makes Enqueue refuse new items, and joined
    // without it, because the loop needs the lock to finish. The delivery thread itself must not
    // call Stop, as it would join itself.
    std::thread thread;
    {
        std::lock_guard lock(m_queueLock);
        if (m_thread.joinable()) {
            m_stop = true;
            thread = std::move(m_thread);
        }
    }
    m_dataEvent.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard lock(m_queueLock);
    m_queue.clear();
    m_queuedBytes = 0;
}

bool EsDeliverThread::Running() const
{
    std::lock_guard lock(m_queueLock);
    return m_thread.joinable();
}

std::size_t EsDeliverThread::Depth() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

std::vector<AvTimeStampPtr> EsDeliverThread::QueuedStamps() const
{
    std::lock_guard lock(m_queueLock);
    std::vector<AvTimeStampPtr> out;
    for (const QueuedPes& q : m_queue)
        out.push_back(q.stamp);
    return out;
}

// Returns 1 without queueing the item while the thread is not running, and 0 once it is queued.
int EsDeliverThread::Enqueue(QueuedPes item)
{
    {
        std::lock_guard lock(m_queueLock);
        if (!m_thread.joinable())
            return 1;
        bool markHead = false;
        // Late trimming: a queue that has fallen far behind the stream time sheds what is late.
        REFERENCE_TIME now = 0;
        if (m_queue.size() > kTrimDepth && SUCCEEDED(m_pin->Demux()->StreamTime(&now))) {
            // Counts only the unbroken late run at the head; an item without a stamp ends it. So
            // each item removed below has a stamp.
            std::size_t late = 0;
            while (late < m_queue.size() && m_queue[late].stamp && m_queue[late].stamp->sampleTime < now)
                ++late;
            if (late > kTrimLateCount) {
                for (std::size_t i = 0; i < late; ++i) {
                    m_queue.front().stamp->reason = AvTimeStamp::PesQueueOverflow;
                    m_queuedBytes -= m_queue.front().bytes;
                    m_queue.pop_front();
                }
                markHead = true;
            }
        }
        // The queue is asked to be unbounded. It is bounded here (PES count and bytes), the oldest
        // going first: a downstream filter that stops taking samples while the stream keeps coming
        // would otherwise grow the queue until memory runs out.
        int dropped = 0;
        // Makes room for the item by count and bytes. An empty queue ends the loop, so a single
        // PES larger than kMaxQueuedBytes is still accepted.
        while (!m_queue.empty() &&
               (m_queue.size() >= kMaxQueuedPes || m_queuedBytes + item.bytes > kMaxQueuedBytes)) {
            if (m_queue.front().stamp)
                m_queue.front().stamp->reason = AvTimeStamp::PesQueueOverflow;
            m_queuedBytes -= m_queue.front().bytes;
            m_queue.pop_front();
            ++dropped;
        }
        if (dropped) {
            m_overflows += dropped;
            DEMUX_LOG(1, "Delivery queue full: dropped %d PES", dropped);
            markHead = true;
        }
        if (markHead) {
            // The gap is flagged on the oldest PES left, which is delivered next; if nothing is
            // left, that is the new item.
            QueuedPes& head = m_queue.empty() ? item : m_queue.front();
            if (head.stamp)
                head.stamp->flags |= AvTimeStamp::SampleDiscontinuity;
        }
        // Depth ahead of this item, which is not yet counted.
        if (item.stamp)
            item.stamp->queueDepth = std::int32_t(m_queue.size());
        m_queuedBytes += item.bytes;
        m_queue.push_back(std::move(item));
    }
    m_dataEvent.notify_one();
    return 0;
}

void EsDeliverThread::ThreadProc()
{
    while (!m_stop) {
        QueuedPes item;
        {
            std::unique_lock lock(m_queueLock);
            if (m_queue.empty()) {
                // The predicate also watches m_stop, so Stop can wake an idle thread; the loop
                // then checks both again.
                m_dataEvent.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                continue;
            }
            const std::int64_t wait = m_queue.front().pes->m_deadline - m_pin->Demux()->SteadyNow();
            // Waits only for deadlines less than kMaxWaitNs ahead; a deadline of 0, a past one or
            // one further off goes out at once. The 1 ms naps are taken without the lock, so
            // Enqueue and Stop can proceed and may change the head meanwhile.
            if (wait > 0 && wait < kMaxWaitNs && m_queue.front().pes->m_deadline != 0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Taken out under the lock but delivered without it: Deliver can block for a buffer,
            // and Enqueue must not wait for that.
            item = std::move(m_queue.front());
            m_queuedBytes -= item.bytes;
            m_queue.pop_front();
        }
        Deliver(item);
    }
}

void EsDeliverThread::Deliver(QueuedPes& item)
{
    std::int32_t length = 0;
    const std::uint8_t* payload = item.pes->Payload(length);
    if (!payload || length <= 0)
        return;
    ZqDsDemux* demux = m_pin->Demux();
    AvTimeStampManagerCallbacks* callbacks = demux->Callbacks();
    AvTimeStampChain chain;
    REFERENCE_TIME start = 0;
    bool discontinuity = false;
    AvTimeStamp::TMediaType mediaType = AvTimeStamp::MediaOther;
    if (item.stamp) {
        chain.current = item.stamp;
        chain.subId = item.stamp->unitLast + 1;
        start = item.stamp->sampleTime;
        discontinuity = (item.stamp->flags & AvTimeStamp::SampleDiscontinuity) != 0;
        mediaType = item.stamp->mediaType;
    }
    // All pieces of a PES carry the same start and a stop 100 ns later; a PES without a stamp
    // starts at 0.
    REFERENCE_TIME stop = start + 1;
    bool first = true;
    std::int32_t done = 0;
    while (done < length) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) {
            DEMUX_LOG(1, "Failed to get delivery buffer (ERROR=0x%08X)", unsigned(hr));
            return;
        }
        BYTE* data = nullptr;
        hr = sample->GetPointer(&data);
        if (FAILED(hr) || !data) {
            DEMUX_LOG(1, "Failed to get output data pointer (hr=0x%08X)", unsigned(hr));
            sample->Release();
            return;
        }
        // A 150000-byte payload in 65536-byte buffers leaves as 65536, 65536 and 18928 bytes.
        const std::int32_t n = std::min<std::int32_t>(sample->GetSize(), length - done);
        std::memcpy(data, payload + done, std::size_t(n));
        if (callbacks && item.stamp) {
            AvTimeStampPtr stamp = chain.NextStamp(callbacks);
            sample->SetTime(&start, &stop);
            // The media time carries the record's sequence number, which ties the sample to its
            // record. Store comes before Deliver, so the record is in place when the sample
            // arrives downstream.
            const std::int64_t mediaStart = stamp->sequence;
            const std::int64_t mediaStop = mediaStart + 1;
            sample->SetMediaTime(&mediaStart, &mediaStop);
            callbacks->Store(mediaType == AvTimeStamp::MediaVideo ? AvTimeStamp::kVideoStore : AvTimeStamp::kOtherStore,
                             stamp);
        } else {
            sample->SetTime(&start, &stop);
            // Only the first piece is marked, and only when the start time is not 0.
            if (first && start != 0) {
                sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
                sample->SetSyncPoint(TRUE);
            }
        }
        sample->SetActualDataLength(n);
        sample->SetPreroll(FALSE);
        hr = m_pin->Deliver(sample);
        // A failed delivery is logged and the remaining pieces are still tried.
        if (FAILED(hr))
            DEMUX_LOG(1, "Failed to deliver output sample (hr=0x%08X)", unsigned(hr));
        sample->Release();
        done += n;
        first = false;
    }
}

// ---- EsPin ---------------------------------------------------------------------------------------

EsPin::EsPin(ZqDsDemux* filter, CCritSec* lock, HRESULT* result, LPCWSTR name, const AM_MEDIA_TYPE& type)
    : CBaseOutputPin("EsPin", filter, lock, result, name), m_demux(filter), m_type(type), m_thread(this)
{
}

EsPin::~EsPin()
{
    // The thread works through this pin, so it has to end before the pin does.
    m_thread.Stop();
}

HRESULT EsPin::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    if (iid == IMPEG2PIDMap::kIid)
        return GetInterface(static_cast<IMPEG2PIDMap*>(this), object);
    if (iid == IEnumPIDMap::kIid) {
        *object = nullptr;
        if (!m_demux)
            return E_NOINTERFACE;
        // The filter supplies the enumerator of this pin's PIDs, and the query on it below hands
        // out the caller's interface.
        PidMapEnumerator* e = m_demux->PidsOfPin(this);
        if (!e)
            return E_OUTOFMEMORY;
        return e->NonDelegatingQueryInterface(iid, object);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT EsPin::CheckMediaType(const CMediaType* type)
{
    if (!type)
        return E_POINTER;
    // The pin's type is fixed; a proposal may leave parts of it open.
    return m_type.MatchesPartial(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT EsPin::GetMediaType(int position, CMediaType* type)
{
    if (!type)
        return E_POINTER;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_type;
    return S_OK;
}

HRESULT EsPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    if (!allocator || !request)
        return E_POINTER;
    request->cBuffers = kBufferCount;
    request->cbBuffer = kBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant other values than asked; more is fine, less is refused.
    if (actual.cBuffers < kBufferCount || actual.cbBuffer < kBufferSize)
        return E_FAIL;
    return S_OK;
}

HRESULT EsPin::Active()
{
    CAutoLock lock(*m_pLock);
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // The base class commits the allocator, which the thread needs for its first buffer.
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    return m_thread.Start() ? S_OK : E_FAIL;
}

HRESULT EsPin::Inactive()
{
    CAutoLock lock(*m_pLock);
    m_thread.Stop();
    m_bRunTimeError = false;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return CBaseOutputPin::Inactive();
}

HRESULT EsPin::MapPID(ULONG count, const ULONG* pids, MEDIA_SAMPLE_CONTENT content)
{
    if (count == 0 || !pids)
        return E_INVALIDARG;
    std::vector<std::int32_t> list;
    // Values beyond 31 bits, such as 0x80000000, become -1 instead of wrapping; MapPid gets the
    // whole list at once.
    for (ULONG i = 0; i < count; ++i)
        list.push_back(pids[i] > 0x7FFFFFFFu ? -1 : std::int32_t(pids[i]));
    return m_demux->MapPid(list, content, this);
}

HRESULT EsPin::UnmapPID(ULONG count, const ULONG* pids)
{
    if (count == 0 || !pids)
        return E_INVALIDARG;
    return m_demux->UnmapPid(std::vector<std::uint32_t>(pids, pids + count), this);
}

HRESULT EsPin::EnumPIDMap(IEnumPIDMap** maps)
{
    if (!maps)
        return E_POINTER;
    return NonDelegatingQueryInterface(IEnumPIDMap::kIid, reinterpret_cast<void**>(maps));
}

// ---- PidMapEnumerator ----------------------------------------------------------------------------

PidMapEnumerator::PidMapEnumerator(std::vector<std::int32_t> pids)
    : CUnknown("PidMapEnumerator", nullptr), m_pids(std::move(pids))
{
}

HRESULT PidMapEnumerator::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IEnumPIDMap::kIid)
        return GetInterface(static_cast<IEnumPIDMap*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT PidMapEnumerator::Next(ULONG count, PID_MAP* maps, ULONG* received)
{
    if (!maps || !received)
        return E_INVALIDARG;
    *received = 0;
    // S_FALSE comes only when nothing was left at the start. With three PIDs and count 2, the
    // calls return 2 and then 1, both with S_OK, and then S_FALSE with 0.
    if (m_pos >= std::int32_t(m_pids.size()))
        return S_FALSE;
    ULONG n = 0;
    while (n < count && m_pos < std::int32_t(m_pids.size())) {
        maps[n].ulPID = std::uint32_t(m_pids[std::size_t(m_pos)]);
        maps[n].MediaSampleContent = MEDIA_ELEMENTARY_STREAM;
        ++n;
        ++m_pos;
    }
    *received = n;
    return S_OK;
}

HRESULT PidMapEnumerator::Skip(ULONG count)
{
    if (m_pos >= std::int32_t(m_pids.size()))
        return S_FALSE;
    // Added in 64 bits, so a huge count cannot overflow, and held at the end: with three PIDs,
    // skipping 5 from position 1 lands on 3.
    m_pos = std::int32_t(std::min<std::int64_t>(std::int64_t(m_pos) + count, std::int64_t(m_pids.size())));
    return S_OK;
}

HRESULT PidMapEnumerator::Reset()
{
    m_pos = 0;
    return S_OK;
}

HRESULT PidMapEnumerator::Clone(IEnumPIDMap** clone)
{
    if (!clone)
        return E_INVALIDARG;
    // The clone has its own PID list and can outlive this enumerator.
    auto* e = new (std::nothrow) PidMapEnumerator(m_pids);
    if (!e)
        return E_OUTOFMEMORY;
    return e->NonDelegatingQueryInterface(IEnumPIDMap::kIid, reinterpret_cast<void**>(clone));
}
