#include "Zqapi/os/XpPortNote.h"

#include "platform/devices/SimCatalogue.h"

namespace Zqapi {

std::string XpPortNote(std::int64_t serial, int portIndex)
{
    return Platform::Devices::SimDevices::Instance().PortProblems(serial, portIndex);
}

}  // namespace Zqapi
