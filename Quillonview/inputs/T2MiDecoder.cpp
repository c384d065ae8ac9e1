/*
 * Runs a demodulator between two rings: OnRead feeds it carrier bytes from the staging ring,
 * OnData writes the selected PLP's stream to the analysis ring and carries loop seams across, and
 * OnRate keeps the reported rate. Control calls and the worker's lock polls take turns on m_mutex.
 * The call-backs take no mutex; they share the rings and atomics, and a waiting OnData learns of a
 * stop through m_running.
 */
#include "Quillonview/inputs/T2MiDecoder.h"

#include "Quillonview/inputs/RawByteBuffer.h"

#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqDvbT2L1Data.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace Zqapi;

namespace {

constexpr int64_t kStreamId = 1;
constexpr int32_t kStreamTypeT2Plp = 16;
constexpr int32_t kStatLock = 512;
constexpr int32_t kStatT2L1 = 770;

// Turns a failed library call into an exception whose text names the call.
void Require(ZQAPI_RESULT r, const char* what)
{
    if (r != ZQAPI_OK)
        throw std::runtime_error(what);
}

}  // namespace

T2MiDecoder::T2MiDecoder(RawByteBuffer& staging, RawByteBuffer& ring, int32_t pid, int32_t pidValue)
    : m_staging(staging), m_ring(ring), m_pid(pid), m_pidValue(pidValue)
{
    m_marker.m_DvcDesc.m_Serial = ZQAPI_MARKER_DEVICE_SERIAL;
    Require(m_demod.AttachToPort(&m_marker, &T2MiDecoder::OnRead, this), "AttachToPort failed");
    try {
        Require(m_demod.RegisterCallback(&T2MiDecoder::OnData, this), "RegisterCallback failed");
        Require(m_demod.RegisterCallback(&T2MiDecoder::OnRate, this), "RegisterCallback failed");
        Require(m_demod.ClearFlags(-1), "ClearFlags failed");
        // Set before reception starts, because OnData may run as soon as Configure turns it on and
        // gives up on a full ring while the flag is false.
        m_running = true;
        Configure();
        // m_plp starts at -1, so selecting PLP 0 counts as a change and opens the stream.
        SelectPlp(0);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the demodulator is stopped and
        // detached here. The worker does not exist yet and needs no join.
        m_running = false;
        m_demod.SetRxControl(0);
        m_demod.Detach(1);
        throw;
    }
    m_worker = std::thread([this] { Run(); });
}

T2MiDecoder::~T2MiDecoder()
{
    Shutdown();
}

void T2MiDecoder::Shutdown()
{
    // The output call-back sees the flag and lets go of a full ring.
    m_running = false;
    // Joined before the mutex is taken: Run locks it on each pass, so joining while holding it
    // could deadlock. The wait is about one poll interval, 50 ms.
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_demod.SetRxControl(0);
    m_demod.Detach(1);
}

void T2MiDecoder::Configure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reception is off while the parameters change and comes back on only once they have been
    // accepted.
    Require(m_demod.SetRxControl(0), "SetRxControl failed");
    ZqDemodPars pars;
    Require(pars.SetModType(ZQ_MOD_T2MI), "SetModType failed");
    ZqDemodParsType51* t2mi = pars.GetModType51Pars();
    t2mi->m_Bandwidth = m_pidValue;
    t2mi->m_UsePid2 = 0;
    t2mi->m_Pid = m_pid;
    t2mi->m_Pid2 = -1;
    Require(m_demod.SetDemodControl(pars), "SetDemodControl failed");
    Require(m_demod.SetRxControl(1), "SetRxControl failed");
}

// The caller holds m_mutex. The stream uses one fixed id, so the previous one is closed first; on
// the first call there is none, and the result is ignored.
void T2MiDecoder::OpenStream(int32_t plp)
{
    m_demod.CloseStream(kStreamId);
    ZqStreamSelPars selection;
    selection.m_Id = kStreamId;
    selection.m_StreamType = kStreamTypeT2Plp;
    selection.m_T2Plp.m_PlpId = plp;
    selection.m_T2Plp.m_CommonPlpId = -1;
    m_demod.OpenStream(selection);
}

