#pragma once
// A network-device service of the test's own, in a private directory of named objects, listing
// what the test gives (nothing by default). While it runs, a scan that includes network devices
// reads its list and never falls back to probing the host's adapters.

#include "platform/devices/network/SimZqeService.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NetworkListGuardLocal {

class NetworkListGuard {
public:
    explicit NetworkListGuard(std::vector<Zqapi::ZqeDeviceInfo> entries = {})
    {
        char base[] = "/tmp/zqapi-netlist-XXXXXX";
        if (mkdtemp(base) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        m_base = base;
        if (const char* before = std::getenv("ZQAPI_PIPE_DIR")) m_before = before;
        setenv("ZQAPI_PIPE_DIR", (m_base + "/rt").c_str(), 1);
        Platform::Devices::SimZqeListConfig config;
        config.m_Entries = std::move(entries);
        m_service = std::make_unique<Platform::Devices::SimZqeService>(std::move(config));
        std::string error;
        m_started = m_service->Start(error);
        EXPECT_TRUE(m_started) << error;
    }
    ~NetworkListGuard()
    {
        m_service.reset();
        if (m_before)
            setenv("ZQAPI_PIPE_DIR", m_before->c_str(), 1);
        else
            unsetenv("ZQAPI_PIPE_DIR");
        if (!m_base.empty()) std::system(("rm -rf '" + m_base + "'").c_str());
    }
    NetworkListGuard(const NetworkListGuard&) = delete;
    NetworkListGuard& operator=(const NetworkListGuard&) = delete;
    bool Started() const { return m_started; }

private:
    std::string m_base;
    std::optional<std::string> m_before;  // the folder the process had before, given back after
    std::unique_ptr<Platform::Devices::SimZqeService> m_service;
    bool m_started = false;
};

}  // namespace NetworkListGuardLocal
