/*
 * Moves a window through one decoder's stored pages and keeps its composed picture current. Each
 * move derives a key from the current page, searches the ordered store around it and hands the
 * result to Take, which alone selects a page; the picture follows only when Compose or Tick runs.
 * Tick takes the change marks left by the snapshot copy. The current page is a raw pointer into
 * the store, so it is usable only while that entry exists, and binding forgets it.
 */
#include "Quillonview/teletext/ZQTeletextView.h"

namespace Teletext {

namespace {

// Key 0x01230004 gives page 0x123; the subpage index in the low half is dropped.
constexpr std::uint32_t PageOfKey(std::uint32_t key) { return (key >> 16) & 0xFFF; }

}  // namespace

bool IsDecimalKey(std::uint32_t key)
{
    const std::uint32_t page = PageOfKey(key);
    // Tests only the last two digits: 0x123 passes, 0x1A0 does not.
    return ((page >> 4) & 0xF) <= 9 && (page & 0xF) <= 9;
}

ZQTeletextView::ZQTeletextView() : composedPage(std::make_unique<TtComposedPage>())
{
    composer.pageSource = this;
    ResetLayoutFactors();
}

const TtPage* ZQTeletextView::GetPage(std::uint32_t key) const
{
    if (decoder == nullptr)
        return nullptr;
    // Pages of magazine 0 are filed as magazine 8, so key 0x00230000 is looked up as 0x08230000.
    if ((key & 0x0F000000) == 0)
        key |= 0x08000000;
    const auto it = decoder->pages.find(key);
    return it == decoder->pages.end() ? nullptr : &it->second;
}

const std::uint8_t* ZQTeletextView::GetMagazinePacket(int magazine, int designation) const
{
    if (decoder == nullptr || designation < 0 || designation > 15)
        return nullptr;
    const TtMagazinePackets& packets = decoder->magazinePackets[magazine & 7];
    // The mask tells a packet that was received from a slot that was never filled. The range test
    // above keeps the shift and the array index valid.
    if ((packets.mask & (1u << designation)) == 0)
        return nullptr;
    return packets.packets[designation];
}

void ZQTeletextView::Bind(ZQTeletext* newDecoder)
{
    decoder = newDecoder;
    currentPage = nullptr;
    currentKey = -1;
    composer.page = nullptr;
    // These keys were gathered for the old decoder's page; kept, they would make Tick look them up
    // in the new store.
    composer.requestedPages.clear();
    ResetLayoutFactors();
}

void ZQTeletextView::ResetLayoutFactors()
{
    TtComposedPage& page = *composedPage;
    page.verticalFill = 0.9;
    page.horizontalFill = 0.9;
    page.panelHorizontalFill = 0.97;
    page.minAspect = 4.0 / 3.0;
    page.maxAspect = 4.0 / 3.0;
    page.minPageHeight = 225;
}

std::uint32_t ZQTeletextView::CurrentPageKey() const
{
    // Stands for page 0x100, index 0, which gives the moves a starting position when nothing is
    // selected.
    if (currentPage == nullptr)
        return 0x1000000;
    std::uint32_t page = currentPage->page;
    // The page itself holds magazine 8 as 0, but its key does not: 0x023 with subpage 2 gives
    // 0x08230002.
    if (page < 0x100)
        page += 0x800;
    return (page << 16) | currentPage->subpageIndex;
}

bool ZQTeletextView::Take(Store::iterator it)
{
    // Refusing end() here lets the moves pass on a failed search directly, with the current page
    // unchanged.
    if (decoder == nullptr || it == decoder->pages.end())
        return false;
    currentPage = &it->second;
    currentKey = static_cast<std::int32_t>(it->first);
    return true;
}

// Steps back before it tests, so the starting position, which may be end(), is never the answer.
// The caller must have checked that a decoder is bound.
ZQTeletextView::Store::iterator ZQTeletextView::StepBack(Store::iterator from, std::uint32_t limit) const
{
    Store& store = decoder->pages;
    Store::iterator it = from;
    while (it != store.begin()) {
        --it;
        if (it->first < limit && IsDecimalKey(it->first))
            return it;
    }
    return store.end();
}

ZQTeletextView::Store::iterator ZQTeletextView::ForwardToDecimal(Store::iterator from) const
{
    Store& store = decoder->pages;
    while (from != store.end() && !IsDecimalKey(from->first))
        ++from;
    return from;
}

bool ZQTeletextView::PreviousKey()
{
    if (decoder == nullptr)
        return false;
    const std::uint32_t current = CurrentPageKey();
    // Steps through subpages and page numbers alike, so from the lowest subpage it goes on to the
    // previous page's highest.
    return Take(StepBack(decoder->pages.lower_bound(current), current));
}

bool ZQTeletextView::NextKey()
{
    if (decoder == nullptr)
        return false;
    return Take(ForwardToDecimal(decoder->pages.lower_bound(CurrentPageKey() + 1)));
}

bool ZQTeletextView::PreviousPage()
{
    if (decoder == nullptr)
        return false;
    // Using index 0 of the current page as the limit skips its own subpages. From 0x01230004 the
    // search may land on 0x01220003, the highest subpage of page 0x122, and the loop below then
    // walks down to its lowest.
    const std::uint32_t limit = PageOfKey(CurrentPageKey()) << 16;
    Store::iterator found = StepBack(decoder->pages.lower_bound(limit), limit);
    if (found == decoder->pages.end())
        return false;
    // Down to the lowest stored subpage of that page.
    while (found != decoder->pages.begin()) {
        Store::iterator before = std::prev(found);
        if (PageOfKey(before->first) != PageOfKey(found->first))
            break;
        found = before;
    }
    return Take(found);
}

bool ZQTeletextView::NextPage()
{
    if (decoder == nullptr)
        return false;
    // Starts at index 0 of the following number, so the first hit is the lowest stored subpage of
    // the next decimal page.
    const std::uint32_t next = (PageOfKey(CurrentPageKey()) + 1) << 16;
    return Take(ForwardToDecimal(decoder->pages.lower_bound(next)));
}

bool ZQTeletextView::PreviousSubpage()
{
    if (decoder == nullptr)
        return false;
    const std::uint32_t current = CurrentPageKey();
    Store::iterator found = StepBack(decoder->pages.lower_bound(current), current);
    // The search may run on into another page number; that counts as no further subpage, and the
    // current page stays.
    if (found == decoder->pages.end() || PageOfKey(found->first) != PageOfKey(current))
        return false;
    return Take(found);
}

bool ZQTeletextView::NextSubpage()
{
    if (decoder == nullptr)
        return false;
    const std::uint32_t current = CurrentPageKey();
    Store::iterator found = ForwardToDecimal(decoder->pages.lower_bound(current + 1));
    if (found == decoder->pages.end() || PageOfKey(found->first) != PageOfKey(current))
        return false;
    return Take(found);
}

bool ZQTeletextView::SelectPage(std::int16_t page16, std::int16_t subpage)
{
    if (decoder == nullptr)
        return false;
    const bool anyPage = page16 < 0;
    std::uint32_t page = anyPage ? 0x100u : static_cast<std::uint16_t>(page16);
    if ((page & 0xF00) == 0)
        page |= 0x800;
    // The mask removes the 0x1000 flag, which is not part of the number but allows another page of
    // the same magazine to be taken instead.
    std::uint32_t target = (page & 0xFFF) << 16;
    if (subpage >= 0)
        target += static_cast<std::uint32_t>(subpage);
    // Finds the exact key or the next one stored. With page 0x1123 and subpage -1, a store whose
    // next entry is 0x01250000 yields page 0x125, as both are in magazine 1.
    Store::iterator found = decoder->pages.lower_bound(target);
    if (found == decoder->pages.end())
        return false;
    const bool sameMagazineWanted = (page & 0x1000) != 0;
    const std::uint32_t wantedMagazine = (page >> 8) & 7;
    const std::uint32_t foundMagazine = (found->second.page >> 8) & 7;
    if (found->first != target) {
        const bool magazineMatch = sameMagazineWanted && foundMagazine == wantedMagazine;
        // A subpage asked for by number must exist exactly, unless the magazine flag permits a
        // substitute. Without a number, the first stored subpage will do.
        if (!magazineMatch && subpage >= 0)
            return false;
    }
    // Stored pages hold magazine 8 as 0, hence the mask: 0x823 is compared as 0x023.
    const bool accepted = found->second.page == (page & 0x7FF) || anyPage ||
                          (sameMagazineWanted && foundMagazine == wantedMagazine);
    if (!accepted)
        return false;
    return Take(found);
}

bool ZQTeletextView::LinkAt(int x, int y, Link& link) const
{
    const TtComposedPage& page = *composedPage;
    // Written as a negated test so that a size that is not a number is refused along with zero,
    // before the divisions below.
    if (!(page.cellWidth > 0) || !(page.cellHeight > 0))
        return false;
    double px = x;
    double py = y;
    if (currentPage != nullptr) {
        px -= composer.pageRect.left;
        py -= composer.pageRect.top;
    }
    const int c = static_cast<int>(px / page.cellWidth);
    const int r = static_cast<int>(py / page.cellHeight);
    if (c < 0 || c >= page.rightPanelColumn + page.rightPanelWidth || r < 0 || r > 24)
        return false;
    if (c < page.mainColumn || c >= page.mainColumn + 40)
        return false;
    if (r == 24) {
        // Row 24 is split into four zones of ten columns, so the 24th column, offset 23, falls in
        // zone 2. A zone whose page ends in FF has no link, and the search for digits below still
        // applies.
        const int zone = (c - page.mainColumn) / 10;
        const TtFlofLink& flof = composer.flofLinks[zone];
        if ((flof.page & 0xFF) != 0xFF) {
            link.page = flof.page;
            if (flof.subcode == 0x3F7F)
                link.subpage = -1;
            else if (flof.subcode > 121)
                link.subpage = flof.subcode & 0xF;
            else
                link.subpage = flof.subcode;
            return true;
        }
    }
    auto digit = [&](int column) {
        const std::uint16_t ch = page.chars[r][column];
        return ch >= u'0' && ch <= u'9';
    };
    if (!digit(c))
        return false;
    // The point may be on any digit of the number, so the start of the run is found first. The run
    // must then be exactly three long: 123 is a link, 1234 is not.
    int start = c;
    while (start > page.mainColumn && digit(start - 1))
        --start;
    // Offset 37 is the last from which three digits still fit in the 40 columns.
    if (start - page.mainColumn > 37)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!digit(start + i))
            return false;
    if (start + 3 < page.mainColumn + 40 && digit(start + 3))
        return false;
    // Decimal digits become hexadecimal nibbles, the form page numbers have in the store: the text
    // 123 gives 0x123. Whether such a page is stored is not checked here.
    link.page = ((page.chars[r][start] - u'0') << 8) | ((page.chars[r][start + 1] - u'0') << 4) |
                (page.chars[r][start + 2] - u'0');
    link.subpage = -1;
    return true;
}

