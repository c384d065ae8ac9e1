#pragma once
// The ATSC 3.0 analysis of a capture file in one unpaced pass (or of a receiver port for a time), as the analyzer thread would run
// it: the encapsulation probe, the datagrams taken and dropped, the LLS tables, the SLT services,
// the subscribed flows, the link mapping table, for an STL tunnel the L1 record, and the MMT
// services with their tables and streams, as JSON.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace TableDecoder {
class ApplicationDecoders;
}

namespace Atsc3Dump {

struct Options {
    std::optional<std::int32_t> mode;  // 0 ALP, 1 ROUTE/MMT, 2 STLTP; default: the probe's
    std::optional<std::string> tunnel;  // "A.B.C.D:P"; default: the probe's
    std::optional<std::string> esOut;   // folder for each stream's access units
    bool trees = false;                 // the information trees as text instead of the JSON
};

// The dump's table decoders: the built-in templates this executable carries, loaded on first use
// as the program's start-up loads them. The trees present raw MPEG-H information with them.
const TableDecoder::ApplicationDecoders& DumpDecoders();
// Registers the ATSC 3.0 protocols with DumpDecoders, so that MPEG-H streams file their MHAS
// packets as in the program. The tool does it before its analysis; so do tests that want it.
void RegisterDumpProtocols();

// False (with a message on `error`) when the file cannot be analysed.
bool RunAtsc3Dump(const std::string& path, const Options& options, std::ostream& out, std::string& error);
// The same analysis of a receiver port ("SERIAL:PORT", the port 1-based) with ATSC 3.0 reception,
// read as the program's ATSC 3.0 input reads it for `seconds`: its ALP packets behind pseudo
// headers without addresses (the ALP mode, tunnel 0.0.0.0:0), the L1 record and lock at the end.
// False with a message when the port cannot be opened (the channel's own texts, such as "Device
// in use").
bool RunAtsc3DumpDevice(const std::string& device, double seconds, const Options& options, std::ostream& out,
                        std::string& error);

}  // namespace Atsc3Dump
