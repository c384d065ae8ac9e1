#include "Quillonview/app/InputSelection.h"

#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/StreamAnalysis.h"

#include <cstdint>
#include <filesystem>

void InputSelection::Line(const std::u16string& text, bool bringForward) const
{
    if (m_hooks.systemLine)
        m_hooks.systemLine(text, bringForward);
}

std::u16string InputSelection::NameOf(const std::u16string& url)
{
    // A file is named by its path, any other source by its URL.
    std::u16string path;
    if (SourceUrl::GetFilePath(url, path))
        return path;
    return url;
}

std::u16string InputSelection::Why(IMessageHandler* control)
{
    // What the input side was doing when the opening failed, and the device library's answer.
    std::u16string failure;
    if (control == nullptr || control->Send(WM_APP_INPUT_FAILURE, 0, AsParam(&failure)) != 0 || failure.empty())
        return {};
    return u" (" + failure + u")";
}

std::u16string InputSelection::TuningRefusedLine() const
{
    IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr;
    return u"ERROR: tuning refused: " + NameOf(m_source) + Why(control);
}

bool InputSelection::OpenInput(const std::u16string& sourceUrl, int32_t kind, bool changed, bool quiet)
{
    if (sourceUrl.empty())
        return false;
    changed = changed || sourceUrl != m_source;
    const int32_t kindBefore = m_kind;
    const bool opened = Open(sourceUrl, kind, changed, quiet);
    if (m_reachedControl && m_hooks.opened)
        m_hooks.opened(kindBefore, changed);
    return opened;
}

bool InputSelection::Open(const std::u16string& sourceUrl, int32_t kind, bool changed, bool quiet)
{
    m_reachedControl = false;
    // Asked: whatever is kept for the input's return goes whenever an opening is flagged changed.
    // The retry of a lost input reopens its own source flagged changed, which would drop the
    // decoding kept for it before the reopened stream's tables could start it again; so only
    // another source or another kind drops it here (the operator's choices drop it themselves).
    if ((sourceUrl != m_source || kind != m_kind) && m_hooks.replaced)
        m_hooks.replaced();
    if (changed || kind != m_kind) {
        if (kind != m_kind) {
            m_kind = kind;
            if (m_hooks.kindChanged)
                m_hooks.kindChanged(kind);
        }
    } else if ((m_state == kLost || m_state == kAwaiting) && quiet) {
        // The retries wait for their time; the operator's own choice of the source tries now.
        return false;
    } else if (m_state == kOpen) {
        return true;
    }

    // Only the source that was lost or awaited can come back; another one chosen after a failure
    // is a new input, not a reconnection.
    const bool sameSource = sourceUrl == m_source;
    if (!sameSource)
        m_adapterAway = false;
    m_source = sourceUrl;
    m_reachedControl = true;
    IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr;
    // Recording and tracing belong to the input that is replaced.
    m_recording = false;
    m_tracing = false;
    const int32_t result = control ? control->Send(WM_APP_SELECT_INPUT, uint64_t(kind), AsParam(&m_source)) : -1;
    const bool isFile = SourceUrl::IsFile(m_source);
    if (result == 0) {
        const int32_t old = m_state;
        m_state = kOpen;
        m_retries = kRetries;
        m_adapterAway = false;
        m_openFailed = false;
        if ((old == kLost || old == kAwaiting) && sameSource)
            Line(NameOf(m_source) + u" reconnected", true);
        else
            Line(u"Open: " + NameOf(m_source), false);
        return true;
    }
    if (result == kResultInUse) {
        m_state = kInUse;
        m_openFailed = false;
        Line(u"Error: " + NameOf(m_source) + u" already in use by another application", true);
        return false;
    }
    const std::u16string why = Why(control);
    if (!isFile) {
        if (m_state == kOpen)
            m_state = kLost;
        if (!quiet) {
            Line(u"ERROR: failed to open: " + NameOf(m_source) + why, true);
            m_state = kLost;
        }
        // A source whose adapter is away stays disconnected: the attempt could only fail.
        if (!m_adapterAway) {
            m_openFailed = true;
            m_failure = why;
        }
    } else {
        // A file that failed stays failed: it is not retried.
        m_state = kIdle;
        Line(u"ERROR: failed to open: " + NameOf(m_source) + why, true);
    }
    return false;
}

std::u16string InputSelection::LostText(const AdapterLabel& label) const
{
    if (m_openFailed)
        return label.GetName() + u" - failed to open" + m_failure;
    return label.GetDisconnectedText();
}

