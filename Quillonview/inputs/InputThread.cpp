#include "Quillonview/inputs/InputThread.h"

#include "Quillonview/inputs/AdapterFile.h"
#include "Quillonview/inputs/AdapterHw.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/AdapterPcap.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/T2MiDecoder.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"

#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include <algorithm>
#include <cmath>

InputThread::InputThread(RawByteBuffer& ring, IMessageHandler* handler, TickSource ticks)
    : ZqBaseThread("I-Thread", kInputThreadId), m_handler(handler), m_ring(ring), m_ticks(std::move(ticks))
{
}

InputThread::~InputThread()
{
    Stop();
    m_t2mi.reset();
    CloseAdapter();
}

// ---- lifecycle ----

bool InputThread::OnStart()
{
    CloseAdapter();
    ResetMeasurements();
    m_position = -1.0;
    m_symbolRate = -1;
    // The first change is reported at once.
    m_lastSendTick = m_ticks() - kStatusSpacingMs;
    m_polled = false;
    m_chunk.resize(kChunk);
    m_rateWindow.assign(kRateWindow, 0);
    return true;
}

void InputThread::OnStop()
{
    m_t2mi.reset();
    CloseAdapter();
}

void InputThread::OnIdle()
{
    HandleDeviceEvents();
    ReadStep();
    StatusStep();
}

uint32_t InputThread::IdleWaitMs()
{
    const uint32_t step = GetIdleTimeout();
    if (m_adapter && m_adapter->IsOpen() && m_adapter->GetKind() == Adapter::kFile && step != kInfinite) {
        // The pacing releases a file's bytes at its rate whenever it is asked; reading them in
        // steps of 20 ms instead of every idle step keeps the rate and wakes this thread and the
        // processing thread a quarter as often.
        return std::max(step, kFileStepMs);
    }
    if (!m_adapterSignals || !m_adapter || !m_adapter->IsOpen())
        return step;
    // Armed before the last look, so that data coming after it ends the sleep.
    m_adapter->ArmDataSignal();
    uint32_t available = 0;
    if (m_adapter->GetAvailable(available) && available >= kMinRead)
        return step;
    return step == kInfinite ? step : std::max(step, kSignalledWaitMs);
}

void InputThread::OnAdapterData(void* self)
{
    static_cast<InputThread*>(self)->Wake();
}

void InputThread::HandleT2MiRequest(const T2MiRequest& request)
{
    bool changed = false;
    if (request.enable && m_t2mi) {
        changed = m_t2mi->Reconfigure(request.pid, request.pidValue);
        changed = m_t2mi->SelectPlp(request.plp) || changed;
    } else if (request.enable) {
        if (!m_staging)
            m_staging = std::make_unique<RawByteBuffer>(kStagingSize);
        m_staging->Reset();
        try {
            m_t2mi = std::make_unique<T2MiDecoder>(*m_staging, m_ring, request.pid, request.pidValue);
            m_t2mi->SelectPlp(request.plp);
            changed = true;
        } catch (const std::exception& e) {
            // No decoder exists and nothing reaches the processing thread; the message bar says
            // why, where a silent refusal would leave the operator's T2-MI choice looking taken.
            m_t2mi.reset();
            std::string what = e.what();
            PostLog(u"ERROR: T2-MI decoding could not start: " + std::u16string(what.begin(), what.end()));
        }
    } else if (m_t2mi) {
        m_t2mi.reset();
        changed = true;
    }
    if (changed && m_handler != nullptr)
        m_handler->Post(WM_APP_INPUT_PARAMS_CHANGED, 0, 0);
}

void InputThread::CloseAdapter()
{
    m_adapterSignals = false;
    UnsubscribeDeviceEvents();
    m_awaitingArrival = false;
    m_tailBytes = 0;
    if (m_adapter) {
        m_adapter->Stop();
        m_adapter->Close();
        m_adapter.reset();
    }
}

