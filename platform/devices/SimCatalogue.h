#pragma once
// The catalogue of simulated devices of the classic families (PCI and PCIe cards, USB devices)
// and the devices made from it. Tests build a catalogue in code; the program reads one from the
// file that QUILLONVIEW_SIMULATED_DEVICES names (see LoadEnvironmentCatalogueOnce). A device of
// the catalogue becomes a driver node of its family (SimDriverNodes) that answers the request set
// of include/ZqSimRequests.h: identity, capabilities, I/O configuration, VPD, the SFP module's
// memory through the port's I2C master, MAC addresses, LED, device events, and the card requests
// of the public device object (SimCardState). Scheduled events remove a device, bring it (back),
// or raise a device event, at a time after the catalogue was installed.
//
// The catalogue's XML form (attributes only, numbers in decimal):
//   <catalogue>
//     <driver name="Zqa" version="4.20.1.0"/>            one per driver family present
//     <device family="pcie" type="2180" subtype="0" serial="2180000001" firmware="7" variant="0"
//             firmwarestate="0" bus="3" slot="2" usb="0" usbspeed="1" present="true">
//       <vpd keyword="PN" text="ZQA-2180"/>
//       <port caps="52 86" mac="00:14:f4:00:00:01">      capability numbers, blank-separated
//         <io group="0" value="21" sub="21"/>            the port's I/O configuration
//         <sfp vendor="..." part="..." serial="..."/>    an SFF-8472 module
//       </port>
//       <event at="50" kind="removal|arrival|device" id="8" value1="0" value2="0"/>
//     </device>
//   </catalogue>
// The card's own parts, children of <device> and <port>, all optional (see SimCardState.h):
//       <gps status="3" error="0" time="1418000000"/>    status bits 1 clock reference, 2 sync
//       <refclock frequency="54000000" clocks="2"/>      cards; clocks: adjustable clocks (PCIe)
//       <frameclock slowdown="4"/>                       a card with SDI frame buffers: its frame
//                                                        clock (frames, interrupts, transfers and
//                                                        the frame buffers' reference clock) runs
//                                                        N times slower than the standards' rates
//                                                        (a USB device: its frames and its waits)
//       <sensor temperature="41"/>                       one per sensor, numbered from 1
//       <fan status="0"/>                                one per fan: 0 running, 1 slow, 2 stopped
//       <cardinfo revision="2" build="1234" board="3" lanes="4" generation="3" needed="1600"/>
//       <pcieinfo name="..." id="7" revision="1" guid="32 hexadecimal digits">
//         <function key="0" number="0" bar="0" type="1" guid="..." name="..." driver="..."/>
//       </pcieinfo>
//       <firmwareinfo build="512" date="20261201"/>      the firmware's build (cardinfo's) and release
//       <audioselector index="3" state="0"/>             an encoder's audio selector, 0: clear
//       <port ...><network link="up" speed="0" enable="1" max="5"/></port>   IP ports
//       <network address="10.21.0.1/24"/>   a function-block card's port that plays a capture:
//                                         the IPv4 address of its host adapter (CardAdapters)
//       <port ...><signal iostd="40" sub="70"/><attribute id="1" value="7"/></port>
// A port of a PCIe card may keep SDI frame buffers: <port ...><sdi standard="67" picture="P.v210"
// tone="T.s32" channels="4" vanc="V.txt" frames="4"/></port> for an input, <sdi standard="67"
// capture="FILE" loop="N"/> for an output, <sdi standard="64" linkstd="1" link="0"
// picture="BIG.v210"/> for one link of a 2160-line picture (SimSdiFrameCard.h). A port of a USB device takes the
// same <sdi> of an input, or <sdi standard="67" stream="FILE"/>, and streams its frames into the
// shared area its receiver registers (SimSdiUsbDevice.h).
// A PCIe card with blocks="1" is driven through function blocks (include/ZqSimBlocks.h,
// SimFbCard.h) in place of a port hardware layer; its SDI ports have no frame memory and a
// 2160-line input receives all links on one port: <sdi standard="50" linkstd="1"/>, no link=
// (SimFbSdi.h).
// family is "pci", "pcie", "usb", "network" or "bb2" (a second-generation device, described by the
// children that SimBb2Device.h lists). A network device (type 3100-3299) is no driver
// node: platform/devices/network runs it on its own loopback address (SimNetworkDevices.h), its
// MAC address that of its first port, its address 127.77.0.n with n its host attribute (1-254)
// or else its place among the network devices; its ports' <input> may also say drop="I,J" swap="K"
// lose="L" (blocks of its data path), a port of it <output file="PATH" resend="I,J"/> (an output
// port: SimNetworkDevices.h), and <canned operation="ZqDev:GetDisplayName" file="..."
// status="404" silence="6000"/> answers an operation in its place.
// usbspeed is the bus speed a USB device, or a second-generation device on USB, was enumerated at
// (0 full speed, 1 high speed, 2 super speed; 1 when not given); other devices have none. A port may
// also have an <input> and <property> elements, and then receives (see SimReceive.h); a
// demodulator port a <demod> script and <table> elements (SimDemod.h). What it cannot do:
// demodulate, or anything a card does beyond answering the requests above.
//
// The catalogue file named by QUILLONVIEW_SIMULATED_DEVICES stands for the machine's buses: it
// is looked at again every 100 ms while the process runs, and a device taken out of the file is
// unplugged (removed), one put in plugged in (arrives), one whose entry changed is unplugged and
// plugged in again; the devices left as they were stay attached. Scheduled events run only for
// the catalogue read at start.

