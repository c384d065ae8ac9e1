/*
 * Drives the VLAN page as a user would and then reads back what it left in the registry, the
 * network configuration, the bindings and the driver's request list. A Sheet opens the page
 * through the provider, and a Watcher on a timer answers the dialogs while OnAdd or OnRemove is
 * still running. Closing the Sheet ends the page, which commits and sends the driver request, so
 * many cases put it in an inner block and check the committed state after it. Other cases call the
 * multi-string and network configuration helpers directly, and the last group puts a fake kernel
 * under the page to watch the links it makes and deletes.
 */
#include "NwPropTestSupport.h"

#include "Zqapi/ZqPcieNwProp/ZqPcieNwPropNetCfg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace ZqPcieNwPropPageTest {

namespace {

using namespace NwPropTest;
using Platform::NetCfg::AdapterGuid;
using Platform::NetCfg::ParamKeyPath;

// With an empty name the watcher types nothing into the name field, and the VLAN is then listed
// under a name made from its ID: Vlan(10) gives the row "10|VLAN10".
DialogInput Vlan(int id, const char* name = "") { return {QString::number(id), QString::fromLatin1(name), false}; }

// This branch holds the miniports' parameters ("VLAN ID", "VLAN NAME", "GUID ADAPTER"). The
// committed components stand under NetClassKey() instead, so a test can check either without the
// other.
std::u16string ClassKey() { return u"System\\CurrentControlSet\\Control\\Class\\" + GuidText(GUID_DEVCLASS_NET); }

// The miniport GUID text of each VLAN ID, from the miniports' parameter keys.
std::map<int, std::u16string> MiniportsById()
{
    std::map<int, std::u16string> out;
    for (const std::u16string& sub : Platform::NetCfg::ReadSubKeys(ClassKey())) {
        const auto values = Values(ClassKey() + u"\\" + sub);
        // Subkeys without a "VLAN ID" are passed over, so a miniport that lost the value cannot be
        // found here any more. A missing ID makes the callers' at() throw, which fails the test.
        if (values.count("VLAN ID")) out[std::stoi(values.at("VLAN ID"))] = sub;
    }
    return out;
}

// One entry as ValueText spells it, with the entry's own terminator as a visible "\0". The
// terminator that ends the whole list is not included, so callers append one more after the last
// entry.
std::string Bind(const std::u16string& guid) { return "\\Device\\" + Narrow(guid) + "\\0"; }

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Stores the bytes as they are, so the caller supplies the terminators, or leaves them out to
// build a damaged value. The key is created when it does not exist yet.
void SetUpperBindings(const std::u16string& adapterKey, const std::vector<std::uint8_t>& bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, adapterKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"UpperBindings", 0, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Whether the log holds the line "ZqPcieNwProp FUNCTION(LINE): MESSAGE".
bool HasLine(const std::string& log, const std::string& function, const std::string& message)
{
    std::istringstream in(log);
    std::string line;
    const std::string head = "ZqPcieNwProp " + function + "(";
    while (std::getline(in, line)) {
        // rfind with start position 0 can match at the beginning of the line and nowhere else, so
        // a head in the middle of a message does not count.
        if (line.rfind(head, 0) != 0) continue;
        std::size_t i = head.size();
        const std::size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        // At least one digit must stand between the parentheses, but its value is not compared, so
        // moving code in the logging source does not break these tests. The message must match to
        // the end of the line, trailing blanks included.
        if (i > digits && line.substr(i) == "): " + message) return true;
    }
    return false;
}

// Adds VLANs through a page of their own and closes it (committing them).
void AddVlans(const std::vector<DialogInput>& vlans)
{
    // Declared before the sheet, so it is destroyed after it and can still answer a box that comes
    // up while the page closes.
    Watcher watcher;
    watcher.inputs.assign(vlans.begin(), vlans.end());
    Sheet sheet;
    ASSERT_TRUE(sheet.added);
    // One call for each queued input. A call beyond the queue would find it empty, and the watcher
    // would press Cancel.
    for (std::size_t i = 0; i < vlans.size(); ++i) sheet.Page()->OnAdd();
    EXPECT_TRUE(watcher.boxes.empty());
}

// ---------------------------------------------------------------------------------------------

TEST(VlanPage, ShowsItsTemplateControls)
{
    Machine machine;
    Sheet sheet;
    ASSERT_TRUE(sheet.added);
    CZqPcieNwPropPage* page = sheet.Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), QStringLiteral("VLAN"));
    EXPECT_EQ(page->List()->headerItem()->text(0), QStringLiteral("ID"));
    EXPECT_EQ(page->List()->headerItem()->text(1), QStringLiteral("Name"));
    EXPECT_EQ(page->List()->columnWidth(0), 75);
    EXPECT_EQ(page->List()->columnWidth(1), 250);
    EXPECT_EQ(page->List()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(page->AddButton()->text(), QStringLiteral("Add"));
    EXPECT_EQ(page->RemoveButton()->text(), QStringLiteral("Remove"));
    EXPECT_TRUE(page->AddButton()->isEnabled());
    // The labels are searched by text because the page offers no accessor for this one; a single
    // match is enough.
    bool label = false;
    for (QLabel* l : page->findChildren<QLabel*>()) label |= l->text() == QStringLiteral("VLANs for this network adapter");
    EXPECT_TRUE(label);
    // Laid out in dialog units: Remove stands right of Add, both under the list.
    EXPECT_GT(page->RemoveButton()->geometry().left(), page->AddButton()->geometry().right());
    EXPECT_GT(page->AddButton()->geometry().top(), page->List()->geometry().bottom());
}

TEST(VlanPage, AddKeepsRowsSortedWritesTheRegistryLayoutAndSwitchesTheBindings)
{
    Machine machine;
    {
        Watcher watcher;
        // The order is chosen to test the sorting: 100 comes before 5, the untagged VLAN (ID 0)
        // comes third, and the last input repeats 100. After the error box the dialog stays open,
        // and the watcher cancels it so that the fourth OnAdd can return.
        watcher.inputs = {Vlan(100, "Office"), Vlan(5, "Lab"), {QString(), QString(), true}, Vlan(100, "Again")};
        Sheet sheet;
        ASSERT_TRUE(sheet.added);
        for (int i = 0; i < 4; ++i) sheet.Page()->OnAdd();
        // Rows are ordered by number. Ordered as text, "100" would stand before "5".
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"0|Untagged", "5|Lab", "100|Office"}));
        // The repeated ID: its message, and nothing more installed.
        EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"", "This VLAN ID already exists"}}));
        EXPECT_TRUE(sheet.Page()->AddButton()->isEnabled());
    }
    // The GUIDs are not known in advance, so the expected values below are built by looking each
    // miniport up by its VLAN ID.
    const std::map<int, std::u16string> ids = MiniportsById();
    ASSERT_EQ(ids.size(), 3u);
    const std::string adapterText = Narrow(GuidText(AdapterGuid(kAdapter)));
    // The expected list runs from the newest VLAN to the oldest: 100 was added first, 5 went
    // before it and 0 before both. It agrees with the numeric order because of the order of the
    // inputs. The closing "\0" ends the list.
    EXPECT_EQ(Values(machine.AdapterKey()),
              (std::map<std::string, std::string>{{"UpperBindings", Bind(ids.at(0)) + Bind(ids.at(5)) + Bind(ids.at(100)) + "\\0"}}));
    EXPECT_EQ(Values(ClassKey() + u"\\" + ids.at(100)),
              (std::map<std::string, std::string>{{"VLAN ID", "100"}, {"VLAN NAME", "Office"}, {"GUID ADAPTER", adapterText}}));
    EXPECT_EQ(Values(ClassKey() + u"\\" + ids.at(0)),
              (std::map<std::string, std::string>{{"VLAN ID", "0"}, {"VLAN NAME", "Untagged"}, {"GUID ADAPTER", adapterText}}));
    EXPECT_EQ(Values(machine.AdapterParamKey()), (std::map<std::string, std::string>{{"PriorityVlanTag", "3"}}));
    // The page end committed three miniports, named after their VLANs and the adapter, and the
    // VLAN operation of the adapter: the access-point protocol alone bound over it.
    EXPECT_EQ(CommittedMiniports().size(), 3u);
    // The display name joins the VLAN's name and the adapter's name with a colon.
    EXPECT_EQ(Values(NetClassKey() + u"\\" + ids.at(100)).at("DisplayName"), "Office:eth7");
    EXPECT_EQ(Bindings(kAdapter), (std::map<std::string, std::string>{{"morvik_nw-ap", "1"}, {"ms_tcpip", "0"}, {"ms_tcpip6", "0"}}));
    // The page end told the driver about the adapter: its GUID in binary layout.
    const auto requests = Platform::Devices::ReadNwApRequests();
    // Four adds in one page still give one request, since it belongs to the end of the page and
    // not to a command.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, 0xB02C7078u);
    const std::string t = adapterText;  // "{11223344-5566-7788-99AA-BBCCDDEEFF00}"
    // In memory a GUID keeps its first three groups as little-endian integers and the last eight
    // bytes in written order. The sample in the comment above becomes 44332211 6655 8877 99AA
    // BBCCDDEEFF00, so the pairs of the first three groups are picked from back to front and the
    // rest is copied. The offsets count the opening brace as position 0.
    const std::string hex = t.substr(7, 2) + t.substr(5, 2) + t.substr(3, 2) + t.substr(1, 2) + t.substr(12, 2) +
                            t.substr(10, 2) + t.substr(17, 2) + t.substr(15, 2) + t.substr(20, 4) + t.substr(25, 12);
    std::string sent;
    // Each byte is padded to two digits and put in upper case to match the GUID text; without the
    // padding 0x05 would shift the rest.
    for (std::uint8_t b : requests[0].input) sent += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper().toStdString();
    EXPECT_EQ(sent, hex);
}

