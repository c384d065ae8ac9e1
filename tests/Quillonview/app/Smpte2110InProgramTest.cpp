// The SMPTE ST 2110 input in the program without a screen: the streams tree built from a stream
// list, the streams view's lines, placeholders and deferred redraws, the one decode service the
// decoding selection offers and how decoding follows the list, the document's part, and the
// stream lines the program writes with -debug.

#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/gentree/FakeTreeHost.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Smpte2110InProgramTestLocal {

namespace {

using GenTreeTest::FakeTreeHost;

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The flows as the analyzer reports them once detected.
EsStreamEntry Video(uint8_t last = 1, int32_t width = 1280, int32_t height = 720)
{
    EsStreamEntry e;
    e.id = 0;
    e.kind = 1;
    e.address = Address(239, 10, 0, last);
    e.port = 5004;
    e.video.width = width;
    e.video.height = height;
    e.video.bitDepthLuma = e.video.bitDepthChroma = 8;
    e.video.frameRate = 50.0;
    e.video.scanType = 1;
    e.video.chromaFormat = 2;
    // The flags say which of the fields above count as known. A test that clears them leaves the
    // values in place and still expects no description in the tree.
    e.video.flags = VideoEsInfo::kSize | VideoEsInfo::kFrameRate | VideoEsInfo::kScanType | VideoEsInfo::kChroma |
                    VideoEsInfo::kBitDepth;
    e.videoFormatCode = 0;
    return e;
}

// The figures agree with each other: 48000 samples x 2 channels x 16 bits = 1536000 bit/s, which
// the tree rounds to "1.54 Mbps".
EsStreamEntry Audio()
{
    EsStreamEntry e;
    e.id = 1;
    e.kind = 0;
    e.address = Address(239, 31, 114, 5);
    e.port = 5004;
    e.audio.sampleRate = 48000;
    e.audio.bitrate = 1536000;
    e.audio.channelCount = 2;
    e.audio.flags = AudioEsInfo::kSampleRate | AudioEsInfo::kBitrate | AudioEsInfo::kChannelCount;
    e.audioBitDepth = 16;
    return e;
}

// Gives the whole tree as one text, two blanks of indent per level, so that order, nesting and
// wording are compared in one go.
std::string TreeText(const std::vector<EsStreamEntry>& streams)
{
    GenTree tree;
    Smpte2110Views::BuildStreamsTree(tree, streams);
    return DumpInfoTreeText(*tree.GetRoot());
}

// The line of the tree whose label is `label` (depth-first), or null.
const GenTreeNode* Find(const GenTreeNode& node, const std::u16string& label)
{
    // Only the first column is compared, and exactly: a label that differs by a trailing blank is
    // not found.
    if (node.Item().m_column[0].m_text == label)
        return &node;
    for (const GenTreeNode* child : node.Children())
        if (const GenTreeNode* found = Find(*child, label))
            return found;
    return nullptr;
}

// Stands in for the document and the window around one ViewLogic. The order of the members
// matters: the mirror takes a reference to the host, so the host comes first, and the logic comes
// last so that it is destroyed while everything it refers to still exists.
struct View {
    GenTree documentTree;
    bool haveTree = true;
    Atsc3Views::AdapterStatus adapter;
    std::u16string inputError;
    FakeTreeHost host;
    GenTreeMirror mirror{host};
    std::unique_ptr<Smpte2110Views::ViewLogic> logic;

    View()
    {
        Smpte2110Views::ViewLogic::Binding b;
        // The callbacks capture this and read the members at the time of the call, so a test
        // changes what the logic sees by assigning haveTree, adapter or inputError. The View must
        // therefore stay where it was constructed.
        b.tree = [this] { return haveTree ? &documentTree : nullptr; };
        b.adapterStatus = [this] { return adapter; };
        b.inputErrorText = [this] { return inputError; };
        logic = std::make_unique<Smpte2110Views::ViewLogic>(mirror, b);
    }
    // The document's tree is rebuilt whatever the hint is; the hint only decides what the logic is
    // told. That lets a test change the tree behind the view's back with a hint of 0.
    void Snapshot(const std::vector<EsStreamEntry>& streams, uint32_t hint = Smpte2110Views::kHintStreams)
    {
        Smpte2110Views::BuildStreamsTree(documentTree, streams);
        logic->OnUpdate(hint);
    }
    // The top line and the lines below it, as texts.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        // With no top line in the host the result is empty, so a size of 1 means the root alone
        // and 3 means the root with two flows.
        if (FakeTreeHost::Item* top = host.TopItem()) {
            // The mirror is told of the expansion before the children are read, as a tree control
            // would do when the user opens the line.
            if (top->data != nullptr)
                mirror.OnItemExpanding(*top->data, true);
            out.push_back(GenTreeTest::TextOf(top->text));
            for (const std::u16string& line : FakeTreeHost::Texts(top))
                out.push_back(GenTreeTest::TextOf(line));
        }
        return out;
    }
};

}  // namespace