void InputThread::ResetMeasurements()
{
    m_rate = -1;
    m_rateFirst = 0;
    m_rateCount = 0;
    m_rateSum = 0;
    m_lock = 255;
    m_lockedTail = 0;
    m_lock2 = 255;
    m_mer = -1.0f;
    m_rfLevel = -1.0f;
    m_merCount = 0;
    m_merNext = 0;
    m_merSum = 0.0;
}

// ---- opening ----

int32_t InputThread::Open(const std::u16string* source)
{
    m_receiver.Reset();
    CloseAdapter();
    m_failure.clear();
    if (source == nullptr || source->empty())
        return kOpenEmptySource;
    m_source = *source;
    std::unique_ptr<Adapter> adapter;
    if (SourceUrl::IsHardware(m_source))
        adapter = std::make_unique<AdapterHw>(m_handler, this);
    else if (SourceUrl::IsCapture(m_source))
        adapter = std::make_unique<AdapterPcap>(m_handler);
    else if (SourceUrl::IsFile(m_source))
        adapter = std::make_unique<AdapterFile>(m_ticks);
    else if (AdapterNetwork::IsNetworkUrl(m_source))
        adapter = std::make_unique<AdapterNetwork>(m_handler);
    if (!adapter)
        return kOpenFailed;
    const int32_t result = adapter->Open(m_source);
    if (result != 0) {
        m_failure = adapter->LastFailure();
        return result == 4104 ? kOpenInUse : kOpenFailed;
    }
    m_adapter = std::move(adapter);
    SubscribeDeviceEvents();
    ResetMeasurements();
    // The state is asked before the first read, so that nothing of a source that is there at once
    // is dropped as read before its lock.
    m_polled = false;
    m_adapterSignals = m_adapter->SetDataSignal(&InputThread::OnAdapterData, this);
    m_adapter->Start();
    return 0;
}

int32_t InputThread::ApplyTuning(InputParamsRecord* record)
{
    if (record == nullptr)
        return -1;
    m_tuning = *record;
    if (!m_adapter || !m_adapter->IsOpen())
        return -1;
    bool changed = false;
    bool ok = false;
    switch (record->kind) {
    case InputParamsRecord::kIp:
        if (m_adapter->GetKind() != Adapter::kHardware)
            return -1;
        changed = true;
        ok = m_adapter->SetIpParams(record->ip, changed);
        break;
    case InputParamsRecord::kRf:
        if (m_adapter->GetKind() != Adapter::kHardware)
            return -1;
        m_receiver.Reset();
        changed = true;
        {
            // Into or out of carrier-ID mode the port's TS channel lets its device go (the
            // carrier-ID receiver attaches the port itself): the device events are followed
            // again afterwards, on the device that is attached then.
            // (Network inputs are of the hardware kind too, without a receiver.)
            auto* port = dynamic_cast<AdapterHw*>(m_adapter.get());
            const bool cidSwitch = port != nullptr && (record->rf.standard == AdapterHw::kStandardCid) !=
                                                          (port->GetCidReceiver() != nullptr);
            if (cidSwitch)
                UnsubscribeDeviceEvents();
            ok = m_adapter->SetDemodParams(record->rf, changed);
            if (cidSwitch)
                SubscribeDeviceEvents();
        }
        m_tuning.rf = record->rf;
        break;
    case InputParamsRecord::kFile:
        if (m_adapter->GetKind() != Adapter::kFile)
            return -1;
        ok = m_adapter->SetFileParams(record->fileValue, changed);
        // A new file rate keeps the buffered bytes: they are the same stream.
        changed = false;
        break;
    case InputParamsRecord::kCapture:
        if (m_adapter->GetKind() != Adapter::kCapture)
            return -1;
        ok = m_adapter->SetPcapParams(*record, changed);
        break;
    default:
        return -1;
    }
    m_failure = ok ? std::u16string() : m_adapter->LastFailure();
    if (!ok)
        return -1;
    if (changed && m_handler != nullptr)
        m_handler->Post(WM_APP_INPUT_PARAMS_CHANGED, 0, 0);
    return 0;
}