TEST(VlanPage, RemovingTheLastVlanSwitchesBackKeepsThePriorityTagAndDeletesTheValue)
{
    Machine machine;
    AddVlans({Vlan(10), Vlan(20)});
    {
        Watcher watcher;
        // The answers are used up by questions alone. The "No VLAN selected." box offers no Yes
        // button, so it takes none, and No and Yes go to the second and third OnRemove.
        watcher.answers = {false, true};
        Sheet sheet;
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"10|VLAN10", "20|VLAN20"}));
        sheet.Page()->OnRemove();  // nothing selected
        sheet.Select({QStringLiteral("10"), QStringLiteral("20")});
        sheet.Page()->OnRemove();  // answered No
        EXPECT_EQ(sheet.Rows().size(), 2u);
        // The rows are not selected again: the selection has to survive the refused question for
        // this call to find them.
        sheet.Page()->OnRemove();  // answered Yes
        EXPECT_TRUE(sheet.Rows().empty());
        EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"", "No VLAN selected."},
                                                   {"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"},
                                                   {"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"}}));
    }
    // The value is gone altogether, not kept as an empty list.
    EXPECT_TRUE(Values(machine.AdapterKey()).empty());
    EXPECT_EQ(Values(machine.AdapterParamKey()), (std::map<std::string, std::string>{{"PriorityVlanTag", "3"}}));
    EXPECT_TRUE(CommittedMiniports().empty());
    EXPECT_TRUE(MiniportsById().empty());
    // Without a VLAN left the adapter goes back to ordinary networking: the access-point protocol
    // is off and both TCP/IP protocols are on.
    EXPECT_EQ(Bindings(kAdapter), (std::map<std::string, std::string>{{"morvik_nw-ap", "0"}, {"ms_tcpip", "1"}, {"ms_tcpip6", "1"}}));
}

