// The AC-4 TOC walk and the metadata around it, on frames made by the test writer: presentations of
// both TOC syntaxes, substream groups, substream infos, the substream index table, substream and
// presentation substream metadata, and the flags a frame earns on the way.

#include "Ac4TestWriter.h"

#include "Quillonview/esparsers/Ac4TocParser.h"

#include <gtest/gtest.h>

#include <memory>

namespace Ac4TocWalkTestLocal {

namespace {

using namespace Ac4Test;

// Each test makes its own instance, so kept metadata, sequence tracking and bit rate averages
// start afresh. The accessors return references into the one result object, which the next Parse
// writes again; read what you need from a frame before parsing another.
struct Parser {
    // The parser lives in memory the caller provides, sized by ac4_toc_parser_size(). The block
    // has to stay alive as long as parser is used, and nothing here closes the parser separately.
    std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[ac4_toc_parser_size()]};
    ac4_toc_parser* parser = nullptr;
    std::unique_ptr<ac4_frame_result> result{new ac4_frame_result()};
    // keep becomes options.keep_metadata. With 1, a later frame can fall back on values an earlier
    // one sent; with 0, each frame stands on what it carries itself.
    explicit Parser(int keep = 1)
    {
        ac4_toc_parser_options options;
        options.keep_metadata = keep;
        // EXPECT rather than ASSERT, because the ASSERT macros return from the function and cannot
        // be used in a constructor. A failed open is therefore reported, but the test goes on.
        EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), options), AC4_OK);
    }
    ac4_error_code Parse(const Frame& f)
    {
        // The written bytes live only until this call returns, so tests look at offsets and sizes
        // in the result, and write the frame again when they need the raw length.
        const Bytes raw = RawFrame(f);
        return ac4_toc_parse_frame(parser, raw.data(), raw.size(), result.get());
    }
    const ac4_frame_header& H() const { return result->header; }
    const ac4_presentation_result& P(int i) const { return result->presentations[i]; }
    const ac4_substream_result& S(int k) const { return result->substreams[k]; }
};

// Builds a content type that carries a language tag. Tests that need a serialized tag fill
// ContentType themselves, since this helper leaves those fields at their defaults.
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
    // Position 1 in f.substreams below. The index written into the TOC and the order of the bodies
    // have to agree, or the presentation would be given the audio bytes.
    p.substreamIndex = 1;
    // ndot and alternative are needed both in the TOC and by the writer of the presentation
    // substream. Taking both from ps keeps the two sides in step.
    p.ndot = ps.ndot;
    p.alternative = ps.alternative;
    f.v2 = {p};
    Group g;
    ChannelSubstream s;
    // Channel mode and I-frame flag come from the metadata for the same reason: the TOC tells the
    // parser how to read the body, so a mismatch would shift every later field.
    s.channelMode = md.channelMode;
    s.iframe = md.iframe;
    g.channels = {s};
    g.content = Language("en");
    f.groups = {g};
    SubstreamMetadata m = md;
    // Second-syntax audio substreams are written with sus_ver 1 here, whatever the caller left in
    // md, so tests may pass a default SubstreamMetadata.
    m.susVer = 1;
    f.substreams = {SubstreamBody(m), PresentationSubstreamBody(ps)};
    return f;
}

// Walks one fully featured frame from TOC to presentation substream and compares raw codes with
// the converted values. The other tests vary single parts of this picture.
TEST(Ac4TocWalk, SecondSyntaxStereoPresentation)
{
    Parser p;
    PresentationSubstream ps;
    // A quarter of a dB per step, negated: 108 / 4 gives the -27.0 expected below. In the same way
    // 124 gives -31 and 96 gives -24 in later tests.
    ps.dialnormBits = 108;
    ps.furtherLoudness = true;
    ps.loudness.practice = 2;
    ps.loudness.relgat = 1024 - 230;    // -23.0 LUFS
    ps.loudness.truepk = 1024 - 10;     // -1.0 dBTP
    // Tenths, without the offset of the two values above: 85 is reported as 8.5.
    ps.loudness.lra = 85;
    ps.drc.present = true;
    DrcMode home;
    home.id = 0;
    DrcMode tv;
    tv.id = 1;
    // Mode 1 sends no curve of its own but points at mode id 0, which the result reports as
    // drc_repeat_id 0.
    tv.repeat = 0;
    ps.drc.modes = {home, tv};
    ps.drc.eac3Profile = 3;
    const Frame f = StereoV2({}, ps);
    ASSERT_EQ(p.Parse(f), AC4_OK) << std::hex << p.H().flags;
    EXPECT_EQ(p.H().flags, 0u);
    EXPECT_EQ(p.H().n_presentations, 1);
    // The frame holds two substreams, but only the audio one is counted; the presentation
    // substream is reached through presentation_substream_index.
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
    // One less than the number of modes: home and tv make two, so 1 is expected. Code looping over
    // the modes has to include this index.
    EXPECT_EQ(pr.drc.drc_decoder_nr_modes, 1);
    EXPECT_EQ(pr.drc.drc_eac3_profile, 3);
    EXPECT_EQ(pr.drc.modes[1].drc_repeat_id, 0);
    // The neutral curve of the writer: null band 0..5, boost 6 dB from -12, cut 12 dB above 6.
    const ac4_drc_mode_cfg& m = pr.drc.modes[0];
    EXPECT_EQ(m.drc_lev_nullband_low, 0);
    EXPECT_EQ(m.drc_lev_nullband_high, 5);
    EXPECT_EQ(m.drc_gain_max_boost, 6);
    EXPECT_EQ(m.drc_lev_max_boost, -12);
    // A cut is reported as a negative gain, so the writer's cut of 12 dB reads as -12.
    EXPECT_EQ(m.drc_gain_max_cut, -12);
    EXPECT_EQ(m.drc_lev_max_cut, 6);

    const ac4_substream_result& s = p.S(0);
    EXPECT_EQ(s.channel_mode, AC4_CH_STEREO);
    EXPECT_EQ(s.sampling_frequency, 48000);
    EXPECT_EQ(s.role, 1);
    EXPECT_EQ(s.sus_ver, 1);
    EXPECT_EQ(s.b_iframe, 1);
    const Bytes raw = RawFrame(f);
    // The audio body is followed directly by the presentation substream, which ends the frame.
    // This catches a wrong data_offset as well as a wrong size.
    EXPECT_EQ(s.data_offset + s.data_size + f.substreams[1].size(), raw.size());
    EXPECT_EQ(s.data_size, f.substreams[0].size());
    // Bytes times 8 bits times 25 frames a second. With a single frame parsed the average equals
    // that frame's own rate; a body of 1000 bytes would give 200000.
    EXPECT_EQ(s.bitrate, static_cast<std::int32_t>(25 * 8 * f.substreams[0].size()));
    // Slots are addressed by substream index and unused ones read as 0. Slot 1 is included on
    // purpose: the presentation substream at index 1 must not show up as audio.
    for (int k = 1; k < 32; ++k) {
        EXPECT_EQ(p.S(k).channel_mode, 0) << k;
    }
}

