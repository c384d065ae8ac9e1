// The AC-4 TOC walk and the metadata around it, on frames made by the test writer: presentations of
// both TOC syntaxes, substream groups, substream infos, the substream index table, substream and
// presentation substream metadata, and the flags a frame earns on the way.

#include "Ac4TestWriter.h"

#include "Quillonview/esparsers/Ac4TocParser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Ac4Test;

struct Parser {
    std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[ac4_toc_parser_size()]};
    ac4_toc_parser* parser = nullptr;
    std::unique_ptr<ac4_frame_result> result{new ac4_frame_result()};
    explicit Parser(int keep = 1)
    {
        ac4_toc_parser_options options;
        options.keep_metadata = keep;
        EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), options), AC4_OK);
    }
    ac4_error_code Parse(const Frame& f)
    {
        const Bytes raw = RawFrame(f);
        return ac4_toc_parse_frame(parser, raw.data(), raw.size(), result.get());
    }
    const ac4_frame_header& H() const { return result->header; }
    const ac4_presentation_result& P(int i) const { return result->presentations[i]; }
    const ac4_substream_result& S(int k) const { return result->substreams[k]; }
};

ContentType Language(const std::string& tag, int classifier = 0)
{
    ContentType c;
    c.present = true;
    c.classifier = classifier;
    c.language = true;
    c.tag = Tag(tag);
    return c;
}

// One presentation of the second syntax on one stereo group: substream 0 is the audio, substream 1
// the presentation substream.
Frame StereoV2(const SubstreamMetadata& md = {}, const PresentationSubstream& ps = {})
{
    Frame f;
    PresentationV2 p;
    p.groups = {0};
    p.substreamIndex = 1;
    p.ndot = ps.ndot;
    p.alternative = ps.alternative;
    f.v2 = {p};
    Group g;
    ChannelSubstream s;
    s.channelMode = md.channelMode;
    s.iframe = md.iframe;
    g.channels = {s};
    g.content = Language("en");
    f.groups = {g};
    SubstreamMetadata m = md;
    m.susVer = 1;
    f.substreams = {SubstreamBody(m), PresentationSubstreamBody(ps)};
    return f;
}

TEST(Ac4TocWalk, SecondSyntaxStereoPresentation)
{
    Parser p;
    PresentationSubstream ps;
    ps.dialnormBits = 108;
    ps.furtherLoudness = true;
    ps.loudness.practice = 2;
    ps.loudness.relgat = 1024 - 230;    // -23.0 LUFS
    ps.loudness.truepk = 1024 - 10;     // -1.0 dBTP
    ps.loudness.lra = 85;
    ps.drc.present = true;
    DrcMode home;
    home.id = 0;
    DrcMode tv;
    tv.id = 1;
    tv.repeat = 0;
    ps.drc.modes = {home, tv};
    ps.drc.eac3Profile = 3;
    const Frame f = StereoV2({}, ps);
    ASSERT_EQ(p.Parse(f), AC4_OK) << std::hex << p.H().flags;
    EXPECT_EQ(p.H().flags, 0u);
    EXPECT_EQ(p.H().n_presentations, 1);
    EXPECT_EQ(p.H().n_substreams, 1);
    const ac4_presentation_result& pr = p.P(0);
    EXPECT_EQ(pr.presentation_kind, 1);
    EXPECT_EQ(pr.presentation_type, AC4_PRESENTATION_MAIN);
    EXPECT_EQ(pr.presentation_version, 1);
    EXPECT_EQ(pr.mdcompat, 0);
    EXPECT_EQ(pr.decodable, 1);
    EXPECT_EQ(pr.n_substreams, 1);
    EXPECT_EQ(pr.substream_slot[0], 0);
    EXPECT_EQ(pr.content[0].content_classifier, 0);
    EXPECT_EQ(pr.content[0].n_language_tag_bytes, 2u);
    EXPECT_EQ(pr.content[0].language_tag_bytes[0], 'e');
    EXPECT_EQ(pr.presentation_substream_index, 1);
    EXPECT_EQ(pr.n_emdf_infos, 1);
    EXPECT_FLOAT_EQ(pr.dialnorm, -27.0f);
    EXPECT_EQ(pr.b_further_loudness_info, 1);
    EXPECT_EQ(pr.loudness.loud_prac_type, 2);
    EXPECT_EQ(pr.loudness.b_loudrelgat, 1);
    EXPECT_FLOAT_EQ(pr.loudness.loudrelgat, -23.0f);
    EXPECT_FLOAT_EQ(pr.loudness.truepk, -1.0f);
    EXPECT_FLOAT_EQ(pr.loudness.lra, 8.5f);
    EXPECT_EQ(pr.drc.b_drc_present, 1);
    EXPECT_EQ(pr.drc.drc_decoder_nr_modes, 1);
    EXPECT_EQ(pr.drc.drc_eac3_profile, 3);
    EXPECT_EQ(pr.drc.modes[1].drc_repeat_id, 0);
    // The neutral curve of the writer: null band 0..5, boost 6 dB from -12, cut 12 dB above 6.
    const ac4_drc_mode_cfg& m = pr.drc.modes[0];
    EXPECT_EQ(m.drc_lev_nullband_low, 0);
    EXPECT_EQ(m.drc_lev_nullband_high, 5);
    EXPECT_EQ(m.drc_gain_max_boost, 6);
    EXPECT_EQ(m.drc_lev_max_boost, -12);
    EXPECT_EQ(m.drc_gain_max_cut, -12);
    EXPECT_EQ(m.drc_lev_max_cut, 6);

    const ac4_substream_result& s = p.S(0);
    EXPECT_EQ(s.channel_mode, AC4_CH_STEREO);
    EXPECT_EQ(s.sampling_frequency, 48000);
    EXPECT_EQ(s.role, 1);
    EXPECT_EQ(s.sus_ver, 1);
    EXPECT_EQ(s.b_iframe, 1);
    const Bytes raw = RawFrame(f);
    EXPECT_EQ(s.data_offset + s.data_size + f.substreams[1].size(), raw.size());
    EXPECT_EQ(s.data_size, f.substreams[0].size());
    EXPECT_EQ(s.bitrate, static_cast<std::int32_t>(25 * 8 * f.substreams[0].size()));
    for (int k = 1; k < 32; ++k) {
        EXPECT_EQ(p.S(k).channel_mode, 0) << k;
    }
}

}  // namespace
