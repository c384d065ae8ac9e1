/*
 * Runs a DAB receiver port from one thread that works through a queue of numbered messages. Post
 * and Send only add to the queue; ThreadLoop drains it, and Handle turns a message into opening,
 * tuning, streaming or sub-channel calls. Reception starts once the port is open, a tune has
 * succeeded and an enable has arrived, in whichever order enable and tune come. Status and
 * inversion search run between messages on the same thread, so their fields need no lock. Received
 * blocks bypass the queue: OnData passes them straight to the analyzer.
 */
#include "Quillonview/dab/input/DabReader.h"

#include "Quillonview/dab/FicDefinition.h"
#include "Quillonview/dab/input/DabInputAnalyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/InputParamsRecord.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/ZqCapSet.h"
#include "platform/os/Thread.h"
#include "Zqapi/public/advdemod/ZqAdvDemod.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <chrono>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace Dab {

namespace {

constexpr std::int32_t kStatRfLevel = 5;
constexpr std::int32_t kStatMer = 262;
constexpr std::int32_t kStatLock = 512;
constexpr std::int32_t kCapAutoInversion = 41;
// One tick is 100 ns, so the 250 ms status period is 2,500,000 ticks.
constexpr std::int64_t kTicksPerMs = 10'000;

std::int64_t SystemTicks()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count() / 100;
}

}  // namespace

double MerAverage::Value() const
{
    // Without this an empty window would divide zero by zero.
    if (m_values.empty())
        return 0.0;
    return std::accumulate(m_values.begin(), m_values.end(), 0.0) / static_cast<double>(m_values.size());
}

// With 20 and 20 stored, adding 32 moves the mean from 20 to 24 and is kept; adding 38 instead
// would move it to 26, more than 5, so the window restarts at 38. The first value is compared with
// the 0.0 of an empty window, and a restart then gives the same single entry.
double MerAverage::Add(double mer)
{
    const double before = Value();
    m_values.push_back(mer);
    if (m_values.size() > kWindow)
        m_values.pop_front();
    if (std::fabs(before - Value()) > kResetThreshold) {
        m_values.clear();
        m_values.push_back(mer);
    }
    return Value();
}

// Requests other than 1 and 2 count as normal. The search state starts at 3, so a first automatic
// tune begins without inversion.
bool InversionToSet(std::int32_t requested, std::int32_t searchState)
{
    if (requested == 2)
        return true;
    if (requested == 1)
        return searchState == 2;
    return false;
}

DabReader::DabReader(IMessageHandler* control, DabInputAnalyzer* analyzer, Clock clock)
    : m_control(control),
      m_analyzer(analyzer),
      m_clock(clock ? std::move(clock) : Clock(SystemTicks)),
      m_demod(std::make_unique<Zqapi::ZqAdvDemod>()),
      m_device(std::make_unique<Zqapi::ZqDeviceInt>())
{
    // Both periods start now, so the first status and the first toggle come a full period after
    // construction.
    m_lastStatus = Now();
    m_lastToggle = m_lastStatus;
    // Started last, because the loop uses the clock, the device objects and the two times at once.
    m_thread = std::thread([this] { ThreadLoop(); });
}

DabReader::~DabReader()
{
    {
        // Closing under the queue lock leaves no gap: a Send has either queued its message, which
        // gets an answer, or it sees the closed queue and returns -1.
        std::lock_guard lock(m_queueLock);
        m_accepting = false;
    }
    // Reception would be stopped and the port detached before the thread is joined, while the
    // thread may still be toggling the inversion or reading statistics on the same port; the
    // thread ends first, then the port is released.
    m_stop = true;
    m_thread.join();
    // Reader-thread fields may be used here because that thread has been joined.
    StopStreaming();
    if (m_open) {
        if (m_demod->IsAttached())
            m_demod->Detach(1);
        if (m_device->IsAttached())
            m_device->Detach();
        m_open = false;
    }
    // Messages never handled: their senders are answered -1.
    std::lock_guard lock(m_queueLock);
    for (QueuedMessage& m : m_queue)
        if (m.reply)
            m.reply->Signal(-1);
    m_queue.clear();
}

std::size_t DabReader::PendingMessages()
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

bool DabReader::Closed()
{
    std::lock_guard lock(m_queueLock);
    return !m_accepting;
}