TEST(VlanPage, ARemovalThatFailsStopsTheRunAndLeavesTheLaterRows)
{
    Machine machine;
    AddVlans({Vlan(1), Vlan(2), Vlan(3)});
    // The middle VLAN of three fails, so the result tells apart what happens before, at and after
    // the failure.
    GUID failing{};
    ASSERT_EQ(CLSIDFromString(MiniportsById().at(2).c_str(), &failing), S_OK);
    // These hooks take the place of those that Machine set, so the adapter has to be named again.
    Platform::NetCfg::TestHooks hooks;
    hooks.adapters = std::vector<Platform::NetCfg::TestAdapter>{{kAdapter, 0}};
    hooks.deinstall = [failing](const GUID& g) { return g == failing ? E_FAIL : S_OK; };
    Platform::NetCfg::SetTestHooks(hooks);
    Watcher watcher;
    Sheet sheet;
    sheet.Select({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    sheet.Page()->OnRemove();
    // VLAN 1 was already removed and is not brought back. VLAN 3 stays although its own removal
    // would have succeeded, because the run ends at the first error.
    EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"2|VLAN2", "3|VLAN3"}));
    EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"},
                                               {"", "Error removing VLAN driver"}}));
}

TEST(VlanPage, RebootNoticesOfAnInstallAndOfARemovalRun)
{
    Machine machine;
    Platform::NetCfg::TestHooks hooks;
    hooks.adapters = std::vector<Platform::NetCfg::TestAdapter>{{kAdapter, 0}};
    // NETCFG_S_REBOOT is a success code: the rows must appear and vanish as usual, with a notice
    // on top.
    hooks.install = [] { return NETCFG_S_REBOOT; };
    hooks.deinstall = [](const GUID&) { return NETCFG_S_REBOOT; };
    Platform::NetCfg::SetTestHooks(hooks);
    Watcher watcher;
    watcher.inputs = {Vlan(1), Vlan(2)};
    Sheet sheet;
    sheet.Page()->OnAdd();
    sheet.Page()->OnAdd();
    EXPECT_EQ(sheet.Rows().size(), 2u);
    sheet.Select({QStringLiteral("1"), QStringLiteral("2")});
    sheet.Page()->OnRemove();
    EXPECT_TRUE(sheet.Rows().empty());
    const Box reboot{"Adding VLAN", "A reboot is needed to complete installation"};
    // The notice comes once for each installation but once for the whole removal run: two adds
    // give two boxes, and removing two VLANs together gives one after the question.
    EXPECT_EQ(watcher.boxes, (std::vector<Box>{reboot, reboot, {"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"},
                                               {"Removing VLAN", "A reboot is needed to complete installation"}}));
}

TEST(VlanPage, CancelAfterAnAddKeepsTheVlan)
{
    Machine machine;
    {
        Watcher watcher;
        watcher.inputs = {Vlan(9, "Kept")};
        // Built by hand because Sheet gives no access to the Cancel button. The steps are those of
        // Sheet's constructor.
        Platform::CPropertySheet sheet(QStringLiteral("eth7 Properties"));
        HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_NET, nullptr);
        SP_DEVINFO_DATA data{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
        const std::u16string id = Platform::NetCfg::AdapterInstanceId(kAdapter);
        SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, &data);
        SP_PROPSHEETPAGE_REQUEST request{sizeof request, SPPSR_ENUM_ADV_DEVICE_PROPERTIES, set, &data};
        // A lambda without captures converts to the plain callback pointer that the provider
        // takes; the sheet itself travels through the LPARAM.
        ASSERT_TRUE(ZqPcieNwPropPageProvider(
            &request, [](HPROPSHEETPAGE p, std::intptr_t s) { return reinterpret_cast<Platform::CPropertySheet*>(s)->AddPage(p) ? 1 : 0; },
            reinterpret_cast<LPARAM>(&sheet)));
        dynamic_cast<CZqPcieNwPropPage*>(sheet.Tabs()->widget(0))->OnAdd();
        sheet.CancelButton()->click();
        // Cancel has destroyed the pages, so the page's end has already run when the device set is
        // freed below.
        EXPECT_EQ(sheet.Tabs()->count(), 0);
        SetupDiDestroyDeviceInfoList(set);
    }
    EXPECT_EQ(CommittedMiniports().size(), 1u);
    // A new page has to read the VLAN back from what was committed, which shows that Cancel does
    // not undo an add.
    Sheet again;
    EXPECT_EQ(again.Rows(), (std::vector<std::string>{"9|Kept"}));
}