// ---- reading ----

void InputThread::PostLog(std::u16string text)
{
    if (m_handler == nullptr)
        return;
    LogRecord* record = MakeLogRecord(0, true, std::move(text));
    if (!m_handler->Post(WM_APP_LOG, 0, AsParam(record)))
        delete record;
}

void InputThread::ReadStep()
{
    if (!m_adapter || !m_adapter->IsOpen())
        return;
    if (!m_polled)
        PollState();
    uint32_t available = 0;
    if (!m_adapter->GetAvailable(available))
        return;
    bool tail = false;
    if (available < kMinRead) {
        // Less than a step waits for more; but an input that stopped (a port that played its
        // stream) leaves a short tail that no more will follow: once it stayed as it was for
        // kQuietTailMs, it is read as well.
        const uint64_t now = m_ticks();
        if (available < 4 || available != m_tailBytes) {
            m_tailBytes = available;
            m_tailSince = now;
            return;
        }
        if (now - m_tailSince < kQuietTailMs)
            return;
        tail = true;
    }
    m_tailBytes = 0;
    // While T2-MI is decoded the input goes to the decoder, whose output fills the ring.
    RawByteBuffer& target = m_t2mi ? *m_staging : m_ring;
    const uint32_t free = target.GetFree();
    // Data while the last poll said "no lock": a receiver that locked since delivers it, so the
    // lock is asked again before anything is dropped (a PAT sent once, just after the lock).
    if (m_lock != 1) {
        int32_t lock = 0, second = 0;
        if (m_adapter->GetLockState(lock, second) && lock != m_lock) {
            m_lock = lock;
            m_lockedTail = 0;
            m_changes |= InputStatusMsg::kLockChanged;
        }
    }
    // A new lock state is told before the bytes read under it reach the analysis, so that what
    // the analysis makes of them ("Synchronized ...") follows "Input signal detected". It does
    // not wait for the status spacing, nor take its turn: the rate measured next goes as usual.
    if ((m_changes & InputStatusMsg::kLockChanged) != 0) {
        PostStatus(m_changes);
        m_changes = 0;
    }
    if (m_lock != 1 && m_lockedTail == 0) {
        // Nothing is analysed before the input reports lock.
        const uint32_t n = std::min(available, kChunk) & ~3u;
        m_adapter->Read(m_chunk.data(), n);
        PassLoopSeams(nullptr, n);
        return;
    }
    if (free < kMinRead) {
        if (available < kChunk)
            return;
        m_adapter->Read(m_chunk.data(), kChunk);
        PassLoopSeams(nullptr, kChunk);
        PostLog(u"WARNING: Overflow of internal buffer detected");
        if (m_handler != nullptr)
            m_handler->Post(WM_APP_DROP_BUFFERED, 0, 0);
        return;
    }
    uint32_t n = tail ? std::min(available, free - kWriteMargin) & ~3u
                      : (std::min(free, available) - kWriteMargin) & ~3u;
    if (m_lock != 1) {
        // Only what was held when the lock went.
        n = std::min(n, m_lockedTail) & ~3u;
        m_lockedTail = n == 0 ? 0 : m_lockedTail - n;
    }
    if (n == 0)
        return;
    const RawByteBuffer::Position w = target.WritePoint();
    const size_t toEnd = w.ToEnd();
    if (toEnd < n) {
        if (!m_adapter->Read(w.pos, static_cast<uint32_t>(toEnd))) {
            PassLoopSeams(nullptr, 0);
            return;
        }
        if (!m_adapter->Read(w.begin, n - static_cast<uint32_t>(toEnd))) {
            PassLoopSeams(nullptr, 0);
            return;
        }
    } else if (!m_adapter->Read(w.pos, n)) {
        PassLoopSeams(nullptr, 0);
        return;
    }
    // Before the advance, so that the reader knows of a seam before it reaches its bytes.
    PassLoopSeams(&target, n);
    target.AdvanceWrite(n);
}

