/*
 * Loads FIG definition documents from XML and checks the templates, titles, maps, conditions and
 * error messages that come out. Tests of the built-in document share the instance behind
 * DabTest::Definition(), while the tests of loader rules give a fresh FicDefinition a small
 * document put together by Doc. LoadError turns a throwing load into its message, so that failures
 * can be listed as a table of document and text. Two tests lean on things outside the program: one
 * runs xmllint, the other reads a reference table and skips when it is not there.
 */
#include "DabTestSupport.h"

#include "Quillonview/dab/FicDefinition.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace FicDefinitionTestLocal {

using Dab::FicDefinition;

namespace {

// Puts the three sections in the order the loader demands; LoaderErrors shows that a section out
// of place is refused. The fragments go in unescaped, so a caller must pass well-formed XML unless
// the failure is the point of the case.
std::string Doc(const std::string& definitions, const std::string& figs, const std::string& maps = "")
{
    return "<DabFicDefinition><Definitions>" + definitions + "</Definitions><FigDefinitions>" + figs +
           "</FigDefinitions><Maps>" + maps + "</Maps></DabFicDefinition>";
}

// Starts from an empty FicDefinition on each call, so one failed load cannot colour the next. It
// also checks that a failed load does not count as loaded. A load that succeeds gives "(loaded)",
// which matches none of the expected messages and so shows up as a mismatch.
std::string LoadError(const std::string& xml)
{
    FicDefinition d;
    try {
        d.LoadText(xml);
    } catch (const std::exception& e) {
        EXPECT_FALSE(d.IsLoaded());
        return e.what();
    }
    return "(loaded)";
}

// The top three bits come as pairs of fields with opposite conditions. The arguments of an Include
// pick one of each pair, so the parts add up to one byte: 1 + 1 + 1 + 5 bits.
const char* const kFirstByte =
    "<Definition mnem='Fig0_FirstByte'>"
    "<Field mnem='Cn' bits='1' ifdef='CnMci==1'/><Field mnem='Rfu' bits='1' ifdef='CnMci==0'/>"
    "<Field mnem='Oe' bits='1' ifdef='OeUsed==1'/><Field mnem='Rfu' bits='1' ifdef='OeUsed==0'/>"
    "<Field mnem='Pd' bits='1' ifdef='PdUsed==1'/><Field mnem='Rfu' bits='1' ifdef='PdUsed==0'/>"
    "<Field mnem='Extension' bits='5'/></Definition>";

}  // namespace

TEST(FicDefinition, BuiltInDocumentLoadsWithItsTemplatesDefinitionsAndMaps)
{
    const FicDefinition& d = DabTest::Definition();
    // These sizes pin the built-in document: adding or removing a template, a definition or a map
    // there means changing the number here.
    EXPECT_EQ(d.Templates().size(), 27u);
    EXPECT_EQ(d.Definitions().size(), 13u);
    EXPECT_EQ(d.Maps().size(), 47u);
    // The address is taken before the second load; finding it unchanged afterwards shows that the
    // templates were not built anew under pointers already handed out.
    const Dab::FigTemplate* first = d.FindTemplate(0, 0);
    Dab::FicDefinition::Instance().Load();  // a second load returns at once
    EXPECT_EQ(d.FindTemplate(0, 0), first);
    ASSERT_NE(d.FindTemplate(0, 2), nullptr);
    EXPECT_TRUE(d.FindTemplate(0, 2)->cn);
    // Repetition times are kept in seconds as a double, so that a value like 2.5 survives.
    EXPECT_DOUBLE_EQ(d.FindTemplate(0, 1)->repetitionTime, 2.5);
    EXPECT_DOUBLE_EQ(d.FindTemplate(0, 6)->repetitionTime, 120.0);
    EXPECT_EQ(d.FindTemplate(1, 1)->kind, Dab::FigKind::Label);
}

