/*
 * Turns the document's PID and service records into display trees of labelled lines, and also
 * makes the placeholder trees shown before there are results. A refresh runs in three steps:
 * rebuild the trees named by the hint bits, let the views copy them, then clear the change flags
 * on records and trees. Both builders make a fresh root, add one subtree per record and write the
 * count into the root's third column. Service components carry only a PID number, so their rates,
 * scrambling and table names are looked up in the same PID database that feeds the PID tree.
 * Optional helpers such as the decoder and the presenters may be null.
 */
#include "Quillonview/infotrees/DocumentTrees.h"

#include "Quillonview/infotrees/TableNameJoin.h"

#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TableTemplate.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/RawTable.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::int32_t kNullPid = 8191;
// The highest PID is also the null-packet PID, so a range check against this limit lets null
// packets through. Code that must leave them out compares with kNullPid separately.
constexpr std::int32_t kMaxPid = 8191;

// Icons of the image strip used here.
constexpr std::int32_t kIconHeading = 0;
constexpr std::int32_t kIconServices = 4;
constexpr std::int32_t kIconTables = 5;
constexpr std::int32_t kIconNoIcon = 6;
constexpr std::int32_t kIconAbsent = 25;
constexpr std::int32_t kIconUnreferenced = 27;
constexpr std::int32_t kIconNullPackets = 29;
constexpr std::int32_t kIconTablePid = 31;
constexpr std::int32_t kIconCa = 32;

// An MPEG-H configuration in the audio description: the PID is shown in the grouped layout.

// Document context-menu bits of PID and service lines.
constexpr std::uint32_t kMenuPage = 0x00010000u;
constexpr std::uint32_t kMenuTeletext = 0x00020000u;
constexpr std::uint32_t kMenuPid = 0x00040000u;
// Combines the teletext bit 0x00020000 with a further bit, 0x00100000. A service line therefore
// carries the teletext bit, while PID and component lines have it cleared.
constexpr std::uint32_t kServiceLineBits = 0x00120000u;

constexpr std::int32_t kStreamTypePrivatePes = 6;

std::u16string RateDetail(std::uint64_t bitRate, double share)
{
    // The temporary strings live until the end of the full expression, so the c_str pointers stay
    // valid while FormatWide reads them.
    return FormatWide(u"(%s / %s)", FormatBitrate(bitRate).c_str(), FormatPercent(share).c_str());
}

// The variant of an icon for a scrambled PID: the even and odd key have their own images.
std::int32_t ScrambledIcon(std::int32_t icon, std::uint32_t scrambled)
{
    // The numbering is crossed: scrambled value 2 selects state image 2, but value 1 selects state
    // image 3. Zero and any other value keep the plain icon.
    if (scrambled == 2)
        return GetStateIcon(icon, 2);
    if (scrambled == 1)
        return GetStateIcon(icon, 3);
    return icon;
}

bool IsTeletextPid(std::uint32_t streamType, std::uint32_t descriptorKind)
{
    // The mask strips the extra bits of streamType before the comparison. Stream type 6 is shared
    // by many kinds of private data, so the descriptor kind must match too.
    return (streamType & kStreamTypeMask) == kStreamTypePrivatePes && descriptorKind == kDescriptorKindTeletext;
}

// Gives tree a root with at most one child line. An empty child text leaves the root without
// children, which the SMPTE 2110 tree uses. The extra flags are added to those MakeHeadingItem
// already set.
void Placeholder(std::int64_t key, std::u16string_view heading, std::int32_t image, std::uint32_t extraFlags,
                        std::u16string_view child, GenTree& tree)
{
    GenTreeItem root = MakeHeadingItem(key, heading, {}, {});
    root.m_image = image;
    root.m_flags |= extraFlags;
    GenTreeNode* node = tree.SetRoot(root);
    if (!child.empty())
        node->AddChild(MakeValueOnlyItem(child));
}

}  // namespace

