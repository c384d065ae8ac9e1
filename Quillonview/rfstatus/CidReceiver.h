#pragma once
// The carrier-ID receiver of a hardware port in carrier-ID mode. Commands arrive as CidWinEvent
// objects from any thread; a worker thread handles them in order (start, stop and restart the
// search, live and hold, the selected signal, the tuner frequency) and publishes reports to the
// main window; a decoder thread polls the acquisition every 100 ms and collects what it finds into
// the live state. The acquisition itself (search, demodulation, spectrum) is the device library's,
// reached through ICidAcquisition so that tests can stand in for it.

#include "Quillonview/inputs/AdapterHw.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/rfstatus/CidReport.h"
#include "Zqapi/demod/ZqCidEvents.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class IMessageHandler;

// What the receiver asks of the device library: a device attached by serial number and the
// carrier-ID acquisition on one of its ports.
class ICidAcquisition {
public:
    virtual ~ICidAcquisition() = default;
    // The device by serial number; a device library result (0 success).
    virtual uint32_t AttachDevice(int64_t serial) = 0;
    virtual uint32_t DetachDevice() = 0;
    // The acquisition on the 1-based port, exclusively; 4380 for a processor without AVX2.
    virtual uint32_t Attach(int32_t port) = 0;
    virtual uint32_t Detach() = 0;
    virtual uint32_t StartSearch(int64_t hz) = 0;
    virtual uint32_t StopSearch() = 0;
    virtual uint32_t StartDemod(int32_t id) = 0;
    virtual uint32_t StopDemod(int32_t id) = 0;
    virtual int32_t Progress() = 0;
    virtual std::vector<int32_t> Signals() = 0;
    // Fills `info` (left as preset when the signal is unknown).
    virtual void SignalInfo(int32_t id, Zqapi::CidSignalInfo& info) = 0;
    virtual void Spectrum(int32_t id, bool& valid, CidSpectrum& spectrum) = 0;
    // The oldest queued event, taken off the queue; none when the queue is empty.
    virtual std::shared_ptr<Zqapi::ZqCidEvent> TakeEvent() = 0;
};

// The device library's acquisition over a real (or simulated) device.
std::unique_ptr<ICidAcquisition> MakeDeviceCidAcquisition();

// A frame event as the sub-frame the state keeps.
CidSubFrame CidSubFrameOf(const Zqapi::ZqCidDemodNewFrame& frame);

class CidReceiver : public ICidReceiverHost {
public:
    enum Mode : int32_t { Idle = 0, Live = 1, Hold = 2 };
    // The device library's acquisition when none is handed in.
    explicit CidReceiver(std::unique_ptr<ICidAcquisition> acquisition = nullptr);
    // Stops both threads, detaches, and publishes the emptied state once more.
    ~CidReceiver() override;
    CidReceiver(const CidReceiver&) = delete;
    CidReceiver& operator=(const CidReceiver&) = delete;

    // Set before the worker starts: where messages go, and the port.
    void SetSink(IMessageHandler* sink) { m_sink = sink; }
    void SetPort(int64_t serial, int32_t port)
    {
        m_serial = serial;
        m_port = port;
    }
    // Starts the worker thread.
    void Start();
    // Any thread; never blocks longer than the queue lock is held.
    void PostEvent(std::shared_ptr<CidWinEvent> event) override;

    // For tests: the live state's copy under its lock, and whether the worker still runs.
    CidAcqState LiveState();
    bool WorkerEnded() const { return m_workerEnded.load(); }
    Mode CurrentMode() const { return m_mode.load(); }
    // Events the worker has handled so far.
    uint64_t HandledCount() const { return m_handled.load(); }

private:
    int32_t WorkerLoop();
    int32_t DecoderLoop();
    void Handle(const CidWinEvent& event);
    void StartFromIdle();
    void Restart();
    void Publish();
    void SetRunning(bool running);
    void DecoderCycle();
    void TakeAcquisitionEvent(const Zqapi::ZqCidEvent& event);
    void Log(const char* text);

    std::atomic<bool> m_decoderStop{false};
    std::thread m_worker;
    std::mutex m_queueLock;
    std::condition_variable m_queueCv;
    bool m_pending = false;
    std::deque<std::shared_ptr<CidWinEvent>> m_queue;
    std::thread m_decoder;
    std::atomic<bool> m_workerStop{false};
    std::atomic<bool> m_workerEnded{false};
    std::atomic<Mode> m_mode{Idle};
    std::atomic<uint64_t> m_handled{0};
    std::recursive_mutex m_stateLock;
    CidAcqState m_live;
    CidAcqState m_snapshot;
    CidReport m_previous;
    IMessageHandler* m_sink = nullptr;
    std::unique_ptr<ICidAcquisition> m_acquisition;
    int64_t m_serial = -1;
    int32_t m_port = -1;
};

// An error line of the output bar, through the control thread.
void PostCidLogLine(IMessageHandler* sink, const char* text);
