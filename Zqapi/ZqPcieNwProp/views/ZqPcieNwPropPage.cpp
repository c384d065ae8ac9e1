/*
 * Offers a property sheet page that lists an adapter's VLANs, and installs or removes one virtual
 * miniport for each VLAN added or deleted there. The provider gathers device, network
 * configuration and adapter into a context and passes its pointer through the page description's
 * lParam to the dialog procedure, which builds the widget. From then on the widget owns the
 * context: its destructor first notifies the driver and then destroys the context. In between,
 * OnAdd and OnRemove keep list rows and adapter miniports in step, and both go through LockTest
 * before they change anything.
 */
#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropPage.h"

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropLog.h"
#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropNetCfg.h"
#include "Zqapi/ZqPcieNwProp/views/ZqPcieNwPropVlanDlg.h"
#include "Zqapi/ZqPcieNwProp/ZqaNwApMiniport.h"
#include "platform/devices/SimNwApNode.h"
#include "platform/gui/DialogUnits.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <new>

namespace {

// Written by DllMain and read by the provider for page.hInstance. It is constant-initialized, so
// no later dynamic initialization can overwrite a value stored while the library loads.
void* g_moduleInstance = nullptr;

constexpr int kPageTemplate = 101;
// Item data role under which column 0 keeps the numeric VLAN ID. Sorting and lookup use this
// number and not the text, because as text "10" would come before "9".
constexpr int kParamRole = Qt::UserRole;

// Passes the length explicitly, so the view needs no terminator.
QString ToQ(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Shows the wait cursor for its lifetime.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps the stack balanced on early returns too.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and pop an entry that belongs to someone else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module entry and provider

BOOL DllMain(void* instance, DWORD reason, void*)
{
    ZQNW_LOG(4, "DllMain", "ZqPcieNwProp DllMain: Init. Reason: %i", static_cast<int>(reason));
    // Stored for every reason, so the unload call writes it as well.
    g_moduleInstance = instance;
    ZQNW_LOG(4, "DllMain", "ZqPcieNwProp DllMain: Exit");
    return TRUE;
}

// Accepts null and a context that has no adapter yet, which the provider's early failure paths
// rely on. The adapter goes before the network configuration because it was constructed on
// context->netCfg.
void DestroyContext(ZqPcieNwPropContext* context)
{
    if (context == nullptr) return;
    delete context->adapter;
    context->adapter = nullptr;
    ReleaseNetCfg(context);
    delete context;
}

// Until addPage accepts the page, the context belongs to this function, so each failure after the
// allocation must call DestroyContext. After TRUE it belongs to the page and must not be touched
// here.
BOOL ZqPcieNwPropPageProvider(SP_PROPSHEETPAGE_REQUEST* request, LPFNADDPROPSHEETPAGE addPage, LPARAM parameter)
{
    static const char* const kTag = "ZqPcieNwPropPageProvider";
    if (request == nullptr || request->PageRequested != SPPSR_ENUM_ADV_DEVICE_PROPERTIES) {
        ZQNW_LOG(1, kTag, "Error SPPSR_ENUM_ADV_DEVICE_PROPERTIES ");
        return FALSE;
    }
    if (request->DeviceInfoSet == nullptr || request->DeviceInfoData == nullptr) {
        ZQNW_LOG(1, kTag, "Error pPropPageRequest->DeviceInfoSet or pPropPageRequest->DeviceInfoData");
        return FALSE;
    }
    auto* context = new (std::nothrow) ZqPcieNwPropContext{};
    if (context == nullptr) {
        ZQNW_LOG(1, kTag, "LocalAlloc Error");
        return FALSE;
    }
    context->deviceInfoSet = request->DeviceInfoSet;
    // The context gets its own copy of the device data and no pointer into the request. cbSize
    // must be set before the SetupDi call below, which uses it to recognise the structure.
    context->deviceInfoData.cbSize = sizeof(SP_DEVINFO_DATA);
    context->deviceInfoData.ClassGuid = request->DeviceInfoData->ClassGuid;
    context->deviceInfoData.DevInst = request->DeviceInfoData->DevInst;
    context->deviceInfoData.Reserved = request->DeviceInfoData->Reserved;

    if (FAILED(HrInitNetCfg(context))) {
        ZQNW_LOG(1, kTag, "Error HrInitNetCfg");
        // ReleaseNetCfg runs here after a failed initialization too, so it has to cope with a
        // context that is only partly set up.
        DestroyContext(context);
        return FALSE;
    }
    // Done before the adapter loads its configuration, so that the miniports are read from the
    // state this step leaves behind.
    ZqaNwApNotifyUtil::RemoveIncompleteVirtualDriverInstalls(context->netCfg);

    char16_t instanceId[260] = {};
    if (!SetupDiGetDeviceInstanceIdW(context->deviceInfoSet, &context->deviceInfoData, instanceId, 260, nullptr)) {
        const DWORD error = GetLastError();
        if (error != 0) ZQNW_LOG(1, kTag, "SetupDiGetDeviceInstanceID Error: %i", static_cast<int>(error));
        // The page is still offered, without an adapter: empty, its buttons disabled.
    } else {
        INetCfgComponent* component = nullptr;
        // Compared with S_OK and not tested with FAILED: a success code such as S_FALSE would
        // otherwise let the code go on to a component that is still null.
        if (ZqaNwApNotifyUtil::HrFindComponent(context->netCfg, instanceId, &component) != S_OK) {
            ZQNW_LOG(1, kTag, "Error finding network component for %S. Exit", instanceId);
            DestroyContext(context);
            return FALSE;
        }
        GUID adapterGuid{};
        component->GetInstanceGuid(&adapterGuid);
        // The GUID has been copied out by now, and it alone identifies the adapter from here on,
        // so the component reference can be given back.
        component->Release();
        context->adapter = new (std::nothrow) CZqaNwApPhysicalAdapter(context->netCfg, adapterGuid);
        if (context->adapter == nullptr) {
            DestroyContext(context);
            return FALSE;
        }
        context->adapter->LoadConfiguration();
        // An adapter without the protocol gets no page at all, unlike a device whose instance ID
        // could not be read, which gets an empty one.
        if (!ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled(context->netCfg, adapterGuid)) {
            ZQNW_LOG(1, kTag, "No ZqPcieNwAp protocol installed. Exit");
            DestroyContext(context);
            return FALSE;
        }
    }

    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = 0;
    page.hInstance = g_moduleInstance;
    page.pszTemplate = kPageTemplate;
    page.pfnDlgProc = ZqPcieNwPropDlgProc;
    // ZqPcieNwPropDlgProc casts this integer back to the same pointer type; both places must
    // change together.
    page.lParam = reinterpret_cast<std::intptr_t>(context);
    page.pfnCallback = nullptr;
    HPROPSHEETPAGE handle = CreatePropertySheetPageW(&page);
    if (handle == nullptr) {
        ZQNW_LOG(1, kTag, "CreatePropertySheetPage error");
        DestroyContext(context);
        return FALSE;
    }
    // A null callback counts as a refusal and takes the clean-up path below.
    if (addPage != nullptr && addPage(handle, parameter)) return TRUE;
    // The page handle goes first, because its description still carries the context's address.
    DestroyPropertySheetPage(handle);
    ZQNW_LOG(1, kTag, "Add property page error");
    DestroyContext(context);
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Message boxes

int ZqPcieNwPropMessageBox(QWidget* owner, std::u16string_view text, std::u16string_view caption, BoxIcon icon, bool yesNo,
                           std::u16string_view detail)
{
    QMessageBox box(owner);
    box.setWindowTitle(ToQ(caption));
    box.setText(ToQ(text));
    if (!detail.empty()) box.setInformativeText(ToQ(detail));
    switch (icon) {
        case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
        case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // A box with only an OK button answers IDOK however it is closed, so callers can ignore the
    // result.
    if (!yesNo) return IDOK;
    // Everything except Yes becomes IDNO, so closing the box with Escape declines the question.
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

// Only kLinkRefused has a stored reason to fetch. For other results the empty string makes the
// message box leave out its second text.
std::u16string ZqPcieNwPropFailureDetail(HRESULT hr)
{
    return hr == Platform::NetCfg::kLinkRefused ? Platform::NetCfg::LastApplyError() : std::u16string();
}

// ---------------------------------------------------------------------------------------------
// Rows

bool InsertVlanRow(QTreeWidget* list, DWORD vlanId, const char16_t* name)
{
    // Room for nine characters and the terminator. IDs from the dialog need four at most, and
    // snprintf cuts anything longer.
    char text[10];
    std::snprintf(text, sizeof text, "%i", static_cast<int>(vlanId));
    // Starts at the end, for the case that no listed ID is larger. With rows 10, 20 and 30, ID 25
    // stops at 30 and gets position 2, ID 40 keeps position 3, and ID 20 is refused. The search
    // may stop at the first larger ID because the rows are already in ascending order.
    int position = list->topLevelItemCount();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const DWORD id = list->topLevelItem(i)->data(0, kParamRole).toUInt();
        if (id == vlanId) return false;
        if (id > vlanId) {
            position = i;
            break;
        }
    }
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromLatin1(text));
    item->setData(0, kParamRole, static_cast<uint>(vlanId));
    item->setText(1, name != nullptr ? QString::fromUtf16(name) : QString());
    // The list owns the item from here on.
    list->insertTopLevelItem(position, item);
    return true;
}

// Removes at most one row, since InsertVlanRow keeps IDs unique. An ID that is not listed leaves
// the list unchanged.
void DeleteVlanRow(QTreeWidget* list, DWORD vlanId)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, kParamRole).toUInt() == vlanId) {
            // Taking the item out hands its ownership back to the caller, so it has to be deleted
            // here.
            delete list->takeTopLevelItem(i);
            return;
        }
}

