#include "Quillonview/app/views/InfoTreeTabs.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TeletextTreeLines.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

#include <mutex>

namespace {

// The table standard of the options' input kind; none for the kinds without tables.
bool TableStandardOf(const CQvxOptions& options, int32_t& standard, int32_t& variant)
{
    const DeviceSettings& device = options.GetDeviceSettings();
    if (device.standard < 0 || device.standard > 3)
        return false;
    standard = device.standard;
    variant = device.CodeTableFor(device.standard);
    return true;
}

}  // namespace

// ---- transport-stream information ---------------------------------------------------------------

CTsInfoTab::CTsInfoTab(CQuillonviewDoc& doc, float scale, QWidget* parent)
    : CTsInfoView(doc.Trees(), doc.m_tsInfoDatabase, doc.m_rawTableDatabase, &doc.m_hMutex, parent), m_doc(doc)
{
    setObjectName(QStringLiteral("TsInfoView"));
    SetUpdateAllViews([this](uint32_t hint) { m_doc.UpdateAllViews(hint); });
    Logic().SetTeletextPopulate([this](GenTreeNode& node) { m_doc.PopulateTeletextNode(node); });
    ConnectTeletextLines(*this, doc);
    {
        std::lock_guard lock(doc.m_hMutex);
        OnInitialUpdate(&doc.m_tableDecoder, scale);
    }
    m_doc.AddDocumentView(this);
}

CTsInfoTab::~CTsInfoTab()
{
    m_doc.RemoveDocumentView(this);
}

void CTsInfoTab::OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force)
{
    int32_t newStandard = 0;
    int32_t newVariant = 0;
    if (!TableStandardOf(newOptions, newStandard, newVariant))
        return;
    int32_t oldStandard = -1;
    int32_t oldVariant = -1;
    TableStandardOf(oldOptions, oldStandard, oldVariant);
    CTsInfoView::OnOptionsChanged(oldStandard, oldVariant, newStandard, newVariant, force);
}

// ---- PID information ------------------------------------------------------------------------------

CPidTreeTab::CPidTreeTab(CQuillonviewDoc& doc, float scale, QWidget* parent) : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("PidTreeView"));
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(kBackground);
    TreeCtrl().InitImageList(scale);
    ConnectTeletextLines(*this, doc);
    {
        std::lock_guard lock(doc.m_hMutex);
        TreeCtrl().SetTree(doc.Trees().PidTree(), true);
    }
    m_doc.AddDocumentView(this);
}

CPidTreeTab::~CPidTreeTab()
{
    m_doc.RemoveDocumentView(this);
}

void CPidTreeTab::SetActive(bool active)
{
    m_active = active;
    if (active && m_pending)
        Show();
}

void CPidTreeTab::OnDocumentUpdate(uint32_t hint)
{
    if ((hint & kHintPids) == 0)
        return;
    if (!m_active) {
        m_pending = true;
        return;
    }
    Show();
}

void CPidTreeTab::Show()
{
    std::lock_guard lock(m_doc.m_hMutex);
    GenTree& tree = m_doc.Trees().PidTree();
    // A stream without PIDs says so, or says why the input gave none.
    if (GenTreeNode* root = tree.GetRoot(); root != nullptr && root->ChildCount() == 0)
        root->AddChild(MakeValueOnlyItem(m_doc.m_inputErrorText.empty() ? std::u16string(u"No PIDs found")
                                                                        : m_doc.m_inputErrorText));
    TreeCtrl().SetTree(tree, m_pending);
    m_pending = false;
}

// ---- hosting ------------------------------------------------------------------------------------------

void HostInformationTrees(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale)
{
    for (CQuillonviewView* pane : {static_cast<CQuillonviewView*>(&left), static_cast<CQuillonviewView*>(&right)}) {
        const bool isRight = pane == &right;
        auto* pid = new CPidTreeTab(doc, scale, pane);
        pane->SetTabView(isRight ? PaneTabs::RightPid : PaneTabs::LeftPid, pid, pid);
        auto* ts = new CTsInfoTab(doc, scale, pane);
        pane->SetTabView(isRight ? PaneTabs::RightTs : PaneTabs::LeftTs, ts, ts);
    }
}
