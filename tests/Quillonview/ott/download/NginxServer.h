#pragma once
// nginx as a child process on a free 127.0.0.1 port, with its own configuration, root and logs
// in a temporary folder (never the machine's service). The access log records the request, the
// Range header, the agent and the status of every request, each line after the time it was
// logged (seconds since 1970, milliseconds). Locations: /broken answers 500, /moved redirects to
// /file.bin, /escape redirects to a local file, /slow/ is rate-limited, and so are the video
// segments ("chunk-stream0-") below /slowvideo/; below /norange/ the Range header is ignored
// (every answer is 200 with the whole file).

#include "tests/FileBytes.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace QvTest {

inline constexpr const char* kNginx = "/usr/sbin/nginx";

class NginxServer {
public:
    NginxServer()
    {
        char pattern[] = "/tmp/qv-nginx-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made || !std::filesystem::exists(kNginx))
            return;
        m_dir = made;
        std::filesystem::create_directories(m_dir / "www" / "slow");
        std::filesystem::create_directories(m_dir / "tmp");
        std::filesystem::create_directories(m_dir / "logs");
        m_port = FreePort();
        const std::string d = m_dir.string();
        std::ofstream(m_dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
            << "error_log " << d << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
            << "  log_format qv '$msec $request \"$http_range\" \"$http_user_agent\" $status';\n"
            << "  access_log " << d << "/access.log qv;\n"
            << "  client_body_temp_path " << d << "/tmp;\n"
            << "  default_type application/octet-stream;\n"
            << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << d << "/www;\n"
            << "    location = /broken { return 500; }\n"
            << "    location = /moved { return 302 /file.bin; }\n"
            << "    location = /escape { return 302 file:///etc/passwd; }\n"
            << "    location /slow/ { limit_rate 1k; }\n"
            << "    location /norange/ { max_ranges 0; }\n"
            << "    location ~ ^/slowvideo/.*chunk-stream0- { limit_rate 2k; }\n  }\n}\n";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl(kNginx, kNginx, "-p", d.c_str(), "-c", "nginx.conf", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once the port accepts a connection.
        for (int i = 0; i < 200 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ~NginxServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGQUIT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (!m_dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dir, ignored);
        }
    }

    bool Running() const { return m_pid > 0 && Accepts(); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::filesystem::path Root() const { return m_dir / "www"; }
    std::string AccessLog() const
    {
        return QvTest::ReadFileBytes<std::string>(m_dir / "access.log");
    }

private:
    static int FreePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(s);
        return ntohs(addr.sin_port);
    }

    bool Accepts() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(m_port));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(s);
        return ok;
    }

    std::filesystem::path m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace QvTest