void ShowLockMessage(QWidget* page, HRESULT lockState)
{
    if (lockState == S_OK) return;
    // S_FALSE is explained as other open property sheets; every remaining state except S_OK is
    // reported as a pending reboot.
    if (lockState == S_FALSE)
        ZqPcieNwPropMessageBox(page,
                               u"You can not add or remove a VLAN network because one or more other Network property "
                               u"sheets are already open. To use these controls, close all these property sheets and "
                               u"then reopen this one.",
                               u"", BoxIcon::None);
    else
        ZqPcieNwPropMessageBox(page, u"You can not add or remove a VLAN network because a system reboot is required.", u"",
                               BoxIcon::None);
}

// ---------------------------------------------------------------------------------------------
// The page

QWidget* ZqPcieNwPropDlgProc(QWidget* parent, const PROPSHEETPAGEW* page)
{
    if (page == nullptr) return nullptr;
    return new CZqPcieNwPropPage(parent, reinterpret_cast<ZqPcieNwPropContext*>(page->lParam));
}

// Builds the controls in code and fills the list from the adapter's miniports. A null context or a
// context without an adapter is accepted and leaves the list empty.
CZqPcieNwPropPage::CZqPcieNwPropPage(QWidget* parent, ZqPcieNwPropContext* context) : QWidget(parent), m_context(context)
{
    const WaitCursor wait;
    setFont(Platform::DialogFont());
    // The units are worked out from the page's font, so the font has to be set before this line.
    const Platform::DialogUnits du(font());
    setWindowTitle(QStringLiteral("VLAN"));
    setMinimumSize(du.X(257), du.Y(215));

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("vlanList"));
    m_list->setGeometry(du.Rect(10, 23, 237, 162));
    m_list->setRootIsDecorated(false);
    // Lets several rows be selected, which the removal loop handles in one pass.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformRowHeights(true);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Name")});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 75);
    m_list->setColumnWidth(1, 250);
    auto* label = new QLabel(QStringLiteral("VLANs for this network adapter"), this);
    label->setGeometry(du.Rect(14, 9, 101, 8));
    m_add = new QPushButton(QStringLiteral("Add"), this);
    m_add->setObjectName(QStringLiteral("vlanAdd"));
    m_add->setGeometry(du.Rect(20, 190, 50, 14));
    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setObjectName(QStringLiteral("vlanRemove"));
    m_remove->setGeometry(du.Rect(181, 190, 50, 14));
    setTabOrder(m_list, m_add);
    setTabOrder(m_add, m_remove);

    if (m_context != nullptr && m_context->adapter != nullptr) {
        const std::size_t count = m_context->adapter->GetMiniportCount();
        for (std::size_t i = 0; i < count; ++i) {
            CZqaNwApVirtualMiniport* miniport = nullptr;
            // Stops at the first miniport that can't be read; the rows inserted so far stay.
            if (FAILED(m_context->adapter->GetMiniportAt(i, &miniport))) break;
            InsertVlanRow(m_list, miniport->GetVlanId(), miniport->GetVlanName());
        }
    }
    // The argument means "busy", so false enables the buttons, provided there is an adapter.
    EnableVlanButtons(false);
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
}