#include "platform/devices/SimBb2Device.h"
#include "platform/devices/SimCardState.h"
#include "platform/devices/SimDemod.h"
#include "platform/devices/SimDriverNodes.h"
#include "platform/devices/SimFbCard.h"
#include "platform/devices/SimReceive.h"
#include "platform/devices/SimSdiFrameCard.h"
#include "platform/devices/SimSdiUsbDevice.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Platform::Devices {

struct SimIoItem {
    std::int32_t m_Group = 0;
    std::int32_t m_Value = -1;
    std::int32_t m_SubValue = -1;
    std::int64_t m_Par1 = -1;
    std::int64_t m_Par2 = -1;
    bool operator==(const SimIoItem&) const = default;
};

struct SimPortConfig {
    std::vector<int> m_Caps;  // capability numbers
    std::vector<SimIoItem> m_Io;
    bool m_HasMac = false;
    std::array<std::uint8_t, 6> m_Mac{};
    // The module's management memory: 512 bytes (device 0x50, then 0x51); empty: no module.
    std::vector<std::uint8_t> m_Sfp;
    // What the port receives, and its named properties (SimReceive.h).
    SimPortInput m_Input;
    std::vector<SimPortProperty> m_Properties;
    SimPortNetwork m_Network;  // IP ports: link and speed
    SimPortSignal m_Signal;    // what the I/O-standard detection of a port without <input> finds
    std::vector<std::pair<std::int32_t, std::int32_t>> m_Attributes;  // port attributes: id, value
    SimPortDemod m_Demod;                // a demodulator port's script (SimDemod.h)
    std::vector<SimPortTable> m_Tables;  // named tables (the low-pass filters of an IQ demodulator)
    // A network device's output port (<output file="PATH" resend="I,J"/>): what it takes is
    // written to the file; the blocks listed (counted from 0) are asked for again once.
    std::string m_OutputFile;
    std::vector<int> m_OutputResend;
    // A PCIe card port's SDI frame buffer (<sdi standard="67" .../>, SimSdiFrameCard.h), or a USB
    // device port's SDI input (SimSdiUsbDevice.h).
    SimSdiFbPortConfig m_SdiFb;
    bool operator==(const SimPortConfig&) const = default;
};

enum class SimEventKind { Removal, Arrival, Device };

struct SimScheduledEvent {
    int m_AtMs = 0;
    SimEventKind m_Kind = SimEventKind::Device;
    std::uint32_t m_Id = 0;
    std::uint32_t m_Value1 = 0;
    std::uint32_t m_Value2 = 0;
    bool operator==(const SimScheduledEvent&) const = default;
};

// A network device's answer to one operation in place of its own: a file sent as the HTTP body,
// an HTTP status, or silence for a while.
struct SimCannedReply {
    std::string m_Operation;  // "ZqDev:GetDisplayName"
    std::string m_File;
    std::int32_t m_HttpStatus = 0;
    std::int32_t m_SilenceMs = 0;
    bool operator==(const SimCannedReply&) const = default;
};

