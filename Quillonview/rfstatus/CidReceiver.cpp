/*
 * Runs a carrier-ID search by numbered commands and reports what it finds. PostEvent queues the
 * commands, WorkerLoop takes them in batches, and Handle decides by the mode (Idle, Live or Hold)
 * what each one does. A successful start attaches the device, then its port, and sets off
 * DecoderLoop, which fills m_live under m_stateLock and hands some findings back to the worker as
 * commands 5 and 7. Publish turns the state into messages for the sink, which must outlive the
 * receiver because the destructor publishes too.
 */
#include "Quillonview/rfstatus/CidReceiver.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ZqBaseThread.h"
#include "Zqapi/demod/ZqCidAcq.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <chrono>
#include <limits>
#include <string>

namespace {

// The attach result that StartFromIdle treats as final: it ends the worker, while another failure
// leaves the mode Idle so that a later command 2 can try again.
constexpr uint32_t kCidNoAvx2 = 4380;
// The tuner frequencies the device library takes (a negative or absurd value is refused here,
// not passed on).
constexpr int64_t kCidMaxTunerHz = 100'000'000'000;

class DeviceCidAcquisition final : public ICidAcquisition {
public:
    uint32_t AttachDevice(int64_t serial) override { return m_device.AttachToSerialInt(serial, false, false); }
    uint32_t DetachDevice() override { return m_device.Detach(); }
    uint32_t Attach(int32_t port) override { return m_acq.AttachToPort(&m_device, port, true); }
    uint32_t Detach() override { return m_acq.Detach(); }
    uint32_t StartSearch(int64_t hz) override { return m_acq.StartSearch(hz); }
    uint32_t StopSearch() override { return m_acq.StopSearch(); }
    uint32_t StartDemod(int32_t id) override { return m_acq.StartDemod(id); }
    uint32_t StopDemod(int32_t id) override { return m_acq.StopDemod(id); }
    int32_t Progress() override
    {
        // Starts at 0 because the result of the call is not looked at: if the library leaves the
        // value alone, the progress reads 0.
        int percent = 0;
        m_acq.GetSearchProgress(0, percent);
        return percent;
    }
    std::vector<int32_t> Signals() override
    {
        std::vector<int> ids;
        m_acq.GetSignals(ids);
        return std::vector<int32_t>(ids.begin(), ids.end());
    }
    void SignalInfo(int32_t id, Zqapi::CidSignalInfo& info) override { m_acq.GetSignalInfo(id, info); }
    void Spectrum(int32_t id, bool& valid, CidSpectrum& spectrum) override
    {
        Zqapi::CidSpectrum s;
        // Cleared before the call so that a spectrum counts as valid only when the library says
        // so. The fields below are copied either way, so a caller has to go by the flag.
        valid = false;
        m_acq.GetSpectrum(id, valid, s);
        spectrum.bins = s.m_PowerDb;
        spectrum.lowHz = s.m_LowHz;
        spectrum.highHz = s.m_HighHz;
        spectrum.spacingHz = static_cast<float>(s.m_BinWidthHz);
    }
    std::shared_ptr<Zqapi::ZqCidEvent> TakeEvent() override
    {
        // A missing queue counts as an empty one. The test, Front and Pop are separate steps, so
        // events must be taken by one thread at a time: the decoder, and the destructor once it
        // has joined the decoder.
        Zqapi::ZqCidEventQueue* queue = m_acq.m_EventQueue.get();
        if (queue == nullptr || queue->IsEmpty())
            return nullptr;
        std::shared_ptr<Zqapi::ZqCidEvent> event = queue->Front();
        queue->Pop();
        return event;
    }

private:
    // Declared before m_acq, which is attached to it by pointer, so that it is destroyed after
    // m_acq.
    Zqapi::ZqDeviceInt m_device;
    Zqapi::ZqCidAcq m_acq;
};

}  // namespace

