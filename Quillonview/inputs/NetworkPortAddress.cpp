/*
 * Checks the port's capability first, then searches the device's port table for its address; the
 * overload by serial number attaches a temporary device around the same question.
 */
#include "Quillonview/inputs/NetworkPortAddress.h"

#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <cstring>

bool NetworkPortAddress(Zqapi::ZqDevice& device, int32_t port, uint32_t& interfaceAddress)
{
    interfaceAddress = 0;
    if (!device.HasCaps(port, Zqapi::ZqCapSet(Adapter::DescriptionHw::kCapIp)))
        return false;
    const Zqapi::ZqPortDesc* table = device.PortTable();
    // The four bytes are copied as they lie, so their order is kept on any host; a later row for
    // the same port would win.
    for (int32_t i = 0; table != nullptr && i < device.PortTableSize(); ++i)
        if (table[i].m_Port == port)
            std::memcpy(&interfaceAddress, table[i].m_IpAddr, 4);
    return true;
}

bool NetworkPortAddress(int64_t serial, int32_t port, uint32_t& interfaceAddress)
{
    interfaceAddress = 0;
    Zqapi::ZqDeviceInt device;
    if (device.AttachToSerial(serial) != Zqapi::ZQAPI_OK)
        return false;
    const bool network = NetworkPortAddress(device, port, interfaceAddress);
    device.Detach();
    return network;
}
