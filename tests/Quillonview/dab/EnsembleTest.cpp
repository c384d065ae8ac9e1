/*
 * Builds FIG data by hand, turns it into a Dab::Ensemble and checks the services, components,
 * sub-channels and display texts that come out. Data takes one of two paths: encoded blocks go
 * through a ClockedAnalyzer whose Snapshot() feeds Ensemble::Build(), or decoded values are
 * written straight into a FigDatabase wrapped in a snapshot. Blocks have to be sent before the
 * snapshot is taken, and Build() has to run before a presentation function is called. Smaller
 * tests call the bit rate, sorting, date and frequency helpers directly, with the date test taking
 * its expected values from the system's date command.
 */
#include "DabTestSupport.h"

#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/PresentationCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace EnsembleTestLocal {

using DabGen::Fig;
using DabGen::Fig0Header;
using DabTest::ClockedAnalyzer;
using DabTest::Join;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Runs one record through a decoding pass against an empty database, so the result depends on
// these bytes and the definition alone. Decode() fills in the record in place, and a decoding
// error fails the calling test but still returns the record.
Dab::FigRecord Decoded(int type, int extension, const Bytes& bytes)
{
    Dab::FigRecord r = DabTest::Record(type, extension, bytes);
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigDecoder d(Dab::FigDecoder::Pass::Decoding, db);
    d.Decode(r, nullptr);
    EXPECT_TRUE(d.Ok()) << d.ErrorText();
    return r;
}

// An empty label becomes a value that is not available rather than an empty text, which makes
// DisplayName() fall back to the SId, as with 0x2F01 in the sorting test.
Dab::Service Named(const std::string& label, std::uint64_t sid = 0)
{
    Dab::Service s;
    s.sid = sid;
    s.label = label.empty() ? ValueCell::NotAvailable() : ValueCell::Normal(label);
    return s;
}

