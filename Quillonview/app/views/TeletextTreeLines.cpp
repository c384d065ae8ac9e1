#include "Quillonview/app/views/TeletextTreeLines.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextTreeHooks.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

void ConnectTeletextLines(CGenTreeView& view, CQuillonviewDoc& doc)
{
    GenTreeCtrl& ctrl = view.TreeCtrl();
    ctrl.Mirror().SetPopulate([&view, &doc](GenTreeNode& node, bool expanded, bool forced) {
        if (!TeletextTreeHooks::IsTeletextOnDemandLine(node.Item()))
            return view.PopulateNode(node, expanded, forced);
        doc.PopulateTeletextNode(node);
        return 1;
    });
    QObject::connect(&ctrl, &QTreeWidget::currentItemChanged, &view,
                     [&ctrl, &doc](QTreeWidgetItem* current, QTreeWidgetItem*) {
                         // The current line also moves when the control deletes lines while it
                         // synchronises (drawing off): that is not the operator's choice.
                         if (!ctrl.updatesEnabled())
                             return;
                         if (const ShadowNode* shadow = GenTreeCtrl::ShadowOf(current))
                             TeletextTreeHooks::SelectTeletextFromLine(doc, shadow->m_item);
                     });
}
