/*
 * Keeps one teletext view in step with the document's selection of PID, page and display options.
 * Ribbon, tree and keypad leave their wishes in document fields; OnUpdate carries them out on the
 * view and writes the page actually reached back as the page key. Arrows and clicks move the view
 * directly and then store the new key. PrepareDraw composes the page and records the options used,
 * which OnUpdate compares to decide on a redraw. The returned Effect tells the caller whether to
 * redraw and to inform the ribbon.
 */
#include "Quillonview/app/TeletextViewLogic.h"

#include "Quillonview/app/QuillonviewDoc.h"

using Teletext::kGone;
using Teletext::kTaken;

TeletextViewLogic::TeletextViewLogic(CQuillonviewDoc& doc) : m_doc(doc) {}

// Finds out whether the bound decoder still exists by looking its PID up again and comparing
// pointers, without touching the old decoder. If it is gone or replaced, the view is unbound.
// Needs the document mutex, as do the uses of the decoder that follow.
bool TeletextViewLogic::CheckBinding()
{
    if (m_view.decoder == nullptr)
        return false;
    if (m_lastPid >= 0 && m_doc.m_teletextDecoders.FindDecoder(m_lastPid) == m_view.decoder)
        return true;
    m_view.Bind(nullptr);
    m_lastPid = -1;
    return false;
}

TeletextViewLogic::Effect TeletextViewLogic::OnUpdate(uint32_t hint)
{
    Effect effect;
    if ((hint & kHintTeletext) == 0)
        return effect;
    std::lock_guard lock(m_doc.m_hMutex);
    Teletext::ZQTeletextView& v = m_view;
    if (v.decoder != nullptr && !CheckBinding())
        effect.redraw = effect.tellRibbon = true;

    // A pending navigation request: a step, or a page chosen directly.
    if (const uint32_t request = m_doc.m_teletextNavigation; request != 0) {
        // Smaller values are steps: low four bits 1 for back, 2 for forward, with 0x10 forcing a
        // redraw even if nothing moved. From 0x1000000 up the value names a page, so 0x0100FFFF
        // asks for page 0x100 with sub-page -1.
        if (request < 0x1000000) {
            bool moved = false;
            if ((request & 0xF) == 1)
                moved = v.PreviousKey();
            else if ((request & 0xF) == 2)
                moved = v.NextKey();
            m_doc.m_teletextPageKey = v.currentKey;
            effect.redraw = moved || (request & 0x10) != 0;
        } else if (v.SelectPage(static_cast<int16_t>(request >> 16), static_cast<int16_t>(request & 0xFFFF))) {
            m_doc.m_teletextPageKey = v.currentKey;
            effect.redraw = true;
        }
        // Cleared even when the page could not be selected, so a failed request is not repeated on
        // each update.
        m_doc.m_teletextNavigation = 0;
        effect.tellRibbon = true;
    }

    // The pages the view shows are still in use.
    if (v.decoder != nullptr && v.decoder->snapshotState == kGone)
        v.decoder->snapshotState = 0;
    if (v.currentPage != nullptr && v.currentPage->changeState == kGone)
        v.currentPage->changeState = kTaken;
    // The object pages of the last composition too, whether or not the shown page itself was
    // marked gone: the composed page still points into them.
    for (const uint32_t key : v.composer.requestedPages) {
        // GetPage gives a const page, but the mark has to be changed on the stored page itself.
        if (const Teletext::TtPage* page = v.GetPage(key); page != nullptr && page->changeState == kGone)
            const_cast<Teletext::TtPage*>(page)->changeState = kTaken;
    }

    // The last values are set in PrepareDraw, so a redraw is requested until the new options have
    // reached a draw.
    if (m_doc.m_teletextShowConcealed != m_lastShowConcealed || m_doc.m_teletextShowAttributes != m_lastShowAttributes ||
        m_doc.m_teletextLevel != m_lastLevel || m_doc.m_teletextRegion != m_lastRegion)
        effect.redraw = true;

    const int32_t pid = m_doc.m_teletextPid == 0xFFFF ? -1 : m_doc.m_teletextPid;
    if (pid != m_lastPid || m_doc.m_teletextPageKey != v.currentKey) {
        if (pid != m_lastPid) {
            Teletext::ZQTeletext* decoder = pid >= 0 ? m_doc.m_teletextDecoders.FindDecoder(pid) : nullptr;
            v.Bind(decoder);
            if (decoder != nullptr) {
                m_lastPid = pid;
            } else {
                m_lastPid = -1;
                // Without a decoder the document's selection is withdrawn too; otherwise its PID
                // would differ from m_lastPid on every update and be looked up again.
                m_doc.m_teletextPid = 0xFFFF;
                m_doc.m_teletextPageKey = -1;
            }
            effect.redraw = effect.tellRibbon = true;
        }
        if (v.decoder != nullptr) {
            const int32_t key = m_doc.m_teletextPageKey;
            // A key of -1 stands for the first page, and the key found replaces it in the
            // document.
            if (key == -1) {
                if (v.SelectPage(-1, -1)) {
                    m_doc.m_teletextPageKey = v.currentKey;
                    effect.redraw = effect.tellRibbon = true;
                }
            } else if (key != v.currentKey &&
                       v.SelectPage(static_cast<int16_t>(static_cast<uint32_t>(key) >> 16),
                                    static_cast<int16_t>(key & 0xFFFF))) {
                m_doc.m_teletextPageKey = v.currentKey;
                effect.redraw = effect.tellRibbon = true;
            }
        }
    }
    return effect;
}