TEST(FicDefinition, XmllintAcceptsTheDocument)
{
    // The exit status of xmllint is the result. Where the tool is not installed the shell returns
    // a nonzero status, so the test fails there rather than skips.
    const std::string command = std::string("xmllint --noout ") + QV_SOURCE_DIR + "/Quillonview/resources/dab/DabFicDefinition.xml";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(FicDefinition, TitlesAndMapTexts)
{
    const FicDefinition& d = DabTest::Definition();
    EXPECT_EQ(d.GetFigTitle(0, 14), "FEC Sub-Channel Organization");
    EXPECT_EQ(d.GetFigTitle(0, 11), "Unknown FIG Type/Extension");
    EXPECT_EQ(d.GetFigTitle(0, 4), "Service Component with CA in Stream Mode");
    EXPECT_EQ(d.GetFigTitle(1, 6), "X-PAD User Application Labels");
    EXPECT_EQ(d.GetMapText("FecScheme", 1), "Standard FEC scheme for MSC packet mode");
    // The two kinds of miss differ: a value without an entry in a known map gives an empty text,
    // while an unknown map name gives "Unknown value". The presentation relies on this difference
    // to leave out the brackets for an unlisted value.
    EXPECT_EQ(d.GetMapText("FecScheme", 9), "");
    EXPECT_EQ(d.GetMapText("NoSuchMap", 1), "Unknown value");
    EXPECT_EQ(d.GetMapText("SubChSize", 0), "16 5 32");
    EXPECT_EQ(d.FindMap("SubChSize")->size(), 64u);
    // The key holds the extended country code above a 4-bit country id, so 0xE14 is code 0xE1 with
    // id 4.
    EXPECT_EQ(d.GetMapText("Country", 0xE14), "Switzerland");
    EXPECT_EQ(d.GetMapText("Language", 0x09), "English");
}

// One expected lookup. An empty text means that the lookup must give an empty string, as it does
// for a value the map does not list.
struct MapRow {
    const char* map;
    std::int64_t value;
    const char* text;
};

TEST(FicDefinition, LanguageAndCountryTablesAtTheirEdges)
{
    // The rows go in pairs around an edge, such as 0x2B with a name and 0x2C without, or 0x7F and
    // 0x80. The last row passes the bare code 0xE1, not shifted to make room for an id, and must
    // find nothing.
    const MapRow rows[] = {
        // Languages: the European table 0x00 to 0x2B, the other languages 0x45 to 0x7F; the codes
        // between and beyond name no language.
        {"Language", 0x00, "Unknown/not applicable"},
        {"Language", 0x01, "Albanian"},
        {"Language", 0x2B, "Walloon"},
        {"Language", 0x2C, ""},
        {"Language", 0x3F, ""},
        {"Language", 0x40, "Background sound/clean feed"},
        {"Language", 0x44, ""},
        {"Language", 0x45, "Zulu"},
        {"Language", 0x7F, "Amharic"},
        {"Language", 0x80, ""},
        // Countries by extended country code and country id (ECC << 4 | id).
        {"Country", 0xA01, "United States of America"},
        {"Country", 0xA5F, "Mexico, Virgin Islands (British)"},
        {"Country", 0xD01, "Cameroon"},
        {"Country", 0xE01, "Germany (West)"},
        {"Country", 0xE1C, "United Kingdom"},
        {"Country", 0xE4F, "Bosnia Herzegovina"},
        {"Country", 0xF01, "Australia Capital Territory"},
        {"Country", 0xF3F, "Mongolia"},
        {"Country", 0xE00, ""},
        {"Country", 0x0E1, ""},
    };
    const FicDefinition& d = DabTest::Definition();
    for (const MapRow& row : rows)
        EXPECT_EQ(d.GetMapText(row.map, row.value), row.text) << row.map << " 0x" << std::hex << row.value;
}

// Every cell of the country map against the published allocations (one code and name a row; a
// code with several names gives them joined, in the file's order): each allocation has its cell
// with its names, and the map has no cell the allocations do not name.
TEST(FicDefinition, CountryMapHoldsExactlyTheEccAllocations)
{
    // The reference directory lies beside the shared test data. lexically_normal removes the ".."
    // from the text of the path without asking the file system, so a symbolic link in the path is
    // not followed first.
    const std::filesystem::path file =
        (std::filesystem::path(QV_SHARED_TESTDATA) / "..").lexically_normal() / "reference" / "ecc-countries.tsv";
    std::ifstream in(file);
    // A missing table skips the test, so a run without failures does not by itself prove that the
    // map was compared.
    if (!in)
        GTEST_SKIP() << "no ECC allocation table at " << file.string();
    std::map<std::int64_t, std::string> allocations;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        // The code is read as hexadecimal. The first row of a code creates an empty string here,
        // and the next line tells from that emptiness whether a separator is due.
        std::string& names = allocations[std::stoll(line.substr(0, tab), nullptr, 16)];
        // The brackets around the conditional are needed because + binds tighter than ?:. Without
        // them the name would belong to the second branch alone, and the first name of a code
        // would be lost. Two rows X and Y of one code give "X, Y".
        names += (names.empty() ? "" : ", ") + line.substr(tab + 1);
    }
    // With an empty or cut table the first loop below would compare next to nothing, so the size
    // is checked before.
    ASSERT_GT(allocations.size(), 200u);

    const FicDefinition& d = DabTest::Definition();
    const Dab::ValueMap* map = d.FindMap("Country");
    ASSERT_NE(map, nullptr);
    // Both directions are needed: this loop compares the texts but cannot see surplus cells, and
    // the next one finds surplus cells but compares no text.
    for (const auto& [code, names] : allocations)
        EXPECT_EQ(d.GetMapText("Country", code), names) << "allocated 0x" << std::hex << code;
    for (const auto& [code, text] : *map)
        EXPECT_TRUE(allocations.count(code) != 0) << "0x" << std::hex << code << " " << text << " is not allocated";
}

