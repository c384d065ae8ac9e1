/*
 * Connects the document's SMPTE 2110 stream tree to a tree widget by way of a view logic object.
 * The logic gets callbacks instead of data, so it reads the document's current tree and error text
 * whenever it asks. The document must outlive the view, which registers itself on construction and
 * deregisters on destruction.
 */
#include "Quillonview/app/views/Smpte2110InfoView.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TeletextTreeLines.h"
#include "Quillonview/infotrees/views/GenTreeCtrl.h"

Smpte2110InfoView::Smpte2110InfoView(CQuillonviewDoc& doc, std::function<Atsc3Views::AdapterStatus()> adapterStatus,
                                     QWidget* parent, std::function<void()> showTeletext)
    : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(QStringLiteral("Smpte2110InfoView"));
    Smpte2110Views::ViewLogic::Binding binding;
    binding.tree = [this] { return &m_doc.Trees().Smpte2110StreamsTree(); };
    binding.adapterStatus = std::move(adapterStatus);
    binding.inputErrorText = [this] { return m_doc.m_inputErrorText; };
    m_logic = std::make_unique<Smpte2110Views::ViewLogic>(TreeCtrl().Mirror(), std::move(binding));
    m_teletext = new TeletextTreeLines(TreeCtrl(), doc, std::move(showTeletext));
    // Registration comes last because OnDocumentUpdate dereferences m_logic without a check.
    m_doc.AddDocumentView(this);
}

Smpte2110InfoView::~Smpte2110InfoView()
{
    // The body runs before m_logic is destroyed, so the document has dropped its pointer while the
    // logic still exists.
    m_doc.RemoveDocumentView(this);
}

void Smpte2110InfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(Smpte2110Views::kBackground);
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate();
}

void Smpte2110InfoView::SetBackgroundColour(uint32_t colour)
{
    TreeCtrl().SetBackgroundColour(colour);
}

void HostSmpte2110View(CLeftPane& left, CQuillonviewDoc& doc, float scale,
                       const std::function<Atsc3Views::AdapterStatus()>& adapterStatus,
                       std::function<void()> showTeletext)
{
    // The status callback is copied, the teletext one moved; `left` becomes the Qt parent and so
    // owns the view.
    auto* view = new Smpte2110InfoView(doc, adapterStatus, &left, std::move(showTeletext));
    view->OnInitialUpdate(scale);
    left.SetTabView(PaneTabs::LeftSmpte, view, view);
}
