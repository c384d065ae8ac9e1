#pragma once
// The base of every information view: one GenTreeCtrl filling the view, whose three callbacks go
// to three virtual operations the derived views override (filling on-demand lines, being told of
// expansions, receiving the text of the line being selected).

#include "Quillonview/infotrees/views/GenTreeCtrl.h"

#include <QWidget>

#include <string>

class CGenTreeView : public QWidget {
public:
    explicit CGenTreeView(QWidget* parent = nullptr);
    ~CGenTreeView() override;

    GenTreeCtrl& TreeCtrl() { return *m_treeCtrl; }

    // Fills or refreshes the children of an on-demand line: 0 not handled, 1 handled, 2 handled
    // and collapse, 3 handled and expand. The base handles nothing.
    virtual int PopulateNode(GenTreeNode& node, bool expanded, bool forced);
    // The line was expanded or collapsed by the user, or is shown expanded by its flag.
    virtual void OnNodeExpanded(ShadowNode& shadow);
    // The shown text of the line about to be selected.
    virtual void OnSelectText(std::u16string text);

private:
    GenTreeCtrl* m_treeCtrl;
};
