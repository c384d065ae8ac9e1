#pragma once
// The way from records back to MHAS bytes: configuration and audio scene payloads, and whole
// packets. Test fixtures and the fixture generator build their streams with it, so that what the
// readers accept is exactly what the library itself writes.

#include "Quillonview/mhas/mhasasipacket.h"
#include "Quillonview/mhas/mhasconfigpacket.h"

#include <cstdint>
#include <vector>

namespace mmt {

// Bits appended MSB-first to a growing byte vector.
class BitSink {
public:
    void put(std::uint64_t value, std::uint32_t numBits);
    void putBool(bool value) { put(value ? 1 : 0, 1); }
    void putEscapedValue(std::uint64_t value, std::uint32_t nBits1, std::uint32_t nBits2, std::uint32_t nBits3);
    // Pads with zero bits to the next byte boundary.
    void align();
    std::uint32_t bitCount() const { return m_bits; }
    // The bytes written, the last one padded with zero bits.
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_bits = 0;
};

// An mpegh3daConfig() payload: the sampling frequency is written by its index (index 31 writes
// usacSamplingFrequency explicitly); each signal group's layout is written when it is not the
// reference layout object; the decoder configuration has one plain single-channel element per
// coded signal, and no configuration extension follows.
std::vector<std::uint8_t> writeMpegh3daConfig(const SMpegh3daConfig& config);
// One SpeakerConfig3d().
void writeSpeakerConfig3d(BitSink& sink, const SSpeakerConfig3d& layout);
// An mae_AudioSceneInfo() payload; each data set is written with the length its element takes
// (a data set without element is written with its declared length of zero bytes).
std::vector<std::uint8_t> writeAudioSceneInfo(const CMhasAsiPacket::SAudioSceneInfo& info);
// A whole packet: header and payload.
std::vector<std::uint8_t> writeMhasPacket(std::uint32_t type, std::uint64_t label, const std::vector<std::uint8_t>& payload);
// The sync packet 0xC0 0x01 0xA5.
std::vector<std::uint8_t> writeSyncPacket();

}  // namespace mmt
