/*
 * Folds received sub-frames into what is known of a signal, renders that as texts and posts them
 * to a message sink. ApplyCidSubFrame changes a signal in place, BuildCidReport reads a whole
 * state into a fresh report, and SendCidReportChanges compares two reports and allocates a record
 * for each larger part it posts. Nothing here takes a lock: the caller must hold the one that
 * guards the state or pass a copy.
 */
#include "Quillonview/rfstatus/CidReport.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// A value for field 12 is still stored, and CidUserDataText reads it, but it has no state.
constexpr int32_t kCidFieldCount = 12;   // fields 0 to 11 carry a state

std::u16string CidWiden(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// A number in printf's general form with the given significant digits.
std::u16string CidGeneral(double value, int digits)
{
    char text[64];
    // Trailing zeros are dropped, and large numbers turn to exponent form: 1198.75 with 8 digits
    // gives "1198.75", 1234567890 with 3 gives "1.23e+09".
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return CidWiden(text);
}

// "332" as "3.32" and the hemisphere letter, or empty for two digits or fewer.
std::u16string CidCoordinate(uint32_t value, int shift, const char16_t* set, const char16_t* clear)
{
    // Bit 0 is the hemisphere and the bits from `shift` up are hundredths. With a shift of 4, 5313
    // is 332 * 16 + 1, which gives "332" and the letter for a set bit.
    std::u16string digits = FormatWide(u"%u", value >> shift);
    if (digits.size() < 3)
        return {};
    digits.insert(digits.size() - 2, 1, u'.');
    return u" " + digits + ((value & 1u) != 0 ? set : clear);
}

// Posts {message, value} to the main window through the control thread; the record the value
// points to (if any) is freed when the post fails.
template <class Record>
void CidForward(IMessageHandler& sink, uint32_t message, std::unique_ptr<Record> record)
{
    auto* forward = new ForwardedNotification;
    forward->innerId = message;
    // The unique_ptr keeps the record until the post has succeeded, so a failed post frees it on
    // return.
    forward->innerValue = AsParam(record.get());
    // Whoever ends up holding an undelivered forward frees the record as what it is.
    forward->freeInner = [](uint64_t value) { delete reinterpret_cast<Record*>(static_cast<uintptr_t>(value)); };
    // After a successful post the receiving side may already have freed the record; release()
    // gives up the pointer without touching what it points to.
    if (sink.Post(WM_APP_FORWARD, 1, AsParam(forward)))
        record.release();
    else
        delete forward;
}

void CidForwardValue(IMessageHandler& sink, uint32_t message, uint64_t value)
{
    auto* forward = new ForwardedNotification;
    forward->innerId = message;
    // The value is a plain number here, so freeInner is not set and a failed post has just the
    // forward to free.
    forward->innerValue = value;
    if (!sink.Post(WM_APP_FORWARD, 1, AsParam(forward)))
        delete forward;
}

}  // namespace

// ---- the live state ------------------------------------------------------------------------------

void CidAcqState::Reset()
{
    running = false;
    progress = 0;
    selected = -1;
    signalsById.clear();
}

