// Every written form parses with Python's xml.etree, and its elements and attribute names stand in
// the order the forms lay down: the expected shapes below are typed from the forms' definitions,
// not taken from the writers.

#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"
#include "Quillonview/foundation/TextConversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace FormShapesTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;

namespace {

using Shape = std::vector<std::string>;

// Appends the line for one expected element: its name, then its attribute names in written order.
// A shape is a flat list, so nesting shows only as children following their parent; `times`
// repeats a line for equal siblings.
void Add(Shape& s, const std::string& line, int times = 1)
{
    for (int i = 0; i < times; ++i)
        s.push_back(line);
}

const char* kAtsc3Plp =
    "atsc3l1plp id lls ly strt sz st fcl foc mod cr tm ffs cffs ncb cbf pt nss ssi tei cd csr his hntb hfbm hci lil";
const char* kT2Plp = "plpl1 pid pt pl ff fri ffi gid cr mod rot fec nb fi til tit af bf r1 pm sf spf";
const char* kC2Plp = "plpl1p2 pid bnd pt pl gid st fec mod cr rp tsid onw";
// Holds no value attribute, because that depends on the kind of statistic: the test adds " int", "
// bl" or " dbl", or lets the lines of a nested record follow.
const char* kZqstat = "zqstat res sid xid0 xid1 xid2 xid3 vt";

// Gives all subframes the same number of PLPs. Atsc3Shape(1, 2) has 13 lines up to "atsc3sf", two
// for the subframe and its list, and 27 for each PLP, 69 in all; Atsc3Shape(0, 0) stops after the
// 13.
Shape Atsc3Shape(int subframes, int plps)
{
    Shape s;
    Add(s, "atsc3l1");
    Add(s, "atsc3bootstrap mv ns ewu mtn sbw bc pas lbf pls pgi pp");
    Add(s, "atsc3l1basic ver mspe bdlf tif rcf pa flm fl es to as nsf pan plc ldct lds ldf ldap ldnc fsm fsms fsf "
           "fsrc fsgi fsns fspp fspb fssf fssl");
    Add(s, "atsc3l1detail ver nrf bs tms tmm tmu tmn aot");
    Add(s, "bsids");
    // The seven entries are a fixed array, not a list, so they are expected even from a fresh
    // record. The eight "brfid" and sixteen "hnfblk" of a PLP below work the same way.
    Add(s, "bsid bbs", 7);
    Add(s, "atsc3sf");
    for (int f = 0; f < subframes; ++f) {
        Add(s, "atsc3l1subfd mim mis fs rc gi nos pp pb sf sl mp fi snc");
        Add(s, "atsc3plps");
        for (int p = 0; p < plps; ++p) {
            Add(s, kAtsc3Plp);
            Add(s, "brfids");
            Add(s, "brfid br", 8);
            Add(s, "hnfblks");
            Add(s, "hnfblk hnfb", 16);
        }
    }
    return s;
}

// Matches the record the test fills with two RFs, two PLPs and one auxiliary stream. The sizes
// there and the repeat counts here have to change together.
Shape T2Shape()
{
    Shape s;
    Add(s, "t2datal1");
    Add(s, "t2p1 vld fft mis fef prof");
    Add(s, "t2l1pre vld st bwx s1 s2 l1rep gu pr mod cr fec psz isz pp txa cid nw t2 nf ns rg px nr cri vs sm bl");
    Add(s, "t2l1post vld nss np na ft fl fi");
    Add(s, "rfs");
    Add(s, "rf rfi frq", 2);
    Add(s, "plps");
    Add(s, kT2Plp, 2);
    Add(s, "auxs");
    Add(s, "aux at ac");
    return s;
}

// Stands for one data slice with two PLPs and one notch. The "plps" line belongs to the slice,
// while "nos" is back at the level of "dss"; the flat list does not show that difference.
Shape C2Shape()
{
    Shape s;
    Add(s, "c2l1p2 nw c2 sf bw gu fl ch nn rt nd");
    Add(s, "dss");
    Add(s, "dsl1p2 did tu ol or ti dt fhd cc ln np");
    Add(s, "plps");
    Add(s, kC2Plp, 2);
    Add(s, "nos");
    Add(s, "no nos now");
    return s;
}

std::string Utf8(const std::u16string& text) { return WideToUtf8(text.data(), static_cast<std::int32_t>(text.size())); }

// Gathers all forms under a name, writes each to its own file, runs the Python script once over
// all the files and compares the shapes it prints with the expected ones.
TEST(FormShapes, AgreeWithPythonsParser)
{
    // A nonzero status means the interpreter could not be run, and the test is then skipped rather
    // than failed. The redirection keeps the shell's own message out of the test output.
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";

    // The key is used three times: as file name, as heading in the script's output and as label of
    // a failed comparison. It must be unique, since a second form under the same name would
    // replace the first.
    std::map<std::string, std::pair<std::u16string, Shape>> forms;
    // Copies the text into the map, which is why one `text` variable can be written again for the
    // next form.
    auto add = [&](const std::string& name, const std::u16string& text, Shape shape) {
        forms[name] = {text, std::move(shape)};
    };
    std::u16string text;

    ZqAtsc3L1Data a3;
    a3.m_L1Detail.m_Subframes.resize(2);
    a3.m_L1Detail.m_Subframes[0].m_Plps.resize(2);
    a3.ToXml(text);
    add("atsc3", text, Atsc3Shape(0, 0));
    // Replaces the placeholder shape stored just above. The first subframe has two PLPs and the
    // second none, which Atsc3Shape cannot express, so the second subframe and its empty list are
    // added by hand: 69 + 2 = 71 lines.
    forms["atsc3"].second = [] {
        Shape s = Atsc3Shape(1, 2);
        Shape second = {"atsc3l1subfd mim mis fs rc gi nos pp pb sf sl mp fi snc", "atsc3plps"};
        s.insert(s.end(), second.begin(), second.end());
        return s;
    }();
    ZqAtsc3L1Data().ToXml(text);
    add("atsc3-fresh", text, Atsc3Shape(0, 0));

    ZqDvbT2L1Data t2;
    t2.m_Rfs.resize(2);
    t2.m_Plps.resize(2);
    t2.m_AuxStreams.resize(1);
    t2.ToXml(text);
    add("t2", text, T2Shape());

    ZqDvbC2L1Part2Data c2;
    c2.m_DSlices.resize(1);
    c2.m_DSlices[0].m_Plps.resize(2);
    c2.m_Notches.resize(1);
    c2.ToXml(text);
    add("c2", text, C2Shape());

    ZqDvbC2PlpSigData c2s;
    c2s.m_Plps.resize(1);
    c2s.ToXml(text);
    add("c2psd", text, {"c2psd np", "plps", "c2ps pid fec mod cr hc"});

    ZqIsdbtParsData().ToXml(text);
    add("isdbt", text, {"isdbtpars bt tm gi prx", "layers", "isdbtlay segm mod cr ti", "isdbtlay segm mod cr ti",
                        "isdbtlay segm mod cr ti"});
    ZqTpsInfo().ToXml(text);
    add("tps", text, {"ttpsinfo leni con hpcr lpcr grd il mod hier cid hps lps odd even"});
    ZqMaData().ToXml(text);
    add("ma", text, {"t2c2madata hem npd issy bfs to bufstat"});
    ZqPlpNumBlocks().ToXml(text);
    add("blocks", text, {"t2plpblocks nb nbmin nbmax"});
    ZqS2IsiList{{1, 2}}.ToXml(text);
    add("s2isi", text, {"s2Isi", "s2IsiIds id", "s2IsiIds id"});
    ZqS2IsiSigData sig;
    sig.m_Pls.resize(1);
    sig.ToXml(text);
    add("s2sig", text, {"s2isidata id fcnt", "s2pls", "s2plsdata fc mt cr pl ff"});

    // No value is set here or for the 512 statistic below, yet the attribute is expected: the id
    // given to the constructor already settles whether "int" or "bl" is written.
    ZqStatistic mer(262);
    mer.ToXml(text);
    add("zqstat-int", text, {std::string(kZqstat) + " int"});
    ZqStatistic lock(512);
    lock.ToXml(text);
    add("zqstat-bool", text, {std::string(kZqstat) + " bl"});
    ZqStatistic ber(256);
    ber.SetValueDouble(1.5e-9);
    ber.ToXml(text);
    add("zqstat-double", text, {std::string(kZqstat) + " dbl"});
    ZqStatistic t2stat(770);
    t2stat.SetValueT2L1(t2);
    t2stat.ToXml(text);
    Shape t2Stat = {kZqstat};
    for (const std::string& line : T2Shape())
        t2Stat.push_back(line);
    add("zqstat-t2", text, t2Stat);

    // One object serves three forms. The stream type alone decides which selection element is
    // written under "strselpar", so changing it between the writes is enough.
    ZqStreamSelPars sel;
    sel.m_StreamType = 1;
    sel.ToXml(text);
    add("sel-atsc3", text, {"strselpar id tp", "Atsc3sel pid"});
    sel.m_StreamType = 7;
    sel.ToXml(text);
    add("sel-c2", text, {"strselpar id tp", "c2sel did pid cid"});
    sel.m_StreamType = 16;
    sel.ToXml(text);
    add("sel-t2", text, {"strselpar id tp", "t2sel pid cid"});
    S2IsiSelToXml(3, text);
    add("sel-s2", text, {"s2sel isi"});

    // Pairs a modulation type with the elements expected for it. Type -1 has no parameter element
    // at all, so the root stands alone.
    const std::pair<std::int32_t, Shape> demods[] = {
        {-1, {"ZqDemodPars mod"}},
        {0, {"ZqDemodPars mod", "S cr inv symb"}},
        {8, {"ZqDemodPars mod", "Qam anx symb"}},
        {9, {"ZqDemodPars mod", "T cr bw co gu il mode"}},
        {10, {"ZqDemodPars mod", "Atsc co"}},
        {11, {"ZqDemodPars mod", "T2 bw prof"}},
        {12, {"ZqDemodPars mod", "Isdbt bw nbseg"}},
        {15, {"ZqDemodPars mod", "Iq bw iqdt samp"}},
        {16, {"ZqDemodPars mod", "Iq4807 iqfr sf samp", "Flt", "Fc idx coef",
              "Tu4807 std bw if lpfcu lpfof hp dcn ifn ifn2r"}},
        {32, {"ZqDemodPars mod", "S2 cr plt inv fec symb am hm", "Mcs", "Mcp mod cr ena snr"}},
        {52, {"ZqDemodPars mod", "C2 bw sl1p2"}},
        {69, {"ZqDemodPars mod", "Atsc3 bw ainca"}},
    };
    for (const auto& [type, shape] : demods) {
        ZqDemodPars p;
        p.SetModType(type);
        // The getters return null unless the type set above has that kind of parameters. One
        // filter entry and one m_Mcs entry are added so that "Fc" and "Mcp" appear in the form;
        // the table counts on exactly one of each.
        if (auto* i = p.GetIq4807Pars())
            i->m_Filter.resize(1);
        if (auto* s = p.GetS2Pars())
            s->m_Mcs[{32, 1}] = {};
        ASSERT_EQ(p.ToXml(text), ZQAPI_OK);
        add("demod-" + std::to_string(type), text, shape);
    }
    ZqDemodPars annexB;
    annexB.SetModType(6);
    // With this annex the "Qam" element also carries "il", which the row for type 8 above does not
    // have.
    annexB.GetQamPars()->m_Annex = 3;
    annexB.ToXml(text);
    add("demod-qam-b", text, {"ZqDemodPars mod", "Qam anx il symb"});

    const fs::path dir = fs::path(QV_BINARY_DIR) / "zqapi_form_shapes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/fixtures/zqapi/xml_shape.py'";
    for (const auto& [name, form] : forms) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it. Binary mode keeps the line ends as the writer made
        // them.
        std::ofstream(dir / name, std::ios::binary) << Utf8(form.first);
        command += " '" + (dir / name).string() + "'";
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until the script closes its end. The pipe has to be drained before pclose, or a script
    // with much output could block or be cut off while still printing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);

    std::map<std::string, Shape> seen;
    std::istringstream lines(output);
    std::string line, current;
    while (std::getline(lines, line)) {
        // A line starting with "== " names the form that the following lines belong to. The rest
        // of that line becomes the key, so it has to equal the name used in `forms`.
        if (line.rfind("== ", 0) == 0)
            current = line.substr(3);
        else
            seen[current].push_back(line);
    }
    // Equal sizes rule out a form without output. Should a name differ, seen[name] below yields an
    // empty shape, which matches no expected one and fails the comparison.
    ASSERT_EQ(seen.size(), forms.size());
    for (const auto& [name, form] : forms)
        EXPECT_EQ(seen[name], form.second) << name;
}

}  // namespace

}  // namespace FormShapesTestLocal