struct SimDeviceConfig {
    std::string m_Family = "pcie";  // "pci", "pcie", "usb" or "bb2" (second generation)
    std::int32_t m_TypeNumber = 0;
    std::int32_t m_SubType = 0;
    std::int64_t m_Serial = 0;
    std::int32_t m_FirmwareVersion = 0;
    std::int32_t m_FirmwareVariant = 0;
    std::int32_t m_FirmwareState = 0;
    std::int32_t m_BusNumber = 0;
    std::int32_t m_SlotNumber = 0;
    std::int32_t m_UsbAddress = 0;
    std::int32_t m_UsbSpeed = 1;  // USB devices: 0 full, 1 high, 2 super speed
    bool m_Present = true;  // false: absent until an arrival event
    std::map<std::string, std::vector<std::uint8_t>> m_Vpd;
    std::vector<SimPortConfig> m_Ports;
    std::vector<SimScheduledEvent> m_Events;
    SimCardConfig m_Card;  // GPS, clocks, sensors, fans, records
    std::vector<SimCannedReply> m_Canned;  // network devices
    std::int32_t m_LoopbackHost = 0;       // network devices: n of 127.77.0.n (0: by order)
    SimBb2Config m_Bb2;                    // family "bb2": what the device describes itself with (SimBb2Device.h)
    bool m_FunctionBlocks = false;         // a PCIe card driven through function blocks (SimFbCard.h)
    bool operator==(const SimDeviceConfig&) const = default;
};

struct SimCatalogue {
    // Driver family name ("Zqa", "ZqPcie", "Zqu") to its version {major, minor, micro, build}.
    std::map<std::string, std::array<std::int32_t, 4>> m_DriverVersions;
    std::vector<SimDeviceConfig> m_Devices;
    // <zqeservice/>: the network-device service runs and lists the network devices
    // (platform/devices/network/SimZqeService.h).
    bool m_ZqeService = false;
    // <discoveryresponder/>: the network devices answer WS-Discovery Probes
    // (SimNetworkDevices::StartDiscoveryResponder), only in a network namespace whose links reach
    // no network (SimNetworkDevices::LinksReachNoNetwork).
    bool m_DiscoveryResponder = false;
};

// Reads the XML form; false with a reason for text that is not well-formed or breaks a rule
// above (unknown family, a number that does not fit, more than 64 ports or 4096 devices).
bool ParseSimCatalogue(const std::string& text, SimCatalogue& out, std::string& error);

// An SFF-8472 image of 512 bytes for an SFP module: identifier, connector, vendor name, part and
// serial numbers and date code at their offsets, both check codes set.
std::vector<std::uint8_t> MakeSfpImage(const std::string& vendor, const std::string& part, const std::string& serial);

class SimDevice;

// The host network adapter an IP port of a function-block card appears as on a machine with the
// card (its own driver's adapter, which the operating-system layer simulates here).
struct SimCardAdapter {
    std::int64_t m_Serial = 0;
    int m_PortIndex = 0;  // 0-based
    std::array<std::uint8_t, 6> m_Mac{};
    bool m_LinkUp = true;
    std::array<std::uint8_t, 4> m_Ipv4{};  // network order
    std::int32_t m_Prefix = 24;
};

// The devices of the installed catalogue. One per process, empty until Install.
class SimDevices {
public:
    static SimDevices& Instance();

    // Replaces whatever was installed: the old devices are removed, the new ones added (those not
    // present wait for their arrival), and the schedule starts counting from now.
    void Install(const SimCatalogue& catalogue);
    // Removes every device and stops the schedule.
    void Clear();
    // A new state of the same machine: devices no longer listed are removed for good, new ones
    // added (those present arrive), changed ones removed and added anew; the others stay as they
    // are, attached users and events included. The drivers become the new catalogue's. The
    // schedule goes on with the devices it had (a removed device never arrives again).
    void Update(const SimCatalogue& catalogue);
    // Reads a catalogue file; false with a reason when it cannot be read (over 16 MB) or parsed.
    static bool ReadCatalogueFile(const std::string& path, SimCatalogue& out, std::string& error);
    // Looks at the file every `periodMs` and updates the devices from it whenever its size,
    // modification time or identity changed; a version that cannot be read or parsed is reported
    // on standard error and changes nothing. Replaces an earlier watch; StopWatch ends it.
    void WatchCatalogueFile(const std::string& path, int periodMs = 100);
    void StopWatch();

    // The installed driver version of a family name, false when that driver is not installed.
    bool DriverVersion(const std::string& family, std::array<std::int32_t, 4>& version) const;

    // A test's hands on a device by serial number (false when there is none).
    bool Remove(std::int64_t serial);
    bool Arrive(std::int64_t serial);
    bool RaiseEvent(std::int64_t serial, std::uint32_t id, std::uint32_t value1, std::uint32_t value2);
    // How many I/O-configuration requests the device was sent, applied or refused.
    int SetIoConfigRequests(std::int64_t serial) const;
    // The commands a card's CFI flash accepted ("erase N", "chip-erase", "program ADDR WORDS",
    // "unlock N") and its contents; empty for a card without a <flash>.
    std::vector<std::string> FlashLog(std::int64_t serial) const;
    std::vector<std::uint8_t> FlashContents(std::int64_t serial) const;
    // The I2C transfers the device saw: {device address, offset, bytes read}.
    std::vector<std::array<int, 3>> I2cTransfers(std::int64_t serial) const;

