#pragma once
// A scratch machine for the property-page tests (its own network configuration folder with one
// adapter "eth7" that has the access-point protocol bound and the driver node installed), a
// watcher that answers the message boxes and fills the VLAN dialog as a user would, and the
// page opened through the provider as the device manager opens it.

#include "platform/gui/GuiTestApp.h"
#include "platform/os/ScratchFolder.h"

#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropPage.h"
#include "Zqapi/ZqPcieNwProp/ZqaNwApMiniport.h"
#include "platform/devices/SimNwApNode.h"
#include "platform/gui/PropertySheet.h"
#include "platform/netcfg/MachineRegistry.h"
#include "platform/netcfg/NetCfg.h"
#include "platform/netcfg/SetupApi.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NwPropTest {

inline const std::string kAdapter = "eth7";

inline std::string Narrow(std::u16string_view s) { return QString::fromUtf16(s.data(), s.size()).toStdString(); }

// A value as text: REG_SZ its text, REG_DWORD its number, REG_MULTI_SZ every unit with "\0" for
// the terminators.
inline std::string ValueText(const Platform::NetCfg::RegistryDumpValue& v)
{
    std::u16string units;
    for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) units.push_back(static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8));
    if (v.type == REG_DWORD && v.data.size() == 4) return std::to_string(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | v.data[3] << 24);
    if (v.type == REG_SZ) return Narrow(units.substr(0, units.find(u'\0')));
    std::string out;
    for (char16_t c : units) out += c == 0 ? std::string("\\0") : Narrow(std::u16string(1, c));
    return out;
}

inline std::map<std::string, std::string> Values(const std::u16string& path)
{
    std::map<std::string, std::string> out;
    for (const auto& v : Platform::NetCfg::ReadKeyValues(path)) out[Narrow(v.name)] = ValueText(v);
    return out;
}

inline std::u16string NetClassKey()
{
    return u"System\\CurrentControlSet\\Control\\Network\\" + GuidText(GUID_DEVCLASS_NET);
}

// The committed miniport components.
inline std::vector<std::u16string> CommittedMiniports() { return Platform::NetCfg::ReadSubKeys(NetClassKey()); }

inline std::map<std::string, std::string> Bindings(const std::string& adapter)
{
    return Values(u"System\\CurrentControlSet\\Control\\Network\\Bindings\\" + GuidText(Platform::NetCfg::AdapterGuid(adapter)));
}

// The stand-in machine of one test.
class Machine {
public:
    explicit Machine(bool bindAp = true) : m_env("QUILLONVIEW_NETCFG_DIR"), m_apply("QUILLONVIEW_NETCFG_APPLY")
    {
        m_env.Set(m_scratch.Path().string());
        m_apply.Unset();
        Platform::NetCfg::TestHooks hooks;
        hooks.adapters = std::vector<Platform::NetCfg::TestAdapter>{{kAdapter, 0}, {"eth8", 0}};
        Platform::NetCfg::SetTestHooks(hooks);
        if (bindAp) {
            EXPECT_EQ(Platform::NetCfg::BindAccessPointProtocol(kAdapter), S_OK);
            EXPECT_TRUE(Platform::Devices::InstallNwApNode());
        }
    }
    ~Machine() { Platform::NetCfg::SetTestHooks({}); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& Folder() const { return m_scratch.Path(); }
    std::u16string AdapterKey() const { return AdapterKeyPath(Platform::NetCfg::AdapterGuid(kAdapter)); }
    std::u16string AdapterParamKey() const { return Platform::NetCfg::ParamKeyPath(Platform::NetCfg::AdapterGuid(kAdapter)); }

private:
    PlatformTest::ScratchFolder m_scratch;
    PlatformTest::EnvGuard m_env;
    PlatformTest::EnvGuard m_apply;
};

struct Box {
    std::string caption;
    std::string text;
    std::string detail = {};  // the text below the main one
    bool operator==(const Box&) const = default;
};

// What the watcher types into the VLAN dialog.
struct DialogInput {
    QString id;
    QString name;  // typed after the ID when not empty
    bool untagged = false;
};

// Answers message boxes (questions with the queued answers, Yes when none is queued) and fills
// the VLAN dialog from the queued inputs; a dialog that stays open after its error box is
// cancelled.
class Watcher : public QObject {
public:
    Watcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(5);
    }
    std::vector<Box> boxes;
    std::deque<bool> answers;
    std::deque<DialogInput> inputs;
    int dialogsSeen = 0;

private:
    static void Press(QAbstractButton* b)
    {
        if (b != nullptr) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    }
    void Tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box == m_lastBox) return;
            m_lastBox = box;
            boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->informativeText().toStdString()});
            m_boxSinceDialog = true;
            if (box->standardButtons() & QMessageBox::Yes) {
                const bool yes = answers.empty() ? true : answers.front();
                if (!answers.empty()) answers.pop_front();
                Press(box->button(yes ? QMessageBox::Yes : QMessageBox::No));
            } else {
                Press(box->button(QMessageBox::Ok));
            }
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || dialog->windowTitle() != QLatin1String("Add new VLAN")) return;
        if (dialog != m_lastDialog) {
            m_lastDialog = dialog;
            ++dialogsSeen;
            m_boxSinceDialog = false;
            if (inputs.empty()) {
                Press(dialog->findChild<QPushButton*>(QStringLiteral("vlanCancel")));
                return;
            }
            const DialogInput in = inputs.front();
            inputs.pop_front();
            if (in.untagged) {
                Press(dialog->findChild<QCheckBox*>(QStringLiteral("vlanUntagged")));
            } else {
                dialog->findChild<QLineEdit*>(QStringLiteral("vlanId"))->setText(in.id);
                if (!in.name.isEmpty()) dialog->findChild<QLineEdit*>(QStringLiteral("vlanName"))->setText(in.name);
            }
            Press(dialog->findChild<QPushButton*>(QStringLiteral("vlanOk")));
            return;
        }
        if (m_boxSinceDialog) {
            m_boxSinceDialog = false;
            Press(dialog->findChild<QPushButton*>(QStringLiteral("vlanCancel")));
        }
    }

    QTimer m_timer;
    QPointer<QMessageBox> m_lastBox;
    QPointer<QDialog> m_lastDialog;
    bool m_boxSinceDialog = false;
};

