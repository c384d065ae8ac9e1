// A TOC of the second syntax that is the same as the previous frame's, apart from its head and the
// protection fields of its EMDF infos, is not walked again. Two parsers read the same frames: one as
// it stands, the other made to walk every frame; their results must agree frame by frame, and the
// first must walk exactly where its TOC changed.

#include "Ac4TestStreams.h"

#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/esparsers/Ac4TocParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ac4TocCopyTestLocal {

namespace {

using namespace Ac4Test;

// One parser under test together with the memory and the result it works on. Members initialise in
// declaration order, so the block and the result exist before the constructor body opens the
// parser.
struct Parser {
    // The parser is opened over this block, so the block has to live as long as the pointer below
    // is used.
    std::unique_ptr<std::uint8_t[]> block{new std::uint8_t[ac4_toc_parser_size()]};
    ac4_toc_parser* parser = nullptr;
    std::unique_ptr<ac4_frame_result> result{new ac4_frame_result()};
    bool alwaysWalk = false;
    explicit Parser(bool walkEveryFrame) : alwaysWalk(walkEveryFrame)
    {
        EXPECT_EQ(ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), ac4_toc_parser_options{}), AC4_OK);
    }
    ac4_error_code Parse(const Bytes& raw)
    {
        const ac4_error_code code = ac4_toc_parse_frame(parser, raw.data(), raw.size(), result.get());
        // Clearing the flag after each parse leaves the next frame no copy to match, which forces
        // a walk. The first frame needs no such help, since nothing has been kept yet.
        if (alwaysWalk) {
            parser->toc->toc_copy_valid = 0;
        }
        return code;
    }
    AudioEsInfo::Ac4Toc Toc() const
    {
        // Converts whatever the last Parse left in the result, so it must be called before the
        // next frame is parsed. The converted form is what the tests compare with ==.
        AudioEsInfo::Ac4Toc toc;
        EsParser::Ac4ConvertFrameResult(*result, toc);
        return toc;
    }
    // A running total since the parser was opened. Callers take the difference around a parse to
    // learn whether that one frame was walked.
    std::uint64_t Walks() const { return parser->toc->walks; }
};

// The shared three-presentation stream with the protection fields of every EMDF info filled with
// one byte value.
Frame Stream(int sequence, std::uint8_t protection)
{
    // Two calls that differ only in their arguments give TOCs that differ in sequence and
    // protection bytes; the other EMDF values are fixed here. The third presentation also gets two
    // additional infos, so one presentation carries several protection fields.
    Frame f = ImmersiveStream(sequence);
    for (PresentationV2& p : f.v2) {
        p.emdf.protection = protection;
        p.emdf.secondary = 2;
    }
    EmdfInfo extra;
    extra.primary = 3;
    extra.protection = protection;
    f.v2[2].addEmdf = {extra, extra};
    return f;
}

PresentationSubstream Named(const std::string& name)
{
    PresentationSubstream alt;
    alt.alternative = true;
    alt.name = name;
    alt.dialnormBits = 100;
    return alt;
}

// One frame of a run. The walks flag is the expectation for the parser that may reuse its copy,
// and it depends on the frame of the step before, so steps can't be reordered freely.
struct Step {
    const char* what;
    std::function<Bytes(int sequence)> frame;
    bool walks;
    std::function<void(const AudioEsInfo::Ac4Toc&)> check;
};

void RunSteps(const std::vector<Step>& steps)
{
    Parser kept(false);
    Parser walked(true);
    // The number rises with every step, so even two steps with the same builder give frames with
    // different heads.
    int sequence = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Bytes raw = step.frame(sequence++);
        const std::uint64_t before = kept.Walks();
        const ac4_error_code code = kept.Parse(raw);
        EXPECT_EQ(code, walked.Parse(raw));
        // The counter must rise by exactly one for a walked frame and stay put for a reused TOC,
        // so a second walk of the same frame would fail too.
        EXPECT_EQ(kept.Walks() - before, step.walks ? 1u : 0u);
        const AudioEsInfo::Ac4Toc toc = kept.Toc();
        EXPECT_TRUE(toc == walked.Toc());
        // A step given nullptr holds an empty function, and calling that would throw.
        if (step.check) {
            step.check(toc);
        }
    }
}

