/*
 * Routes the messages of one thread between the main window and a pair of input objects, a reader
 * and the analyzer it feeds. Selecting another kind or source destroys the pair and builds a new
 * one through the factory provider; the remaining messages go to the analyzer, the reader, the
 * window or several of them. A message with a reply is handed on synchronously on most routes, a
 * posted one is queued at its target. Payloads travel as pointers in lParam, so a route must
 * settle who frees them when no target takes the message.
 */
#include "Quillonview/inputs/ControlThread.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/OttInput.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/inputs/TsInput.h"

// No pair exists yet: it is built on the first selection that names a kind and a source.
ControlThread::ControlThread(IMessageTarget* mainWindow, FactoryProvider factories)
    : ZqBaseThread("C-Thread", kControlThreadId), m_mainWindow(mainWindow), m_factories(std::move(factories))
{
}

ControlThread::~ControlThread()
{
    // The thread must have ended before the pair goes, since its message handler uses both
    // objects.
    Stop();
    DestroyPair();
}

// The three broadcast kinds share one factory, which is told the kind. Null means that the kind
// has no input here, and Rebuild then leaves the pair empty.
std::unique_ptr<InputFactory> ControlThread::DefaultFactories(int32_t kind)
{
    switch (kind) {
    case kInputKindDvb:
    case kInputKindAtsc:
    case kInputKindIsdb:
        return std::make_unique<TsInputFactory>(nullptr, kind);
    case kInputKindOtt:
        return std::make_unique<OttInputFactory>();
    case kInputKindAtsc3:
    case kInputKindAtsc3Korean:
        return std::make_unique<Atsc3InputFactory>();
    case kInputKindSmpte2110:
        return std::make_unique<Smpte2110nputFactory>();
    default:
        // DVB-RCS has no input; DAB brings its factory with its subsystem.
        return nullptr;
    }
}

// ---- the pair ----

void ControlThread::DestroyPair()
{
    // The reader writes into the analyzer's ring: it goes first.
    m_reader.reset();
    m_analyzer.reset();
}

void ControlThread::Rebuild()
{
    // The old pair goes before the checks, so every early return below leaves no pair, and
    // messages meant for it are answered with -1.
    DestroyPair();
    if (m_kind == kInputKindNone || m_source.empty())
        return;
    std::unique_ptr<InputFactory> factory = m_factories ? m_factories(m_kind) : nullptr;
    if (!factory)
        return;
    m_analyzer = factory->CreateAnalyzer(this);
    // The reader is given a plain pointer to the analyzer, so it is created second and not at all
    // without one.
    if (m_analyzer)
        m_reader = factory->CreateReader(this, m_analyzer.get());
}

// ---- routing ----

int32_t ControlThread::Pass(IMessageHandler* target, const QueuedMessage& m)
{
    // -1 stands for a missing target as well as for a refused post; callers that own a payload
    // take it as the sign to free it.
    if (target == nullptr)
        return -1;
    // Someone is waiting for the answer, so the target handles the message now and its own result
    // goes back. A posted message yields just 0 for queued.
    if (m.reply != nullptr)
        return target->Send(m.id, m.wParam, m.lParam);
    return target->Post(m.id, m.wParam, m.lParam) ? 0 : -1;
}

// A successful post hands the payload over to the window, so the caller must not touch it
// afterwards.
void ControlThread::ToWindow(uint32_t id, uint64_t wParam, uint64_t lParam)
{
    if (m_mainWindow == nullptr || !m_mainWindow->PostMessage(id, wParam, static_cast<int64_t>(lParam)))
        // A window that is gone or refuses leaves the payload with us.
        FreeMessagePayload(id, lParam);
}