// A first-syntax frame (bitstream_version 1) with a 5.1 main substream and a mono associated one.
Frame MainAndAssociatedV0(bool iframe, const SubstreamMetadata& main, const SubstreamMetadata& associated)
{
    Frame f;
    // Selects the first TOC syntax. Its presentations list their substreams directly in v0,
    // without groups and without a presentation substream.
    f.version = 1;
    f.iframe = iframe;
    PresentationV0 p;
    // Config 2 pairs a main with an associated substream. The parser is expected to report it as
    // presentation_kind 3 and to give the roles 1 and 3 in this order.
    p.config = 2;
    ChannelSubstream m;
    m.channelMode = main.channelMode;
    // The I-frame flag goes into the frame, into both TOC entries and into both bodies. All five
    // have to match, as it decides which configuration fields are present.
    m.iframe = iframe;
    m.index = 0;
    m.content = Language("en");
    ChannelSubstream a;
    a.channelMode = 2;
    a.iframe = iframe;
    a.index = 1;
    p.substreams = {m, a};
    f.v0 = {p};
    SubstreamMetadata mm = main;
    mm.iframe = iframe;
    SubstreamMetadata am = associated;
    am.iframe = iframe;
    // Overrides the caller's channel mode so that the body fits the mono code 2 written into the
    // TOC above.
    am.channelMode = 2;
    f.substreams = {SubstreamBody(mm), SubstreamBody(am)};
    return f;
}

// An associated substream (sus_ver 0) always carries its mixing flags.
SubstreamMetadata Associated()
{
    SubstreamMetadata m;
    m.associated = true;
    return m;
}

// Fills as many optional fields as one 5.1 substream can show, with mostly different values, so
// that swapped or shifted fields become visible. Other tests take it and change or drop single
// fields.
SubstreamMetadata RichMain()
{
    SubstreamMetadata m;
    // The writer's code for 5.1, reported as AC4_CH_5_1. The LFE of this mode is what gives
    // lfeGain a place in the metadata.
    m.channelMode = 28;
    m.dialnormBits = 124;
    m.dmxCoeff = true;
    m.loroCentre = 2;
    m.loroSurround = 3;
    m.ltrtCentre = 4;
    m.ltrtSurround = 5;
    // Half a dB per step around 15: (15 - 10) / 2 gives the 2.5 expected below.
    m.loroCorr = 10;
    // The gain is 10 minus the code, so 0 is the upper end, +10 dB, and 31 the lower end, -21 dB.
    m.lfeGain = 0;
    m.preferred = 1;
    m.preDmix5ch = 1;
    m.phase90mc = 1;
    m.surroundAttenuation = true;
    m.dcBlocking = 1;
    m.drc.present = true;
    DrcMode curve;
    curve.id = 0;
    DrcMode gains;
    gains.id = 2;
    // Without a curve the mode sends gain sets in the bit stream. The parser has to step over them
    // by their size to reach the dialogue enhancement that follows.
    gains.curve = false;
    gains.gainsConfig = 1;
    m.drc.modes = {curve, gains};
    m.drc.eac3Profile = 2;
    m.de = true;
    m.deMethod = 1;
    // Steps of 3 dB starting at 3: (2 + 1) * 3 gives the 9 expected in de_max_gain.
    m.deMaxGain = 2;
    m.deChannels = 5;
    m.toolsExtraBits = 13;  // the dialogue-enhancement parameters
    EmdfPayload p18;
    p18.id = 18;
    p18.smpoffst = 100;
    p18.bytes = {0x9A, 0xC0};  // 10 011 0 1 01100 ...: fields 2, 3, 0, 1 and 12
    m.payloads = {p18};
    return m;
}

// The values set in RichMain are checked here one by one. Because most fields follow others
// without any marker between them, an early misread normally fails several checks at once.
TEST(Ac4TocWalk, FirstSyntaxMainAndAssociatedWithMetadata)
{
    Parser p;
    SubstreamMetadata assoc;
    assoc.associated = true;
    // Steps of -0.3 dB: 100 is expected as -30.0, and in the later presentation test 20 gives -6.0
    // and 10 gives -3.0.
    assoc.scaleMain = 100;
    ASSERT_EQ(p.Parse(MainAndAssociatedV0(true, RichMain(), assoc)), AC4_OK) << std::hex << p.H().flags;
    EXPECT_EQ(p.H().flags, 0u);
    const ac4_presentation_result& pr = p.P(0);
    EXPECT_EQ(pr.presentation_kind, 3);
    EXPECT_EQ(pr.presentation_type, AC4_PRESENTATION_MAIN_AND_ASSOCIATED);
    EXPECT_EQ(pr.presentation_version, 0);
    EXPECT_EQ(pr.decodable, 1);
    // -1 stands for no presentation substream, which the first syntax does not have; 0 would be a
    // valid index.
    EXPECT_EQ(pr.presentation_substream_index, -1);
    EXPECT_EQ(pr.n_substreams, 2);
    EXPECT_EQ(pr.b_pres_has_lfe, 1);
    EXPECT_EQ(pr.substream_slot[1], 1);
    EXPECT_EQ(p.H().n_substreams, 2);

    const ac4_substream_result& m = p.S(0);
    EXPECT_EQ(m.channel_mode, AC4_CH_5_1);
    EXPECT_EQ(m.role, 1);
    EXPECT_EQ(m.sus_ver, 0);
    const ac4_substream_metadata& md = m.metadata;
    EXPECT_FLOAT_EQ(md.dialnorm, -31.0f);
    EXPECT_EQ(md.loro_centre_mixgain, 2);
    EXPECT_EQ(md.loro_surround_mixgain, 3);
    EXPECT_EQ(md.ltrt_centre_mixgain, 4);
    EXPECT_EQ(md.ltrt_surround_mixgain, 5);
    EXPECT_EQ(md.b_loro_dmx_loud_corr, 1);
    EXPECT_FLOAT_EQ(md.loro_dmx_loud_corr, 2.5f);
    EXPECT_EQ(md.b_lfe_mixinfo, 1);
    EXPECT_FLOAT_EQ(md.lfe_mixgain, 10.0f);
    EXPECT_EQ(md.preferred_dmx_method, 1);
    EXPECT_EQ(md.pre_dmixtyp_5ch, 1);
    EXPECT_EQ(md.phase90_info_mc, AC4_PHASE90_APPLIED);  // read as 1
    EXPECT_EQ(md.b_surround_attenuation_known, 1);
    // The reported value is not the written bit: RichMain writes dcBlocking 1 and 2 is expected.
    EXPECT_EQ(md.dc_blocking, 2);
    EXPECT_EQ(md.drc.b_drc_present, 1);
    EXPECT_EQ(md.drc.drc_decoder_nr_modes, 1);
    EXPECT_EQ(md.drc.modes[1].drc_gains_config, 1);
    EXPECT_EQ(md.drc.drc_eac3_profile, 2);
    // Dialogue enhancement comes after a DRC gain set, which was passed over by its size.
    EXPECT_EQ(md.b_de_data_present, 1);
    EXPECT_EQ(md.de_method, 1);
    EXPECT_EQ(md.de_max_gain, 9);
    EXPECT_EQ(md.de_channel_config, AC4_DE_LC);
    // ASSERT, since the checks after it read entries[0], which means something only if a payload
    // was kept.
    ASSERT_EQ(m.emdf_payloads.count, 1);
    EXPECT_EQ(m.emdf_payloads.entries[0].emdf_payload_id, 18);
    EXPECT_EQ(m.emdf_payloads.entries[0].smpoffst, 100);
    EXPECT_EQ(m.emdf_payloads.entries[0].emdf_payload_size, 2);
    EXPECT_EQ(m.payload18_info[0], 2);
    EXPECT_EQ(m.payload18_info[1], 3);
    EXPECT_EQ(m.payload18_info[2], 0);
    EXPECT_EQ(m.payload18_info[3], 1);
    EXPECT_EQ(m.payload18_info[4], 12);

    const ac4_substream_result& a = p.S(1);
    EXPECT_EQ(a.channel_mode, AC4_CH_MONO);
    // MainAndAssociatedV0 sets no content type for this substream, yet the associated role is
    // expected.
    EXPECT_EQ(a.role, 3);
    EXPECT_EQ(a.metadata.b_associated, 1);
    EXPECT_EQ(a.metadata.b_scale_main, 1);
    EXPECT_FLOAT_EQ(a.metadata.scale_main, -30.0f);
    EXPECT_EQ(a.metadata.b_pan_associated, 1);
}