bool ZQTeletextView::Compose()
{
    composer.page = currentPage;
    composer.level = levelSetting;
    return composer.Compose(*composedPage);
}

bool ZQTeletextView::TakeChange(TtPage* page)
{
    // Only kChanged is taken; a page marked kGone must keep its mark for the removal step.
    if (page == nullptr || page->changeState != kChanged)
        return false;
    page->changeState = kTaken;
    return true;
}

bool ZQTeletextView::Tick()
{
    if (decoder == nullptr || currentPage == nullptr)
        return false;
    bool changed = TakeChange(currentPage);
    for (const std::uint32_t key : composer.requestedPages) {
        // Each object page is taken once, even when another was changed already.
        std::uint32_t stored = key;
        if ((stored & 0x0F000000) == 0)
            stored |= 0x08000000;
        const auto it = decoder->pages.find(stored);
        if (it != decoder->pages.end() && TakeChange(&it->second))
            changed = true;
    }
    // Composes once, after all marks are taken, however many pages changed.
    if (changed)
        Compose();
    // Runs through 0 to 5 and starts again, 1.5 seconds at 250 ms a step, whether or not anything
    // was composed.
    composer.flashPhase = composer.flashPhase >= 5 ? 0 : composer.flashPhase + 1;
    return changed;
}

}  // namespace Teletext
