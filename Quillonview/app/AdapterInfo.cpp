/*
 * Turns a hardware description into the text lines of the information dialog, picking them by the
 * device's category and capabilities. The USB speed comes from a query passed in by the caller, a
 * role that DeviceUsbSpeed fits.
 */
#include "Quillonview/app/AdapterInfo.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/inputs/ZqapiDeviceSource.h"

namespace AdapterInfo {

int32_t DeviceUsbSpeed(uint64_t serial)
{
    ZqapiDeviceSource source;
    // A failed attach gives -1 without asking for the speed; Detach runs in both cases.
    const int32_t speed = source.Attach(int64_t(serial)) ? source.UsbSpeed() : -1;
    source.Detach();
    return speed;
}

std::vector<std::u16string> Lines(const Adapter::Description& description, const UsbSpeedQuery& usbSpeed)
{
    std::vector<std::u16string> lines;
    // This test is what makes the static_cast below valid.
    if (description.GetKind() != Adapter::kHardware)
        return lines;
    using Hw = Adapter::DescriptionHw;
    const auto& d = static_cast<const Hw&>(description);
    const bool localNic = d.m_category == Hw::kLocalNic;
    if (localNic)
        lines.push_back(u"Type: Local-NIC");
    else
        lines.push_back(FormatWide(u"Type: %s %s", d.m_vpdPn.c_str(), d.m_vpdEc.c_str()));
    if (!localNic) {
        lines.push_back(FormatWide(u"Serial#: %I64d", int64_t(d.m_serial)));
        // A network device stores its version in tenths: 25 reads V2.5 there, but V25 on other
        // devices.
        if (d.m_category == Hw::kNetworkDevice)
            lines.push_back(FormatWide(u"Firmware: V%.1f", double(d.m_firmware) / 10.0));
        else
            lines.push_back(FormatWide(u"Firmware: V%d", d.m_firmware));
    }
    if (d.m_category == Hw::kPci)
        lines.push_back(FormatWide(u"Location: PCI-bus %d, Slot %d", d.m_pciBus, d.m_pciSlot));
    if (d.m_category == Hw::kUsb) {
        // Without a query the speed is -1, and for values other than 0 and 1 the USB line is left
        // out.
        const int32_t speed = usbSpeed ? usbSpeed(d.m_serial) : -1;
        if (speed == 0)
            lines.push_back(u"USB bus: Full-Speed (USB 1)");
        else if (speed == 1)
            lines.push_back(u"USB bus: High-Speed (USB 2)");
    }
    // A network device gets the address lines even without the IP capability.
    if (d.HasCap(Hw::kCapIp) || d.m_category == Hw::kNetworkDevice) {
        const auto& ip = d.m_ipAddress;
        const auto& mac = d.m_macAddress;
        lines.push_back(FormatWide(u"IP Address: %d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]));
        lines.push_back(FormatWide(u"Phys. Address: %02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                                   mac[4], mac[5]));
    }
    return lines;
}

}  // namespace AdapterInfo