    // The card requests' hands: the link of an IP port (0-based) goes up or down (false when the
    // device or an IP port of that index is not there); the family requests a card passed on.
    bool SetLink(std::int64_t serial, int portIndex, bool up);
    std::vector<SimPassedOn> PassedOn(std::int64_t serial) const;
    // The host adapters of the function-block cards plugged in: one for every port that plays a
    // capture (<input pcap=...>) and has a MAC address, in catalogue order, its link as the
    // catalogue sets it, its IPv4 address the port's <network address="A.B.C.D/N"/> or else
    // 10.211.K.1/24, K counting such ports of the catalogue from 1 (plugged in or not).
    std::vector<SimCardAdapter> CardAdapters() const;
    // A second-generation device's LED entries as last set (5 levels each) and its restarts.
    std::vector<std::array<std::uint8_t, 5>> Bb2Led(std::int64_t serial) const;
    int Bb2Restarts(std::int64_t serial) const;
    // Bytes a second-generation device's DMA stream lost to a full ring; units a function-block
    // card's port lost to a full DMA ring (0 for a device without either).
    std::int64_t Bb2StreamLosses(std::int64_t serial, int stream) const;
    // A second-generation device's register batches, oldest first (SimBb2Node::Batches).
    std::vector<std::vector<std::string>> Bb2Batches(std::int64_t serial) const;
    // How many register batches it was sent (SimBb2Node::BatchCount; 0 for another device).
    std::int64_t Bb2BatchCount(std::int64_t serial) const;
    std::int64_t DmaOverflows(std::int64_t serial, int portIndex) const;
    // The mode and control requests of a function-block card's SDI transmit blocks and PHY-only
    // receivers (SimFbCard::SdiLog).
    std::vector<std::string> SdiBlockLog(std::int64_t serial) const;
    // The block settings a function-block card's port took (SimFbCard::Commands).
    std::vector<std::string> FbCommands(std::int64_t serial, int portIndex) const;

    // What the catalogue leaves out that an attach of the device's port (0-based) needs
    // (SimCatalogueCheck.h); empty when nothing, or when there is no such device.
    std::string PortProblems(std::int64_t serial, int portIndex) const;
    // A demodulator port's state (0-based port; null when the port has no <demod> script), and
    // what the demodulation service was asked for it, one readable line per request (SimDemod.h).
    std::shared_ptr<SimDemodPort> DemodPort(std::int64_t serial, int portIndex) const;
    std::vector<std::string> DemodLog(std::int64_t serial, int portIndex) const;
    // The register writes a port's blocks received, in order: "<block> <offset> <mask> <shift> <value>"
    // (numbers in decimal), and a register's present value (0 when never written).
    std::vector<std::string> BlockWrites(std::int64_t serial, int portIndex) const;
    std::uint32_t BlockRegister(std::int64_t serial, int portIndex, const std::string& block, std::int32_t offset) const;
    // How often a USB device's SDI input found no free sub-buffer and flagged an overflow.
    int UsbSdiOverflows(std::int64_t serial, int portIndex) const;
    // Shapes the frame interrupts of a PCIe card port in matrix mode (SimSdiFrameCard::
    // ShapeInterrupts); false when the device or a frame-buffer port of that index is not there.
    bool ShapeSdiInterrupts(std::int64_t serial, int portIndex, const SimSdiIrqShape& shape);

private:
    SimDevices();
    ~SimDevices();
    std::shared_ptr<SimDevice> Find(std::int64_t serial) const;
    void RunSchedule();
    void StopSchedule();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::shared_ptr<SimDevice>> m_devices;
    std::map<std::string, std::array<std::int32_t, 4>> m_drivers;
    std::thread m_scheduler;
    bool m_stop = false;
    // The catalogue file's watch; its own lock, so that an update never waits for it.
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    std::thread m_watcher;
    bool m_watchStop = false;
    // The demodulation service of the installed demodulator ports, while there are some.
    std::unique_ptr<SimDemodService> m_demodService;
    std::mutex m_demodServiceMutex;
    void StartDemodService();
};

// Installs the catalogue of the file that QUILLONVIEW_SIMULATED_DEVICES names, once per process,
// and watches the file for changes from then on; nothing when the variable is unset or empty. A
// file that cannot be read or parsed is reported on standard error and installs nothing (the
// watch still takes a later, readable version).
void LoadEnvironmentCatalogueOnce();

}  // namespace Platform::Devices
