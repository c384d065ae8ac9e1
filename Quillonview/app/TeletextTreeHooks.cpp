#include "Quillonview/app/TeletextTreeHooks.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/foundation/StreamTypeNames.h"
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

namespace {

// Whether the document's copy of the PID says it carries teletext.
bool CarriesTeletext(CQuillonviewDoc& doc, std::int32_t pid)
{
    if (pid < 0 || pid >= 0x1FFF)
        return false;
    std::lock_guard lock(doc.m_hMutex);
    const Pid& record = doc.m_pidDatabase[static_cast<std::size_t>(pid)];
    return (record.streamType & kStreamTypeMask) == 6 && record.privateDataKind == kDescriptorKindTeletext;
}

}  // namespace

bool SelectTeletextFromLine(CQuillonviewDoc& doc, const GenTreeItem& line)
{
    if ((line.m_flags & GenTreeItem::FlagDocumentMenuPage) != 0) {
        const TeletextPageTree::PageRef ref = TeletextPageTree::DecodeUserValue(line.m_userValue);
        return CarriesTeletext(doc, ref.pid) && SelectPageLine(doc, line.m_userValue);
    }
    if ((line.m_flags & GenTreeItem::FlagDocumentMenuPid) == 0)
        return false;
    const auto pid = static_cast<std::int32_t>(line.m_userValue & 0x1FFF);
    if (!CarriesTeletext(doc, pid))
        return false;
    {
        std::lock_guard lock(doc.m_hMutex);
        if (doc.m_teletextPid == pid)
            return false;
        doc.m_teletextPid = static_cast<std::uint16_t>(pid);
        doc.m_teletextPageKey = -1;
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
