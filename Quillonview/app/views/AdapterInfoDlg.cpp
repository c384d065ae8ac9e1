/*
 * Fills a tree once, in the constructor, with the text lines made from a port description and a
 * USB speed query, and puts an OK button beside it. The tree is not refreshed later, so a changed
 * port needs a new dialog.
 */
#include "Quillonview/app/views/AdapterInfoDlg.h"

#include "Quillonview/app/views/QtText.h"
#include "platform/gui/Colour.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The pointer is moved into the member, so the body must use m_description; the parameter is empty
// by then.
CAdapterInfoDlg::CAdapterInfoDlg(std::shared_ptr<const Adapter::Description> description,
                                 const AdapterInfo::UsbSpeedQuery& usbSpeed, QWidget* parent)
    : QDialog(parent), m_description(std::move(description)), m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("AdapterInfo"));
    setWindowTitle(QStringLiteral("Adapter info"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    QPalette p = m_tree->palette();
    p.setColor(QPalette::Base, Platform::ToQColor(0xEBFFFB));
    p.setColor(QPalette::Text, Platform::ToQColor(0x800000));
    m_tree->setPalette(p);
    m_tree->setMinimumSize(270, 170);
    // A null description, or a kind other than kHardware, leaves the tree empty, without even the
    // root.
    if (m_description) {
        const std::vector<std::u16string> lines = AdapterInfo::Lines(*m_description, usbSpeed);
        if (m_description->GetKind() == Adapter::kHardware) {
            // Giving an item its parent inserts it there and hands over ownership.
            auto* root = new QTreeWidgetItem(m_tree, QStringList(ToQ(AdapterInfo::kRoot)));
            for (const std::u16string& line : lines)
                new QTreeWidgetItem(root, QStringList(ToQ(line)));
            root->setExpanded(true);
        }
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(side);
}