std::u16string FormatFrequencyShort(std::int32_t hertz)
{
    // The thresholds are tested from large to small, so each test can rely on the earlier ones
    // having failed. Values from 1 up to 2 of a unit get two decimals, larger ones get one:
    // 1500000 gives "1.50MHz", 2000000 gives "2.0MHz", 48000 gives "48.0kHz" and 999 gives
    // "999Hz".
    if (hertz < 0)
        return u"? MHz";
    if (hertz >= 2'000'000)
        return FormatWide(u"%.01fMHz", hertz / 1e6);
    if (hertz >= 1'000'000)
        return FormatWide(u"%.02fMHz", hertz / 1e6);
    if (hertz >= 2000)
        return FormatWide(u"%.01fkHz", hertz / 1e3);
    if (hertz >= 1000)
        return FormatWide(u"%.02fkHz", hertz / 1e3);
    return FormatWide(u"%dHz", hertz);
}

void ClearTreeChanged(GenTree& tree)
{
    // A tree without a root has nothing to clear and is accepted.
    if (GenTreeNode* root = tree.GetRoot())
        root->ClearChanged();
}

DocumentTrees::DocumentTrees(PidDatabase& pids, TsInfoDatabase& services, RawTableDatabase& tables)
    : m_pids(pids), m_services(services), m_tables(tables)
{
    // This placeholder is filled here once; ResetTrees handles the other four trees and leaves
    // this one alone.
    Placeholder(kTablesRootKey, u"Tables", kIconTables, GenTreeItem::FlagRefuseExpandAll, u"No tables found",
                m_tablesPlaceholder);
    ResetTrees();
}

DocumentTrees::~DocumentTrees() = default;

// ---- refresh --------------------------------------------------------------------------------------

void DocumentTrees::ResetTrees()
{
    Placeholder(kOttRootKey, u"OTT Manifest", kIconHeading, GenTreeItem::FlagShowExpanded, u"No OTT profiles found",
                m_ottTree);
    // A T2-MI PLP number of 0 is valid, so only negative values select the plain heading. The
    // input title is left out here; PidHeading adds it once the real tree is built.
    const std::u16string pidHeading =
        m_settings.t2miPlp >= 0 ? FormatWide(u"T2-MI PLP %d PID Info", m_settings.t2miPlp) : std::u16string(u"PID Info");
    Placeholder(kPidRootKey, pidHeading, kIconHeading, GenTreeItem::FlagShowExpanded, u"No PIDs found", m_pidTree);
    // This root has key 1 while the root from BuildServicesTree has key 2, so the two do not share
    // an identity in the views. The PID placeholder, in contrast, has the same key as the real PID
    // tree.
    Placeholder(kServicesPlaceholderKey, u"Services ", kIconServices, GenTreeItem::FlagRefuseExpandAll,
                u"No services found", m_servicesTree);
    Placeholder(kSmpte2110RootKey, u"SMPTE 2110 Streams ", kIconHeading, GenTreeItem::FlagShowExpanded, {},
                m_smpte2110Tree);
}

std::uint32_t DocumentTrees::RebuildTrees(std::uint32_t hint)
{
    // Only the PID and services trees have builders here. Other bits, such as HintOttManifest,
    // rebuild nothing but are still returned, so the views and ClearShown get to see them.
    if ((hint & HintPids) != 0)
        BuildPidInfoTree();
    if ((hint & HintServices) != 0)
        BuildServicesTree();
    return hint;
}

void DocumentTrees::ClearShown(std::uint32_t hint)
{
    // The record flags are cleared for the whole PID range, including PIDs that have no line in
    // the tree.
    if ((hint & HintPids) != 0) {
        for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid)
            m_pids[pid].changed = false;
    }
    if ((hint & HintServices) != 0) {
        // The database-wide flag guards the walk over the entries: when it is unset, the flags of
        // the single services are not visited. Code that sets an entry's flag must therefore set
        // the database's flag as well, or the entry stays marked. The table database below follows
        // the same pattern.
        if (m_services.changed) {
            for (auto it = m_services.Begin(); it.IsValid(); ++it)
                it->changed = false;
            m_services.changed = false;
            m_services.serviceTextChanged = false;
        }
        // Table content flags are cleared with the services hint. HintTables alone clears nothing
        // in this method.
        if (m_tables.changed) {
            for (auto it = m_tables.Begin(); it.IsValid(); ++it)
                it->contentChanged = false;
            m_tables.changed = false;
        }
    }
    if ((hint & HintOttManifest) != 0)
        ClearTreeChanged(m_ottTree);
    if ((hint & HintPids) != 0)
        ClearTreeChanged(m_pidTree);
    if ((hint & HintServices) != 0)
        ClearTreeChanged(m_servicesTree);
}

