#pragma once
// The teletext lines of a tree view in the panes: the "Pages" and magazine lines below a teletext
// PID are filled by the document when they are expanded, and selecting a page line, or the line
// of a teletext PID, shows that page (or the PID's first page) in the teletext window.

class CGenTreeView;
class CQuillonviewDoc;

// Hooks the view's tree control up; the view's own on-demand lines still reach its PopulateNode.
void ConnectTeletextLines(CGenTreeView& view, CQuillonviewDoc& doc);
