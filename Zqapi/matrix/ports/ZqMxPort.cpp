#include "Zqapi/matrix/ports/ZqMxPort.h"

#include "Zqapi/public/device/ZqDevice.h"

#include <new>

namespace Zqapi {

ZqMxPort::ZqMxPort(const ZqVideoStandard& vs, std::int32_t linkStd)
{
    if (ZqSuccess(CheckVidStdPars(vs)) && ZqSuccess(CheckLinkStd(linkStd)))
        m_Impl = new MxPortImpl(vs, linkStd);
}

ZqMxPort::~ZqMxPort()
{
    if (m_Impl != nullptr) {
        m_Impl->Clear();
        delete m_Impl;
    }
}

ZQAPI_RESULT ZqMxPort::AddPort(ZqDevice* device, std::int32_t port, std::int32_t option1, std::int32_t option2)
{
    if (m_Impl == nullptr)
        m_Impl = new MxPortImpl();
    if (device == nullptr || !device->IsAttached())
        return ZQAPI_E_NOT_ATTACHED;
    // Second-generation devices are taken like classic ones: the memoryless engine serves only
    // them.
    MxPortDevice* shared = nullptr;
    const ZQAPI_RESULT result = MxPortDevice::FromDevice(*device, shared);
    if (ZqFailed(result))
        return result;
    m_Impl->Append(shared, port, false, option1, option2);
    return ZQAPI_OK;
}

}  // namespace Zqapi