bool T2MiDecoder::Reconfigure(int32_t pid, int32_t pidValue)
{
    if (pid == m_pid && pidValue == m_pidValue)
        return false;
    m_pid = pid;
    m_pidValue = pidValue;
    // Configure takes the mutex itself, and std::mutex is not recursive, so the lock for
    // OpenStream comes only afterwards.
    Configure();
    std::lock_guard<std::mutex> lock(m_mutex);
    OpenStream(m_plp);
    return true;
}

bool T2MiDecoder::SelectPlp(int32_t plp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (plp == m_plp)
        return false;
    m_plp = plp;
    OpenStream(plp);
    return true;
}

bool T2MiDecoder::ReadL1(ZqDvbT2L1Data& l1)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ZqStatistic st(kStatT2L1);
    ZqDvbT2L1Data* value = nullptr;
    // l1 is written only on success; after a false return the caller's record is unchanged.
    if (m_demod.GetStatistics(1, &st) != ZQAPI_OK || st.GetValueT2L1(value) != ZQAPI_OK || value == nullptr)
        return false;
    l1 = *value;
    return true;
}

void T2MiDecoder::Run()
{
    // Lock is looked for every kLockPollMs; once it is lost the flags are cleared and it is looked
    // for again.
    while (m_running) {
        bool locked = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_demod.GetStatistic(kStatLock, locked) != ZQAPI_OK)
                locked = false;
            // m_locked still holds the previous poll's answer here, so the flags are cleared once
            // per loss: readings of true, false, false clear them at the second only. A failed
            // query counts as no lock.
            if (m_locked && !locked)
                m_demod.ClearFlags(-1);
        }
        m_locked = locked;
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
    }
    m_locked = false;
}

// ---- call-backs (the demodulator's threads) ----

void T2MiDecoder::OnRead(void* context, uint8_t* buffer, int32_t wanted, int32_t* delivered)
{
    auto* self = static_cast<T2MiDecoder*>(context);
    // A negative request counts as 0, and a short delivery is normal: 4096 wanted with 1000 bytes
    // staged delivers 1000.
    const uint32_t n = std::min<uint32_t>(self->m_staging.GetUsed1(), static_cast<uint32_t>(std::max(wanted, 0)));
    *delivered = 0;
    if (n == 0)
        return;
    RawByteBuffer::CopyOut(self->m_staging.ReadPoint1(), buffer, n);
    self->m_staging.AdvanceRead1(n);
    self->m_staging.AdvanceRead2(n);
    *delivered = static_cast<int32_t>(n);
}

void T2MiDecoder::OnData(void* context, int64_t, const uint8_t* data, int32_t length, int64_t inputPosition)
{
    auto* self = static_cast<T2MiDecoder*>(context);
    // The seams the data come after: those before the carrier position where they began (a
    // packet begun with the byte before a seam is the old pass's). Several passes that gave
    // nothing make one seam.
    bool seam = false;
    uint64_t at = 0;
    // The comparison is strict because the position already counts the packet's first byte. With
    // seams at 1000 and 5000, position 5000 takes only the first, while 5001 takes both. A
    // position of 0 or below takes none, which also keeps the unsigned cast valid.
    while (inputPosition > 0 && self->m_staging.PeekSeam(at) && at < static_cast<uint64_t>(inputPosition)) {
        self->m_staging.PopSeam();
        seam = true;
    }
    if (length <= 0)
        return;
    const auto n = static_cast<uint32_t>(length);
    if (n >= self->m_ring.GetSize())
        return;
    while (self->m_ring.GetFree() < n) {
        if (!self->m_running)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRoomWaitMs));
    }
    // Before the bytes, so that the reader knows of the seam before it reaches them.
    if (seam)
        self->m_ring.MarkSeam(self->m_ring.GetWriteCount());
    self->m_ring.Write(data, n);
}

void T2MiDecoder::OnRate(void* context, int64_t, int32_t value)
{
    static_cast<T2MiDecoder*>(context)->m_rate = value < 0 ? 0u : static_cast<uint32_t>(value);
}