TEST(VlanPage, AReadOnlyFolderRefusesAddAndRemoveAndChangesNothing)
{
    Machine machine;
    AddVlans({Vlan(4)});
    const std::string before = ReadFile(machine.Folder() / "Machine.txt");
    // Without write permission on the folder no file can be created, renamed or deleted in it. The
    // last line of the test gives the permission back, as removing the folder's contents needs it.
    ASSERT_EQ(::chmod(machine.Folder().c_str(), 0555), 0);
    {
        Watcher watcher;
        watcher.inputs = {Vlan(6)};
        Sheet sheet;
        sheet.Page()->OnAdd();
        sheet.Select({QStringLiteral("4")});
        sheet.Page()->OnRemove();
        // Neither command touches the list: VLAN 6 never gets a row and VLAN 4 keeps its own.
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"4|VLAN4"}));
        // The add fails after its dialog with the general error, whereas the removal asks its
        // question first and then names the missing rights.
        EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"", "Error installing VLAN driver"},
                                                   {"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"},
                                                   {"Error removing VLAN", "Not enough rights to remove the VLAN driver"}}));
    }
    // Comparing the whole file also catches a half-finished write that the rows would not show.
    EXPECT_EQ(ReadFile(machine.Folder() / "Machine.txt"), before);
    ::chmod(machine.Folder().c_str(), 0755);
}

TEST(VlanPage, AnotherProgramHoldingTheLockLeavesTheListAndRefusesChanges)
{
    Machine machine;
    AddVlans({Vlan(8, "Listed")});
    // The test plays the other program in its own process, so it starts COM itself and must
    // balance that at the end, after releasing its interfaces.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    INetCfg* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_SERVER, IID_INetCfg, reinterpret_cast<void**>(&other)), S_OK);
    INetCfgLock* otherLock = nullptr;
    ASSERT_EQ(other->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&otherLock)), S_OK);
    LPWSTR holder = nullptr;
    ASSERT_EQ(otherLock->AcquireWriteLock(0, u"Other network sheet", &holder), S_OK);
    {
        Watcher watcher;
        watcher.inputs = {Vlan(30)};
        Sheet sheet;
        ASSERT_TRUE(sheet.added);
        // S_FALSE means that someone else holds the write lock. It is no error: the page still
        // opens and lists the VLANs, but cannot change them.
        EXPECT_EQ(sheet.Page()->Context()->lockState, S_FALSE);
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"8|Listed"}));
        sheet.Page()->OnAdd();
        // The refusal comes before the dialog opens, so the queued VLAN 30 is not used up and
        // serves the second OnAdd below.
        EXPECT_EQ(watcher.dialogsSeen, 0);
        EXPECT_EQ(watcher.boxes,
                  (std::vector<Box>{{"", "You can not add or remove a VLAN network because one or more other Network property "
                                         "sheets are already open. To use these controls, close all these property sheets and "
                                         "then reopen this one."}}));
        // The button must stay usable, since pressing it again is what retries the lock.
        EXPECT_TRUE(sheet.Page()->AddButton()->isEnabled());
        // Once the other program lets go, the next command takes the lock.
        otherLock->ReleaseWriteLock();
        // This add succeeds on the same page without reopening it, because the command tries for
        // the lock again.
        sheet.Page()->OnAdd();
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"8|Listed", "30|VLAN30"}));
        // A third program is now kept out and told who holds the lock.
        INetCfg* third = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_SERVER, IID_INetCfg, reinterpret_cast<void**>(&third)), S_OK);
        INetCfgLock* thirdLock = nullptr;
        third->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&thirdLock));
        LPWSTR who = nullptr;
        // The page now holds the lock, so it must still be open here. A refused caller gets
        // S_FALSE and the holder's name.
        EXPECT_EQ(thirdLock->AcquireWriteLock(0, u"third", &who), S_FALSE);
        ASSERT_NE(who, nullptr);
        EXPECT_EQ(std::u16string(who), u"ZqPcieNw");
        // The name was allocated for the caller, who has to free it with the COM allocator.
        CoTaskMemFree(who);
        thirdLock->Release();
        third->Release();
    }
    otherLock->Release();
    other->Release();
    CoUninitialize();
}

TEST(VlanPage, EachRequestCleansUpHalfDoneInstallations)
{
    Machine machine;
    // VLAN 11 stays intact as the control, while 12 and 13 are each damaged in a different way.
    AddVlans({Vlan(11), Vlan(12), Vlan(13)});
    // Taken before the damage: once its "VLAN ID" is deleted, 13 can no longer be looked up.
    const auto ids = MiniportsById();
    const std::u16string orphan = u"{DEADBEEF-0000-4000-8000-000000000001}";
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine.AdapterKey().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // A miniport without registry entry, an entry without miniport.
        ASSERT_EQ(RemoveFromMultiSz(key, MakeDeviceBindName(ids.at(12)).c_str(), u"UpperBindings"), ERROR_SUCCESS);
        // The made-up GUID has an entry in the adapter's list but no miniport, the reverse of what
        // was just done to 12.
        ASSERT_EQ(AddToMultiSz(key, MakeDeviceBindName(orphan).c_str(), u"UpperBindings"), ERROR_SUCCESS);
        RegCloseKey(key);
        // A miniport without "VLAN ID".
        HKEY param = nullptr;
        const std::u16string path = ClassKey() + u"\\" + ids.at(13);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &param), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteValueW(param, u"VLAN ID"), ERROR_SUCCESS);
        RegCloseKey(param);
    }
    // The capture starts before the sheet because the cleaning happens while the provider handles
    // the request, before the page is shown.
    testing::internal::CaptureStdout();
    {
        Sheet sheet;
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"11|VLAN11"}));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string tag = "ZqPcieNwProp ZqaNwApNotifyUtil::RemoveIncompleteVirtualDriverInstalls(";
    for (const std::string& line :
         {"Miniport '" + Narrow(ids.at(12)) + "' not found in adapter registry: REMOVE\n",
          "Miniport '" + Narrow(ids.at(13)) + "' registry error. :  REMOVE\n",
          "Found miniport. GUID: '" + Narrow(orphan) + "' with no virtual adapter: REMOVE from registry\n",
          "Uninstall Miniport '" + Narrow(orphan) + "'\n"})
        EXPECT_NE(log.find("): " + line), std::string::npos) << line;
    // The lines above are matched without their function name, so this check ties the log to the
    // cleaning function.
    EXPECT_NE(log.find(tag), std::string::npos);
    // The entry of 13 was left in the list by the test, so its absence shows that removing a
    // miniport takes its entry along.
    EXPECT_EQ(Values(machine.AdapterKey()).at("UpperBindings"), Bind(ids.at(11)) + "\\0");
    // The cleaning reached the committed configuration as well, although no command was given on
    // the page.
    EXPECT_EQ(CommittedMiniports(), (std::vector<std::u16string>{ids.at(11)}));
}

