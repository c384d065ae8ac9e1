/*
 * Joins the status bar's panes into one line of text, each visible pane as its name followed by
 * its text if it has one. The state pane goes by the name of its icon instead.
 */
#include "Quillonview/app/StatusBarLine.h"

namespace {

std::u16string_view IconName(StatusIcon icon)
{
    switch (icon) {
    case StatusIcon::Bad: return u"bad";
    case StatusIcon::Good: return u"good";
    case StatusIcon::Disconnected: return u"disconnected";
    case StatusIcon::Idle: break;
    }
    return u"idle";
}

}  // namespace

std::u16string StatusBarLine(const StatusBarFields& f)
{
    std::u16string line;
    auto pane = [&line](std::u16string_view name, const std::u16string& text) {
        // A pane always adds its name, so the line is empty only before the first one, which gets
        // no separator.
        if (!line.empty())
            line += u" | ";
        line += name;
        if (!text.empty()) {
            line += u' ';
            line += text;
        }
    };
    if (f.visible.state)
        pane(IconName(f.icon), f.state);
    if (f.visible.rate)
        pane(u"rate", f.rate);
    // The standard pane is always shown.
    pane(u"standard", f.standard);
    if (f.visible.detail)
        pane(u"detail", f.detail);
    if (f.visible.device)
        pane(u"device", f.device);
    return line;
}