// Returns the standard output of a command without its trailing newlines, so it can be compared
// with a plain string. If the pipe cannot be opened the result is empty, which then shows up as a
// mismatch in the caller.
std::string Shell(const std::string& command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 128> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace

TEST(Ensemble, SubChannelBitRates)
{
    struct Case {
        Bytes entry;
        int form, level, option, bitRate, size;
    };
    // The level field of a long entry is zero-based: 2 reads back as level 3. At EEP 3-A, 6 CUs
    // carry 8 kbit/s, so 36 CUs give 36 / 6 * 8 = 48. At EEP 4-B, 15 CUs carry 32 kbit/s, so 45
    // CUs give 96. Short entries have no size of their own; both size and rate come from the table
    // index.
    const Case cases[] = {
        {DabGen::Fig0_1LongEntry(1, 0, 0, 2, 36), 1, 3, 0, 48, 36},   // EEP 3-A
        {DabGen::Fig0_1LongEntry(1, 0, 1, 3, 45), 1, 4, 1, 96, 45},   // EEP 4-B
        {DabGen::Fig0_1ShortEntry(1, 0, 0), 0, 5, 0, 32, 16},         // UEP index 0
        {DabGen::Fig0_1ShortEntry(1, 0, 35), 0, 3, 0, 128, 96},       // UEP index 35
        {DabGen::Fig0_1ShortEntry(1, 7, 0, 1), 0, 0, 0, 0, 0},        // table switch: all zero
    };
    for (const Case& c : cases) {
        const Dab::FigRecord r = Decoded(0, 1, Join(Fig0Header(0, 0, 0, 1), c.entry));
        const Dab::SubChannelOrganisation o = Dab::ReadSubChannelOrganisation(r, DabTest::Definition());
        EXPECT_EQ(o.form, c.form);
        EXPECT_EQ(o.protectionLevel, c.level);
        EXPECT_EQ(o.option, c.option);
        EXPECT_EQ(o.bitRate, c.bitRate);
        EXPECT_EQ(o.size, c.size);
    }
}

TEST(Ensemble, ServicesComponentsAndBitRates)
{
    ClockedAnalyzer a;
    auto fig = [](int ext, const Bytes& entry) { return Fig(0, Join(Fig0Header(0, 0, ext == 2 || ext == 8 ? 0 : 0, ext), entry)); };
    // EId 0x4FFE has country nibble 4, which together with the ECC 0xE1 of the FIG 0/9 below
    // resolves to Switzerland. Neither block is enough alone.
    a.Block(fig(0, DabGen::Fig0_0Entry(0x4FFE, 0, 0, 0, 0)));
    a.Block(fig(9, DabGen::Fig0_9Entry(0, 0xE1, 1)));
    a.Block(fig(1, DabGen::Fig0_1LongEntry(1, 0, 0, 2, 48)));   // 64 kbit/s
    a.Block(fig(1, DabGen::Fig0_1LongEntry(2, 48, 0, 2, 24)));  // 32 kbit/s
    // Service 0x2F01: a secondary component on 2 listed before the primary one on 1.
    a.Block(fig(2, DabGen::Fig0_2Entry(0x2F01, false, {{0, 0, 2, false}, {0, 63, 1, true}})));
    // Service 0x2F02 shares sub-channel 1; service 0x2F03 sits on an undefined sub-channel.
    a.Block(fig(2, DabGen::Fig0_2Entry(0x2F02, false, {{0, 63, 1, true}})));
    // Sub-channel 9 gets no FIG 0/1, so this service has a component whose bit rate cannot be
    // known.
    a.Block(fig(2, DabGen::Fig0_2Entry(0x2F03, false, {{0, 0, 9, true}})));
    a.Block(Fig(1, DabGen::Fig1Entry(1, 0x2F02, 16, "Two", 0xE000)));
    a.Block(Fig(1, DabGen::Fig1Entry(0, 0x4FFE, 16, "Mux", 0xE000)));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    Dab::Ensemble e;
    e.Build(s);
    EXPECT_EQ(e.eid, 0x4FFE);
    EXPECT_EQ(e.label.text, "Mux");
    EXPECT_EQ(e.country.text, "Switzerland");
    EXPECT_TRUE(e.dabPlus);
    ASSERT_EQ(e.services.size(), 3u);
    const Dab::Service& first = e.services[0];
    // No FIG 1/1 was sent for this service, so its name is the SId in hexadecimal.
    EXPECT_EQ(first.DisplayName(), "0x2F01");
    ASSERT_EQ(first.components.size(), 2u);
    // The primary component has moved to the front, although the FIG 0/2 entry listed it second.
    EXPECT_TRUE(first.components[0]->primary);
    EXPECT_EQ(first.components[0]->subChId, 1);
    // 64 kbit/s from sub-channel 1 plus 32 kbit/s from sub-channel 2.
    EXPECT_EQ(first.totalBitRate, 96);
    EXPECT_EQ(first.bitRateText.text, "96 kbps");
    EXPECT_EQ(e.services[1].DisplayName(), "Two");
    EXPECT_EQ(e.services[1].components[0], first.components[0]);  // one component, two services
    // One component without a defined sub-channel leaves the total absent instead of zero. A
    // service with no components is the other case and does get a total of 0.
    EXPECT_FALSE(e.services[2].totalBitRate);
    EXPECT_FALSE(e.services[2].bitRateText.IsAvailable());
    EXPECT_TRUE(e.subChannels[1].audio);
    // Two services refer to this sub-channel, but they share a single component object, so it is
    // counted once.
    EXPECT_EQ(e.subChannels[1].components.size(), 1u);
    EXPECT_FALSE(e.subChannels[9].IsDefined());
    EXPECT_EQ(Dab::CallPresentationFunction(e, "SubChBitrate", 2).text, "32 kbps");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "SubChBitrate", 9).text, "?");
    // Sub-channel ids run from 0 to 63; an id beyond that gives the same "?" as an undefined one.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "SubChSizeDisp", 64).text, "?");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "ErrorProtection", 1).text, "EEP 3-A");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "ProgramLabel", 0x2F02).text, "Two");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "NoProgramLabel", 0x2F01).text, "No service label available");
    // An unknown function name is echoed with its argument between @ signs instead of failing, so
    // a misspelt call stays visible in the output.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "Unlisted", 7).text, "@Unlisted(7)@");
}