TEST(Ac4TocCopy, UnchangedTocsAreNotWalkedAgainAndGiveTheSameResults)
{
    const auto plain = [](int sequence) { return RawFrame(Stream(sequence, 0x11)); };
    RunSteps({
        {"first frame", plain, true,
         [](const AudioEsInfo::Ac4Toc& toc) { ASSERT_EQ(toc.presentations.size(), 3u); }},
        {"new head and protection fields", [](int sequence) { return RawFrame(Stream(sequence, 0xE7)); }, false,
         nullptr},
        {"substreams of other sizes move in the index table",
         [](int sequence) {
             Frame f = Stream(sequence, 0x5A);
             // Growing bodies 0 and 2 changes their sizes and the offsets of the bodies behind
             // them, while the presentations and groups stay as they were. The step expects no
             // walk, so these values have to come from the current frame and not from the copy.
             f.substreams[0].insert(f.substreams[0].end(), 300, 0);
             f.substreams[2].insert(f.substreams[2].end(), 1500, 0);
             return RawFrame(f);
         },
         false,
         [](const AudioEsInfo::Ac4Toc& toc) {
             // ASSERT returns from this lambda only: it guards the indexing below, and the steps
             // after it still run.
             ASSERT_EQ(toc.substreams.size(), 32u);
             const Frame plainFrame = Stream(1, 0);
             EXPECT_EQ(toc.substreams[0].data_size, static_cast<std::int32_t>(plainFrame.substreams[0].size() + 300));
             EXPECT_EQ(toc.substreams[2].data_size, static_cast<std::int32_t>(plainFrame.substreams[2].size() + 1500));
             // The extra 300 bytes of body 0 move bodies 1 and 2 alike, so the distance between
             // them is still the unchanged size of body 1.
             EXPECT_EQ(toc.substreams[2].data_offset - toc.substreams[1].data_offset,
                       static_cast<std::int32_t>(plainFrame.substreams[1].size()));
         }},
        {"a new name in the presentation substream",
         [](int sequence) {
             Frame f = Stream(sequence, 0x5A);
             // Only the body of substream 4 is replaced, and the name of presentation 1 must
             // follow it although the TOC isn't walked. A name held over from the previous frame
             // would fail the check.
             f.substreams[4] = PresentationSubstreamBody(Named("Reportage"));
             return RawFrame(f);
         },
         false,
         [](const AudioEsInfo::Ac4Toc& toc) {
             ASSERT_EQ(toc.presentations.size(), 3u);
             EXPECT_EQ(toc.presentations[1].presentation_name, u"Reportage");
         }},
        {"back to the first name", plain, false,
         [](const AudioEsInfo::Ac4Toc& toc) { EXPECT_EQ(toc.presentations[1].presentation_name, u"Kommentar"); }},
    });
}

// Each frame is built afresh from the plain stream and compared with the one just before it, so a
// step also undoes the previous step's change.
TEST(Ac4TocCopy, ChangesThatMakeTheTocWalkAgain)
{
    const auto plain = [](int sequence) { return RawFrame(Stream(sequence, 0x11)); };
    RunSteps({
        {"first frame", plain, true, nullptr},
        {"mdcompat of the first presentation",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             // Checking the value as well as the walk shows that the new field reaches the result.
             f.v2[0].mdcompat = 2;
             return RawFrame(f);
         },
         true, [](const AudioEsInfo::Ac4Toc& toc) { EXPECT_EQ(toc.presentations[0].mdcompat, 2); }},
        {"a presentation filter after the first protection field",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             f.v2[0].enable = 1;
             return RawFrame(f);
         },
         true, nullptr},
        {"one bit of it changed, the second after the protection field",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             // The step before set this to 1 and all else is built the same, so this field is the
             // only difference besides the sequence.
             f.v2[0].enable = 0;
             return RawFrame(f);
         },
         true, nullptr},
        {"a substream that is no longer an I-frame",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             f.groups[1].channels[0].iframe = false;
             return RawFrame(f);
         },
         true, nullptr},
        {"a content type for the last group",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             f.groups[2].content.present = true;
             f.groups[2].content.classifier = 1;
             return RawFrame(f);
         },
         true, nullptr},
        {"back to the first TOC", plain, true, nullptr},
        {"same again", plain, false, nullptr},
        {"one presentation fewer",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             f.v2.pop_back();
             f.groups.pop_back();
             // Bodies 5 and 6 shrink to a single zero byte instead of being removed, which keeps
             // the number of substreams and the indices of the others.
             f.substreams[5] = {0};
             f.substreams[6] = {0};
             return RawFrame(f);
         },
         true, [](const AudioEsInfo::Ac4Toc& toc) { EXPECT_EQ(toc.presentations.size(), 2u); }},
        {"the presentations start later in the frame",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             f.waitFrames = -1;
             return RawFrame(f);
         },
         true, nullptr},
        {"same again", [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             // Same wait value as the step before, so the TOC that was just walked must itself
             // have become the copy.
             f.waitFrames = -1;
             return RawFrame(f);
         },
         false, nullptr},
        {"another frame rate",
         [](int sequence) {
             Frame f = Stream(sequence, 0x11);
             // Kept at -1 so that the frame rate is the only setting that differs from the
             // previous step.
             f.waitFrames = -1;
             f.frameRateIndex = 3;
             return RawFrame(f);
         },
         true, nullptr},
    });
}

