#pragma once
// The input mode a source opens in. A file, a capture or an address named on the command line or
// chosen with Open says by what it holds which input it needs, whatever mode the program was in
// (the one saved at the last exit among them): a transport stream or a capture of transport
// stream over UDP/RTP plays in a transport-stream mode, an ATSC 3.0 capture in an ATSC 3.0 mode,
// an http(s) manifest in OTT. A source that says nothing of the kind stays in the current mode,
// unless that is OTT, which plays nothing but manifests.

#include <cstdint>
#include <string>

namespace InputModeChoice {

enum class SourceType {
    kUnknown,          // not readable, or nothing this program recognises by its content
    kTransportStream,  // a file of 188- or 204-byte packets
    kTsCapture,        // a capture (.pcap, .pcapng) of transport stream over UDP or RTP
    kAtsc3Capture,     // a capture with ATSC 3.0 low-level signalling, or an STL tunnel
    kOtherCapture,     // a capture of neither (SMPTE ST 2110, EDI, ...)
    kNetworkAddress,   // udp://, rtp://, depi://
    kManifest,         // http:// or https://
};

// An http or https address (letter case of the scheme not counted): a manifest of the OTT input.
bool IsManifestUrl(std::u16string_view text);

// What the source is: an address by its scheme, a file (a path or a "file:" URL) by its bytes, a
// capture (by its extension, as the input opens it) by its first packets.
SourceType Classify(const std::u16string& source);

// The input kind the source opens in: `current` when that suits it, else the transport-stream
// kind (0-3) or ATSC 3.0 kind (5, 6) used last.
int32_t ModeFor(SourceType type, int32_t current, int32_t lastTsKind, int32_t lastAtsc3Kind);

}  // namespace InputModeChoice
