#pragma once
// The small interface through which the main frame and the document drive every view, both
// panes, the status bar and the trace bar without knowing their classes. A view that has nothing
// to do for an operation does nothing.

#include <cstdint>

class CQvxOptions;

class IQuillonviewViewCtrl {
public:
    virtual ~IQuillonviewViewCtrl() = default;
    // The background colour (COLORREF) of the view's drawing surface.
    virtual void SetBackgroundColour(uint32_t colour) = 0;
    // The options were applied.
    virtual void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) = 0;
    // The input kind or the layout changed.
    virtual void RefreshLayout() = 0;
    // Stop what the view runs.
    virtual void Shutdown() = 0;
    // The view became the active tab of its pane (true) or another one did.
    virtual void SetActive(bool active) = 0;
};

// A view of the document: told when the document changed, with the hint mask of the change.
class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    virtual void OnDocumentUpdate(uint32_t hint) = 0;
};
