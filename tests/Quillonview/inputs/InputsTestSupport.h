#pragma once
// Shared helpers of the input tests: fixture streams and derived variants.

#include "tests/FileBytes.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace InputsTest {

inline std::string FixturePath(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/inputs/" + name;
}

inline std::string PeerPath(const std::string& name)
{
    return std::string(QV_SHARED_TESTDATA) + "/peer/input/" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<uint8_t>>(path);
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder for one test's files, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qv-inputs-XXXXXX").string();
        m_path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The same packets with 16 bytes of zeros after each (204-byte packets).
inline std::vector<uint8_t> To204(const std::vector<uint8_t>& ts188)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 188 <= ts188.size(); i += 188) {
        out.insert(out.end(), ts188.begin() + static_cast<long>(i), ts188.begin() + static_cast<long>(i + 188));
        out.insert(out.end(), 16, 0);
    }
    return out;
}

// The same packets with the PCR flag of every adaptation field cleared.
inline std::vector<uint8_t> WithoutPcr(std::vector<uint8_t> ts188)
{
    for (size_t i = 0; i + 188 <= ts188.size(); i += 188) {
        uint8_t* p = &ts188[i];
        if ((p[3] & 0x20) != 0 && p[4] > 0)
            p[5] &= static_cast<uint8_t>(~0x10);
    }
    return ts188;
}

// Also clears the time-stamp flags of every PES header: a stream that tells no rate at all.
inline std::vector<uint8_t> WithoutClocks(std::vector<uint8_t> ts188)
{
    ts188 = WithoutPcr(std::move(ts188));
    for (size_t i = 0; i + 188 <= ts188.size(); i += 188) {
        uint8_t* p = &ts188[i];
        if ((p[1] & 0x40) == 0 || (p[3] & 0x10) == 0)
            continue;
        const size_t payload = (p[3] & 0x20) != 0 ? 5u + p[4] : 4u;
        if (payload + 9 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1)
            p[payload + 7] &= 0x3F;
    }
    return ts188;
}

}  // namespace InputsTest
