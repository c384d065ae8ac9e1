#pragma once
// The main window's road from the operator's choice of input to a running input: it tells the
// control thread which source to open, keeps the retry state of the input, writes the outcome of
// every attempt to the message bar, and starts and stops recording and TR 101 290 tracing of the
// running input. No window is needed: the frame gives it the control thread and the message-bar
// lines, and keeps the dialogs (file choice) to itself.

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <cstdint>
#include <functional>
#include <string>

class InputSelection {
public:
    enum RetryState : int32_t { kIdle = 0, kOpen = 1, kLost = 2, kAwaiting = 3, kInUse = 4 };
    static constexpr int32_t kRetries = 4;
    // The control thread's answer to a selection when the adapter belongs to another program.
    static constexpr int32_t kResultInUse = 4099;

    struct Hooks {
        // The control thread; none answers every request with a failure.
        std::function<IMessageHandler*()> control;
        // A line for the message bar's System list; `bringForward` makes its tab active.
        std::function<void(const std::u16string& text, bool bringForward)> systemLine;
        // The input kind of the application changed to the given one.
        std::function<void(int32_t kind)> kindChanged;
        // An opening went to the control thread (whatever its outcome) or only changed the kind
        // within the running source's family: the parameters follow the input. `kindBefore` is
        // the kind before the call; `changed` tells a new source.
        std::function<void(int32_t kindBefore, bool changed)> opened;
        // Whether the current source's adapter is in the adapter list; none counts as present.
        std::function<bool()> present;
        // An open input's adapter left: called before the input is closed (decoding is kept for
        // the input's return).
        std::function<void()> lost = nullptr;
        // An opening of another source or another kind than the current one: what was kept for
        // the return of the current input is dropped.
        std::function<void()> replaced = nullptr;
    };

    explicit InputSelection(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // Kinds of one family share their recent files and adapters: {0-3}, {4}, {5, 6}, {7}, {8}.
    static bool SameFamily(int32_t a, int32_t b) { return StandardFamily(a) == StandardFamily(b); }

    // Opens `sourceUrl` as input kind `kind`. True when the control thread opened the source (or
    // it is already open). `quiet` keeps a failure of a non-file source out of the message bar;
    // a source that is lost or awaited is tried again only when not quiet (the operator chose it
    // again; the retries come quiet). A failure's line says what failed, as the input tells it.
    bool OpenInput(const std::u16string& sourceUrl, int32_t kind, bool changed, bool quiet);
    // Opens a file (transport stream or packet capture) by its path.
    bool OpenFile(const std::u16string& path);
    // A source whose adapter is not there: it becomes the current source, awaited, and is tried
    // on the retries.
    void Await(const std::u16string& sourceUrl, int32_t kind)
    {
        m_source = sourceUrl;
        m_kind = kind;
        m_state = kAwaiting;
        m_retries = kRetries;
        m_adapterAway = true;
        m_openFailed = false;
    }
    // Opens a lost or awaited source again when its adapter is present; true when nothing was to
    // do or it reopened. The retries left only decide how a failure is taken: quietly while some
    // are left, on the message bar when none is (the adapter came back after they were spent).
    bool RetryInput();
    // The retry timer ran out: while the input is lost or awaited and retries are left, one fewer
    // and the input tried again (RetryInput); false when none was left or the input did not
    // reopen. An input that is open already spends none (true).
    bool RetryTimerElapsed();
    // The adapter list changed; `present` tells whether the current source's adapter is still in
    // it. An open input whose adapter left is closed (an empty source goes to the control thread),
    // becomes lost and `goneText` goes to the message bar, brought forward; a lost or awaited
    // source whose adapter is there is tried again (RetryInput), one that was in use by another
    // application is opened once more. True when nothing was to do or the input was reopened.
    bool AdapterListChanged(bool present, const std::u16string& goneText);

    // Recording of the running input to `path`. False when the recording did not start (no path,
    // no control thread, or the processing side refused).
    bool StartRecording(const std::u16string& path);
    // Stops a recording; false when none was running. `bytes` receives the bytes written.
    bool StopRecording(uint64_t* bytes = nullptr);

    // The limits of the record settings' modes (1 maximum time, 2 maximum size).
    // The length a size-limited recording is cut to: maxSizeMb MiB rounded down to a whole number
    // of both 188- and 204-byte packets (a multiple of 9588); 0 for a negative size.
    static uint64_t SizeLimit(int32_t maxSizeMb);
    // Whether a recording started at `startMs` has run for more whole seconds than maxTimeSec, on
    // 32-bit millisecond ticks (which wrap); never for a negative maxTimeSec.
    static bool TimeLimitPassed(uint32_t startMs, uint32_t nowMs, int32_t maxTimeSec);
    // Cuts a record file that is longer than the size limit to it. The length the recording has
    // afterwards: the limit when it was cut, else the file's length, and `bytesWritten` when the
    // file cannot be read.
    static uint64_t CutToSizeLimit(const std::u16string& path, int32_t maxSizeMb, uint64_t bytesWritten);

    struct TracingRequest {
        std::u16string profile;
        std::u16string baseFileName;
        std::u16string logDirectory;
        bool xmlFormat = false;
    };
    bool StartTracing(const TracingRequest& request);
    bool StopTracing();
    // The path of the log file being written (empty when the processing side has none).
    std::u16string QueryLogPath() const;

    // " (what failed: the device library's answer)" of the input's last opening or tuning, as
    // the input side tells it; empty when it cannot tell.
    static std::u16string Why(IMessageHandler* control);
    // The line for a tuning of the open input that the input refused.
    std::u16string TuningRefusedLine() const;

    // The text of a lost or awaited input for the information views: for a source that could not
    // be opened, the adapter's name, " - failed to open" and what failed; for one whose adapter is
    // away, the adapter's disconnected text.
    std::u16string LostText(const AdapterLabel& label) const;

    int32_t State() const { return m_state; }
    int32_t RetriesLeft() const { return m_retries; }
    int32_t Kind() const { return m_kind; }
    const std::u16string& Source() const { return m_source; }
    bool IsRecording() const { return m_recording; }
    bool IsTracing() const { return m_tracing; }
    void SetKind(int32_t kind) { m_kind = kind; }

private:
    bool Open(const std::u16string& sourceUrl, int32_t kind, bool changed, bool quiet);
    void Line(const std::u16string& text, bool bringForward) const;
    static std::u16string NameOf(const std::u16string& url);

    Hooks m_hooks;
    int32_t m_state = kIdle;
    int32_t m_retries = 0;
    int32_t m_kind = 0;
    std::u16string m_source;
    bool m_recording = false;
    bool m_tracing = false;
    bool m_reachedControl = false;   // the last opening got past the same-source checks
    // Why the source is lost: its adapter left (or has not come yet), or it could not be opened
    // (then " (what failed: the device library's answer)", empty when the input cannot tell).
    bool m_adapterAway = false;
    bool m_openFailed = false;
    std::u16string m_failure;
};