TEST(Ensemble, ServiceNamesSortNaturally)
{
    std::vector<Dab::Service> services = {Named("Radio 10"), Named("?"), Named("Radio 2"), Named("Alpha"),
                                          Named("A1"), Named("A!"), Named("A 1"), Named("", 0x2F01)};
    // "Radio 2" precedes "Radio 10" because trailing digits compare as a number. The label "?"
    // goes last, even though its byte 0x3F is below the letter A at 0x41.
    std::stable_sort(services.begin(), services.end(), Dab::CompareServiceNames);
    std::vector<std::string> names;
    for (const Dab::Service& s : services)
        names.push_back(s.DisplayName());
        // The text before the trailing number first ("A" before "A " before "A!"), then the number.
    EXPECT_EQ(names, (std::vector<std::string>{"0x2F01", "A1", "A 1", "A!", "Alpha", "Radio 2", "Radio 10", "?"}));
    // A strict weak ordering on every triple of these names.
    for (const auto& a : services)
        for (const auto& b : services) {
            // The loops also pair each service with itself, so this rejects a comparison that puts
            // a name before itself. The standard sorting functions have undefined behaviour when
            // the order is inconsistent.
            EXPECT_FALSE(Dab::CompareServiceNames(a, b) && Dab::CompareServiceNames(b, a));
            for (const auto& c : services) {
                if (Dab::CompareServiceNames(a, b) && Dab::CompareServiceNames(b, c)) {
                    EXPECT_TRUE(Dab::CompareServiceNames(a, c));
                }
            }
        }
}

TEST(Ensemble, MjdDatesMatchTheSystemCalendar)
{
    // MJD 40587 is 1970-01-01, so the day difference times 86400 is the Unix time given to date.
    // For 51544 that is 10957 days, or 2000-01-01; 88068 is 2099-12-31.
    for (const std::int64_t mjd : {40587, 51544, 60010, 60035, 61027, 88068}) {
        const std::string expected = Shell("date -u -d @" + std::to_string((mjd - 40587) * 86400) + " +%F");
        EXPECT_EQ(Dab::FormatMjdDate(mjd).text, expected) << mjd;
    }
    // Five low bits name a day within a block of 32, and the result is the first match on or after
    // the reference day. 60010 is 60000 + 10: the value 3 has already passed, so it moves to the
    // next block, 60032 + 3 = 60035, while 12 is still ahead in the same block, 60012.
    EXPECT_EQ(Dab::MjdFrom5Lsbs(3, 60010), 60035);
    EXPECT_EQ(Dab::MjdFrom5Lsbs(12, 60010), 60012);
}

TEST(Ensemble, PresentationCallFormats)
{
    // The argument is in kHz, and trailing zeros are dropped together with a decimal point that is
    // no longer needed.
    EXPECT_EQ(Dab::FormatMhz(227360), "227.36");
    EXPECT_EQ(Dab::FormatMhz(87500), "87.5");
    EXPECT_EQ(Dab::FormatMhz(100000), "100");
    // A snapshot without records suits the formatters that work on their argument alone, and shows
    // what the others return when their data is absent.
    Dab::FicSnapshot snapshot{Dab::FigDatabase(&DabTest::Definition()), 0, 0, {}};
    Dab::Ensemble e;
    e.Build(snapshot);
    // The top bit selects the step: 0xC8 is 200, read as 200 steps of 10 kHz when the bit is set
    // and of 1 kHz when it is clear.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "FreqRm6", 0x80C8).text, "2 MHz");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "FreqRm6", 0x00C8).text, "200 kHz");
    // This form counts in steps of 16 kHz: 14210 * 16 = 227360 kHz.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "FreqRm0", 14210).text, "227.36");
    // 0x0011 sets bits 0 and 4, whose names are joined in bit order.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "AsuFlags", 0x0011).text, "Alarm, News flash");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "AsuFlags", 0).text, "");
    // Five bits cannot be turned into a date without a reference day, and this snapshot has no FIG
    // 0/10.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "DateFrom5Lsbs", 3).text, "?");
}

