#pragma once
// The "VLAN" page of a network adapter's Properties sheet and the provider that the device
// manager calls for it.

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropContext.h"
#include "platform/gui/PropertySheet.h"

#include <QWidget>

#include <string_view>

class QPushButton;
class QTreeWidget;

// The export: adds the VLAN page for a request of advanced device properties of an adapter over
// which the access-point protocol is bound. TRUE when the add-page callback took the page.
extern "C" __attribute__((visibility("default"))) BOOL ZqPcieNwPropPageProvider(
    SP_PROPSHEETPAGE_REQUEST* request, LPFNADDPROPSHEETPAGE addPage, LPARAM parameter);

// The module entry: records the module instance (reason 1: loaded, 0: unloaded).
BOOL DllMain(void* instance, DWORD reason, void* reserved);

// Ends a context: its adapter, its configuration access (committing it), itself.
void DestroyContext(ZqPcieNwPropContext* context);

// Message boxes of the page and its dialog. Answers 1 (OK), 6 (Yes) or 7 (No). A `detail` that is
// not empty is shown below the text (the host's reason for a refused change).
enum class BoxIcon { None, Error, Warning, Question };
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
int ZqPcieNwPropMessageBox(QWidget* owner, std::u16string_view text, std::u16string_view caption, BoxIcon icon,
                           bool yesNo = false, std::u16string_view detail = {});
// The host's reason for a failed change with this result, empty when it gave none.
std::u16string ZqPcieNwPropFailureDetail(HRESULT hr);

// The page (its template's controls, its commands, its end).
class CZqPcieNwPropPage : public QWidget {
public:
    CZqPcieNwPropPage(QWidget* parent, ZqPcieNwPropContext* context);
    // The page's end: the driver is told about the adapter, the context destroyed.
    ~CZqPcieNwPropPage() override;

    QTreeWidget* List() const { return m_list; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    ZqPcieNwPropContext* Context() const { return m_context; }

    void OnAdd();
    void OnRemove();
    // Enables Add and Remove when not busy (and the page has an adapter), disables both when busy.
    void EnableVlanButtons(bool busy);

private:
    // The lock test before a change: true when the write lock is held.
    bool LockTest();

    ZqPcieNwPropContext* m_context;
    QTreeWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_remove;
};

// The page's dialog procedure: builds the page for its description (null without one).
QWidget* ZqPcieNwPropDlgProc(QWidget* parent, const PROPSHEETPAGEW* page);

// Rows of the list: the VLAN ID as text and as the row's parameter, the name beside it, in
// ascending order of ID. InsertVlanRow refuses an ID already listed.
bool InsertVlanRow(QTreeWidget* list, DWORD vlanId, const char16_t* name);
void DeleteVlanRow(QTreeWidget* list, DWORD vlanId);
void ShowLockMessage(QWidget* page, HRESULT lockState);
void ZqPcieNwPropRemoveSelectedVlans(QTreeWidget* list, CZqaNwApPhysicalAdapter* adapter);
// Tells the access-point driver about the page's adapter.
void ZqPcieNwPropNotifyDriver(ZqPcieNwPropContext* context);

// The device-control request that announces an adapter to the access-point driver.
inline constexpr DWORD IOCTL_ZQPCIENWAP_ADAPTER_NOTIFY = 0xB02C7078;