TeletextViewLogic::Effect TeletextViewLogic::OnKeypadDigit(int digit)
{
    // Digits collect as hexadecimal places: 1, 0, 0 gives 0x1, 0x10, 0x100, and the third
    // completes the number. Leading zeros do not count, as the value stays below 0x100.
    m_digits = m_digits * 16 + static_cast<uint32_t>(digit & 0xF);
    if (m_digits < 0x100)
        return {};
    {
        std::lock_guard lock(m_doc.m_hMutex);
        // For 0x100 this yields 0x0100FFFF, a direct page request. The lock ends with the block
        // because OnUpdate takes it again.
        m_doc.m_teletextNavigation = ((m_digits & 0xFFFF) << 16) + 0xFFFF;
    }
    m_digits = 0;
    return OnUpdate(kHintTeletext);
}

TeletextViewLogic::Effect TeletextViewLogic::OnConcealKey()
{
    std::lock_guard lock(m_doc.m_hMutex);
    m_doc.m_teletextShowConcealed = !m_doc.m_teletextShowConcealed;
    return {true, true};
}

TeletextViewLogic::Effect TeletextViewLogic::OnArrow(Arrow arrow)
{
    std::lock_guard lock(m_doc.m_hMutex);
    if (!CheckBinding())
        return {};
    bool moved = false;
    switch (arrow) {
        case Arrow::Left:
            moved = m_view.PreviousPage();
            break;
        case Arrow::Up:
            moved = m_view.PreviousSubpage();
            break;
        case Arrow::Right:
            moved = m_view.NextPage();
            break;
        case Arrow::Down:
            moved = m_view.NextSubpage();
            break;
    }
    if (!moved)
        return {};
    m_doc.m_teletextPageKey = m_view.currentKey;
    // Drops a pending request and half-typed digits, which would otherwise move the view away from
    // the page just reached.
    m_doc.m_teletextNavigation = 0;
    m_digits = 0;
    return {true, true};
}

TeletextViewLogic::Effect TeletextViewLogic::OnClick(int x, int y)
{
    Teletext::ZQTeletextView::Link link;
    if (!m_view.LinkAt(x, y, link))
        return {};
    std::lock_guard lock(m_doc.m_hMutex);
    // The binding is checked first, so SelectPage never runs on a decoder that has gone.
    if (!CheckBinding() || !m_view.SelectPage(static_cast<int16_t>(link.page), static_cast<int16_t>(link.subpage)))
        return {};
    m_doc.m_teletextPageKey = m_view.currentKey;
    return {true, true};
}

bool TeletextViewLogic::PrepareDraw(bool compose)
{
    // Reads the document without locking, so the caller must hold the mutex. The options are
    // recorded even if nothing is composed, so a caller reacting to changed options has to pass
    // compose as true.
    m_lastShowConcealed = m_doc.m_teletextShowConcealed;
    m_lastShowAttributes = m_doc.m_teletextShowAttributes;
    m_lastLevel = m_doc.m_teletextLevel;
    m_lastRegion = m_doc.m_teletextRegion;
    Teletext::ZQTeletextView& v = m_view;
    // CheckBinding comes first because its success guarantees a decoder for the next test.
    if (!CheckBinding() || v.decoder->snapshotState == kGone || v.currentPage == nullptr)
        return false;
    // The earlier composition is reused when it belongs to the same page and no new one was asked
    // for.
    if (!compose && v.composer.page == v.currentPage)
        return true;
    v.composer.showAttributes = m_lastShowAttributes;
    v.composer.showConcealed = m_lastShowConcealed;
    v.composer.region = m_lastRegion;
    v.composer.fontName.clear();
    v.levelSetting = m_lastLevel;
    v.Compose();
    // Marks the page as taken over, so that a later change of its state can be told apart.
    v.currentPage->changeState = kTaken;
    return true;
}