void InputThread::PassLoopSeams(RawByteBuffer* target, uint32_t n)
{
    // Bytes that go to the T2-MI decoder keep their seams in its staging ring: the decoder finds
    // them in its output by the carrier position the demodulator tells with every packet, and
    // marks each in the analysis ring at the first inner packet begun after the wrap (the decoder
    // is not remade at a seam, which would drop what it holds undecoded).
    const uint64_t end = target == nullptr ? 0 : target->GetWriteCount() + n;
    uint64_t since = 0;
    while (m_adapter->TakeLoopSeam(since)) {
        if (target != nullptr && since <= n)
            target->MarkSeam(end - since);
    }
}

// ---- the hardware device's removal and arrival ----

ZqTsInputChannel* InputThread::HardwareChannel()
{
    if (!m_adapter || m_adapter->GetKind() != Adapter::kHardware)
        return nullptr;
    auto* hardware = dynamic_cast<AdapterHw*>(m_adapter.get());
    return hardware ? hardware->GetZqChannel() : nullptr;
}

void InputThread::OnDeviceEvent(uint32_t eventId, const Zqapi::ZqEventArgs* args)
{
    // The device's own events: bit 2 says it is being removed.
    auto* self = static_cast<InputThread*>(args->m_Context);
    if (eventId == 4) {
        self->m_deviceRemoved = true;
        self->Wake();
    }
}

void InputThread::OnGlobalEvent(uint32_t eventId, const Zqapi::ZqEventArgs* args)
{
    auto* self = static_cast<InputThread*>(args->m_Context);
    if (args->m_Value2 != self->m_watchedSerial.load())
        return;
    if (eventId == Zqapi::ZQAPI_EVENT_DEVICE_REMOVAL)
        self->m_deviceRemoved = true;
    else if (eventId == Zqapi::ZQAPI_EVENT_DEVICE_ARRIVAL)
        self->m_deviceArrived = true;
    else
        return;
    self->Wake();
}

void InputThread::SubscribeDeviceEvents()
{
    ZqTsInputChannel* channel = HardwareChannel();
    if (channel == nullptr || !channel->IsOpen())
        return;
    m_watchedSerial = channel->GetSerial();
    if (m_deviceEvents == nullptr)
        channel->Device().SubscribeEvents(&InputThread::OnDeviceEvent, this, 4, &m_deviceEvents);
    if (m_arrivalEvents == nullptr)
        Zqapi::SubscribeGlobalEvents(&InputThread::OnGlobalEvent, this,
                                     Zqapi::ZQAPI_EVENT_DEVICE_ARRIVAL | Zqapi::ZQAPI_EVENT_DEVICE_REMOVAL,
                                     &m_arrivalEvents);
}

void InputThread::UnsubscribeDeviceEvents()
{
    if (m_deviceEvents != nullptr) {
        if (ZqTsInputChannel* channel = HardwareChannel(); channel != nullptr && channel->Device().IsAttached())
            channel->Device().UnsubscribeEvents(m_deviceEvents);
        m_deviceEvents = nullptr;
    }
    if (m_arrivalEvents != nullptr) {
        Zqapi::UnsubscribeGlobalEvents(m_arrivalEvents);
        m_arrivalEvents = nullptr;
    }
    m_watchedSerial = 0;
    m_deviceRemoved = false;
    m_deviceArrived = false;
}