// Parses an I-frame and then a non-I-frame that leaves out part of the metadata, once with and
// once without kept metadata, to show where the missing values come from.
TEST(Ac4TocWalk, NonIFramesKeepWhatTheyLeaveOut)
{
    SubstreamMetadata later = RichMain();
    later.dmxCoeff = false;
    // -1 makes the writer leave the field out; it is not written as a value. The parser uses -1
    // likewise for a value it does not know.
    later.preDmix5ch = -1;
    // Leaves out only the dialogue-enhancement configuration. The channel configuration expected
    // below can then come only from the first frame.
    later.deConfig = false;
    later.payloads.clear();
    for (int keep = 0; keep <= 1; ++keep) {
        SCOPED_TRACE(keep);
        Parser p(keep);
        ASSERT_EQ(p.Parse(MainAndAssociatedV0(true, RichMain(), Associated())), AC4_OK);
        Frame f = MainAndAssociatedV0(false, later, Associated());
        // Follows directly on the first frame. A gap would raise AC4_FLAG_DISCONTINUITY, and the
        // exact flag comparison in the branch without kept metadata would fail.
        f.sequence = 2;
        const ac4_error_code code = p.Parse(f);
        const ac4_substream_metadata& md = p.S(0).metadata;
        if (keep) {
            ASSERT_EQ(code, AC4_OK) << std::hex << p.H().flags;
            EXPECT_EQ(md.loro_centre_mixgain, 2);
            EXPECT_EQ(md.ltrt_surround_mixgain, 5);
            EXPECT_FLOAT_EQ(md.lfe_mixgain, 10.0f);
            EXPECT_EQ(md.pre_dmixtyp_5ch, 1);
            EXPECT_EQ(md.drc.drc_decoder_nr_modes, 1);
            EXPECT_EQ(md.drc.drc_eac3_profile, 2);
            EXPECT_EQ(md.de_channel_config, AC4_DE_LC);
        } else {
            // Without kept metadata a non-I-frame has no DRC configuration to read its gains with.
            EXPECT_EQ(code, AC4_OK);
            // Compared exactly, so the missing configuration is the only thing flagged. It does
            // not lower the return code either.
            EXPECT_EQ(p.H().flags, static_cast<std::uint32_t>(AC4_FLAG_NO_DRC_CONFIG));
            EXPECT_EQ(md.loro_centre_mixgain, -1);
            EXPECT_EQ(md.pre_dmixtyp_5ch, -1);
        }
        // Expected in both runs, because later still carries phase90mc: what the non-I-frame sends
        // itself does not depend on the keep option.
        EXPECT_EQ(md.phase90_info_mc, AC4_PHASE90_APPLIED);
    }
}

