/*
 * Counts the heap records carried in lParam and frees them by message id. MessageRecord's operator
 * new and delete keep one process-wide atomic count, which the derived records share by
 * inheritance. An lParam is a bare integer, so FreeMessagePayload uses the id to find the concrete
 * type to delete. For a forward it first calls FreeForwardedValue, which may call back into
 * FreeMessagePayload with the inner id.
 */
#include "Quillonview/inputs/MessagePayloads.h"

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/gentree/GenTree.h"

#include <new>

namespace {
std::atomic<int64_t> g_livePayloads{0};

// MessageRecord has no virtual destructor, so T must be the allocated type, or a base with a
// virtual one such as CidWinEvent; deleting as MessageRecord would skip the strings and vectors.
template <typename T>
void DeleteAs(uint64_t lParam)
{
    delete reinterpret_cast<T*>(static_cast<uintptr_t>(lParam));
}
}  // namespace

// ---- counted allocation ----

void* MessageRecord::operator new(std::size_t size)
{
    // Counted only once the allocation has succeeded: if this throws, the count is unchanged.
    void* p = ::operator new(size);
    g_livePayloads.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void MessageRecord::operator delete(void* p) noexcept
{
    // Null was never counted, so it must not lower the count.
    if (p == nullptr)
        return;
    g_livePayloads.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(p);
}

int64_t MessageRecord::LiveCount()
{
    return g_livePayloads.load(std::memory_order_relaxed);
}

// ---- receiver values ----

void ReceiverValues::Reset()
{
    // Unknown is -1 because 0 can be a real value: a spectral inversion of 0 means not inverted.
    m_modType = -1;
    m_qamAnnex = -1;
    m_interleaving = -1;
    m_bandwidth = -1;
    m_constellation = -1;
    m_codeRate = -1;
    m_guardInterval = -1;
    m_transmissionMode = -1;
    m_symbolRate = -1.0f;
    m_spectralInversion = -1;
    m_selectedStreamId = -1;
    m_t2L1 = Zqapi::ZqDvbT2L1Data();
    m_atsc3L1.Reset();
    m_s2Streams.clear();
}

// Defined here, where GenTree is complete: the header only declares it, and unique_ptr needs the
// full type to delete its object.
Dab::DabTreesMsg::DabTreesMsg() = default;
Dab::DabTreesMsg::~DabTreesMsg() = default;

// ---- freeing by id ----

bool FreeMessagePayload(uint32_t id, uint64_t lParam)
{
    if (lParam == 0)
        return false;
    switch (id) {
    case WM_APP_RECORDING_SIZE: DeleteAs<RecordingSize>(lParam); return true;
    case WM_APP_PCR_PID: DeleteAs<PcrPidSelection>(lParam); return true;
    case WM_APP_SNAPSHOT_REQUEST: DeleteAs<SnapshotRequest>(lParam); return true;
    case WM_APP_SET_DECODER_FEED: DeleteAs<DecoderFeedRecord>(lParam); return true;
    case WM_APP_LOG:
    case WM_APP_CID_LOG:
    case WM_APP_CID_LOG_2: DeleteAs<LogRecord>(lParam); return true;
    case WM_APP_PCR_MEASUREMENT: DeleteAs<PcrMeasurement>(lParam); return true;
    case WM_APP_INPUT_STATUS: DeleteAs<InputStatusMsg>(lParam); return true;
    case WM_APP_ATSC3_SNAPSHOT: delete reinterpret_cast<Atsc3::Snapshot*>(static_cast<uintptr_t>(lParam)); return true;
    case WM_APP_SMPTE2110_SNAPSHOT: DeleteAs<Smpte2110StreamList>(lParam); return true;
    case WM_APP_DEMOD_EVENT: DeleteAs<DemodEventRecord>(lParam); return true;
    case WM_APP_DEPI_INFO: DeleteAs<DepiStatusMsg>(lParam); return true;
    // These three also belong to their receiver; a queue that is dropped at stop would
    // otherwise leak them.
    case WM_APP_FORWARD: {
        auto* forward = reinterpret_cast<ForwardedNotification*>(static_cast<uintptr_t>(lParam));
        // The inner value goes first, because the forward holds the id and function needed to free
        // it.
        FreeForwardedValue(*forward);
        delete forward;
        return true;
    }
    case WM_APP_CID_EVENT: DeleteAs<CidWinEvent>(lParam); return true;
    case WM_APP_T2MI_STATUS: DeleteAs<T2MiStatus>(lParam); return true;
    case WM_APP_OTT_SEEKBAR: DeleteAs<OttSeekBarUpdate>(lParam); return true;
    case WM_APP_DAB_RESULT_1: DeleteAs<Dab::DabTreesMsg>(lParam); return true;
    case WM_APP_DAB_RESULT_2: DeleteAs<Dab::DabServiceListMsg>(lParam); return true;
    // The stream selection's choice and its audio switch are plain heap values.
    case WM_APP_DAB_SELECT_1: delete reinterpret_cast<Dab::DabServiceEntry*>(static_cast<uintptr_t>(lParam)); return true;
    case WM_APP_DAB_SELECT_2: delete reinterpret_cast<bool*>(static_cast<uintptr_t>(lParam)); return true;
    // An unlisted id frees nothing, so a plain number in its lParam is never taken for a pointer.
    default: return false;
    }
}

void FreeForwardedValue(const ForwardedNotification& forward)
{
    // With innerId WM_APP_LOG and no freeInner, the other branch deletes innerValue as a
    // LogRecord.
    if (forward.freeInner != nullptr) {
        if (forward.innerValue != 0)
            forward.freeInner(forward.innerValue);
    } else {
        FreeMessagePayload(forward.innerId, forward.innerValue);
    }
}

// The caller owns the returned record until a post succeeds; field keeps its default of 0.
LogRecord* MakeLogRecord(int32_t level, bool bringForward, std::u16string text)
{
    auto* record = new LogRecord;
    record->level = level;
    record->bringForward = bringForward;
    record->text = std::move(text);
    return record;
}
