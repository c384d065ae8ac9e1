// The main frame's hardware list without a window: the adapters message of each producer, handled
// as the frame's GUI thread does, on the test's own thread. The device-library cases run the real
// scan over simulated cards whose catalogue file the test rewrites; the address case watches a
// veth end in a network namespace of the test's own.
#include "Quillonview/app/AdapterButton.h"
#include "Quillonview/app/AdapterInfo.h"
#include "Quillonview/app/AdapterListEvents.h"
#include "Quillonview/foundation/LocalIpAdapterList.h"
#include "Quillonview/inputs/HardwareScan.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace AdapterListEventsTestLocal {

using Hw = Adapter::DescriptionHw;
using List = AdapterListEvents::List;
constexpr uint32_t kMessage = 0x802A;
// Each wait ends as soon as what it waits for happened; the bound only guards against a hang (a
// scan on a busy machine may take seconds).
constexpr std::chrono::seconds kHangGuard{60};

// The window's message queue: posts from any thread, taken on the test's thread.
struct Queue : IMessageTarget {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<uint32_t, uint64_t>> messages;
    bool PostMessage(uint32_t message, uint64_t wParam, int64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(message, wParam);
        cv.notify_all();
        return true;
    }
    // The next message, waiting up to `limit`; false when none came.
    bool Take(std::pair<uint32_t, uint64_t>& out, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, limit, [&] { return !messages.empty(); }))
            return false;
        out = messages.front();
        messages.pop_front();
        return true;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Hands every message to the list until `done` holds; false when it never did within `limit`.
template <typename Done>
bool PumpUntil(Queue& queue, AdapterListEvents& events, Done done, std::chrono::milliseconds limit,
               std::vector<uint64_t>* seen = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        std::pair<uint32_t, uint64_t> m;
        if (!queue.Take(m, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)))
            return done();
        EXPECT_EQ(m.first, kMessage);
        if (seen)
            seen->push_back(m.second);
        events.OnMessage(m.second);
    }
    return true;
}

std::shared_ptr<Hw> Port(int64_t serial, int32_t port)
{
    Zqapi::ZqPortDesc desc;
    desc.m_DeviceDesc.m_Serial = serial;
    desc.m_DeviceDesc.m_TypeNumber = 2180;
    desc.m_DeviceDesc.m_NumPorts = 4;
    desc.m_Port = port;
    return Hw::FromPortDesc(desc);
}

// A scan that reads the devices as it starts and is then held until the test lets it go,
// counting its runs.
struct HeldScan {
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    int released = 0;
    List devices;
    List Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        List found;
        for (const auto& d : devices)
            found.push_back(std::make_shared<Hw>(*d));
        const int me = ++started;
        cv.notify_all();
        cv.wait(lock, [&] { return released >= me; });
        return found;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++released;
        cv.notify_all();
    }
    bool WaitStarted(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, kHangGuard, [&] { return started >= n; });
    }
};

