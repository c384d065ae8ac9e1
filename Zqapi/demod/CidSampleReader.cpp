#include "Zqapi/demod/CidSampleReader.h"

#include "Zqapi/demod/CidCarrierSearch.h"
#include "Zqapi/demod/CidSampleBuffer.h"
#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/os/Xp.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace Zqapi {

// ---- reader thread -----------------------------------------------------------------------------

ZQAPI_RESULT CidSampleReader::Start()
{
    if (m_Thread.joinable())
        return ZQAPI_OK;
    if (!m_pSource || !m_pBuffer)
        return ZQAPI_E_NOT_INITIALIZED;
    const ZQAPI_RESULT r = m_pSource->SetTunerFrequency(m_TunerHz);
    if (r >= ZQAPI_E_ATTACHED)
        return r;
    if (m_Read.empty())
        SizeBuffers(kReadBytes);
    m_pSource->PaceBy(m_pBuffer);
    m_Stop.exchange(false);
    m_Losses.store(0);
    m_Thread = std::thread([this] { Run(); });
    return ZQAPI_OK;
}

ZQAPI_RESULT CidSampleReader::Stop()
{
    m_Stop.exchange(true);
    if (m_Thread.joinable())
        m_Thread.join();
    return ZQAPI_OK;
}

void CidSampleReader::Run()
{
    // Time critical: the port's FIFO must not overflow while the search and demodulators work.
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 5);
    using namespace std::chrono_literals;
    const auto sleepUnlessStopped = [this](std::chrono::milliseconds total) {
        for (auto left = total; left.count() > 0 && !m_Stop.load(); left -= 10ms)
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    };
    sleepUnlessStopped(std::chrono::milliseconds(m_StartDelayMs));
    m_pSource->ClearFifo();
    m_pSource->SetRxControl(1);
    const int bytes = static_cast<int>(m_Read.size());
    while (!m_Stop.load()) {
        int room = 0, freeAllocated = 0, freeTotal = 0;
        m_pBuffer->GetFreeSpace(room, freeAllocated, freeTotal);
        std::int32_t load = 0;
        if (freeTotal < kMinFreeFloats || m_pSource->GetFifoLoad(load) >= ZQAPI_E_ATTACHED || load < bytes) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if (ZqFailed(m_pSource->Read(m_Read.data(), bytes))) {
            // What a failed read left in the buffer is not signal: nothing is written.
            std::this_thread::sleep_for(10ms);
            continue;
        }
        std::int32_t status = 0, latched = 0;
        bool lost = false;
        if (m_pSource->GetFlags(status, latched) < ZQAPI_E_ATTACHED) {
            // The latched overflow says samples were lost since the last clear, whatever the
            // current flag says by now (it may already show the FIFO's present state again).
            lost = (latched & 2) != 0;
            const bool reported = status != 0 && latched == 2;
            if (lost)
                ++m_Losses;
            if (m_pQueue && reported)
                m_pQueue->Push(std::make_shared<ZqCidHwFifoOverflow>());
            else if (m_pQueue && lost)
                m_pQueue->Push(std::make_shared<ZqCidSamplesLost>(m_Losses.load()));
            if (status != 0 && latched != 0)
                m_pSource->ClearFlags(latched);
            else if (lost)
                m_pSource->ClearFlags(2);  // else the next overflow would not show
        }
        if (lost) {
            // The hole lies somewhere in what was just read or what the FIFO still holds (a FIFO
            // may drop its oldest or its newest bytes). Dropping both puts it exactly here, where
            // the buffer's readers see it and the demodulators find their signals again.
            m_pSource->ClearFifo();
            m_pBuffer->MarkGap();
            continue;
        }
        // Little-endian 16-bit values, converted without relying on the host's byte order.
        for (std::size_t i = 0; i < m_Values.size(); ++i)
            m_Values[i] = static_cast<std::int16_t>(m_Read[2 * i] | (m_Read[2 * i + 1] << 8));
        m_pBuffer->WriteInt16(m_Values.data(), static_cast<int>(m_Values.size()));
    }
    m_pSource->SetRxControl(0);
}

// ---- IQ file source ----------------------------------------------------------------------------

namespace {

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr std::int64_t kBytesPerSecond = 1792000LL * 4;
constexpr std::int64_t kFifoBytes = kBytesPerSecond;  // a second of samples

// The search reads every sample it needs while nothing is recycled: a fast recording that stopped
// short of them would wait for a search that waits for it.
static_assert(CidIqFileSource::kFastAheadFloats % CidSampleBuffer::kBlockFloats == 0);
static_assert(CidIqFileSource::kFastAheadFloats > 2LL * CidCarrierSearch::kSearchSamples + CidSampleReader::kReadBytes / 2);

}  // namespace

CidIqFileSource::~CidIqFileSource()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

