// The generated MPEG-H fixtures (tools/mhasfixtures): the MHAS stream through the information
// wrapper and the reassembly, and the transport stream through the analysis with the real
// assembler; the packets kept per label and type agree with the generator's list.

#include "MhasScenes.h"

#include "Quillonview/mpegh/EsInfoPresenterRawMhas.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/mhas/mhasinfowrapper.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace MhasFixtureTestLocal {

using namespace MhasTest;

namespace {

// A missing file is reported but does not stop the test: the result is then empty and the
// expectations of the caller fail on it.
Bytes ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    // The stream buffer iterators take each byte as it is, without skipping white space as
    // formatted input would.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line per kept packet, "label type size", in the order of the container. This is the exact
// form of scene.packets.txt, so the two can be compared as text.
std::string Listing(const RawMhasEsInfo& info)
{
    std::ostringstream out;
    for (const auto& [key, entry] : info.packets) {
        out << entry.label << " " << entry.type << " " << entry.bytes->size() << "\n";
    }
    return out.str();
}

// The analysis runs on stream time: its periodic passes see the clock of the packets.
const TsAnalyser* g_analyser = nullptr;
// The callbacks take no argument, which is why they reach the analyser through a global. It must
// be set before the analyser can call them. 1500000000 ns gives 1500 ticks here and 1 second
// below.
std::uint32_t StreamTicks() { return static_cast<std::uint32_t>(g_analyser->GetCurrentTime().GetNs() / 1000000); }
std::time_t StreamSeconds() { return static_cast<std::time_t>(g_analyser->GetCurrentTime().GetNs() / 1000000000); }

// The order in the constructor counts: the templates are loaded first, then restyled, and the
// light decoder is derived last, from the finished full one. Both members are already constructed
// when the body runs.
struct Decoders {
    Decoders()
    {
        TableDecoder::TemplateSources sources;
        sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
        full.LoadTemplates(sources);
        TableDecoder::RestyleMpegH(full.Templates());
        TableDecoder::DeriveLightDecoder(full, light);
    }
    TableDecoder::Mp2TableDecoder full;
    TableDecoder::Mp2TableDecoder light;
};

}  // namespace

TEST(MhasFixtures, TheStreamDescribesItsScene)
{
    const Bytes stream = ReadFixture("scene.mhas");
    mmt::CMhasInfoWrapper wrapper;
    // Pieces of 500 bytes ignore the packet borders, so packets are also framed across calls; the
    // last piece is shortened to what is left.
    for (std::size_t at = 0; at < stream.size(); at += 500) {
        wrapper.feed(Bytes(stream.begin() + static_cast<long>(at),
                           stream.begin() + static_cast<long>(std::min(stream.size(), at + 500))));
    }
    ASSERT_TRUE(wrapper.isMhasInfoAvailable());
    const auto info = wrapper.getMhasBufferInfo();
    // No reset means that no packet of the generated stream was refused for its content on the
    // way.
    EXPECT_FALSE(info.parserWasReset);
    EXPECT_EQ(info.mpegh3daProfileLevelIndication, 0x0C);
    EXPECT_EQ(info.signalGroups.size(), 2u);
    EXPECT_EQ(info.groups.size(), 3u);
    // Relation 1 says that the members of group 1 are exactly the signals of its first signal
    // group.
    EXPECT_EQ(info.groups.at(1).signalGroupRefs.at(0).relation, 1);
    EXPECT_EQ(info.switchGroups.at(1).groupIds, (std::vector<std::uint8_t>{2, 3}));
    EXPECT_EQ(info.groups.at(3).descriptions.at(0).text, "Deutsch");
    EXPECT_EQ(info.groupPresets.size(), 1u);
}

TEST(MhasFixtures, TheReassemblyKeepsWhatTheGeneratorListed)
{
    Decoders decoders;
    const Bytes stream = ReadFixture("scene.mhas");
    const Bytes list = ReadFixture("scene.packets.txt");
    RawMhasEsInfo info;
    // 184 bytes is what a transport packet of 188 carries after its 4-byte header, so the pieces
    // resemble those of a real stream.
    for (std::size_t at = 0; at < stream.size(); at += 184) {
        const int piece = static_cast<int>(std::min<std::size_t>(184, stream.size() - at));
        // The time grows with the position. The cast comes before the multiplication so that the
        // product is formed in 64 bits.
        AssembleMhasPackets(info, stream.data() + at, piece, TsRefTime(static_cast<std::int64_t>(at) * 1000), decoders.light);
    }
    // The comparison is exact, including the order of the packets and the newline after the last
    // line.
    EXPECT_EQ(Listing(info), std::string(list.begin(), list.end()));
}

TEST(MhasFixtures, TheTransportStreamFillsThePidsRawPacketsAndTheyDecodeCleanly)
{
    Decoders decoders;
    const Bytes ts = ReadFixture("scene.ts");
    const Bytes list = ReadFixture("scene.packets.txt");
    // The decoders are declared before the assembler that is given the light one, so they are
    // destroyed after it.
    MhasAssembler assembler(decoders.light);
    auto analyser = std::make_unique<TsAnalyser>();
    TsAnalyserBinding binding;
    binding.mhas = &assembler;
    binding.tickCount = &StreamTicks;
    binding.wallClock = &StreamSeconds;
    // Set before Bind and before any data, since the two clock callbacks dereference this pointer.
    g_analyser = analyser.get();
    analyser->Bind(binding);
    analyser->Reset();
    analyser->SetTsRate(48000);  // about 2 s of stream: the per-PID passes run several times
    std::size_t position = 0;
    while (position < ts.size()) {
        // At most seven transport packets of 188 bytes, 1316 bytes, go in at a time.
        const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(ts.size() - position, 188 * 7));
        const std::uint32_t consumed = analyser->ProcessBuffer(ts.data() + position, length);
        // Run after every buffer, so that the periodic passes happen during the stream and see its
        // clock advance.
        analyser->OnTimer();
        // The analyser may take less than it was offered, and the position follows what it took.
        // If it takes nothing, for instance from an incomplete rest, the loop would never end
        // without this exit.
        if (consumed == 0) {
            break;
        }
        position += consumed;
    }
    // From here on the analyser is only read; a clock callback after this line would find no
    // analyser.
    g_analyser = nullptr;
    const Pid& record = analyser->GetPidDatabase()[0x100];
    ASSERT_NE(record.esDetail, nullptr) << "stream_type 0x2D is analysed as MPEG-H";
    // The cast to a reference throws if the PID carries another kind of detail, which fails the
    // test instead of reading the wrong type.
    const auto& raw = dynamic_cast<const RawMhasEsInfo&>(*record.esDetail);
    // The closing PES (a sync packet) stays with the analysis: it is handed over when a next one starts.
    const std::string expected(list.begin(), list.end());
    // The same list as for the bare stream: packaging into transport packets must neither lose nor
    // add a kept packet.
    EXPECT_EQ(Listing(raw), expected);

    GenTreeNode root;
    EsInfoPresenterRawMhas(raw, decoders.full).Present(root);
    const std::string tree = TableDecoder::DumpChildrenText(root);
    // The full decoder writes this text into the tree itself, so its absence has to be checked
    // over the whole dump, which is also printed on failure.
    EXPECT_EQ(tree.find("Size mismatch"), std::string::npos) << tree;
    EXPECT_NE(tree.find("Packet type  3  (PACTYP_AUDIOSCENEINFO)"), std::string::npos) << tree;
    EXPECT_NE(tree.find("CICP loudspeaker layout  6  (5.1)"), std::string::npos) << tree;
}

}  // namespace MhasFixtureTestLocal