// The Properties sheet of an adapter with what the provider gave it.
class Sheet {
public:
    // `validInstance` false: the request names a device the set does not hold.
    explicit Sheet(const std::string& adapter = kAdapter, DWORD pageKind = SPPSR_ENUM_ADV_DEVICE_PROPERTIES,
                   bool validInstance = true)
        : m_sheet(std::make_unique<Platform::CPropertySheet>(QStringLiteral("Properties")))
    {
        m_set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_NET, nullptr);
        m_data.cbSize = sizeof m_data;
        const std::u16string id = Platform::NetCfg::AdapterInstanceId(adapter);
        SetupDiOpenDeviceInfoW(m_set, id.c_str(), nullptr, 0, &m_data);
        if (!validInstance) m_data.DevInst = 99;
        SP_PROPSHEETPAGE_REQUEST request{sizeof(SP_PROPSHEETPAGE_REQUEST), pageKind, m_set, &m_data};
        added = ZqPcieNwPropPageProvider(&request, &Sheet::AddPage, reinterpret_cast<LPARAM>(m_sheet.get())) == TRUE;
    }
    ~Sheet()
    {
        Close();
        SetupDiDestroyDeviceInfoList(m_set);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    CZqPcieNwPropPage* Page() const
    {
        return m_sheet && m_sheet->Tabs()->count() > 0 ? dynamic_cast<CZqPcieNwPropPage*>(m_sheet->Tabs()->widget(0)) : nullptr;
    }
    // The page's rows as "ID|NAME".
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        QTreeWidget* list = Page()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back((list->topLevelItem(i)->text(0) + QLatin1Char('|') + list->topLevelItem(i)->text(1)).toStdString());
        return rows;
    }
    void Select(const std::vector<QString>& ids) const
    {
        QTreeWidget* list = Page()->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            for (const QString& id : ids)
                if (list->topLevelItem(i)->text(0) == id) list->topLevelItem(i)->setSelected(true);
    }
    // Closes the sheet: the page ends (driver request, commit).
    void Close()
    {
        if (m_sheet) m_sheet->DestroyPages();
        m_sheet.reset();
    }

    bool added = false;

private:
    static int AddPage(HPROPSHEETPAGE page, std::intptr_t parameter)
    {
        return reinterpret_cast<Platform::CPropertySheet*>(parameter)->AddPage(page) ? TRUE : FALSE;
    }

    std::unique_ptr<Platform::CPropertySheet> m_sheet;
    HDEVINFO m_set = nullptr;
    SP_DEVINFO_DATA m_data{};
};

}  // namespace NwPropTest