void ApplyCidSubFrame(CidSignalInfo& e, const CidSubFrame& f)
{
    // The identifier is taken from decoded sub-frames only, not from every sub-frame: one that
    // could not be decoded carries whatever bits arrived.
    if (f.decoded) {
        e.guidHigh = f.guidHigh;
        e.guidLow = f.guidLow;
    }
    // The field the sub-frame before this one ended with (12: none before).
    const int32_t p = e.subFrameCount == 0 ? 12 : e.lastSubFrame.secondField;
    // Stored only after p has been read from the previous one; swapped round, p would be this
    // sub-frame's own second field.
    e.lastSubFrame = f;
    ++e.subFrameCount;
    if (!f.decoded) {
        // A sub-frame that was not decoded adds a fixed 61 to both counts and ends here, leaving
        // field values, states and progress as they were.
        e.preFecBitErrors += 61;
        e.postFecBitErrors += 61;
        e.uncorrectableFrames += 1;
        return;
    }
    const int32_t a = f.firstField;
    const int32_t b = f.secondField;
    e.fieldValues[a] = f.firstValue;
    e.fieldValues[b] = f.secondValue;
    e.preFecBitErrors += f.correctedBits;
    e.frameProgress = (b == p || p == 12) ? e.frameProgress + 25 : 0;
    // Marks a range of fields as missed, cut to 0 to 11 so that no state arises for field 12.
    const auto missed = [&e](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, 0); i <= std::min(to, kCidFieldCount - 1); ++i)
            e.fieldStates[i] = 3;
    };
    // The first gap that fits is marked. Fields 3 and 6 mark 4 and 5; fields 9 and 0 mark 10 and
    // 11, the rest of the round; fields 7 and 8 after a sub-frame that ended with 4 mark 5 and 6.
    // For the first sub-frame p is 12, so the last case cannot apply.
    if (b - a >= 2)
        missed(a + 1, b - 1);
    else if (b == 0)
        missed(a + 1, kCidFieldCount - 1);
    else if (a - p >= 2 && p != 0)
        missed(p + 1, a - 1);
    for (int32_t field = 0; field < kCidFieldCount; ++field) {
        // A value once received outweighs a missed mark, so 3 lasts only while the field has no
        // value. With all fields held and b at 5, fields 0 to 5 get state 1 and 6 to 11 get state
        // 2; with b at 0 all get 1.
        if (e.fieldValues.count(field) != 0)
            e.fieldStates[field] = (b != 0 && field > b) ? 2 : 1;
        else if (e.fieldStates[field] != 3)
            e.fieldStates[field] = 0;
    }
}

// ---- texts ------------------------------------------------------------------------------------------

std::u16string CidGuidText(uint32_t high, uint32_t low)
{
    std::u16string text = FormatWide(u"%X%X", high, low);
    // Two zero halves print as "00", so a signal without an identifier gives an empty text.
    if (text.size() <= 2)
        return {};
    // The positions allow for the colons already put in: two digits and a colon make steps of
    // three. Fourteen digits take all six colons and become twenty characters. Positions past the
    // end are left out, since insert would throw there.
    for (size_t at : {2u, 5u, 8u, 11u, 14u, 17u})
        if (at <= text.size())
            text.insert(at, 1, u':');
    return text;
}

std::u16string CidLatitudeText(uint32_t value)
{
    // For example, 5313 gives " 3.32 S" and 5312 gives " 3.32 N".
    return CidCoordinate(value, 4, u" S", u" N");
}

std::u16string CidLongitudeText(uint32_t value)
{
    // One bit less lies below the number than in a latitude: 98760 is 12345 * 8 with bit 0 clear
    // and gives " 123.45 E".
    return CidCoordinate(value, 3, u" W", u" E");
}

std::u16string CidTelephoneText(uint32_t a, uint32_t b, uint32_t c)
{
    std::u16string out;
    // Each field holds six 4-bit digits, highest first. 0xF is filler and is skipped, 0xD starts
    // an extension: 0x49D12F adds "49 ext.12".
    for (uint32_t value : {a, b, c})
        for (int shift = 20; shift >= 0; shift -= 4) {
            const uint32_t digit = (value >> shift) & 0xFu;
            if (digit == 0xF)
                continue;
            out += digit == 0xD ? std::u16string(u" ext.") : FormatWide(u"%u", digit);
        }
    return u" " + out;
}

std::u16string CidUserDataText(const std::map<int32_t, uint32_t>& values)
{
    std::u16string characters;
    std::u16string text;
    // Kept across fields because 24 bits are three characters and three bits over, and those begin
    // the next field's first character. 0x91A508 gives "Hi!" with three zero bits left; all seven
    // fields make 168 bits, or 24 characters.
    uint32_t pending = 0;
    int pendingBits = 0;
    for (int32_t field = 6; field <= 12; ++field) {
        const auto it = values.find(field);
        if (it == values.end())
            continue;
        for (int bit = 23; bit >= 0; --bit) {
            pending = (pending << 1) | ((it->second >> bit) & 1u);
            if (++pendingBits == 7) {
                // Over-the-air text: control characters other than the line feed are dropped
                // rather than appended, so that none reaches a label.
                const char16_t c = static_cast<char16_t>(pending);
                if ((c >= 0x20 && c != 0x7F) || c == u'\n')
                    characters += c;
                pending = 0;
                pendingBits = 0;
            }
        }
        // Made anew after each field present, so the text stays empty if there is none. Bits that
        // do not fill a character are not shown.
        text = u" " + characters + u"\n";
    }
    return text;
}

