#pragma once
// Runs one of the Python peers of these tests as a child process and waits for the files it
// writes.

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZqeTest {

class PythonPeer {
public:
    explicit PythonPeer(const std::vector<std::string>& args)
    {
        m_pid = fork();
        if (m_pid == 0) {
            std::vector<std::string> argv = {"python3"};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            execvp("python3", a.data());
            _exit(127);
        }
    }
    ~PythonPeer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;
    // Waits for the child to end by itself (up to the deadline); true when it ended with 0.
    bool Wait(int seconds = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

// Any program as a child, its standard error into a file; interrupted (SIGINT) and waited for
// by Stop or the destructor.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv, const std::string& stderrFile)
    {
        m_pid = fork();
        if (m_pid == 0) {
            // A group of its own: what it starts in turn (tshark its dumpcap) goes with it.
            setpgid(0, 0);
            FILE* err = std::fopen(stderrFile.c_str(), "w");
            if (err != nullptr) dup2(fileno(err), 2);
            std::vector<std::string> args = argv;
            std::vector<char*> a;
            for (auto& s : args) a.push_back(s.data());
            a.push_back(nullptr);
            execvp(a[0], a.data());
            _exit(127);
        }
        if (m_pid > 0)
            setpgid(m_pid, m_pid);
    }
    ~ChildProgram() { Stop(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    void Stop()
    {
        if (m_pid <= 0) return;
        // As Ctrl+C would: the whole group. A program stopped before it could pass the stop on
        // (tshark early in its start) would leave its children running, holding the test's
        // output open: they are killed with the group once it has ended.
        kill(-m_pid, SIGINT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waited for without reaping it, so that the group's number stays ours until the kill.
        const auto ended = [this] {
            siginfo_t info{};
            return waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
        };
        while (!ended() && std::chrono::steady_clock::now() <= deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(-m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// The file's text once it exists (written by rename, so whole), or "" after the deadline.
inline std::string WaitForFile(const std::string& path, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        if (in) return std::string(std::istreambuf_iterator<char>(in), {});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

inline std::string TempDir()
{
    char dir[] = "/tmp/zqe-test-XXXXXX";
    return mkdtemp(dir);
}

}  // namespace ZqeTest
