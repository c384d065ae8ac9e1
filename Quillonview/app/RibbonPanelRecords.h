#pragma once
// The parameter records that the main window hands to the panels of the Home slots (mode,
// settings, media control, T2-MI), the bit-rate profile panel and the TR 101 290, Recording and
// View categories: what they show, and where they write what the operator chose.

#include "Quillonview/app/GuiParamsT2Mi.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/RibbonModel.h"

#include <cstdint>
#include <functional>
#include <vector>

// A monitor of the main frame's list: its full rectangle.
struct MonitorInfo {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// The decoding state the decoding records share (32972, the media control panel's start/stop
// button, and the Decoding category).
// The record's value says what it asks of the monitor combo: 1 show, 2 take back.
struct RibbonCmdParamDecodeBase : RibbonCmdParam {
    explicit RibbonCmdParamDecodeBase(int32_t kind = 5, int32_t value = 0) : RibbonCmdParam(kind, value) {}
    int32_t decoding = 0;         // the document's decoding state
    bool fullScreen = false;      // the options' full-screen flag
    int32_t monitor = -1;         // the options' full-screen monitor (-1: the other display)
    const std::vector<MonitorInfo>* monitors = nullptr;
};


// A playback position (33061: time, 33062: fraction).
struct RibbonCmdParamSeekBar : RibbonCmdParam {
    static constexpr std::int32_t kKind = 6;
    RibbonCmdParamSeekBar() : RibbonCmdParam(kKind) {}
    std::int64_t position = -1;   // whole seconds, -1 unknown
    std::int64_t duration = -1;   // seconds, -1 unknown, 0 keeps the one shown
    double fraction = -1.0;       // 0 to 1, -1 not given
};

// TR 101 290 logging (2503, 2505, 2506).
struct RibbonCmdParamTr101290 : RibbonCmdParam {
    static constexpr std::int32_t kKind = 7;
    RibbonCmdParamTr101290() : RibbonCmdParam(kKind) {}
    std::int32_t logging = 0;
    bool logFile = false;   // the log file is known to exist
};

// Recording (33100-33106).
struct RibbonCmdParamRecord : RibbonCmdParam {
    static constexpr std::int32_t kKind = 8;
    RibbonCmdParamRecord() : RibbonCmdParam(kKind) {}
    std::int32_t recording = 0;
    std::int32_t mode = 0;          // 0 normal, 1 maximum time, 2 maximum size
    std::int32_t maxSizeMb = 0;
    std::int32_t maxTimeSec = 0;
};

// A copy of the options that a panel shows or changes (114-116, 2508); the sender applies it.
struct RibbonCmdParamOptions : RibbonCmdParam {
    static constexpr std::int32_t kKind = 9;
    explicit RibbonCmdParamOptions(const CQvxOptions& o) : RibbonCmdParam(kKind), options(o) {}
    CQvxOptions options;
};

// A dockable bar of the main window as the View category sees it.
class IRibbonPane {
public:
    virtual ~IRibbonPane() = default;
    virtual bool IsPaneVisible() const = 0;
    virtual void ShowPane(bool show, bool delay, bool activate) = 0;
};

// The message bar and the trace bar (1221, 1222).
struct RibbonCmdShowBars : RibbonCmdParam {
    static constexpr std::int32_t kKind = 10;
    RibbonCmdShowBars() : RibbonCmdParam(kKind) {}
    IRibbonPane* messageBar = nullptr;
    IRibbonPane* traceBar = nullptr;
    std::function<void()> recalcLayout;
};

// The main window's T2-MI record (33116-33118, 60417).
struct RibbonCmdParamT2Mi : RibbonCmdParam {
    static constexpr std::int32_t kKind = 16;
    explicit RibbonCmdParamT2Mi(GuiParamsT2Mi* r = nullptr) : RibbonCmdParam(kKind), record(r) {}
    GuiParamsT2Mi* record;
};

// The record of a send, when it is of class T (records are told apart by their class, since
// kinds are shared).
template <class T>
T* RecordAs(RibbonCmdParam* record)
{
    return dynamic_cast<T*>(record);
}
template <class T>
const T* RecordAs(const RibbonCmdParam* record)
{
    return dynamic_cast<const T*>(record);
}

namespace RibbonIds {
// Mode, standards, settings.
constexpr uint32_t kModeTs = 33200;
constexpr uint32_t kModeOtt = 33201;
constexpr uint32_t kModeAtsc3 = 33202;
constexpr uint32_t kStandardAtsc = 33203;
constexpr uint32_t kStandardDvb = 33204;
constexpr uint32_t kStandardIsdb = 33205;
constexpr uint32_t kStandardDvbRcs = 33206;
constexpr uint32_t kAtsc3A300 = 33207;
constexpr uint32_t kAtsc3Tta = 33208;
constexpr uint32_t kModeSmpte2110 = 33209;
constexpr uint32_t kModeDab = 33210;
constexpr uint32_t kFreeze = 33054;
constexpr uint32_t kRefresh = 33053;
constexpr uint32_t kReset = 33052;
// Bit-rate profile.
constexpr uint32_t kBitrateProfile = 114;
constexpr uint32_t kBitrateGate = 115;
constexpr uint32_t kBitrateTimeSlice = 116;
// Media control.
constexpr uint32_t kDecodeStartStop = 32972;
constexpr uint32_t kSeekBar = 33060;
constexpr uint32_t kShowTime = 33061;
constexpr uint32_t kShowFraction = 33062;
// T2-MI.
constexpr uint32_t kT2MiDecode = 33116;
constexpr uint32_t kT2MiPid = 33117;
constexpr uint32_t kT2MiPlp = 33118;
constexpr uint32_t kT2MiRefresh = 60417;
// TR 101 290 and recording (the start/stop, directory, log and record ids are the Home ones).
constexpr uint32_t kTraceProfile = 2508;
constexpr uint32_t kRecordMode = 33103;
constexpr uint32_t kRecordMaxSize = 33104;
constexpr uint32_t kRecordMaxTime = 33105;
constexpr uint32_t kRecordShow = 33106;
// View.
constexpr uint32_t kShowMessageBar = 1221;
constexpr uint32_t kShowTraceBar = 1222;
constexpr uint32_t kPidDec = 157;
constexpr uint32_t kPidHex = 158;
constexpr uint32_t kServiceIdDec = 159;
constexpr uint32_t kServiceIdHex = 160;
}  // namespace RibbonIds