bool CidFieldStatusDiffers(const CidFieldStatus& next, const CidFieldStatus& previous)
{
    if (next.frameProgress != previous.frameProgress || next.fieldStates.size() != previous.fieldStates.size())
        return true;
    // One direction is enough: with equal sizes, finding each key of `next` in `previous` leaves
    // no room for a further key there.
    for (const auto& [field, state] : next.fieldStates) {
        const auto it = previous.fieldStates.find(field);
        if (it == previous.fieldStates.end() || it->second != state)
            return true;
    }
    return false;
}

// ---- building and sending the report ----------------------------------------------------------------

void BuildCidReport(CidReport& report, const CidAcqState& snapshot)
{
    // Starts from defaults so that nothing of an earlier report stays in parts that are not filled
    // below.
    report = CidReport();
    report.running = snapshot.running;
    report.progress = snapshot.progress;
    report.selected = snapshot.selected;
    report.signalCount = static_cast<int32_t>(snapshot.signalsById.size());
    for (const auto& [id, signal] : snapshot.signalsById) {
        CidSignalSummary s;
        s.status = signal.trackState == 3 ? u"HAS BEEN LOST" : u"TRACKING";
        // The identifier without colons is what the two fixed titles are matched against; other
        // signals are titled by their id.
        const std::u16string raw = FormatWide(u"%X%X", signal.guidHigh, signal.guidLow);
        s.title = raw == u"7D19FFFE0C4A2B" ? std::u16string(u" Interfering Company") : FormatWide(u"Signal %d", id);
        if (raw == u"7D19FFFE0C4A2A")
            s.title = u" Morvik Digital Video";
        s.guid = CidGuidText(signal.guidHigh, signal.guidLow);
        // Hz become MHz with 8 significant digits: 1198750000 gives "1198.75 Mhz".
        s.frequency = CidGeneral(signal.frequencyHz / 1000000.0, 8) + u" Mhz";
        s.linkMargin = CidGeneral(signal.linkMarginDb, 3) + u" dB";
        s.snr = CidGeneral(signal.snrDb, 3) + u" dB";
        s.stability = signal.stability == 0 ? u"Stable" : signal.stability == 1 ? u"Instable"
                                                      : signal.stability == 2 ? u"Unknown" : u"";
        report.summaries[id] = std::move(s);
    }
    if (report.selected == 0)
        report.identity.friendlyName = u"No signal selected";
    const auto summary = report.summaries.find(report.selected);
    // With nothing selected, or an id that is no longer there, the detail parts keep their
    // defaults. They then differ from a filled report before, which is how the window's details
    // get emptied.
    if (summary == report.summaries.end())
        return;
    // Cannot throw: summaries was filled from the keys of signalsById just above.
    const CidSignalInfo& s = snapshot.signalsById.at(report.selected);
    const std::map<int32_t, uint32_t>& v = s.fieldValues;
    CidSignalIdentity& identity = report.identity;
    identity.friendlyName = summary->second.title;
    identity.guid = u" " + summary->second.guid;
    if (const auto it = v.find(1); it != v.end())
        identity.latitude = CidLatitudeText(it->second);
    if (const auto it = v.find(2); it != v.end())
        identity.longitude = CidLongitudeText(it->second);
    // The number spans three fields and is shown once all three are there, while latitude and
    // longitude each need just their own.
    if (v.count(3) != 0 && v.count(4) != 0 && v.count(5) != 0)
        identity.telephone = CidTelephoneText(v.at(3), v.at(4), v.at(5));
    identity.userData = CidUserDataText(v);
    report.statistics.preFecBitErrors = FormatWide(u"%d", s.preFecBitErrors);
    report.statistics.postFecBitErrors = FormatWide(u"%d", s.postFecBitErrors);
    report.statistics.receivedSubFrames = s.subFrameCount;
    report.statistics.uncorrectableFrames = s.uncorrectableFrames;
    report.statistics.chippingRate = s.chippingRate;
    report.fieldStatus.frameProgress = s.frameProgress;
    report.fieldStatus.fieldStates = s.fieldStates;
    if (s.spectrumValid) {
        report.spectrum.bins = s.spectrum.bins;
        report.spectrum.lowHz = s.spectrum.lowHz;
        report.spectrum.highHz = s.spectrum.highHz;
        report.spectrum.spacingHz = s.spectrum.spacingHz;
        report.spectrumValid = true;
    }
    report.quality.snrDb = s.snrDb;
    report.quality.linkMarginDb = s.linkMarginDb;
}