void InputThread::HandleDeviceEvents()
{
    ZqTsInputChannel* channel = HardwareChannel();
    if (channel == nullptr)
        return;
    if (m_deviceRemoved.exchange(false)) {
        // The port is left; the device object stays for the arrival.
        m_adapter->Stop();
        channel->DetachPort();
        m_tailBytes = 0;
    }
    if (m_deviceArrived.exchange(false) && !channel->IsOpen()) {
        m_awaitingArrival = true;
        m_arrivalTick = m_ticks();
    }
    if (!m_awaitingArrival || m_ticks() - m_arrivalTick < kArrivalDelayMs)
        return;
    m_awaitingArrival = false;
    // A device attached anew has dropped the subscription of its earlier attachment.
    if (m_deviceEvents != nullptr && channel->Device().IsAttached())
        channel->Device().UnsubscribeEvents(m_deviceEvents);
    m_deviceEvents = nullptr;
    if (channel->Reattach() != 0)
        return;
    channel->Device().SubscribeEvents(&InputThread::OnDeviceEvent, this, 4, &m_deviceEvents);
    m_adapter->Start();
    m_polled = false;
    // The tuning of the port as it was before the device went.
    if (m_tuning.kind != 0) {
        InputParamsRecord tuning = m_tuning;
        ApplyTuning(&tuning);
    }
}

// ---- status ----

void InputThread::PollState()
{
    m_polled = true;
    m_lastPollTick = m_ticks();
    {
        int32_t lock = 0, second = 0;
        if (m_adapter->GetLockState(lock, second)) {
            if (lock != m_lock) {
                // What the input holds when its lock goes was received under the lock: it is
                // still analysed (the last packets of a stream that played out).
                uint32_t held = 0;
                if (m_lock == 1 && m_adapter->GetAvailable(held))
                    m_lockedTail = held;
                m_lock = lock;
                m_changes |= InputStatusMsg::kLockChanged;
            }
            if (second != -1 && second != m_lock2) {
                m_lock2 = second;
                m_changes |= InputStatusMsg::kSecondStateChanged;
            }
        }
        PollT2Mi();
        int32_t symbolRate = -1;
        if (m_adapter->GetStatusValue(symbolRate) && symbolRate != m_symbolRate) {
            m_symbolRate = symbolRate;
            m_changes |= InputStatusMsg::kSymbolRateChanged;
        }
        if (m_adapter->GetKind() == Adapter::kHardware) {
            PollReceiver();
            if (const int32_t kind = m_adapter->GetErrorValue(); kind != 0) {
                m_overflowKind = kind;
                m_changes |= InputStatusMsg::kHardwareOverflow;
            }
        }
    }
}

void InputThread::PollT2Mi()
{
    const bool on = m_t2mi != nullptr;
    if (on != m_t2miOn) {
        m_t2miOn = on;
        m_receiver.Reset();
        m_changes |= InputStatusMsg::kReceiverValuesChanged | InputStatusMsg::kT2MiSwitched;
    }
    if (on) {
        const bool locked = m_t2mi->IsLocked();
        if (locked != m_t2miLock) {
            m_t2miLock = locked;
            m_changes |= InputStatusMsg::kT2MiLockChanged;
        }
        m_receiver.m_modType = 51;
        m_receiver.m_t2L1 = Zqapi::ZqDvbT2L1Data();
        m_t2mi->ReadL1(m_receiver.m_t2L1);
        m_receiver.m_selectedStreamId = m_t2mi->GetPlp();
        m_changes |= InputStatusMsg::kReceiverValuesChanged;
    } else if (m_t2miLock) {
        m_t2miLock = false;
        m_changes |= InputStatusMsg::kT2MiLockChanged;
    }
}

