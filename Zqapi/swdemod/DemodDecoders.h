#pragma once
// The decoders between the kit's output of a stream and the caller's data call-back: the plain
// pass-through, GSE extraction from baseband frames (ETSI TS 102 606 over EN 302 307 BBHEADERs)
// and the DAB+ superframe decoders (ETSI TS 102 563: RS(120, 110), fire code, access units).

#include "Zqapi/swdemod/SoftDemodulation.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Modkit {
class ReedSolomon;
}

namespace Zqapi {

class DemodDecoder {
public:
    virtual ~DemodDecoder() = default;
    // Passes the data on (transformed or not) to the call-back.
    virtual void Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                         const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp);
};

// The state GSE extraction carries from one data field to the next.
struct GseExtractorState {
    std::uint8_t m_Realign[8192] = {};
    std::int32_t m_CarriedBits = 0;
    std::uint8_t m_Carry = 0;
    std::int32_t m_State = 0;  // 0 hunting, 1 boundary, 2 fixed header, 3 padding, 4 body
    std::int32_t m_Expected = 0;
    std::vector<std::uint8_t> m_Packet;
    GseExtractorState() { m_Packet.reserve(4098); }
};

// Receives each complete GSE packet (2-byte fixed header and GSE_Length bytes).
using GseSink = void (*)(void* context, const std::vector<std::uint8_t>& packet);

struct GseExtractor {
    // A frame starting with its 10-byte BBHEADER.
    static void FromBbFrame(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length, GseSink sink, void* ctx);
    // An L3 frame: byte 0 is 0xB8, the BBHEADER at bytes 4-13.
    static void FromL3Frame(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length, GseSink sink, void* ctx);
    // An L3 frame behind an 8-byte prefix: byte 8 is 0xB8, the BBHEADER at bytes 12-21.
    static void FromL3FrameWithPrefix(GseExtractorState& s, const std::uint8_t* frame, std::int32_t length, GseSink sink,
                                      void* ctx);
    // A plain payload; with the start flag its first byte is skipped and a packet starts after it.
    static void FromPayload(GseExtractorState& s, const std::uint8_t* data, std::int32_t length, bool start,
                            GseSink sink, void* ctx);
    // A plain payload whose first byte was already skipped: a packet starts at data[0].
    static void FromPayloadAtStart(GseExtractorState& s, const std::uint8_t* data, std::int32_t length, GseSink sink,
                                   void* ctx)
    {
        if (data != nullptr && length > 0) Reassemble(s, data, length, true, 0, sink, ctx);
    }

private:
    static void FromHeader(GseExtractorState& s, const std::uint8_t* header, const std::uint8_t* field,
                           std::int32_t fieldBytesAvailable, GseSink sink, void* ctx);
    static void Reassemble(GseExtractorState& s, const std::uint8_t* data, std::int32_t length, bool hasStart,
                           std::int32_t startOffset, GseSink sink, void* ctx);
};

class GseDecoderBase : public DemodDecoder {
public:
    void Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                 const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp) override;
    // Calls the decoder's data call-back with one packet.
    static void Deliver(void* decoder, const std::vector<std::uint8_t>& packet);

protected:
    virtual void Extract(const std::uint8_t* data, std::int32_t length) = 0;

    void* m_User = nullptr;
    SwDemodDataFn m_Callback = nullptr;
    ZqStreamSelPars m_Stream;
    SwDemodTimeStamp m_Stamp{0, 1};
    GseExtractorState m_State;
};

class GseFromBbDecoder final : public GseDecoderBase {
protected:
    void Extract(const std::uint8_t* data, std::int32_t length) override
    {
        GseExtractor::FromBbFrame(m_State, data, length, &GseDecoderBase::Deliver, this);
    }
};

class GseFromL3Decoder final : public GseDecoderBase {
protected:
    void Extract(const std::uint8_t* data, std::int32_t length) override
    {
        GseExtractor::FromL3Frame(m_State, data, length, &GseDecoderBase::Deliver, this);
    }
};

// MSB-first CRC of up to 32 bits.
struct CrcEngine {
    std::uint32_t m_Width;
    std::uint32_t m_Polynomial;
    std::uint32_t m_Initial;
    std::uint32_t m_FinalXor;
    std::uint32_t m_Mask;
    std::uint32_t Compute(const std::uint8_t* data, std::size_t length) const noexcept;
};
inline constexpr CrcEngine kDabFireCode{16, 0x782F, 0, 0, 0xFFFF};
inline constexpr CrcEngine kDabAuCrc{16, 0x1021, 0xFFFF, 0xFFFF, 0xFFFF};

// Collects five logical frames of a DAB+ sub-channel into a superframe, corrects it with the
// RS(120, 110) code and finds its start with the fire code. A superframe with any codeword the
// code cannot correct is dropped.
class SuperFrameAssembler {
public:
    // s = sub-channel bit rate / 8 (the logical frame is 24 x s bytes).
    explicit SuperFrameAssembler(std::int32_t s);
    ~SuperFrameAssembler();
    // Adds one logical frame; true when a good superframe is ready at Superframe().
    bool Add(const std::uint8_t* frame, std::int32_t length);
    std::uint8_t* Superframe() noexcept { return m_Buffer.data() + 7; }
    std::int32_t DataSize() const noexcept { return m_DataSize; }
    // Counters: superframes decoded and dropped, symbols corrected.
    std::uint64_t m_Good = 0;
    std::uint64_t m_Uncorrectable = 0;
    std::uint64_t m_Corrected = 0;

private:
    std::int32_t m_S;
    std::int32_t m_Fill = 0;
    std::int32_t m_DataSize;
    std::vector<std::uint8_t> m_Buffer;  // 7 spare bytes, then 120 x s
    std::unique_ptr<Modkit::ReedSolomon> m_Rs;
};

// Each access unit of the superframes as an ADTS frame.
class AacDecoder final : public DemodDecoder {
public:
    explicit AacDecoder(std::int32_t s) : m_Assembler(s) {}
    void Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                 const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp) override;
    SuperFrameAssembler m_Assembler;
    std::uint64_t m_BadAus = 0;
};

// Each corrected superframe, without its parity.
class SuperFrameDecoder final : public DemodDecoder {
public:
    explicit SuperFrameDecoder(std::int32_t s) : m_Assembler(s) {}
    void Process(const std::uint8_t* data, std::int32_t length, SwDemodDataFn callback, void* user,
                 const ZqStreamSelPars& stream, const SwDemodTimeStamp& stamp) override;
    SuperFrameAssembler m_Assembler;
};

// The 7-byte ADTS header of an access unit of `auLength` bytes (without its CRC) of a superframe
// whose header byte (byte 2) is given: sampling rate, SBR and channel mode as the superframe says.
void WriteDabPlusAdtsHeader(std::uint8_t header[7], std::uint8_t superframeHeader, std::int32_t auLength);

}  // namespace Zqapi