CZqPcieNwPropPage::~CZqPcieNwPropPage()
{
    ZQNW_LOG(4, "ZqPcieNwPropDlgProc", "********WM_DESTROY....CLEANUP********");
    // Has to come before DestroyContext, because the notification reads the GUID from the adapter.
    // Both calls accept a null context.
    ZqPcieNwPropNotifyDriver(m_context);
    DestroyContext(m_context);
    m_context = nullptr;
}

void CZqPcieNwPropPage::EnableVlanButtons(bool busy)
{
    // A page without an adapter has nothing to add to or remove from.
    const bool usable = !busy && m_context != nullptr && m_context->adapter != nullptr;
    m_add->setEnabled(usable);
    m_remove->setEnabled(usable);
}

// Needs a context, which both callers check first. A lock that was refused earlier is requested
// again on each attempt, so closing the other sheets can be enough; a lock already held is not
// requested twice. On refusal this method shows the reason and enables the buttons again, so the
// caller only has to return.
bool CZqPcieNwPropPage::LockTest()
{
    if (m_context->lockState != S_OK) HrAcquireWriteLock(m_context);
    if (m_context->lockState == S_OK) return true;
    ShowLockMessage(this, m_context->lockState);
    EnableVlanButtons(false);
    return false;
}

// The row is inserted first, then the miniport is installed, and last it joins the adapter. A
// failure in between takes the row out again, so the list never keeps a VLAN whose installation
// failed. Every exit after the buttons are disabled must enable them again.
void CZqPcieNwPropPage::OnAdd()
{
    if (m_context == nullptr || m_context->adapter == nullptr) return;
    EnableVlanButtons(true);
    if (!LockTest()) return;
    VlanDialogData data;
    data.mode = kVlanDlgAddMode;
    if (ZqPcieNwPropVlanDlgProc(this, &data) != 1) {
        EnableVlanButtons(false);
        return;
    }
    GUID adapterGuid{};
    m_context->adapter->GetAdapterGuid(&adapterGuid);
    const DWORD vlanId = static_cast<DWORD>(data.vlanId);
    // This insertion is also the duplicate check, and it comes before any driver is installed. An
    // untagged VLAN arrives with ID 0, so a second one is refused here as well.
    if (!InsertVlanRow(m_list, vlanId, data.vlanName)) {
        ZqPcieNwPropMessageBox(this, u"This VLAN ID already exists", u"", BoxIcon::Error);
        EnableVlanButtons(false);
        return;
    }
    auto* miniport = new (std::nothrow) CZqaNwApVirtualMiniport(m_context->netCfg, nullptr, &adapterGuid);
    if (miniport == nullptr) {
        ZqPcieNwPropMessageBox(this, u"Not enough memory", u"", BoxIcon::Error);
        DeleteVlanRow(m_list, vlanId);
        EnableVlanButtons(false);
        return;
    }
    const HRESULT hr = miniport->Install(vlanId, data.vlanName);
    // NETCFG_S_REBOOT counts as success: the VLAN is installed and the user is only told about the
    // reboot.
    if (hr != S_OK && hr != NETCFG_S_REBOOT) {
        ZqPcieNwPropMessageBox(this, u"Error installing VLAN driver", u"", BoxIcon::Error, false, ZqPcieNwPropFailureDetail(hr));
        // The adapter has not been given the miniport yet, so it must be freed here.
        delete miniport;
        DeleteVlanRow(m_list, vlanId);
    } else {
        // The page no longer deletes the miniport after this call.
        m_context->adapter->AddMiniport(miniport);
        if (hr == NETCFG_S_REBOOT)
            ZqPcieNwPropMessageBox(this, u"A reboot is needed to complete installation", u"Adding VLAN", BoxIcon::None);
    }
    EnableVlanButtons(false);
}