TEST(FicDefinition, AttributeValueRules)
{
    FicDefinition d;
    // Widths follow the C prefixes: '0x10' is 16, '010' is octal and gives 8, and 'abc' gives 0
    // without an error, unlike a map value, which LoaderErrors shows to be refused. In map M, 0x7F
    // and 127 are the same key and the later text wins; multi_value in map J joins the texts
    // instead.
    d.LoadText(Doc(kFirstByte,
                   "<Fig type='0' extension='14' kind='MCI' tag='t' reptime='2.5s'>"
                   "<Include mnem='Fig0_FirstByte' args='CnMci=1 CnMci=0 OeUsed=0 PdUsed=1'/>"
                   "<Field mnem='A' bits='0x10'/><Field mnem='B' bits='010'/><Field mnem='C' bits='abc'/></Fig>",
                   "<Map mnem='M'><Value val='0x7F' desc='first'/><Value val='127' desc='last'/></Map>"
                   "<Map mnem='J' multi_value='1'><Value val='1' desc='a'/><Value val='1' desc='b'/></Map>"));
    const Dab::FigTemplate* fig = d.FindTemplate(0, 14);
    ASSERT_NE(fig, nullptr);
    // CnMci=0 (the later token) keeps the reserved C/N bit; PdUsed=1 keeps Pd.
    std::vector<std::string> names;
    std::vector<int> bits;
    // An Include leaves no item of its own: its chosen fields stand in the list ahead of the
    // fields of the FIG, four and then three. The -1 marks a missing width, so it cannot be taken
    // for the 0 that 'abc' gives.
    for (const Dab::FigItem& item : fig->items) {
        const auto& field = std::get<Dab::FigField>(item.v);
        names.push_back(field.a.mnem);
        bits.push_back(field.a.bits.value_or(-1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Rfu", "Rfu", "Pd", "Extension", "A", "B", "C"}));
    EXPECT_EQ(bits, (std::vector<int>{1, 1, 1, 5, 16, 8, 0}));
    EXPECT_EQ(d.GetMapText("M", 127), "last");
    EXPECT_EQ(d.GetMapText("J", 1), "a, b");
}

TEST(FicDefinition, LoaderErrors)
{
    // The tag is left open on purpose: each case adds its body and the closing tag.
    const std::string fig = "<Fig type='0' extension='1' kind='MCI' tag='t' reptime='1s'>";
    struct Case {
        std::string xml;
        std::string error;
    };
    // Messages are compared whole, so rewording one in the loader means changing it here.
    // Arguments of an Include are split at exactly one space, which is why a doubled or trailing
    // space is an error, and a condition takes no spaces around its operator. A condition on
    // 'this' needs a width on the same element, so a Group cannot have one. The map value
    // 0x1FFFFFFFF needs 33 bits and is refused rather than cut.
    const Case cases[] = {
        {"<Root/>", "Found <Root>, expected <DabFicDefinition>"},
        {"<DabFicDefinition><FigDefinitions/></DabFicDefinition>", "Found <FigDefinitions>, expected <Definitions>"},
        {"<DabFicDefinition><Definitions/></DabFicDefinition>", "Found <>, expected <FigDefinitions>"},
        {"<DabFicDefinition", "Failed to load 318"},
        {Doc("<Definition/>", ""), "Element 'Definition', required attribute 'mnem' not found"},
        {Doc("", "<Fig extension='1' kind='MCI' tag='t' reptime='1s'><Field mnem='A' bits='1'/></Fig>"),
         "Element 'Fig', required attribute 'type' not found"},
        {Doc("", fig + "<Bogus/></Fig>"), "Unexpected element 'Bogus'"},
        {Doc("", fig + "</Fig>"), "Unexpected element ''"},
        {Doc("", fig + "<Field mnem='A' bits='1'/><Key/></Fig>"), "Unexpected element 'Key'"},
        {Doc("", fig + "<Include mnem='Nope'/></Fig>"), "Definition 'Nope' not found"},
        {Doc(kFirstByte, fig + "<Include mnem='Fig0_FirstByte' args='CnMci=1  OeUsed=0'/></Fig>"),
         "Syntax error in args 'CnMci=1  OeUsed=0'"},
        {Doc(kFirstByte, fig + "<Include mnem='Fig0_FirstByte' args='CnMci=1 '/></Fig>"), "Syntax error in args 'CnMci=1 '"},
        {Doc("", fig + "<Field mnem='A' bits='1' if='A == 1'/></Fig>"), "Syntax error in if statement: 'A == 1'"},
        {Doc("", fig + "<Field mnem='A' if='this!=0'/></Fig>"), "Attribute 'bits' must be defined for 'this==1'"},
        {Doc("", fig + "<Group if='this==1'><Field mnem='A' bits='1'/></Group></Fig>"), "Attribute 'bits' must be defined for 'this==1'"},
        {Doc("", fig + "<Field mnem='A' bits='1' disp='Hex'/></Fig>"), "Unknown display type 'Hex'"},
        {Doc("", "<Fig type='0' extension='1' kind='Labels' tag='t' reptime='1s'><Field mnem='A' bits='1'/></Fig>"),
         "invalid map<K, T> key"},
        {Doc("", fig + "<Key><SubKey bits='3'/></Key><Field mnem='A' bits='1'/></Fig>"), "SubKey requires a field or group attribute"},
        {Doc("", fig + "<Key><SubKey field='A' bits='3'/><SubKey field='B'/></Key><Field mnem='A' bits='1'/></Fig>"),
         "FIG t: Sub-key 'B' has no 'bits' attribute"},
        {Doc("", fig + "<Key><Field mnem='A'/></Key><Field mnem='A' bits='1'/></Fig>"), "Found <Field>, expected <SubKey>"},
        {Doc("", fig + "<Loop><LoopItem pre='x'/></Loop></Fig>"), "Unexpected element 'LoopItem'"},
        {Doc("", "", "<Map mnem='M'><Value val='x1' desc='d'/></Map>"), "invalid stoi argument"},
        {Doc("", "", "<Map mnem='M'><Value val='0x1FFFFFFFF' desc='d'/></Map>"), "stoi argument out of range"},
        {Doc("", "", "<Map mnem='M'><Entry val='1' desc='d'/></Map>"), "Found <Entry>, expected <Value>"},
        {Doc("", "", "<Map mnem='M'><Value val='1'/></Map>"), "Element 'Value', required attribute 'desc' not found"},
        // Widths the bit reader cannot give in one piece are refused at load.
        {Doc("", fig + "<Field mnem='A' bits='58'/></Fig>"), "Field 'A': 'bits' 58 is outside 0 to 57"},
        {Doc("", fig + "<Field mnem='A' bits='-1'/></Fig>"), "Field 'A': 'bits' -1 is outside 0 to 57"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.xml), c.error) << c.xml;
}

TEST(FicDefinition, ConditionsParse)
{
    // The second argument is the width of the element that carries the condition, or nullopt when
    // it has none; a condition on 'this' needs it.
    EXPECT_EQ(Dab::ParseCondition("UsesXpad", std::nullopt).op, Dab::ConditionOperator::UsesXpad);
    // The negated form has no operator of its own: it becomes IsNotSet with UsesXpad as an
    // ordinary name.
    const Dab::FigCondition notXpad = Dab::ParseCondition("!UsesXpad", std::nullopt);
    EXPECT_EQ(notXpad.op, Dab::ConditionOperator::IsNotSet);
    EXPECT_EQ(notXpad.name, "UsesXpad");
    const Dab::FigCondition own = Dab::ParseCondition("this==1", 1);
    EXPECT_EQ(own.ownBits, 1);
    EXPECT_EQ(Dab::ParseCondition("Rm!=6", std::nullopt).op, Dab::ConditionOperator::NotEqual);
    EXPECT_THROW(Dab::ParseCondition("A==99999999999", std::nullopt), std::out_of_range);
}

TEST(FicDefinition, IncludesOfTheFirstByteFollowTheirArguments)
{
    // FIG 0/2 includes the first byte with CnMci=1 OeUsed=0 PdUsed=1, FIG 0/6 with CnSiv=1.
    auto firstFour = [](int extension) {
        std::vector<std::string> names;
        for (const Dab::FigItem& item : DabTest::Definition().FindTemplate(0, extension)->items) {
            // std::get throws on an item that is not a field, so the walk ends after the first
            // byte, before any loop or group that may follow it.
            if (names.size() == 4)
                break;
            names.push_back(std::get<Dab::FigField>(item.v).a.mnem);
        }
        return names;
    };
    EXPECT_EQ(firstFour(2), (std::vector<std::string>{"Cn", "Rfu", "Pd", "Extension"}));
    EXPECT_EQ(firstFour(6), (std::vector<std::string>{"Siv", "Oe", "Pd", "Extension"}));
    EXPECT_EQ(firstFour(14), (std::vector<std::string>{"Cn", "Rfu", "Rfu", "Extension"}));
}

}  // namespace FicDefinitionTestLocal
