#pragma once
// The modal dialog in which a new VLAN is entered: its ID and name, or the untagged VLAN.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLineEdit;
class QPushButton;

// Filled in by the dialog; owned by the caller.
struct VlanDialogData {
    std::int32_t mode = 1;  // 1: add
    std::int32_t vlanId = 0;
    char16_t vlanName[51] = {};
    bool untagged = false;
};

inline constexpr int kVlanDlgAddMode = 1;
inline constexpr int kVlanNameLimit = 50;  // characters read from the name field, terminator included

class CZqPcieNwPropVlanDlg : public QDialog {
public:
    CZqPcieNwPropVlanDlg(QWidget* parent, VlanDialogData* data);
    ~CZqPcieNwPropVlanDlg() override;

    QLineEdit* IdField() const { return m_id; }
    QLineEdit* NameField() const { return m_name; }
    QCheckBox* UntaggedBox() const { return m_untagged; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // The commands of the dialog's controls.
    void OnUntaggedClicked();
    void OnIdChanged();
    void OnOk();
    void OnCancel();

private:
    VlanDialogData* m_data;
    QLineEdit* m_id;
    QLineEdit* m_name;
    QCheckBox* m_untagged;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Runs the dialog modally over `parent`: 1 (IDOK) when valid input was confirmed, 0 on Cancel.
int ZqPcieNwPropVlanDlgProc(QWidget* parent, VlanDialogData* data);

// Reads an edit field's text as an unsigned number as the dialogs read them: digits only, after
// leading blanks, up to 0xFFFFFFFF; anything else reads as 0.
std::uint32_t ReadUnsignedField(const QString& text);