TEST(AdapterListEvents, DeviceChangesScanAndAChangeDuringAScanIsNotLost)
{
    Queue queue;
    HeldScan scan;
    scan.devices = {Port(2180000123, 1)};
    int replaced = 0;
    AdapterListEvents::Hooks hooks;
    hooks.scan = [&] { return scan.Run(); };
    hooks.listReplaced = [&] { ++replaced; };
    AdapterListEvents events(queue, kMessage, hooks);

    // The first device event starts a scan on a worker; the result replaces the empty list.
    events.OnMessage(AdapterListEvents::kDevicesChanged);
    ASSERT_TRUE(scan.WaitStarted(1));
    EXPECT_TRUE(events.ScanPending());
    // A device arrives after the scan read the devices: its event is only noted while the scan runs.
    {
        std::lock_guard<std::mutex> lock(scan.mutex);
        scan.devices.push_back(Port(245000077, 1));
    }
    events.OnMessage(AdapterListEvents::kDevicesChanged);
    scan.Release();
    std::vector<uint64_t> seen;
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return replaced == 1; }, kHangGuard, &seen));
    EXPECT_EQ(seen, std::vector<uint64_t>{AdapterListEvents::kScanDone});
    // Taking the first result started the second scan, which finds the device that came.
    ASSERT_TRUE(scan.WaitStarted(2));
    scan.Release();
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return replaced == 2; }, kHangGuard));
    ASSERT_EQ(events.Hardware().size(), 2u);
    EXPECT_EQ(events.Hardware()[1]->m_serial, 245000077u);

    // The same devices again: the list stays as it is and nobody is told.
    events.OnMessage(AdapterListEvents::kDevicesChanged);
    ASSERT_TRUE(scan.WaitStarted(3));
    const Hw* before = events.Hardware()[0].get();
    scan.Release();
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return !events.ScanPending(); }, kHangGuard));
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(events.Hardware()[0].get(), before);
    // A finished-scan message without a pending scan changes nothing.
    events.OnMessage(AdapterListEvents::kScanDone);
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(AdapterListEvents, NetworkRefreshWorksOnCopiesAndAddressChangesOnTheList)
{
    Queue queue;
    int replaced = 0, statesRefreshed = 0;
    std::atomic<int> refreshed{0};  // counted on the worker
    std::u16string newName = u"eth7";
    std::thread::id refreshedOn;
    AdapterListEvents::Hooks hooks;
    hooks.scan = [] { return List{Port(2180000123, 1), Port(2180000123, 4)}; };
    hooks.refreshNetworkInfo = [&](List& copies) {
        ++refreshed;
        refreshedOn = std::this_thread::get_id();
        for (auto& d : copies)
            d->m_displayName = newName;
    };
    hooks.refreshConnectionState = [&](List& list) {
        for (auto& d : list)
            d->m_disconnected = !d->m_disconnected;
    };
    hooks.listReplaced = [&] { ++replaced; };
    hooks.statesRefreshed = [&] { ++statesRefreshed; };
    AdapterListEvents events(queue, kMessage, hooks);
    ASSERT_TRUE(events.StartScan());
    EXPECT_TRUE(events.TakeScan()) << "the start-up scan is taken without its message";
    ASSERT_EQ(events.Hardware().size(), 2u);
    // Its message still comes; with nothing pending it does nothing.
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return queue.Count() == 0; }, kHangGuard));
    EXPECT_EQ(replaced, 0);
    const std::shared_ptr<Hw> shown = events.Hardware()[0];

    // The drop-down opens: copies get new network texts on a worker, and replace the list.
    events.OnMessage(AdapterListEvents::kRefreshNetwork);
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return replaced == 1; }, kHangGuard));
    EXPECT_EQ(refreshed, 1);
    EXPECT_NE(refreshedOn, std::this_thread::get_id());
    EXPECT_EQ(events.Hardware()[0]->m_displayName, u"eth7");
    EXPECT_EQ(shown->m_displayName, u"") << "the description the window showed was not written by the worker";
    // The same texts again: nothing replaced.
    events.OnMessage(AdapterListEvents::kRefreshNetwork);
    ASSERT_TRUE(PumpUntil(queue, events, [&] { return refreshed == 2 && !events.ScanPending(); },
                          kHangGuard));
    EXPECT_EQ(replaced, 1);

    // An address change recomputes the link states in place, and says so.
    const Hw* current = events.Hardware()[1].get();
    const bool wasDisconnected = current->m_disconnected;
    events.OnMessage(AdapterListEvents::kAddressesChanged);
    EXPECT_EQ(statesRefreshed, 1);
    EXPECT_EQ(events.Hardware()[1].get(), current);
    EXPECT_NE(current->m_disconnected, wasDisconnected);
    EXPECT_EQ(replaced, 1);

    // Closing: nothing is handled any more.
    events.SetClosing();
    events.OnMessage(AdapterListEvents::kAddressesChanged);
    events.OnMessage(AdapterListEvents::kDevicesChanged);
    EXPECT_EQ(statesRefreshed, 1);
    EXPECT_FALSE(events.ScanPending());
    EXPECT_FALSE(events.StartScan());
}

// ---- the device library's events, from a catalogue file the test rewrites ----------------------

const char* const kCardXml =
    R"(<device family="pcie" type="2180" serial="2180000123" firmware="7" bus="3" slot="2">)"
    R"(<vpd keyword="PN" text="ZQA-2180"/><port caps="52 80 86"/><port caps="52 80 86"/></device>)";
const char* const kUsbXml = R"(<device family="usb" type="245" serial="245000077" firmware="3" usb="10">)"
                            R"(<vpd keyword="PN" text="ZQU-245"/><port caps="52 80 86"/></device>)";
const char* const kSecondCardXml = R"(<device family="pcie" type="2145" serial="2145000042" firmware="4">)"
                                   R"(<port caps="52 80 86"/></device>)";

// Writes the catalogue in one step, as a program replacing the file does.
void WriteCatalogue(const std::filesystem::path& path, const std::string& devices)
{
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "<catalogue>" << devices << "</catalogue>";
    }
    std::filesystem::rename(temporary, path);
}

