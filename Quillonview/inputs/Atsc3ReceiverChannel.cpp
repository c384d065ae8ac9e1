/*
 * Turns what an ATSC 3.0 demodulator delivers into IPv4/UDP-shaped datagrams that a reader takes
 * from a bounded queue. A worker thread polls the demodulator until it locks, then opens a stream
 * for each PLP the L1 data lists, and starts over when the lock goes. Blocks arrive separately
 * through OnData, which wraps and queues them. The queue mutex guards queue and drop count, the
 * channel mutex the demodulator calls, and the stop mutex ends the worker's pauses early.
 */
#include "Quillonview/inputs/Atsc3ReceiverChannel.h"

#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <chrono>

namespace Atsc3Receiver {

namespace {
constexpr std::int32_t kStatLock = 512;
constexpr std::int32_t kStatA3L1 = 781;
}  // namespace

bool QueuePseudoDatagram(PacketQueue& queue, const std::uint8_t* block, std::size_t size)
{
    // The IPv4 total length field has 16 bits, so a larger datagram is refused here, as when the
    // queue gives no slot.
    const std::size_t total = size + kPseudoHeader;
    std::uint8_t* datagram = total > 0xFFFF ? nullptr : queue.Append(total);
    if (datagram == nullptr)
        return false;
    std::fill(datagram, datagram + kPseudoHeader, std::uint8_t{0});
    datagram[0] = 0x45;
    datagram[2] = static_cast<std::uint8_t>(total >> 8);
    datagram[3] = static_cast<std::uint8_t>(total);
    datagram[9] = 17;
    // The UDP length counts its own 8-byte header: a block of 1000 bytes gives 1008, stored as
    // 0x03 0xF0.
    datagram[24] = static_cast<std::uint8_t>((size + 8) >> 8);
    datagram[25] = static_cast<std::uint8_t>(size + 8);
    std::copy(block, block + size, datagram + kPseudoHeader);
    return true;
}

bool ReadLock(Zqapi::ZqAdvDemod& demod)
{
    // A failed read counts as no lock, so FollowPlps gives up the current reception on it too.
    bool locked = false;
    return demod.GetStatistic(kStatLock, locked) == Zqapi::ZQAPI_OK && locked;
}

bool ReadL1(Zqapi::ZqAdvDemod& demod, Zqapi::ZqAtsc3L1Data& l1)
{
    Zqapi::ZqStatistic st(kStatA3L1);
    // The call and the single statistic each carry a result, and both must be good; on failure
    // `l1` stays untouched.
    if (demod.GetStatistics(1, &st) != Zqapi::ZQAPI_OK || st.m_Result != Zqapi::ZQAPI_OK)
        return false;
    Zqapi::ZqAtsc3L1Data* record = nullptr;
    if (st.GetValueAtsc3L1(record) != Zqapi::ZQAPI_OK || record == nullptr)
        return false;
    l1 = *record;
    return true;
}

void OpenPlpStreams(Zqapi::ZqAdvDemod& demod, const Zqapi::ZqAtsc3L1Data& l1, std::set<std::int32_t>& open)
{
    for (const auto& subframe : l1.m_L1Detail.m_Subframes) {
        for (const auto& plp : subframe.m_Plps) {
            // A PLP may be listed in several subframes, and the list is walked again at every
            // poll. Only a successful open is recorded, so a failed one is retried next time.
            if (open.count(plp.m_Id) != 0)
                continue;
            Zqapi::ZqStreamSelPars selection;
            selection.m_Id = static_cast<std::int64_t>(plp.m_Id) + 1;
            selection.m_StreamType = 1;
            selection.m_Atsc3Plp.m_PlpId = plp.m_Id;
            if (demod.OpenStream(selection) == Zqapi::ZQAPI_OK)
                open.insert(plp.m_Id);
        }
    }
}

}  // namespace Atsc3Receiver

Atsc3ReceiverChannel::Atsc3ReceiverChannel(std::size_t maxQueued, std::size_t maxQueuedBytes)
    : m_demod(std::make_unique<Zqapi::ZqAdvDemod>()), m_queue(maxQueued, maxQueuedBytes)
{
}

Atsc3ReceiverChannel::~Atsc3ReceiverChannel()
{
    // The worker uses the demodulator and the mutexes, so it must end before the members go.
    StopThread();
}

void Atsc3ReceiverChannel::OnData(void* context, std::int64_t, const std::uint8_t* data, std::int32_t length)
{
    auto* self = static_cast<Atsc3ReceiverChannel*>(context);
    if (length < 0)
        return;
    std::lock_guard lock(self->m_queueMutex);
    if (!Atsc3Receiver::QueuePseudoDatagram(self->m_queue, data, static_cast<std::size_t>(length)))
        ++self->m_dropped;
}

bool Atsc3ReceiverChannel::IsDataAvailable()
{
    // Only a hint: the worker may clear the queue before ReadPacket runs, which then returns
    // false.
    std::lock_guard lock(m_queueMutex);
    return !m_queue.Empty();
}

bool Atsc3ReceiverChannel::ReadPacket(std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_queueMutex);
    if (m_queue.PopSwap(out))
        return true;
    out.clear();
    return false;
}

std::uint64_t Atsc3ReceiverChannel::DroppedPackets() const
{
    std::lock_guard lock(m_queueMutex);
    return m_dropped;
}

std::size_t Atsc3ReceiverChannel::QueuedPackets() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.Size();
}

std::size_t Atsc3ReceiverChannel::QueuedBytes() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.Bytes();
}

void Atsc3ReceiverChannel::StartThread()
{
    m_thread = std::thread([this] { ReceiveLoop(); });
}

void Atsc3ReceiverChannel::StopThread()
{
    {
        // Changing the flag under the mutex keeps the notification from falling between Pause's
        // test and its wait.
        std::lock_guard lock(m_stopMutex);
        m_running = false;
    }
    m_stopCv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool Atsc3ReceiverChannel::Pause(int ms)
{
    std::unique_lock lock(m_stopMutex);
    // True after the full time, false as soon as a stop is requested.
    return !m_stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running.load(); });
}

void Atsc3ReceiverChannel::WaitForLock()
{
    while (!m_locked && m_running) {
        if (!Pause(kPollMs))
            return;
        std::lock_guard lock(m_channelMutex);
        m_locked = Atsc3Receiver::ReadLock(*m_demod);
    }
}

void Atsc3ReceiverChannel::ReceiveLoop()
{
    while (m_running) {
        WaitForLock();
        FollowPlps();
        // Lock lost (or stopping): what came under the old lock never reaches the reader.
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.Clear();
        }
        std::lock_guard lock(m_channelMutex);
        m_demod->ClearFlags(static_cast<std::int32_t>(0xFFFFFFFF));
        // Ids left here would make OpenPlpStreams skip those PLPs after the next lock.
        m_openPlps.clear();
    }
}

void Atsc3ReceiverChannel::FollowPlps()
{
    while (m_locked && m_running) {
        if (!Pause(kPollMs))
            return;
        std::lock_guard lock(m_channelMutex);
        m_locked = Atsc3Receiver::ReadLock(*m_demod);
        if (!m_locked)
            return;
        Zqapi::ZqAtsc3L1Data l1;
        if (Atsc3Receiver::ReadL1(*m_demod, l1))
            Atsc3Receiver::OpenPlpStreams(*m_demod, l1, m_openPlps);
    }
}
