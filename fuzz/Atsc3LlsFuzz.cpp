// Low-level signalling as it arrives on 224.0.23.60:4937. The input is handed in twice: as an LLS
// payload as it stands (header, gzip stream, signed multi-tables), and as the text of a table whose
// id is the first byte, compressed and framed as a sender does, so that the XML readers (the SLT
// above all) see mutated text rather than a broken gzip stream. The signalling trees are built at
// the end.

#include "fuzz/FuzzAtsc3.h"

#include "Quillonview/atsc3/LowLevelSignaling.h"

int QvFuzz_Atsc3Lls(const std::uint8_t* data, std::size_t size)
{
    QvFuzz::Atsc3Run run(Atsc3::kEncapsulationIp);
    run.Udp(Atsc3::kLlsAddress, Atsc3::kLlsPort, data, size);
    if (size >= 1) {
        const std::vector<std::uint8_t> payload =
            QvFuzz::LlsPayload(data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        run.Udp(Atsc3::kLlsAddress, Atsc3::kLlsPort, payload.data(), payload.size());
    }
    run.Finish();
    return 0;
}