TEST(Ac4TocCopy, FramesThatEndInsideTheKeptTocAreWalkedAndFail)
{
    const Bytes whole = RawFrame(Stream(1, 0x11));
    Parser kept(false);
    Parser walked(true);
    ASSERT_EQ(kept.Parse(whole), AC4_OK);
    ASSERT_EQ(walked.Parse(whole), AC4_OK);
    // Without a valid copy the short frames below would be walked anyway and the test would prove
    // nothing.
    ASSERT_EQ(kept.parser->toc->toc_copy_valid, 1);
    // The position is in bits and is rounded up to whole bytes: 801 bits would give 101 bytes.
    // Cutting at one byte less therefore always loses the end of the TOC.
    const std::int64_t tocBytes = (kept.parser->toc->index_table_position + 7) / 8;
    int sequence = 2;
    for (std::int64_t cut : {tocBytes - 1, tocBytes / 2, std::int64_t{12}}) {
        SCOPED_TRACE(cut);
        // Apart from its length this frame differs from the kept one only in sequence and
        // protection, so the missing bytes are what must prevent reuse.
        Bytes raw = RawFrame(Stream(sequence++, 0x22));
        raw.resize(static_cast<std::size_t>(cut));
        const std::uint64_t before = kept.Walks();
        const ac4_error_code code = kept.Parse(raw);
        EXPECT_EQ(code, walked.Parse(raw));
        EXPECT_NE(code, AC4_OK);
        EXPECT_EQ(kept.Walks() - before, 1u);
        EXPECT_TRUE(kept.Toc() == walked.Toc());
        // A failed walk keeps nothing: the whole frame after it is walked again.
        EXPECT_EQ(kept.parser->toc->toc_copy_valid, 0);
        // This frame also leaves a new copy behind, so the next cut again starts from a parser
        // that has one.
        const Bytes next = RawFrame(Stream(sequence++, 0x33));
        ASSERT_EQ(kept.Parse(next), AC4_OK);
        ASSERT_EQ(walked.Parse(next), AC4_OK);
        // Counted from the top of the loop: one walk for the cut frame and one for this whole
        // frame.
        EXPECT_EQ(kept.Walks() - before, 2u);
        EXPECT_TRUE(kept.Toc() == walked.Toc());
    }
}

// Presentations with as many EMDF infos as the syntax allows: 1 of their own and 127 more each.
Frame ManyEmdfInfos(int sequence, int presentations, int lastAdditional)
{
    Frame f;
    f.sequence = sequence;
    for (int i = 0; i < presentations; ++i) {
        PresentationV2 p;
        // All presentations share group 0 and presentation substream 1, so two bodies are enough
        // however many presentations are asked for.
        p.groups = {0};
        p.substreamIndex = 1;
        p.emdf.protection = static_cast<std::uint8_t>(sequence);
        EmdfInfo e;
        e.protection = static_cast<std::uint8_t>(sequence + i);
        // Every presentation but the last gets 127 additional infos. With four presentations and
        // 126 for the last, the protection fields number 3 * 128 + 127 = 511; with 127 they number
        // 512.
        p.addEmdf.assign(i + 1 < presentations ? 127 : static_cast<std::size_t>(lastAdditional), e);
        f.v2.push_back(p);
    }
    Group g;
    g.channels = {ChannelSubstream()};
    f.groups = {g};
    SubstreamMetadata m;
    m.susVer = 1;
    f.substreams = {SubstreamBody(m), PresentationSubstreamBody({})};
    return f;
}

// Runs three frames per case that differ in sequence, and in protection where there is any, and
// looks at both the flag and the number of walks.
TEST(Ac4TocCopy, WhenNoCopyIsKept)
{
    struct Case {
        const char* what;
        std::function<Bytes(int)> frame;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"511 protection ranges are kept", [](int s) { return RawFrame(ManyEmdfInfos(s, 4, 126)); }, true},
        {"512 are too many", [](int s) { return RawFrame(ManyEmdfInfos(s, 4, 127)); }, false},
        {"no presentation, no protection range",
         [](int s) {
             Frame f;
             f.sequence = s;
             f.nPresentations = 0;
             f.substreams = {Bytes(4, 0)};
             return RawFrame(f);
         },
         false},
        {"the first syntax is walked every frame",
         [](int s) {
             Frame f;
             f.version = 0;
             f.sequence = s;
             PresentationV0 p;
             p.emdf.protection = static_cast<std::uint8_t>(s);
             ChannelSubstream c;
             c.index = 0;
             p.substreams = {c};
             f.v0 = {p};
             SubstreamMetadata m;
             f.substreams = {SubstreamBody(m)};
             return RawFrame(f);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New parsers for each case, so no copy carries over and the walk count starts afresh.
        Parser kept(false);
        Parser walked(true);
        for (int sequence = 1; sequence <= 3; ++sequence) {
            const Bytes raw = c.frame(sequence);
            EXPECT_EQ(kept.Parse(raw), walked.Parse(raw));
            EXPECT_TRUE(kept.Toc() == walked.Toc());
        }
        EXPECT_EQ(kept.parser->toc->toc_copy_valid, c.kept ? 1 : 0);
        // With a copy, frame 1 is walked and frames 2 and 3 reuse it, which gives 1; without one,
        // all three are walked.
        EXPECT_EQ(kept.Walks(), c.kept ? 1u : 3u);
    }
}

}  // namespace

}  // namespace Ac4TocCopyTestLocal
