/*
 * Runs the FIG decoder in its two passes: Decoding turns raw bytes into the values, key and labels
 * of a record, and Presentation turns a record into lines of a tree. DecodeRecord does the first
 * pass for one record, Present does both for a small definition, and Lines flattens the tree into
 * text that can be compared. Presentation also takes an Ensemble, which has to be built from a
 * snapshot beforehand and supplies names that the record itself does not hold. Tests of field
 * widths, loops and display forms load short definitions of their own, the others use the built-in
 * document.
 */
#include "DabTestSupport.h"

#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

namespace FigDecoderTestLocal {

using DabTest::Record;
using Dab::FigDecoder;

namespace {

// What is kept of a decoder after DecodeRecord has returned. The values themselves go into the
// record that was passed in.
struct Decoded {
    bool ok;
    std::int64_t consumed;
    std::string error;
};

// The default database is a new one without records, so decoding depends on the record alone. It
// is a temporary that lives until the full expression with the call ends, long enough because the
// decoder does not outlive the function.
Decoded DecodeRecord(Dab::FigRecord& r, const Dab::FigDatabase& db = Dab::FigDatabase(&DabTest::Definition()))
{
    FigDecoder d(FigDecoder::Pass::Decoding, db);
    d.Decode(r, nullptr);
    return {d.Ok(), d.ConsumedBytes(), d.ErrorText()};
}

// Goes depth first and leaves out the node it is given. Columns are joined without a separator, so
// the runs of spaces in the expected texts are part of the column texts, apart from the two spaces
// of indent per level.
std::vector<std::string> Lines(const GenTreeNode* node, int depth = 0)
{
    std::vector<std::string> lines;
    for (const GenTreeNode* child : node->Children()) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        for (const auto& column : child->Item().m_column)
            line += Platform::Utf16ToUtf8(column.m_text);
        lines.push_back(line);
        for (const std::string& sub : Lines(child, depth + 1))
            lines.push_back(sub);
    }
    return lines;
}

}  // namespace

TEST(FigDecoder, Fig0_14WorkedExample)
{
    // 0x0E is 000 01110: Cn 0, two reserved bits and extension 14. 0x16 is 000101 10: sub-channel
    // 5 and scheme 2. The reserved bits are read but not stored, so the map below has four values,
    // and the key comes from the sub-channel id.
    Dab::FigRecord r = Record(0, 14, {0x0E, 0x16});
    const Decoded d = DecodeRecord(r);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.consumed, 2);
    EXPECT_EQ(r.values, (std::map<std::pair<std::string, std::int32_t>, std::int64_t>{
                            {{"Cn", 0}, 0}, {{"Extension", 0}, 14}, {{"FecScheme", 0}, 2}, {{"SubChId", 0}, 5}}));
    EXPECT_EQ(r.key, 5);
}

TEST(FigDecoder, ReadingErrors)
{
    // The header uses up the only byte, so the next field starts exactly at the end. That case has
    // its own message, apart from the one below for a field that starts inside the data but does
    // not fit.
    Dab::FigRecord onlyHeader = Record(0, 14, {0x0E});
    Decoded d = DecodeRecord(onlyHeader);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "Reading error - Field 'SubChId' could not be read because the FIG has no more available bits.");

    // A 16-bit field read when only four bits of the last byte are left.
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FicDefinition small;
    small.LoadText("<DabFicDefinition><Definitions/><FigDefinitions>"
                   "<Fig type='0' extension='3' kind='MCI' tag='t' reptime='1s'><Field mnem='Head' bits='12'/>"
                   "<Field mnem='Wide' bits='16'/></Fig></FigDefinitions><Maps/></DabFicDefinition>");
    // Filled by hand because the template comes from the small document, which must live as long
    // as the record points into it. The database belongs to the built-in document, so the test
    // also shows that decoding follows the template of the record.
    Dab::FigRecord r;
    r.type = 0;
    r.extension = 3;
    r.figTemplate = small.FindTemplate(0, 3);
    r.rawBytes = {0x03, 0x40};
    d = DecodeRecord(r, db);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "Reading error - Attempted to read 16-bit field 'Wide', but only 4 bits are remaining in the FIG data field.");
    // The 12 bits of Head are 0x034, the first byte and the upper half of the second. The value
    // stays in the record although the next field failed.
    EXPECT_EQ(r.FindValue("Head"), 0x034);

    Dab::FigRecord unknown = Record(0, 31, {0x1F, 0x00});
    d = DecodeRecord(unknown);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "No template found for FIG 0/31");
}