std::int64_t DabReader::Now() const
{
    return m_clock();
}

// The parameters travel as plain numbers. Where lParam is an address, the object behind it must
// live until the message is handled, which a posting caller has to arrange itself.
bool DabReader::Post(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    std::lock_guard lock(m_queueLock);
    if (!m_accepting)
        return false;
    m_queue.push_back({id, wParam, lParam, nullptr});
    return true;
}

int32_t DabReader::Send(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    // The reply lives on this stack and the queue holds its address, so the call must not return
    // before the signal. The wait is outside the lock, or the reader thread could not take the
    // message. Calling Send on the reader thread itself would wait forever.
    MessageReply reply;
    {
        std::lock_guard lock(m_queueLock);
        if (!m_accepting)
            return -1;
        m_queue.push_back({id, wParam, lParam, &reply});
    }
    return reply.Wait();
}

void DabReader::ThreadLoop()
{
    Platform::SetCurrentThreadName("DAB reader");
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::AboveNormal);
    while (!m_stop) {
        // Messages go first so that a tune or enable counts in the same pass, and the status goes
        // before the toggle so that the toggle sees the latest lock.
        ProcessMessages();
        PostStatus();
        ToggleInversion();
        if (m_analyzer)
            m_analyzer->PurgeFigDatabase();
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    }
}

void DabReader::ProcessMessages()
{
    for (;;) {
        QueuedMessage m;
        {
            // The lock covers just the removal; Handle runs without it, so senders are not held up
            // by slow device calls.
            std::lock_guard lock(m_queueLock);
            if (m_queue.empty())
                return;
            m = m_queue.front();
            m_queue.pop_front();
        }
        int32_t result = -1;
        try {
            result = Handle(m);
        } catch (const std::exception&) {
            // A device call that raised fails its message.
            result = -1;
        }
        // The reply belongs to the waiting sender and may be gone once signalled, so nothing
        // touches it afterwards.
        if (m.reply)
            m.reply->Signal(result);
    }
}

int32_t DabReader::Handle(const QueuedMessage& m)
{
    switch (m.id) {
    case kDabSelectSourceMessage: {
        const auto* url = reinterpret_cast<const std::u16string*>(static_cast<uintptr_t>(m.lParam));
        return url && OpenSource(*url) ? 0 : -1;
    }
    case kDabTuneMessage: {
        auto* params = reinterpret_cast<InputParamsRecord*>(static_cast<uintptr_t>(m.lParam));
        if (!m_open || !params || !Tune(*params))
            return -1;
        m_tunedInversion = params->rf.spectralInversion;
        // Tune has stopped reception, so it is resumed here. This also serves an enable that came
        // early: it only set m_enabled, and the first successful tune then starts the stream.
        if (m_open && m_enabled && m_configured)
            StartStreaming();
        return 0;
    }
    case kDabEnableMessage: {
        const bool enable = m.wParam != 0;
        if (enable && m_open && m_configured && !m_streaming) {
            m_enabled = true;
            StartStreaming();
        } else if (!enable && m_streaming) {
            StopStreaming();
        }
        m_enabled = enable;
        return 0;
    }
    case kDabSubChannelMessage:
        return SubChannel(m.wParam == 1, static_cast<std::int32_t>(m.lParam));
    default:
        return 0;
    }
}

bool DabReader::OpenSource(const std::u16string& url)
{
    if (!SourceUrl::IsHardware(url))
        return false;
    if (m_open) {
        // Selecting the open source again succeeds without disturbing reception.
        if (url == m_source)
            return true;
        StopStreaming();
        if (m_demod->IsAttached())
            m_demod->Detach(1);
        if (m_device->IsAttached())
            m_device->Detach();
        m_open = false;
        // The new port has not been tuned: kept configured, an enable would start reception on
        // a receiver left at whatever frequency it had.
        m_configured = false;
    }
    // Stored before the attach, yet compared only while m_open is set, so a source that failed to
    // open is tried again when selected again.
    m_source = url;
    uint64_t serial = 0;
    int32_t port = 0;
    if (!SourceUrl::ParseHardware(url, serial, port))
        return false;
    if (Zqapi::ZqFailed(m_device->AttachToSerial(static_cast<std::int64_t>(serial))))
        return false;
    if (Zqapi::ZqFailed(m_demod->AttachToPort(m_device.get(), port, true, false))) {
        m_device->Detach();
        return false;
    }
    // With this capability, neither Tune nor ToggleInversion sets the inversion.
    m_autoInversion = m_device->HasCaps(port, Zqapi::ZqCapSet(kCapAutoInversion));
    m_open = true;
    return true;
}

