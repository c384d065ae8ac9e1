#pragma once
// The teletext window's page model: bound to the display copy of one decoder, it supplies the
// composer with stored pages and magazine packets, holds the composed page, moves between the
// stored pages (by key, page, subpage, number or a link on the page) and, every 250 ms, notices
// when the shown page or one of its object pages changed.
//
// Everything here reads the decoder's store: the caller holds the document mutex.

#include "Quillonview/teletext/TtComposer.h"
#include "Quillonview/teletext/ZQTeletext.h"

#include <cstdint>
#include <memory>

namespace Teletext {

class ZQTeletextView : public ZQTeletextViewBase {
public:
    ZQTeletextView();

    // The stored page with exactly this key (magazine bits 0 read as 8); null without a decoder.
    const TtPage* GetPage(std::uint32_t key) const override;
    // The M/29 packet of the magazine (low three bits) when received, else null.
    const std::uint8_t* GetMagazinePacket(int magazine, int designation) const override;

    // Binds the display copy of a decoder (or none): the page is forgotten and the layout factors
    // return to their start values.
    void Bind(ZQTeletext* newDecoder);
    // The window's layout factors: fills 0.9 and 0.9 (0.97 with side panels), ratio 4/3 per 40
    // columns, page height at least 225 pixels.
    void ResetLayoutFactors();

    // Navigation. Each makes the page found the current one and answers true, or changes nothing.
    // Only pages with decimal numbers are stopped at.
    bool SelectPage(std::int16_t page, std::int16_t subpage);
    bool PreviousKey();
    bool NextKey();
    bool PreviousPage();
    bool NextPage();
    bool PreviousSubpage();
    bool NextSubpage();
    // The key the current page is filed under (0x1000000 without a page).
    std::uint32_t CurrentPageKey() const;

    // A page link at a client point: a coloured key zone of row 24, or a three-digit page number
    // on the page. Subpage -1 means the page's first subpage.
    struct Link {
        std::int32_t page = 0;
        std::int32_t subpage = -1;
    };
    bool LinkAt(int x, int y, Link& link) const;

    // Composes the current page with the display settings; false without a page.
    bool Compose();
    // The 250 ms step: takes the change marks of the current page and of the object pages it
    // used, composes again when one was set (answering true), and advances the flash phase.
    bool Tick();

    // The display settings the window copies from the document before composing.
    int levelSetting = TtComposer::kLevel35;

    // ARGB colour of the window outside the page's frame.
    std::uint32_t backgroundColour = 0xFFFFFFFF;
    std::int32_t currentKey = -1;
    std::unique_ptr<TtComposedPage> composedPage;
    ZQTeletext* decoder = nullptr;
    TtComposer composer;
    TtPage* currentPage = nullptr;

private:
    using Store = ZQTeletext::PageStore;
    bool Take(Store::iterator it);
    // From a store position, back to the first decimal key below the limit; end() when none.
    Store::iterator StepBack(Store::iterator from, std::uint32_t limit) const;
    Store::iterator ForwardToDecimal(Store::iterator from) const;
    bool TakeChange(TtPage* page);
};

// Whether the page number in a key (bits 16-27) has two decimal digits.
bool IsDecimalKey(std::uint32_t key);

}  // namespace Teletext