int32_t ControlThread::OnMessage(const QueuedMessage& m)
{
    // The selection first.
    if (m.id == WM_APP_SELECT_INPUT && m.lParam != 0) {
        const auto& source = *FromParam<const std::u16string>(m.lParam);
        const int32_t kind = static_cast<int32_t>(m.wParam);
        // Selecting what is already running keeps the pair and its state; a change of either value
        // replaces both objects.
        if (kind != m_kind || source != m_source) {
            m_kind = kind;
            m_source = source;
            Rebuild();
        }
    } else if (m.id == WM_APP_SET_INPUT_KIND && m.lParam != 0) {
        // The kind is noted without a rebuild, and the message itself still travels to both
        // objects below.
        m_kind = *FromParam<const int32_t>(m.lParam);
    }

    // Fetched only now, because a rebuild above replaces both objects and would leave earlier
    // pointers dangling.
    IMessageHandler* analyzer = m_analyzer.get();
    IMessageHandler* reader = m_reader.get();
    switch (m.id) {
    // To the processing object.
    case WM_APP_START_RECORDING:
    case WM_APP_STOP_RECORDING:
    case WM_APP_RESET_ANALYSIS:
    case WM_APP_SET_DECODER_FEED:
    case WM_APP_CLEAR_DECODER_FEED:
    case WM_APP_PCR_PID:
    case WM_APP_BITRATE_SETTING:
    case WM_APP_TR101290_START_LOG:
    case WM_APP_TR101290_STOP_LOG:
    case WM_APP_DROP_BUFFERED:
    case WM_APP_ANALYSIS_OPTION:
    case WM_APP_TR101290_LOG_PATH:
    case WM_APP_TR101290_PROFILE:
    case WM_APP_TR101290_RESET:
    case WM_APP_INPUT_PARAMS_CHANGED:
    case WM_APP_ATSC3_READER_DATA:
    case WM_APP_DAB_SELECT_1:
    case WM_APP_DAB_SELECT_2: {
        const int32_t result = Pass(analyzer, m);
        // A posted payload that found no taker would be lost; the receiver's records are freed.
        if (result == -1 && m.reply == nullptr)
            FreeMessagePayload(m.id, m.lParam);
        return result;
    }

    // To the input object.
    case WM_APP_SELECT_INPUT:
    // The selection arrives here after any rebuild, so a reader just built receives its source
    // through the same message, and an unchanged one receives it again.
    case WM_APP_INPUT_1C:
    case WM_APP_REQUEST_STATUS:
    case WM_APP_DAB_READER_CONTROL:
    case WM_APP_ADAPTER_COMMAND:
    // One identifier past the protocol's last: the opening's result codes say only that an input
    // failed, and the message bar says what failed and the device library's answer.
    case WM_APP_INPUT_FAILURE:
        return Pass(reader, m);

    // To the main window.
    case WM_APP_RECORDING_SIZE:
    case WM_APP_SNAPSHOT_DONE:
    case WM_APP_SYNC_STATE:
    case WM_APP_LOG:
    case WM_APP_PCR_MEASUREMENT:
    case WM_APP_TR101290_INDICATOR:
    case WM_APP_INPUT_KIND_APPLIED:
    case WM_APP_WINDOW_26:
    case WM_APP_DEMOD_EVENT:
    case WM_APP_ATSC3_SNAPSHOT:
    case WM_APP_SMPTE2110_SNAPSHOT:
    case WM_APP_WINDOW_30:
    case WM_APP_WINDOW_31:
    case WM_APP_WINDOW_32:
    case WM_APP_DEPI_INFO:
    case WM_APP_DAB_RESULT_1:
    case WM_APP_DAB_RESULT_2:
        // The answer is 0 even when the window refused, as ToWindow has then freed the payload.
        ToWindow(m.id, m.wParam, m.lParam);
        return 0;

    case WM_APP_INPUT_RATE:
    case WM_APP_SIGNAL_DETECTED:
    case WM_APP_SIGNAL_LOST:
        if (analyzer != nullptr)
            analyzer->Post(m.id, m.wParam, m.lParam);
        ToWindow(m.id, m.wParam, m.lParam);
        return 0;

    case WM_APP_SNAPSHOT_REQUEST:
        // This is posted even when the sender waits: 0 says that the analyzer queued the request,
        // not that the snapshot is done.
        if (analyzer != nullptr && analyzer->Post(m.id, m.wParam, m.lParam))
            return 0;
        FreeMessagePayload(m.id, m.lParam);
        return -1;

    case WM_APP_SET_INPUT_KIND:
    case WM_APP_SET_TUNING: {
        // The kind always travels synchronously, so both objects hold it before anything else.
        const bool send = m.id == WM_APP_SET_INPUT_KIND || m.reply != nullptr;
        int32_t result = -1;
        if (analyzer != nullptr)
            result = send ? analyzer->Send(m.id, m.wParam, m.lParam) : (analyzer->Post(m.id, m.wParam, m.lParam) ? 0 : -1);
        // With both objects present the reader's result replaces the analyzer's: -1 from the
        // analyzer and 0 from the reader give 0. Without a pair the result stays -1.
        if (reader != nullptr)
            result = send ? reader->Send(m.id, m.wParam, m.lParam) : (reader->Post(m.id, m.wParam, m.lParam) ? 0 : -1);
        return result;
    }

    case WM_APP_T2MI_REQUEST:
        // Sent even when the message came in posted, so the reader has dealt with it before the
        // next message is taken.
        return reader != nullptr ? reader->Send(m.id, m.wParam, m.lParam) : -1;

    case WM_APP_CID_EVENT:
        // The range test relies on the broadcast kinds being numbered in a row. For other kinds,
        // or without a reader, the payload is freed below.
        if (m_kind >= kInputKindDvb && m_kind <= kInputKindIsdb && reader != nullptr) {
            const int32_t result = Pass(reader, m);
            if (result == -1 && m.reply == nullptr)
                FreeMessagePayload(m.id, m.lParam);
            return result;
        }
        FreeMessagePayload(m.id, m.lParam);
        return -1;

    case WM_APP_INPUT_STATUS: {
        if (m.lParam == 0)
            return -1;
        const auto* status = FromParam<const InputStatusMsg>(m.lParam);
        // The analyzer is served first and gets plain values, because the record belongs to the
        // window once ToWindow has posted it. A record with both flags set and lock true gives the
        // analyzer the rate, then the signal-detected message.
        if (analyzer != nullptr) {
            if (status->flags & InputStatusMsg::kRateChanged)
                analyzer->Post(WM_APP_INPUT_RATE, status->rate, 0);
            if (status->flags & InputStatusMsg::kLockChanged)
                analyzer->Post(status->lock ? WM_APP_SIGNAL_DETECTED : WM_APP_SIGNAL_LOST, 0, 0);
        }
        ToWindow(WM_APP_INPUT_STATUS, 0, m.lParam);
        return 0;
    }

    case WM_APP_FORWARD: {
        // Two allocations are involved: the envelope, which ends here in either case, and the
        // inner value, which goes to the window or is freed. Freeing the inner value reads the
        // envelope, so the delete comes last.
        auto* record = FromParam<ForwardedNotification>(m.lParam);
        if (record != nullptr) {
            // A window that is gone or refuses (closing) leaves the inner record with us.
            if (m_mainWindow == nullptr ||
                !m_mainWindow->PostMessage(record->innerId, 0, static_cast<int64_t>(record->innerValue)))
                FreeForwardedValue(*record);
            delete record;
        }
        // -1 is the answer here even after a successful delivery, so it does not tell the sender
        // that the forwarding failed.
        return -1;
    }

    case WM_APP_T2MI_STATUS:
        ToWindow(m.id, m.wParam, m.lParam);
        return -1;

    default:
        return -1;
    }
}
