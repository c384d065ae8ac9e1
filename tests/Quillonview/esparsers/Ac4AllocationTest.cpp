// Parsing an AC-4 frame allocates nothing: a counting global operator new watches the TOC parser
// on frames of both TOC syntaxes with substream and presentation substream metadata, frames cut
// short and frames it refuses.

#include "Ac4TestWriter.h"

#include "Quillonview/esparsers/Ac4TocParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "CountingAllocator.h"

namespace Ac4AllocationTestLocal {

namespace {

using namespace Ac4Test;

std::vector<Bytes> Frames()
{
    std::vector<Bytes> frames;
    // Second syntax: a 5.1 group with a presentation substream full of metadata.
    Frame v2;
    PresentationV2 p;
    p.groups = {0};
    p.substreamIndex = 1;
    v2.v2 = {p};
    Group g;
    ChannelSubstream s;
    s.channelMode = 28;
    g.channels = {s};
    g.content.present = true;
    g.content.language = true;
    g.content.tag = Tag("en-GB");
    v2.groups = {g};
    SubstreamMetadata m;
    m.susVer = 1;
    m.channelMode = 28;
    EmdfPayload e;
    e.id = 18;
    e.bytes = {1, 2, 3};
    m.payloads = {e};
    PresentationSubstream ps;
    ps.furtherLoudness = true;
    ps.loudness.relgat = 800;
    ps.drc.present = true;
    ps.drc.modes = {DrcMode{}};
    ps.coefficients = true;
    ps.stereoDmxCoeff = true;
    ps.hasLfe = true;
    ps.loudCorr = true;
    v2.substreams = {SubstreamBody(m), PresentationSubstreamBody(ps)};
    // First syntax: main and associated with DRC gains and dialogue enhancement.
    Frame v0;
    v0.version = 1;
    PresentationV0 q;
    q.config = 2;
    ChannelSubstream main;
    main.channelMode = 28;
    ChannelSubstream assoc;
    assoc.channelMode = 2;
    assoc.index = 1;
    q.substreams = {main, assoc};
    v0.v0 = {q};
    SubstreamMetadata mm;
    mm.channelMode = 28;
    mm.dmxCoeff = true;
    mm.drc.present = true;
    DrcMode gains;
    gains.curve = false;
    mm.drc.modes = {gains};
    mm.de = true;
    mm.toolsExtraBits = 9;
    SubstreamMetadata am;
    am.channelMode = 2;
    am.associated = true;
    v0.substreams = {SubstreamBody(mm), SubstreamBody(am)};
    for (int seq = 1; seq <= 20; ++seq) {
        v2.sequence = seq;
        v0.sequence = seq;
        frames.push_back(RawFrame(v2));
        frames.push_back(RawFrame(v0));
    }
    // Second-syntax frames in a row: their unchanged TOC is compared with the kept copy, not walked.
    for (int seq = 21; seq <= 23; ++seq) {
        v2.sequence = seq;
        frames.push_back(RawFrame(v2));
    }
    const Bytes whole = RawFrame(v2);
    frames.push_back(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    Bytes broken = whole;
    broken[0] |= 0xC0;  // bitstream_version 3
    frames.push_back(broken);
    return frames;
}

TEST(Ac4Allocation, ParsingFramesAllocatesNothing)
{
    QV_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    const std::vector<Bytes> frames = Frames();
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[ac4_toc_parser_size()]);
    std::unique_ptr<ac4_frame_result> result(new ac4_frame_result());
    ac4_toc_parser* parser = nullptr;
    ASSERT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), ac4_toc_parser_options{}), AC4_OK);
    int ok = 0;
    g_allocations = 0;
    g_counting = true;
    for (const Bytes& f : frames) {
        ok += ac4_toc_parse_frame(parser, f.data(), f.size(), result.get()) == AC4_OK ? 1 : 0;
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_EQ(ok, 43);  // every whole frame parsed completely
    // Walked: the 40 alternating frames and the first of the three in a row. Not walked: the other two,
    // the halved frame (its TOC is whole) and the refused one (its head fails).
    EXPECT_EQ(parser->toc->walks, 41u);
}

}  // namespace

}  // namespace Ac4AllocationTestLocal