TEST(VlanPageRefusals, AnotherPageKindOrAnAdapterWithoutTheProtocolGetsNoPage)
{
    Machine machine;
    AddVlans({Vlan(21)});
    // A miniport whose entry went missing: the refused request still cleans it up and commits.
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine.AdapterKey().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // This leaves a miniport that the adapter's list does not name, the same damage as VLAN 12
        // in the test above.
        ASSERT_EQ(RemoveFromMultiSz(key, MakeDeviceBindName(MiniportsById().at(21)).c_str(), u"UpperBindings"), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    struct Case {
        std::string adapter;
        DWORD kind;
        std::string line;
    };
    // Each case fails at a different check: the wrong kind of page on a good adapter, an adapter
    // that exists without the protocol bound, and a name that the machine does not have.
    const Case cases[] = {
        {kAdapter, SPPSR_ENUM_BASIC_DEVICE_PROPERTIES, "Error SPPSR_ENUM_ADV_DEVICE_PROPERTIES "},
        {"eth8", SPPSR_ENUM_ADV_DEVICE_PROPERTIES, "No ZqPcieNwAp protocol installed. Exit"},
        {"eth9", SPPSR_ENUM_ADV_DEVICE_PROPERTIES, "Error finding network component for NET\\eth9. Exit"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // Starts as true, so the check below cannot pass by default.
        bool added = true;
        {
            Sheet sheet(c.adapter, c.kind);
            // Copied out because the sheet is closed before the log is read; that way the log also
            // holds what closing writes.
            added = sheet.added;
            EXPECT_EQ(sheet.Page(), nullptr);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(added) << c.adapter;
        EXPECT_TRUE(HasLine(log, "ZqPcieNwPropPageProvider", c.line)) << log;
    }
    EXPECT_TRUE(CommittedMiniports().empty());
    EXPECT_TRUE(Platform::Devices::ReadNwApRequests().size() == 1u);  // from the page that added the VLAN
}

// A damaged "UpperBindings" value (shorter than one character or cut inside one) reads as an
// empty list: the page lists nothing, and the next VLAN starts a sound list.
TEST(VlanPageFaults, AShortOrOddRegistryValueReadsAsAnEmptyList)
{
    // The values are 1, 3 and 5 bytes long. A character takes two bytes, so the first has no whole
    // character and the others end in half of one.
    for (const std::vector<std::uint8_t>& damaged :
         {std::vector<std::uint8_t>{0x41}, std::vector<std::uint8_t>{0x41, 0, 0x42}, std::vector<std::uint8_t>{0x5C, 0, 0x41, 0, 0x42}}) {
        // Each round gets a machine of its own, so a VLAN of the previous round cannot appear in
        // this one.
        Machine machine;
        SetUpperBindings(machine.AdapterKey(), damaged);
        Watcher watcher;
        watcher.inputs = {Vlan(30)};
        Sheet sheet;
        ASSERT_TRUE(sheet.added);
        EXPECT_TRUE(sheet.Rows().empty());
        sheet.Page()->OnAdd();
        // Nothing of the damaged bytes is carried over: the new value holds the one new entry and
        // its terminators.
        EXPECT_EQ(Values(machine.AdapterKey()).at("UpperBindings"), Bind(MiniportsById().at(30)) + "\\0");
        HKEY key = nullptr;
        // Damaged again, because the add has just repaired the value and the removal has to meet
        // the bad one too.
        SetUpperBindings(machine.AdapterKey(), damaged);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine.AdapterKey().c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // The entry is not in the list, yet the call succeeds: the value reads as empty, and an
        // empty result is deleted, as the next check shows.
        EXPECT_EQ(RemoveFromMultiSz(key, u"\\Device\\{X}", u"UpperBindings"), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_TRUE(Values(machine.AdapterKey()).empty());
    }
}

// When the device's instance id cannot be read the page comes without an adapter: no rows, both
// buttons disabled, no driver request.
TEST(VlanPageFaults, APageWithoutAnAdapterIsEmptyAndInert)
{
    Machine machine;
    AddVlans({Vlan(3)});
    testing::internal::CaptureStdout();
    {
        Watcher watcher;
        watcher.inputs = {Vlan(5)};
        // With false the request carries a device number that the set does not hold, so reading
        // the instance id fails while the page is still created.
        Sheet sheet(kAdapter, SPPSR_ENUM_ADV_DEVICE_PROPERTIES, false);
        ASSERT_TRUE(sheet.added);
        EXPECT_TRUE(sheet.Rows().empty());
        EXPECT_FALSE(sheet.Page()->AddButton()->isEnabled());
        EXPECT_FALSE(sheet.Page()->RemoveButton()->isEnabled());
        // The commands are called directly, past the disabled buttons, to show that they do
        // nothing even then: no dialog and no box.
        sheet.Page()->OnAdd();
        sheet.Page()->OnRemove();
        EXPECT_EQ(watcher.dialogsSeen, 0);
        EXPECT_TRUE(watcher.boxes.empty());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    // The error is printed as a signed decimal: -536870389 is 0xE000020B taken as a 32-bit
    // integer.
    EXPECT_NE(log.find("): SetupDiGetDeviceInstanceID Error: -536870389\n"), std::string::npos);
    EXPECT_EQ(Platform::Devices::ReadNwApRequests().size(), 1u);  // only the first page's
    EXPECT_EQ(CommittedMiniports().size(), 1u);
}

// ---------------------------------------------------------------------------------------------

struct MultiSzCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    std::vector<std::u16string> before;  // entries; empty: no value
    bool add;
    std::u16string entry;
    std::string after;  // "" : the value is deleted
};

class MultiSz : public ::testing::TestWithParam<MultiSzCase> {};

// Works on the registry helpers without a page: the case's list is written as raw bytes, one entry
// is added or removed, and the stored value is compared in ValueText's spelling.
TEST_P(MultiSz, EntriesAreAddedFirstAndRemovedWithoutRegardToCase)
{
    Machine machine(false);
    const MultiSzCase& c = GetParam();
    if (!c.before.empty()) {
        std::vector<std::uint8_t> bytes;
        for (const std::u16string& e : c.before) {
            // UTF-16 units are stored low byte first. The entry "A" becomes 41 00, then 00 00 for
            // its terminator, and the list ends with another 00 00.
            for (char16_t u : e) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
            bytes.insert(bytes.end(), {0, 0});
        }
        bytes.insert(bytes.end(), {0, 0});
        SetUpperBindings(machine.AdapterKey(), bytes);
    }
    HKEY key = nullptr;
    // Created rather than opened, because a case without entries has written no value and the key
    // may not exist yet.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, machine.AdapterKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    // A missing value is treated differently by the two calls: adding creates it, removing reports
    // ERROR_FILE_NOT_FOUND.
    if (c.add)
        EXPECT_EQ(AddToMultiSz(key, c.entry.c_str(), u"UpperBindings"), ERROR_SUCCESS);
    else
        EXPECT_EQ(RemoveFromMultiSz(key, c.entry.c_str(), u"UpperBindings"), c.before.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
    RegCloseKey(key);
    const auto values = Values(machine.AdapterKey());
    if (c.after.empty())
        EXPECT_TRUE(values.empty());
    else
        EXPECT_EQ(values.at("UpperBindings"), c.after);
}

// Adding does not look for duplicates, so "E" added to "E" stands there twice, while one removal
// takes out each match: "Bb" removes both "bb" and "BB". The last case shows the lower limit of a
// removal. "AA" and its terminators are four characters and stay, but "A" and its terminators are
// three, so the value is deleted along with an entry nobody asked to remove. An add has no such
// limit: "E" alone is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiSz,
    ::testing::Values(MultiSzCase{"AddToMissing", {}, true, u"E", "E\\0\\0"},
                      MultiSzCase{"AddGoesFirst", {u"A"}, true, u"E", "E\\0A\\0\\0"},
                      MultiSzCase{"AddRepeats", {u"E"}, true, u"E", "E\\0E\\0\\0"},
                      MultiSzCase{"RemoveSecond", {u"AA", u"BB"}, false, u"BB", "AA\\0\\0"},
                      MultiSzCase{"RemoveLast", {u"AA"}, false, u"AA", ""},
                      MultiSzCase{"RemoveEveryMatchAnyCase", {u"AA", u"bb", u"BB"}, false, u"Bb", "AA\\0\\0"},
                      MultiSzCase{"RemoveFromMissing", {}, false, u"AA", ""},
                      MultiSzCase{"RemoveLeavingTooLittle", {u"A", u"BB"}, false, u"BB", ""}),
    [](const ::testing::TestParamInfo<MultiSzCase>& info) { return std::string(info.param.name); });

TEST(NetCfgAccess, ComStartedInAnotherModeIsUsedAndNotBalanced)
{
    Machine machine;
    // COM is already running on this thread in apartment mode. A request for another mode is then
    // refused and adds nothing to the count, but COM can still be used.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    ZqPcieNwPropContext context;
    EXPECT_EQ(HrInitNetCfg(&context), S_OK);
    // This flag decides whether ReleaseNetCfg may call CoUninitialize. Were it true here, the
    // release would take away the test's own initialization.
    EXPECT_FALSE(context.comInitialized);
    EXPECT_TRUE(context.netCfgInitialized);
    EXPECT_EQ(context.lockState, S_OK);
    ReleaseNetCfg(&context);
    // The one left is the test's own call, which the CoUninitialize below balances.
    EXPECT_EQ(CoInitializeCountForTesting(), 1);
    EXPECT_EQ(context.netCfg, nullptr);
    CoUninitialize();
    EXPECT_EQ(CoInitializeCountForTesting(), 0);
}

TEST(NetCfgAccess, AnAdapterWithoutPathsHasNoProtocolAndBindingsChangeNothing)
{
    Machine machine;
    ZqPcieNwPropContext context;
    ASSERT_EQ(HrInitNetCfg(&context), S_OK);
    // A well-formed GUID that belongs to no adapter of the machine, so no binding path leads to
    // it.
    const GUID unknown = MakeGuid("{01234567-89AB-4CDE-8F01-23456789ABCD}");
    EXPECT_FALSE(ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled(context.netCfg, unknown));
    EXPECT_TRUE(ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled(context.netCfg, AdapterGuid(kAdapter)));
    EXPECT_FALSE(ZqaNwApNotifyUtil::IsZqaNwProtocolInstalled(context.netCfg, AdapterGuid("eth8")));
    // The call for the unknown adapter must leave the others alone. For eth7 the last call
    // decides: with true, TCP/IP is on and the access-point protocol off.
    ZqaNwApNotifyUtil::EnableBindings(context.netCfg, unknown, false);
    ZqaNwApNotifyUtil::EnableBindings(context.netCfg, AdapterGuid(kAdapter), false);
    ZqaNwApNotifyUtil::EnableBindings(context.netCfg, AdapterGuid(kAdapter), true);
    ReleaseNetCfg(&context);
    EXPECT_EQ(Bindings(kAdapter), (std::map<std::string, std::string>{{"morvik_nw-ap", "0"}, {"ms_tcpip", "1"}, {"ms_tcpip6", "1"}}));
    // eth8 has no entry for the access-point protocol at all, as it was never bound there, and its
    // TCP/IP bindings are untouched.
    EXPECT_EQ(Bindings("eth8"), (std::map<std::string, std::string>{{"ms_tcpip", "1"}, {"ms_tcpip6", "1"}}));
}

// ---------------------------------------------------------------------------------------------
// Applying: the host's 802.1Q links, as a kernel keeps them

// The links of a host as the kernel answers: a second link with a name or, over the same parent,
// a VLAN ID already taken is refused with EEXIST; `refuseAdd` and `refuseDelete` make it refuse
// every creation or deletion with that errno value.
class FakeLinks {
public:
    using Link = Platform::NetCfg::TestHooks::VlanLink;
    std::vector<Link> links;
    int refuseAdd = 0;
    int refuseDelete = 0;
    // Both counters go up before the refusal is checked, so they count attempts and not successes.
    // A test can thus show that nothing was even tried.
    int adds = 0;
    int deletes = 0;

    // The hooks capture this object, so it must stay alive and in place until the hooks are
    // cleared.
    void Install(std::vector<Platform::NetCfg::TestAdapter> adapters)
    {
        Platform::NetCfg::TestHooks hooks;
        hooks.adapters = std::move(adapters);
        // Hands out the current list at each call, so links added or changed after Install are
        // seen too.
        hooks.listVlanLinks = [this] { return links; };
        hooks.addVlanLink = [this](int parent, const std::string& name, int id, const std::string& alias) {
            ++adds;
            if (refuseAdd != 0) return refuseAdd;
            for (const Link& l : links)
                if (l.name == name || (l.parentIndex == parent && l.vlanId == id)) return EEXIST;
            // The new index is given out once and not reused after a deletion, so an old index
            // cannot hit a newer link.
            links.push_back({name, m_next++, parent, id, alias});
            return 0;
        };
        hooks.deleteLink = [this](int index) {
            ++deletes;
            if (refuseDelete != 0) return refuseDelete;
            // Links are deleted by index, not by name; an index that no longer exists answers
            // ENODEV, as a missing device would.
            const auto it = std::find_if(links.begin(), links.end(), [&](const Link& l) { return l.index == index; });
            if (it == links.end()) return ENODEV;
            links.erase(it);
            return 0;
        };
        Platform::NetCfg::SetTestHooks(hooks);
    }
    // A set makes the comparisons independent of the order in which the links were made.
    std::set<std::string> Names() const
    {
        std::set<std::string> out;
        for (const Link& l : links) out.insert(l.name);
        return out;
    }

private:
    // Starts above the indexes that the tests give to their own links and adapters (5 to 8), so
    // the two cannot collide.
    int m_next = 100;
};

// Switches applying on and puts the fake kernel under the page, with three foreign links in place
// from the start. The order of the members matters: the machine is built first and unsets the
// variable that the constructor body then sets.
class ApplyingPage : public ::testing::Test {
protected:
    ApplyingPage() : m_apply("QUILLONVIEW_NETCFG_APPLY")
    {
        setenv("QUILLONVIEW_NETCFG_APPLY", "1", 1);
        // Links the page did not make: a plain one and one that carries a VLAN ID over eth7, and
        // one over eth8 that looks like one of ours (its adapter's records do not change).
        kernel.links = {{"eth7.5", 5, 7, 5, ""},
                        {"office", 6, 7, 6, "made by hand"},
                        {"eth8.30", 8, 8, 30, "morvik_nw-amp {00000000-0000-0000-0000-000000000000}"}};
        // Replaces the hooks that Machine installed. The numbers are the interface indexes, so the
        // links above with parent 7 lie over eth7 and those with parent 8 over eth8.
        kernel.Install({{kAdapter, 7}, {"eth8", 8}});
    }
    // Cleared here, while the kernel still exists. The machine clears them as well, but it is
    // destroyed after the kernel, and until then the hooks would point to a dead object.
    ~ApplyingPage() override { Platform::NetCfg::SetTestHooks({}); }

    Machine machine;
    FakeLinks kernel;

private:
    PlatformTest::EnvGuard m_apply;
};

TEST_F(ApplyingPage, OpeningAndClosingThePageTouchesNoLink)
{
    {
        Sheet sheet;
        ASSERT_TRUE(sheet.added);
    }
    // The second opening runs the cleaning of the provider once more, now on what the first
    // closing left behind.
    Sheet again;
    EXPECT_EQ(kernel.adds + kernel.deletes, 0);
    EXPECT_EQ(kernel.Names(), (std::set<std::string>{"eth7.5", "office", "eth8.30"}));
}

TEST_F(ApplyingPage, AnAddAndARemovalChangeOnlyTheLinkThePageMade)
{
    {
        Watcher watcher;
        watcher.inputs = {Vlan(10, "Studio")};
        Sheet sheet;
        sheet.Page()->OnAdd();
        EXPECT_TRUE(watcher.boxes.empty());
        // Checked while the sheet is still open: the link is made by the command itself, not by
        // the commit at the end. Its name joins the adapter and the ID.
        EXPECT_EQ(kernel.Names(), (std::set<std::string>{"eth7.5", "office", "eth8.30", "eth7.10"}));
        const auto made = std::find_if(kernel.links.begin(), kernel.links.end(), [](const auto& l) { return l.name == "eth7.10"; });
        ASSERT_NE(made, kernel.links.end());
        EXPECT_EQ(made->parentIndex, 7);
        EXPECT_EQ(made->vlanId, 10);
        // The alias carries the miniport's GUID, which connects the link to its record. The
        // foreign link over eth8 has an alias of the same form but belongs to no miniport of eth7.
        EXPECT_EQ(made->alias, "morvik_nw-amp " + Narrow(MiniportsById().at(10)));
    }
    {
        Watcher watcher;
        Sheet sheet;
        sheet.Select({QStringLiteral("10")});
        sheet.Page()->OnRemove();
        EXPECT_TRUE(sheet.Rows().empty());
    }
    EXPECT_EQ(kernel.Names(), (std::set<std::string>{"eth7.5", "office", "eth8.30"}));
    // Exactly one deletion was attempted, so the foreign links were not tried and refused but left
    // alone.
    EXPECT_EQ(kernel.deletes, 1);
}

TEST_F(ApplyingPage, ARefusedLinkFailsTheAddWithTheHostsReasonAndRecordsNothing)
{
    // Set before the page opens, so the first attempt to make a link already fails.
    kernel.refuseAdd = EOPNOTSUPP;
    {
        Watcher watcher;
        watcher.inputs = {Vlan(42, "Studio")};
        Sheet sheet;
        sheet.Page()->OnAdd();
        EXPECT_TRUE(sheet.Rows().empty());
        // The box's detail text names the link and the host's reason. strerror is called here as
        // well because its wording depends on the C library.
        EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"", "Error installing VLAN driver", "eth7.42: " + std::string(std::strerror(EOPNOTSUPP))}}));
    }
    EXPECT_TRUE(CommittedMiniports().empty());
    EXPECT_TRUE(MiniportsById().empty());
    // Accepts both a missing value and an empty one; asking count first keeps at() from throwing
    // when the value is missing.
    EXPECT_EQ(Values(machine.AdapterKey()).count("UpperBindings") ? Values(machine.AdapterKey()).at("UpperBindings") : "", "");
    // A half-recorded VLAN would show up as a row in a new page.
    Sheet again;
    EXPECT_TRUE(again.Rows().empty());
}