std::unique_ptr<ICidAcquisition> MakeDeviceCidAcquisition()
{
    return std::make_unique<DeviceCidAcquisition>();
}

CidSubFrame CidSubFrameOf(const Zqapi::ZqCidDemodNewFrame& frame)
{
    // A sub-frame comes as two halves, each with one part of the identifier, one field number and
    // that field's content.
    const Zqapi::CidFrameCheck& f = frame.m_Frame;
    CidSubFrame s;
    s.guidHigh = f.m_Fields.m_Half1Id;
    s.guidLow = f.m_Fields.m_Half2Id;
    s.firstField = f.m_Fields.m_Half1Type;
    s.firstValue = f.m_Fields.m_Half1Content;
    s.secondField = f.m_Fields.m_Half2Type;
    s.secondValue = f.m_Fields.m_Half2Content;
    s.decoded = f.m_Valid != 0;
    // The uncorrectable mark is not a number of bits, so it becomes 0 and cannot get into the
    // bit-error totals as if it were a count.
    s.correctedBits = f.m_Bch == Zqapi::kCidBchUncorrectable ? 0 : static_cast<int32_t>(f.m_Bch);
    return s;
}

void PostCidLogLine(IMessageHandler* sink, const char* text)
{
    if (sink == nullptr)
        return;
    std::u16string wide;
    // Goes through unsigned char so that a byte from 0x80 up is not sign-extended: 0xE9 becomes
    // U+00E9, not U+FFE9.
    for (; *text != 0; ++text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(*text));
    LogRecord* line = MakeLogRecord(0, true, std::move(wide));
    auto* forward = new ForwardedNotification;
    forward->innerId = WM_APP_LOG;
    forward->innerValue = AsParam(line);
    // A successful post hands over both records, and neither may be touched afterwards. After a
    // failed one both still belong to this function.
    if (!sink->Post(WM_APP_FORWARD, 1, AsParam(forward))) {
        delete line;
        delete forward;
    }
}

// ---- life cycle ------------------------------------------------------------------------------------

CidReceiver::CidReceiver(std::unique_ptr<ICidAcquisition> acquisition)
    : m_acquisition(acquisition ? std::move(acquisition) : MakeDeviceCidAcquisition())
{
}

void CidReceiver::Start()
{
    // A worker that has ended by itself stays joinable until the destructor joins it, so a second
    // Start does nothing in that case as well.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { WorkerLoop(); });
}

CidReceiver::~CidReceiver()
{
    // The worker is joined before the decoder because StartFromIdle, on the worker, creates the
    // decoder and clears m_decoderStop. The other way round, a start still in progress could undo
    // the stop.
    if (m_worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            // Both flags are set under the lock the worker waits with. m_pending is what its wait
            // tests, so the stop is noticed even if the notification comes before the wait begins.
            m_workerStop = true;
            m_pending = true;
        }
        m_queueCv.notify_one();
        m_worker.join();
    }
    if (m_decoder.joinable()) {
        m_decoderStop = true;
        m_decoder.join();
    }
    // The acquisition is detached before the device it runs on. Each step needs the one before it
    // to have returned 0; after both, the events left in the queue are taken and dropped.
    if (m_acquisition->Detach() == 0 && m_acquisition->DetachDevice() == 0)
        while (m_acquisition->TakeEvent() != nullptr) {
        }
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_live.Reset();
    }
    // Runs on the destroying thread. With both threads joined, nothing else uses m_snapshot and
    // m_previous, which have no lock of their own.
    Publish();
}

void CidReceiver::PostEvent(std::shared_ptr<CidWinEvent> event)
{
    // A worker that ended (no AVX2) takes nothing more: the events are dropped, not queued
    // without bound.
    if (m_workerEnded)
        return;
    {
        // The decoder gets here with m_stateLock held, so the locks are taken in the order state,
        // then queue. The worker keeps to this by letting go of m_queueLock before it handles a
        // command; taking m_stateLock under m_queueLock would risk a deadlock.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(std::move(event));
        m_pending = true;
    }
    m_queueCv.notify_one();
}