// Checks the selection before asking for the write lock, so a click with nothing selected does not
// take the lock.
void CZqPcieNwPropPage::OnRemove()
{
    if (m_context == nullptr || m_context->adapter == nullptr) return;
    if (m_list->selectedItems().isEmpty()) {
        ZqPcieNwPropMessageBox(this, u"No VLAN selected.", u"", BoxIcon::Error);
        return;
    }
    EnableVlanButtons(true);
    if (!LockTest()) return;
    if (ZqPcieNwPropMessageBox(this, u"Are you sure to delete the selected VLAN(s)?", u"Remove VLAN", BoxIcon::Question,
                               true) == IDYES)
        ZqPcieNwPropRemoveSelectedVlans(m_list, m_context->adapter);
    EnableVlanButtons(false);
}

// Walks the rows from the top and removes the miniport and row of each selected VLAN. It stops at
// the first real failure: rows removed before it stay removed, later ones stay listed.
void ZqPcieNwPropRemoveSelectedVlans(QTreeWidget* list, CZqaNwApPhysicalAdapter* adapter)
{
    static const char* const kTag = "ZqPcieNwPropRemoveSelectedVlans";
    QWidget* owner = list->parentWidget();
    bool rebootShown = false;
    // The index moves on only past unselected rows, because deleting a row shifts the next one
    // into its place. With 10, 20 and 30 listed and the first two selected, i stays 0 for both
    // deletions and becomes 1 only after 30 is skipped.
    for (int i = 0; i < list->topLevelItemCount();) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->isSelected()) {
            ++i;
            continue;
        }
        const DWORD vlanId = row->data(0, kParamRole).toUInt();
        GUID miniportGuid{};
        // Starts as a value that is neither S_OK nor the reboot code, so a VLAN ID without a
        // miniport ends in the general error branch.
        HRESULT hr = 1;
        if (adapter->FindMiniportGuid(vlanId, &miniportGuid) == 0) {
            CZqaNwApVirtualMiniport* miniport = nullptr;
            hr = adapter->FindMiniport(miniportGuid, &miniport);
            if (SUCCEEDED(hr)) {
                hr = miniport->DeInstall();
                if (FAILED(hr)) ZQNW_LOG(1, kTag, "Error deinstalling miniport");
            }
            adapter->RemoveMiniport(&miniportGuid);
        }
        if (hr == S_OK) {
        } else if (hr == E_ACCESSDENIED) {
            ZqPcieNwPropMessageBox(owner, u"Not enough rights to remove the VLAN driver", u"Error removing VLAN", BoxIcon::Warning);
        } else if (hr == NETCFG_S_REBOOT) {
            // One reboot message per call is enough, however many VLANs ask for it.
            if (!rebootShown)
                ZqPcieNwPropMessageBox(owner, u"A reboot is needed to complete installation", u"Removing VLAN", BoxIcon::None);
            rebootShown = true;
        } else {
            ZqPcieNwPropMessageBox(owner, u"Error removing VLAN driver", u"", BoxIcon::Error, false, ZqPcieNwPropFailureDetail(hr));
            ZQNW_LOG(1, kTag, "Error removing VLAN. hr=%x", hr);
        }
        if (hr != S_OK && hr != NETCFG_S_REBOOT) break;
        delete list->takeTopLevelItem(i);
    }
}

