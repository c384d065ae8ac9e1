#pragma once
// A memoryless input stage that falls behind on purpose, for the tests of what the engine does
// after the device's ring overflowed.

#include "Zqapi/matrix/memless/MxPreProcessMemless.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace MxMemlessTest {

// An input stage whose thread, each time the test asks, stops reading at the next frame event
// until the device has counted the frames its ring holds and four more (or as many as asked):
// the ring overflows and
// the device drops frames meanwhile, and the stage then works through the events that waited
// for it, as a machine that fell behind does.
class StallingInput : public Zqapi::MxPreProcessMemless {
public:
    // A stall ends after `capSeconds` at most, whatever the device counted (a guard against a
    // device that stopped).
    explicit StallingInput(Zqapi::MxProcess& owner, std::int32_t capSeconds = 60)
        : Zqapi::MxPreProcessMemless(owner), m_CapSeconds(capSeconds)
    {
    }

    // The next frame event stalls, until the device has counted `beyond` frames more than the
    // ring holds.
    void Stall(std::int64_t beyond = 4)
    {
        m_Beyond.store(beyond);
        m_Armed.store(true);
    }

    Zqapi::ZQAPI_RESULT PostFormatEvent(bool timedOut, std::int32_t value, std::int32_t second, bool locked,
                                        std::int64_t frameNumber) override
    {
        if (!timedOut)
            m_Count.store(frameNumber);
        return Zqapi::MxPreProcessMemless::PostFormatEvent(timedOut, value, second, locked, frameNumber);
    }
    // The frame numbers at which the stalls began, one for each stall over.
    std::vector<std::int64_t> Stalls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Stalls;
    }
    // The stalls that lasted until the ring overflowed.
    std::int32_t Overflowed()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Overflowed;
    }
    // The whole frames the channel's ring holds.
    std::int64_t RingFrames()
    {
        Zqapi::MxChannelMemlessRx& channel = GetChannel();
        const std::int64_t frameBytes =
            channel.GetHeaderBytes() + std::int64_t(channel.GetNumLines()) * channel.GetLineLayout()->m_LineBytes;
        return channel.GetPal() != nullptr && frameBytes > 0 ? channel.GetPal()->GetRingSize() / frameBytes : 0;
    }

protected:
    void OnFormatEvent(const PreProcMsgEx& event) override
    {
        if (m_Armed.exchange(false)) {
            const std::int64_t until = m_Count.load() + RingFrames() + m_Beyond.load();
            const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(m_CapSeconds);
            while (m_Count.load() < until && std::chrono::steady_clock::now() < cap)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Stalls.push_back(GetFrameNumber());
            m_Overflowed += m_Count.load() >= until;
        }
        Zqapi::MxPreProcessMemless::OnFormatEvent(event);
    }

private:
    const std::int32_t m_CapSeconds;
    std::atomic<bool> m_Armed{false};
    std::atomic<std::int64_t> m_Beyond{4};
    std::atomic<std::int64_t> m_Count{-1};  // the device's last count
    std::mutex m_Lock;
    std::vector<std::int64_t> m_Stalls;
    std::int32_t m_Overflowed = 0;
};

class StallingProcess : public Zqapi::MxProcessMemless {
public:
    StallingInput* Input() { return static_cast<StallingInput*>(GetInputStage(0)); }

protected:
    Zqapi::MxPreProcess* CreateInputStage() override { return new StallingInput(*this); }
};

}  // namespace MxMemlessTest
