// The basic video and audio presenters against golden text pictures of the lines they add.

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicAudio.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <gtest/gtest.h>

namespace BasicPresentersTestLocal {

namespace {

// A fixed time in seconds. The caption ages are counted back from it, so the texts do not depend
// on when the test runs.
constexpr std::int64_t kNow = 1'800'000'000;
std::int64_t FixedNow()
{
    return kNow;
}

// Installs FixedNow for the life of a scope. The wall clock is shared by the whole process, so it
// has to be put back on each way out, including an early return. It needs a named local: a
// temporary would undo the change at once.
class FixedClock {
public:
    FixedClock() : m_previous(SetEsWallClock(&FixedNow)) {}
    ~FixedClock() { SetEsWallClock(m_previous); }

private:
    EsWallClock m_previous;
};

// The same scope guard for the input kind, which is also global. The captions test uses 0 as DVB
// and 1 as ATSC.
class InputKind {
public:
    // The old value is read in the initialiser, before the body overwrites it; the other order
    // would save the new kind and restore nothing.
    explicit InputKind(int kind) : m_previous(GetEsInfoInputKind()) { SetEsInfoInputKind(kind); }
    ~InputKind() { SetEsInfoInputKind(m_previous); }

private:
    int m_previous;
};

// The picture of what the presenter adds under an empty root.
std::string Picture(EsInfoPresenter& presenter, GenTree& tree)
{
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    presenter.Present(*root);
    return TableDecoder::DumpChildrenText(*root);
}

// The caller owns the tree, so it can look at colours and item flags that the text does not show.
// The presenter ends with this function, while the record it points to outlives it.
std::string VideoPicture(const VideoEsInfo& v, GenTree& tree)
{
    auto presenter = CreateVideoEsInfoPresenter(&v);
    return Picture(*presenter, tree);
}

// The flags decide which lines appear. A field that is set without its flag adds none, and a
// flagged field left at its default is still shown.
VideoEsInfo Video(std::uint32_t kind, std::uint32_t flags)
{
    VideoEsInfo v;
    v.kind = kind;
    v.flags = flags;
    return v;
}

struct VideoCase {
    const char* name;
    VideoEsInfo record;
    const char* picture;
};

}  // namespace

TEST(BasicVideoPresenter, LinesOfEachFieldGroup)
{
    FixedClock clock;
    std::vector<VideoCase> cases;
    {
        // kSize without kScanType: the size gets no suffix at all, where the cases below add "psf"
        // and "i".
        VideoEsInfo v = Video(9, VideoEsInfo::kSize);
        v.width = 720;
        v.height = 576;
        cases.push_back({"size only, no scan type", v, "ES Info\n  Resolution (WxH):  720x576\n"});
    }
    {
        VideoEsInfo v = Video(12, VideoEsInfo::kSize | VideoEsInfo::kScanType);
        v.width = 1920;
        v.height = 1080;
        v.scanType = 3;
        cases.push_back({"psf", v, "ES Info\n  Resolution (WxH):  1920x1080psf\n"});
    }
    {
        // All bits from 0x1 to 0x200 except 0x20, the caption bit used in the next test, so the
        // picture ends with the frame rate.
        VideoEsInfo v = Video(10, 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x80 | 0x100 | 0x200);
        v.width = 1440;
        v.height = 1080;
        v.scanType = 2;
        v.darWidth = 16;
        v.darHeight = 9;
        // The two SAR lines have separate sources: the sample ratio from here and the storage
        // ratio from pictureRatio. They agree in this case because 1440:1080 is 4:3, and 4:3 times
        // 4:3 gives the 16:9 display ratio.
        v.sarWidth = 4;
        v.sarHeight = 3;
        v.pictureRatioWidth = 4;
        v.pictureRatioHeight = 3;
        v.chromaFormat = 1;
        // Equal depths are merged into "10-bit"; the VC-1 case has 8 and 10 and shows "8/10-bit".
        v.bitDepthLuma = 10;
        v.bitDepthChroma = 10;
        v.colour_primaries = 9;
        v.transfer_characteristics = 16;
        v.matrix_coefficients = 9;
        // 30000 / 1001 is 29.97003, printed with two decimals.
        v.frameRate = 30000.0 / 1001;
        cases.push_back({"every group of an AVC record", v,
                         "ES Info\n"
                         "  Resolution (WxH):  1440x1080i\n"
                         "  DAR (Display Aspect Ratio):  16:9\n"
                         "  SAR (Sample Aspect Ratio):  4:3\n"
                         "  SAR (Storage Aspect Ratio):  4:3\n"
                         "  Chrominance:  4:2:0\n"
                         "  Bit Depth:  10-bit\n"
                         "  Colour Primaries:  BT.2020\n"
                         "  Transfer Characteristics:  PQ\n"
                         "  Matrix Coefficients:  NCL Y'CbCr\n"
                         "  Frame Rate:  29.97Hz\n"});
    }
    {
        // For kind 11 the sample ratio is labelled PAR instead of SAR. Code points 2 and 13 have
        // no name here and show as numbers, while matrix 14 has one.
        VideoEsInfo v = Video(11, VideoEsInfo::kSampleRatio | VideoEsInfo::kBitDepth | VideoEsInfo::kColour);
        v.sarWidth = 12;
        v.sarHeight = 11;
        v.bitDepthLuma = 8;
        v.bitDepthChroma = 10;
        v.colour_primaries = 2;
        v.transfer_characteristics = 13;
        v.matrix_coefficients = 14;
        cases.push_back({"VC-1 pixel ratio, mixed depths, unlisted code points", v,
                         "ES Info\n"
                         "  PAR (Pixel Aspect Ratio):  12:11\n"
                         "  Bit Depth:  8/10-bit\n"
                         "  Colour Primaries:  2\n"
                         "  Transfer Characteristics:  13\n"
                         "  Matrix Coefficients:  CI ICtCp\n"});
    }
    // 3 and 99 share a text, 100 is monochrome, and 5 stands for an unlisted value, which gives
    // "?" and not an empty line.
    for (const auto& [chroma, text] : std::vector<std::pair<int, const char*>>{
             {2, "4:2:2"}, {3, "4:4:4"}, {99, "4:4:4"}, {100, "monochrome"}, {5, "?"}}) {
        VideoEsInfo v = Video(9, VideoEsInfo::kChroma);
        v.chromaFormat = chroma;
        GenTree tree;
        EXPECT_EQ(VideoPicture(v, tree), std::string("ES Info\n  Chrominance:  ") + text + "\n") << chroma;
    }
    for (const VideoCase& c : cases) {
        GenTree tree;
        EXPECT_EQ(VideoPicture(c.record, tree), c.picture) << c.name;
    }
}

TEST(BasicVideoPresenter, CaptionChannelsByAge)
{
    FixedClock clock;
    // The text picture carries no colours, so the two red marks are listed beside it and checked
    // on the nodes.
    struct Case {
        const char* name;
        int inputKind;
        std::uint32_t flags;
        std::array<std::int64_t, 4> ages;  // -1: never seen
        const char* picture;
        bool summaryRed;
        bool cc4Red;
    };
    // An age of 10 s counts as present, 300 s reads "absent 5 min 0s", and 4000 s, past the hour,
    // falls back to "-" with the channel in red. A recently lost channel still counts in the
    // summary. On input kind 1 missing captions matter more: the section appears even without the
    // flag, and its summary turns red.
    const Case cases[] = {
        {"present and recently lost", 0, 0x20, {10, -1, 300, -1},
         "ES Info\n  Closed Captions:  CC1+CC3\n    CC1:  present\n    CC2:  -\n    CC3:  absent 5 min 0s\n    CC4:  -\n",
         false, false},
        {"only a lost channel: its age in the third column", 0, 0x20, {-1, 300, -1, -1},
         "ES Info\n  Closed Captions:  CC2absent 5 min 0s\n    CC1:  -\n    CC2:  absent 5 min 0s\n    CC3:  -\n    CC4:  -\n",
         false, false},
        {"lost for more than an hour", 0, 0x20, {-1, -1, -1, 4000},
         "ES Info\n  Closed Captions:  absent\n    CC1:  -\n    CC2:  -\n    CC3:  -\n    CC4:  -\n", false, true},
        {"same on ATSC: the summary turns red", 1, 0x20, {-1, -1, -1, 4000},
         "ES Info\n  Closed Captions:  absent\n    CC1:  -\n    CC2:  -\n    CC3:  -\n    CC4:  -\n", true, true},
        {"no caption data on DVB: no section", 0, 0, {-1, -1, -1, -1}, "ES Info\n", false, false},
        {"no caption data on ATSC: the section all the same", 1, 0, {-1, -1, -1, -1},
         "ES Info\n  Closed Captions:  absent\n    CC1:  -\n    CC2:  -\n    CC3:  -\n    CC4:  -\n", true, false},
    };
    // Each case twice: timed by the wall clock (the record has no caption clock), and timed by a
    // stream's clock far from the wall clock's time (the record carries its reading).
    for (const std::int64_t streamClock : {std::int64_t(0), std::int64_t(10'000)})
    for (const Case& c : cases) {
        // Restored at the end of each pass, so one case's input kind does not leak into the next.
        InputKind kind(c.inputKind);
        VideoEsInfo v = Video(10, c.flags);
        v.ccClock = streamClock;
        // Must follow the presenter's own choice: a caption clock of 0 means none, and the wall
        // clock is used. The second value, 10000, is so far from kNow that reading the wrong clock
        // would make the ages wildly wrong.
        const std::int64_t now = streamClock != 0 ? streamClock : kNow;
        for (int i = 0; i < 4; ++i) {
            // A channel with age -1 keeps its defaults, which is what never seen looks like in the
            // record.
            if (c.ages[i] >= 0) {
                v.ccPresent[i] = 1;
                v.ccLastSeen[i] = now - c.ages[i];
            }
        }
        GenTree tree;
        EXPECT_EQ(VideoPicture(v, tree), c.picture) << c.name << ", caption clock " << streamClock;
        const GenTreeNode* es = tree.GetRoot()->FirstChild();
        // The DVB case without caption data has no lines below the heading, so there is no summary
        // node to look at.
        if (es->ChildCount() == 0) {
            continue;
        }
        // Captions are the one group flagged here, so the last line is their summary; in turn its
        // last child is CC4.
        const GenTreeNode* summary = es->LastChild();
        EXPECT_EQ(summary->Item().m_flags, GenTreeItem::FlagLabelValueLine) << c.name;
        // Compared as a yes or no, so a red mark in a case that should have none fails as well.
        EXPECT_EQ(summary->Item().m_column[1].m_colour == EsInfoPresenterBasicVideo::kLostColour, c.summaryRed) << c.name;
        EXPECT_EQ(summary->LastChild()->Item().m_column[1].m_colour == EsInfoPresenterBasicVideo::kLostColour, c.cc4Red)
            << c.name;
    }
}

TEST(BasicAudioPresenter, LinesInTheirOrder)
{
    struct Case {
        const char* name;
        AudioEsInfo record;
        const char* picture;
    };
    std::vector<Case> cases;
    cases.push_back({"no flags", AudioEsInfo{}, "ES Info\n"});
    {
        AudioEsInfo a;
        a.kind = 2;
        a.flags = 0x31F;
        a.mpegVersion = 1;
        a.mpegLayer = 2;
        a.audioMode = 1;
        a.bitrate = 192000;
        a.sampleRate = 48000;
        a.copyright = false;
        a.original = true;
        cases.push_back({"MPEG-1 layer II", a,
                         "ES Info\n  Version:  MPEG-1\n  Layer:  II\n  Mode:  Stereo\n  Bitrate:  192 kbps\n"
                         "  Sample Rate:  48.0 kHz\n  Copyrighted:  No\n  Original:  Yes\n"});
    }
    {
        AudioEsInfo a;
        a.kind = 14;
        a.flags = AudioEsInfo::kAudioMode | AudioEsInfo::kAacObjectType | AudioEsInfo::kSampleRate |
                  AudioEsInfo::kOriginal | AudioEsInfo::kChannelCount;
        // The mode is read according to the stream kind: 35 is a speaker list for this kind, while
        // the MPEG case above has 1 as "Stereo".
        a.audioMode = 35;
        a.channelCount = 2;
        a.aacObjectType = 2;
        a.sampleRate = 44100;
        cases.push_back({"ADTS AAC LC, with a channel count", a,
                         "ES Info\n  Mode:  Left, Right\n  Channels:  2\n  Object Type:  AAC LC\n"
                         "  Sample Rate:  44.1 kHz\n  Original:  No\n"});
    }
    {
        AudioEsInfo a;
        a.kind = 15;
        a.flags = AudioEsInfo::kAacObjectType | AudioEsInfo::kAacProfile;
        a.aacObjectType = 2;
        // The extension type has no line of its own; it is added to the object type in brackets.
        // The unknown profile keeps its line and shows "-".
        a.aacExtensionObjectType = 5;
        a.aacProfile = 7;
        cases.push_back({"extension type and an unknown profile", a,
                         "ES Info\n  Object Type:  AAC LC (+ SBR)\n  Profile:  -\n"});
    }
    {
        AudioEsInfo a;
        a.kind = 5;
        a.flags = AudioEsInfo::kDialogueNormalization | AudioEsInfo::kDownmixMode;
        a.dialogueNormalization = -31;
        a.downmixMode = 2;
        cases.push_back({"AC-3 loudness and downmix", a,
                         "ES Info\n  Dialogue Normalization:  -31 dB\n  Downmix Mode:  Lo/Ro downmix preferred\n"});
        // push_back copied the record, so it can be changed and used again without touching the
        // case before it.
        a.downmixMode = 5;
        cases.push_back({"unknown downmix", a, "ES Info\n  Dialogue Normalization:  -31 dB\n  Downmix Mode:  -\n"});
        // 0 is a known answer, "Not indicated", and must not fall in with the unknown values,
        // which read "-".
        a.downmixMode = 0;
        cases.push_back({"no downmix", a, "ES Info\n  Dialogue Normalization:  -31 dB\n  Downmix Mode:  Not indicated\n"});
    }
    for (const Case& c : cases) {
        auto presenter = CreateEsInfoPresenter(c.record);
        // The factory chooses the class from the record. Without this check another presenter that
        // happened to print the same lines would pass.
        ASSERT_NE(dynamic_cast<EsInfoPresenterBasicAudio*>(presenter.get()), nullptr);
        GenTree tree;
        EXPECT_EQ(Picture(*presenter, tree), c.picture) << c.name;
    }
}

TEST(BasicAudioPresenter, KeepsItsOwnCopyAndPresentsAgain)
{
    AudioEsInfo a;
    a.flags = AudioEsInfo::kSampleRate;
    a.sampleRate = 32000;
    auto presenter = CreateEsInfoPresenter(a);
    // Changed after the presenter was made; the picture must still say 32.0 kHz, so the presenter
    // can outlive the record it was made from.
    a.sampleRate = 8000;
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    presenter->Present(*root);
    // A second call adds another "ES Info" section after the first. It neither replaces it nor
    // clears the root, so a caller that wants a fresh view has to empty the tree.
    presenter->Present(*root);
    EXPECT_EQ(TableDecoder::DumpChildrenText(*root),
              "ES Info\n  Sample Rate:  32.0 kHz\nES Info\n  Sample Rate:  32.0 kHz\n");
}

TEST(PresentEsRecords, AudioFirstThenVideo)
{
    AudioEsInfo a;
    a.flags = AudioEsInfo::kSampleRate;
    a.sampleRate = 48000;
    VideoEsInfo v = Video(10, VideoEsInfo::kSize);
    v.width = 1280;
    v.height = 720;
    // Video is the fallback: with both records given, just the audio section is added. With
    // neither, the root stays empty, without even a heading.
    const std::pair<std::pair<const AudioEsInfo*, const VideoEsInfo*>, const char*> cases[] = {
        {{&a, &v}, "ES Info\n  Sample Rate:  48.0 kHz\n"},
        {{nullptr, &v}, "ES Info\n  Resolution (WxH):  1280x720\n"},
        {{nullptr, nullptr}, ""},
    };
    for (const auto& [records, picture] : cases) {
        GenTree tree;
        GenTreeNode* root = tree.SetRoot(GenTreeItem());
        PresentEsRecords(*root, records.first, records.second);
        EXPECT_EQ(TableDecoder::DumpChildrenText(*root), picture);
    }
}

}  // namespace BasicPresentersTestLocal
