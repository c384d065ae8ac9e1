/*
 * Builds a fresh local GenTree for an update from the bound document data and hands it to the
 * mirror. The root comes first, then copies of the modulation, services and table trees are
 * appended to it. While the view is hidden, updates shrink to one pending flag, which SetActive
 * later turns into a forced update. Expanding a table line or changing the standard alters the
 * table decoder under the lock first, then asks for a rebuild.
 */
#include "Quillonview/infotrees/TsInfoViewLogic.h"

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

namespace {

// Keeps the top bit and the low 16 bits, so bits 16 to 30 do not affect the match: 0x80050001
// masks to 0x80000001.
constexpr std::uint32_t kPopulateKindMask = 0x8000FFFFu;
constexpr std::uint32_t kTeletextPagesLine = 0x80000001u;
constexpr std::uint32_t kTeletextMagazineLine = 0x80000002u;

}  // namespace

TsInfoViewLogic::TsInfoViewLogic(GenTreeMirror& mirror, Binding binding)
    : m_mirror(mirror), m_binding(std::move(binding))
{
}

std::unique_lock<std::recursive_mutex> TsInfoViewLogic::Lock()
{
    // Without a mutex the returned lock owns nothing and unlocks nothing, so callers hold it the
    // same way in both cases.
    return m_binding.mutex != nullptr ? std::unique_lock<std::recursive_mutex>(*m_binding.mutex)
                                      : std::unique_lock<std::recursive_mutex>();
}

void TsInfoViewLogic::BuildRoot(GenTree& tree)
{
    const std::int32_t plp = m_binding.trees->Settings().t2miPlp;
    // PLP 0 counts as a real one and gives "T2-MI PLP 0 Transport Stream"; only a negative number
    // gives the plain heading.
    const std::u16string heading =
        plp >= 0 ? FormatWide(u"T2-MI PLP %d Transport Stream", plp) : std::u16string(u"Transport Stream");
    const std::int32_t tsId = m_binding.tsInfo->transportStreamId;
    // An id of -1 leaves the value empty, while 0 is shown as "0".
    GenTreeItem root = MakeHeadingItem(kRootKey, heading, tsId != -1 ? FormatWide(u"%d", tsId) : std::u16string(), {});
    root.m_image = 0;
    root.m_flags |= GenTreeItem::FlagShowExpanded;
    tree.SetRoot(root);
}

void TsInfoViewLogic::AppendModulation(GenTreeNode& root)
{
    if (const GenTree* modulation = m_binding.trees->ModulationSubtree())
        root.AppendTreeCopy(*modulation);
}

// Takes no lock itself; OnUpdate calls it with the lock held. BuildRoot has to run first because
// everything else hangs below the root it sets.
void TsInfoViewLogic::BuildTree(GenTree& tree)
{
    BuildRoot(tree);
    GenTreeNode& root = *tree.GetRoot();
    AppendModulation(root);
    root.AppendTreeCopy(m_binding.trees->ServicesTree());
    if (GenTreeNode* decoded = m_tables.DisplayRoot()) {
        root.AppendTreeCopy(m_tables.Decoder().m_tree);
        // Cleared after the copy is taken, so each call, whoever makes it, uses up the marks on
        // the decoder's own tree.
        decoded->ClearChanged();
    } else {
        root.AppendTreeCopy(m_binding.trees->TablesPlaceholder());
    }
}

void TsInfoViewLogic::OnInitialUpdate(const TableDecoder::Mp2TableDecoder* applicationDecoder)
{
    if (applicationDecoder != nullptr)
        m_tables.CopyTemplates(*applicationDecoder);
    GenTree tree;
    {
        auto lock = Lock();
        BuildRoot(tree);
        AppendModulation(*tree.GetRoot());
    }
    GenTreeNode& root = *tree.GetRoot();
    root.AppendTreeCopy(m_binding.trees->ServicesTree());
    if (GenTreeNode* placeholder = root.AppendTreeCopy(m_binding.trees->TablesPlaceholder()))
        placeholder->MarkChanged();
    m_mirror.SetTree(tree, true);
}

void TsInfoViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & (kHintServices | kHintTables)) == 0)
        return;
    if (!m_active) {
        // The hint itself is not kept; SetActive asks for services and tables together instead.
        m_updatePending = true;
        return;
    }
    GenTree tree;
    const AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : AdapterStatus{};
    if (adapter.state >= 2 && adapter.state <= 4) {
        GenTreeItem root = MakeHeadingItem(kAdapterRootKey, u"Transport Stream", {}, {});
        root.m_image = 0;
        root.m_flags |= GenTreeItem::FlagShowExpanded;
        tree.SetRoot(root)->AddChild(MakeValueOnlyItem(adapter.text));
        m_mirror.SetTree(tree, true);
        // Leaves m_updatePending as it is, so a pending update still forces the next full tree.
        return;
    }
    {
        auto lock = Lock();
        // Must precede BuildTree, which copies what the decoder holds by then, and must see the
        // pending flag before it is reset below.
        m_tables.Sync(*m_binding.tables, *m_binding.tsInfo, m_updatePending);
        BuildTree(tree);
    }
    const bool forced = m_updatePending;
    m_updatePending = false;
    m_mirror.SetTree(tree, forced);
}

void TsInfoViewLogic::SetActive(bool active)
{
    // Set before the call below, or OnUpdate would take the view for hidden and merely set the
    // flag again.
    m_active = active;
    if (active && m_updatePending)
        OnUpdate(kHintServices | kHintTables);
}

void TsInfoViewLogic::OnNodeExpanded(const ShadowNode& shadow)
{
    bool rebuild = false;
    {
        auto lock = Lock();
        rebuild = m_tables.OnTableLineExpanded(shadow.m_item, shadow.m_expanded, *m_binding.tsInfo);
    }
    if (!rebuild)
        return;
    // The tree control is inside its expanding notification for this very line: the rebuild
    // runs once that has returned.
    auto update = [this] {
        if (m_binding.updateAllViews)
            m_binding.updateAllViews(kHintTables);
        else
            OnUpdate(kHintTables);
    };
    // Without a post function no rebuild is run from here. The call captures this, so the poster
    // must not run it after this object is gone.
    if (m_binding.post)
        m_binding.post(update);
}

int TsInfoViewLogic::PopulateNode(GenTreeNode& node, bool, bool)
{
    const std::uint32_t kind = node.Item().m_flags & kPopulateKindMask;
    if (kind != kTeletextPagesLine && kind != kTeletextMagazineLine)
        return 0;
    if (m_populateTeletext)
        m_populateTeletext(node);
    // Reports the line as handled even when no teletext filler is set.
    return 1;
}

bool TsInfoViewLogic::AllowExpandAll(const ShadowNode* selected)
{
    // Walks from the selected line towards the root, and the first flag met decides: an allowing
    // parent wins over a refusing grandparent. A line carrying both flags refuses, and a null
    // selection does too.
    for (const ShadowNode* line = selected; line != nullptr; line = line->m_parent) {
        if ((line->m_item.m_flags & GenTreeItem::FlagRefuseExpandAll) != 0)
            return false;
        if ((line->m_item.m_flags & GenTreeItem::FlagAllowExpandAll) != 0)
            return true;
    }
    return false;
}

void TsInfoViewLogic::OnOptionsChanged(std::int32_t oldStandard, std::int32_t oldVariant, std::int32_t newStandard,
                                       std::int32_t newVariant, bool forced)
{
    if (!forced && oldStandard == newStandard && oldVariant == newVariant)
        return;
    {
        auto lock = Lock();
        m_tables.ChangeStandard(newStandard, newVariant);
    }
    // Runs after the lock is released and takes it again itself; on a hidden view it only leaves
    // the update pending.
    OnUpdate(kHintTables);
}
