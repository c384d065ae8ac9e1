/*
 * Rebuilds the sections of one PID from a transport stream file and finds and reads the shared
 * test data. ReadSections picks the packets of the PID, and the collector strips their headers,
 * joins the payloads and cuts them into sections, which come out in file order.
 */
#include "Quillonview/tabledecoder/text/TsSectionReader.h"
#include "tests/FileBytes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace TextTest {

namespace {

constexpr std::size_t kPacketSize = 188;

// Works from the highest bit down with no final inversion, so a run over a whole section, its
// stored CRC included, gives 0 when the section is intact.
std::uint32_t Crc32Mpeg(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint32_t{data[i]} << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

// Holds references to the caller's table list and output vector, so both must outlive it.
class Collector {
public:
    Collector(const std::vector<std::uint8_t>& tableIds, std::vector<Section>& out)
        : m_tableIds(tableIds), m_out(out) {}

    void Packet(const std::uint8_t* p) {
        const bool start = p[1] & 0x40;
        const int afc = (p[3] >> 4) & 3;
        std::size_t offset = 4;
        // The adaptation field is its length byte plus that many bytes; it may fill the packet,
        // hence the check on the offset below.
        if (afc & 2) offset += 1 + p[4];
        if (!(afc & 1) || offset >= kPacketSize) return;
        const std::uint8_t* payload = p + offset;
        std::size_t size = kPacketSize - offset;
        if (start) {
            const std::size_t pointer = payload[0];
            if (pointer + 1 > size) { m_buffer.clear(); m_synced = false; return; }
            // The bytes before the new section still finish the old one, so they go in before the
            // buffer is cleared. With 184 payload bytes and a pointer of 10, ten bytes end the old
            // section and 173 begin the new.
            if (m_synced) Append(payload + 1, pointer);
            m_buffer.clear();
            m_synced = true;
            Append(payload + 1 + pointer, size - 1 - pointer);
        } else if (m_synced) {
            Append(payload, size);
        }
    }

private:
    void Append(const std::uint8_t* data, std::size_t size) {
        m_buffer.insert(m_buffer.end(), data, data + size);
        while (m_buffer.size() >= 3 && m_buffer[0] != 0xFF) {
            // The 12-bit length counts what follows the first three bytes: 0xF0 0x25 gives 3 + 37
            // = 40. One payload may complete several sections, hence the loop.
            const std::size_t length = 3 + (((m_buffer[1] & 0x0F) << 8) | m_buffer[2]);
            if (m_buffer.size() < length) return;
            Section section(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(length));
            Keep(std::move(section));
        }
        if (!m_buffer.empty() && m_buffer[0] == 0xFF) m_buffer.clear();  // stuffing up to the next start
    }

    void Keep(Section section) {
        const bool syntax = section[1] & 0x80;
        // Sections without the syntax bit are kept unchecked.
        if (syntax && Crc32Mpeg(section.data(), section.size()) != 0) return;
        // An empty list lets every table through.
        if (!m_tableIds.empty() &&
            std::find(m_tableIds.begin(), m_tableIds.end(), section[0]) == m_tableIds.end()) {
            return;
        }
        m_out.push_back(std::move(section));
    }

    const std::vector<std::uint8_t>& m_tableIds;
    std::vector<Section>& m_out;
    Section m_buffer;
    // Stays false until a section start is seen, since earlier payload belongs to a section whose
    // beginning is unknown.
    bool m_synced = false;
};

}  // namespace

std::vector<Section> ReadSections(const std::string& path, std::uint16_t pid,
                                  const std::vector<std::uint8_t>& tableIds) {
    const std::vector<std::uint8_t> data = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
    std::vector<Section> sections;
    Collector collector(tableIds, sections);
    for (std::size_t i = 0; i + kPacketSize <= data.size(); i += kPacketSize) {
        const std::uint8_t* p = data.data() + i;
        if (p[0] != 0x47) continue;
        if ((((p[1] & 0x1F) << 8) | p[2]) == pid) collector.Packet(p);
    }
    return sections;
}

// A non-empty environment variable wins over the built-in root. An empty result means that the
// path does not exist.
std::string SharedTestData(const std::string& relative) {
    const char* env = std::getenv("QV_SHARED_TESTDATA");
    const std::string root = env != nullptr && *env != '\0' ? env : QV_SHARED_TESTDATA;
    const std::string path = root + "/" + relative;
    return std::filesystem::exists(path) ? path : std::string();
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

}  // namespace TextTest