TEST(FigDecoder, Fig0_17AlternativeLayoutsByOwnBits)
{
    // Version 2 layout: the bit after S/D and the reserved bit is 0 (reserved), so LFlag is absent.
    DabGen::BitWriter v2;
    // The fields add up to 40 bits, five bytes, with the programme type in the last five bits.
    v2.Put(0x11, 8).Put(0x5A01, 16).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 5).Put(0, 3).Put(10, 5);
    Dab::FigRecord r2 = Record(0, 17, v2.bytes());
    ASSERT_TRUE(DecodeRecord(r2).ok);
    EXPECT_FALSE(r2.HasField("LFlag"));
    EXPECT_EQ(r2.FindValue("PTy"), 10);
    // Version 1 layout with the language flag set: a language byte follows.
    DabGen::BitWriter v1;
    v1.Put(0x11, 8).Put(0x5A01, 16).Put(1, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(0, 4).Put(0x09, 8).Put(0, 3).Put(4, 5);
    Dab::FigRecord r1 = Record(0, 17, v1.bytes());
    const Decoded d1 = DecodeRecord(r1);
    ASSERT_TRUE(d1.ok) << d1.error;
    EXPECT_EQ(r1.FindValue("LFlag"), 1);
    EXPECT_EQ(r1.FindValue("Language"), 9);
    EXPECT_EQ(r1.FindValue("PTy"), 4);
    // The language byte makes 48 bits, one byte more than the layout above.
    EXPECT_EQ(d1.consumed, 6);
}

TEST(FigDecoder, LabelsInEbuLatinAndShortLabelMask)
{
    struct Case {
        std::vector<std::uint8_t> chars;
        std::uint16_t flags;
        std::string label, shortLabel;
    };
    // Labels take 16 characters, so shorter texts are filled up with spaces. The trailing spaces
    // must be gone from the decoded label.
    auto padded = [](std::string text) {
        std::vector<std::uint8_t> b(text.begin(), text.end());
        b.resize(16, ' ');
        return b;
    };
    std::vector<std::uint8_t> withZero = padded("RADIO 1");
    // A zero byte ends the label: the characters from index 3 on are dropped, even though the mask
    // 0xFFFF asks for all 16.
    withZero[3] = 0x00;
    std::vector<std::uint8_t> euro = padded("1 ");
    // 0xA9 is the euro sign in EBU Latin, which becomes three bytes in UTF-8.
    euro[2] = 0xA9;
    // The highest bit of the mask belongs to the first character. 0xF800 takes the first five,
    // "RADIO", and 0x4000 takes just the second, which is one character but two bytes of UTF-8.
    const Case cases[] = {
        {padded("RADIO 1"), 0xF800, "RADIO 1", "RADIO"},
        {withZero, 0xFFFF, "RAD", "RAD"},
        {euro, 0xE000, "1 \xE2\x82\xAC", "1 \xE2\x82\xAC"},
        {padded("\x81\x8A\x8D"), 0x4000, "\xC3\xA0\xC3\x91\xC3\x9F", "\xC3\x91"},
    };
    for (const Case& c : cases) {
        DabGen::BitWriter w;
        w.Put(0x01, 8).Put(0x5A01, 16);
        for (std::uint8_t b : c.chars)
            w.Put(b, 8);
        // The mask follows the 16 characters, which makes 21 bytes: 1 + 2 + 16 + 2.
        w.Put(c.flags, 16);
        Dab::FigRecord r = Record(1, 1, w.bytes());
        ASSERT_TRUE(DecodeRecord(r).ok);
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.shortLabel, c.shortLabel);
        EXPECT_EQ(r.characterFlags, c.flags);
        EXPECT_EQ(r.key, 0x5A01);
    }
}

