#include "platform/devices/network/SimZqeService.h"

#include "Zqapi/os/Xp.h"

#include <algorithm>
#include <cstring>

namespace Platform::Devices {

namespace {

void ZqeListPut32(std::uint8_t* b, std::size_t at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

}  // namespace

SimZqeService::SimZqeService(SimZqeListConfig config) : m_config(std::move(config)) {}

SimZqeService::~SimZqeService() { Stop(); }

bool SimZqeService::Start(std::string& error)
{
    Stop();
    m_mutex.reset(Zqapi::Xp::Instance().CreateNamedMutex());
    if (!m_mutex || m_mutex->Create(m_config.m_MutexName.c_str()) != Zqapi::ZQAPI_OK) {
        error = "the device-list mutex cannot be made";
        Stop();
        return false;
    }
    m_memory.reset(Zqapi::Xp::Instance().CreateSharedMem());
    void* view = nullptr;
    if (!m_memory || m_memory->Create(m_config.m_MemoryName.c_str(), m_config.m_BlockSize, &view) != Zqapi::ZQAPI_OK) {
        error = "the device-list block cannot be made";
        Stop();
        return false;
    }
    m_block = static_cast<std::uint8_t*>(view);
    Write();
    SimServiceState state = m_config.m_Service;
    state.m_ListMutexName =
        m_config.m_GivenMutexName.empty() ? "Global\\" + m_config.m_MutexName : m_config.m_GivenMutexName;
    state.m_ListMemoryName = m_config.m_GivenMemoryName.empty() ? m_config.m_MemoryName : m_config.m_GivenMemoryName;
    m_service = std::make_unique<SimDeviceService>("ZqeRecvPipe", state);
    if (!m_service->Start()) {
        error = "the pipe \"ZqeRecvPipe\" cannot be bound";
        Stop();
        return false;
    }
    return true;
}

void SimZqeService::Stop()
{
    if (m_service) m_service->Stop();
    m_service.reset();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_memory) m_memory->Close();
    m_memory.reset();
    m_block = nullptr;
    m_mutex.reset();
}

void SimZqeService::Write()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_block == nullptr) return;
    const bool locked = m_mutex && m_mutex->Lock(Zqapi::XP_INFINITE) == Zqapi::ZQAPI_OK;
    std::memset(m_block, 0, m_config.m_BlockSize);
    if (m_config.m_BlockSize >= 24) {
        ZqeListPut32(m_block, 0, m_config.m_Version);
        const auto n = static_cast<std::int32_t>(m_config.m_Entries.size());
        ZqeListPut32(m_block, 8, m_config.m_Count != -1 ? m_config.m_Count : n);
        for (std::size_t i = 0; i < m_config.m_Entries.size() && i < 512; ++i) {
            if (24 + 40 * (i + 1) > m_config.m_BlockSize) break;
            std::memcpy(m_block + 24 + 40 * i, &m_config.m_Entries[i], 40);
        }
    }
    if (locked) m_mutex->Unlock();
}

void SimZqeService::Rewrite(const std::vector<Zqapi::ZqeDeviceInfo>& entries, std::int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_config.m_Entries = entries;
        m_config.m_Count = count;
    }
    Write();
}

std::vector<std::string> SimZqeService::Log() const
{
    return m_service ? m_service->Log() : std::vector<std::string>{};
}

}  // namespace Platform::Devices