std::vector<int64_t> Serials(const List& list)
{
    std::vector<int64_t> serials;
    for (const auto& d : list)
        if (std::find(serials.begin(), serials.end(), int64_t(d->m_serial)) == serials.end())
            serials.push_back(int64_t(d->m_serial));
    std::sort(serials.begin(), serials.end());
    return serials;
}

// A watched catalogue file in a folder of its own; whatever the test's outcome, going out of
// scope stops the watch, empties the simulated devices and removes the folder.
struct WatchedCatalogue {
    std::filesystem::path dir, file;

    // Writes `xml` as the catalogue file of a fresh folder, installs it and has it watched.
    void Install(const std::string& prefix, const std::string& xml)
    {
        using namespace Platform::Devices;
        dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        file = dir / "catalogue.xml";
        WriteCatalogue(file, xml);
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(SimDevices::ReadCatalogueFile(file.string(), catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        SimDevices::Instance().WatchCatalogueFile(file.string(), 20);
    }
    ~WatchedCatalogue()
    {
        Platform::Devices::SimDevices::Instance().StopWatch();
        Platform::Devices::SimDevices::Instance().Clear();
        std::error_code ignored;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ignored);
    }
};

TEST(AdapterListEvents, CatalogueChangesReachTheListThroughTheDeviceLibrary)
{
    WatchedCatalogue watched;
    ASSERT_NO_FATAL_FAILURE(watched.Install("qv-adapter-events-", std::string(kCardXml) + kUsbXml));
    const std::filesystem::path& file = watched.file;

    Queue queue;
    int replaced = 0;
    AdapterListEvents::Hooks hooks;
    hooks.scan = AdapterScanTask::ScanDeviceLibrary;
    hooks.listReplaced = [&] { ++replaced; };
    {
        AdapterListEvents events(queue, kMessage, hooks);
        events.StartScan();
        events.TakeScan();
        EXPECT_EQ(Serials(events.Hardware()), (std::vector<int64_t>{245000077, 2180000123}));
        EXPECT_EQ(events.Hardware().size(), 3u);
        ASSERT_TRUE(events.SubscribeDeviceEvents());

        // Each step waits for its own device events (one per device that went or came) and for
        // the scans they started: a scan still running from the step before may already see the
        // next change before that change's events come, on a busy machine.
        struct Step {
            const char* what;
            std::string devices;
            std::vector<int64_t> serials;
            long events;
        };
        const std::vector<Step> steps = {
            {"the USB device unplugged", kCardXml, {2180000123}, 1},
            {"it comes back and a second card with it", std::string(kCardXml) + kUsbXml + kSecondCardXml,
             {245000077, 2145000042, 2180000123}, 2},
            {"the first card taken out and the USB device changed to another serial",
             std::string(kSecondCardXml) +
                 R"(<device family="usb" type="245" serial="245000078"><port caps="52 80 86"/></device>)",
             {245000078, 2145000042}, 3},
        };
        const auto deviceEvents = [](const std::vector<uint64_t>& seen) {
            return std::count(seen.begin(), seen.end(), AdapterListEvents::kDevicesChanged);
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const int before = replaced;
            WriteCatalogue(file, "\n" + step.devices);
            std::vector<uint64_t> seen;
            EXPECT_TRUE(PumpUntil(
                queue, events,
                [&] {
                    return deviceEvents(seen) >= step.events && !events.ScanPending() && replaced > before &&
                           Serials(events.Hardware()) == step.serials;
                },
                kHangGuard, &seen));
            EXPECT_EQ(Serials(events.Hardware()), step.serials);
            EXPECT_EQ(deviceEvents(seen), step.events) << "the change came as device events";
        }
        // A catalogue that does not parse changes nothing.
        const int before = replaced;
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << "<catalogue><device family=";
        }
        std::vector<uint64_t> seen;
        PumpUntil(queue, events, [] { return false; }, std::chrono::milliseconds(300), &seen);
        EXPECT_EQ(replaced, before);
        EXPECT_EQ(deviceEvents(seen), 0);
        EXPECT_EQ(Serials(events.Hardware()), (std::vector<int64_t>{245000078, 2145000042}));
        events.SetClosing();
        EXPECT_FALSE(events.Subscribed());
    }
}

