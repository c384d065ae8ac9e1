#pragma once
// Builders of DAB test data from the EN 300 401 and EN 300 799 layouts: FIGs (entries written
// bit by bit), FIB FIG areas with their CRC, and ETI-NI frames of small ensembles. Used by
// qv-dabgen to write the fixtures and by the tests to state their cases in FIG terms.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DabGen {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
public:
    BitWriter& Put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_bit == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() = static_cast<std::uint8_t>(m_bytes.back() | (0x80 >> m_bit));
            m_bit = (m_bit + 1) & 7;
        }
        return *this;
    }
    BitWriter& Append(const Bytes& bytes)
    {
        for (std::uint8_t b : bytes)
            Put(b, 8);
        return *this;
    }
    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
    int m_bit = 0;
};

// A whole FIG: header byte (type, length) then the data field (first byte and entries).
Bytes Fig(int type, const Bytes& dataField);
// FIG type 0 data field first byte.
std::uint8_t Fig0Header(int cn, int oe, int pd, int extension);

// Entries (without the first byte).
Bytes Fig0_0Entry(int eid, int changeFlags, int alarm, int cifHi, int cifLo);
Bytes Fig0_1ShortEntry(int subChId, int startAddress, int tableIndex, int tableSwitch = 0);
Bytes Fig0_1LongEntry(int subChId, int startAddress, int option, int protLevel, int size);
struct ServiceComponent {
    int tmId = 0;
    int type = 0;      // ASCTy or DSCTy
    int subChId = 0;   // or SCId for TMId 3
    bool primary = true;
};
Bytes Fig0_2Entry(std::uint32_t sid, bool data, const std::vector<ServiceComponent>& components);
Bytes Fig0_5Entry(int subChId, int language);
Bytes Fig0_6Entry(int pd, int idListFlag, int la, int lsn, const std::vector<std::uint32_t>& ids);
Bytes Fig0_8ShortEntry(std::uint32_t sid, int scIdS, int subChId);
Bytes Fig0_9Entry(int lto, int ecc, int interTable);
Bytes Fig0_10Entry(int mjd, int hours, int minutes, int seconds, int milliseconds, bool longForm);
Bytes Fig0_13Entry(std::uint32_t sid, int scIdS, int userAppType, const Bytes& appData);
Bytes Fig0_14Entry(int subChId, int fecScheme);
Bytes Fig0_17Entry(std::uint32_t sid, int pty);
// One FIG 0/21 block (2-byte header and FI list) holding one FI list entry.
Bytes Fig0_21Block(int id, int rm, int continuity, const std::vector<int>& frequencyCodes);
Bytes Fig0_25Entry(std::uint32_t sid, int asuFlags, const std::vector<int>& eids);
// FIG type 1 data field entry: identifier then 16 label bytes and the character flags.
Bytes Fig1Entry(int extension, std::uint64_t identifier, int identifierBits, const std::string& label, std::uint16_t flags);
// The label's first n characters as short label flags.
std::uint16_t ShortLabelFlags(int n);

// A FIB: the FIG area (padded with 0xFF after an end marker, or with zeros) and its CRC.
Bytes Fib(const Bytes& figArea);

// A small ensemble and its ETI-NI frames (mode I, 3 FIBs a frame).
struct SubChannelSpec {
    int subChId = 0;
    int startAddress = 0;
    int sizeCu = 0;
    bool longForm = true;
    int option = 0, protLevel = 2;  // long form
    int tableIndex = 0;             // short form
    int bitrate = 0;                // kbit/s: the stream carries bitrate x 3 bytes a frame
};
struct ServiceSpec {
    std::uint32_t sid = 0;
    std::string label;
    int subChId = 0;
    int ascTy = 0;  // 0 DAB, 63 DAB+
};
struct EnsembleSpec {
    int eid = 0;
    int ecc = 0;
    std::string label;
    std::vector<SubChannelSpec> subChannels;
    std::vector<ServiceSpec> services;
    std::vector<Bytes> extraFigs;  // whole FIGs sent with the others
};

// The FIBs of one frame; the FIG set is spread over frames in turn.
std::vector<Bytes> EnsembleFibs(const EnsembleSpec& ensemble, int frame);
// One 6,144-byte frame; payload(subChId, frame) fills each stream (zeros when empty).
Bytes EtiFrame(const EnsembleSpec& ensemble, int frame, const std::vector<Bytes>& streamPayloads);

}  // namespace DabGen