// Writes the two availability flags back into the caller's record, on the reader thread.
bool DabReader::Tune(InputParamsRecord& params)
{
    if (m_streaming)
        StopStreaming();
    Zqapi::ZqDemodPars pars;
    pars.SetModType(Zqapi::ZQ_MOD_DAB);
    if (Zqapi::ZqFailed(m_demod->SetDemodControl(pars)) || Zqapi::ZqFailed(m_demod->SetTunerFrequency(params.rf.frequency)))
        return false;
    if (!m_autoInversion && Zqapi::ZqFailed(m_demod->SetSpectralInversion(InversionToSet(params.rf.spectralInversion, m_inversionState))))
        return false;
    std::vector<Zqapi::ZqStatistic> supported(64);
    std::int32_t count = static_cast<std::int32_t>(supported.size());
    if (Zqapi::ZqFailed(m_demod->GetSupportedStatistics(count, supported.data())))
        return false;
    // Bounded by the vector's size as well, so a larger count cannot read past the 64 entries.
    for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(supported.size()); ++i) {
        if (supported[static_cast<std::size_t>(i)].m_StatId == kStatMer)
            m_merSupported = true;
        if (supported[static_cast<std::size_t>(i)].m_StatId == kStatRfLevel)
            m_levelSupported = true;
    }
    params.rf.rfLevelAvailable = m_levelSupported;
    params.rf.merAvailable = m_merSupported;
    m_configured = true;
    return true;
}

void DabReader::StartStreaming()
{
    // Reset before the call-back is registered, so that blocks of the new reception are not wiped.
    if (m_analyzer)
        m_analyzer->Reset();
    if (Zqapi::ZqFailed(m_demod->RegisterCallback(&DabReader::OnData, this)) || Zqapi::ZqFailed(m_demod->Reset(0)) ||
        Zqapi::ZqFailed(m_demod->ClearFlags(-1)) || Zqapi::ZqFailed(m_demod->SetRxControl(1)))
        return;
    Zqapi::ZqStreamSelPars fibs;
    fibs.m_Id = kDabFibStreamId;
    fibs.m_StreamType = 6;
    m_demod->OpenStream(fibs);
    m_streaming = true;
}

// The flag is cleared only when the receiver accepts the stop; otherwise a later stop tries again.
void DabReader::StopStreaming()
{
    if (m_streaming && Zqapi::ZqSuccess(m_demod->SetRxControl(0)))
        m_streaming = false;
}

int32_t DabReader::SubChannel(bool open, std::int32_t subChId)
{
    // Ids end at 63, so a sub-channel cannot collide with the FIB stream's 99.
    if (!m_analyzer || subChId < 0 || subChId > 63)
        return -1;
    DabAudioSlot& slot = m_analyzer->Slot(subChId);
    if (!open) {
        const auto r = m_demod->CloseStream(subChId);
        // The slot is closed whatever the device answered; the answer decides just the result.
        slot.Close();
        return Zqapi::ZqSuccess(r) ? 0 : -1;
    }
    const SubChannelOrganisation o = slot.Organisation();
    Zqapi::ZqStreamSelPars sel;
    sel.m_Id = subChId;
    sel.m_StreamType = 4;
    const std::int32_t values[6] = {o.bitRate, o.protectionLevel, o.form, o.option, o.startAddress, slot.IsDabPlus() ? 3 : 0};
    for (int k = 0; k < 6; ++k)
        sel.m_Values[k] = values[k];
    return Zqapi::ZqSuccess(m_demod->OpenStream(sel)) ? 0 : -1;
}