// Runs single metadata values and limits through a one-substream frame of the first syntax. Each
// case has a fresh parser, so nothing from an earlier case can fill a gap.
TEST(Ac4TocWalk, SubstreamMetadataValues)
{
    struct Case {
        const char* name;
        SubstreamMetadata md;
        bool iframe;
        std::uint32_t flags;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*check)(const ac4_substream_result&);
    };
    SubstreamMetadata upmix;
    upmix.channelMode = 240;
    upmix.preUpmix34 = 2;
    SubstreamMetadata lfeMin = RichMain();
    lfeMin.lfeGain = 31;
    // Parsed alone as a non-I-frame, this one has DRC data but no configuration to read it with.
    // The payload after it shows whether the parser still finds its way to the end of the
    // substream.
    SubstreamMetadata noDrc;
    noDrc.channelMode = 28;
    noDrc.drc.present = true;
    noDrc.drc.modes = {DrcMode{}};
    noDrc.toolsExtraBits = 5;
    EmdfPayload after;
    after.id = 7;
    after.bytes = {1, 2, 3};
    noDrc.payloads = {after};
    // The ids run from 1 to 9, so the last kept entry, index 7, has to be id 8. This shows that
    // the first eight stay and the ninth is dropped.
    SubstreamMetadata nine;
    for (int i = 0; i < 9; ++i) {
        EmdfPayload e;
        e.id = i + 1;
        nine.payloads.push_back(e);
    }
    const Case cases[] = {
        {"pre_upmixtyp_3_4 2 is kept as 3", upmix, true, 0,
         [](const ac4_substream_result& s) { EXPECT_EQ(s.metadata.pre_upmixtyp_7ch, 3); }},
        {"LFE mix gain 31 is -21 dB", lfeMin, true, 0,
         [](const ac4_substream_result& s) { EXPECT_FLOAT_EQ(s.metadata.lfe_mixgain, -21.0f); }},
        {"no DRC configuration yet: EMDF payloads still read", noDrc, false, 0x100 | 0x200,
         [](const ac4_substream_result& s) {
             ASSERT_EQ(s.emdf_payloads.count, 1);
             EXPECT_EQ(s.emdf_payloads.entries[0].emdf_payload_id, 7);
             EXPECT_EQ(s.emdf_payloads.entries[0].emdf_payload_size, 3);
         }},
        {"nine EMDF payloads: eight kept", nine, true, 0x20,
         [](const ac4_substream_result& s) {
             EXPECT_EQ(s.emdf_payloads.count, 8);
             EXPECT_EQ(s.emdf_payloads.entries[7].emdf_payload_id, 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parser p;
        Frame f;
        f.version = 1;
        f.iframe = c.iframe;
        PresentationV0 pres;
        ChannelSubstream s;
        s.channelMode = c.md.channelMode;
        s.iframe = c.iframe;
        pres.substreams = {s};
        f.v0 = {pres};
        // A copy, because the case is const and the body needs the same I-frame flag as the frame
        // and the TOC entry.
        SubstreamMetadata md = c.md;
        md.iframe = c.iframe;
        f.substreams = {SubstreamBody(md)};
        EXPECT_EQ(p.Parse(f), AC4_OK);
        EXPECT_EQ(p.H().flags, c.flags);
        c.check(p.S(0));
    }
}

// What follows the loudness values and the DRC configuration is found by the sizes the stream
// gives: the extension of the loudness record and each gain set. A wrong size, or a misread one,
// moves the EMDF payload that ends the substream.
TEST(Ac4TocWalk, SizedPartsOfTheSubstreamMetadata)
{
    // Only the two size fields and the compensation vary. The rest of the frame is the same in
    // each case, so a difference in the result comes from the sized part.
    struct Case {
        const char* name;
        int extensionBits;  // loudness extension, -1 none
        // Quarter dB steps from -32: 136 / 4 - 32 gives 2.0, 100 gives -7.0 and 0 gives -32.0. As
        // 0 is a real value, -1 is what stands for no compensation.
        int rtll;
        int gainSetBits;    // a DRC mode sending gains, -1 none
        ac4_error_code code;
        std::uint32_t flags;
        float rtllDb;       // expected compensation when read
    };
    // The sizes sit on both sides of each limit: 64 bits is accepted and 65 is not, and 136 needs
    // eight bits, so it cannot fit into an extension of five. A failing size yields AC4_PARTIAL
    // with the variable-bits flag.
    const Case cases[] = {
        {"extension with compensation", 12, 136, -1, AC4_OK, 0, 2.0f},
        {"escaped extension size with compensation", 40, 100, -1, AC4_OK, 0, -7.0f},
        {"extension of the largest size", 64, 0, -1, AC4_OK, 0, -32.0f},
        {"extension without compensation", 5, -1, -1, AC4_OK, 0, 0},
        {"compensation longer than the extension", 5, 136, -1, AC4_PARTIAL, AC4_FLAG_VARIABLE_BITS, 0},
        {"empty extension without compensation", 0, -1, -1, AC4_PARTIAL, AC4_FLAG_VARIABLE_BITS, 0},
        {"extension above 64 bits", 65, -1, -1, AC4_PARTIAL, AC4_FLAG_VARIABLE_BITS, 0},
        {"short gain set", -1, -1, 22, AC4_OK, 0, 0},
        {"gain set size extended by variable bits", -1, -1, 64 + 64 + 30, AC4_OK, 0, 0},
        {"gain set size too small for its version", -1, -1, 1, AC4_PARTIAL, AC4_FLAG_VARIABLE_BITS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubstreamMetadata md;
        md.channelMode = 4;
        md.furtherLoudness = true;
        md.loudness.extensionBits = c.extensionBits;
        md.loudness.rtll = c.rtll;
        // 0 or more adds the DRC part. The gain-sending mode goes second, behind a default one,
        // which is why the checks look at modes[1] and expect a mode count of 1.
        if (c.gainSetBits >= 0) {
            DrcMode gains;
            gains.curve = false;
            gains.gainSetBits = c.gainSetBits;
            md.drc.present = true;
            md.drc.modes = {DrcMode{}, gains};
        }
        EmdfPayload last;
        last.id = 9;
        last.bytes = {0xC3, 0x3C};
        md.payloads = {last};
        Parser p;
        Frame f;
        f.version = 1;
        PresentationV0 pres;
        ChannelSubstream s;
        s.channelMode = md.channelMode;
        pres.substreams = {s};
        f.v0 = {pres};
        f.substreams = {SubstreamBody(md)};
        EXPECT_EQ(p.Parse(f), c.code);
        EXPECT_EQ(p.H().flags, c.flags) << std::hex << p.H().flags;
        // After a broken size the position in the substream is lost, so the code and the flags are
        // all that is judged.
        if (c.code != AC4_OK) {
            continue;
        }
        const ac4_substream_result& r = p.S(0);
        // The presence flag is checked in each case that parses; the value only where one was
        // written.
        EXPECT_EQ(r.metadata.loudness.b_rtllcomp, c.rtll >= 0 ? 1 : 0);
        if (c.rtll >= 0) {
            EXPECT_FLOAT_EQ(r.metadata.loudness.rtll_comp, c.rtllDb);
        }
        // The payload is the end marker of this test. If the extension or the gain set were
        // skipped one bit short or long, its id and size would not come out as 9 and 2.
        ASSERT_EQ(r.emdf_payloads.count, 1);
        EXPECT_EQ(r.emdf_payloads.entries[0].emdf_payload_id, 9);
        EXPECT_EQ(r.emdf_payloads.entries[0].emdf_payload_size, 2);
        if (c.gainSetBits >= 0) {
            EXPECT_EQ(r.metadata.drc.drc_decoder_nr_modes, 1);
            EXPECT_EQ(r.metadata.drc.modes[1].drc_compression_curve_flag, 0);
        }
    }
}

// The structural cases of the walk: each frame is parsed alone and judged by its result.
TEST(Ac4TocWalk, StructureCases)
{
    // Holds the whole frame by value, so each case can be built in its own block and later cases
    // can start from a changed copy.
    struct Case {
        const char* name;
        Frame frame;
        ac4_error_code code;
        std::uint32_t flags;
        // Takes the Parser and not just the result, since several checks also look at the group
        // and pool state in parser->toc. nullptr means that code and flags are enough.
        void (*check)(const Parser&);
    };
    std::vector<Case> cases;
    // Despite the name, mode can be any channel mode code; cases below pass 2 for mono, 244, or an
    // unsupported one. The index is the position of the body in f.substreams.
    auto stereoGroup = [](int index, int mode = 4) {
        Group g;
        ChannelSubstream s;
        s.channelMode = mode;
        s.index = index;
        g.channels = {s};
        return g;
    };
    {
        // Presentations on groups 0 and 2: group 1 is read but belongs to no presentation.
        Frame f;
        PresentationV2 a;
        a.groups = {0};
        // The three audio bodies take indices 0 to 2, so the presentation substreams follow at 3
        // and 4 in the list below.
        a.substreamIndex = 3;
        PresentationV2 b;
        b.groups = {2};
        b.substreamIndex = 4;
        f.v2 = {a, b};
        f.groups = {stereoGroup(0), stereoGroup(1), stereoGroup(2, 2)};
        f.substreams = {SubstreamBody({}), SubstreamBody({}), SubstreamBody({}), PresentationSubstreamBody({}),
                        PresentationSubstreamBody({})};
        // The default bodies put in above only hold the places. They are replaced here by ones
        // with sus_ver 1 and the channel mode their group announces.
        for (int k = 0; k < 3; ++k) {
            SubstreamMetadata m;
            m.susVer = 1;
            m.channelMode = k == 2 ? 2 : 4;
            f.substreams[static_cast<std::size_t>(k)] = SubstreamBody(m);
        }
        // Slot numbers follow the substream index and are not packed: the second presentation
        // points at slot 2 although only two substreams are reported, and slot 1 stays at 0.
        cases.push_back({"groups 0 and 2", f, AC4_OK, 0, [](const Parser& p) {
                             EXPECT_EQ(p.parser->toc->total_groups, 3);
                             EXPECT_EQ(p.P(1).substream_slot[0], 2);
                             EXPECT_EQ(p.S(2).channel_mode, AC4_CH_MONO);
                             EXPECT_EQ(p.S(1).channel_mode, 0);
                             EXPECT_EQ(p.H().n_substreams, 2);
                         }});
    }
    {
        // Arbitrary groups: five specifiers, three kept; the groups after them are still found.
        Frame f;
        PresentationV2 a;
        a.config = 5;
        a.groups = {0, 1, 2, 3, 4};
        // The presentation substream comes after the five audio bodies. The parser has to read all
        // five specifiers, including those it does not keep, to get to the right place.
        a.substreamIndex = 5;
        f.v2 = {a};
        for (int g = 0; g < 5; ++g) {
            f.groups.push_back(stereoGroup(g));
            SubstreamMetadata m;
            m.susVer = 1;
            f.substreams.push_back(SubstreamBody(m));
        }
        f.substreams.push_back(PresentationSubstreamBody({}));
        // A presentation with more groups than are kept is still reported with three substreams
        // but marked as not decodable, and the substream of the fourth group is left at 0.
        cases.push_back({"five substream groups", f, AC4_OK, 0, [](const Parser& p) {
                             EXPECT_EQ(p.P(0).presentation_kind, 9);
                             EXPECT_EQ(p.P(0).n_substreams, 3);
                             EXPECT_EQ(p.P(0).decodable, 0);
                             EXPECT_EQ(p.parser->toc->total_groups, 5);
                             EXPECT_EQ(p.S(2).channel_mode, AC4_CH_STEREO);
                             EXPECT_EQ(p.S(3).channel_mode, 0);
                         }});
    }
    {
        // One substream without a size: it takes every byte after the table.
        Frame f;
        f.version = 1;
        PresentationV0 a;
        a.substreams = {ChannelSubstream{}};
        f.v0 = {a};
        SubstreamMetadata m;
        f.substreams = {SubstreamBody(m)};
        // Possible here because there is a single substream; its size then follows from the frame
        // size, which the check compares with the written body.
        f.sizePresent = false;
        cases.push_back({"index table without sizes", f, AC4_OK, 0, [](const Parser& p) {
                             EXPECT_EQ(p.S(0).data_offset + p.S(0).data_size, p.H().frame_size);
                             EXPECT_EQ(p.S(0).data_size, SubstreamBody(SubstreamMetadata{}).size());
                         }});
    }
    {
        Frame f;
        f.version = 1;
        PresentationV0 a;
        // A presentation's EMDF info that cannot be read ends the walk for the whole frame, hence
        // AC4_UNPARSABLE and no check of the result.
        a.emdf.primary = 0;
        a.substreams = {ChannelSubstream{}};
        f.v0 = {a};
        f.substreams = {SubstreamBody({})};
        cases.push_back({"protection_length_primary 0", f, AC4_UNPARSABLE, 0x7000, nullptr});
    }
    // The same layouts are sent in presentation versions 1 and 2, because the version changes both
    // what is decodable and what a channel mode code means.
    for (int version = 1; version <= 2; ++version) {
        Frame f;
        PresentationV2 a;
        a.version = version;
        a.groups = {0};
        a.substreamIndex = 1;
        f.v2 = {a};
        f.groups = {stereoGroup(0, 244)};
        SubstreamMetadata m;
        m.susVer = 1;
        m.channelMode = 244;
        f.substreams = {SubstreamBody(m), PresentationSubstreamBody({})};
        // The plus sign turns each lambda into a function pointer, so both arms of the conditional
        // have the type that Case::check takes.
        cases.push_back({version == 2 ? "7.0: 5/2/0 in presentation version 2" : "7.0: 5/2/0 in presentation version 1",
                         f, AC4_OK, 0,
                         version == 2 ? +[](const Parser& p) { EXPECT_EQ(p.P(0).decodable, 0); }
                                      : +[](const Parser& p) { EXPECT_EQ(p.P(0).decodable, 1); }});
        Frame g = f;
        // By the case names, one bit pattern is read in two ways: as immersive stereo in version 2
        // and as 7.0 with 3/4/0 in version 1. The writer tells them apart by its own numbers 8 and
        // 240.
        g.groups = {stereoGroup(0, version == 2 ? 8 : 240)};
        m.channelMode = version == 2 ? 8 : 240;
        // The body is written again with the new mode, as it has to match the TOC. The
        // presentation substream can stay.
        g.substreams[0] = SubstreamBody(m);
        cases.push_back({version == 2 ? "code 1111000 in version 2" : "code 1111000 in version 1", g, AC4_OK, 0,
                         version == 2 ? +[](const Parser& p) { EXPECT_EQ(p.S(0).channel_mode, AC4_CH_IMMERSIVE_STEREO); }
                                      : +[](const Parser& p) { EXPECT_EQ(p.S(0).channel_mode, AC4_CH_7_0_340); }});
    }
    {
        Frame f = StereoV2();
        // Only the TOC changes. pool_used 0 in the check shows that no substream description was
        // taken before the walk gave up.
        f.groups = {stereoGroup(0, 1018)};
        cases.push_back({"9.1.4 is unsupported", f, AC4_UNPARSABLE, 0x6000, [](const Parser& p) {
                             EXPECT_EQ(p.parser->toc->pool_used, 0);
                         }});
    }
    {
        // A 5.1 bed split over two substreams: LFE, L, R, C first, then Ls and Rs.
        Frame f = StereoV2();
        Group g;
        g.channelCoded = false;
        ObjectSubstream first;
        first.kind = 3;
        // Begins a bed. The second substream leaves this unset and so continues the same bed,
        // taking the channels that are still unassigned.
        first.bedStart = true;
        first.bedAssignCode = 2;
        // The LFE is not part of this count: code 3 gives three channels, and with the LFE
        // n_objects becomes 4.
        first.nObjectsCode = 3;
        first.index = 0;
        ObjectSubstream second;
        second.kind = 3;
        second.nObjectsCode = 2;
        // Index 1 is already the presentation substream from StereoV2, so the body added at the
        // end of the list is number 2.
        second.index = 2;
        g.objects = {first, second};
        f.groups = {g};
        // The first carries three channels and the LFE, the second two channels.
        auto body = [](int mode) {
            SubstreamMetadata m;
            m.susVer = 1;
            m.channelMode = mode;
            return SubstreamBody(m);
        };
        f.substreams[0] = body(24);
        f.substreams.push_back(body(4));
        // Mask bits 0 to 3 are L, R, C and LFE, so the first substream gives 0xF. The next two
        // bits, Ls and Rs, give 0x30 for the second.
        cases.push_back({"bed over two substreams", f, AC4_OK, 0, [](const Parser& p) {
                             const ac4_toc_state& t = *p.parser->toc;
                             ASSERT_EQ(t.pool_used, 2);
                             EXPECT_EQ(t.pool[0].n_objects, 4);
                             EXPECT_EQ(t.pool[0].assigned_mask, 0xF);
                             EXPECT_EQ(t.pool[1].n_objects, 2);
                             EXPECT_EQ(t.pool[1].assigned_mask, 0x30);
                             EXPECT_EQ(p.S(0).object_based, 1);
                             EXPECT_EQ(p.S(2).channel_mode, AC4_CH_STEREO);
                             // Each substream's summary lists the bed masks up to it.
                             const ac4_substream_desc* d = nullptr;
                             const ac4_group_desc* grp = nullptr;
                             std::int32_t role = 0;
                             const ac4_content_type* content = nullptr;
                             ac4_object_summary sum;
                             ASSERT_EQ(ac4_toc_get_substream(t, 0, 0, &d, &grp, &role, &content, &sum), 0);
                             ASSERT_EQ(sum.n_bed_masks, 1);
                             EXPECT_EQ(sum.bed_masks[0], 0xF);
                             ASSERT_EQ(ac4_toc_get_substream(t, 0, 1, &d, &grp, &role, &content, &sum), 0);
                             ASSERT_EQ(sum.n_bed_masks, 2);
                             EXPECT_EQ(sum.bed_masks[1], 0x30);
                             EXPECT_EQ(sum.n_dynamic_objects + sum.n_isf_objects + sum.isf_config_plus1, 0);
                         }});
        {
            // Dynamic objects with LFE, then an ISF start (configuration 1) carrying five of its
            // eight objects.
            Frame m = f;
            ObjectSubstream dyn;
            dyn.kind = 2;
            // Two objects plus the LFE are expected as three dynamic objects.
            dyn.nObjectsCode = 2;
            dyn.lfe = true;
            dyn.index = 0;
            ObjectSubstream isf;
            isf.kind = 4;
            isf.isfConfig = 1;
            // From 4 on, the code is not the count itself: 4 stands for five objects, and 6 is
            // refused in the last case of this block.
            isf.nObjectsCode = 4;
            isf.index = 2;
            m.groups[0].objects = {dyn, isf};
            m.substreams[0] = body(4);
            m.substreams[2] = body(26);
            // A 7.1.4 bed over ten substreams: the ninth bed mask is more than the summary keeps.
            Frame many = f;
            many.groups[0].objects.clear();
            // Drops the body of the second bed part but keeps the audio body and the presentation
            // substream at 0 and 1. The loop then appends its bodies from index 2 on.
            many.substreams.resize(2);
            for (int k = 0; k < 10; ++k) {
                ObjectSubstream bed;
                bed.kind = 3;
                bed.bedStart = k == 0;
                bed.bedAssignCode = 7;
                bed.nObjectsCode = 1;
                // Steps over the presentation substream at index 1: k = 1 gets index 2, k = 9 gets
                // index 10, which is just where push_back puts the body.
                bed.index = k == 0 ? 0 : k + 1;
                many.groups[0].objects.push_back(bed);
                if (k == 0) {
                    many.substreams[0] = body(2);
                } else {
                    many.substreams.push_back(body(2));
                }
            }
            // The first substream takes LFE and L, 0x9, and each later one the next free bit: 0x2,
            // 0x4, 0x10, 0x20, 0x40, 0x80. The eighth is thus 0x100 and the ninth 0x200.
            cases.push_back({"more than eight bed masks", many, AC4_OK, 0, [](const Parser& p) {
                                 const ac4_toc_state& t = *p.parser->toc;
                                 const ac4_substream_desc* d = nullptr;
                                 const ac4_group_desc* grp = nullptr;
                                 std::int32_t role = 0;
                                 const ac4_content_type* content = nullptr;
                                 ac4_object_summary sum;
                                 ASSERT_EQ(ac4_toc_get_substream(t, 0, 7, &d, &grp, &role, &content, &sum), 0);
                                 ASSERT_EQ(sum.n_bed_masks, 8);
                                 EXPECT_EQ(sum.bed_masks[0], 0x9);  // LFE and L
                                 EXPECT_EQ(sum.bed_masks[7], 0x100);
                                 // The ninth mask does not fit, so the call returns 1 while the
                                 // eight masks already collected stay in the summary.
                                 EXPECT_EQ(ac4_toc_get_substream(t, 0, 8, &d, &grp, &role, &content, &sum), 1);
                                 EXPECT_EQ(sum.n_bed_masks, 8);
                                 // Without a summary asked for, the same substream is answered.
                                 EXPECT_EQ(ac4_toc_get_substream(t, 0, 8, &d, &grp, &role, &content), 0);
                                 EXPECT_EQ(d->assigned_mask, 0x200);
                             }});
            // The summary adds up the objects of the substreams up to the one asked for, so the
            // three dynamic objects appear again in the second answer. isf_config_plus1 is 2 for
            // configuration 1, which leaves 0 to mean no ISF.
            cases.push_back({"dynamic and ISF objects summed", m, AC4_OK, 0, [](const Parser& p) {
                                 const ac4_toc_state& t = *p.parser->toc;
                                 const ac4_substream_desc* d = nullptr;
                                 const ac4_group_desc* grp = nullptr;
                                 std::int32_t role = 0;
                                 const ac4_content_type* content = nullptr;
                                 ac4_object_summary sum;
                                 ASSERT_EQ(ac4_toc_get_substream(t, 0, 0, &d, &grp, &role, &content, &sum), 0);
                                 EXPECT_EQ(sum.n_dynamic_objects, 3);
                                 EXPECT_EQ(sum.n_isf_objects, 0);
                                 ASSERT_EQ(ac4_toc_get_substream(t, 0, 1, &d, &grp, &role, &content, &sum), 0);
                                 EXPECT_EQ(sum.n_dynamic_objects, 3);
                                 EXPECT_EQ(sum.n_isf_objects, 5);
                                 EXPECT_EQ(sum.isf_config_plus1, 2);
                                 EXPECT_EQ(sum.n_bed_masks, 0);
                             }});
        }
        // Starts from the unchanged bed frame and replaces only the objects of its group, so the
        // bad count is the one thing that differs.
        Frame h = f;
        ObjectSubstream six;
        six.nObjectsCode = 6;
        h.groups[0].objects = {six};
        cases.push_back({"n_objects_code 6", h, AC4_UNPARSABLE, 0x5000, nullptr});
    }
    {
        // A tag that earns flags is still delivered: the return code stays AC4_OK and all 63 bytes
        // are expected in the result.
        Frame f = StereoV2();
        std::string tag(63, 'a');
        f.groups[0].content = Language(tag);
        cases.push_back({"63-byte language tag", f, AC4_OK, 0x300, [](const Parser& p) {
                             EXPECT_EQ(p.P(0).content[0].n_language_tag_bytes, 63u);
                             EXPECT_EQ(p.P(0).content[0].language_tag_bytes[62], 'a');
                         }});
        Frame g = StereoV2();
        // Built by hand because Language() does not set the serialized fields. The tag is short
        // and its start is marked, so the two bytes and b_start_tag can be checked.
        ContentType serial;
        serial.present = true;
        serial.language = true;
        serial.serialized = true;
        serial.startTag = true;
        serial.tag = Tag("en");
        g.groups[0].content = serial;
        cases.push_back({"serialized language tag", g, AC4_OK, 0x300, [](const Parser& p) {
                             EXPECT_EQ(p.P(0).content[0].n_language_tag_bytes, 2u);
                             EXPECT_EQ(p.P(0).content[0].b_start_tag, 1);
                         }});
    }
    // A new parser for each case keeps the flags comparable; a shared one could add a
    // discontinuity or use metadata from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parser p;
        EXPECT_EQ(p.Parse(c.frame), c.code);
        EXPECT_EQ(p.H().flags, c.flags);
        if (c.check != nullptr) {
            c.check(p);
        }
    }
}

// Upper case in the first part and an underscore are flagged. A tag with a region passes in an
// I-frame substream but is flagged in a non-I-frame one, where a plain three-letter tag passes.
// None of this lowers the return code.
TEST(Ac4TocWalk, LanguageTagsAreChecked)
{
    struct Case {
        const char* tag;
        bool iframe;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"en-GB", true, 0}, {"EN", true, 0x300}, {"e_n", true, 0x300}, {"en-GB", false, 0x300}, {"deu", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Parser p;
        SubstreamMetadata m;
        m.iframe = c.iframe;
        Frame f = StereoV2(m);
        // The case's flag applies to the substream only; the frame itself is an I-frame
        // throughout.
        f.iframe = true;
        f.groups[0].content = Language(c.tag);
        EXPECT_EQ(p.Parse(f), AC4_OK);
        EXPECT_EQ(p.H().flags, c.flags);
    }
}

// All presentations use the same substream, so n_substreams stays 1 however many of them there
// are. The ids count from 0, and id 9 in the last slot shows that the first ten are kept.
TEST(Ac4TocWalk, ElevenPresentationsReportTen)
{
    Parser p;
    Frame f;
    f.version = 1;
    for (int i = 0; i < 11; ++i) {
        PresentationV0 a;
        a.id = i;
        a.substreams = {ChannelSubstream{}};
        f.v0.push_back(a);
    }
    f.substreams = {SubstreamBody({})};
    ASSERT_EQ(p.Parse(f), AC4_OK);
    EXPECT_EQ(p.H().flags, static_cast<std::uint32_t>(AC4_FLAG_TOO_MANY_PRESENTATIONS));
    EXPECT_EQ(p.H().n_presentations, 10);
    EXPECT_EQ(p.P(9).presentation_id, 9);
    EXPECT_EQ(p.H().n_substreams, 1);
}

TEST(Ac4TocWalk, SubstreamBitRateIsAveragedAcrossFrames)
{
    Parser p;
    // Varies only the sequence counter and the audio size, so the rate follows from these two
    // alone.
    auto frame = [](int sequence, int audioBytes) {
        SubstreamMetadata m;
        m.audioBytes = audioBytes;
        Frame f = StereoV2(m);
        f.sequence = sequence;
        return f;
    };
    // The substream body is the 2-byte audio size, the audio and a few bytes of metadata.
    int audio = 900;
    // Grows the audio byte by byte until the whole body has 1000 bytes, whatever the metadata
    // needs. That gives the round rate of 1000 * 8 * 25 = 200000. susVer has to be 1 here because
    // StereoV2 sets it too.
    while (SubstreamBody([audio] {
               SubstreamMetadata m;
               m.susVer = 1;
               m.audioBytes = audio;
               return m;
           }()).size() < 1000) {
        ++audio;
    }
    for (int seq = 1; seq <= 4; ++seq) {
        ASSERT_EQ(p.Parse(frame(seq, audio)), AC4_OK);
        // Guards the calculation: if the body here differed from the one measured in the loop, the
        // expected rates would mean nothing.
        ASSERT_EQ(p.S(0).data_size, 1000u);
        EXPECT_EQ(p.S(0).bitrate, 200000) << seq;
    }
    ASSERT_EQ(p.Parse(frame(5, audio - 500)), AC4_OK);
    EXPECT_EQ(p.S(0).bitrate, 180000);  // (4 x 200000 + 100000) / 5
    // A jump from 5 to 7 restarts the average.
    ASSERT_EQ(p.Parse(frame(7, audio - 500)), AC4_OK);
    EXPECT_EQ(p.H().flags, static_cast<std::uint32_t>(AC4_FLAG_DISCONTINUITY));
    // Only the new frame counts after the gap: 500 * 8 * 25 = 100000. Had the average gone on, the
    // earlier 1000-byte frames would still pull it up.
    EXPECT_EQ(p.S(0).bitrate, 100000);
}

// With a fraction of 2 the substream's metadata is passed over and the frame flagged, while what
// the TOC says, such as the channel mode, is still reported.
TEST(Ac4TocWalk, FrameRateFractionSkipsSubstreamMetadata)
{
    Parser p;
    SubstreamMetadata m;
    m.prevDmx = true;
    m.preDmix2ch = 2;
    Frame f = StereoV2(m);
    f.frameRateIndex = 7;
    f.v2[0].frameRateFraction = 2;
    ASSERT_EQ(p.Parse(f), AC4_OK);
    EXPECT_EQ(p.H().flags, static_cast<std::uint32_t>(AC4_FLAG_FRAME_RATE_FRACTION));
    EXPECT_EQ(p.S(0).channel_mode, AC4_CH_STEREO);
    EXPECT_EQ(p.S(0).metadata.pre_dmixtyp_2ch, -1);
    // The same frame with fraction 1 gives the written value 2. The -1 before was therefore due to
    // the fraction and not to the way the metadata was written.
    f.v2[0].frameRateFraction = 1;
    f.sequence = 2;
    ASSERT_EQ(p.Parse(f), AC4_OK);
    EXPECT_EQ(p.S(0).metadata.pre_dmixtyp_2ch, 2);
}

// A 5.1 presentation of the second syntax with a presentation substream that carries mixing,
// downmix and loudness-correction values.
Frame FiveOneV2(const PresentationSubstream& ps, int sequence)
{
    Frame f;
    // Set by the caller so that several of these frames can follow each other in one parser
    // without a discontinuity.
    f.sequence = sequence;
    PresentationV2 p;
    p.groups = {0};
    p.substreamIndex = 1;
    p.ndot = ps.ndot;
    p.alternative = ps.alternative;
    f.v2 = {p};
    Group g;
    ChannelSubstream s;
    s.channelMode = 28;
    g.channels = {s};
    f.groups = {g};
    SubstreamMetadata m;
    m.susVer = 1;
    m.channelMode = 28;
    // A copy, since three fields have to be forced to fit the 5.1 group above. Callers set only
    // the values they want to see in the result.
    PresentationSubstream body = ps;
    body.coefficients = true;
    body.hasLfe = true;
    body.loudCorr = true;
    f.substreams = {SubstreamBody(m), PresentationSubstreamBody(body)};
    return f;
}

// Three blocks with a parser of their own: a full presentation substream, one with DRC data that
// cannot be read, and three frames in sequence for the downmix gains that are kept.
TEST(Ac4TocWalk, PresentationSubstreamMetadata)
{
    {
        SCOPED_TRACE("name, extra bytes, mixing, downmix and corrections");
        Parser p;
        PresentationSubstream ps;
        ps.alternative = true;
        ps.name = "Director";
        // Bytes the parser has to skip. The fields checked after them would come out wrong if
        // their number were misread.
        ps.additionalBytes = 17;
        ps.dialnormBits = 96;
        ps.scaleMain = 20;
        // Steps of 1.5 degrees: 60 is expected as 90.0.
        ps.panAssociated = 60;
        ps.stereoDmxCoeff = true;
        ps.loroCentre = 1;
        ps.loroSurround = 6;
        ps.ltrtCentre = 3;
        ps.ltrtSurround = 7;
        ps.lfeGain = 7;
        ps.preferred = 2;
        // 31 lies outside the half dB scale and is expected as 0.0; by the scale it would have
        // been -8. The 5 on the next line follows the scale: (15 - 5) / 2 = 5.0.
        ps.loroCorr = 31;
        ps.ltrtCorr = 5;
        ASSERT_EQ(p.Parse(FiveOneV2(ps, 1)), AC4_OK) << std::hex << p.H().flags;
        const ac4_presentation_result& pr = p.P(0);
        EXPECT_EQ(pr.presentation_type, AC4_PRESENTATION_ALTERNATIVE);
        EXPECT_STREQ(pr.presentation_name, "Director");
        // The length leaves out the terminating zero, which EXPECT_STREQ needs in the buffer.
        EXPECT_EQ(pr.presentation_name_length, 8);
        EXPECT_FLOAT_EQ(pr.dialnorm, -24.0f);
        EXPECT_EQ(pr.b_scale_main, 1);
        EXPECT_FLOAT_EQ(pr.scale_main, -6.0f);
        EXPECT_EQ(pr.b_associate_is_mono, 1);
        EXPECT_FLOAT_EQ(pr.pan_associated, 90.0f);
        EXPECT_EQ(pr.loro_centre_mixgain, 1);
        EXPECT_EQ(pr.loro_surround_mixgain, 6);
        EXPECT_EQ(pr.ltrt_centre_mixgain, 3);
        EXPECT_EQ(pr.ltrt_surround_mixgain, 7);
        EXPECT_EQ(pr.b_lfe_mixinfo, 1);
        EXPECT_FLOAT_EQ(pr.lfe_mixgain, 3.0f);
        EXPECT_EQ(pr.preferred_dmx_method, 2);
        EXPECT_EQ(pr.b_loro_loud_comp, 1);
        EXPECT_FLOAT_EQ(pr.loro_dmx_loud_corr, 0.0f);
        EXPECT_FLOAT_EQ(pr.ltrt_dmx_loud_corr, 5.0f);
    }
    {
        SCOPED_TRACE("no alternative: no name; unknown DRC still yields what follows");
        Parser p;
        PresentationSubstream ps;
        // No DRC configuration has been seen and this frame is not an I-frame of the presentation,
        // so its DRC data cannot be read. The values after it must still come out right.
        ps.ndot = false;
        ps.drc.present = true;
        ps.drc.modes = {DrcMode{}};
        ps.scaleMain = 10;
        ps.stereoDmxCoeff = true;
        Frame f = FiveOneV2(ps, 1);
        f.iframe = true;
        ASSERT_EQ(p.Parse(f), AC4_OK) << std::hex << p.H().flags;
        EXPECT_EQ(p.P(0).presentation_name_length, 0);
        EXPECT_EQ(p.P(0).presentation_name[0], 0);
        EXPECT_FLOAT_EQ(p.P(0).scale_main, -3.0f);
        EXPECT_EQ(p.P(0).loro_surround_mixgain, 2);
    }
    {
        SCOPED_TRACE("5.1 downmix gains kept unless the frame is an I-frame of the presentation");
        Parser p;
        PresentationSubstream first;
        first.stereoDmxCoeff = true;
        first.loroCentre = 5;
        ASSERT_EQ(p.Parse(FiveOneV2(first, 1)), AC4_OK);
        PresentationSubstream later;
        // The second frame sends no gains and is not an I-frame of the presentation, so the 5 from
        // the first one has to survive.
        later.ndot = false;
        ASSERT_EQ(p.Parse(FiveOneV2(later, 2)), AC4_OK);
        EXPECT_EQ(p.P(0).loro_centre_mixgain, 5);
        // Again without gains, but now an I-frame of the presentation. The kept 5 is dropped and
        // the default 4 is expected.
        later.ndot = true;
        ASSERT_EQ(p.Parse(FiveOneV2(later, 3)), AC4_OK);
        EXPECT_EQ(p.P(0).loro_centre_mixgain, 4);
    }
}

// Every cut of a rich frame and every single flipped bit end in a code, never in a fault.
TEST(Ac4TocWalk, TruncatedAndCorruptedFrames)
{
    // Name, loudness and DRC add fields of variable length, which gives cuts and flipped bits more
    // places to mislead the walk.
    PresentationSubstream ps;
    ps.alternative = true;
    ps.name = "X";
    ps.furtherLoudness = true;
    ps.drc.present = true;
    ps.drc.modes = {DrcMode{}};
    const Bytes good = RawFrame(FiveOneV2(ps, 1));
    Bytes v0 = RawFrame(MainAndAssociatedV0(true, RichMain(), Associated()));
    // One frame of each syntax, as the two take different paths through the TOC.
    for (const Bytes& frame : {good, v0}) {
        // Shared by all cuts and flips of a frame on purpose: whatever a damaged frame leaves
        // behind in the parser is also put to the test by the next one.
        Parser p;
        for (std::size_t n = 1; n < frame.size(); ++n) {
            // Calls the parser directly, because Parser::Parse writes a complete frame and cannot
            // hand over a shortened or altered one.
            const ac4_error_code code = ac4_toc_parse_frame(p.parser, frame.data(), n, p.result.get());
            EXPECT_TRUE(code == AC4_OK || code == AC4_PARTIAL || code == AC4_UNPARSABLE) << n;
        }
        // Bits are counted from the most significant one: bit 9 is in byte 1 with mask 0x40. Each
        // round starts from a clean copy, so exactly one bit differs.
        for (std::size_t bit = 0; bit < frame.size() * 8; ++bit) {
            Bytes bad = frame;
            bad[bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            const ac4_error_code code = ac4_toc_parse_frame(p.parser, bad.data(), bad.size(), p.result.get());
            // A flipped bit may well leave a valid frame, so AC4_OK is allowed too; a code other
            // than these three fails the test.
            EXPECT_TRUE(code == AC4_OK || code == AC4_PARTIAL || code == AC4_UNPARSABLE) << bit;
        }
    }
}

}  // namespace

}  // namespace Ac4TocWalkTestLocal