CidAcqState CidReceiver::LiveState()
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    return m_live;
}

void CidReceiver::Log(const char* text)
{
    PostCidLogLine(m_sink, text);
}

// ---- the worker ------------------------------------------------------------------------------------

int32_t CidReceiver::WorkerLoop()
{
    // Thread errors end here as an error line, not in the program's termination.
    try {
        for (;;) {
            std::deque<std::shared_ptr<CidWinEvent>> events;
            {
                std::unique_lock<std::mutex> lock(m_queueLock);
                m_queueCv.wait(lock, [this] { return m_pending; });
                m_pending = false;
                // Tested before the queue is taken, so commands still waiting at shutdown are
                // dropped, while a batch taken earlier has been worked through.
                if (m_workerStop)
                    break;
                // The whole queue is swapped out so that the commands run without the lock and
                // PostEvent does not wait for device calls.
                events.swap(m_queue);
            }
            for (const auto& event : events) {
                if (event)
                    Handle(*event);
                // Counted after Handle, so whoever sees the new count also finds the command's
                // work done. A null event counts too.
                ++m_handled;
                // Set by StartFromIdle when the processor lacks AVX2; the rest of the batch is
                // dropped.
                if (m_workerEnded)
                    return 0;
            }
        }
    } catch (const std::exception& e) {
        Log((std::string("ERROR: CID receiver: ") + e.what()).c_str());
    }
    m_workerEnded = true;
    return 0;
}

void CidReceiver::SetRunning(bool running)
{
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    m_live.running = running;
}

void CidReceiver::Handle(const CidWinEvent& event)
{
    // An event without a value leaves this null, and the commands that need a value then change
    // nothing, although command 3 still publishes.
    const auto* valued = dynamic_cast<const CidWinEventValue*>(&event);
    const int64_t value = valued != nullptr ? valued->GetValue() : 0;
    const int32_t kind = event.GetKind();
    // Taken in Idle as well, so a frequency can be set before the first start. It is stored for
    // the next StartSearch; a running search is not restarted and nothing is published.
    if (kind == 8 && valued != nullptr && m_mode != Hold) {
        // Range-checked here, where it enters the device library's world: a negative or absurd
        // frequency is not kept.
        if (value >= 0 && value <= kCidMaxTunerHz) {
            std::lock_guard<std::recursive_mutex> lock(m_stateLock);
            m_live.tunerFrequencyHz = value;
        }
        return;
    }
    // The mode is written on the worker alone, here and in StartFromIdle. It is atomic for the
    // sake of readers on other threads.
    switch (m_mode.load()) {
    case Idle:
        if (kind == 2)
            StartFromIdle();
        break;
    case Live:
        switch (kind) {
        // The mode changes before Publish, which then leaves m_snapshot as it was. The report
        // stays frozen while the decoder goes on filling m_live.
        case 1: m_mode = Hold; Publish(); break;
        // Command 2 toggles the search. The flag is copied out first so that the device calls that
        // follow do not run under m_stateLock.
        case 2: {
            bool running = false;
            {
                std::lock_guard<std::recursive_mutex> lock(m_stateLock);
                running = m_live.running;
            }
            if (!running) {
                Restart();
            } else {
                // Only the search ends here. The signals found stay in m_live and their
                // demodulators are not stopped until Restart.
                m_acquisition->StopSearch();
                SetRunning(false);
                Publish();
            }
            break;
        }
        case 3:
            if (valued != nullptr) {
                std::lock_guard<std::recursive_mutex> lock(m_stateLock);
                m_live.selected = static_cast<int32_t>(value);
            }
            Publish();
            break;
        // The decoder does not publish, so what it has collected reaches the window with the next
        // command that does, such as this one.
        case 4: Publish(); break;
        case 5:
            if (valued != nullptr) {
                // Posted by TakeAcquisitionEvent for a new signal, so that demodulators are
                // started and stopped on the worker.
                m_acquisition->StartDemod(static_cast<int32_t>(value));
                std::lock_guard<std::recursive_mutex> lock(m_stateLock);
                m_live.selected = 1;
            }
            break;
        case 7:
            m_acquisition->StopSearch();
            SetRunning(false);
            Publish();
            break;
        default: break;
        }
        break;
    case Hold:
        switch (kind) {
        // Live is set first so that Publish copies the current state and the report catches up at
        // once.
        case 1: m_mode = Live; Publish(); break;
        case 3:
            if (valued != nullptr) {
                std::lock_guard<std::recursive_mutex> lock(m_stateLock);
                m_live.selected = static_cast<int32_t>(value);
            }
            Publish();
            break;
        case 4: Publish(); break;
        default: break;
        }
        break;
    }
}

