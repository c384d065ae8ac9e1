/*
 * Runs one scan at a time on a std::async worker and compares scan results position by position. A
 * round is Start, the post from the worker, then Take, which empties the future and so allows the
 * next Start. The worker shares only the closing flag with the task; its list travels back through
 * the future. The comparison functions are static and touch no task state.
 */
#include "Quillonview/app/AdapterScanTask.h"

#include "Quillonview/inputs/HardwareScan.h"
#include "Quillonview/inputs/ZqapiDeviceSource.h"

#include <cstring>
#include <utility>

AdapterScanTask::~AdapterScanTask()
{
    // Set before the wait, so that a scan still running finds the flag when it ends and does not
    // post to a closing owner.
    SetClosing();
    if (m_future.valid())
        m_future.wait();
}

bool AdapterScanTask::Start(ScanFunction scan, PostFunction post)
{
    if (m_future.valid())
        return false;
    m_future = std::async(std::launch::async,
                          [scan = std::move(scan), post = std::move(post), closing = m_closing]() {
                              // The post goes out before the list is returned, so a Take that
                              // follows it at once may still wait a moment in get().
                              List list = scan ? scan() : List{};
                              if (post && !closing->load())
                                  post();
                              return list;
                          });
    return true;
}

AdapterScanTask::List AdapterScanTask::Take()
{
    if (!m_future.valid())
        return {};
    // get() also rethrows an exception of the scan and leaves the future invalid, which ends
    // Pending().
    return m_future.get();
}

namespace {

bool SameScanDevice(const Zqapi::ZqDeviceDesc& a, const Zqapi::ZqDeviceDesc& b)
{
    return a.m_Category == b.m_Category && a.m_Serial == b.m_Serial && a.m_PciBusNumber == b.m_PciBusNumber &&
           a.m_SlotNumber == b.m_SlotNumber && a.m_UsbAddress == b.m_UsbAddress &&
           a.m_TypeNumber == b.m_TypeNumber && a.m_SubType == b.m_SubType && a.m_NumPorts == b.m_NumPorts &&
           a.m_FirmwareVersion == b.m_FirmwareVersion && a.m_FirmwareVariant == b.m_FirmwareVariant &&
           a.m_FirmwareState == b.m_FirmwareState && a.m_NumInputPorts == b.m_NumInputPorts &&
           a.m_NumOutputPorts == b.m_NumOutputPorts && a.m_NumPorts2 == b.m_NumPorts2 &&
           std::memcmp(a.m_IpAddr, b.m_IpAddr, sizeof a.m_IpAddr) == 0;
}

bool SameScanPort(const Zqapi::ZqPortDesc& a, const Zqapi::ZqPortDesc& b)
{
    return SameScanDevice(a.m_DeviceDesc, b.m_DeviceDesc) && a.m_Direction == b.m_Direction &&
           a.m_Caps == b.m_Caps && a.m_DirectionIndex == b.m_DirectionIndex && a.m_Port == b.m_Port &&
           std::memcmp(a.m_IpAddr, b.m_IpAddr, sizeof a.m_IpAddr) == 0 &&
           std::memcmp(a.m_IpV6Addr, b.m_IpV6Addr, sizeof a.m_IpV6Addr) == 0 &&
           std::memcmp(a.m_MacAddr, b.m_MacAddr, sizeof a.m_MacAddr) == 0;
}

}  // namespace

bool AdapterScanTask::SameHardware(const Adapter::DescriptionHw& a, const Adapter::DescriptionHw& b)
{
    return a.m_fromScan == b.m_fromScan && SameScanPort(a.m_portDesc, b.m_portDesc) &&
           a.m_usbSpeed == b.m_usbSpeed && a.m_vpdPn == b.m_vpdPn && a.m_vpdEc == b.m_vpdEc &&
           a.m_vpdXt == b.m_vpdXt && a.m_ioConfig6 == b.m_ioConfig6 && a.m_ioConfig7 == b.m_ioConfig7 &&
           a.m_interfaceName == b.m_interfaceName && a.m_displayName == b.m_displayName &&
           a.m_extraText == b.m_extraText && a.m_interfaceIndex == b.m_interfaceIndex;
}

bool AdapterScanTask::ListChanged(const List& current, const List& fresh)
{
    if (current.size() != fresh.size())
        return true;
    for (size_t i = 0; i < current.size(); ++i) {
        // Two null entries at the same position count as equal, a null against a description as a
        // change.
        if (!current[i] || !fresh[i]) {
            if (current[i] != fresh[i])
                return true;
            continue;
        }
        // Compared by position: two differing devices that merely swapped places are reported as
        // changed.
        if (!SameHardware(*current[i], *fresh[i]))
            return true;
    }
    return false;
}

AdapterScanTask::List AdapterScanTask::ScanDeviceLibrary()
{
    List list;
    ZqapiDeviceSource source;
    HardwareScan::ScanHardware(source, list);
    return list;
}