void SendCidReportChanges(const CidReport& next, const CidReport& previous, IMessageHandler& sink)
{
    using namespace CidMessages;
    // The running flag goes out twice, once for the search panel and once for the frequency box.
    if (next.running != previous.running) {
        CidForwardValue(sink, kRunning, next.running ? 1 : 0);
        CidForwardValue(sink, kFrequencyBox, next.running ? 1 : 0);
    }
    if (next.progress != previous.progress)
        CidForwardValue(sink, kProgress, static_cast<uint64_t>(static_cast<int64_t>(next.progress)));
    if (next.signalCount != previous.signalCount) {
        CidForwardValue(sink, kCount, static_cast<uint64_t>(static_cast<int64_t>(next.signalCount)));
        // Not "detected" whenever the count becomes 1 and "lost" whenever it becomes 0: that would
        // say "detected" when one of two signals is lost and nothing when two are found at once.
        // The input has a signal from the first one found to the last one gone.
        if (previous.signalCount <= 0 && next.signalCount > 0)
            sink.Post(kSignalDetected, 0, 0);
        else if (previous.signalCount > 0 && next.signalCount <= 0)
            sink.Post(kSignalLost, 0, 0);
    }
    // A selection of -1 is sent as 64 set bits, which read as -1 again when cast back to a signed
    // type.
    if (next.selected != previous.selected)
        CidForwardValue(sink, kSelection, static_cast<uint64_t>(static_cast<int64_t>(next.selected)));
    if (!(next.identity == previous.identity)) {
        // A heap copy, because the record passes to the receiver with the post while the caller
        // keeps its report for the next comparison.
        auto identity = std::make_unique<CidSignalIdentity>();
        *identity = next.identity;
        CidForward(sink, kIdentity, std::move(identity));
    }
    if (!(next.statistics == previous.statistics)) {
        auto statistics = std::make_unique<CidDecodingStats>();
        *statistics = next.statistics;
        CidForward(sink, kStatistics, std::move(statistics));
    }
    if (CidFieldStatusDiffers(next.fieldStatus, previous.fieldStatus)) {
        auto status = std::make_unique<CidFieldStatus>();
        status->frameProgress = next.fieldStatus.frameProgress;
        status->fieldStates = next.fieldStatus.fieldStates;
        CidForward(sink, kFieldStatus, std::move(status));
    }
    // Sent with each report while it is valid, without comparing it to the one before.
    if (next.spectrumValid) {
        auto spectrum = std::make_unique<CidSpectrum>();
        spectrum->bins = next.spectrum.bins;
        spectrum->lowHz = next.spectrum.lowHz;
        spectrum->highHz = next.spectrum.highHz;
        spectrum->spacingHz = next.spectrum.spacingHz;
        CidForward(sink, kSpectrum, std::move(spectrum));
    }
    // Summaries and quality are not compared either. When no signal is left, the empty map still
    // goes out, so the list can be emptied.
    auto summaries = std::make_unique<CidSummaryMap>();
    summaries->summaries = next.summaries;
    CidForward(sink, kSummaries, std::move(summaries));
    auto quality = std::make_unique<CidSignalQuality>();
    quality->snrDb = next.quality.snrDb;
    quality->linkMarginDb = next.quality.linkMarginDb;
    CidForward(sink, kQuality, std::move(quality));
}