void CidReceiver::StartFromIdle()
{
    uint32_t result = m_acquisition->AttachDevice(m_serial);
    if (result == 0)
        result = m_acquisition->Attach(m_port);
    if (result != 0) {
        if (result == kCidNoAvx2) {
            Log("ERROR: Cannot start CID receiver because the CPU does not support AVX2 instructions");
            m_workerEnded = true;
            return;
        }
        Log("ERROR: Cannot start CID receiver because the device port is already in use");
        // A failed start leaves nothing attached, so that the next start is not refused as "in
        // use" by our own attachment.
        m_acquisition->DetachDevice();
        return;
    }
    // Cleared before the thread is created, since a decoder that finds it set returns without a
    // single cycle.
    m_decoderStop = false;
    if (!m_decoder.joinable())
        m_decoder = std::thread([this] { DecoderLoop(); });
    // Has to come before the Publish below, which copies m_live only in this mode.
    m_mode = Live;
    int64_t hz = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        hz = m_live.tunerFrequencyHz;
    }
    m_acquisition->StartSearch(hz);
    SetRunning(true);
    Publish();
}

void CidReceiver::Restart()
{
    // Demodulators are stopped by the library's own list of signals, before the map of known
    // signals is emptied.
    for (int32_t id : m_acquisition->Signals())
        m_acquisition->StopDemod(id);
    int64_t hz = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        // Without the reset, signals found again would count as known in TakeAcquisitionEvent and
        // get no command 5. The tuner frequency survives it, so it can be read afterwards.
        m_live.Reset();
        hz = m_live.tunerFrequencyHz;
    }
    m_acquisition->StartSearch(hz);
    SetRunning(true);
    Publish();
}

void CidReceiver::Publish()
{
    // Outside Live the report is built again from the last copy. Texts are made after the lock is
    // released, so the decoder does not wait for them.
    if (m_mode == Live) {
        std::lock_guard<std::recursive_mutex> lock(m_stateLock);
        m_snapshot = m_live;
    }
    CidReport report;
    BuildCidReport(report, m_snapshot);
    if (m_sink != nullptr)
        SendCidReportChanges(report, m_previous, *m_sink);
    m_previous = std::move(report);
}

// ---- the decoder -----------------------------------------------------------------------------------

int32_t CidReceiver::DecoderLoop()
{
    try {
        for (;;) {
            // The 100 ms count from the end of the last cycle, so the period is 100 ms plus the
            // cycle's own time. Sleeping in steps of 10 ms keeps the destructor's wait short.
            const auto cycle = std::chrono::steady_clock::now();
            while (!m_decoderStop && std::chrono::steady_clock::now() < cycle + std::chrono::milliseconds(100))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_decoderStop)
                return 0;
            DecoderCycle();
        }
    } catch (const std::exception& e) {
        Log((std::string("ERROR: CID decoder: ") + e.what()).c_str());
    }
    return 0;
}

