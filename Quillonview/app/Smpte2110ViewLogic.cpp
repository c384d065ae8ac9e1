/*
 * Turns the ST 2110 stream list into a tree, a decode service and text lines, and decides when the
 * view redraws. The document state holds the list, and the builders take it as an argument and
 * keep nothing themselves. ViewLogic fetches the finished tree through its binding at each update
 * and hands it to the mirror through Show. Updates that arrive while the view is inactive leave
 * only m_pending behind, which SetActive turns into one forced redraw.
 */
#include "Quillonview/app/Smpte2110ViewLogic.h"

#include "Quillonview/esinfo/EsInfoPresenter.h"
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/inputs/Smpte2110DecService.h"

#include <cstdio>
#include <cstring>

bool Smpte2110DocumentState::TakeStreams(std::vector<EsStreamEntry> streams)
{
    // The old list must be looked at before the move overwrites it. True comes back only on the
    // step from empty to filled, so a later snapshot with other streams gives false.
    const bool wasEmpty = m_streams.empty();
    m_streams = std::move(streams);
    return wasEmpty && !m_streams.empty();
}

namespace Smpte2110Views {

namespace {

constexpr std::uint32_t kGreen = 0x309020;
constexpr std::uint32_t kBlue = 0xA06000;
constexpr std::int32_t kVideoImage = 9;
constexpr std::int32_t kAudioImage = 13;

Ipv4Address AddressOf(const EsStreamEntry& e)
{
    Ipv4Address a{};
    // The four bytes are copied in memory order, without any swapping.
    std::memcpy(a.data(), &e.address, 4);
    return a;
}

std::u16string StreamLabel(const EsStreamEntry& e)
{
    return IpAddressToString(AddressOf(e)) + FormatWide(u":%d", e.port);
}

// The stream line and, beneath it, what the presenter makes of the flow's description; its first
// line is named after the kind.
void AddStreamNode(GenTreeNode& root, const EsStreamEntry& e, bool video)
{
    GenTreeItem line = MakeGreenLabelValueExtraItem(StreamLabel(e), std::u16string_view{}, std::u16string_view{});
    line.m_flags |= GenTreeItem::FlagShowExpanded;
    line.m_image = video ? kVideoImage : kAudioImage;
    GenTreeNode* node = root.AddChild(line);
    if (video) {
        // With no flags set there is nothing to present, and the stream line stays without
        // children.
        if (e.video.flags == 0)
            return;
        EsInfoPresenterBasicVideo(&e.video).Present(*node);
    } else {
        if (e.audio.flags == 0)
            return;
        CreateEsInfoPresenter(e.audio)->Present(*node);
    }
    // The presenter may have added nothing, and front() needs at least one child.
    if (!node->Children().empty()) {
        GenTreeItem& first = node->Children().front()->Item();
        first.m_column[0].m_text = video ? u"Video Info" : u"Audio Info";
        first.m_flags |= GenTreeItem::FlagShowExpanded;
    }
}

std::string Rate(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", fps);
    return text;
}

}  // namespace

GenTreeItem MakeStreamItem(std::u16string_view name, std::u16string_view value, std::u16string_view detail)
{
    GenTreeItem item;
    item.m_keyMask = 0;
    item.m_column[0] = {std::u16string(name), true, kGreen};
    item.m_column[1] = {PrefixIfNotEmpty(u"  ", value), true, kBlue};
    item.m_column[2] = {PrefixIfNotEmpty(u"  ", detail), false, kBlue};
    item.m_image = 8;
    item.m_flags = GenTreeItem::FlagHeadingLine;
    item.m_userValue = 7;
    return item;
}

void BuildStreamsTree(GenTree& tree, const std::vector<EsStreamEntry>& streams,
                      const std::vector<St2110Undetected>& undetected)
{
    GenTreeItem heading = MakeHeadingItem(kRootKey, u"SMPTE 2110 Streams", std::u16string_view{}, std::u16string_view{});
    heading.m_image = 0;
    heading.m_flags |= GenTreeItem::FlagShowExpanded;
    GenTreeNode* root = tree.SetRoot(heading);
    // Kind 1 is video and 0 is audio. One pass for each puts video first whatever the list order:
    // audio A, video B, audio C comes out as B, A, C. Undetected flows are added at the end of
    // their own kind's pass.
    for (const int kind : {1, 0}) {
        for (const EsStreamEntry& e : streams)
            if (e.kind == kind)
                AddStreamNode(*root, e, kind == 1);
        for (const St2110Undetected& u : undetected) {
            if (u.kind != kind)
                continue;
            // This entry serves only to carry the address and port into StreamLabel.
            EsStreamEntry e;
            e.address = u.address;
            e.port = u.port;
            GenTreeItem line = MakeGreenLabelValueExtraItem(StreamLabel(e), std::u16string_view{}, std::u16string_view{});
            line.m_flags |= GenTreeItem::FlagShowExpanded;
            line.m_image = kind == 1 ? kVideoImage : kAudioImage;
            GenTreeNode* node = root->AddChild(line);
            node->AddChild(MakeGreenLabelValueExtraItem(u"Not detected:", FromUtf8(u.reason), std::u16string_view{}));
        }
    }
}

std::map<std::int32_t, std::unique_ptr<IDecService>> MakeDecodeServices(const std::vector<EsStreamEntry>& streams)
{
    std::map<std::int32_t, std::unique_ptr<IDecService>> services;
    auto service = std::make_unique<Smpte2110::DecService>(streams);
    // The service is dropped when it found neither video nor audio, which leaves the map empty.
    if (!service->GetVideoStreams().empty() || !service->GetAudioStreams().empty())
        services.emplace(service->GetProgramNumber(), std::move(service));
    return services;
}

std::vector<std::string> StreamListLines(const std::vector<EsStreamEntry>& streams)
{
    std::vector<std::string> lines;
    for (const EsStreamEntry& e : streams) {
        std::string line = "id " + std::to_string(e.id) + " " + Ipv4DottedText(AddressOf(e)) + ":" +
                           std::to_string(e.port);
        if (e.kind == 1) {
            const VideoEsInfo& v = e.video;
            // The rate is printed with three decimals, 29.97 as "29.970", but only when its flag
            // is set; otherwise it is "?".
            line += " video " + std::to_string(v.width) + "x" + std::to_string(v.height) + " scan " +
                    std::to_string(v.scanType) + " depth " + std::to_string(v.bitDepthLuma) + " rate " +
                    ((v.flags & VideoEsInfo::kFrameRate) ? Rate(v.frameRate) : std::string("?")) + " format " +
                    std::to_string(e.videoFormatCode);
        } else if (e.kind == 0) {
            line += " audio " + std::to_string(e.audio.sampleRate) + " Hz " + std::to_string(e.audioBitDepth) +
                    " bits " + std::to_string(e.audio.channelCount) + " channels";
        } else {
            line += " kind " + std::to_string(e.kind);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

ViewLogic::ViewLogic(GenTreeMirror& mirror, Binding binding) : m_mirror(mirror), m_binding(std::move(binding)) {}

void ViewLogic::OnInitialUpdate()
{
    // The first showing does not depend on m_active or the adapter's state, and it leaves
    // m_pending as it was.
    if (GenTree* tree = m_binding.tree ? m_binding.tree() : nullptr)
        Show(*tree, true);
}

void ViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & kHintStreams) == 0)
        return;
    // However many refreshes arrive while hidden, one flag is enough, because the tree is fetched
    // anew when the view is shown.
    if (!m_active) {
        m_pending = true;
        return;
    }
    const Atsc3Views::AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : Atsc3Views::AdapterStatus{};
    // The adapter's text goes into the view's own tree, so the document's tree stays untouched.
    // m_pending is not cleared on this path: if it was set, the next showing of the real tree is
    // still forced.
    if (adapter.Blocks()) {
        GenTreeItem root = MakeStreamItem(u"SMPTE 2110 Streams", u"", u"");
        root.m_flags |= GenTreeItem::FlagShowExpanded;
        m_placeholder.SetRoot(root)->AddChild(MakeValueOnlyItem(adapter.Text()));
        Show(m_placeholder, true);
        return;
    }
    GenTree* tree = m_binding.tree ? m_binding.tree() : nullptr;
    if (tree == nullptr)
        return;
    // The line is added to the document's own tree, so a repeated update finds a child under the
    // root and does not add a second one.
    if (GenTreeNode* root = tree->GetRoot(); root != nullptr && root->Children().empty()) {
        std::u16string text = m_binding.inputErrorText ? m_binding.inputErrorText() : std::u16string{};
        root->AddChild(MakeValueOnlyItem(text.empty() ? std::u16string(u"No streams found") : text));
    }
    // The redraw is forced only if a refresh was missed while hidden, so the flag must be read
    // before it is cleared.
    Show(*tree, m_pending);
    m_pending = false;
}

void ViewLogic::SetActive(bool active)
{
    // The new state has to be stored first: OnUpdate would otherwise still see an inactive view
    // and just set m_pending again.
    m_active = active;
    if (active && m_pending)
        OnUpdate(kHintStreams);
}

void ViewLogic::Show(GenTree& tree, bool forced)
{
    m_mirror.SetTree(tree, forced);
    ++m_shown;
    m_lastForced = forced;
}

}  // namespace Smpte2110Views