TEST(FigDecoder, LoopsCountedByBroadcastFields)
{
    // FIG 0/25: NumTargets codes the number minus one, so 0 runs the loop once.
    DabGen::BitWriter one;
    one.Put(0x19, 8).Put(0x5A01, 16).Put(0, 16).Put(0, 4).Put(0, 4).Put(0x1001, 16);
    Dab::FigRecord r = Record(0, 25, one.bytes());
    ASSERT_TRUE(DecodeRecord(r).ok);
    EXPECT_EQ(r.FindValue("Eid", 0), 0x1001);
    EXPECT_FALSE(r.HasField("Eid", 1));

    // A count far beyond the data of a body that reads nothing: the no-progress guard ends it.
    Dab::FicDefinition d;
    // 57 bits is the widest field the loader accepts. With eight bytes of 0xFF the count is 2 to
    // the power 57 minus 1, and seven bits are left. The first body reads nothing because no field
    // Never exists, so without a guard the loop would in practice not end. The second body uses up
    // the seven bits and fails on the eighth round.
    d.LoadText("<DabFicDefinition><Definitions/><FigDefinitions>"
               "<Fig type='0' extension='3' kind='MCI' tag='t' reptime='1s'><Field mnem='N' bits='57'/>"
               "<Loop count='N'><Field mnem='X' bits='8' if='Never==1'/></Loop></Fig>"
               "<Fig type='0' extension='4' kind='MCI' tag='t' reptime='1s'><Field mnem='N' bits='57'/>"
               "<Loop count='N'><Field mnem='Rfa' bits='1'/></Loop></Fig>"
               "</FigDefinitions><Maps/></DabFicDefinition>");
    Dab::FigRecord huge;
    huge.type = 0;
    huge.extension = 3;
    huge.figTemplate = d.FindTemplate(0, 3);
    huge.rawBytes = std::vector<std::uint8_t>(8, 0xFF);
    Dab::FigDatabase db(&d);
    EXPECT_TRUE(DecodeRecord(huge, db).ok);
    // A body that reads one bit: the data ends the loop long before the count.
    Dab::FigRecord bits = huge;
    bits.extension = 4;
    bits.figTemplate = d.FindTemplate(0, 4);
    // The copy was made after a decode and carries its values, so they are cleared before the
    // other template is used.
    bits.values.clear();
    const Decoded failed = DecodeRecord(bits, db);
    EXPECT_FALSE(failed.ok);
}

TEST(FigDecoder, Fig0_21LoopsOverOneByteLessForDrm)
{
    // FIG 0/21 list entry, R&M 6 (DRM): Id field 2 then 16-bit frequencies; length 5 covers 4.
    DabGen::BitWriter w;
    // The length 5 counts the id byte and the frequencies, so two frequencies of 16 bits remain.
    // The whole is 72 bits, which gives the 9 bytes checked below.
    w.Put(0x15, 8).Put(0x1234, 16).Put(6, 4).Put(0, 1).Put(5, 3).Put(0xAB, 8).Put(0x80C8, 16).Put(0x00C8, 16);
    Dab::FigRecord r = Record(0, 21, w.bytes());
    const Decoded d = DecodeRecord(r);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.consumed, 9);
    EXPECT_EQ(r.FindValue("Freq", 1), 0x00C8);
    EXPECT_FALSE(r.HasField("Freq", 2));
    // 6 shifted by 17 is 0xC0000 and 0x1234 shifted by one is 0x2468, together 0xC2468. The R&M
    // value keeps lists of the same id apart.
    EXPECT_EQ(r.key, (std::int64_t{6} << 17) | (0x1234 << 1));
}