void CidReceiver::DecoderCycle()
{
    const int32_t progress = m_acquisition->Progress();
    // Held to the end of the cycle, including TakeAcquisitionEvent, which changes m_live without
    // locking. A published copy therefore holds whole cycles.
    std::lock_guard<std::recursive_mutex> lock(m_stateLock);
    m_live.progress = progress;
    for (int32_t id : m_acquisition->Signals()) {
        CidSignalInfo& entry = m_live.signalsById[id];
        Zqapi::CidSignalInfo info;
        // These presets stand if the library does not know the signal: state 3 is shown as lost
        // and status 2 as unknown stability.
        info.m_State = 3;
        info.m_FrequencyOffset = 0.0;
        info.m_ChipRate = 0;
        info.m_LnbStatus = 2;
        m_acquisition->SignalInfo(id, info);
        // The library gives an offset from the tuner, the report an absolute frequency: -1,250,000
        // with the tuner at 1,200,000,000 gives 1,198,750,000 Hz.
        entry.frequencyHz = info.m_FrequencyOffset + static_cast<double>(m_live.tunerFrequencyHz);
        entry.snrDb = info.m_Snr;
        entry.linkMarginDb = info.m_LinkMargin;
        entry.chippingRate = info.m_ChipRate;
        entry.trackState = info.m_State;
        entry.stability = info.m_LnbStatus;
        m_acquisition->Spectrum(id, entry.spectrumValid, entry.spectrum);
    }
    while (std::shared_ptr<Zqapi::ZqCidEvent> event = m_acquisition->TakeEvent())
        TakeAcquisitionEvent(*event);
}

void CidReceiver::TakeAcquisitionEvent(const Zqapi::ZqCidEvent& event)
{
    // The kind decides which type the event is cast to, unchecked, so each case must name the type
    // that belongs to its kind.
    switch (event.m_Kind) {
    case Zqapi::kCidEventNewSignal: {
        const auto& e = static_cast<const Zqapi::ZqCidAcqNewSignal&>(event);
        // Ids above 2 are passed over, and a signal already known keeps its counts and field
        // values.
        if (e.m_SignalId > 2 || m_live.signalsById.count(e.m_SignalId) != 0)
            break;
        CidSignalInfo entry;
        entry.frequencyHz = e.m_FrequencyHz;
        // Gives each of the twelve fields a state from the start, so the report can list them
        // before the first frame.
        for (int32_t field = 0; field < 12; ++field)
            entry.fieldStates[field] = 0;
        m_live.signalsById[e.m_SignalId] = std::move(entry);
        PostEvent(std::make_shared<CidWinEventValue>(5, e.m_SignalId));
        break;
    }
    case Zqapi::kCidEventNewFrame: {
        const auto& e = static_cast<const Zqapi::ZqCidDemodNewFrame&>(event);
        ApplyCidSubFrame(m_live.signalsById[e.m_SignalId], CidSubFrameOf(e));
        break;
    }
    case Zqapi::kCidEventStateUpdate:
        if (static_cast<const Zqapi::ZqCidAcqStateUpdate&>(event).m_State == 2)
            PostEvent(std::make_shared<CidWinEvent>(7));
        break;
    case Zqapi::kCidEventHwFifoOverflow:
        Log("ERROR: Hardware overflow detected,its likely that CID decoding will fail.");
        break;
    case Zqapi::kCidEventSamplesLost: {
        // A loss the device's flags did not report as an overflow: the operator sees it all the
        // same, with how many there have been; the demodulators find their signals again.
        const int losses = static_cast<const Zqapi::ZqCidSamplesLost&>(event).m_Losses;
        Log(("ERROR: Hardware overflow detected, samples lost (" + std::to_string(losses) +
             " so far); CID decoding starts again on the samples that follow.")
                .c_str());
        break;
    }
    default:
        break;
    }
}