TEST_F(ApplyingPage, AVlanIdThatALinkOfAnotherAlreadyCarriesIsRefused)
{
    Watcher watcher;
    // ID 5 collides with the foreign link "eth7.5" both by name and by ID over parent 7, and
    // either match answers EEXIST.
    watcher.inputs = {Vlan(5)};
    Sheet sheet;
    sheet.Page()->OnAdd();
    EXPECT_TRUE(sheet.Rows().empty());
    EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"", "Error installing VLAN driver", "eth7.5: " + std::string(std::strerror(EEXIST))}}));
    // The link of the same name was neither taken over nor replaced.
    EXPECT_EQ(kernel.Names(), (std::set<std::string>{"eth7.5", "office", "eth8.30"}));
}

TEST_F(ApplyingPage, ARefusedDeletionKeepsTheVlanAndItsLink)
{
    AddVlans({Vlan(10, "Studio")});
    // Set after the VLAN was made, so creation worked and the deletion alone is refused.
    kernel.refuseDelete = EPERM;
    {
        Watcher watcher;
        Sheet sheet;
        sheet.Select({QStringLiteral("10")});
        sheet.Page()->OnRemove();
        EXPECT_EQ(sheet.Rows(), (std::vector<std::string>{"10|Studio"}));
        EXPECT_EQ(watcher.boxes, (std::vector<Box>{{"Remove VLAN", "Are you sure to delete the selected VLAN(s)?"},
                                                   {"", "Error removing VLAN driver", "eth7.10: " + std::string(std::strerror(EPERM))}}));
    }
    // The link is deleted before the records are given up: as the host refused, miniport and link
    // both remain and still match.
    EXPECT_EQ(CommittedMiniports().size(), 1u);
    EXPECT_EQ(kernel.Names().count("eth7.10"), 1u);
    // Deletions are allowed again before the page reopens. Had the failed removal left the VLAN
    // half recorded, the cleaning on opening could now remove it, and the row would be missing.
    kernel.refuseDelete = 0;
    Sheet again;
    EXPECT_EQ(again.Rows(), (std::vector<std::string>{"10|Studio"}));
}

}  // namespace

}  // namespace ZqPcieNwPropPageTest