TEST(FigDecoder, ExpressionsInPresentationStrings)
{
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FigRecord r = Record(0, 14, {0x0E, 0x16});
    // The names need not belong to FIG 0/14: an expression looks a value up by name in the record,
    // so values set by hand are enough.
    r.SetValue("Sid", 0, 418);
    r.SetValue("Hours", 0, 7);
    r.SetValue("Minutes", 0, 5);
    r.SetValue("Milliseconds", 0, 9);
    r.SetValue("Pd", 0, 1);
    r.SetValue("Zero", 0, 0);
    r.SetValue("Three", 0, 3);
    r.key = 5;
    // The snapshot holds no records, so the model knows no services or labels and cannot fill in a
    // name.
    Dab::FicSnapshot snapshot{db, 0, 0, {}};
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);
    FigDecoder d(FigDecoder::Pass::Presentation, db, &ensemble);
    // SetRecord takes the record as it stands. Decoding it here would work from the raw bytes and
    // not from the values set above.
    d.SetRecord(r);
    // 418 is 0x1A2 and is filled up to four digits. {+1} adds one, and {+1s} gives an "s" unless
    // the sum is 1, so 0 reads "1 target" and 3 reads "4 targets". An unknown name or call keeps
    // its at signs, but a known argument inside it is still replaced, as in Nope(3).
    const std::pair<std::string, std::string> cases[] = {
        {"@Sid{04X}@", "0x01A2"},
        {"@Hours{02}@:@Minutes{02}@", "07:05"},
        {"@Milliseconds{03}@", "009"},
        {"@Zero{+1}@ target@Zero{+1s}@", "1 target"},
        {"@Three{+1}@ target@Three{+1s}@", "4 targets"},
        {"Component @LoopIdx@", "Component 1"},
        {"@Unknown@", "@Unknown@"},
        {"@A B@", "@A B@"},
        {"@IdLQ_Short[IdLq]@", "Not available"},
        {"@NoMap[Pd]@", "Unknown value"},
        {"@Nope(Three)@", "@Nope(3)@"},
        {"no expression", "no expression"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(d.ExpandPresentationString(text), expected) << text;
    // The index counts from 0 and is shown from 1, so 2 appears as 3.
    d.SetLoopIndex(2);
    EXPECT_EQ(d.ExpandPresentationString("@LoopIdx@"), "3");

    // Catches logic_error alone, so an exception of another kind escapes and fails the test: the
    // type is checked along with the text.
    auto errorOf = [&](const std::string& text) {
        try {
            d.ExpandPresentationString(text);
        } catch (const std::logic_error& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // These are the cases that throw instead of staying as text: an at sign without its partner,
    // two words between the brackets of a call, and a known function whose argument field the
    // record lacks. Compare "@A B@" and "@Nope(Three)@" above, which do not throw.
    EXPECT_EQ(errorOf("Id @Sid"), "Syntax error in presentation string 'Id @Sid'");
    EXPECT_EQ(errorOf("@F(A B)@"), "Syntax error in expression 'F(A B)'");
    EXPECT_EQ(errorOf("@ProgramLabel(Nothing)@"), "Argument field in 'ProgramLabel(Nothing)' not found");
}

TEST(FigDecoder, PresentationLines)
{
    Dab::FigDatabase db(&DabTest::Definition());
    Dab::FicSnapshot snapshot{db, 0, 0, {}};
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);

    Dab::FigRecord r = Record(0, 14, {0x0E, 0x16});
    // Presentation reads the values and the key that decoding stored, so the record is decoded
    // first.
    ASSERT_TRUE(DecodeRecord(r).ok);
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{ValueCell::Normal("FIC"), {}, {}, 6, 0, true});
    Dab::PresentFig(db, r, root, &ensemble);
    // The key line heads the record, and the raw data and the fields hang below it, one level in.
    EXPECT_EQ(Lines(root), (std::vector<std::string>{
                               "SubChId 5    (Reserved)",
                               "  Raw FIG data:    0x0E 0x16",
                               "  Current/next:  0  (Current configuration)",
                               "  Extension:  14  (FEC sub-channel organization)",
                               "  Sub-channel identifier (SubChId):  5  ",
                               "  FEC scheme:  2  (Reserved future addition)",
                           }));

    // Without a template there is no key line, so the raw data stands at the top level, followed
    // by the error. The type 5 record below gets the raw data and no error line.
    GenTree noTemplate;
    GenTreeNode* root2 = MakeFigRootNode(noTemplate, FigTreeLine{});
    Dab::FigRecord r31 = Record(0, 31, {0x1F, 0x01});
    Dab::PresentFig(db, r31, root2, &ensemble);
    EXPECT_EQ(Lines(root2), (std::vector<std::string>{"Raw FIG data:    0x1F 0x01", "Error:  No template found for FIG 0/31  "}));
    GenTree typeFive;
    GenTreeNode* root3 = MakeFigRootNode(typeFive, FigTreeLine{});
    Dab::FigRecord r5 = Record(5, 0, {0x00});
    Dab::PresentFig(db, r5, root3, &ensemble);
    EXPECT_EQ(Lines(root3), (std::vector<std::string>{"Raw FIG data:    0x00"}));
}

namespace {

// A small definition that shows one construct per FIG extension.
const Dab::FicDefinition& Constructs()
{
    // Static because the function returns a reference to it, and templates found through that
    // reference have to stay in place while records point to them.
    static Dab::FicDefinition d;
    d.LoadText(R"xml(<DabFicDefinition><Definitions/><FigDefinitions>
      <Fig type="0" extension="1" kind="MCI" tag="display" reptime="1s">
        <Field mnem="Head" bits="8"/>
        <Field mnem="Small" bits="8" pre="Small" disp="hex"/>
        <Field mnem="Large" bits="16" pre="Large" disp="hex" map="M"/>
        <Field mnem="Listed" bits="8" pre="Listed" map="M"/>
        <Field mnem="Unlisted" bits="8" pre="Unlisted" map="M"/>
        <Field mnem="NoMap" bits="8" pre="No map" map="Absent"/>
        <Pseudo mnem="Computed" bits="8" expr="@Small@" pre="Computed"/>
        <Group pre="Nested" flat="false"><Field mnem="Inner" bits="8" pre="Inner"/></Group>
        <Group pre="Beside" flat="true"><Field mnem="Flat" bits="8" pre="Flat"/></Group>
      </Fig>
      <Fig type="0" extension="2" kind="MCI" tag="loops" reptime="1s">
        <Field mnem="Head" bits="8"/><Field mnem="N" bits="8"/>
        <Loop count="N" hdr="Counted"><LoopItem pre="Item @LoopIdx@"/><Field mnem="C" bits="8" pre="C"/></Loop>
        <Loop hdr="Open"><LoopItem pre="Open @LoopIdx@"/><Field mnem="O" bits="4" pre="O"/></Loop>
      </Fig>
    </FigDefinitions><Maps><Map mnem="M"><Value val="7" desc="seven"/><Value val="300" desc="three hundred"/></Map></Maps>
    </DabFicDefinition>)xml");
    return d;
}

// Decodes the bytes and then presents the same record, as a viewer of a received FIG would see it.
// The optional flag reports the decoding pass, so a caller can tell missing lines from data that
// could not be read.
std::vector<std::string> Present(const Dab::FicDefinition& d, int extension, std::vector<std::uint8_t> bytes, bool* ok = nullptr)
{
    Dab::FigDatabase db(&d);
    Dab::FigRecord r;
    r.type = 0;
    r.extension = extension;
    r.figTemplate = d.FindTemplate(0, extension);
    r.rawBytes = std::move(bytes);
    FigDecoder decoding(FigDecoder::Pass::Decoding, db);
    decoding.Decode(r, nullptr);
    if (ok)
        *ok = decoding.Ok();
    Dab::FicSnapshot snapshot{db, 0, 0, {}};
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{});
    Dab::PresentFig(db, r, root, &ensemble);
    std::vector<std::string> lines = Lines(root);
    // These definitions have no Key, so the raw data comes first at the top level. Removing it
    // leaves the lines that the definition itself asks for.
    lines.erase(lines.begin());  // the raw data line
    return lines;
}

}  // namespace

