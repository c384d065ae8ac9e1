/*
 * Connects the document's PID tree to the tree control: the logic object reads the document
 * through callbacks and works on the control's mirror, while a helper handles teletext lines.
 * Entry points that may read the tree hold the document mutex.
 */
#include "Quillonview/app/views/PidInfoView.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/TeletextTreeLines.h"

#include <mutex>

CPidInfoView::CPidInfoView(CQuillonviewDoc& doc, Hooks hooks, QWidget* parent) : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("PidInfoView"));
    PidInfoViewLogic::Binding binding;
    // Gives a pointer into the document, not a copy, so it is used under m_hMutex.
    binding.pidTree = [this] { return &m_doc.Trees().PidTree(); };
    binding.inputErrorText = [this] { return m_doc.m_inputErrorText; };
    binding.adapterStatus = std::move(hooks.adapterStatus);
    binding.messageShown = std::move(hooks.messageShown);
    m_logic = std::make_unique<PidInfoViewLogic>(TreeCtrl().Mirror(), std::move(binding));
    m_teletext = new TeletextTreeLines(TreeCtrl(), m_doc, std::move(hooks.showTeletext));
    // Registered last, so that an update finds m_logic and m_teletext set.
    m_doc.AddDocumentView(this);
}

CPidInfoView::~CPidInfoView()
{
    // Runs before the members are destroyed, while m_logic still exists.
    m_doc.RemoveDocumentView(this);
}

void CPidInfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(PidInfoViewLogic::kBackground);
    TreeCtrl().InitImageList(scale);
    // The document's tree is read under its mutex; a refresh already holds it.
    std::lock_guard lock(m_doc.m_hMutex);
    m_logic->OnInitialUpdate();
}

void CPidInfoView::SetBackgroundColour(uint32_t colour)
{
    TreeCtrl().SetBackgroundColour(colour);
}

void CPidInfoView::SetActive(bool active)
{
    // Activation can run a refresh put off while another tab was shown, which reads the tree.
    std::lock_guard lock(m_doc.m_hMutex);
    m_logic->SetActive(active);
}

void CPidInfoView::OnDocumentUpdate(uint32_t hint)
{
    std::lock_guard lock(m_doc.m_hMutex);
    m_logic->OnUpdate(hint);
}

bool CPidInfoView::OnCommand(uint32_t id)
{
    return m_teletext->OnCommand(id);
}
