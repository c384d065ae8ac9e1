#pragma once
// The numbers of every message that crosses threads. They keep their window-message values
// (WM_APP = 0x8000) because the GUI side receives the same numbers as queued window events.

#include <cstdint>

// A pointer carried in a message's parameter, and back.
inline uint64_t AsParam(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

template <typename T>
T* FromParam(uint64_t lParam)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(lParam));
}

constexpr uint32_t WM_APP = 0x8000;

enum AppMessage : uint32_t {
    WM_APP_WAKEUP = WM_APP + 0x01,              // wake-up posted by Stop to the thread itself
    WM_APP_START_RECORDING = WM_APP + 0x02,     // lParam: const std::u16string* path (sender's)
    WM_APP_STOP_RECORDING = WM_APP + 0x03,      // lParam: uint64_t* receiving the bytes written (sender's)
    WM_APP_RECORDING_SIZE = WM_APP + 0x04,      // lParam: RecordingSize* (main window frees)
    WM_APP_SELECT_INPUT = WM_APP + 0x05,        // wParam: kind; lParam: const std::u16string* source (sender's)
    WM_APP_INPUT_RATE = WM_APP + 0x07,          // wParam: rate in bit/s
    WM_APP_SIGNAL_DETECTED = WM_APP + 0x08,
    WM_APP_SIGNAL_LOST = WM_APP + 0x09,
    WM_APP_SNAPSHOT_REQUEST = WM_APP + 0x0A,    // lParam: SnapshotRequest* (processing object frees)
    WM_APP_SNAPSHOT_DONE = WM_APP + 0x0B,
    WM_APP_RESET_ANALYSIS = WM_APP + 0x0C,
    WM_APP_SET_DECODER_FEED = WM_APP + 0x0E,    // lParam: DecoderFeedRecord* (processing thread frees)
    WM_APP_CLEAR_DECODER_FEED = WM_APP + 0x0F,
    WM_APP_SYNC_STATE = WM_APP + 0x10,          // wParam: 0 none, 1 188-byte, 2 204-byte packets
    WM_APP_LOG = WM_APP + 0x11,                 // lParam: LogRecord* (main window frees)
    WM_APP_PCR_PID = WM_APP + 0x12,             // lParam: PcrPidSelection* (processing thread frees)
    WM_APP_PCR_MEASUREMENT = WM_APP + 0x13,     // lParam: PcrMeasurement* (main window frees)
    WM_APP_BITRATE_SETTING = WM_APP + 0x14,     // lParam: BitrateSetting* (sender's)
    WM_APP_TR101290_INDICATOR = WM_APP + 0x15,  // wParam: indicator 0..26
    WM_APP_TR101290_START_LOG = WM_APP + 0x16,  // lParam: Tr101290LogRequest* (sender's)
    WM_APP_TR101290_STOP_LOG = WM_APP + 0x17,
    WM_APP_DROP_BUFFERED = WM_APP + 0x18,
    WM_APP_SET_INPUT_KIND = WM_APP + 0x19,      // lParam: const int32_t* kind (sender's)
    WM_APP_ANALYSIS_OPTION = WM_APP + 0x1A,     // lParam: const int32_t[2] (sender's)
    WM_APP_INPUT_KIND_APPLIED = WM_APP + 0x1B,  // wParam: kind
    WM_APP_INPUT_1C = WM_APP + 0x1C,            // routed to the input object; no sender
    WM_APP_SET_TUNING = WM_APP + 0x1D,          // lParam: InputParamsRecord* (sender's)
    WM_APP_TR101290_LOG_PATH = WM_APP + 0x21,   // lParam: Tr101290LogPathQuery* (sender's)
    WM_APP_REQUEST_STATUS = WM_APP + 0x22,
    WM_APP_INPUT_STATUS = WM_APP + 0x23,        // lParam: InputStatusMsg* (main window frees)
    WM_APP_TR101290_PROFILE = WM_APP + 0x24,    // lParam: const std::u16string* name (sender's)
    WM_APP_TR101290_RESET = WM_APP + 0x25,      // wParam: indicator 0..26, 27 for all
    WM_APP_WINDOW_26 = WM_APP + 0x26,           // routed to the main window; no sender
    WM_APP_DEMOD_EVENT = WM_APP + 0x27,         // lParam: DemodEventRecord* (main window frees)
    WM_APP_INPUT_PARAMS_CHANGED = WM_APP + 0x29,
    WM_APP_ADAPTERS_FOUND = WM_APP + 0x2A,      // posted to the main window directly
    WM_APP_ADAPTERS_CHANGED = WM_APP + 0x2B,    // posted to the main window directly
    WM_APP_ATSC3_READER_DATA = WM_APP + 0x2C,
    WM_APP_ATSC3_SNAPSHOT = WM_APP + 0x2D,      // lParam: Atsc3 snapshot (main window frees)
    WM_APP_SMPTE2110_SNAPSHOT = WM_APP + 0x2E,  // lParam: stream list (main window frees)
    WM_APP_WINDOW_30 = WM_APP + 0x30,           // routed to the main window; no sender
    WM_APP_WINDOW_31 = WM_APP + 0x31,
    WM_APP_WINDOW_32 = WM_APP + 0x32,
    WM_APP_DEPI_INFO = WM_APP + 0x33,           // lParam: DepiInfo* (main window frees)
    WM_APP_FORWARD = WM_APP + 0x34,             // lParam: ForwardedNotification* (control thread frees)
    WM_APP_CID_EVENT = WM_APP + 0x35,           // lParam: CidWinEvent* (input thread frees)
    WM_APP_T2MI_STATUS = WM_APP + 0x36,         // lParam: T2MiStatus* (main window frees)
    WM_APP_T2MI_REQUEST = WM_APP + 0x37,        // lParam: T2MiRequest* (sender's)
    WM_APP_DAB_RESULT_1 = WM_APP + 0x38,
    WM_APP_DAB_RESULT_2 = WM_APP + 0x39,
    WM_APP_DAB_SELECT_1 = WM_APP + 0x3A,
    WM_APP_DAB_SELECT_2 = WM_APP + 0x3B,
    WM_APP_DAB_READER_CONTROL = WM_APP + 0x3C,
    WM_APP_OTT_SEEKBAR = WM_APP + 0x3D,         // posted to the main window directly
    WM_APP_ADAPTER_COMMAND = WM_APP + 0x3E,     // lParam: adapter command record (sender's)
    WM_APP_INPUT_FAILURE = WM_APP + 0x3F,       // lParam: std::u16string* (sender's): why the input's
                                                // last opening or tuning failed, empty when unknown
    // Carrier-ID reception, relayed to the main window: lParam carries the value itself.
    WM_APP_CID_SEARCH_RUNNING = WM_APP + 0x2E2, // lParam: non-zero while the search runs
    WM_APP_CID_PROGRESS = WM_APP + 0x2E3,       // lParam: progress 0-100
    WM_APP_CID_FOUND = WM_APP + 0x2E4,          // lParam: carriers found
    // Output-bar lines of the carrier-ID reception, taken as WM_APP_LOG is.
    WM_APP_CID_LOG = WM_APP + 0x2EE,            // lParam: LogRecord* (main window frees)
    WM_APP_CID_LOG_2 = WM_APP + 0x2EF,          // lParam: LogRecord* (main window frees)
};

// Thread numbers shown in fatal errors.
constexpr int32_t kInputThreadId = 6001;
constexpr int32_t kProcThreadId = 6002;
constexpr int32_t kControlThreadId = 6003;