void DocumentTrees::Refresh(std::uint32_t hint, const std::function<void(std::uint32_t)>& updateAllViews)
{
    // The order matters. The views must copy the trees inside updateAllViews, because ClearShown
    // wipes the change flags as soon as that call returns; a view that copied later would find
    // nothing marked as changed. Without a callback the trees are still rebuilt and their flags
    // cleared.
    hint = RebuildTrees(hint);
    if (updateAllViews)
        updateAllViews(hint);
    ClearShown(hint);
}

// ---- texts ------------------------------------------------------------------------------------------

std::u16string DocumentTrees::PidText(std::int32_t pid) const
{
    // The hexadecimal form is padded to four digits, so PID 256 gives "0x0100" and PID 8191 gives
    // "0x1FFF". In decimal there is no padding.
    return m_settings.hexPids ? FormatWide(u"0x%0*X", 4, pid) : FormatWide(u"%d", pid);
}

std::u16string DocumentTrees::ProgramNumberText(std::int32_t number) const
{
    return m_settings.hexProgramNumbers ? FormatWide(u"0x%0*X", 4, number) : FormatWide(u"%d", number);
}

std::u16string DocumentTrees::GetPidTableNames(const Pid& pid) const
{
    // Exact names need both the list of table ids and a decoder. If either is missing, the names
    // come from the coarser type mask and the media standard.
    if (pid.tableIds.empty() || m_decoder == nullptr)
        return FormatPidTableTypes(pid.tableMask, m_settings.mediaStandard);
    return JoinTableNames(*m_decoder, pid.tableIds, false);
}

std::u16string DocumentTrees::CaSystemName(std::int32_t id) const
{
    if (m_decoder == nullptr)
        return {};
    // The lookup uses the decoder's own standard rather than the mediaStandard setting. Callers
    // take an empty result as "unknown" and then show the bare number.
    const TableDecoder::TextFormat* name = m_decoder->FindValueString(u"CA_system_ID", id, m_decoder->m_standard);
    return name != nullptr ? name->text : std::u16string();
}

std::u16string DocumentTrees::PidHeading() const
{
    std::u16string heading =
        m_settings.t2miPlp >= 0 ? FormatWide(u"T2-MI PLP %d PID Info", m_settings.t2miPlp) : std::u16string(u"PID Info");
    if (!m_settings.inputTitle.empty())
        heading = m_settings.inputTitle + u" - " + heading;
    return heading;
}

// ---- PID tree ---------------------------------------------------------------------------------------

void DocumentTrees::BuildPidInfoTree()
{
    GenTreeItem rootItem = MakeHeadingItem(kPidRootKey, PidHeading(), {}, {});
    rootItem.m_image = kIconHeading;
    rootItem.m_flags |= GenTreeItem::FlagShowExpanded;
    GenTreeNode* root = m_pidTree.SetRoot(rootItem);
    int count = 0;
    for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid) {
        Pid& record = m_pids[pid];
        // A PID gets a line when packets were seen or when it has a known role. A PID that is
        // referenced but absent is thus listed too, mostly with the "absent" icon.
        if (!record.present && record.kind == 0)
            continue;
        AddPidNode(*root, record);
        ++count;
    }
    // The count can only be written after the loop, so the root item is edited in place.
    // MarkChanged below makes that edit visible to the views, and it runs for an empty tree as
    // well.
    if (count > 0)
        root->Item().m_column[2].m_text = FormatWide(u"  (%d)", count);
    root->MarkChanged();
}

