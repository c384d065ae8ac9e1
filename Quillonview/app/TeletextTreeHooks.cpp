#include "Quillonview/app/TeletextTreeHooks.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/gentree/GenTreeItem.h"

namespace TeletextTreeHooks {

std::function<void(GenTreeNode&, std::int32_t)> PagesLine(CQuillonviewDoc& doc)
{
    return [&doc](GenTreeNode& line, std::int32_t pid) { doc.AddTeletextPagesNode(line, pid); };
}

std::function<void(GenTreeNode&)> Populate(CQuillonviewDoc& doc)
{
    return [&doc](GenTreeNode& line) { doc.PopulateTeletextNode(line); };
}

bool SelectPageLine(CQuillonviewDoc& doc, std::int64_t userValue)
{
    const TeletextPageTree::PageRef ref = TeletextPageTree::DecodeUserValue(userValue);
    // Magazine lines and the "  -" line carry no page.
    if (ref.allSubpages && ref.subpage == 123)
        return false;
    if (ref.pid <= 0 || ref.pid >= 0x1FFF)
        return false;
    const std::uint32_t page = (static_cast<std::uint32_t>(ref.magazine & 7) << 8) | (ref.page & 0xFF);
    const std::uint32_t number = (page & 0x700) == 0 ? page | 0x800 : page;
    {
        std::lock_guard lock(doc.m_hMutex);
        doc.m_teletextPid = static_cast<std::uint16_t>(ref.pid);
        // A page line asks for its first subpage, a subpage line for its own. The request goes
        // in the page key, which the window follows after it has bound the PID's decoder.
        const std::uint32_t subpage = ref.allSubpages ? 0xFFFFu : static_cast<std::uint32_t>(ref.subpage);
        doc.m_teletextPageKey = static_cast<std::int32_t>((number << 16) | subpage);
        doc.m_teletextNavigation = 0;
    }
    doc.UpdateAllViews(0x800);
    return true;
}

bool IsTeletextOnDemandLine(const GenTreeItem& line)
{
    const std::uint32_t kind = line.m_flags & (GenTreeItem::FlagPopulateOnDemand | GenTreeItem::PopulateKindMask);
    return kind == (GenTreeItem::FlagPopulateOnDemand | TeletextPageTree::kPopulatePages) ||
           kind == (GenTreeItem::FlagPopulateOnDemand | TeletextPageTree::kPopulateMagazine);
}

}  // namespace TeletextTreeHooks
