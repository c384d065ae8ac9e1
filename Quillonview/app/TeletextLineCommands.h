#pragma once
// What the information views do with the teletext lines of their trees: selecting a teletext PID
// line or a page line shows that PID (and page) in the teletext window; a right click on such a
// line offers "Show page", whose command shows it and brings the teletext tab forward. A PID line
// counts only when its PID carries teletext; magazine lines carry no page and count for nothing.

#include <cstdint>
#include <optional>

class CQuillonviewDoc;

class TeletextLineCommands {
public:
    // The command of the one item of the line menu, "Show page".
    static constexpr std::uint32_t kShowPage = 33424;
    // The update hint of a new teletext selection.
    static constexpr std::uint32_t kHintTeletext = 0x800;

    // What a line stands for: a whole PID (its first page) or one page line.
    struct Request {
        std::int32_t pid = -1;
        bool pageLine = false;
        std::int64_t userValue = 0;  // the line's user value (a page line's page reference)
        bool operator==(const Request&) const = default;
    };

    // The request of a line with these flags and user value; none for any other line. Reads the
    // PID record under the document mutex.
    static std::optional<Request> RequestOf(CQuillonviewDoc& doc, std::uint32_t flags, std::int64_t userValue);

    // The selection moved to the line: a teletext line becomes the teletext window's selection
    // when it differs from the current one. True when the selection changed.
    static bool Select(CQuillonviewDoc& doc, std::uint32_t flags, std::int64_t userValue);

    // A right click on the line: remembers it for "Show page"; true when the menu is to be shown.
    bool PrepareMenu(CQuillonviewDoc& doc, std::uint32_t flags, std::int64_t userValue);
    // "Show page" of the remembered line: selects it (a PID line from its first page). True when
    // something was selected, so that the caller brings the teletext window forward.
    bool ShowPage(CQuillonviewDoc& doc);
    const std::optional<Request>& MenuContext() const { return m_context; }

private:
    static bool Apply(CQuillonviewDoc& doc, const Request& request, bool always);

    std::optional<Request> m_context;
};