// Chooses type and icon by the first matching case: null packets, the ISDB layer case, elementary
// stream, conditional access, then tables or unreferenced. The order decides for PIDs with several
// kind bits; one marked both elementary stream and CA is shown as a stream. typeText is
// overwritten, so its earlier content does not matter.
GenTreeNode* DocumentTrees::AppendPidLine(GenTreeNode& parent, const Pid& pid, std::u16string& typeText)
{
    typeText = u"Unknown";
    const std::int32_t number = static_cast<std::int32_t>(pid.pid);
    const std::int32_t standard = m_settings.mediaStandard;
    std::int32_t icon = kIconNoIcon;
    if (number == kNullPid) {
        typeText = u"Null packets";
        icon = kIconNullPackets;
    } else if (m_settings.isdbLayerMode && pid.isdbLayerFlags == 0x20) {
        typeText = u"IIP";
        icon = kIconTablePid;
    } else if ((pid.kind & Pid::kKindElementaryStream) != 0) {
        // Tables actually seen on the PID take precedence over its stream type for the text,
        // though the icon still follows the stream type.
        if ((pid.kind & Pid::kKindTables) != 0 && pid.tableMask != 0) {
            typeText = GetPidTableNames(pid);
        } else {
            std::int32_t kind = static_cast<std::int32_t>(pid.privateDataKind);
            // PIDs on which T2-MI was detected get that kind only when the record has no
            // descriptor kind of its own.
            if (kind == 0 && m_settings.t2miPids.count(number) != 0)
                kind = kDescriptorKindT2mi;
            typeText = GetStreamTypeLongName(pid.streamType, pid.streamId, kind, standard);
        }
        icon = pid.present ? GetStreamTypeIcon(pid.streamType, static_cast<std::int32_t>(pid.privateDataKind), standard)
                           : kIconAbsent;
    } else if ((pid.kind & Pid::kKindCa) != 0) {
        typeText = pid.caKind == 1 ? u"ECM" : pid.caKind == 2 ? u"EMM" : u"Unknown";
        icon = !pid.present ? kIconAbsent : (pid.caKind == 1 || pid.caKind == 2) ? kIconCa : kIconNoIcon;
    } else {
        icon = kIconUnreferenced;
        if ((pid.kind & Pid::kKindTables) != 0) {
            typeText = GetPidTableNames(pid);
            icon = !pid.present ? kIconAbsent : pid.tableMask == kTableTypeEcm ? kIconCa : kIconTablePid;
        }
    }
    icon = ScrambledIcon(icon, pid.scrambled);

    std::u16string label = PidText(number);
    if (m_settings.isdbLayerMode)
        label = FormatWide(u"(%s) ", FormatIsdbLayers(pid.isdbLayerFlags).c_str()) + label;
    GenTreeItem item = MakeGreenLabelValueExtraItem(label, typeText, RateDetail(pid.bitRate, pid.share));
    item.m_image = icon;
    item.m_userValue = number;
    item.m_flags = (item.m_flags & ~(kMenuPage | kMenuTeletext)) | kMenuPid;
    // The PID number alone identifies the line across rebuilds. Rates and type texts change all
    // the time, and with them in the key the line would not be recognised as the same one.
    item.m_keyMask = GenTreeItem::KeyUserValue;
    return parent.AppendChild(item);
}

void DocumentTrees::AddCaSystemLine(GenTreeNode& line, const Pid& pid)
{
    const std::int32_t id = pid.caSystemId;
    const std::u16string name = CaSystemName(id);
    std::u16string value;
    if (!name.empty()) {
        // Edits the type column of a line already appended, for example "ECM" to "ECM (name)". The
        // caller's separate type string keeps the short form. An unknown system adds nothing here
        // and shows only the number, so id 256 gives "0x0100".
        line.Item().m_column[1].m_text += u" (" + name + u")";
        value = FormatWide(u"0x%04X (%s)", id, name.c_str());
    } else {
        value = FormatWide(u"0x%04X", id);
    }
    line.AddChild(MakeLabelValueExtraItem(u"CA System ID:", value));
}

