/*
 * Turns the input state handed in by the caller into the texts, the icon and the pane visibility
 * of the status bar. The functions are static and keep nothing between calls, so their order does
 * not matter. StateText and InputTexts work from a StatusInputState, the others from plain values.
 * VisibilityFor alone builds on an earlier result, since it may hand back the visibility passed
 * in.
 */
#include "Quillonview/app/StatusBarModel.h"

#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/foundation/WideString.h"

#include <cstdio>

using namespace WideText;

// The first test that matches decides, so the order counts: input kinds with their own wording
// come before the retry state and the adapter. Only the last three results carry the inverted-ASI
// suffix, for example "188 Byte (Inverted ASI)" for a synchronised signal with packet size 188.
StatusText StatusBarModel::StateText(const StatusInputState& s)
{
    auto pick = [&](const char16_t* good, const char16_t* bad) {
        return s.signal ? StatusText{good, StatusIcon::Good} : StatusText{bad, StatusIcon::Bad};
    };
    if (s.paramsKind == 4)
        return pick(u"Locked", u"No lock");
    if (s.paramsKind == 0 && s.modStandard == 12)
        return pick(u"Signal(s) detected", u"No Signals found");
    if (s.paramsKind == 8)
        return pick(u"Receiving", u"No Signal");
    if (s.paramsKind == 9)
        return pick(u"Signal(s) detected", u"No Signals found");
    if (s.retryState == 3)
        return {u"-     ", StatusIcon::Idle};
    if (s.hasAdapter && !s.adapterIsFile && s.adapterDisconnected)
        return {u"Disconnected", StatusIcon::Disconnected};
    const std::u16string inverted = s.invertedAsi ? u" (Inverted ASI)" : u"";
    // This has to come before the next test, which looks at the signal alone and would show a
    // packet size with the good icon.
    if (s.signal && !s.synchronised)
        return {u"Syncing" + inverted, StatusIcon::Bad};
    if (s.signal)
        return {UInt32ToText(s.packetSize) + u" Byte" + inverted, StatusIcon::Good};
    return {u"No signal" + inverted, StatusIcon::Bad};
}

std::pair<std::u16string, std::u16string> StatusBarModel::InputTexts(const StatusInputState& s, int32_t inputKind,
                                                                     const std::u16string& hwUrl, bool hasIp,
                                                                     int32_t atsc3InputMode)
{
    if (!s.hasAdapter || s.retryState == 0 || s.retryState == 3)
        return {u"No device", u"-"};
    std::u16string device;
    if (s.adapterIsFile) {
        device = s.fileName;
    } else if (s.adapterHasIpCap) {
        const bool atsc3 = inputKind == 5 || inputKind == 6;
        // Kinds 5 and 6 show the address only with hasIp and mode 0 or 2, and are otherwise left
        // blank. Other kinds without an address get the zero address instead of a blank.
        if (atsc3 && !(hasIp && (atsc3InputMode == 0 || atsc3InputMode == 2)))
            device.clear();
        else if (!atsc3 && !hasIp)
            device = u"0.0.0.0:0";
        else
            device = hwUrl;   // the device settings keep "address:port"
    } else {
        device = s.portText;
    }
    return {device, s.detailText};
}

std::u16string StatusBarModel::StandardText(const std::u16string& text, int32_t inputKind, int32_t ottKind)
{
    if (!text.empty())
        return text;
    switch (inputKind) {
        case 0: case 1: case 2: case 3: return u"MPEG-TS";
        case 5: case 6: return u"ATSC 3.0";
        case 4: return ottKind == 1 ? u"OTT / VOD" : ottKind == 2 ? u"OTT / Live" : u"OTT / Unknown";
        case 7: return u"SMPTE 2110";
        default: return u"";
    }
}

std::u16string StatusBarModel::RateText(bool signal, uint32_t total, uint32_t used)
{
    if (!signal)
        return u"0bps / 0%";
    std::u16string digits = UInt32ToText(total);
    std::u16string grouped;
    // A full stop goes before a digit when the count of digits from it to the end is a multiple of
    // three. For 1213134 that is at i = 1 (6 left) and i = 4 (3 left), giving 1.213.134. The test
    // i > 0 keeps 213134 from starting with a full stop.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u'.';
        grouped += digits[i];
    }
    char share[32];
    // A signal with a total of 0 gives 0.0 here instead of a division by zero.
    std::snprintf(share, sizeof share, "%.1f", total == 0 ? 0.0 : double(used) / double(total) * 100.0);
    return grouped + u"bps / " + FromUtf8(share) + u"%";
}

StatusPaneVisibility StatusBarModel::VisibilityFor(const StatusPaneVisibility& current, int32_t oldStandard,
                                                   int32_t newStandard, bool force, int32_t paramsKind)
{
    // Names are compared, not numbers, so a move between two standards of the same name keeps the
    // current panes. A change of paramsKind alone takes effect only with force.
    if (!force && CQvxOptions::StandardName(oldStandard) == CQvxOptions::StandardName(newStandard))
        return current;
    switch (newStandard) {
        // The values stand in the order of the struct's fields: state, rate, detail, device.
        case 0: case 1: case 2: case 3: return {true, true, true, true};
        case 4: return {false, false, false, false};
        case 5: case 6: return {paramsKind == 4, false, true, true};
        case 7: case 8: return {true, false, true, true};
        default: return current;
    }
}