bool InputSelection::OpenFile(const std::u16string& path)
{
    if (path.empty()) {
        Line(u"File: No file specified", true);
        return false;
    }
    return OpenInput(SourceUrl::MakeFile(path), m_kind, false, false);
}

bool InputSelection::RetryInput()
{
    if (m_state != kLost && m_state != kAwaiting)
        return true;
    if (m_hooks.present && !m_hooks.present())
        return false;
    return OpenInput(m_source, m_kind, true, m_retries > 0);
}

bool InputSelection::RetryTimerElapsed()
{
    // A round that finds the input open again (its adapter came back in between) spends nothing.
    if (m_state != kLost && m_state != kAwaiting)
        return m_state == kOpen;
    if (m_retries <= 0)
        return false;
    --m_retries;
    return RetryInput();
}

bool InputSelection::AdapterListChanged(bool present, const std::u16string& goneText)
{
    if (!present) {
        if (m_state == kLost) {
            // A port that failed and then left is away now.
            m_adapterAway = true;
            m_openFailed = false;
        }
        if (m_state != kOpen)
            return false;
        if (m_hooks.lost)
            m_hooks.lost();
        m_state = kLost;
        m_adapterAway = true;
        m_openFailed = false;
        m_recording = false;
        m_tracing = false;
        if (IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr) {
            const std::u16string none;
            control->Send(WM_APP_SELECT_INPUT, uint64_t(m_kind), AsParam(&none));
        }
        Line(goneText, true);
        return false;
    }
    if (m_state == kLost || m_state == kAwaiting) {
        m_adapterAway = false;
        return RetryInput();
    }
    if (m_state == kInUse)
        return OpenInput(m_source, m_kind, false, m_retries > 0);
    return true;
}

bool InputSelection::StartRecording(const std::u16string& path)
{
    if (m_recording)
        return true;
    IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr;
    if (path.empty()) {
        Line(u"Selection of a record file failed", true);
        return false;
    }
    const std::u16string copy = path;
    if (control == nullptr || m_state != kOpen || control->Send(WM_APP_START_RECORDING, 0, AsParam(&copy)) != 0) {
        Line(u"Start recording failed (" + path + u")", true);
        return false;
    }
    m_recording = true;
    return true;
}

bool InputSelection::StopRecording(uint64_t* bytes)
{
    if (!m_recording)
        return false;
    uint64_t written = 0;
    if (IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr)
        control->Send(WM_APP_STOP_RECORDING, 0, AsParam(&written));
    m_recording = false;
    if (bytes)
        *bytes = written;
    return true;
}

uint64_t InputSelection::SizeLimit(int32_t maxSizeMb)
{
    // 9588 is the least common multiple of 188 and 204.
    if (maxSizeMb < 0)
        return 0;
    return uint64_t(maxSizeMb) * 1048576u / 9588u * 9588u;
}

bool InputSelection::TimeLimitPassed(uint32_t startMs, uint32_t nowMs, int32_t maxTimeSec)
{
    return maxTimeSec >= 0 && (nowMs - startMs) / 1000u > uint32_t(maxTimeSec);
}

uint64_t InputSelection::CutToSizeLimit(const std::u16string& path, int32_t maxSizeMb, uint64_t bytesWritten)
{
    std::error_code error;
    const std::filesystem::path file(path);
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error)
        return bytesWritten;
    const uint64_t limit = SizeLimit(maxSizeMb);
    if (size <= limit)
        return size;
    std::filesystem::resize_file(file, limit, error);
    return error ? size : limit;
}

bool InputSelection::StartTracing(const TracingRequest& request)
{
    if (m_tracing)
        return true;
    IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr;
    if (control == nullptr || m_state != kOpen)
        return false;
    Tr101290LogRequest r;
    r.profile = request.profile;
    r.text2 = request.baseFileName;
    r.text3 = request.logDirectory;
    r.flag = request.xmlFormat;
    if (control->Send(WM_APP_TR101290_START_LOG, 0, AsParam(&r)) < 0)
        return false;
    m_tracing = true;
    return true;
}

bool InputSelection::StopTracing()
{
    if (!m_tracing)
        return true;
    // A refusal leaves the log running; without a control thread nothing runs any more.
    if (IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr;
        control != nullptr && control->Send(WM_APP_TR101290_STOP_LOG, 0, 0) < 0)
        return false;
    m_tracing = false;
    return true;
}

std::u16string InputSelection::QueryLogPath() const
{
    Tr101290LogPathQuery query;
    if (IMessageHandler* control = m_hooks.control ? m_hooks.control() : nullptr)
        control->Send(WM_APP_TR101290_LOG_PATH, 0, AsParam(&query));
    return query.path;
}