// Builds one of two layouts. MPEG-H audio PIDs get a compact "PID Info" group followed by the
// audio presentation, and the method returns early without the "Type:" and stream ID lines. Other
// PIDs get the measurements directly below their line.
void DocumentTrees::AddPidNode(GenTreeNode& root, Pid& pid)
{
    std::u16string typeText;
    GenTreeNode* line = AppendPidLine(root, pid, typeText);
    if ((pid.kind & Pid::kKindCa) != 0 && pid.caSystemId != -1)
        AddCaSystemLine(*line, pid);

    const bool grouped = pid.pid != static_cast<std::uint32_t>(kNullPid) && pid.audioValid &&
                         (pid.audio.flags & AudioEsInfo::kMpegH) != 0;
    if (grouped) {
        std::u16string detail =
            FormatWide(u"  %s %s", FormatBitrate(pid.bitRate).c_str(), FormatPercent(pid.share).c_str());
        if (pid.ccErrors > 0)
            detail += u"  \u008BbE22000;CC";
        // Replaces the bracketed rate text that AppendPidLine wrote, because this layout has no
        // separate bitrate lines and shows continuity errors in the heading line.
        line->Item().m_column[2].m_text = detail;
        std::u16string summary = pid.hasPcr ? u"PCRs" : u"No PCRs";
        if (pid.scrambled != 0)
            summary += u", scrambled";
        GenTreeNode* info = line->AddChild(MakeLabelValueExtraItem(u"PID Info", summary));
        AddPidPcrLinesCompact(*info, pid);
        AddPidScrambledLineCompact(*info, pid);
        AddPidCcErrorsLineCompact(*info, pid);
        AddPidBitrateRangeLine(*info, pid);
        AddPidTmccLayerLineCompact(*info, pid, m_settings.isdbLayerMode);
        if (m_esDetail != nullptr) {
            // The audio presentation needs only the configuration checked above, whereas the
            // packet detail exists only once esDetail is set, hence the second test.
            m_esDetail->PresentAudio(*line, pid);
            if (pid.esDetail)
                m_esDetail->PresentDetail(*line, pid, m_settings.streamTime);
        }
        return;
    }

    AddPidBitrateLines(*line, pid);
    // Null packets carry no stream, so elementary stream, PCR, scrambling and continuity lines are
    // skipped for them; rate and type remain.
    if (pid.pid != static_cast<std::uint32_t>(kNullPid)) {
        AddPidEsInfoLines(*line, pid, m_esDetail);
        AddPidPcrLines(*line, pid, true);
        AddPidScrambledLine(*line, pid);
        AddPidCcErrorsLine(*line, pid);
    }
    line->AddChild(MakeLabelValueExtraItem(u"Type:", typeText));
    AddPidStreamIdLine(*line, pid);
    AddPidTmccLayerLine(*line, pid, m_settings.isdbLayerMode);
    // Pages are added only for an unscrambled teletext PID, and the callback is tested because an
    // empty std::function would throw when called.
    if (pid.scrambled == 0 && IsTeletextPid(pid.streamType, pid.privateDataKind) && m_teletextPages)
        m_teletextPages(*line, pid);
}

// ---- services tree ------------------------------------------------------------------------------------

void DocumentTrees::BuildServicesTree()
{
    GenTreeItem rootItem = MakeHeadingItem(kServicesRootKey, u"Services", {}, {});
    rootItem.m_image = kIconServices;
    rootItem.m_flags |= GenTreeItem::FlagRefuseExpandAll;
    GenTreeNode* root = m_servicesTree.SetRoot(rootItem);
    // An empty database still gives a root with the real services key, plus one explanatory line
    // and no count.
    if (m_services.Size() == 0) {
        root->AddChild(MakeValueOnlyItem(u"No services found"));
    } else {
        int count = 0;
        for (auto it = m_services.Begin(); it.IsValid(); ++it) {
            AddServiceNode(*root, *it);
            ++count;
        }
        root->Item().m_column[2].m_text = FormatWide(u"  (%d)", count);
    }
    root->MarkChanged();
}

GenTreeNode* DocumentTrees::AppendServiceLine(GenTreeNode& root, const Service& service)
{
    std::u16string label = service.name;
    std::u16string value;
    if (label.empty()) {
        label = u"Program:";
        value = ProgramNumberText(service.programNumber);
    }
    std::uint64_t bitRate = 0;
    double share = 0;
    bool scrambled = false;
    // Adds up the components that are present: 4000000 and 192000 bit/s give 4192000 for the
    // service. Out-of-range PIDs are skipped before they can index the database. A component
    // counts as scrambled if its packets are, or if it merely lists a CA system, even while its
    // PID is absent.
    for (const ServiceComponent& component : service.components) {
        if (component.pid < 0 || component.pid > kMaxPid)
            continue;
        const Pid& pid = m_pids[static_cast<std::size_t>(component.pid)];
        if (pid.present) {
            bitRate += pid.bitRate;
            share += pid.share;
            scrambled = scrambled || pid.scrambled != 0;
        }
        scrambled = scrambled || !component.caSystems.empty();
    }

    std::int32_t icon = kIconNoIcon;
    // ATSC service types have their own icon mapping, while the three other known standards share
    // GetServiceTypeIcon. An unknown standard keeps the neutral icon.
    switch (m_settings.mediaStandard) {
    case 0:
    case 2:
    case 3:
        icon = GetServiceTypeIcon(service.serviceType);
        break;
    case 1:
        icon = service.serviceType == 1 || service.serviceType == 2 ? 33
               : service.serviceType == 3                            ? 35
               : service.serviceType == 4                            ? 43
                                                                     : kIconNoIcon;
        break;
    default:
        break;
    }
    if (scrambled)
        icon = GetStateIcon(icon, 1);

    GenTreeItem item = MakeGreenLabelValueExtraItem(label, value, RateDetail(bitRate, share));
    item.m_image = icon;
    item.m_keyMask = GenTreeItem::KeyUserValue;
    item.m_flags = (item.m_flags & ~(kMenuPage | kMenuPid)) | kServiceLineBits;
    // The program number is the line's identity, so a service keeps its place on screen when its
    // name arrives later and replaces the "Program:" label.
    item.m_userValue = service.programNumber;
    return root.AppendChild(item);
}