// What the frame does with a replaced list: the adapter button gets it (with the file adapter
// first, as the frame's list has it). The selected USB port, unplugged, stays among its old
// neighbours marked as vanished; plugged in again it is an ordinary entry.
TEST(AdapterListEvents, TheAdapterButtonFollowsTheListAndKeepsAVanishedSelection)
{
    WatchedCatalogue watched;
    ASSERT_NO_FATAL_FAILURE(watched.Install("qv-adapter-button-", std::string(kUsbXml) + kCardXml));
    const std::filesystem::path& file = watched.file;

    RibbonElement element;
    ZqSelectAdapterRibbonButton button(&element);
    const auto fileAdapter = Adapter::DescriptionFile::Create();
    Queue queue;
    int replaced = 0;
    AdapterListEvents* events = nullptr;
    const auto giveToButton = [&] {
        ZqSelectAdapterRibbonButton::AdapterList list{fileAdapter};
        list.insert(list.end(), events->Hardware().begin(), events->Hardware().end());
        button.SetAdapters(&list);
    };
    AdapterListEvents::Hooks hooks;
    hooks.scan = AdapterScanTask::ScanDeviceLibrary;
    hooks.listReplaced = [&] {
        ++replaced;
        giveToButton();
    };
    AdapterListEvents listEvents(queue, kMessage, hooks);
    events = &listEvents;
    listEvents.StartScan();
    listEvents.TakeScan();
    ASSERT_TRUE(listEvents.SubscribeDeviceEvents());
    giveToButton();
    const auto entries = [&] {
        std::vector<std::pair<std::u16string, bool>> out;
        for (const RibbonElement& e : element.subItems)
            out.emplace_back(e.label, (e.data & ZqSelectAdapterRibbonButton::kVanished) != 0);
        return out;
    };
    using Entries = std::vector<std::pair<std::u16string, bool>>;
    ASSERT_EQ(entries(), (Entries{{u"1:  (No file specified)", false},
                                  {u"2: ZQU-245 (ZQU-245 port 1, DVB-ASI)", false},
                                  {u"3: ZQA-2180 (ZQA-2180 port 1, DVB-ASI)", false},
                                  {u"4: ZQA-2180 (ZQA-2180 port 2, DVB-ASI)", false}}));
    // The USB port is chosen.
    const ZqSelectAdapterRibbonButton::AdapterPtr usb = button.AdapterAt(2);
    ASSERT_TRUE(usb);
    button.SetSelection(usb, usb->GetSourceUrl());

    WriteCatalogue(file, kCardXml);
    ASSERT_TRUE(PumpUntil(queue, listEvents, [&] { return Serials(listEvents.Hardware()).size() == 1; },
                          kHangGuard));
    EXPECT_EQ(entries(), (Entries{{u"1:  (No file specified)", false},
                                  {u"2: ZQU-245 (ZQU-245 port 1, DVB-ASI)", true},
                                  {u"3: ZQA-2180 (ZQA-2180 port 1, DVB-ASI)", false},
                                  {u"4: ZQA-2180 (ZQA-2180 port 2, DVB-ASI)", false}}));
    EXPECT_TRUE(button.Position() & ZqSelectAdapterRibbonButton::kVanished);

    WriteCatalogue(file, std::string(kUsbXml) + kCardXml + kSecondCardXml);
    ASSERT_TRUE(PumpUntil(queue, listEvents, [&] { return Serials(listEvents.Hardware()).size() == 3; },
                          kHangGuard));
    EXPECT_EQ(entries(), (Entries{{u"1:  (No file specified)", false},
                                  {u"2: ZQU-245 (ZQU-245 port 1, DVB-ASI)", false},
                                  {u"3: ZQA-2180 (ZQA-2180 port 1, DVB-ASI)", false},
                                  {u"4: ZQA-2180 (ZQA-2180 port 2, DVB-ASI)", false},
                                  {u"5: ZQA-2145 (ZQA-2145 port 1, DVB-ASI)", false}}));
    EXPECT_EQ(button.Position(), 2) << "the selection is an ordinary entry again";
    listEvents.SetClosing();
}