ZQAPI_RESULT CidIqFileSource::Open(const char* path, bool loop, bool realTime)
{
    if (m_pFile)
        return ZQAPI_E_ATTACHED;
    m_pFile = path ? std::fopen(path, "rb") : nullptr;
    if (!m_pFile)
        return ZQAPI_E_NOT_FOUND;
    std::fseek(m_pFile, 0, SEEK_END);
    m_FileBytes = std::ftell(m_pFile) / 4 * 4;
    std::fseek(m_pFile, 0, SEEK_SET);
    m_Loop = loop;
    m_RealTime = realTime;
    return ZQAPI_OK;
}

void CidIqFileSource::PaceBy(CidSampleBuffer* buffer)
{
    if (!m_RealTime)
        m_pPace = buffer;
}

ZQAPI_RESULT CidIqFileSource::SetLoopStart(std::int64_t bytes)
{
    if (bytes < 0 || bytes % 4 != 0 || bytes >= m_FileBytes)
        return ZQAPI_E_INVALID_ARG;
    m_LoopStart = bytes;
    return ZQAPI_OK;
}

std::int64_t CidIqFileSource::Length() const
{
    std::int64_t length = m_Loop ? std::numeric_limits<std::int64_t>::max() : m_FileBytes;
    if (m_PlayLimit >= 0)
        length = std::min(length, m_PlayLimit / 4 * 4);
    return length;
}

ZQAPI_RESULT CidIqFileSource::SetTunerFrequency(std::int64_t hz)
{
    m_TunerHz.store(hz);
    return ZQAPI_OK;
}

ZQAPI_RESULT CidIqFileSource::ClearFifo()
{
    // Drops what the FIFO holds: the play position stays where time has taken it.
    if (m_Receiving.load())
        m_Delivered.store(std::max<std::int64_t>(m_Delivered.load(), Produced() / 4 * 4));
    return ZQAPI_OK;
}

ZQAPI_RESULT CidIqFileSource::SetRxControl(std::int32_t value)
{
    if (value != 0 && value != 1)
        return ZQAPI_E_INVALID_ARG;
    if (value == 1 && !m_Receiving.load()) {
        m_StartNs = NowNs();
        m_Delivered.store(0);
        m_Latched = m_Status = 0;
    }
    m_Receiving.store(value == 1);
    return ZQAPI_OK;
}

std::int64_t CidIqFileSource::Produced() const
{
    std::int64_t produced = m_RealTime ? (NowNs() - m_StartNs) * kBytesPerSecond / 1000000000LL
                                       : m_Delivered.load() + kFifoBytes;
    return std::min(produced, Length());
}

ZQAPI_RESULT CidIqFileSource::GetFifoLoad(std::int32_t& bytes)
{
    if (!m_pFile)
        return ZQAPI_E_NOT_INITIALIZED;
    if (!m_Receiving.load() || m_FileBytes == 0 ||
        (m_pPace && m_pPace->WritePosition() - m_pPace->FirstPosition() >= kFastAheadFloats)) {
        bytes = 0;
        return ZQAPI_OK;
    }
    std::int64_t load = Produced() - m_Delivered.load();
    if (load > kFifoBytes) {
        // The reader fell behind: what did not fit is lost, as in a receive FIFO.
        m_Delivered.store(Produced() - kFifoBytes);
        m_Status |= 2;
        m_Latched |= 2;
        load = kFifoBytes;
    }
    bytes = static_cast<std::int32_t>(load);
    return ZQAPI_OK;
}

ZQAPI_RESULT CidIqFileSource::Read(std::uint8_t* buffer, std::int32_t bytes)
{
    if (!m_pFile)
        return ZQAPI_E_NOT_INITIALIZED;
    std::int32_t done = 0;
    if (m_FileBytes == 0)
        bytes = 0;
    while (done < bytes) {
        const std::int64_t delivered = m_Delivered.load();
        if (delivered >= Length())
            break;
        const std::int64_t at = delivered < m_FileBytes
                                    ? delivered
                                    : m_LoopStart + (delivered - m_FileBytes) % (m_FileBytes - m_LoopStart);
        const std::int64_t part = std::min({std::int64_t{bytes - done}, m_FileBytes - at, Length() - delivered});
        std::fseek(m_pFile, static_cast<long>(at), SEEK_SET);
        const std::size_t got = std::fread(buffer + done, 1, static_cast<std::size_t>(part), m_pFile);
        if (got == 0)
            break;
        done += static_cast<std::int32_t>(got);
        m_Delivered.fetch_add(static_cast<std::int64_t>(got));
    }
    std::fill(buffer + done, buffer + bytes, 0);
    return ZQAPI_OK;
}

ZQAPI_RESULT CidIqFileSource::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    status = m_Status;
    latched = m_Latched;
    m_Status = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT CidIqFileSource::ClearFlags(std::int32_t latched)
{
    m_Latched &= ~latched;
    return ZQAPI_OK;
}

}  // namespace Zqapi
