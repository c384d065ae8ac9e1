/*
 * Translates a tree line's flags and user value into a teletext selection and applies it to the
 * document. RequestOf decides whether a line counts; Select applies the result at once, while
 * PrepareMenu stores it until ShowPage uses it. Page lines are passed on to TeletextTreeHooks, and
 * whole-PID lines are written here under the document mutex, with the views updated after its
 * release.
 */
#include "Quillonview/app/TeletextLineCommands.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/app/TeletextTreeHooks.h"
#include "Quillonview/gentree/GenTreeItem.h"

#include <mutex>

namespace {

constexpr std::uint32_t kTeletextStreamTypeMask = 0xFFFF;
constexpr std::uint32_t kPrivateData = 6;

bool CarriesTeletext(const Pid& pid)
{
    return (pid.streamType & kTeletextStreamTypeMask) == kPrivateData && (pid.privateDataKind & Pid::kPrivateTeletext) != 0;
}

}  // namespace

std::optional<TeletextLineCommands::Request> TeletextLineCommands::RequestOf(CQuillonviewDoc& doc, std::uint32_t flags,
                                                                             std::int64_t userValue)
{
    Request request;
    request.userValue = userValue;
    if ((flags & GenTreeItem::FlagDocumentMenuPage) != 0) {
        const TeletextPageTree::PageRef ref = TeletextPageTree::DecodeUserValue(userValue);
        // A magazine line stands for no page.
        if (ref.allSubpages && ref.subpage == 123)
            return std::nullopt;
        request.pid = ref.pid;
        request.pageLine = true;
    } else if ((flags & GenTreeItem::FlagDocumentMenuPid) != 0) {
        // Checked at full 64-bit width before narrowing, since a value such as 0x100000064 would
        // otherwise shrink to PID 100.
        if (userValue < 0 || userValue > 0x1FFF)
            return std::nullopt;
        request.pid = static_cast<std::int32_t>(userValue);
    } else {
        return std::nullopt;
    }
    // Excludes both ends of the PID range, 0 and the null packet PID 0x1FFF, and bounds the index
    // used below.
    if (request.pid <= 0 || request.pid >= 0x1FFF)
        return std::nullopt;
    std::lock_guard lock(doc.m_hMutex);
    if (!CarriesTeletext(doc.m_pidDatabase[static_cast<std::size_t>(request.pid)]))
        return std::nullopt;
    return request;
}

bool TeletextLineCommands::Apply(CQuillonviewDoc& doc, const Request& request, bool always)
{
    if (request.pageLine)
        return TeletextTreeHooks::SelectPageLine(doc, request.userValue);
    {
        std::lock_guard lock(doc.m_hMutex);
        // Selecting the PID already shown leaves its current page alone, whereas the menu command
        // passes always and goes back to the first page.
        if (!always && doc.m_teletextPid == request.pid)
            return false;
        // A PID alone shows its first page.
        doc.m_teletextPid = static_cast<std::uint16_t>(request.pid);
        doc.m_teletextPageKey = -1;
        doc.m_teletextNavigation = 0;
    }
    doc.UpdateAllViews(kHintTeletext);
    return true;
}

bool TeletextLineCommands::Select(CQuillonviewDoc& doc, std::uint32_t flags, std::int64_t userValue)
{
    const std::optional<Request> request = RequestOf(doc, flags, userValue);
    return request && Apply(doc, *request, false);
}

bool TeletextLineCommands::PrepareMenu(CQuillonviewDoc& doc, std::uint32_t flags, std::int64_t userValue)
{
    m_context = RequestOf(doc, flags, userValue);
    return m_context.has_value();
}

bool TeletextLineCommands::ShowPage(CQuillonviewDoc& doc)
{
    if (!m_context)
        return false;
    // Copied before the reset, which destroys the stored request; a remembered line thus serves
    // one command.
    const Request request = *m_context;
    m_context.reset();
    return Apply(doc, request, true);
}