TEST(FigDecoder, DisplayMapsPseudoFieldsAndGroups)
{
    bool ok = false;
    const std::vector<std::string> lines =
        Present(Constructs(), 1, {0x01, 10, 0x01, 0x2C, 7, 8, 9, 11, 12}, &ok);
    EXPECT_TRUE(ok);
    // Hexadecimal is filled up to two digits, not to the width of the field: 10 gives 0x0A and the
    // 16-bit 300 gives 0x12C. The pseudo field takes its 10 from Small and uses no data, so the
    // nine bytes are enough. A group that is not flat puts its fields one level below its heading,
    // a flat one beside it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Small:  0x0A  ",
                         "Large:  0x12C  (three hundred)",
                         "Listed:  7  (seven)",
                         "Unlisted:  8  ",
                         "No map:  9  (Unknown value)",
                         "Computed:  10  ",
                         "Nested    ",
                         "  Inner:  11  ",
                         "Beside    ",
                         "Flat:  12  ",
                     }));
}

TEST(FigDecoder, LoopHeadingsAndEnds)
{
    // Count 2, then an open loop over the last byte and a half: it stops at the end of the data.
    bool ok = false;
    // 0xAA and 0xBB are the two counted items, 170 and 187. The loop without a count reads 0x12 as
    // two fields of four bits, 1 and 2, and ends without an error because the data is used up at
    // the start of a round. Its heading has no count to show and reads "Not available".
    EXPECT_EQ(Present(Constructs(), 2, {0x02, 2, 0xAA, 0xBB, 0x12}, &ok),
              (std::vector<std::string>{"Counted    (2)", "  Item 1  1  ", "    C:  170  ", "  Item 2  2  ", "    C:  187  ",
                                        "Open  Not available  ", "  Open 1  1  ", "    O:  1  ", "  Open 2  2  ", "    O:  2  "}));
    EXPECT_TRUE(ok);
    // Count 0: no iteration, the heading shows 0; the open loop has nothing to read.
    EXPECT_EQ(Present(Constructs(), 2, {0x02, 0}, &ok), (std::vector<std::string>{"Counted    (0)", "Open  Not available  "}));
    EXPECT_TRUE(ok);
}

