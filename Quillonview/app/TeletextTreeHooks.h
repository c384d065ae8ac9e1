#pragma once
// How the information trees reach the document's teletext pages. The tree builders run with the
// document mutex held and append the "Pages" line of a teletext PID through PagesLine; a view
// fills an on-demand line when it is expanded through Populate, which takes the mutex itself and
// so must be called without it (the views sync their trees after letting the mutex go). Choosing
// a page line shows that page in the teletext window.

#include <cstdint>
#include <functional>

class CQuillonviewDoc;
class GenTreeNode;
class GenTreeItem;

namespace TeletextTreeHooks {

// For the tree builders (document mutex held): appends the PID's "Pages" line.
std::function<void(GenTreeNode& line, std::int32_t pid)> PagesLine(CQuillonviewDoc& doc);
// For the views (document mutex not held): fills a "Pages" or magazine line.
std::function<void(GenTreeNode& line)> Populate(CQuillonviewDoc& doc);
// A teletext line was selected: its PID becomes the teletext PID and its page (the first subpage
// for a page line, the page itself for a subpage line) becomes the page key; the views are updated with
// the teletext hint. False for magazine and other lines.
bool SelectPageLine(CQuillonviewDoc& doc, std::int64_t userValue);
// Whether the on-demand line is one the document fills (a "Pages" or a magazine line).
bool IsTeletextOnDemandLine(const GenTreeItem& line);

}  // namespace TeletextTreeHooks
