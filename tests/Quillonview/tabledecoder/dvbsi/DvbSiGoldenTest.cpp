// Real broadcast captures decoded with the built-in DVB SI templates and compared with the
// independent reference reports of the same captures: TDT and TOT, SDT,
// EIT present/following with short and extended events, parental ratings, components and
// content, and a complete EPG capture with its NIT, SDT and EIT schedule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Quillonview/tabledecoder/dvbsi/DvbSiDecoding.h"
#include "Quillonview/tabledecoder/text/TsSectionReader.h"

namespace DvbSiGoldenTestLocal {

namespace {

using namespace DvbSiTest;

// ---- reading our pictures and the reference reports ----------------------------------------------

std::string Trim(const std::string& text)
{
    // Only the blank character counts here. A tab or a carriage return at either end stays in the
    // text and would make a comparison fail.
    const std::size_t first = text.find_first_not_of(' ');
    // Text that is empty or all blanks has no first character to keep. Without this return, substr
    // would be called with npos and throw std::out_of_range.
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A line of a decoded picture: its indentation and its label and value.
struct DumpLine {
    // The indentation is recorded for each line, but the comparisons below go by label and value,
    // and by the order of the lines.
    std::size_t indent = 0;
    std::string label;  // the prefix without the separator
    std::string value;  // the value column (a detail column follows after two blanks)
};

// Turns a dump into label and value pairs in dump order. The tests depend on that order, because a
// value such as a language or an event_id is remembered and applied to the lines that follow it.
std::vector<DumpLine> ParseDump(const std::string& dump)
{
    std::vector<DumpLine> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        DumpLine parsed;
        parsed.indent = line.find_first_not_of(' ');
        // Empty and all-blank lines carry nothing to compare. They must be left out before substr
        // below, which would throw on npos.
        if (parsed.indent == std::string::npos) {
            continue;
        }
        const std::string body = line.substr(parsed.indent);
        // The first colon followed by two blanks splits the line, so later colons, as in a time,
        // stay in the value. "service_id:  0x0101 (257)" gives the label "service_id" and the
        // value "0x0101 (257)". A line without the separator becomes a label with an empty value,
        // which is how descriptor headings are recognised further down.
        const std::size_t separator = body.find(":  ");
        if (separator == std::string::npos) {
            parsed.label = body;
        } else {
            parsed.label = body.substr(0, separator);
            parsed.value = body.substr(separator + 3);
        }
        lines.push_back(parsed);
    }
    return lines;
}

// The value without its detail column ("0x01  (text)" gives "0x01").
std::string MainValue(const std::string& value)
{
    // Two blanks mark the detail column. The decimal form in "0x0101 (257)" follows a single
    // blank, so it survives here, and callers that want the bare hexadecimal number also cut to
    // six characters.
    const std::size_t detail = value.find("  ");
    return detail == std::string::npos ? value : value.substr(0, detail);
}

// The text inside the reference's quotation marks.
std::string Quoted(const std::string& text)
{
    // Searching from both ends keeps quotation marks inside the text. With no mark, or just one,
    // close is not greater than open or open is npos, and the text comes back unchanged.
    const std::size_t open = text.find('"');
    const std::size_t close = text.rfind('"');
    return open == std::string::npos || close <= open ? text : text.substr(open + 1, close - open - 1);
}

// Returns what follows the first occurrence of the label, without surrounding blanks, and an empty
// string when the label is absent. The result runs to the end of the line, so callers cut off
// further fields themselves.
std::string After(const std::string& line, const std::string& label)
{
    const std::size_t at = line.find(label);
    return at == std::string::npos ? std::string() : Trim(line.substr(at + label.size()));
}

// Our times write the hour as the BCD digits stand, without a leading zero ("1:00:00"); the
// reference pads it ("01:00:00").
std::string UnpadHour(const std::string& time)
{
    std::string out = time;
    // The first colon ends the hour, with or without a date in front. In "2038/04/22 01:00:00" it
    // is at index 13, the '0' at index 11 follows a blank and is erased, giving "2038/04/22
    // 1:00:00". "00:30:00" becomes "0:30:00", while "10:00:00" is left as it is.
    const std::size_t colon = out.find(':');
    // The order of these tests protects the indexing: colon must be at least 2 before colon - 2 is
    // read, and colon - 3 is read only when the hour does not start the string.
    if (colon != std::string::npos && colon >= 2 && out[colon - 2] == '0' &&
        (colon == 2 || out[colon - 3] == ' ')) {
        out.erase(colon - 2, 1);
    }
    return out;
}

// Missing captures skip a test instead of failing it, so the suite also runs where the shared data
// is not installed.
std::string SkipMessage(const std::string& relative) { return "shared test data missing: " + relative; }

// Reads the sections with the given table_ids from one PID of a shared capture. The order of the
// result matters, since the time table test compares it with the report entry by entry.
std::vector<TextTest::Section> Sections(const std::string& relative, std::uint16_t pid,
                                        const std::vector<std::uint8_t>& tableIds)
{
    return TextTest::ReadSections(TextTest::SharedTestData(relative), pid, tableIds);
}

// The sections in their order without repetitions: a table repeated on air decodes to the same
// lines every time, so one copy of each carries every case.
std::vector<TextTest::Section> Distinct(std::vector<TextTest::Section> sections)
{
    // Whole sections are compared, so a section that differs in a single byte, such as a new
    // version number, is kept. The set stores its own copy at insert, which is why the section may
    // be moved into the result afterwards.
    std::set<TextTest::Section> seen;
    std::vector<TextTest::Section> out;
    for (TextTest::Section& section : sections) {
        if (seen.insert(section).second) {
            out.push_back(std::move(section));
        }
    }
    return out;
}

// Both checks are non-fatal and print the whole dump, so one run can report several bad sections.
// Tests that must accept descriptors without a template look for "Error in" alone instead of
// calling this.
void ExpectNoErrors(const std::string& dump)
{
    EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Unknown Descriptor"), std::string::npos) << dump;
}

// Compares two lists including their order and repetitions, and names the place where they part
// instead of leaving the reader to search two long lists.
template <class T>
void ExpectSameSequence(const std::vector<T>& decoded, const std::vector<T>& reference, const char* what)
{
    EXPECT_EQ(decoded.size(), reference.size()) << what;
    // The four-iterator form stops at the end of the shorter list, so unequal lengths are no
    // danger even though the size check above does not end the test. If five decoded entries meet
    // four equal reference entries, the reported index is 4.
    const auto mismatch = std::mismatch(decoded.begin(), decoded.end(), reference.begin(), reference.end());
    EXPECT_TRUE(mismatch.first == decoded.end() && mismatch.second == reference.end())
        << what << ": first difference at index " << (mismatch.first - decoded.begin());
}

// ---- TDT and TOT ---------------------------------------------------------------------------------

struct TimeOffset {
    // One country entry of a TOT, held as text in the dump's notation. The hours must already be
    // unpadded on the reference side, or equal times would compare as different.
    std::string country, offset, change, next;
    // The defaulted comparison also supplies the equality that std::mismatch needs for the pairs
    // and vectors built from this type.
    auto operator<=>(const TimeOffset&) const = default;
};
using TotPicture = std::pair<std::string, std::vector<TimeOffset>>;

// The parameter is the capture's base name. The stream and the report paths are both built from
// it, so a new capture needs both files under the same name.
class TimeTablesGoldenTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeTablesGoldenTest, TdtAndTotEqualTheReference)
{
    const std::string name = GetParam();
    const std::string stream = "peer/input/" + name + ".ts";
    const std::string report = "peer/reference/test-182/" + name + ".txt";
    if (TextTest::SharedTestData(stream).empty() || TextTest::SharedTestData(report).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }

