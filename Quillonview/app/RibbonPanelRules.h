#pragma once
// What the recording, TR 101 290 and teletext panels of the ribbon accept from their edit boxes
// and show again, kept apart from the controls: the maximum size and time of a recording, the
// teletext page with its spin steps, and opening the TR 101 290 log.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace RibbonRules {

// An edit box's value after the operator typed into it: the value stored and the text shown.
struct EditResult {
    std::int32_t value = 0;
    std::u16string shown;
    bool accepted = false;
};

// Reads a decimal integer as the edit boxes do: thousands separators are skipped, reading stops at
// the first other non-digit; no digits read as 0.
std::int32_t ReadEditInt(std::u16string_view text, char16_t thousandsSeparator = u',');

// The maximum size of a recording: 1 to 1024 MB is stored; otherwise `stored` stays. Shown "%d MB".
EditResult AcceptMegabytes(std::u16string_view text, std::int32_t stored, char16_t thousandsSeparator = u',');
// The maximum time "hh:mm:ss": 1 s to 8 hours is stored; a shorter text or a time out of range
// keeps `stored`. Shown "%02d:%02d:%02d".
EditResult AcceptDuration(std::u16string_view text, std::int32_t stored);
std::u16string MegabytesText(std::int32_t megabytes);
std::u16string DurationText(std::int32_t seconds);

// Recording modes and which edit each enables.
enum RecordingMode : std::int32_t { kNormal = 0, kMaxTime = 1, kMaxSize = 2 };
inline bool SizeEditEnabled(std::int32_t mode) { return mode == kMaxSize; }
inline bool TimeEditEnabled(std::int32_t mode) { return mode == kMaxTime; }

// The teletext page edit: a spin click carries its step in a field of its own, so a typed page
// can never be taken for a step.
struct TeletextPageInput {
    std::int32_t page = -1;
    std::int32_t subPage = -1;
    std::int32_t spinStep = 0;   // -1 down, +1 up, 0 typed text
};
// Reads the edit: a pending spin step is passed on as it is; else the hexadecimal page and, after
// a ".", the hexadecimal sub-page.
TeletextPageInput ReadTeletextPage(std::u16string_view text, std::int32_t pendingSpinStep);

// What the document does with the input.
struct TeletextRequest {
    enum Kind { kPage, kStep, kShowCurrent } kind = kShowCurrent;
    std::uint32_t value = 0;   // page request, or step request 17 (down) / 18 (up)
};
TeletextRequest RequestFor(const TeletextPageInput& input);
// The text of the page edit for a page and sub-page.
std::u16string TeletextPageText(std::int32_t page, std::int32_t subPage);

// Opens the TR 101 290 log with the desktop's program (the path goes as one argument, never
// through a command line). A missing file beeps; a refused start beeps and reports
// "Failed to open TR 101 290 log file".
struct LogOpener {
    std::function<bool(const std::u16string&)> exists;
    std::function<bool(const std::u16string&)> openWithDesktop;
    std::function<void()> beep;
    std::function<void(const std::u16string&)> output;
};
bool OpenTr101290Log(const std::u16string& path, const LogOpener& opener);

}  // namespace RibbonRules
