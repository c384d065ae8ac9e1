#include "Quillonview/inputs/InputThread.h"

#include "Quillonview/inputs/AdapterFile.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/AdapterPcap.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <algorithm>
#include <cmath>

InputThread::InputThread(RawByteBuffer& ring, IMessageHandler* handler, TickSource ticks)
    : ZqBaseThread("I-Thread", kInputThreadId), m_handler(handler), m_ring(ring), m_ticks(std::move(ticks))
{
}

InputThread::~InputThread()
{
    Stop();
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
    CloseAdapter();
}

void InputThread::OnIdle()
{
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

void InputThread::CloseAdapter()
{
    m_adapterSignals = false;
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
    m_lock2 = 255;
    m_mer = -1.0f;
    m_rfLevel = -1.0f;
}

// ---- opening ----

int32_t InputThread::Open(const std::u16string* source)
{
    m_receiver.Reset();
    CloseAdapter();
    if (source == nullptr || source->empty())
        return kOpenEmptySource;
    m_source = *source;
    std::unique_ptr<Adapter> adapter;
    if (SourceUrl::IsCapture(m_source))
        adapter = std::make_unique<AdapterPcap>(m_handler);
    else if (SourceUrl::IsFile(m_source))
        adapter = std::make_unique<AdapterFile>(m_ticks);
    else if (AdapterNetwork::IsNetworkUrl(m_source))
        adapter = std::make_unique<AdapterNetwork>(m_handler);
    // Hardware ports come with the device library.
    if (!adapter)
        return kOpenFailed;
    const int32_t result = adapter->Open(m_source);
    if (result != 0)
        return result == 4104 ? kOpenInUse : kOpenFailed;
    m_adapter = std::move(adapter);
    ResetMeasurements();
    m_adapterSignals = m_adapter->SetDataSignal(&InputThread::OnAdapterData, this);
    m_adapter->Start();
    return 0;
}

int32_t InputThread::ApplyTuning(const InputParamsRecord* record)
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
        ok = m_adapter->SetDemodParams(record->rf, changed);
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
    uint32_t available = 0;
    if (!m_adapter->GetAvailable(available) || available < kMinRead)
        return;
    const uint32_t free = m_ring.GetFree();
    if (m_lock != 1) {
        // Nothing is analysed before the input reports lock.
        const uint32_t n = std::min(available, kChunk) & ~3u;
        m_adapter->Read(m_chunk.data(), n);
        return;
    }
    if (free < kMinRead) {
        if (available < kChunk)
            return;
        m_adapter->Read(m_chunk.data(), kChunk);
        PostLog(u"WARNING: Overflow of internal buffer detected");
        if (m_handler != nullptr)
            m_handler->Post(WM_APP_DROP_BUFFERED, 0, 0);
        return;
    }
    const uint32_t n = (std::min(free, available) - kWriteMargin) & ~3u;
    const RawByteBuffer::Position w = m_ring.WritePoint();
    const size_t toEnd = w.ToEnd();
    if (toEnd < n) {
        if (!m_adapter->Read(w.pos, static_cast<uint32_t>(toEnd)))
            return;
        if (!m_adapter->Read(w.begin, n - static_cast<uint32_t>(toEnd)))
            return;
    } else if (!m_adapter->Read(w.pos, n)) {
        return;
    }
    m_ring.AdvanceWrite(n);
}

// ---- status ----

void InputThread::StatusStep()
{
    if (!m_adapter || !m_adapter->IsOpen())
        return;
    uint32_t sample = 0;
    m_adapter->GetRate(sample);

    const uint64_t now = m_ticks();
    if (!m_polled || now - m_lastPollTick >= kStatusPeriodMs) {
        m_polled = true;
        m_lastPollTick = now;
        int32_t lock = 0, second = 0;
        if (m_adapter->GetLockState(lock, second)) {
            if (lock != m_lock) {
                m_lock = lock;
                m_changes |= InputStatusMsg::kLockChanged;
            }
            if (second != -1 && second != m_lock2) {
                m_lock2 = second;
                m_changes |= InputStatusMsg::kSecondStateChanged;
            }
        }
        int32_t symbolRate = -1;
        if (m_adapter->GetStatusValue(symbolRate) && symbolRate != m_symbolRate) {
            m_symbolRate = symbolRate;
            m_changes |= InputStatusMsg::kSymbolRateChanged;
        }
        if (m_adapter->GetKind() == Adapter::kHardware && m_adapter->GetErrorValue() != 0)
            m_changes |= InputStatusMsg::kHardwareOverflow;
    }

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
    status->receiver = m_receiver;
    if (!m_handler->Post(WM_APP_INPUT_STATUS, 0, AsParam(status)))
        delete status;
}

// ---- messages ----

int32_t InputThread::OnMessage(const QueuedMessage& m)
{
    switch (m.id) {
    case WM_APP_SELECT_INPUT:
        return Open(FromParam<const std::u16string>(m.lParam));
    case WM_APP_SET_TUNING:
        return ApplyTuning(FromParam<const InputParamsRecord>(m.lParam));
    case WM_APP_REQUEST_STATUS:
        PostStatus(InputStatusMsg::kLockChanged | InputStatusMsg::kSecondStateChanged | InputStatusMsg::kRateChanged);
        return 0;
    case WM_APP_CID_EVENT:
        // Carrier-ID reception needs a hardware adapter; the event is ours to free.
        delete FromParam<CidWinEvent>(m.lParam);
        return m_adapter && m_adapter->GetKind() != Adapter::kHardware ? -1 : 0;
    case WM_APP_T2MI_REQUEST:
        // T2-MI decoding comes with the device library's software demodulator; without it the
        // decoder cannot be created and decoding stays off, which the operator is told.
        if (const auto* request = FromParam<const T2MiRequest>(m.lParam); request != nullptr && request->enable)
            PostLog(u"T2-MI decoding is not available: the software T2-MI demodulator of the device library is "
                    u"missing, the input is analysed as it is");
        return 0;
    case WM_APP_ADAPTER_COMMAND:
        return m_adapter ? m_adapter->Command(FromParam<InputParamsRecord>(m.lParam)) : 0;
    default:
        return -1;
    }
}
