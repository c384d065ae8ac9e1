#pragma once
// Starts the Python fake of a network device's services on a loopback address of its own and
// reads what it logged: one JSON line per request.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZqeTest {

class FakeZqeDevice {
public:
    // host: a 127.77.0.n address; the fake picks its port unless one is given.
    explicit FakeZqeDevice(const std::string& host = "127.77.0.250", int port = 0) : m_host(host)
    {
        char dir[] = "/tmp/zqe-fake-XXXXXX";
        m_dir = mkdtemp(dir);
        m_log = m_dir + "/log";
        m_plan = m_dir + "/plan.json";
        m_portFile = m_dir + "/port";
        SetPlan("{}");
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/rpc/fake_zqe_device.py";
        std::vector<std::string> argv = {"python3", script, "--host", m_host, "--port-file", m_portFile,
                                         "--log", m_log, "--plan", m_plan, "--port", std::to_string(port)};
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            execvp("python3", a.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(m_portFile);
            if (in >> m_port) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FakeZqeDevice()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::string cmd = "rm -rf '" + m_dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    FakeZqeDevice(const FakeZqeDevice&) = delete;
    FakeZqeDevice& operator=(const FakeZqeDevice&) = delete;

    bool Started() const { return m_port > 0; }
    std::string Endpoint() const { return "http://" + m_host + ":" + std::to_string(m_port); }
    int Port() const { return m_port; }

    // The plan of replies (see the script); the fake reads it again for every request.
    void SetPlan(const std::string& json)
    {
        std::ofstream out(m_plan + ".tmp");
        out << json;
        out.close();
        std::rename((m_plan + ".tmp").c_str(), m_plan.c_str());
    }
    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }
    std::string LastRequest() const
    {
        const auto lines = Log();
        return lines.empty() ? std::string() : lines.back();
    }
    void ClearLog() const { std::ofstream(m_log, std::ios::trunc); }

private:
    std::string m_host;
    std::string m_dir;
    std::string m_log;
    std::string m_plan;
    std::string m_portFile;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A JSON string literal of text (quotes and backslashes escaped).
inline std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// One reply of a plan entry.
inline std::string PlanOf(const std::string& op, const std::vector<std::string>& replies)
{
    std::string out = "{" + JsonText(op) + ": [";
    for (std::size_t i = 0; i < replies.size(); i++) out += (i ? ", " : "") + replies[i];
    return out + "]}";
}

// A logged child: ["Name", "text"].
inline std::string Child(const std::string& name, const std::string& text)
{
    return "[" + JsonText(name) + ", " + JsonText(text) + "]";
}

}  // namespace ZqeTest
