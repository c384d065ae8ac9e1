#include "Quillonview/atsc3/route/SlsFragments.h"

#include "Quillonview/atsc3/route/MultipartReader.h"
#include "Quillonview/foundation/XmlException.h"

namespace Atsc3 {
namespace {

// An XML document begins with its first markup, after a byte-order mark and blanks at most. The
// document reader tolerates text around the root element, which a multipart body (boundary lines,
// part headers) would otherwise pass as a document.
bool LooksLikeXml(std::u16string_view text)
{
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xFEFF)
            continue;
        return c == u'<';
    }
    return false;
}

void SplitSlsLevel(std::u16string_view text, int depth, std::vector<SlsFragment>& out)
{
    MultipartReader reader{std::u16string(text)};
    for (const MultipartPart& part : reader.Parts()) {
        if (part.body.empty())
            continue;
        SlsFragment fragment;
        bool parsed = LooksLikeXml(part.body);
        if (parsed) {
            try {
                LoadSignalingXml(part.body, fragment.tree);
            } catch (const XmlException&) {
                parsed = false;
            }
        }
        if (!parsed) {
            // The header's name and "multipart" would be matched with their case; MIME names and
            // media types are written in any case ("content-type: Multipart/Related"), and such a
            // nested envelope would be lost. Both are matched without regard to case. The depth
            // is bounded so that a hostile object cannot nest without end.
            const std::u16string* type = part.FindHeader(u"Content-Type");
            if (type && FindNoCase(*type, u"multipart") != std::u16string::npos && depth + 1 < kMaxSlsMultipartNesting)
                SplitSlsLevel(part.raw, depth + 1, out);
            continue;
        }
        fragment.body = part.body;
        out.push_back(std::move(fragment));
    }
}

}  // namespace

std::vector<SlsFragment> SplitSlsObject(std::u16string_view text)
{
    std::vector<SlsFragment> fragments;
    SplitSlsLevel(text, 0, fragments);
    return fragments;
}

}  // namespace Atsc3