    // The reference: every TDT time and every TOT with its offsets, in order.
    std::vector<std::string> referenceTdt;
    // Each entry holds the UTC time of one TOT and its country entries in order.
    std::vector<TotPicture> referenceTot;
    std::string table;
    for (const std::string& line : TextTest::ReadLines(TextTest::SharedTestData(report))) {
        // A line starting with "* " opens a new table in the report, and its first three letters
        // tell which one. Lines up to the next such heading belong to that table, so times listed
        // under other tables are ignored.
        if (line.rfind("* ", 0) == 0) {
            table = line.substr(2, 3);
            if (table == "TOT") {
                // The entry is created at the heading, so the back() calls on the lines below have
                // something to refer to.
                referenceTot.emplace_back();
            }
        } else if (line.find("UTC time:") != std::string::npos) {
            const std::string time = UnpadHour(After(line, "UTC time:"));
            if (table == "TDT") {
                referenceTdt.push_back(time);
            } else if (table == "TOT") {
                referenceTot.back().first = time;
            }
        } else if (table == "TOT" && line.find("Country code:") != std::string::npos) {
            // A country code opens a new entry, and the three lines that follow fill it. They rely
            // on the country code coming first, because back() on an empty vector is undefined.
            referenceTot.back().second.push_back({After(line, "Country code:"), "", "", ""});
        } else if (table == "TOT" && line.find("Local time offset:") != std::string::npos) {
            referenceTot.back().second.back().offset = UnpadHour(After(line, "Local time offset:"));
        } else if (table == "TOT" && line.find("Next change:") != std::string::npos) {
            referenceTot.back().second.back().change = UnpadHour(After(line, "Next change:"));
        } else if (table == "TOT" && line.find("Next time offset:") != std::string::npos) {
            referenceTot.back().second.back().next = UnpadHour(After(line, "Next time offset:"));
        }
    }
    // Two empty lists would compare equal, so a report that yields no times has to stop the test
    // here.
    ASSERT_FALSE(referenceTdt.empty());
    ASSERT_FALSE(referenceTot.empty());