TEST(FigDecoder, WorkedExampleKeyNodeUsesTheModel)
{
    // Sub-channel 5 carries the component of service 0x5A01 labelled by FIG 0/8 and FIG 1/1.
    DabTest::ClockedAnalyzer a;
    using DabGen::Fig;
    using DabGen::Fig0Header;
    // The name is found in steps: FIG 0/1 describes sub-channel 5, FIG 0/8 and 0/2 tie it to
    // service 0x5A01, and FIG 1/1 gives that service its label. The model is built after the last
    // of these blocks, since it works from the snapshot.
    a.Block(Fig(0, DabTest::Join(Fig0Header(0, 0, 0, 1), DabGen::Fig0_1LongEntry(5, 0, 0, 2, 36))));
    a.Block(Fig(0, DabTest::Join(Fig0Header(0, 0, 0, 8), DabGen::Fig0_8ShortEntry(0x5A01, 0, 5))));
    a.Block(Fig(0, DabTest::Join(Fig0Header(0, 0, 0, 2), DabGen::Fig0_2Entry(0x5A01, false, {{0, 0, 5, true}}))));
    a.Block(Fig(1, DabGen::Fig1Entry(1, 0x5A01, 16, "Radio Five", 0xF000)));
    a.Block(Fig(0, DabTest::Join(Fig0Header(0, 0, 0, 14), DabGen::Fig0_14Entry(5, 1))));
    Dab::FicSnapshot s = a.analyzer.Snapshot();
    Dab::Ensemble e;
    e.Build(s);
    // The index creates an empty list if the FIG has no records, but at() then throws, so a
    // missing record ends the test instead of being presented as an empty one.
    Dab::FigRecord& fec = s.database.Records()[{0, 14}].at(5);
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(tree, FigTreeLine{});
    Dab::PresentFig(s.database, fec, root, &e);
    const std::vector<std::string> lines = Lines(root);
    // Guards the access to the first and the last line below.
    ASSERT_FALSE(lines.empty());
    // The name comes from the model, not from the FIG: in PresentationLines the same sub-channel,
    // with an empty ensemble, has no name.
    EXPECT_EQ(lines[0], "SubChId 5  Radio Five  (FEC)");
    EXPECT_EQ(lines.back(), "  FEC scheme:  1  (Standard FEC scheme for MSC packet mode)");
    // The service's own key line calls the label and the presentation calls of the model.
    Dab::FigRecord& service = s.database.Records()[{0, 2}].at(0x5A01);
    GenTree serviceTree;
    GenTreeNode* serviceRoot = MakeFigRootNode(serviceTree, FigTreeLine{});
    Dab::PresentFig(s.database, service, serviceRoot, &e);
    EXPECT_EQ(Lines(serviceRoot)[0], "Programme service 0x5A01  Radio Five  ");
}

}  // namespace FigDecoderTestLocal