TEST(Smpte2110Tree, FlowsUnderTheRootVideoFirst)
{
    struct Case {
        const char* name;
        std::vector<EsStreamEntry> streams;
        const char* text;
    };
    // Kind 1 is the video and kind 0 the audio of the helpers above; 2 is neither, so the builder
    // has no place for it.
    EsStreamEntry unknownKind = Video(9);
    unknownKind.kind = 2;
    // The width, height and the rest stay filled in. Only the flags are cleared, which shows that
    // the description hangs on the flags and not on values other than zero.
    EsStreamEntry undescribedVideo = Video(2);
    undescribedVideo.video.flags = 0;
    EsStreamEntry undescribedAudio = Audio();
    undescribedAudio.audio.flags = 0;
    const Case cases[] = {
        {"audio listed first still comes after the video",
         {Audio(), Video()},
         "SMPTE 2110 Streams\n"
         "  239.10.0.1:5004\n"
         "    Video Info\n"
         "      Resolution (WxH):  1280x720p\n"
         "      Chrominance:  4:2:2\n"
         "      Bit Depth:  8-bit\n"
         "      Frame Rate:  50.00Hz\n"
         "  239.31.114.5:5004\n"
         "    Audio Info\n"
         "      Channels:  2\n"
         "      Bitrate:  1.54 Mbps\n"
         "      Sample Rate:  48.0 kHz\n"},
        {"no flows: the root alone", {}, "SMPTE 2110 Streams\n"},
        {"another kind is left out", {unknownKind}, "SMPTE 2110 Streams\n"},
        {"flows without a description: their lines alone",
         {undescribedVideo, undescribedAudio},
         "SMPTE 2110 Streams\n"
         "  239.10.0.2:5004\n"
         "  239.31.114.5:5004\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TreeText(c.streams), c.text) << c.name;
}

// A flow that stays in detection is shown after the detected flows of its kind, with the reason.
TEST(Smpte2110Tree, AnUndetectedFlowShowsWhy)
{
    GenTree tree;
    // The audio flow is handed in first and the video flow second, yet the expected text has them
    // the other way round: the undetected flows are sorted by kind too. Each reason becomes one
    // "Not detected" line in place of the info lines.
    Smpte2110Views::BuildStreamsTree(
        tree, {Video()},
        {{1, 0, Address(239, 31, 114, 9), 5006, "the RTP clock runs at 68571 Hz"},
         {0, 1, Address(127, 0, 0, 1), 5004, "frames of 576000 bytes in 360 lines fit no format of the table"}});
    EXPECT_EQ(DumpInfoTreeText(*tree.GetRoot()),
              "SMPTE 2110 Streams\n"
              "  239.10.0.1:5004\n"
              "    Video Info\n"
              "      Resolution (WxH):  1280x720p\n"
              "      Chrominance:  4:2:2\n"
              "      Bit Depth:  8-bit\n"
              "      Frame Rate:  50.00Hz\n"
              "  127.0.0.1:5004\n"
              "    Not detected:  frames of 576000 bytes in 360 lines fit no format of the table\n"
              "  239.31.114.9:5006\n"
              "    Not detected:  the RTP clock runs at 68571 Hz\n");
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    // An undetected flow by itself must not start decoding, hence false, but its line still has to
    // reach the document's tree.
    EXPECT_FALSE(doc.OnSmpte2110Streams({}, {{1, 0, Address(239, 31, 114, 9), 5006, "too few packets"}}));
    EXPECT_NE(DumpInfoTreeText(*doc.Trees().Smpte2110StreamsTree().GetRoot()).find("Not detected:  too few packets"),
              std::string::npos);
}

TEST(Smpte2110Tree, LinesCarryTheirIconsFlagsAndKeys)
{
    GenTree tree;
    Smpte2110Views::BuildStreamsTree(tree, {Video(), Audio()});
    const GenTreeNode& root = *tree.GetRoot();
    // The root carries a fixed key of its own, while the flow lines below are matched by their
    // label.
    EXPECT_EQ(root.Item().m_userValue, Smpte2110Views::kRootKey);
    EXPECT_EQ(root.Item().m_image, 0);
    EXPECT_NE(root.Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    ASSERT_EQ(root.Children().size(), 2u);
    const GenTreeItem& video = root.Children()[0]->Item();
    const GenTreeItem& audio = root.Children()[1]->Item();
    EXPECT_EQ(video.m_image, 9);
    EXPECT_EQ(audio.m_image, 13);
    for (const GenTreeItem* line : {&video, &audio}) {
        EXPECT_NE(line->m_flags & GenTreeItem::FlagShowExpanded, 0u);
        // Identified by the address, so a flow keeps its line while it stays where it is.
        EXPECT_EQ(line->m_keyMask, GenTreeItem::KeyLabel);
    }
    const GenTreeNode* info = Find(root, u"Video Info");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->Item().m_flags & GenTreeItem::FlagShowExpanded, 0u);
    ASSERT_NE(Find(root, u"Audio Info"), nullptr);
}

TEST(Smpte2110Tree, StreamItemBlanksOnlyInFrontOfTexts)
{
    // An empty text stays empty: the two leading blanks are added only where there is something to
    // set apart from the column before.
    const GenTreeItem empty = Smpte2110Views::MakeStreamItem(u"SMPTE 2110 Streams", u"", u"");
    EXPECT_EQ(empty.m_column[0].m_text, u"SMPTE 2110 Streams");
    EXPECT_TRUE(empty.m_column[1].m_text.empty());
    EXPECT_TRUE(empty.m_column[2].m_text.empty());
    const GenTreeItem full = Smpte2110Views::MakeStreamItem(u"Name", u"value", u"detail");
    EXPECT_EQ(full.m_column[1].m_text, u"  value");
    EXPECT_EQ(full.m_column[2].m_text, u"  detail");
    EXPECT_TRUE(full.m_column[0].m_bold);
    EXPECT_TRUE(full.m_column[1].m_bold);
    EXPECT_FALSE(full.m_column[2].m_bold);
    EXPECT_EQ(full.m_column[0].m_colour, 0x309020u);
    EXPECT_EQ(full.m_column[1].m_colour, 0xA06000u);
    EXPECT_EQ(full.m_column[2].m_colour, 0xA06000u);
    EXPECT_EQ(full.m_image, 8);
    EXPECT_EQ(full.m_flags, 0x20000000u);
    EXPECT_EQ(full.m_userValue, 7);
}

TEST(Smpte2110View, PlaceholdersAdapterTextAndDeferredRedraws)
{
    View v;
    v.logic->OnInitialUpdate();
    // The first drawing happens although the view is not active yet, and it is a forced one. The
    // counts below all build on this 1.
    EXPECT_EQ(v.logic->Shown(), 1);
    EXPECT_TRUE(v.logic->LastForced());

    // Inactive: any number of refreshes only remember that one came.
    for (int i = 0; i < 3; ++i)
        v.Snapshot({Video()});
    EXPECT_EQ(v.logic->Shown(), 1);
    EXPECT_TRUE(v.logic->IsUpdatePending());
    // Shown again: one full redraw; the next refresh while active is an ordinary one.
    v.logic->SetActive(true);
    // The three refreshes made while inactive collapse into one redraw, so the count goes from 1
    // to 2 and not to 4.
    EXPECT_EQ(v.logic->Shown(), 2);
    EXPECT_TRUE(v.logic->LastForced());
    EXPECT_FALSE(v.logic->IsUpdatePending());
    v.Snapshot({Video(), Audio()});
    EXPECT_EQ(v.logic->Shown(), 3);
    EXPECT_FALSE(v.logic->LastForced());
    const std::vector<std::string> shown = v.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], "239.10.0.1:5004");
    EXPECT_EQ(shown[2], "239.31.114.5:5004");

    // A hint without the streams bit (such as 0) changes nothing.
    v.Snapshot({}, 0);
    // The document's tree is empty by now, but the view was not told: it keeps its count and its
    // three lines, the root and two flows.
    EXPECT_EQ(v.logic->Shown(), 3);
    EXPECT_EQ(v.Shown().size(), 3u);

    // No flows: exactly one line, the placeholder or the input's error text.
    struct Placeholder {
        std::u16string error;
        const char* text;
    };
    for (const Placeholder& p : {Placeholder{u"", "No streams found"}, Placeholder{u"Hardware not available", "Hardware not available"}}) {
        v.inputError = p.error;
        v.Snapshot({});
        // A second update without a rebuild in between. The placeholder is put into the document's
        // own tree, so a logic that added it on each update would leave two children there.
        v.logic->OnUpdate(Smpte2110Views::kHintStreams);
        EXPECT_EQ(v.documentTree.GetRoot()->Children().size(), 1u) << p.text;
        const std::vector<std::string> lines = v.Shown();
        ASSERT_EQ(lines.size(), 2u) << p.text;
        EXPECT_EQ(lines[1], p.text);
    }
    // Cleared so that the texts seen from here on can only come from the adapter's state or the
    // streams.
    v.inputError.clear();

    // Lost, awaited or in use elsewhere: the root and the adapter's text, whatever the document has.
    struct Adapter {
        int32_t state;
        const char* text;
    };
    // States 2 and 3 share the first of the adapter's texts and state 4 takes the second.
    for (const Adapter& a : {Adapter{2, "Port 1 disconnected"}, Adapter{3, "Port 1 disconnected"}, Adapter{4, "Port 1 in use"}}) {
        v.adapter = {a.state, u"Port 1 disconnected", u"Port 1 in use"};
        // Two flows are in the document, so a view that ignored the adapter would show three lines
        // instead of the two expected.
        v.Snapshot({Video(), Audio()});
        const std::vector<std::string> lines = v.Shown();
        ASSERT_EQ(lines.size(), 2u) << a.state;
        EXPECT_EQ(lines[0], "SMPTE 2110 Streams");
        EXPECT_EQ(lines[1], a.text);
    }
    // Open again: the next refresh shows the document's tree.
    v.adapter = {1, {}, {}};
    // The flows come back through a normal refresh; nothing has to be reset after the adapter's
    // text was shown.
    v.Snapshot({Video(), Audio()});
    EXPECT_EQ(v.Shown().size(), 3u);

    // Before the document has a tree nothing is drawn.
    View none;
    // Here the callback returns null, unlike a tree that exists but is still empty, which is
    // drawn. Even an active view with the streams hint must leave its count at 0.
    none.haveTree = false;
    none.logic->SetActive(true);
    none.logic->OnUpdate(Smpte2110Views::kHintStreams);
    EXPECT_EQ(none.logic->Shown(), 0);
}

