#pragma once
// The input object of the DAB input: one thread that drives a DAB receiver port through the
// advanced demodulator. It opens the port of a hardware source URL, tunes it, starts the delivery
// of the FIBs, opens and closes sub-channel streams for the analyzer, toggles the spectral
// inversion every 1.5 s while an automatic-inversion tune has no lock, posts the input status
// every 250 ms and runs the FIG expiry. The receiver's blocks go to the analyzer on the
// receiver's own delivery thread.

#include "Quillonview/inputs/InputFactory.h"
#include "Quillonview/inputs/MessagePayloads.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Zqapi {
class ZqAdvDemod;
class ZqDeviceInt;
}  // namespace Zqapi

struct InputParamsRecord;

namespace Dab {

class DabInputAnalyzer;

inline constexpr std::uint32_t kDabSelectSourceMessage = 0x8005;
inline constexpr std::uint32_t kDabTuneMessage = 0x801D;
inline constexpr std::uint32_t kDabEnableMessage = 0x8020;
inline constexpr std::int64_t kDabFibStreamId = 99;

// The running MER average of the status records: the last 10 values, restarted with the new
// value alone when adding it would move the average by more than the threshold.
class MerAverage {
public:
    static constexpr std::size_t kWindow = 10;
    static constexpr double kResetThreshold = 5.0;
    // Adds a value (dB) and answers the average.
    double Add(double mer);
    double Value() const;

private:
    std::deque<double> m_values;
};

// What the tune asks of the inversion: 0 normal, 1 automatic, 2 inverted; state 2 = inverted
// while searching, 3 = not.
bool InversionToSet(std::int32_t requested, std::int32_t searchState);

class DabReader : public InputReader {
public:
    // System time in 100-ns ticks.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t kStatusPeriodMs = 250;
    static constexpr std::int64_t kTogglePeriodMs = 1500;

    // control: receives the status records; analyzer: the receiver's blocks and the expiry.
    DabReader(IMessageHandler* control, DabInputAnalyzer* analyzer, Clock clock = {});
    ~DabReader() override;

    bool Post(uint32_t id, uint64_t wParam, uint64_t lParam) override;
    // The handler's result; -1 when the reader is destroyed before it was handled.
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override;

    // The receiver's data call-back.
    static void OnData(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length);

    // Tests: messages waiting, and whether the queue was closed by the destructor.
    std::size_t PendingMessages();
    bool Closed();
    // Tests: spectral-inversion calls made so far, the last value set.
    std::int32_t InversionCalls() const { return m_inversionCalls.load(); }
    bool LastInversion() const { return m_lastInversion.load(); }

private:
    void ThreadLoop();
    void ProcessMessages();
    int32_t Handle(const QueuedMessage& message);
    bool OpenSource(const std::u16string& url);
    bool Tune(InputParamsRecord& params);
    void StartStreaming();
    void StopStreaming();
    int32_t SubChannel(bool open, std::int32_t subChId);
    void PostStatus();
    void ToggleInversion();
    void SetInversion(bool on);
    std::int64_t Now() const;

    IMessageHandler* m_control;
    DabInputAnalyzer* m_analyzer;
    Clock m_clock;
    std::unique_ptr<Zqapi::ZqAdvDemod> m_demod;
    std::unique_ptr<Zqapi::ZqDeviceInt> m_device;
    std::u16string m_source;

    std::mutex m_queueLock;
    std::deque<QueuedMessage> m_queue;
    bool m_accepting = true;  // under m_queueLock

    // Reader thread only.
    std::int32_t m_tunedInversion = 1;
    bool m_open = false;
    bool m_enabled = false;
    bool m_configured = false;
    bool m_streaming = false;
    bool m_levelSupported = false;
    bool m_merSupported = false;
    bool m_autoInversion = false;
    bool m_locked = false;
    MerAverage m_mer;
    std::int64_t m_lastStatus = 0;
    std::int32_t m_inversionState = 3;
    std::int64_t m_lastToggle = 0;
    std::atomic<std::int32_t> m_inversionCalls{0};
    std::atomic<bool> m_lastInversion{false};

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class PcmSink;

class DabInputFactory : public InputFactory {
public:
    // output: makes the sound output each analyzer owns (none: the analyzer plays nothing).
    explicit DabInputFactory(std::function<std::unique_ptr<PcmSink>()> output = {}) : m_output(std::move(output)) {}

    std::unique_ptr<InputReader> CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer) override;
    std::unique_ptr<InputAnalyzer> CreateAnalyzer(IMessageHandler* handler) override;

private:
    std::function<std::unique_ptr<PcmSink>()> m_output;
};

}  // namespace Dab
