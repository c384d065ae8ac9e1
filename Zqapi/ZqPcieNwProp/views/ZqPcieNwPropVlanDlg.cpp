/*
 * Asks for a VLAN's ID and name in a modal dialog and writes them to a structure that the caller
 * owns. Editing the ID rewrites the name as a suggestion, so code that sets both fields must set
 * the ID first. The untagged box replaces both fields with fixed values and parks the earlier
 * input in the caller's structure, from which unchecking restores it. OnOk checks the ID and is
 * the step that makes the structure's contents final.
 */
#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropVlanDlg.h"

#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropPage.h"
#include "platform/gui/DialogUnits.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

namespace {

// Returns at most 49 characters, so the name and its terminator fit in vlanName.
QString NameText(const QLineEdit* field)
{
    // The field is read with a limit of 50 characters including the terminator.
    return field->text().left(kVlanNameLimit - 1);
}

}  // namespace

// Reads " 42" as 42, but "42 ", "-1" and "12a" as 0, since only leading blanks are skipped.
// Callers can't tell a typed 0 from invalid text.
std::uint32_t ReadUnsignedField(const QString& text)
{
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i == text.size()) return 0;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so the 64-bit value can't overflow: it is at most 0xFFFFFFFF
        // before the next multiplication by ten. 4294967296 therefore reads as 0.
        if (value > 0xFFFFFFFFu) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

CZqPcieNwPropVlanDlg::CZqPcieNwPropVlanDlg(QWidget* parent, VlanDialogData* data) : QDialog(parent), m_data(data)
{
    setFont(Platform::DialogFont());
    const Platform::DialogUnits du(font());
    setWindowTitle(QStringLiteral("VLAN ADD/CHANGE"));
    setFixedSize(du.X(244), du.Y(120));

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("vlanOk"));
    m_ok->setGeometry(du.Rect(48, 90, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("vlanCancel"));
    m_cancel->setGeometry(du.Rect(146, 90, 50, 14));
    m_untagged = new QCheckBox(QStringLiteral("Untagged VLAN"), this);
    m_untagged->setObjectName(QStringLiteral("vlanUntagged"));
    m_untagged->setGeometry(du.Rect(35, 67, 115, 10));
    m_id = new QLineEdit(this);
    m_id->setObjectName(QStringLiteral("vlanId"));
    m_id->setGeometry(du.Rect(74, 18, 57, 14));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("vlanName"));
    m_name->setGeometry(du.Rect(73, 38, 142, 14));
    auto* idLabel = new QLabel(QStringLiteral("VLAN ID:"), this);
    idLabel->setGeometry(du.Rect(41, 20, 30, 8));
    auto* nameLabel = new QLabel(QStringLiteral("VLAN Name:"), this);
    nameLabel->setGeometry(du.Rect(31, 40, 40, 8));
    // Tab order as in the template.
    setTabOrder(m_ok, m_cancel);
    setTabOrder(m_cancel, m_untagged);
    setTabOrder(m_untagged, m_id);
    setTabOrder(m_id, m_name);

    if (m_data != nullptr && m_data->mode == kVlanDlgAddMode) setWindowTitle(QStringLiteral("Add new VLAN"));

    // The clicked signal comes from user action only, so setting the box with setChecked does not
    // run the handler.
    connect(m_untagged, &QCheckBox::clicked, this, [this] { OnUntaggedClicked(); });
    connect(m_id, &QLineEdit::textChanged, this, [this] { OnIdChanged(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CZqPcieNwPropVlanDlg::~CZqPcieNwPropVlanDlg() { m_data = nullptr; }

void CZqPcieNwPropVlanDlg::OnUntaggedClicked()
{
    if (m_data == nullptr) return;
    if (m_untagged->isChecked()) {
        m_id->setEnabled(false);
        m_name->setEnabled(false);
        // The input is saved before the fields are overwritten. Here vlanName and vlanId serve as
        // temporary storage; OnOk writes them again.
        const std::u16string name = NameText(m_name).toStdU16String();
        std::copy(name.begin(), name.end(), m_data->vlanName);
        m_data->vlanName[name.size()] = 0;
        m_data->vlanId = static_cast<std::int32_t>(ReadUnsignedField(m_id->text()));
        // Changing the ID runs OnIdChanged, which sets the name to "VLAN0". The name must
        // therefore be set after it, or "Untagged" would be lost.
        m_id->setText(QStringLiteral("0"));
        m_name->setText(QStringLiteral("Untagged"));
    } else {
        m_id->setEnabled(true);
        m_name->setEnabled(true);
        m_id->setText(QString::number(static_cast<std::uint32_t>(m_data->vlanId)));
        // Comes after the ID for the same reason: the saved name replaces the suggested one.
        m_name->setText(QString::fromStdU16String(m_data->vlanName));
    }
}

// Replaces whatever name was there, including one typed by hand. ID 12 gives "VLAN12", and an
// empty or invalid field gives "VLAN0".
void CZqPcieNwPropVlanDlg::OnIdChanged()
{
    const std::uint32_t id = ReadUnsignedField(m_id->text());
    char text[25];
    std::snprintf(text, sizeof text, "VLAN%i", static_cast<int>(id));
    m_name->setText(QString::fromLatin1(text));
}

void CZqPcieNwPropVlanDlg::OnOk()
{
    if (m_data == nullptr) return;
    const std::int32_t id = static_cast<std::int32_t>(ReadUnsignedField(m_id->text()));
    const bool untagged = m_untagged->isChecked();
    // Invalid text reads as 0 and is refused here. A number above 2147483647 turns negative in the
    // cast and fails the lower bound. The untagged choice skips the test because its ID field
    // holds 0.
    if (!untagged && (id < 1 || id > 4095)) {
        ZqPcieNwPropMessageBox(this, u"VLAN ID must be between 1 and 4095", u"Invalid VLAN ID", BoxIcon::Error);
        return;
    }
    const std::u16string name = NameText(m_name).toStdU16String();
    std::copy(name.begin(), name.end(), m_data->vlanName);
    m_data->vlanName[name.size()] = 0;
    m_data->vlanId = id;
    m_data->untagged = untagged;
    // Ends exec() with 1, the value OnAdd compares with; a refused ID returns earlier and keeps
    // the dialog open.
    done(1);
}

void CZqPcieNwPropVlanDlg::OnCancel() { done(0); }

int ZqPcieNwPropVlanDlgProc(QWidget* parent, VlanDialogData* data)
{
    CZqPcieNwPropVlanDlg dialog(parent, data);
    return dialog.exec();
}