TEST(Smpte2110Decoding, OneServiceOfTheFirstFlows)
{
    struct Case {
        const char* name;
        std::vector<EsStreamEntry> streams;
        size_t services;
        int32_t videoId, audioId;
    };
    EsStreamEntry secondVideo = Video(7);
    // The id differs from the first video's 0, so picking the wrong flow would show up as a video
    // id of 5.
    secondVideo.id = 5;
    // The ids of the chosen streams are given out as the service's PIDs, and -1 stands for a kind
    // that is not in the list.
    const Case cases[] = {
        {"no flows: nothing to decode", {}, 0, -1, -1},
        {"video and audio", {Video(), Audio()}, 1, 0, 1},
        {"audio alone", {Audio()}, 1, -1, 1},
        {"the first video counts", {Video(), secondVideo, Audio()}, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto services = Smpte2110Views::MakeDecodeServices(c.streams);
        ASSERT_EQ(services.size(), c.services);
        // An empty map has no first entry, so the checks below must not run for it.
        if (c.services == 0)
            continue;
        // The single service has the key 0, the same id the decoding selection reports once it is
        // started.
        ASSERT_EQ(services.begin()->first, 0);
        const IDecService& s = *services.begin()->second;
        EXPECT_EQ(s.GetVideoPid(), c.videoId);
        EXPECT_EQ(s.GetAudioPid(), c.audioId);
        EXPECT_EQ(s.GetDisplayName(), u"SMPTE-2110 Service");
    }
}

TEST(Smpte2110Decoding, DecodingFollowsTheStreamList)
{
    int refills = 0;
    DecodeSelection::Hooks hooks;
    hooks.inputKind = [] { return 7; };
    DecodeSelection selection(hooks);
    // Counts how often the offered services are announced; the first list with a flow must do it
    // exactly once.
    selection.refillEcho = [&](std::size_t) { ++refills; };

    // The first list with a flow: one service to offer.
    EXPECT_FALSE(selection.RebuildSmpte2110DecodeService({Video()}));
    ASSERT_EQ(selection.Services().size(), 1u);
    EXPECT_EQ(refills, 1);
    selection.StartStop();
    EXPECT_EQ(selection.Decoding(), 1);
    EXPECT_EQ(selection.DecodeServiceId(), 0);

    // The measured rate moves a little: still the table's 50/1.
    EsStreamEntry remeasured = Video(9);
    // This is 0.14 % below 50. Comparing the measured rates as they are would restart decoding at
    // each small change.
    remeasured.video.frameRate = 49.93;
    struct Step {
        const char* name;
        std::vector<EsStreamEntry> streams;
        bool follow;      // decoding must start anew or stop
        int32_t decoding; // afterwards
    };
    // The steps run on one selection and each is compared with the list of the step before, so
    // their order is part of the test. For example, the remeasured rate counts as unchanged only
    // because the step before it already had the video at 239.10.0.9.
    const Step steps[] = {
        {"the same flows again", {Video()}, false, 1},
        {"the audio joins: decoded anew with it", {Video(), Audio()}, true, 1},
        {"the same again, in another order", {Audio(), Video()}, false, 1},
        {"the video is detected anew: gone from the list", {Audio()}, true, 1},
        {"back again", {Video(9), Audio()}, true, 1},
        {"the same flow with its rate measured anew", {remeasured, Audio()}, false, 1},
        {"another picture size on the video flow", {Video(9, 720, 576), Audio()}, true, 1},
        {"every flow gone: decoding stops", {}, true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // True means that the running decoding no longer fits the list. It covers both outcomes,
        // which the next check tells apart: 1 when decoding goes on with the new flows, 0 when no
        // flow is left.
        EXPECT_EQ(selection.RebuildSmpte2110DecodeService(s.streams), s.follow);
        EXPECT_EQ(selection.Decoding(), s.decoding);
    }
    EXPECT_TRUE(selection.Services().empty());
    // Once the list is empty the id falls back to -1, since 0 is a valid service id.
    EXPECT_EQ(selection.DecodeServiceId(), -1);
}

TEST(Smpte2110Document, ListTreeAndReset)
{
    CQuillonviewDoc doc(CQuillonviewDoc::Context{});
    std::vector<std::string> echoed;
    doc.smpte2110TreeEcho = [&](const std::string& text) { echoed.push_back(text); };
    // Only the change from no flow to some starts decoding.
    EXPECT_FALSE(doc.OnSmpte2110Streams({}));
    // The list goes from empty to one flow, the one change that returns true. The audio that joins
    // next returns false, because the list already had a flow.
    EXPECT_TRUE(doc.OnSmpte2110Streams({Video()}));
    EXPECT_FALSE(doc.OnSmpte2110Streams({Video(), Audio()}));
    EXPECT_FALSE(doc.OnSmpte2110Streams({Video(), Audio()}));
    EXPECT_EQ(doc.Smpte2110().Streams().size(), 2u);
    const GenTreeNode* root = doc.Trees().Smpte2110StreamsTree().GetRoot();
    ASSERT_NE(root, nullptr);
    // The document's tree must equal one built directly from the same list, so the document adds
    // nothing of its own to it.
    EXPECT_EQ(DumpInfoTreeText(*root), TreeText({Video(), Audio()}));
    // The echo tells each tree that differs from the one before, once.
    ASSERT_EQ(echoed.size(), 3u);
    // Four lists give three echoes: the empty tree, the video alone, then video and audio. The
    // repeated fourth list builds the same text and stays silent.
    EXPECT_EQ(echoed.back(), TreeText({Video(), Audio()}));

    // The reset must also forget the stream list. Otherwise the audio flow handed in at the end
    // would not count as a change from none to some, and would return false.
    doc.ResetAnalysis();
    EXPECT_TRUE(doc.Smpte2110().Streams().empty());
    // The placeholder root of a new analysis (its label with a trailing blank), no line below.
    const GenTreeNode* placeholder = doc.Trees().Smpte2110StreamsTree().GetRoot();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->Item().m_column[0].m_text, u"SMPTE 2110 Streams ");
    EXPECT_TRUE(placeholder->Children().empty());
    EXPECT_TRUE(doc.OnSmpte2110Streams({Audio()}));
}

TEST(Smpte2110Document, StreamLinesOfTheDebugOutput)
{
    EsStreamEntry noRate = Video(3, 720, 576);
    // The rate itself is still 50.0; with its flag gone the line must print "?" in its place.
    noRate.video.flags &= ~VideoEsInfo::kFrameRate;
    noRate.video.scanType = 3;
    const std::vector<std::string> lines = Smpte2110Views::StreamListLines({Video(), Audio(), noRate});
    // One line per stream in the order of the list: the second video stays behind the audio and
    // repeats id 0, with none of the sorting the tree does.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "id 0 239.10.0.1:5004 video 1280x720 scan 1 depth 8 rate 50.000 format 0");
    EXPECT_EQ(lines[1], "id 1 239.31.114.5:5004 audio 48000 Hz 16 bits 2 channels");
    EXPECT_EQ(lines[2], "id 0 239.10.0.3:5004 video 720x576 scan 3 depth 8 rate ? format 0");
}

}  // namespace Smpte2110InProgramTestLocal