void DocumentTrees::AddServiceNode(GenTreeNode& root, const Service& service)
{
    GenTreeNode* line = AppendServiceLine(root, service);
    // Several components often share one ECM PID. The set keeps each PID once and in ascending
    // order, so the lines below do not depend on the order of the components.
    std::set<std::int32_t> ecmPids;
    for (const ServiceComponent& component : service.components) {
        AddComponentNode(*line, component);
        for (const CaSystem& ca : component.caSystems)
            ecmPids.insert(ca.caPid);
    }
    for (std::int32_t ecmPid : ecmPids) {
        // An ECM PID is shown through a component holding nothing but the PID; AppendComponentLine
        // then takes type and icon from the PID record when that is marked as CA.
        ServiceComponent ecm;
        ecm.pid = ecmPid;
        AddComponentNode(*line, ecm);
    }
    line->AddChild(MakeLabelValueExtraItem(u"Program:", ProgramNumberText(service.programNumber)));
    if (service.sourceId != -1)
        line->AddChild(MakeLabelValueExtraItem(u"Source ID:", service.sourceId));
    if (service.majorChannel != -1 && service.minorChannel != -1) {
        // Major numbers whose upper six of ten bits are all ones encode a one-part channel number:
        // the low four bits extend the minor number. Major 1009 (0x3F1) with minor 5 gives 1 *
        // 1024 + 5 = 1029.
        if ((service.majorChannel & 0x3F0) == 0x3F0) {
            line->AddChild(
                MakeLabelValueExtraItem(u"CH Number:", (service.majorChannel & 0xF) * 1024 + service.minorChannel));
        } else {
            line->AddChild(MakeLabelValueExtraItem(u"Major CH Number:", service.majorChannel));
            line->AddChild(MakeLabelValueExtraItem(u"Minor CH Number:", service.minorChannel));
        }
    }
    // A PMT or PCR PID with the ISDB-T layers of its packets in front, in layer mode.
    auto layeredPid = [&](std::int32_t pid) {
        std::u16string text = PidText(pid);
        // The range check protects the database access, since the PID may be -1 or otherwise
        // invalid; the number itself is still shown, without layers.
        if (m_settings.isdbLayerMode && pid >= 0 && pid <= kMaxPid)
            text = FormatWide(u"(%s)", FormatIsdbLayers(m_pids[static_cast<std::size_t>(pid)].isdbLayerFlags).c_str()) +
                   text;
        return text;
    };
    line->AddChild(MakeLabelValueExtraItem(u"PMT PID:", layeredPid(service.pmtPid)));
    if (service.pcrPid != -1) {
        const bool ncr = m_settings.mediaStandard == 2 && service.ncr;
        GenTreeNode* pcrLine =
            line->AddChild(MakeLabelValueExtraItem(ncr ? u"NCR PID:" : u"PCR PID:", layeredPid(service.pcrPid)));
        // The line appears for any value but -1, yet PCR details need a PID that can index the
        // database and on which a PCR was really found.
        if (service.pcrPid >= 0 && service.pcrPid <= kMaxPid) {
            const Pid& pcr = m_pids[static_cast<std::size_t>(service.pcrPid)];
            if (pcr.hasPcr)
                AddPidPcrLines(*pcrLine, pcr, false);
        }
    }
    if (!service.provider.empty())
        line->AddChild(MakeLabelValueExtraItem(u"Provider:", service.provider));
}

