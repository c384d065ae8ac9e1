#pragma once
// Helpers of the software demodulator's tests: files, a feeder that plays a recording through
// the IQ read call-back, and a collector of what the data call-back delivers.

#include "Zqapi/swdemod/SoftDemodulation.h"
#include "tests/FileBytes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SwDemodTestSupport {

inline std::string Shared(const std::string& rel)
{
    const char* env = std::getenv("QV_SHARED_TESTDATA");
    return std::string(env && *env ? env : QV_SHARED_TESTDATA) + "/" + rel;
}

inline bool Exists(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return f.good();
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

inline std::string TempDir()
{
    char tmpl[] = "/tmp/qv-swdemod-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

inline std::string ScriptDir()
{
    return std::string(QV_SOURCE_DIR) + "/tests/Zqapi/swdemod";
}

inline int Shell(const std::string& cmd)
{
    return std::system(cmd.c_str());
}

template <class P>
bool WaitFor(P pred, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Plays bytes through the IQ read call-back once armed, then zeros, so that the whole recording
// fills 1 MiB blocks and one block without signal follows it (raise `total` for more).
struct Feeder {
    std::vector<std::uint8_t> data;
    std::atomic<std::size_t> total{0};
    std::size_t pos = 0;
    std::atomic<bool> armed{false};
    std::atomic<std::size_t> delivered{0};

    explicit Feeder(std::vector<std::uint8_t> d) : data(std::move(d))
    {
        const std::size_t block = 0x100000;
        total = (data.size() + block - 1) / block * block + block;
    }
    static void Read(void* user, std::uint8_t* dst, std::int32_t max, std::int32_t* got)
    {
        auto* f = static_cast<Feeder*>(user);
        *got = 0;
        if (!f->armed.load() || f->pos >= f->total || max <= 0)
            return;
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(max), f->total - f->pos);
        const std::size_t fromData = f->pos < f->data.size() ? std::min(n, f->data.size() - f->pos) : 0;
        if (fromData)
            std::memcpy(dst, f->data.data() + f->pos, fromData);
        std::memset(dst + fromData, 0, n - fromData);
        f->pos += n;
        f->delivered.store(f->pos);
        *got = static_cast<std::int32_t>(n);
    }
};

struct Collector {
    std::mutex lock;
    std::map<std::int64_t, std::vector<std::uint8_t>> bytes;
    std::map<std::int64_t, std::vector<std::vector<std::uint8_t>>> units;
    std::map<std::int64_t, std::vector<Zqapi::SwDemodTimeStamp>> stamps;

    static std::int32_t OnData(void* user, const Zqapi::ZqStreamSelPars& s, const std::uint8_t* d, std::int32_t n,
                               const Zqapi::SwDemodTimeStamp& ts)
    {
        auto* c = static_cast<Collector*>(user);
        std::lock_guard<std::mutex> g(c->lock);
        c->bytes[s.m_Id].insert(c->bytes[s.m_Id].end(), d, d + n);
        c->units[s.m_Id].emplace_back(d, d + n);
        c->stamps[s.m_Id].push_back(ts);
        return 0;
    }
};

}  // namespace SwDemodTestSupport
