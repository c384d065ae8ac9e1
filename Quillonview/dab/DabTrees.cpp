/*
 * Turns a DAB snapshot into two display trees and, on request, a tree into plain text.
 * BuildEnsembleTree adds the programme and then the data services, each with its component lines
 * below, from the finished Ensemble model. BuildFicTree starts from the raw records instead: the
 * invalid ones first, then three groups that walk the FIG definition, with PresentFig filling in
 * the lines of each record. All lines pass through TreeLine, which fixes the order of columns,
 * image and style.
 */
#include "Quillonview/dab/DabTrees.h"

#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/FigDecoder.h"
#include "Quillonview/dab/FigTreeLines.h"
#include "Quillonview/gentree/GenTreeItem.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "platform/os/Utf8.h"

#include <fmt/format.h>

#include <variant>

namespace Dab {

namespace {

constexpr std::int32_t kImageEnsemble = 0;
constexpr std::int32_t kImageField = 6;
constexpr std::int32_t kImageServiceGroup = 4;
constexpr std::int32_t kImageAudio = 13;
constexpr std::int32_t kImageProgramme = 35;
constexpr std::int32_t kImageData = 17;
constexpr std::int32_t kImageFic = 45;
constexpr std::int32_t kImageKindGroup = 5;
constexpr std::int32_t kImageLabelGroup = 3;
constexpr std::int32_t kImageFig = 31;

// A Normal cell with empty text, which leaves the column blank where NotAvailable() would mark a
// missing value.
ValueCell EmptyCell()
{
    return ValueCell::Normal({});
}

// A label that is not there yet shows as an empty text, not as "Not available".
ValueCell ShownLabel(const ValueCell& label)
{
    return label.IsAvailable() ? label : EmptyCell();
}

// Expanded comes before style here, but FigTreeLine takes style first. A style passed as the fifth
// argument would quietly convert to bool, so give both when a style is needed.
FigTreeLine TreeLine(ValueCell name, ValueCell value, ValueCell detail, std::int32_t image, bool expanded = false,
                 std::int32_t style = 0)
{
    return FigTreeLine{std::move(name), std::move(value), std::move(detail), image, style, expanded};
}

void TreeField(GenTreeNode* parent, const char* name, ValueCell value, ValueCell detail = {})
{
    AddFigFieldLine(parent, TreeLine(ValueCell::Normal(name), std::move(value), std::move(detail), kImageField), true);
}

// Null for stream data, packet data and components without a transport; otherwise it points into
// the component and lives no longer than it.
const AudioTransport* TreeAudioOf(const Component& c)
{
    return std::get_if<AudioTransport>(&c.transport);
}

bool HasKnownAudio(const Service& service)
{
    // Format state 2 counts as unknown, the same test that AddComponentLines uses to leave out its
    // format lines.
    for (const Component* c : service.components)
        if (const AudioTransport* audio = TreeAudioOf(*c); audio && audio->format.state != 2)
            return true;
    return false;
}

std::string ChannelText(bool stereo)
{
    return stereo ? "Stereo" : "Mono";
}

// Writes a node before its children, with two blanks for each level, so a node at depth 3 starts
// after six. The columns are joined without a separator.
void AppendTreeText(const GenTreeNode* node, int depth, std::string& out)
{
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    for (const GenTreeColumn& column : node->Item().m_column)
        out += Platform::Utf16ToUtf8(column.m_text);
    out += '\n';
    for (const GenTreeNode* child : node->Children())
        AppendTreeText(child, depth + 1, out);
}

}  // namespace

// ---- ensemble and services ----

GenTree BuildEnsembleTree(const Ensemble& ensemble)
{
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(
        tree, TreeLine(ValueCell::Normal(ensemble.dabPlus ? "DAB+ Ensemble" : "DAB Ensemble"), ShownLabel(ensemble.label), {},
                   kImageEnsemble, true));
    TreeField(root, "Date & time", ensemble.dateTime);
    TreeField(root, "Country", ensemble.country);
    AddServiceLines(ensemble, root, 0);
    AddServiceLines(ensemble, root, 1);
    return tree;
}

void AddServiceLines(const Ensemble& ensemble, GenTreeNode* parent, std::int32_t kind)
{
    // GetServices returns sorted copies, but their component pointers still lead to the components
    // of this ensemble.
    const std::vector<Service> services = ensemble.GetServices(kind);
    GenTreeNode* group =
        AddFigGroupLine(parent, TreeLine(ValueCell::Normal(kind == 0 ? "Program Services" : "Data Services"), EmptyCell(),
                                     ValueCell::Normal(std::to_string(services.size())), kImageServiceGroup, true));
    for (const Service& service : services) {
        // A data service shows its bit-rate text: nothing while a component's rate is unknown.
        const ValueCell detail = kind == 0 ? service.programmeType : service.bitRateText;
        // Known audio decides first, so a data service with a known audio component gets the audio
        // image as well; the kind matters only without one.
        const std::int32_t image = HasKnownAudio(service) ? kImageAudio : kind == 0 ? kImageProgramme : kImageData;
        GenTreeNode* node =
            AddFigGroupLine(group, TreeLine(ValueCell::Normal(service.DisplayName()), EmptyCell(), detail, image));
        // Four hex digits are the minimum, not a limit: 0xD210 stays as it is, and a 32-bit
        // identifier such as 0xE0D21001 is shown in full.
        TreeField(node, "Service identifier (SId)", ValueCell::Normal(fmt::format("0x{:04X}", service.sid)));
        TreeField(node, "Country", service.country);
        // The short name has a line only when there is text for it, whereas the country line is
        // added even without a value.
        if (service.shortLabel.IsAvailable() && !service.shortLabel.text.empty())
            TreeField(node, "Short name", service.shortLabel);
        if (kind == 0)
            TreeField(node, "Program type", service.programmeType);
        for (const Component* component : service.components)
            AddComponentLines(ensemble, node, *component);
    }
}

void AddComponentLines(const Ensemble&, GenTreeNode* serviceNode, const Component& component)
{
    const AudioTransport* audio = TreeAudioOf(component);
    GenTreeNode* node = AddFigGroupLine(
        serviceNode, TreeLine(ValueCell::Normal(component.label.IsAvailable() ? component.label.text : "?"), EmptyCell(),
                          component.typeText, audio ? kImageAudio : kImageData, true));
    // Sid 0xD210 with scIdS 1 reads "0xD210-1". Just the components that
    // Ensemble::ReadGlobalComponents made have sidScIdSKnown set; one found through its service
    // alone shows "Not available" here, though it may still name its sub-channel in the detail
    // column.
    TreeField(node, "Component identifier (SId-ScIdS)",
          component.sidScIdSKnown ? ValueCell::Normal(fmt::format("0x{:04X}-{}", component.sid, component.scIdS))
                                  : ValueCell::NotAvailable(),
          component.subChId ? ValueCell::Normal(fmt::format("Sub-channel {}", *component.subChId)) : ValueCell{});
    TreeField(node, "Language", component.language);
    TreeField(node, "Bitrate", component.bitRateText);
    TreeField(node, "Sub-channel",
          component.subChId ? ValueCell::Normal(std::to_string(*component.subChId)) : ValueCell::NotAvailable());
    // The lines below need a known audio format, and this return also keeps the dereference of
    // audio valid.
    if (!audio || audio->format.state == 2)
        return;
    const AudioFormat& f = audio->format;
    // The two format blocks are independent, so a format with both flags set gets both sets of
    // lines. The MPEG rate is divided by 1000, 48000 giving "48 kHz", while the DAB+ rate is
    // already in kHz.
    if (f.mpegPresent) {
        TreeField(node, "Sample rate", ValueCell::Normal(fmt::format("{} kHz", f.mpegSampleRate / 1000)));
        TreeField(node, "Channel configuration", ValueCell::Normal(ChannelText(f.mpegStereo)));
    }
    if (f.dabPlusPresent) {
        TreeField(node, "Sample rate", ValueCell::Normal(fmt::format("{} kHz", f.dabPlusSampleRateKhz)));
        TreeField(node, "Parametric stereo (PS)", ValueCell::Normal(std::to_string(f.parametricStereo)));
        TreeField(node, "Spectral band replication (SBR)", ValueCell::Normal(std::to_string(f.spectralBandReplication)));
        TreeField(node, "Channel configuration", ValueCell::Normal(ChannelText(f.dabPlusStereo)));
    }
}

// ---- the Fast Information Channel ----

GenTree BuildFicTree(FicSnapshot& snapshot, const Ensemble& ensemble)
{
    GenTree tree;
    GenTreeNode* root = MakeFigRootNode(
        tree, TreeLine(ValueCell::Normal("Fast Information Channel"), ShownLabel(ensemble.label), {}, kImageFic, true));
    AddInvalidFigLines(snapshot, ensemble, root);
    for (std::int32_t kind = 0; kind < 3; ++kind)
        AddFicKindGroup(snapshot, ensemble, root, kind);
    return tree;
}

void AddInvalidFigLines(FicSnapshot& snapshot, const Ensemble& ensemble, GenTreeNode* root)
{
    // The total is shown even when it is 0. It can exceed the number of records listed below, as
    // the analyzer keeps at most 20: 137 failures give a count of 137 and a group marked "Latest
    // 20".
    TreeField(root, "Invalid FIGs count", ValueCell::Normal(std::to_string(snapshot.invalidCount)));
    if (snapshot.invalidRecords.empty())
        return;
    GenTreeNode* group = AddFigGroupLine(
        root, TreeLine(ValueCell::Normal("Invalid FIGs"), EmptyCell(),
                   ValueCell::Normal(fmt::format("Latest {}", snapshot.invalidRecords.size())), kImageKindGroup, false, 1));
    const FicDefinition& definition = snapshot.database.Definition();
    for (FigRecord& record : snapshot.invalidRecords) {
        // Types 0, 1, 2 and 6 are shown with their extension and title. For the others
        // ProcessFicBlock leaves the extension at 0, so only the type is printed, for example "FIG
        // 5".
        const bool known = record.type == 0 || record.type == 1 || record.type == 2 || record.type == 6;
        FigTreeLine line =
            known ? TreeLine(ValueCell::Normal(fmt::format("FIG {}/{}", record.type, record.extension)),
                         ValueCell::Normal(definition.GetFigTitle(record.type, record.extension)), {}, kImageFig, false, 1)
                  : TreeLine(ValueCell::Normal(fmt::format("FIG {}", record.type)),
                         ValueCell::Normal("Reserved FIG should not occur in stream"), {}, kImageFig, false, 1);
        PresentFig(snapshot.database, record, AddFigGroupLine(group, line), &ensemble);
    }
}

// Walks the templates rather than the records, so a FIG of this kind that was not received still
// gets a line, with count 0 and style 2. A kind outside 0 to 2 adds nothing, which keeps the index
// into kNames in range.
void AddFicKindGroup(FicSnapshot& snapshot, const Ensemble& ensemble, GenTreeNode* root, std::int32_t kind)
{
    static constexpr const char* kNames[] = {"Multiplex Configuration Information", "Service Information", "Labels"};
    if (kind < 0 || kind > 2)
        return;
    GenTreeNode* group = AddFigGroupLine(
        root, TreeLine(ValueCell::Normal(kNames[kind]), EmptyCell(), {}, kind == 2 ? kImageLabelGroup : kImageKindGroup, true));
    FigDatabase& database = snapshot.database;
    for (const auto& [id, figTemplate] : database.Definition().Templates()) {
        if (static_cast<std::int32_t>(figTemplate.kind) != kind)
            continue;
        // Uses find because operator[] would add an empty map to the snapshot for each FIG without
        // records.
        auto found = database.Records().find(id);
        FigDatabase::RecordMap* records = found == database.Records().end() ? nullptr : &found->second;
        // A map can be present yet empty, for instance after a purge removed its last record, so
        // the count decides and not the presence of the map.
        const std::size_t count = records ? records->size() : 0;
        // FIG 0/16 is the one FIG left out when it has no records.
        if (count == 0 && id.first == 0 && id.second == 16)
            continue;
        GenTreeNode* line = AddFigGroupLine(
            group, TreeLine(ValueCell::Normal(fmt::format("FIG {}/{}", id.first, id.second)),
                        ValueCell::Normal(database.Definition().GetFigTitle(id.first, id.second)),
                        ValueCell::Normal(std::to_string(count)), kImageFig, false, count == 0 ? 2 : 0));
        if (records)
            for (auto& [key, record] : *records)
                PresentFig(database, record, line, &ensemble);
    }
}

std::string TreeText(const GenTree& tree)
{
    // A tree without a root gives an empty string.
    std::string out;
    if (const GenTreeNode* root = tree.GetRoot())
        AppendTreeText(root, 0, out);
    return out;
}

}  // namespace Dab