    auto decoder = DvbDecoder();
    std::vector<std::string> tdt;
    std::vector<TotPicture> tot;
    // PID 20 carries both time tables: 0x70 is the TDT and 0x73 the TOT. Each section is decoded
    // on its own, so that its first byte decides which list its time goes to.
    for (const auto& section : Sections(stream, 20, {0x70, 0x73})) {
        const std::string dump = DecodeTable(*decoder, {section}, 20);
        ExpectNoErrors(dump);
        const bool isTot = section[0] == 0x73;
        if (isTot) {
            tot.emplace_back();
        }
        for (const DumpLine& line : ParseDump(dump)) {
            // The conditional evaluates just the branch it selects, so a TDT time appends a new
            // entry while a TOT time fills the entry added above the loop. Both branches are
            // string references, which makes the assignment possible.
            if (line.label == "UTC_time") {
                (isTot ? tot.back().first : tdt.emplace_back()) = line.value;
            } else if (line.label == "country_code") {
                // The first three characters are the country code itself. Anything the dump writes
                // after them is cut off, since the report gives the code alone.
                tot.back().second.push_back({line.value.substr(0, 3), "", "", ""});
            } else if (line.label == "local_time_offset") {
                tot.back().second.back().offset = line.value;
            } else if (line.label == "time_of_change") {
                tot.back().second.back().change = line.value;
            } else if (line.label == "next_time_offset") {
                tot.back().second.back().next = line.value;
            }
        }
    }
    ExpectSameSequence(tdt, referenceTdt, "TDT");
    ExpectSameSequence(tot, referenceTot, "TOT");
}

// test-182.2 and .3 run across 2038/04/22, the last day the 16-bit MJD reaches before it wraps.
INSTANTIATE_TEST_SUITE_P(Captures, TimeTablesGoldenTest, ::testing::Values("test-182.1", "test-182.2", "test-182.3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "test-182.1" becomes "test_182_1". The names
                             // must stay distinct after this replacement.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.')
                                     c = '_';
                             return name;
                         });

// ---- SDT -------------------------------------------------------------------------------------------

TEST(SdtGoldenTest, ServiceOfTheScramblingCaptureEqualsTheReference)
{
    const std::string stream = "peer/input/test-026.ts";
    if (TextTest::SharedTestData(stream).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }
    const auto sections = Sections(stream, 17, {0x42});
    // A single section is required because the map below keeps one value per label. With more
    // sections, values of different services would be mixed up.
    ASSERT_EQ(sections.size(), 1u);
    auto decoder = DvbDecoder();
    const std::string dump = DecodeTable(*decoder, sections, 17);
    ExpectNoErrors(dump);
    std::map<std::string, std::string> values;
    for (const DumpLine& line : ParseDump(dump)) {
        // emplace leaves an existing key alone, so a label that returns inside a later loop or
        // descriptor does not overwrite the earlier value.
        values.emplace(line.label, line.value);  // the first of each label
    }
    // The reference: TS 0x0001, network 0x20FA, service 0x0101 with EIT schedule and p/f, free,
    // running, a digital television service "France 2" of provider "GR1 A".
    EXPECT_EQ(values["transport_stream_id"], "0x0001 (1)");
    // These are complete value columns, with the decimal form or the detail text. A changed
    // wording in the templates therefore fails here just as a wrong number does. A label missing
    // from the dump yields an empty string and a normal failure.
    EXPECT_EQ(values["original_network_id"], "0x20FA (8442)");
    EXPECT_EQ(values["service_id"], "0x0101 (257)");
    EXPECT_EQ(values["EIT_schedule_flag"], "1");
    EXPECT_EQ(values["EIT_present_following_flag"], "1");
    EXPECT_EQ(values["running_status"], "4  (running)");
    EXPECT_EQ(values["free_CA_mode"], "0  (all component streams are not scrambled)");
    EXPECT_EQ(values["service_type"], "0x01  (digital television service)");
    EXPECT_EQ(values["service_name"], "France 2");
    EXPECT_EQ(values["service_provider_name"], "GR1 A");
}

// ---- EIT present/following -----------------------------------------------------------------------

// One event as both sides describe it.
struct Event {
    // The members are kept as text in the notation of the dump, apart from the numbers that both
    // sides rebuild in a common form. Both parsers must produce exactly the same spelling for a
    // match.
    std::string service, event, start, duration, running, name, text;
    std::vector<std::string> extended;  // texts of the extended event descriptors, in order
    std::vector<std::string> ratings;   // country code and rating
    std::vector<std::string> content;   // level 1 and level 2 nibbles
    // stream_content_ext, stream_content and component_type (the texts are worded differently on
    // the two sides)
    std::vector<std::string> components;
    // All members take part in the ordering. Events repeated on air collapse in a std::set, and a
    // lookup succeeds only if every member agrees.
    auto operator<=>(const Event&) const = default;
};

TEST(EitGoldenTest, PresentFollowingEventsEqualTheReference)
{
    const std::string stream = "peer/input/test-030.ts";
    const std::string report = "peer/reference/test-030/test-030.tables.txt";
    if (TextTest::SharedTestData(stream).empty() || TextTest::SharedTestData(report).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }
    std::set<Event> reference;
    {
        Event event;
        // The service stands outside the event because the report names it once and then lists
        // several events below it.
        std::string service;
        bool inEit = false;
        bool inEvent = false;
        std::string descriptor;
        // Stores the event collected so far, if there is one. It has to run wherever an event can
        // end: at a new table heading, at the next event id and after the last line. Clearing
        // inEvent prevents the same event from being stored again under a later table.
        const auto flush = [&] {
            if (inEvent) {
                reference.insert(event);
            }
            inEvent = false;
        };
        for (const std::string& line : TextTest::ReadLines(TextTest::SharedTestData(report))) {
            if (line.rfind("* ", 0) == 0) {
                flush();
                inEit = line.find("* EIT") == 0;
                continue;
            }
            if (!inEit) {
                continue;
            }
            // The two leading blanks are part of the match, so only a service id at this level of
            // the report is taken and not one nested deeper.
            if (line.find("  Service Id:") == 0) {
                service = Trim(After(line, "Service Id:"));
            } else if (line.find("  - Event Id:") == 0) {
                // The previous event must be stored before it is overwritten. Starting from an
                // empty Event keeps descriptors of one event out of the next.
                flush();
                event = Event{};
                event.service = service;
                event.event = Trim(After(line, "Event Id:"));
                inEvent = true;
            } else if (line.find("Start UTC:") != std::string::npos) {
                event.start = UnpadHour(After(line, "Start UTC:"));
            } else if (line.find("Duration:") != std::string::npos && line.find("Descriptor") == std::string::npos) {
                // Descriptor headings are excluded, because a descriptor whose name contains this
                // word would otherwise replace the event's duration.
                event.duration = UnpadHour(After(line, "Duration:"));
            } else if (line.find("Running status:") != std::string::npos) {
                event.running = After(line, "Running status:");
            } else if (line.find("    - Descriptor") == 0) {
                // Remembers which descriptor the following lines belong to. Labels such as "Text:"
                // and "Country code:" are not specific enough, so those branches also check this
                // name.
                descriptor = After(line, ":");
            } else if (line.find("Event name:") != std::string::npos) {
                event.name = Trim(Quoted(After(line, "Event name:")));
            } else if (line.find("Description:") != std::string::npos) {
                event.text = Trim(Quoted(After(line, "Description:")));
            } else if (line.find("      Text:") == 0 && descriptor.find("Extended Event") == 0) {
                // The picture drops trailing blanks of a line.
                event.extended.push_back(Trim(Quoted(After(line, "Text:"))));
            } else if (line.find("Country code:") != std::string::npos && descriptor.find("Parental Rating") == 0) {
                // "Country code: ITA, rating: 0x0B (min. 14 years)"
                const std::string rest = After(line, "Country code:");
                // The example line gives "ITA 11": the first three letters, then 0x0B converted to
                // decimal. stoi stops at the blank after the number, so the age in parentheses
                // does no harm. The decoded side builds the same text.
                event.ratings.push_back(rest.substr(0, 3) + " " + std::to_string(std::stoi(After(rest, "rating:"), nullptr, 16)));
            } else if (line.find("Content/type: 0x") != std::string::npos) {
                // "Content/type: 0xF101 (MPEG-2 video, 4:3 aspect ratio, 25 Hz)"
                event.components.push_back(After(line, "Content/type:").substr(0, 6));
            } else if (line.find("Content: 0x") != std::string::npos) {
                // The byte is split into its two nibbles, so 0x14 becomes "1/4", the form made
                // from the two separate nibble fields of the dump.
                const int nibbles = std::stoi(After(line, "Content:"), nullptr, 16);
                event.content.push_back(std::to_string(nibbles >> 4) + "/" + std::to_string(nibbles & 0xF));
            }
        }
        // No heading follows the last event of the report, so it has to be stored here.
        flush();
    }
    // Guards against a report whose layout no longer matches the parser, which would leave nothing
    // to compare.
    ASSERT_GT(reference.size(), 10u);

    auto decoder = DvbDecoder();
    std::set<Event> decoded;
    // The report names the EIT PID of the capture it was made from; this capture carries the same
    // sections on the standard EIT PID.
    const auto sections = Sections(stream, 18, {0x4E, 0x4F});
    ASSERT_FALSE(sections.empty());
    for (const auto& section : sections) {
        const std::string dump = DecodeTable(*decoder, {section}, 18);
        // Only error lines are refused here. A descriptor the templates do not know may appear in
        // these sections without failing the test.
        EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
        // The header lines show only for section 0 of a table; the service is read from the bytes.
        char service[32];
        // Bytes 3 and 4 of an EIT section hold the service_id, high byte first. The bytes 0x01 and
        // 0x01 give "0x0101 (257)", the spelling that the report's service line must share for
        // events to match.
        std::snprintf(service, sizeof service, "0x%04X (%d)", section[3] << 8 | section[4], section[3] << 8 | section[4]);
        Event event;
        bool inEvent = false;
        // These variables carry fields from one dump line to a later one: the first nibble waits
        // for the second, the two stream_content parts for component_type, and the country for its
        // rating.
        std::string level1;
        int streamContentExt = 0;
        int streamContent = 0;
        std::string country;
        for (const DumpLine& line : ParseDump(dump)) {
            if (line.label == "event_id") {
                // A new event_id ends the event before it. The last one of the section has no
                // successor and is stored after the loop.
                if (inEvent) {
                    decoded.insert(event);
                }
                event = Event{};
                event.service = service;
                event.event = line.value;
                inEvent = true;
            } else if (line.label == "start_time") {
                event.start = line.value;
            } else if (line.label == "duration") {
                event.duration = line.value;
            } else if (line.label == "running_status") {
                // The report gives only the words, so "4  (running)" is cut behind the parenthesis
                // and loses its last character, leaving "running". This relies on the value ending
                // with the closing parenthesis.
                event.running = Trim(line.value.substr(line.value.find("(") + 1));
                event.running.pop_back();
            } else if (line.label == "event_name") {
                event.name = line.value;
            } else if (line.label == "text") {
                event.text = line.value;
            } else if (line.label == "text_char") {
                event.extended.push_back(line.value);
            } else if (line.label == "country_code") {
                country = line.value.substr(0, 3);
            } else if (line.label == "rating") {
                // The rating is read as hexadecimal and written in decimal behind the country seen
                // last, so 0x0B after ITA becomes "ITA 11".
                event.ratings.push_back(country + " " + std::to_string(std::stoi(MainValue(line.value), nullptr, 16)));
            } else if (line.label == "content_nibble_level_1") {
                level1 = MainValue(line.value);
            } else if (line.label == "stream_content_ext") {
                streamContentExt = std::stoi(MainValue(line.value));
            } else if (line.label == "stream_content") {
                streamContent = std::stoi(MainValue(line.value));
            } else if (line.label == "component_type") {
                char type[16];
                // Rebuilds the report's combined number from three fields: 15, 1 and 0x01 give
                // "0xF101". The two stream_content fields are printed by the dump in decimal,
                // component_type in hexadecimal, hence the different stoi bases. component_type
                // has to come last, because it completes the entry.
                std::snprintf(type, sizeof type, "0x%X%X%02X", streamContentExt, streamContent,
                              std::stoi(MainValue(line.value), nullptr, 16));
                event.components.push_back(type);
            } else if (line.label == "content_nibble_level_2") {
                // The second nibble completes a content entry, so an event with several content
                // entries keeps them in order.
                event.content.push_back(level1 + "/" + MainValue(line.value));
            }
        }
        if (inEvent) {
            decoded.insert(event);
        }
    }
    // The report was made from a longer recording of the same multiplex: it lists services this
    // extract does not carry. Every event of a service that both hold must be decoded alike.
    std::set<std::string> services;
    for (const Event& event : decoded) {
        services.insert(event.service);
    }
    int missing = 0;
    int compared = 0;
    for (const Event& event : reference) {
        // A service without any decoded event is left out instead of being counted as missing. The
        // minimum number of comparisons at the end keeps this filter from hiding a decoder that
        // finds almost nothing.
        if (services.count(event.service) == 0) {
            continue;
        }
        ++compared;
        // The counter rises only for events that were not found, because && skips the increment
        // otherwise. All of them are counted, but only the first three are described, which keeps
        // the output readable when a general fault affects every event.
        if (decoded.count(event) == 0 && ++missing <= 3) {
            ADD_FAILURE() << "not decoded: service " << event.service << " event " << event.event << " "
                          << event.name << " at " << event.start << " for " << event.duration << " "
                          << event.running << " text " << event.text << " extended " << event.extended.size()
                          << " ratings " << event.ratings.size() << " content " << event.content.size()
                          << " components " << ::testing::PrintToString(event.components);
        }
    }
    EXPECT_EQ(missing, 0);
    // The comparison runs from the reference to the decoded events. Decoded events that the report
    // does not list are therefore no failure.
    EXPECT_GE(compared, 15) << compared;
}

// ---- a complete EPG capture: NIT, SDT and EIT schedule ----------------------------------------------

TEST(EpgGoldenTest, ServicesAndEventsOfTheEpgCaptureEqualTheReference)
{
    const std::string stream = "peer/input/test-184.ts";
    const std::string summary = "peer/reference/test-184/test-184.1.txt";
    const std::string report = "peer/reference/test-184/test-184.2.txt";
    if (TextTest::SharedTestData(stream).empty() || TextTest::SharedTestData(summary).empty() ||
        TextTest::SharedTestData(report).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }
    // The reference: the services of the multiplexes with the names of the actual ones, and every
    // event with its identifier, start and title.
    std::map<std::string, std::string> actualNames;  // service id -> name
    std::set<std::string> transportStreams;
    std::set<std::tuple<std::string, std::string, std::string>> referenceEvents;  // id, start, title
    std::string lastUtc;
    {
        // The date, event id and start time are each given on a line of their own or shared by
        // several events, so they stay valid until the next line that replaces them.
        std::string date;
        std::string id, start;
        std::vector<std::string> lines = TextTest::ReadLines(TextTest::SharedTestData(summary));
        const std::vector<std::string> events = TextTest::ReadLines(TextTest::SharedTestData(report));
        // Both reports go through one loop, and the shape of a line decides its meaning. The
        // summary comes first, but none of its branches depends on lines of the second report.
        lines.insert(lines.end(), events.begin(), events.end());
        for (const std::string& line : lines) {
            if (line.rfind("Last UTC:", 0) == 0) {
                lastUtc = UnpadHour(After(line, "Last UTC:"));
            } else if ((line.rfind("Act  ", 0) == 0 || line.rfind("Oth  ", 0) == 0) && line.size() > 20) {
                std::istringstream in(line);
                std::string kind, ts, service;
                in >> kind >> ts >> service;
                transportStreams.insert(ts);
                std::string rest;
                std::getline(in, rest);
                // The name may contain blanks, so it cannot be read as a single word. It ends
                // where the first "yes" column begins. Without such a column flags is npos, and
                // substr takes the whole rest of the line.
                const std::size_t flags = rest.find("  yes");
                const std::string name = Trim(rest.substr(0, flags));
                // Transport streams are collected from both kinds of line, names only from the
                // actual ones, since the test later reads just the SDT of the actual multiplex.
                if (kind == "Act" && !name.empty()) {
                    actualNames[service] = name;
                }
            } else if (line.size() == 10 && line[4] == '/' && line[7] == '/') {
                date = line;
            } else if (line.find(", event id: ") != std::string::npos) {
                // The time in front of " to " is joined with the current date and loses its
                // padding, so "09:00:00" under 2038/04/22 becomes "2038/04/22 9:00:00", the form
                // of start_time in the dump.
                start = UnpadHour(date + " " + Trim(line.substr(0, line.find(" to "))));
                id = After(line, "event id:");
            } else if (line.find("    Title: ") == 0) {
                // The title completes an event. Its id and start come from the line read before
                // it, so this order in the report is required.
                referenceEvents.emplace(id, start, Trim(After(line, "Title:")));
            }
        }
    }
    ASSERT_FALSE(actualNames.empty());
    ASSERT_GT(referenceEvents.size(), 50u);

    // The multiplex sends its texts in ISO 8859-15 without naming the table, as the reference
    // report reads them.
    auto decoder = DvbDecoder();
    // This must be set before the first section is decoded. The same decoder then serves all
    // tables of this test.
    decoder->m_defaultCharTable = 15;

    // TDT and TOT: the last time of the capture.
    std::string decodedUtc;
    for (const auto& section : Sections(stream, 20, {0x70, 0x73})) {
        const std::string dump = DecodeTable(*decoder, {section}, 20);
        ExpectNoErrors(dump);
        for (const DumpLine& line : ParseDump(dump)) {
            if (line.label == "UTC_time") {
                // Each time overwrites the one before, so the last TDT or TOT of the capture
                // remains. Repetitions need not be removed for this.
                decodedUtc = line.value;
            }
        }
    }
    EXPECT_EQ(decodedUtc, lastUtc);

    // NIT actual: every transport stream the EPG knows of is in its loop.
    std::set<std::string> nitStreams;
    for (const auto& section : Distinct(Sections(stream, 16, {0x40}))) {
        const std::string dump = DecodeTable(*decoder, {section}, 16);
        ExpectNoErrors(dump);
        for (const DumpLine& line : ParseDump(dump)) {
            if (line.label == "transport_stream_id") {
                // MainValue leaves "0x0001 (1)" whole because of its single blank, so the first
                // six characters are taken to get the identifier as the summary writes it.
                nitStreams.insert(MainValue(line.value).substr(0, 6));
            }
        }
    }
    // Only the streams of the summary are looked up. Further streams in the NIT are accepted.
    for (const std::string& ts : transportStreams) {
        EXPECT_EQ(nitStreams.count(ts), 1u) << "transport stream " << ts;
    }

    // SDT actual: the names of the services of this multiplex.
    std::map<std::string, std::string> sdtNames;
    for (const auto& section : Distinct(Sections(stream, 17, {0x42}))) {
        const std::string dump = DecodeTable(*decoder, {section}, 17);
        ExpectNoErrors(dump);
        std::string service;
        for (const DumpLine& line : ParseDump(dump)) {
            if (line.label == "service_id") {
                service = MainValue(line.value).substr(0, 6);
            } else if (line.label == "service_name") {
                // service_id comes before the descriptors of its service, so the name is filed
                // under the identifier read last.
                sdtNames[service] = line.value;
            }
        }
    }
    for (const auto& [service, name] : actualNames) {
        // The lookup creates an empty name for a service the SDT did not show, which then fails
        // the comparison and names the service.
        EXPECT_EQ(sdtNames[service], name) << "service " << service;
    }

    // EIT present/following and schedule, actual and other: every event of the EPG.
    std::set<std::tuple<std::string, std::string, std::string>> decoded;
    std::vector<std::uint8_t> eitIds;
    // Covers 34 table_ids: 0x4E and 0x4F for present/following, and 0x50 to 0x6F for the
    // schedules, in each case of the actual and of other streams.
    for (int id = 0x4E; id <= 0x6F; ++id) {
        eitIds.push_back(static_cast<std::uint8_t>(id));
    }
    for (const auto& section : Distinct(Sections(stream, 18, eitIds))) {
        // Bit 7 of the second byte is the section_syntax_indicator, which announces the long
        // header and the CRC at the end.
        if ((section[1] & 0x80) == 0) {
            continue;  // stray bytes after a table_id-like value: only sections with a checked CRC count
        }
        const std::string dump = DecodeTable(*decoder, {section}, 18);
        EXPECT_EQ(dump.find("Error in"), std::string::npos) << dump;
        std::string id, start;
        for (const DumpLine& line : ParseDump(dump)) {
            if (line.label == "event_id") {
                id = line.value;
            } else if (line.label == "start_time") {
                start = line.value;
            } else if (line.label == "event_name") {
                // An event is recorded when its name appears, after its event_id and start_time.
                // An event with names in several languages adds one entry for each, and an event
                // without a name adds none.
                decoded.emplace(id, start, Trim(line.value));
            }
        }
    }
    int missing = 0;
    for (const auto& event : referenceEvents) {
        // As with present/following, every missing event is counted but only three are printed.
        if (decoded.count(event) == 0 && ++missing <= 3) {
            ADD_FAILURE() << "not decoded: event " << std::get<0>(event) << " at " << std::get<1>(event) << " "
                          << std::get<2>(event);
        }
    }
    EXPECT_EQ(missing, 0) << "of " << referenceEvents.size();
}

// ---- every SI section of the captures ----------------------------------------------------------------

TEST(SiSectionsGoldenTest, EverySiSectionOfTheCapturesDecodesWithoutAnErrorLine)
{
    struct Capture {
        const char* file;
        std::vector<std::uint16_t> pids;
    };
    // Adding a capture means listing its file with the PIDs to read. The test looks only for error
    // marks in the dumps, so no reference report is needed.
    const Capture captures[] = {
        {"peer/input/test-184.ts", {16, 17, 18, 20}},
        {"peer/input/test-030.ts", {18}},
        {"peer/input/test-026.ts", {17}},
        {"peer/input/test-182.1.ts", {20}},
    };
    auto decoder = DvbDecoder();
    decoder->m_defaultCharTable = 15;
    int decoded = 0;
    for (const Capture& capture : captures) {
        if (TextTest::SharedTestData(capture.file).empty()) {
            // The skip returns from the whole test, so one missing capture also leaves out those
            // listed after it.
            GTEST_SKIP() << SkipMessage(capture.file);
        }
        for (std::uint16_t pid : capture.pids) {
            for (const auto& section : Distinct(Sections(capture.file, pid, {}))) {
                // Sections without section syntax have no CRC the reader could check: only the
                // time tables on their own PID are taken as such.
                const bool timeTable = pid == 20 && (section[0] == 0x70 || section[0] == 0x73);
                if (!timeTable && (section[1] & 0x80) == 0) {
                    continue;
                }
                // Names the capture and the table in every failure of this round. The trace ends
                // with the loop body, so it does not leak into the next section.
                SCOPED_TRACE(std::string(capture.file) + " table_id " + std::to_string(section[0]));
                const std::string dump = DecodeTable(*decoder, {section}, pid);
                // This check is fatal, unlike in the tests above: the first bad section ends the
                // test instead of printing hundreds of dumps.
                ASSERT_EQ(dump.find("Error in"), std::string::npos) << dump;
                ASSERT_EQ(dump.find("(tag=0x"), std::string::npos) << dump;
                ++decoded;
            }
        }
    }
    // The minimum catches a reader or filter that lets hardly any section through, in which case
    // the checks in the loop would prove nothing.
    EXPECT_GT(decoded, 500) << "distinct sections";
}

// ---- DVB descriptors in a PMT ------------------------------------------------------------------------

// The value of attribute `name` in an XML line of the reference ("" when absent).
std::string Attribute(const std::string& line, const std::string& name)
{
    // The leading blank and the closing equals sign make the name match as a whole. A search for
    // "type" would otherwise also hit "teletext_type".
    const std::string key = " " + name + "=\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + key.size();
    // The value runs to the next quotation mark, so page_number="888" gives 888. Entities in the
    // XML are not resolved.
    return line.substr(start, line.find('"', start) - start);
}

TEST(PmtDescriptorsGoldenTest, TeletextAndVbiDescriptorsEqualTheReference)
{
    const std::string stream = "peer/input/test-012.ts";
    const std::string report = "peer/reference/test-012/test-012.tstables.xml";
    if (TextTest::SharedTestData(stream).empty() || TextTest::SharedTestData(report).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }
    // The reference: teletext pages as language, type and page number (magazine 8 is coded 0),
    // and the VBI lines as parity and line offset.
    std::vector<std::string> referencePages, referenceLines;
    for (const std::string& line : TextTest::ReadLines(TextTest::SharedTestData(report))) {
        // The blank after the element name keeps an element that merely starts with the same word,
        // such as one for the whole descriptor, from being taken as a page.
        if (line.find("<teletext ") != std::string::npos) {
            referencePages.push_back(Attribute(line, "language_code") + " " +
                                     std::to_string(std::stoi(Attribute(line, "teletext_type"), nullptr, 16)) + " " +
                                     Attribute(line, "page_number"));
        } else if (line.find("<field ") != std::string::npos) {
            // The boolean is written as 1 or 0, because the dump shows the field_parity bit as a
            // number.
            referenceLines.push_back((Attribute(line, "field_parity") == "true" ? "1 " : "0 ") +
                                     Attribute(line, "line_offset"));
        }
    }
    ASSERT_EQ(referencePages.size(), 2u);
    ASSERT_FALSE(referenceLines.empty());

    const auto sections = Sections(stream, 160, {0x02});
    ASSERT_FALSE(sections.empty());
    auto decoder = DvbDecoder();
    // One section is enough, because a PMT is repeated on air. Decoding all copies would list
    // every page several times and break the exact comparison below.
    const std::string dump = DecodeTable(*decoder, {sections.front()}, 160);
    ExpectNoErrors(dump);
    std::vector<std::string> pages, lines;
    std::string language, type, magazine, parity;
    for (const DumpLine& line : ParseDump(dump)) {
        if (line.label == "ISO_639_language_code") {
            language = line.value.substr(0, 3);
        } else if (line.label == "teletext_type") {
            type = std::to_string(std::stoi(MainValue(line.value), nullptr, 16));
        } else if (line.label == "teletext_magazine_number") {
            // Three bits hold the magazine, so number 8 is transmitted as 0. The report already
            // writes it as 8.
            magazine = line.value == "0" ? "8" : line.value;
        } else if (line.label == "teletext_page_number") {
            // The page number is appended without its first two characters, the "0x". Magazine 0
            // and page 0x88 therefore give page 888. The page number line completes the entry, so
            // language, type and magazine must have been read before it.
            pages.push_back(language + " " + type + " " + magazine + line.value.substr(2));
        } else if (line.label == "field_parity") {
            parity = MainValue(line.value);
        } else if (line.label == "line_offset") {
            lines.push_back(parity + " " + line.value);
        }
    }
    EXPECT_EQ(pages, referencePages);
    EXPECT_EQ(lines, referenceLines);
}

// The text inside the last parentheses of a value ("1  (text)" gives "text").
std::string Detail(const std::string& value)
{
    // The cut starts at the first parenthesis that follows two blanks and leaves out the last
    // character, so parentheses inside the text are kept. For "1  (text)" open is 1, and four
    // characters are taken from index 4. A value without a detail column gives an empty string.
    const std::size_t open = value.find("  (");
    return open == std::string::npos ? std::string() : value.substr(open + 3, value.size() - open - 4);
}

TEST(PmtDescriptorsGoldenTest, AudioAndSubtitleDescriptorsEqualTheReference)
{
    const std::string stream = "peer/input/test-026.ts";
    const std::string report = "peer/reference/test-026/test-026.decsa.psi.txt";
    if (TextTest::SharedTestData(stream).empty() || TextTest::SharedTestData(report).empty()) {
        GTEST_SKIP() << SkipMessage(stream);
    }
    // One text per DVB descriptor of the PMT, in order, made the same way from both sides.
    std::vector<std::string> reference;
    {
        std::string descriptor;
        bool inPmt = false;
        for (const std::string& line : TextTest::ReadLines(TextTest::SharedTestData(report))) {
            if (line.rfind("* ", 0) == 0) {
                // A second heading ends the reading, so only the first PMT of the report is used,
                // just as only the first PMT section is decoded.
                if (inPmt) {
                    break;
                }
                inPmt = line.find("* PMT") == 0;
                continue;
            }
            if (!inPmt) {
                continue;
            }
            if (line.find("- Descriptor") != std::string::npos) {
                descriptor = After(line, ":");
                // The name ends before the first opening parenthesis, so that it can be compared
                // exactly below. Without a parenthesis find returns npos and the whole name stays.
                descriptor = descriptor.substr(0, descriptor.find(" ("));
            } else if (descriptor == "Stream Identifier" && line.find("Component tag:") != std::string::npos) {
                // Four characters keep "0x" and two digits and drop any explanation behind them.
                // The component type and the subtitling type are cut the same way.
                reference.push_back("tag " + After(line, "Component tag:").substr(0, 4));
            } else if (descriptor == "Enhanced AC-3" && line.find("Component type:") != std::string::npos) {
                reference.push_back("eac3 " + After(line, "Component type:").substr(0, 4));
            } else if (descriptor == "Extension Descriptor" && line.find("Mix type:") != std::string::npos) {
                reference.push_back("mix " + After(line, "Mix type:"));
            } else if (descriptor == "Extension Descriptor" && line.find("Editorial classification:") != std::string::npos) {
                reference.push_back("editorial " + After(line, "Editorial classification:"));
            } else if (descriptor == "Extension Descriptor" && line.find("Language:") != std::string::npos) {
                reference.push_back("language " + After(line, "Language:"));
            } else if (descriptor == "Subtitling" && line.find("Language:") != std::string::npos) {
                reference.push_back("subtitles " + After(line, "Language:").substr(0, 3) + " " +
                                    After(line, "Type:").substr(0, 4));
            } else if (descriptor == "Subtitling" && line.find("Composition page:") != std::string::npos) {
                // Both page numbers stand on one line of the report. The composition page
                // therefore has to be cut at the comma, while the ancillary page runs to the end.
                const std::string composition = After(line, "Composition page:");
                reference.push_back("pages " + composition.substr(0, composition.find(',')) + " " +
                                    After(line, "Ancillary page:"));
            }
        }
    }
    ASSERT_GE(reference.size(), 10u);

    const auto sections = Sections(stream, 110, {0x02});
    ASSERT_FALSE(sections.empty());
    auto decoder = DvbDecoder();
    const std::string dump = DecodeTable(*decoder, {sections.front()}, 110);
    ExpectNoErrors(dump);
    std::vector<std::string> decoded;
    std::string descriptor, language, composition;
    for (const DumpLine& line : ParseDump(dump)) {
        // A line with "_descriptor" in its label and no value is a heading, and the lines below
        // belong to it. ISO_639_language_code occurs in audio as well as subtitling descriptors,
        // so a label alone would not tell which text to build.
        if (line.value.empty() && line.label.find("_descriptor") != std::string::npos) {
            descriptor = line.label;
        } else if (descriptor == "stream_identifier_descriptor" && line.label == "component_tag") {
            decoded.push_back("tag " + line.value);
        } else if (descriptor == "Enhanced_AC3_descriptor" && line.label == "component_type") {
            decoded.push_back("eac3 " + MainValue(line.value));
        } else if (descriptor == "supplementary_audio_descriptor" && line.label == "mix_type") {
            // The report describes mix type and classification in words, so the detail column is
            // compared here, whereas component and subtitling types are compared by their number.
            decoded.push_back("mix " + Detail(line.value));
        } else if (descriptor == "supplementary_audio_descriptor" && line.label == "editorial_classification") {
            decoded.push_back("editorial " + Detail(line.value));
        } else if (descriptor == "supplementary_audio_descriptor" && line.label == "ISO_639_language_code") {
            decoded.push_back("language " + line.value.substr(0, 3));
        } else if (descriptor == "subtitling_descriptor" && line.label == "ISO_639_language_code") {
            language = line.value.substr(0, 3);
        } else if (descriptor == "subtitling_descriptor" && line.label == "subtitling_type") {
            // The language line comes first and is kept until the type completes the text. The
            // composition page waits for the ancillary page in the same way.
            decoded.push_back("subtitles " + language + " " + MainValue(line.value));
        } else if (descriptor == "subtitling_descriptor" && line.label == "composition_page_id") {
            composition = line.value;
        } else if (descriptor == "subtitling_descriptor" && line.label == "ancillary_page_id") {
            decoded.push_back("pages " + composition + " " + line.value);
        }
    }
    // The lists must agree in order as well as content, so a descriptor that is missing, repeated
    // or attached to another stream out of turn is noticed.
    EXPECT_EQ(decoded, reference);
}

}  // namespace

}  // namespace DvbSiGoldenTestLocal
