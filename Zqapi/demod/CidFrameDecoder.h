#pragma once
// Frame synchronisation and decoding of the carrier-ID bit stream: finds the 22-bit sync word,
// descrambles the 222 bits after it, splits them into the two 111-bit halves, checks each with its
// CRC-8 and BCH code, keeps the frames since the last change of sync word for a majority-vote
// frame, and reports every frame as an event.

#include "Zqapi/demod/ZqCidEvents.h"
#include "Zqapi/public/KitBch.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace Zqapi {

inline constexpr int kCidFrameBits = 244;
inline constexpr int kCidHalfBits = 111;
inline constexpr int kCidSyncBits = 22;
inline constexpr std::uint32_t kCidSyncWord = 0x147147;
inline constexpr std::uint32_t kCidSyncWordInverted = 0x2B8EB8;

// Bits packed most significant first: bit k is bit 7 − k mod 8 of byte k / 8.
struct CidBitBuffer {
    std::array<std::uint8_t, 31> m_Bytes{};  // room for 248 bits
    int m_Count = 0;

    void Append(int bit) noexcept;
    int Bit(int k) const noexcept { return (m_Bytes[static_cast<std::size_t>(k / 8)] >> (7 - k % 8)) & 1; }
    void SetBit(int k, int bit) noexcept;
    // Bits [from, from + n) as a number, first bit most significant (n <= 32).
    std::uint32_t Read(int from, int n) const noexcept;
    void Clear() noexcept
    {
        m_Bytes.fill(0);
        m_Count = 0;
    }
};

// The descrambling sequence x^9 + x^5 + 1 from its fixed start: frame bits 0-21 pass, 22-243 are
// descrambled, later bits read 0 until the next restart.
class CidDescrambler {
public:
    void Restart() noexcept;
    int Process(int bit) noexcept;

private:
    std::array<std::uint8_t, 9> m_Register{};
    int m_Phase = 0;
    int m_Counter = 0;
};

// One frame as received.
struct CidFrameRecord {
    std::uint32_t m_Sync = 0;
    CidBitBuffer m_Half1;
    CidBitBuffer m_Half2;
    std::uint8_t m_Crc1 = 0;
    std::uint8_t m_Crc2 = 0;
    std::int32_t m_Count = 0;
    std::uint32_t m_Bch = 0;
};

// What the check of a record found: its halves as the BCH code corrected them (as received when
// a half cannot be corrected) and whether the frame is valid.
struct CidCheckedHalves {
    CidBitBuffer m_Half1;
    CidBitBuffer m_Half2;
    bool m_Valid = false;
};

class CidFrameDecoder {
public:
    // The demodulator states the decoder moves between.
    static constexpr int kSearchingSync = 5;
    static constexpr int kFramed = 6;
    static constexpr int kDecoded = 7;

    CidFrameDecoder(int signalId, ZqCidEventQueue* queue);
    ~CidFrameDecoder();
    CidFrameDecoder(const CidFrameDecoder&) = delete;
    CidFrameDecoder& operator=(const CidFrameDecoder&) = delete;

    // One decided bit in demodulator state 5, 6 or 7; returns the new state.
    int PushBit(int bit, int state);
    // The restart after a loss of the signal.
    void Reset();

    bool Decoded() const noexcept { return m_Decoded; }
    int HistorySize() const noexcept { return static_cast<int>(m_History.size()); }
    int CorrelatorState() const noexcept { return m_CorrelatorState; }

    // The frame decoder proper, fed the bits in frame order (public for tests): the bit, whether
    // the sync word was found on it and the sync value; returns the decoded flag.
    bool DecodeBit(int bit, bool syncFound, std::uint32_t syncValue, int state);
    // Checks a record: fills its CRC remainders (of the halves as received) and BCH result, and
    // gives the corrected halves. A frame is valid only when both halves are: a half is valid when
    // the BCH code could correct it (or found no error) and the corrected half passes the CRC.
    // The record itself keeps the bits as received (the majority vote works on those).
    CidCheckedHalves Check(CidFrameRecord& record);
    // The fields of two halves (as received or as corrected).
    static CidFrameFields Fields(const CidBitBuffer& half1, const CidBitBuffer& half2) noexcept;
    static CidFrameFields Fields(const CidFrameRecord& record) noexcept { return Fields(record.m_Half1, record.m_Half2); }
    // The majority vote of the history (a bit is 1 when at least as many frames hold 1 as 0).
    CidFrameRecord Majority() const;
    std::deque<CidFrameRecord>& History() noexcept { return m_History; }

private:
    // Compares the window with the pattern: the sync value when it is the word or its inverse.
    std::uint32_t MatchWindow() const noexcept;
    // Decodes `half` in place; the BCH result (0, errors corrected, or uncorrectable).
    std::uint32_t Bch(CidBitBuffer& half);

    int m_SignalId;
    ZqCidEventQueue* m_pQueue;
    std::deque<std::uint8_t> m_Window;  // newest first
    int m_CorrelatorState = 1;
    bool m_FrameSync = false;
    int m_BitCount = 0;
    std::uint32_t m_SyncValue = 0;
    CidDescrambler m_Descrambler;
    CidBitBuffer m_Frame;
    std::deque<CidFrameRecord> m_History;
    std::uint32_t m_PreviousSync = 0;
    bool m_Decoded = false;
    KitObjectPair* m_pKit = nullptr;
};

}  // namespace Zqapi