void DabReader::PostStatus()
{
    if (!m_streaming || Now() - m_lastStatus < kStatusPeriodMs * kTicksPerMs)
        return;
    bool locked = false;
    // Leaving early keeps m_lastStatus, so the next pass, about 10 ms later, tries again.
    if (Zqapi::ZqFailed(m_demod->GetStatistic(kStatLock, locked)))
        return;
    m_locked = locked;
    // Owned here until the control's queue accepts it; a refused or absent control frees it on
    // return.
    auto status = std::make_unique<InputStatusMsg>();
    status->flags |= InputStatusMsg::kLockChanged;
    status->lock = locked;
    std::vector<Zqapi::ZqStatistic> wanted;
    // MER is asked for only under lock, so unlocked readings stay out of the average.
    if (m_merSupported && locked)
        wanted.emplace_back(kStatMer);
    if (m_levelSupported)
        wanted.emplace_back(kStatRfLevel);
    if (!wanted.empty() && Zqapi::ZqFailed(m_demod->GetStatistics(static_cast<std::int32_t>(wanted.size()), wanted.data())))
        return;
    for (const Zqapi::ZqStatistic& s : wanted) {
        std::int32_t v = 0;
        // One failed statistic just leaves its flag unset; the rest of the status still goes out.
        if (Zqapi::ZqFailed(s.m_Result) || Zqapi::ZqFailed(s.GetValueInt(v)))
            continue;
        if (s.m_StatId == kStatMer) {
            status->flags |= InputStatusMsg::kMerChanged;
            status->mer = static_cast<float>(m_mer.Add(v / 10.0));
        } else {
            status->flags |= InputStatusMsg::kRfLevelChanged;
            // A raw value of 100 gives 10.0 - 48.8 = -38.8.
            status->rfLevel = static_cast<float>(v / 10.0 - 48.8);
        }
    }
    // The rate would carry the MER times 1,000,000 and be marked valid; the main window shows the
    // rate as the input's bit rate, so a MER of 25 dB would read as 25 Mbit/s. A DAB receiver
    // reports no transport rate and MER has its own field: the rate stays invalid.
    if (m_control && m_control->Post(WM_APP_INPUT_STATUS, 0, reinterpret_cast<uintptr_t>(status.get())))
        status.release();
    m_lastStatus = Now();
}

void DabReader::ToggleInversion()
{
    if (!m_open || !m_streaming || Now() - m_lastToggle < kTogglePeriodMs * kTicksPerMs)
        return;
    // The period restarts even when the checks below decide against a toggle, so a lost lock is
    // not followed at once by a toggle unless a period happens to end.
    m_lastToggle = Now();
    if (m_autoInversion || m_tunedInversion != 1 || m_locked)
        return;
    // From the initial 3 the first toggle gives 2, inverted, the next 3 again, and so on. The
    // state outlives the tune and is reused by the next automatic one.
    m_inversionState = m_inversionState == 3 ? 2 : 3;
    SetInversion(m_inversionState == 2);
}

void DabReader::SetInversion(bool on)
{
    m_demod->SetSpectralInversion(on);
    m_lastInversion = on;
    ++m_inversionCalls;
}

void DabReader::OnData(void* context, std::int64_t streamId, const std::uint8_t* data, std::int32_t length)
{
    // The context is the reader that StartStreaming registered. This runs on the receiver's
    // thread, so it must stay away from the reader-thread fields.
    auto* self = static_cast<DabReader*>(context);
    if (!self->m_analyzer || !data || length <= 0)
        return;
    if (streamId == kDabFibStreamId)
        self->m_analyzer->OnFibs(data, static_cast<std::size_t>(length));
    else
        self->m_analyzer->OnSubChannelData(static_cast<std::int32_t>(streamId), data, static_cast<std::size_t>(length));
}

std::unique_ptr<InputReader> DabInputFactory::CreateReader(IMessageHandler* handler, InputAnalyzer* analyzer)
{
    FicDefinition::Instance().Load();
    // An analyzer of another type becomes null here; the reader then drops received blocks and
    // answers -1 to sub-channel messages.
    auto reader = std::make_unique<DabReader>(handler, dynamic_cast<DabInputAnalyzer*>(analyzer));
    // The program has no switch of its own for reception: a DAB input made by the control thread
    // receives as soon as its port is open and tuned.
    reader->Post(kDabEnableMessage, 1, 0);
    return reader;
}

std::unique_ptr<InputAnalyzer> DabInputFactory::CreateAnalyzer(IMessageHandler* handler)
{
    auto analyzer = std::make_unique<DabInputAnalyzer>(handler);
    if (m_output)
        analyzer->SetAudioOutput(m_output());
    return analyzer;
}

}  // namespace Dab