// The information dialog's USB line, asked of a simulated device through the device library: a
// USB device's, classic or second-generation, and none for a second-generation device on PCIe.
TEST(AdapterListEvents, TheInformationLinesShowTheBusSpeedOfAUsbDevice)
{
    using namespace Platform::Devices;
    const auto classic = [](const std::string& speed) {
        return R"(<device family="usb" type="245" serial="245000077" firmware="3")" + speed +
               R"(><port caps="52 80 86"/></device>)";
    };
    const auto bb2 = [](const std::string& speed, const std::string& bus) {
        return R"(<device family="bb2" type="2178" serial="245000077" firmware="3")" + speed + R"(><bb2 version="6.5.0")" +
               bus + R"(/><port><trait name="RX_ASI"/><trait name="RX_TS"/></port></device>)";
    };
    struct Case {
        const char* what;
        std::string device;
        bool present;
        std::u16string line;  // empty: no USB line
    };
    const std::vector<Case> cases = {
        {"full speed", classic(R"( usbspeed="0")"), true, u"USB bus: Full-Speed (USB 1)"},
        {"high speed", classic(R"( usbspeed="1")"), true, u"USB bus: High-Speed (USB 2)"},
        {"high speed unless the catalogue says", classic(""), true, u"USB bus: High-Speed (USB 2)"},
        {"a speed the dialog has no text for", classic(R"( usbspeed="2")"), true, u""},
        {"a device unplugged since the scan", classic(R"( usbspeed="0")"), false, u""},
        {"a second-generation device on USB", bb2(R"( usbspeed="0")", R"( bus="USB")"), true,
         u"USB bus: Full-Speed (USB 1)"},
        {"a second-generation device on USB at high speed", bb2("", R"( bus="USB")"), true,
         u"USB bus: High-Speed (USB 2)"},
        {"a second-generation device on PCIe", bb2(R"( usbspeed="0")", ""), true, u""},
    };
    struct ClearedAtTheEnd {
        ~ClearedAtTheEnd() { SimDevices::Instance().Clear(); }
    } cleared;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(ParseSimCatalogue("<catalogue>" + c.device + "</catalogue>", catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        const List list = AdapterScanTask::ScanDeviceLibrary();
        ASSERT_EQ(list.size(), 1u);
        if (!c.present)
            SimDevices::Instance().Remove(245000077);
        const std::vector<std::u16string> lines = AdapterInfo::Lines(*list[0], AdapterInfo::DeviceUsbSpeed);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], u"Serial#: 245000077");
        std::u16string usb;
        for (const std::u16string& line : lines)
            if (line.rfind(u"USB", 0) == 0)
                usb = line;
        EXPECT_EQ(usb, c.line);
        if (!c.line.empty()) {
            EXPECT_EQ(lines.back(), c.line);
        }
    }
}

// ---- the host's address changes, in a network namespace of the test's own ----------------------

using ZqapiNetTest::Shell;

TEST(AdapterListEvents, AnAddressChangeOfTheHostReachesTheLinkStates)
{
    std::string failure;
    const std::string skip = ZqapiNetTest::InNamespace([&] {
        // The card's network port is served by qvlev0 (its MAC), which has no address yet.
        Zqapi::ZqPortDesc desc;
        desc.m_DeviceDesc.m_Serial = 2180000123;
        desc.m_DeviceDesc.m_TypeNumber = 2180;
        desc.m_Port = 4;
        desc.m_Caps = Zqapi::ZqCapSet(Hw::kCapTs) | Zqapi::ZqCapSet(Hw::kCapIp);
        const uint8_t mac[6] = {0x02, 0x51, 0x00, 0x00, 0x00, 0x07};
        std::copy(mac, mac + 6, desc.m_MacAddr);

        Queue queue;
        int statesRefreshed = 0;
        AdapterListEvents::Hooks hooks;
        hooks.scan = [desc] {
            List list{Hw::FromPortDesc(desc)};
            HardwareScan::RefreshNetworkInfo(list);
            return list;
        };
        hooks.refreshConnectionState = [](List& list) { HardwareScan::RefreshConnectionState(list); };
        hooks.statesRefreshed = [&] { ++statesRefreshed; };
        AdapterListEvents events(queue, kMessage, hooks);
        events.StartScan();
        events.TakeScan();
        if (events.Hardware().size() != 1 || events.Hardware()[0]->m_interfaceName != u"qvlev0") {
            failure = "the port was not matched to its adapter";
            return;
        }
        if (!events.Hardware()[0]->m_disconnected) {
            failure = "an adapter without an address counted as connected";
            return;
        }
        if (!events.StartAddressWatch()) {
            failure = "the address watch did not start";
            return;
        }
        const auto waitFor = [&](bool disconnected) {
            return PumpUntil(queue, events, [&] { return events.Hardware()[0]->m_disconnected == disconnected; },
                             kHangGuard);
        };
        Shell("ip addr add 10.97.0.1/24 dev qvlev0");
        if (!waitFor(false)) {
            failure = "an address given to the adapter did not connect the port";
            return;
        }
        const int afterAdd = statesRefreshed;
        Shell("ip addr del 10.97.0.1/24 dev qvlev0");
        if (!waitFor(true)) {
            failure = "the address taken away did not disconnect the port";
            return;
        }
        if (statesRefreshed <= afterAdd)
            failure = "the link states were not reported as refreshed";
        events.SetClosing();
        Shell("ip link del qvlev0");
    }, "qvlev0", "qvlev1", "02:51:00:00:00:07");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(failure, "");
}

}  // namespace AdapterListEventsTestLocal