// Indexes the PID database without a check, so component.pid must lie in 0 to 8191.
// AddComponentNode makes sure of that before calling.
GenTreeNode* DocumentTrees::AppendComponentLine(GenTreeNode& serviceLine, const ServiceComponent& component)
{
    const Pid& pid = m_pids[static_cast<std::size_t>(component.pid)];
    const std::int32_t standard = m_settings.mediaStandard;
    const std::int32_t descriptorKind = static_cast<std::int32_t>(component.privateDataKind);
    std::int32_t icon = kIconAbsent;
    if (pid.present) {
        // An exact match means tables and nothing else. A PID that carries tables next to another
        // role falls through to the CA or stream type icon.
        if (pid.kind == Pid::kKindTables)
            icon = kIconTablePid;
        else if ((pid.kind & Pid::kKindCa) != 0)
            icon = pid.caKind == 1 || pid.caKind == 2 ? kIconCa : kIconNoIcon;
        else
            icon = GetStreamTypeIcon(component.streamType, descriptorKind, standard);
    }
    icon = ScrambledIcon(icon, pid.scrambled);

    std::u16string label = PidText(component.pid);
    if (m_settings.isdbLayerMode)
        label = FormatWide(u"(%s)", FormatIsdbLayers(pid.isdbLayerFlags).c_str()) + label;
    std::u16string typeText;
    // The text mostly follows the icon's cases, but a PID mixing tables with a stream is named
    // after its tables once some were seen. Otherwise the stream type declared by the service is
    // used, with the stream ID taken from the PID record.
    if (pid.kind == Pid::kKindTables)
        typeText = GetPidTableNames(pid);
    else if ((pid.kind & Pid::kKindCa) != 0)
        typeText = pid.caKind == 1 ? u"ECM" : pid.caKind == 2 ? u"EMM" : u"Unknown";
    else if ((pid.kind & Pid::kKindTables) != 0 && pid.tableMask != 0)
        typeText = GetPidTableNames(pid);
    else
        typeText = GetStreamTypeLongName(component.streamType, pid.streamId, descriptorKind, standard);

    GenTreeItem item = MakeGreenLabelValueExtraItem(label, typeText, RateDetail(pid.bitRate, pid.share));
    item.m_image = icon;
    item.m_keyMask = GenTreeItem::KeyUserValue;
    item.m_flags = (item.m_flags & ~(kMenuPage | kMenuTeletext)) | kMenuPid;
    item.m_userValue = component.pid;
    return serviceLine.AppendChild(item);
}

void DocumentTrees::AddComponentNode(GenTreeNode& serviceLine, const ServiceComponent& component)
{
    // Components with an invalid PID are dropped silently, as they are in the rate sum of the
    // service line.
    if (component.pid < 0 || component.pid > kMaxPid)
        return;
    Pid& pid = m_pids[static_cast<std::size_t>(component.pid)];
    GenTreeNode* line = AppendComponentLine(serviceLine, component);
    line->AddChild(MakeLabelValueExtraItem(u"PID:", PidText(component.pid)));
    AddPidBitrateLines(*line, pid);
    AddPidEsInfoLines(*line, pid, m_esDetail);
    if ((pid.kind & Pid::kKindCa) != 0 && pid.caSystemId != -1)
        AddCaSystemLine(*line, pid);
    // These are the CA systems the service declares for the component, each with its ECM PID
    // beneath. The line before them concerns the PID's own role as a CA carrier.
    for (const CaSystem& ca : component.caSystems) {
        const std::u16string name = CaSystemName(ca.caSystemId);
        const std::u16string value = name.empty() ? FormatWide(u"0x%04X", ca.caSystemId)
                                                  : FormatWide(u"0x%04X (%s)", ca.caSystemId, name.c_str());
        GenTreeNode* caLine = line->AddChild(MakeLabelValueExtraItem(u"CA System ID:", value));
        caLine->AddChild(MakeLabelValueExtraItem(u"ECM PID:", PidText(ca.caPid)));
    }
    AddPidStreamIdLine(*line, pid);
    AddPidTmccLayerLine(*line, pid, m_settings.isdbLayerMode);
    if (pid.scrambled == 0 && IsTeletextPid(component.streamType, component.privateDataKind) && m_teletextPages)
        m_teletextPages(*line, pid);
}