// Sends the adapter's GUID as 16 bytes. If the device can't be opened it returns quietly, so
// closing the page doesn't depend on a running driver.
void ZqPcieNwPropNotifyDriver(ZqPcieNwPropContext* context)
{
    // A page without an adapter has nothing to announce.
    if (context == nullptr || context->adapter == nullptr) return;
    HANDLE device = Platform::Devices::OpenDeviceA(Platform::Devices::kNwApDevicePath, GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return;
    GUID adapterGuid{};
    context->adapter->GetAdapterGuid(&adapterGuid);
    std::uint8_t input[16];
    // The first three GUID fields go out with the lowest byte first, whatever the host's byte
    // order: Data1 0x11223344 becomes 44 33 22 11. Data4 is a byte array and keeps its order.
    for (int i = 0; i < 4; ++i) input[i] = static_cast<std::uint8_t>(adapterGuid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) input[4 + i] = static_cast<std::uint8_t>(adapterGuid.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) input[6 + i] = static_cast<std::uint8_t>(adapterGuid.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) input[8 + i] = adapterGuid.Data4[i];
    DWORD returned = 0;
    Platform::Devices::DeviceIoControl(device, IOCTL_ZQPCIENWAP_ADAPTER_NOTIFY, input, sizeof input, nullptr, 0, &returned, nullptr);
    Platform::Devices::CloseDevice(device);
}
