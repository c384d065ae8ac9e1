#pragma once
// What the main window's status bar shows, decided without a window: the lock or signal state
// with its icon, the device and detail texts, the media standard and which panes are visible.
// The bar widget only draws what this says.

#include <cstdint>
#include <string>

class CQvxOptions;

// The state icons, by the type the bar uses.
enum class StatusIcon { Idle = 0, Bad = 1, Good = 2, Disconnected = 3 };

struct StatusText {
    std::u16string text;
    StatusIcon icon = StatusIcon::Idle;
    bool operator==(const StatusText&) const = default;
};

// The input state the bar reads from the main frame.
struct StatusInputState {
    int32_t paramsKind = -1;         // kind of the current input parameters (4 ATSC 3.0 RF, 8 SMPTE 2110, ...)
    int32_t modStandard = -1;        // 12: carrier-ID mode
    int32_t retryState = 0;          // 0 idle, 1 open, 2 lost, 3 awaiting, 4 in use
    bool signal = false;
    bool synchronised = false;
    bool invertedAsi = false;
    uint32_t packetSize = 188;
    // The current adapter.
    bool hasAdapter = false;
    bool adapterIsFile = false;
    bool adapterDisconnected = false;
    bool adapterHasIpCap = false;
    std::u16string fileName;
    std::u16string portText;
    std::u16string detailText;
};

// Indicator ids of the panes, in order.
enum StatusPaneId : uint32_t {
    kPaneMessage = 0,
    kPaneState = 3010,
    kPaneRate = 3014,
    kPaneStandard = 3015,
    kPaneDetail = 3003,
    kPaneDevice = 3013,
};

struct StatusPaneVisibility {
    bool state = true, rate = true, detail = true, device = true;
    bool operator==(const StatusPaneVisibility&) const = default;
};

class StatusBarModel {
public:
    // Pane 3010.
    static StatusText StateText(const StatusInputState& s);
    // Panes 3013 (device) and 3003 (detail); hwUrl/hasIp/atsc3Mode from the device settings,
    // inputKind the application's input kind.
    static std::pair<std::u16string, std::u16string> InputTexts(const StatusInputState& s, int32_t inputKind,
                                                                const std::u16string& hwUrl, bool hasIp,
                                                                int32_t atsc3InputMode);
    // Pane 3015: an empty text stands for the input kind's name.
    static std::u16string StandardText(const std::u16string& text, int32_t inputKind, int32_t ottKind);
    // Pane 3014: "%sbps / %s%%" with the total grouped by threes with full stops.
    static std::u16string RateText(bool signal, uint32_t total, uint32_t used);
    // The visibility after options change; unchanged (nullopt-like: returns `current`) unless
    // forced or the standard's name changed.
    static StatusPaneVisibility VisibilityFor(const StatusPaneVisibility& current, int32_t oldStandard,
                                              int32_t newStandard, bool force, int32_t paramsKind);
};