void InputThread::PollReceiver()
{
    ZqTsInputChannel* channel = HardwareChannel();
    if (channel == nullptr || !channel->IsOpen())
        return;
    if (m_tuning.kind == InputParamsRecord::kRf) {
        float mer = 0.0f, level = 0.0f;
        if (channel->ReadMerAndLevel(mer, level)) {
            if (std::isnan(mer)) {
                if (!std::isnan(m_mer)) {
                    m_mer = mer;
                    m_changes |= InputStatusMsg::kMerChanged;
                }
            } else {
                // The mean of the last samples; a jump of more than kMerJump starts afresh.
                if (!std::isnan(m_mer) && std::fabs(mer - m_mer) > kMerJump) {
                    m_merCount = 0;
                    m_merNext = 0;
                    m_merSum = 0.0;
                }
                if (m_merCount == kMerWindow)
                    m_merSum -= m_merWindow[m_merNext];
                else
                    ++m_merCount;
                m_merWindow[m_merNext] = mer;
                m_merNext = (m_merNext + 1) % kMerWindow;
                m_merSum += mer;
                const auto mean = static_cast<float>(m_merSum / static_cast<double>(m_merCount));
                if (std::isnan(m_mer) || mean != m_mer) {
                    m_mer = mean;
                    m_changes |= InputStatusMsg::kMerChanged;
                }
            }
            if (level != m_rfLevel && !(std::isnan(level) && std::isnan(m_rfLevel))) {
                m_rfLevel = level;
                m_changes |= InputStatusMsg::kRfLevelChanged;
            }
        }
    }
    if (!m_t2mi && channel->UpdateReceiverValues(m_receiver) != 0)
        m_changes |= InputStatusMsg::kReceiverValuesChanged;
}

void InputThread::StatusStep()
{
    if (!m_adapter || !m_adapter->IsOpen())
        return;
    uint32_t sample = 0;
    if (m_t2mi)
        sample = m_t2mi->IsLocked() ? m_t2mi->GetOutputRate() : 0;
    else
        m_adapter->GetRate(sample);

    const uint64_t now = m_ticks();
    if (!m_polled || now - m_lastPollTick >= kStatusPeriodMs)
        PollState();

    // Rate: a sliding mean of the samples; a jump restarts the mean so that it follows at once.
    if (std::llabs(static_cast<int64_t>(sample) - m_rate) > kRateJump) {
        m_rateFirst = 0;
        m_rateCount = 0;
        m_rateSum = 0;
    }
    if (m_rateWindow.size() != kRateWindow)
        m_rateWindow.assign(kRateWindow, 0);
    if (m_rateCount == kRateWindow) {
        m_rateSum -= m_rateWindow[m_rateFirst];
        m_rateFirst = (m_rateFirst + 1) % kRateWindow;
        --m_rateCount;
    }
    m_rateWindow[(m_rateFirst + m_rateCount) % kRateWindow] = sample;
    ++m_rateCount;
    m_rateSum += sample;
    const int64_t mean = static_cast<int64_t>(m_rateSum / m_rateCount);
    if (m_rate <= 0 || std::llabs(mean - m_rate) > 2) {
        m_rate = static_cast<int32_t>(mean);
        m_changes |= InputStatusMsg::kRateChanged;
    }

    // How far a file is read, or a capture replayed.
    double position = -1.0;
    if (m_adapter->GetKind() == Adapter::kFile)
        position = static_cast<AdapterFile&>(*m_adapter).GetPosition();
    else if (auto* capture = dynamic_cast<AdapterPcap*>(m_adapter.get()))
        position = capture->GetCaptureProgress();
    if (position >= 0.0 && static_cast<int64_t>(position * 1000) != static_cast<int64_t>(m_position * 1000)) {
        m_position = position;
        m_changes |= InputStatusMsg::kPositionChanged;
    }

    if (now - m_lastSendTick < kStatusSpacingMs || m_changes == 0)
        return;
    PostStatus(m_changes);
    m_changes = 0;
    m_lastSendTick = now;
}

void InputThread::PostStatus(uint32_t flags)
{
    if (m_handler == nullptr)
        return;
    auto* status = new InputStatusMsg;
    status->flags = flags;
    status->lock = m_lock == 1;
    status->secondState = m_lock2 == 1;
    status->rate = m_rate < 0 ? 0 : static_cast<uint32_t>(m_rate);
    status->position = m_position;
    status->symbolRate = m_symbolRate;
    status->mer = m_mer;
    status->rfLevel = m_rfLevel;
    status->overflowKind = (flags & InputStatusMsg::kHardwareOverflow) != 0 ? m_overflowKind : 0;
    status->receiver = m_receiver;
    status->t2miLock = m_t2miLock;
    status->t2miOn = m_t2miOn;
    if (!m_handler->Post(WM_APP_INPUT_STATUS, 0, AsParam(status)))
        delete status;
}

