#pragma once
// What the fuzz targets share: the table of targets, the way an input is cut into records, and the
// datagrams and compressed tables a target wraps records in before it hands them to the analysis.
// No target writes files or opens sockets; what a target keeps from one input to the next (the
// loaded templates and profiles, the protocol registrations, one reset analyser) never grows.

#include "Quillonview/foundation/Ipv4Address.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The entry points: each takes one input of any bytes and returns 0 (libFuzzer's convention). A
// fault is a crash, a sanitizer report or a hang; no input is refused.
int QvFuzz_TsStream(const std::uint8_t* data, std::size_t size);
int QvFuzz_TsSections(const std::uint8_t* data, std::size_t size);
int QvFuzz_Mp4Boxes(const std::uint8_t* data, std::size_t size);
int QvFuzz_Mp4Extract(const std::uint8_t* data, std::size_t size);
int QvFuzz_OttManifest(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Lls(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Sls(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Ip(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Alp(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Stltp(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Route(const std::uint8_t* data, std::size_t size);
int QvFuzz_Atsc3Mmt(const std::uint8_t* data, std::size_t size);
int QvFuzz_DabEti(const std::uint8_t* data, std::size_t size);
int QvFuzz_DabFic(const std::uint8_t* data, std::size_t size);
int QvFuzz_ZqapiForms(const std::uint8_t* data, std::size_t size);
int QvFuzz_St2110Video(const std::uint8_t* data, std::size_t size);
int QvFuzz_St2110Audio(const std::uint8_t* data, std::size_t size);
int QvFuzz_ZqeSoap(const std::uint8_t* data, std::size_t size);
int QvFuzz_ZqeProbeMatch(const std::uint8_t* data, std::size_t size);
int QvFuzz_Rtxp(const std::uint8_t* data, std::size_t size);
int QvFuzz_DemodStreams(const std::uint8_t* data, std::size_t size);
int QvFuzz_DabProgram(const std::uint8_t* data, std::size_t size);
int QvFuzz_SimCatalogue(const std::uint8_t* data, std::size_t size);
int QvFuzz_SdiAnc(const std::uint8_t* data, std::size_t size);
int QvFuzz_AudioMetadata(const std::uint8_t* data, std::size_t size);
int QvFuzz_CidFrames(const std::uint8_t* data, std::size_t size);
int QvFuzz_Bb2Descriptor(const std::uint8_t* data, std::size_t size);
int QvFuzz_T2Mi(const std::uint8_t* data, std::size_t size);
int QvFuzz_L3Frames(const std::uint8_t* data, std::size_t size);
int QvFuzz_IqUnpack(const std::uint8_t* data, std::size_t size);
int QvFuzz_DabAudio(const std::uint8_t* data, std::size_t size);
int QvFuzz_MxAnc(const std::uint8_t* data, std::size_t size);
int QvFuzz_VbiLines(const std::uint8_t* data, std::size_t size);
int QvFuzz_UsbWords(const std::uint8_t* data, std::size_t size);
int QvFuzz_CaptureFiles(const std::uint8_t* data, std::size_t size);

namespace QvFuzz {

using Entry = int (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;  // the folder of its corpus under fuzz/corpus and the fuzzer's name
    Entry entry;
};

// Every target, in a stable order.
const std::vector<Target>& Targets();

// Cuts an input into records, each preceded by its length (two bytes, big-endian). A last record
// that claims more bytes than are left gets what is left.
class Records {
public:
    Records(const std::uint8_t* data, std::size_t size) noexcept : m_data(data), m_size(size) {}
    // The next record; false at the end of the input.
    bool Next(const std::uint8_t*& record, std::size_t& length) noexcept;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// An IPv4 datagram (no options, no fragment) with a UDP header around `payload`, written to `out`.
void MakeUdpDatagram(const Ipv4Address& destination, std::uint16_t port, const std::uint8_t* payload,
                     std::size_t size, std::vector<std::uint8_t>& out);

// The text compressed as a gzip member, as LLS tables are carried.
std::vector<std::uint8_t> Gzip(std::string_view text);

// The LLS payload of one table: the four header bytes, then the gzip-compressed text.
std::vector<std::uint8_t> LlsPayload(std::uint8_t tableId, std::string_view text);

// Keeps a value the target computed from what it read, so that the reading is not optimised away.
void Keep(std::uint32_t value) noexcept;

// The bytes as text, read as UTF-8 (invalid sequences replaced).
std::u16string Utf8Text(const std::uint8_t* data, std::size_t size);

}  // namespace QvFuzz