TEST(Ensemble, FrequencyListAndDateTime)
{
    ClockedAnalyzer a;
    // The last two arguments are the high and low parts of the CIF count. The low part counts to
    // 250, so the count expected below is 3 * 250 + 10 = 760.
    a.Block(Fig(0, Join(Fig0Header(0, 0, 0, 0), DabGen::Fig0_0Entry(0x1001, 0, 0, 3, 10))));
    a.Block(Fig(0, Join(Fig0Header(0, 0, 0, 10), DabGen::Fig0_10Entry(60010, 7, 5, 0, 0, false))));
    a.Block(Fig(0, DabGen::BitWriter().Put(Fig0Header(0, 0, 0, 21), 8).Append(DabGen::Fig0_21Block(0x1001, 0, 1, {14210, 13600})).bytes()));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    Dab::Ensemble e;
    e.Build(s);
    EXPECT_EQ(e.dateTime.text, "2023-03-07 07:05");
    // The lookup key is the identifier shifted left by one, with the low bit left at 0 here. The
    // frequencies come out in ascending order, although 14210 was sent before 13600.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "FreqList", 0x1001 << 1).text, "217.6, 227.36 MHz");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "CifCount", 0).text, "760");
    EXPECT_EQ(Dab::CallPresentationFunction(e, "DateFrom5Lsbs", 3).text, "2023-04-01");
}

TEST(Ensemble, ComponentsSharedReusedAndListedTwice)
{
    ClockedAnalyzer a;
    auto fig0 = [](int cn, int pd, int ext, const Bytes& entry) { return Fig(0, Join(Fig0Header(cn, 0, pd, ext), entry)); };
    a.Block(fig0(0, 0, 1, DabGen::Fig0_1LongEntry(5, 0, 0, 2, 36)));
    a.Block(fig0(0, 0, 8, DabGen::Fig0_8ShortEntry(0x2F01, 0, 5)));
    a.Block(fig0(0, 0, 2, DabGen::Fig0_2Entry(0x2F01, false, {{0, 0, 5, true}})));
    // Sends the same service again with the C/N bit set, which makes it a separate record for the
    // next configuration instead of replacing the current one.
    a.Block(fig0(1, 0, 2, DabGen::Fig0_2Entry(0x2F01, false, {{0, 0, 5, true}})));
    // A data service with a packet-mode component and no FIG 0/3, and one without components.
    a.Block(fig0(0, 1, 2, DabGen::Fig0_2Entry(0xE1400001, true, {{3, 0, 12, true}})));
    a.Block(fig0(0, 0, 2, DabGen::Fig0_2Entry(0x2F09, false, {})));
    const Dab::FicSnapshot s = a.analyzer.Snapshot();
    Dab::Ensemble e;
    e.Build(s);
    // No FIG 0/0: the ensemble-wide facts stay absent.
    EXPECT_FALSE(e.eid);
    EXPECT_FALSE(e.label.IsAvailable());
    EXPECT_FALSE(e.country.IsAvailable());
    ASSERT_EQ(e.services.size(), 4u);
    // Key order: programme services by SId, then the data service, then the next configuration.
    EXPECT_EQ(e.services[0].sid, 0x2F01u);
    EXPECT_EQ(e.services[1].sid, 0x2F09u);
    EXPECT_EQ(e.services[2].sid, 0xE1400001u);
    EXPECT_EQ(e.services[2].kind, 1);
    EXPECT_EQ(e.services[3].sid, 0x2F01u);
    EXPECT_EQ(e.components.size(), 2u);  // the FIG 0/8 component serves both FIG 0/2 records
    EXPECT_TRUE(e.services[0].components[0]->sidScIdSKnown);
    EXPECT_EQ(e.services[0].components[0], e.services[3].components[0]);
    EXPECT_FALSE(e.services[0].country.IsAvailable());  // no FIG 0/9
    // An empty component list gives a known sum of zero, unlike the absent total of a service
    // whose sub-channel is undefined.
    EXPECT_EQ(e.services[1].totalBitRate, 0);
    EXPECT_EQ(e.services[1].bitRateText.text, "0 kbps");
    const Dab::Component* packet = e.services[2].components[0];
    const auto* transport = std::get_if<Dab::PacketDataTransport>(&packet->transport);
    // A packet-mode component keeps the packet transport type even without FIG 0/3, with its
    // fields at zero. Code that reads them cannot take a zero address as proof that one was
    // received.
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->dscTy, 0);
    EXPECT_EQ(transport->packetAddress, 0);
    EXPECT_FALSE(packet->typeText.IsAvailable());
    EXPECT_EQ(e.services[2].DisplayName(), "0xE1400001");
    // A 32-bit SId carries the ECC in its top byte and the country in the next four bits: 0xE1 and
    // 4. That is why this service has a country while the 16-bit ones above have none.
    EXPECT_EQ(e.services[2].country.text, "Switzerland");  // a data service's own ECC and country
    EXPECT_EQ(Dab::CallPresentationFunction(e, "CompLabelByScId", 12).text, "");
    EXPECT_FALSE(Dab::CallPresentationFunction(e, "CompLabelBySubChId", 9).IsAvailable());
    EXPECT_EQ(Dab::CallPresentationFunction(e, "NoDataLabel", 0xE1400001).text, "No data service label available");
}