// ---- demodulator events ----

DemodEventRecord InputThread::MakeDemodEventRecord(int32_t type, int32_t p0, int32_t p1, int32_t p2)
{
    DemodEventRecord r;
    if (type == 0) {
        r.standard = 3;
        r.subType = 8;
        r.parameter = p2;
    } else if (type >= 3 && type <= 8) {
        const int32_t annex = p0 & 0xF;
        r.standard = annex == 2 ? 8 : annex == 3 ? 9 : annex == 1 ? 10 : -1;
        r.subType = type - 1;
        r.parameter = p2;
    } else if (type == 9) {
        const int32_t code = p1 & 0xF;
        r.standard = 6;
        r.bandwidth = code >= 1 && code <= 4 ? code + 4 : -1;
    } else if (type == 10) {
        r.standard = 0;
        r.subType = (p0 & 3) == 0 ? 9 : (p0 & 3) == 1 ? 10 : -1;
    } else if (type >= 32 && type <= 35) {
        r.standard = 5;
        r.subType = 8;
        r.parameter = p2;
    } else if (type == 69) {
        r.standard = 14;
    }
    return r;
}

void InputThread::DemodEvent(int64_t oldFreqHz, int32_t oldModType, int32_t oldPar0, int32_t oldPar1, int32_t oldPar2,
                             int64_t newFreqHz, int32_t newModType, int32_t newPar0, int32_t newPar1, int32_t newPar2)
{
    if (oldFreqHz == newFreqHz && oldModType == newModType && oldPar0 == newPar0 && oldPar1 == newPar1 &&
        oldPar2 == newPar2)
        return;
    if (m_handler == nullptr)
        return;
    auto* record = new DemodEventRecord(MakeDemodEventRecord(newModType, newPar0, newPar1, newPar2));
    if (oldFreqHz != newFreqHz)
        record->frequency = newFreqHz;
    if (!m_handler->Post(WM_APP_DEMOD_EVENT, 0, AsParam(record)))
        delete record;
}

// ---- messages ----

int32_t InputThread::OnMessage(const QueuedMessage& m)
{
    switch (m.id) {
    case WM_APP_SELECT_INPUT:
        return Open(FromParam<const std::u16string>(m.lParam));
    case WM_APP_SET_TUNING:
        return ApplyTuning(FromParam<InputParamsRecord>(m.lParam));
    case WM_APP_REQUEST_STATUS:
        PostStatus(InputStatusMsg::kLockChanged | InputStatusMsg::kSecondStateChanged | InputStatusMsg::kRateChanged);
        return 0;
    case WM_APP_CID_EVENT: {
        // Carrier-ID reception needs a hardware adapter; the event is ours: it goes on to the
        // adapter's receiver in shared ownership, or is freed.
        std::shared_ptr<CidWinEvent> event(FromParam<CidWinEvent>(m.lParam));
        // Network inputs are of the hardware kind too: only a device port has a receiver.
        auto* port = dynamic_cast<AdapterHw*>(m_adapter.get());
        if (port == nullptr)
            return -1;
        if (ICidReceiverHost* receiver = port->GetCidReceiver(); receiver && event)
            receiver->PostEvent(std::move(event));
        return 0;
    }
    case WM_APP_T2MI_REQUEST:
        if (const auto* request = FromParam<const T2MiRequest>(m.lParam))
            HandleT2MiRequest(*request);
        return 0;
    case WM_APP_ADAPTER_COMMAND:
        return m_adapter ? m_adapter->Command(FromParam<InputParamsRecord>(m.lParam)) : 0;
    case WM_APP_INPUT_FAILURE:
        if (auto* text = FromParam<std::u16string>(m.lParam)) {
            *text = m_failure;
            return 0;
        }
        return -1;
    default:
        return -1;
    }
}
