/*
 * Serialises an application's calls on one critical section and passes them to the engine after
 * checking that it exists, then its started state, then the row. The first attach takes m_Impl
 * from null to an engine and a successful Reset takes it back to null, so the working order is
 * attach, configure, Start, Stop. The destructor stops a running engine before deleting it.
 */
#include "Zqapi/matrix/public/ZqMxProcess.h"

#include "Zqapi/matrix/dma/MxProcessImpl.h"
#include "Zqapi/matrix/memless/MxProcessMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/os/Xp.h"

#include <new>

namespace Zqapi {

namespace {

constexpr std::uint32_t kMaxRows = 16;

// Holds the object's section for one call, left on every path.
class Locked {
public:
    explicit Locked(IXpCritSec* lock) : m_Lock(lock)
    {
        if (m_Lock != nullptr)
            m_Lock->Enter();
    }
    ~Locked()
    {
        if (m_Lock != nullptr)
            m_Lock->Leave();
    }
    // A copy would leave the section twice for one entry.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    IXpCritSec* m_Lock;
};

// Whether the description's ports all live on devices without frame memory (memless true) or
// all on devices with it (false); false as the result when the list is empty or they disagree.
bool PortsAgree(const MxPortImpl& port, bool& memless)
{
    // Has to come first, because front() below needs a non-empty list.
    if (port.m_Ports.empty())
        return false;
    // A separate pass, so that the IsMemless calls below never go through a null device.
    for (const MxPortImpl::Entry& e : port.m_Ports)
        if (e.m_Device == nullptr)
            return false;
    memless = port.m_Ports.front().m_Device->IsMemless();
    for (const MxPortImpl::Entry& e : port.m_Ports)
        if (e.m_Device->IsMemless() != memless)
            return false;
    return true;
}

// The engine's started flag, set by its successful start and cleared by its stop.
bool Started(const IMxProcess& engine)
{
    return engine.m_Started != 0;
}

bool RowInRange(std::int32_t row)
{
    // The cast turns a negative row into a large value, so one comparison covers both ends: -1
    // becomes 4294967295 and fails, 15 passes, 16 fails.
    return static_cast<std::uint32_t>(row) < kMaxRows;
}

}  // namespace

ZqMxProcess::ZqMxProcess()
{
    m_Lock = Xp::Instance().CreateCritSec();
    if (m_Lock != nullptr)
        m_Lock->Init();
    MxUtility::Instance().AddLoggerUser();
}

ZqMxProcess::~ZqMxProcess()
{
    {
        // The inner block leaves the section before it is deleted below; a Locked that lived to
        // the end of the destructor would call Leave on a deleted object.
        Locked hold(m_Lock);
        if (m_Impl != nullptr && Started(*m_Impl))
            m_Impl->Stop();
    }
    delete m_Impl;
    m_Impl = nullptr;
    MxUtility::Instance().ReleaseLoggerUser();
    if (m_Lock != nullptr) {
        m_Lock->Delete();
        delete m_Lock;
    }
}

ZQAPI_RESULT ZqMxProcess::AddCallback(ZqMxCallback callback, void* opaque)
{
    Locked hold(m_Lock);
    if (m_Impl == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    if (Started(*m_Impl))
        return ZQAPI_E_STARTED;
    return m_Impl->AddCallback(callback, opaque);
}

ZQAPI_RESULT ZqMxProcess::AttachRowToInput(std::int32_t row, const ZqMxPort& port, std::int32_t option)
{
    Locked hold(m_Lock);
    return AttachLocked(row, port.Impl(), option);
}

// Expects the caller to hold m_Lock, since it tests m_Impl and may set it.
ZQAPI_RESULT ZqMxProcess::AttachLocked(std::int32_t row, const MxPortImpl* port, std::int32_t option)
{
    if (port == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    bool memless = false;
    const bool agree = PortsAgree(*port, memless);
    if (m_Impl == nullptr) {
        if (!agree)
            return ZQAPI_E_INVALID_PORT;
        // Devices with frame memory are driven by the DMA-based engine.
        m_Impl = memless ? static_cast<IMxProcess*>(new (std::nothrow) MxProcessMemless())
                         : new (std::nothrow) Dez1_0::MxProcessImpl();
        // m_Impl is still null here, so a later attach tries again.
        if (m_Impl == nullptr)
            return ZQAPI_E_OUT_OF_MEM;
    } else {
        // The kind is read from the engine's dynamic type, so no separate flag has to follow
        // m_Impl through Reset.
        const bool engineMemless = dynamic_cast<MxProcessMemless*>(m_Impl) != nullptr;
        if (!agree || memless != engineMemless)
            return ZQAPI_E_ATTACHED;
    }
    if (Started(*m_Impl))
        return ZQAPI_E_STARTED;
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ROW;
    // The option goes into a local copy, which leaves the caller's port description unchanged.
    MxPortImpl withOption(*port);
    withOption.m_AttachOption = option;
    return m_Impl->AttachRowToInput(row, withOption);
}

ZQAPI_RESULT ZqMxProcess::SetRowConfig(std::int32_t row, const ZqMxRowConfig& config)
{
    Locked hold(m_Lock);
    if (m_Impl == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    if (Started(*m_Impl))
        return ZQAPI_E_STARTED;
    if (!RowInRange(row))
        return ZQAPI_E_INVALID_ROW;
    return m_Impl->SetRowConfig(row, config);
}

ZQAPI_RESULT ZqMxProcess::Reset()
{
    Locked hold(m_Lock);
    if (m_Impl == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    if (Started(*m_Impl))
        return ZQAPI_E_STARTED;
    const ZQAPI_RESULT result = m_Impl->Reset();
    // A failed reset keeps the engine and with it the kind of ports that can be attached.
    if (ZqFailed(result))
        return result;
    delete m_Impl;
    m_Impl = nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqMxProcess::Start()
{
    Locked hold(m_Lock);
    if (m_Impl == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    if (Started(*m_Impl))
        return ZQAPI_E_STARTED;
    return m_Impl->Start();
}

ZQAPI_RESULT ZqMxProcess::Stop()
{
    Locked hold(m_Lock);
    if (m_Impl == nullptr)
        return ZQAPI_E_NOT_ATTACHED;
    if (!Started(*m_Impl))
        return ZQAPI_E_NOT_STARTED;
    return m_Impl->Stop();
}

}  // namespace Zqapi
