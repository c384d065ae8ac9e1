#pragma once
// The TR 101 290 time line: three rows, one per priority, over a time axis cut into slots of a
// few seconds; a red diamond marks every slot in which an error of that priority came. New slots
// enter at the right every slot length while tracing runs. Under the rows stands the log file,
// "No log file" or "Tracing is disabled".
//
// The state (slots, clock, layout numbers, axis ticks) lives in `CEtr290Trace`, tested without a
// screen; `CEtr290TraceCtrl` draws it into three cached layers and composes them when painting.

#include "Quillonview/tsanalysis/CyclicList.h"
#include "platform/gui/Canvas.h"

#include <QAbstractScrollArea>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Colours of the time line (COLORREF).
inline constexpr COLORREF kTraceBackground = 0x400000;
inline constexpr COLORREF kTraceMarker = Platform::MakeColour(255, 0, 0);
inline constexpr COLORREF kTraceLineOn = Platform::MakeColour(0x56, 0xC0, 0x56);
inline constexpr COLORREF kTraceLineOff = Platform::MakeColour(0x16, 0x80, 0x16);
inline constexpr COLORREF kTraceTextOn = Platform::MakeColour(0xC0, 0xC0, 0xFF);
inline constexpr COLORREF kTraceTextOff = Platform::MakeColour(0x80, 0x80, 0xBF);

class CEtr290Trace {
public:
    struct TimeSlot {
        std::array<std::uint32_t, 3> count{};   // priorities 1, 2, 3
    };
    struct Layout {
        int leftMargin = 0;
        int slotsWidth = 0;
        int axisY = 0;
        int width = 0;    // W
        int height = 0;   // H
    };
    struct Tick {
        int x = 0;            // relative to the drawing rectangle
        bool labelled = false;
        std::int64_t time = 0;   // wall-clock seconds the tick stands for
    };

    CEtr290Trace();

    // New slot count, window length and slot length; the ring is refilled with empty slots.
    void Configure(int slotCount, std::int64_t windowLength, std::int64_t slotLength);
    int SlotCount() const { return m_slotCount; }
    std::int64_t SlotLength() const { return m_slotLength; }
    std::int64_t WindowLength() const { return m_windowLength; }

    // The layout for the widest "Priority%d" label, at the scale.
    Layout CalcLayout(int labelWidth, float scale);
    const Layout& GetLayout() const { return m_layout; }
    float Scale() const { return m_scale; }
    int R(int k) const;

    // Switching tracing clears every slot. Returns whether anything changed.
    bool SetTracing(bool tracing, const std::u16string& logPath);
    bool IsTracing() const { return m_tracing; }
    const std::u16string& LogPath() const { return m_logPath; }
    void ClearTrace();

    // One error event of indicator 0-26: counted into the newest slot while tracing. Returns the
    // priority (1-3) whose marker must be drawn in the newest column, else 0.
    int OnErrorEvent(int indicator);

    // The 500-ms clock: `now` wall-clock seconds, `localSeconds` the seconds of the day in local
    // time. Returns true when the events and the axis must be drawn again.
    bool OnTimer(std::int64_t now, std::int64_t localSeconds, std::int64_t lastLocalSeconds);
    void SetLastSlotTime(std::int64_t t) { m_lastSlotTime = t; }
    std::int64_t LastSlotTime() const { return m_lastSlotTime; }

    const CyclicList<TimeSlot>& Slots() const { return m_slots; }
    // The x of the left edge of column c counted from the right (0 = newest), relative to the
    // drawing rectangle.
    int ColumnX(int column) const;

    // The ticks of the axis, right to left; `localSecondsOfEnd` is the local seconds of the day of
    // the end of the newest slot (-1 when unknown).
    std::vector<Tick> AxisTicks(std::int64_t localSecondsOfEnd) const;

    // The text under the rows.
    std::u16string StatusText() const;

private:
    bool IsSlotBoundary(std::int64_t localSeconds) const;

    int m_slotCount = 30;
    std::int64_t m_windowLength = 150;
    std::int64_t m_slotLength = 5;
    std::int64_t m_lastSlotTime = 0;
    bool m_tracing = true;
    std::u16string m_logPath;
    CyclicList<TimeSlot> m_slots;
    Layout m_layout;
    float m_scale = 1.0f;
};

// Draws the three layers of the time line: labels, events and axis. `drawLeft`/`drawTop` is the
// origin of the drawing rectangle inside the layers.
void DrawTraceLabels(Platform::Canvas& canvas, const CEtr290Trace& trace, Platform::CanvasPoint origin);
void DrawTraceEvents(Platform::Canvas& canvas, const CEtr290Trace& trace, Platform::CanvasPoint origin);
void DrawTraceMarker(Platform::Canvas& canvas, const CEtr290Trace& trace, Platform::CanvasPoint origin,
                     int priority, int column);
void DrawTraceAxis(Platform::Canvas& canvas, const CEtr290Trace& trace, Platform::CanvasPoint origin);
// The font of the control at the scale.
Platform::CanvasFont TraceFont(float scale);

class CEtr290TraceCtrl : public QAbstractScrollArea {
public:
    explicit CEtr290TraceCtrl(QWidget* parent = nullptr);
    ~CEtr290TraceCtrl() override;

    CEtr290Trace& Trace() { return m_trace; }
    // Lays out for the current scale and redraws every layer.
    void CalcLayout();
    void CreateBuffers();
    void SetTracing(bool tracing, const std::u16string& logPath);
    void OnErrorEvent(int indicator);
    // One clock tick with the given wall-clock time (the timer passes now).
    void Tick(std::int64_t now);
    // The composed picture as the window shows it.
    void Compose(Platform::Canvas& target) const;
    Platform::CanvasPoint Origin() const { return m_origin; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override;
    void timerEvent(QTimerEvent*) override;

private:
    void UpdateGeometry();
    void DrawEventsLayer();
    void DrawAxisLayer();

    CEtr290Trace m_trace;
    Platform::CanvasPoint m_origin;
    std::unique_ptr<Platform::ImageCanvas> m_labels, m_events, m_axis;
    int m_timer = 0;
};
