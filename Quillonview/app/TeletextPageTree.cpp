/*
 * Builds the teletext part of an information tree in stages, from the pages held in a PID's
 * decoder. AddPagesNode adds a line with a placeholder child, and PopulateNode later replaces that
 * child with magazines, then a magazine's placeholder with pages and sub-pages. The stages share
 * no state except the node: its flags tell which stage is due, and its user value carries the PID
 * and magazine. The decoder map is read throughout, so it must not change during a call.
 */
#include "Quillonview/app/TeletextPageTree.h"

#include "Quillonview/app/DocTreeItems.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

#include <vector>

namespace TeletextPageTree {

namespace {

constexpr std::uint32_t kMenuPage = GenTreeItem::FlagDocumentMenuPage;
constexpr std::uint32_t kMenuSection = 0x00020000u;
constexpr std::uint32_t kMenuPid = GenTreeItem::FlagDocumentMenuPid;
constexpr std::int32_t kPageImage = 37;

// Returns a borrowed pointer, or null when the PID has no decoder; the map keeps ownership.
const Teletext::ZQTeletext* FindStore(const Teletext::TtDecoderMap& decoders, std::int32_t pid)
{
    auto it = decoders.Decoders().find(pid);
    return it == decoders.Decoders().end() ? nullptr : it->second.get();
}

void DeleteChildren(GenTreeNode& node)
{
    // Works on a copy of the child list, because RemoveChild alters the node's own list during the
    // loop. A child is detached before it is deleted, so the parent never keeps a dangling
    // pointer.
    const std::vector<GenTreeNode*> children = node.Children();
    for (GenTreeNode* child : children) {
        node.RemoveChild(child);
        delete child;
    }
}

GenTreeItem PageItem(std::u16string_view label, const PageRef& ref)
{
    GenTreeItem item;
    item.m_image = kPageImage;
    item.m_column[0] = {std::u16string(label), true, GenTreeColour::Value};
    item.m_column[1] = {u"", true, GenTreeColour::Value};
    item.m_column[2] = {u"", false, GenTreeColour::Value};
    item.m_keyMask = GenTreeItem::KeyLabel | GenTreeItem::KeyUserValue;
    item.m_flags = (GenTreeItem::FlagLabelValueLine | kMenuPage) & ~(kMenuSection | kMenuPid);
    item.m_userValue = EncodeUserValue(ref);
    return item;
}

// Shows tenths of a second, cut off and not rounded: 12345 ms gives "12.3 s". Zero is shown as
// "-".
void AppendTime(GenTreeNode& under, const char16_t* label, std::uint32_t ms)
{
    if (ms == 0)
        under.AppendChild(MakeLabelValueExtraItem(label, u"-"));
    else
        under.AppendChild(MakeLabelValueExtraItem(label, TempString(u"%d.%d s", static_cast<int>(ms / 1000),
                                                                    static_cast<int>((ms % 1000) / 100))));
}

// Refills a magazine line from scratch, so a repeated call leaves no duplicates. The store's keys
// hold the magazine in the top byte, the page in the next and the sub-page in the lowest; being
// sorted, they bring the sub-pages of one page together.
void PopulateMagazine(GenTreeNode& node, const Teletext::TtDecoderMap& decoders)
{
    DeleteChildren(node);
    const PageRef line = DecodeUserValue(node.Item().m_userValue);
    const Teletext::ZQTeletext* store = FindStore(decoders, line.pid);
    const std::uint32_t magazine = static_cast<std::uint32_t>(line.magazine);
    bool walked = false;
    if (store != nullptr) {
        GenTreeNode* pageNode = nullptr;
        std::uint32_t previousPage = 0xFFFFFFFFu;
        int subpageLines = 0;
        bool firstHadNoSubpage = false;
        // Writes the finished page's count, which is known only when the next page starts or the
        // walk ends. An entry with sub-page 0 gets no line of its own but is counted: sub-pages 0,
        // 1 and 2 make two lines and the text "(3)". A page without sub-page lines shows no count.
        auto closePage = [&] {
            if (pageNode != nullptr && subpageLines > 0)
                pageNode->Item().m_column[2].m_text =
                    std::u16string(u"  ") + TempString(u"(%d)", subpageLines + (firstHadNoSubpage ? 1 : 0)).c_str();
        };
        // For magazine 1 the walk starts at the first key from 0x01000000 and stops when the top
        // byte is no longer 1. Magazine 8 is matched as 8, as DecodeUserValue turns the stored 0
        // back into 8.
        for (auto it = store->pages.lower_bound(magazine << 24); it != store->pages.end() && (it->first >> 24) == magazine; ++it) {
            walked = true;
            const std::uint32_t pageValue = it->first >> 16;
            const int subpage = static_cast<int>(it->first & 0xFF);
            if (pageValue != previousPage) {
                closePage();
                previousPage = pageValue;
                firstHadNoSubpage = subpage == 0;
                subpageLines = 0;
                PageRef ref = line;
                ref.page = static_cast<std::int32_t>(pageValue & 0xFF);
                ref.subpage = 127;
                ref.allSubpages = true;
                pageNode = node.AppendChild(PageItem(TempString(u"%X", pageValue).view(), ref));
            }
            // The times go under the page line itself for sub-page 0, and under the sub-page's own
            // line otherwise.
            GenTreeNode* timesUnder = pageNode;
            if (subpage != 0) {
                PageRef ref = line;
                ref.page = static_cast<std::int32_t>(pageValue & 0xFF);
                ref.subpage = subpage & 0x7F;
                ref.allSubpages = false;
                timesUnder = pageNode->AppendChild(PageItem(TempString(u"%X.%X", pageValue, subpage).view(), ref));
                ++subpageLines;
            }
            AppendTime(*timesUnder, u"Display time:", it->second.displayTimeMs);
            AppendTime(*timesUnder, u"Cycle time:", it->second.cycleTimeMs);
        }
        closePage();
    }
    // No decoder or no page in this magazine still yields one line. Its sub-page 123 with
    // allSubpages set marks it as carrying no page, so selecting it does nothing.
    if (!walked) {
        PageRef ref = line;
        ref.page = 0;
        ref.subpage = 123;
        ref.allSubpages = true;
        node.AppendChild(PageItem(u"  -", ref));
    }
}

void PopulatePages(GenTreeNode& node, const Teletext::TtDecoderMap& decoders)
{
    DeleteChildren(node);
    // The "Pages" line's user value is the bare PID, unlike the packed reference on the lines
    // below it.
    const std::int32_t pid = static_cast<std::int32_t>(node.Item().m_userValue & 0x1FFF);
    const Teletext::ZQTeletext* store = FindStore(decoders, pid);
    for (std::uint32_t m = 1; m <= 8; ++m) {
        int count = 0;
        if (store != nullptr) {
            // Counts stored entries, not distinct pages: 100.1 and 100.2 add two.
            for (auto it = store->pages.lower_bound(m << 24); it != store->pages.end() && (it->first >> 24) == m; ++it)
                ++count;
        }
        GenTreeItem item = MakeLabelValueItem(TempString(u"Magazine %d", static_cast<int>(m)).view(),
                                              TempString(u"(%d)", count).view());
        item.m_keyMask = 9;
        // The old populate kind is cleared first, since or-ing a new kind onto leftover bits could
        // produce a different one.
        item.m_flags = ((item.m_flags & ~(kMenuSection | kMenuPid)) | kMenuPage | GenTreeItem::FlagPopulateOnDemand) &
                           ~GenTreeItem::PopulateKindMask;
        item.m_flags |= kPopulateMagazine;
        PageRef ref;
        ref.pid = pid;
        ref.magazine = static_cast<std::int32_t>(m);
        ref.subpage = 123;
        ref.allSubpages = true;
        item.m_userValue = EncodeUserValue(ref);
        GenTreeNode* magazine = node.AppendChild(item);
        // A placeholder until the line is filled; PopulateMagazine deletes it first.
        magazine->AppendChild(MakeLabelValueExtraItem(u"Dummy", u""));
    }
}

}  // namespace

std::int64_t EncodeUserValue(const PageRef& ref)
{
    // PID 0x100, magazine 1, page 0x23 and sub-page 127 pack to 0x7F246100, and allSubpages makes
    // that 0x17F246100. Magazine 8 is stored as 0 in its three bits. The low part is unsigned, so
    // a sub-page of 128 or more does not spill into bit 32 on widening.
    const std::uint32_t low = (static_cast<std::uint32_t>(ref.pid) & 0x1FFF) | ((static_cast<std::uint32_t>(ref.page) & 0xFF) << 13) |
                              ((static_cast<std::uint32_t>(ref.magazine) & 7) << 21) |
                              ((static_cast<std::uint32_t>(ref.subpage) & 0xFF) << 24);
    return static_cast<std::int64_t>(low) | (ref.allSubpages ? kAllSubpages : 0);
}

PageRef DecodeUserValue(std::int64_t value)
{
    PageRef ref;
    const std::uint32_t low = static_cast<std::uint32_t>(value);
    ref.pid = static_cast<std::int32_t>(low & 0x1FFF);
    ref.page = static_cast<std::int32_t>((low >> 13) & 0xFF);
    const int magazine = static_cast<int>((low >> 21) & 7);
    ref.magazine = magazine == 0 ? 8 : magazine;
    ref.subpage = static_cast<std::int32_t>((low >> 24) & 0xFF);
    ref.allSubpages = (value & kAllSubpages) != 0;
    return ref;
}

void AddPagesNode(GenTreeNode& parent, const Teletext::TtDecoderMap& decoders, std::int32_t pid)
{
    const Teletext::ZQTeletext* store = FindStore(decoders, pid);
    GenTreeItem item;
    if (store == nullptr) {
        item = MakeLabelValueExtraItem(u"Pages", u"  (empty)");
        item.m_column[1].m_text = u"  (empty)";
    } else {
        item = MakeLabelValueItem(u"Pages", TempString(u"(%d)", static_cast<int>(store->pages.size())).view());
    }
    // Keyed by the PID alone, so the changing page count is not part of the line's key.
    item.m_keyMask = GenTreeItem::KeyUserValue;
    item.m_flags = (item.m_flags & ~(kMenuPage | kMenuSection)) | kMenuPid;
    item.m_userValue = pid;
    if (store != nullptr) {
        item.m_flags = (item.m_flags & ~GenTreeItem::PopulateKindMask) | GenTreeItem::FlagPopulateOnDemand | kPopulatePages;
        parent.AppendChild(item)->AppendChild(MakeLabelValueExtraItem(u"Dummy magazine node", u""));
    } else {
        parent.AppendChild(item);
    }
}

bool PopulateNode(GenTreeNode& node, const Teletext::TtDecoderMap& decoders)
{
    // Both the on-demand flag and the kind have to match, so an ordinary line that merely has a
    // low bit set is not filled.
    const std::uint32_t flags = node.Item().m_flags & 0x8000FFFFu;
    if (flags == (GenTreeItem::FlagPopulateOnDemand | kPopulatePages)) {
        PopulatePages(node, decoders);
        return true;
    }
    if (flags == (GenTreeItem::FlagPopulateOnDemand | kPopulateMagazine)) {
        PopulateMagazine(node, decoders);
        return true;
    }
    return false;
}

}  // namespace TeletextPageTree