TEST(Ensemble, SummariesOfChangesAndApplications)
{
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigRecord fig0_20;
    fig0_20.SetValue("ChangeFlags", 0, 0);
    fig0_20.SetValue("SIdflag", 0, 1);
    fig0_20.SetValue("TransferSid", 0, 0x2F02);
    fig0_20.SetValue("EIdflag", 0, 1);
    fig0_20.SetValue("TransferEId", 0, 0x1001);
    fig0_20.SetValue("Mjd5Lsbs", 0, 12);
    fig0_20.SetValue("Hours", 0, 6);
    fig0_20.SetValue("Minutes", 0, 30);
    fig0_20.SetValue("Seconds", 0, 0);
    // The key holds the SId above four low bits, with bit 36 marking a 32-bit SId: 0xE1C00001
    // becomes 0x1E1C000011. The shift needs a 64-bit operand, since 1 << 32 does not fit in an
    // int.
    const std::int64_t dataKey = ((std::int64_t{1} << 32 | 0xE1C00001) << 4) | 1;
    db.Records()[{0, 20}][dataKey] = fig0_20;
    Dab::FigRecord label;
    label.label = "Other";
    // The label of the target ensemble is looked up by the TransferEId, 0x1001, and supplies the
    // "Other" in the summary.
    db.Records()[{1, 0}][0x1001] = label;
    Dab::FigRecord dataLabel;
    dataLabel.label = "Data Service";
    db.Records()[{1, 5}][0xE1C00001] = dataLabel;
    Dab::FigRecord apps;
    apps.SetValue("NumUserApps", 0, 2);
    apps.SetValue("UserAppTy", 0, 2);
    apps.SetValue("UserAppTy", 1, 0x7FF);
    db.Records()[{0, 13}][7] = apps;
    Dab::FigRecord date;
    // 60012 is 60000 + 12, so its low five bits equal the Mjd5Lsbs of the change and the summary
    // says "today" instead of giving a date.
    date.SetValue("Mjd", 0, 60012);
    db.Records()[{0, 10}][0] = date;
    Dab::FigRecord ensembleInfo;
    ensembleInfo.SetValue("Eid", 0, 0x1002);
    db.Records()[{0, 0}][0] = ensembleInfo;
    Dab::FicSnapshot snapshot{db, 0, 0, {}};
    Dab::Ensemble e;
    e.Build(snapshot);
    EXPECT_EQ(Dab::CallPresentationFunction(e, "Fig020Summery", dataKey).text,
              "Service will change SId: 0x2F02 and will move toanother ensemble, 4097; Other today at 06:30:00");
    // Editing the snapshot after Build() changes the next answer, so the ensemble still reads from
    // this object. The snapshot therefore has to outlive the ensemble. The value 3 lies before 12
    // and moves on to MJD 60035, 2023-04-01.
    snapshot.database.Records()[{0, 20}][dataKey].SetValue("Mjd5Lsbs", 0, 3);
    snapshot.database.Records()[{0, 20}][dataKey].SetValue("ChangeFlags", 0, 2);
    EXPECT_EQ(Dab::CallPresentationFunction(e, "Fig020Summery", dataKey).text, "Service will be removed from the ensemble on: 2023-04-01");
    EXPECT_FALSE(Dab::CallPresentationFunction(e, "Fig020Summery", 1).IsAvailable());
    EXPECT_EQ(Dab::CallPresentationFunction(e, "NoDataLabel", 0xE1C00001).text, "Data");
    // A type with a name in the table is shown by that name; 0x7FF has none and appears as its
    // decimal number, 2047.
    EXPECT_EQ(Dab::CallPresentationFunction(e, "UserApps", 7).text, "MOT Slideshow, 2047");
    EXPECT_FALSE(Dab::CallPresentationFunction(e, "UserApps", 8).IsAvailable());
}

}  // namespace EnsembleTestLocal
