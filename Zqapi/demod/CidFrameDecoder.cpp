/*
 * Turns a stream of decided bits into one event per carrier-ID frame. PushBit keeps the last 22
 * bits in a window, looks there for the sync word or its inverse, and hands DecodeBit the oldest
 * bit of the window, so a match made on the last sync bit arrives together with the first one.
 * DecodeBit descrambles and collects 244 bits, splits them into halves, has Check correct copies
 * of them, and falls back on a vote over m_History when the frame is damaged. Bits must come in
 * order from one stream, since the window, the counters and the descrambler all carry over between
 * calls.
 */
#include "Zqapi/demod/CidFrameDecoder.h"

#include "Zqapi/demod/CidDsp.h"

namespace Zqapi {

// ---- bits --------------------------------------------------------------------------------------

void CidBitBuffer::Append(int bit) noexcept
{
    // A full buffer drops further bits silently instead of writing past the array; a 244-bit frame
    // leaves four of the 248 places unused.
    if (m_Count >= static_cast<int>(m_Bytes.size()) * 8)
        return;
    SetBit(m_Count++, bit);
}

// Changes one bit and leaves its neighbours and m_Count alone. k is not checked and must lie in 0
// to 247: for k = 10 the byte is 1 and the mask 0x80 >> 2 = 0x20.
void CidBitBuffer::SetBit(int k, int bit) noexcept
{
    std::uint8_t& b = m_Bytes[static_cast<std::size_t>(k / 8)];
    const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (k % 8));
    b = static_cast<std::uint8_t>(bit ? (b | mask) : (b & ~mask));
}

std::uint32_t CidBitBuffer::Read(int from, int n) const noexcept
{
    std::uint32_t v = 0;
    // Bits 1, 0, 1, 1, 0 give 22. m_Count is not consulted, so the caller must stay within the 248
    // stored bits.
    for (int i = 0; i < n; ++i)
        v = (v << 1) | static_cast<std::uint32_t>(Bit(from + i));
    return v;
}

void CidDescrambler::Restart() noexcept
{
    // These values must be loaded on the first sync bit, or the sequence runs out of step with the
    // frame.
    m_Register = {1, 0, 0, 0, 0, 0, 1, 0, 0};
    m_Counter = 0;
    m_Phase = 1;
}

int CidDescrambler::Process(int bit) noexcept
{
    const int n = m_Counter++;
    switch (m_Phase) {
    case 1:
        // Bit 21, the last of the sync word, still passes unchanged; the register first steps on
        // bit 22.
        if (n == 21)
            m_Phase = 2;
        return bit;
    case 2: {
        // The register is fed with its own output f, not with the received bit, so one wrong
        // received bit spoils only that one output bit. From the restart values f begins 0, 0, 1.
        const int f = m_Register[4] ^ m_Register[8];
        for (int i = 8; i > 0; --i)
            m_Register[static_cast<std::size_t>(i)] = m_Register[static_cast<std::size_t>(i - 1)];
        m_Register[0] = static_cast<std::uint8_t>(f);
        if (m_Counter == kCidFrameBits)
            m_Phase = 0;
        return bit ^ f;
    }
    default:
        return 0;
    }
}

// ---- decoder -----------------------------------------------------------------------------------

CidFrameDecoder::CidFrameDecoder(int signalId, ZqCidEventQueue* queue)
    : m_SignalId(signalId), m_pQueue(queue), m_Window(kCidSyncBits, 0)
{
    // One kit serves both halves of all frames; it belongs to this object, and the deleted copy
    // operations keep two decoders from releasing it twice.
    m_pKit = new KitObjectPair;
    CreateKitBchDecoder(m_pKit, 7, 193, 6);
}

CidFrameDecoder::~CidFrameDecoder()
{
    DeleteKitObjectPair(m_pKit);
}

std::uint32_t CidFrameDecoder::MatchWindow() const noexcept
{
    // The pattern, newest bit first.
    static constexpr std::uint8_t pattern[kCidSyncBits] = {1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0,
                                                           0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0};
    // Only the extremes count: 22 equal bits are the word, 0 its inverse, and 1 to 21 no match, so
    // no bit error is tolerated. The all-zero window of a new decoder scores 12 and does not
    // match.
    int equal = 0;
    for (int i = 0; i < kCidSyncBits; ++i)
        equal += m_Window[static_cast<std::size_t>(i)] == pattern[i];
    if (equal == kCidSyncBits)
        return kCidSyncWord;
    if (equal == 0)
        return kCidSyncWordInverted;
    return 0;
}

int CidFrameDecoder::PushBit(int bit, int state)
{
    m_Window.push_front(static_cast<std::uint8_t>(bit & 1));
    m_Window.pop_back();
    const int oldest = m_Window.back();

    bool found = false;
    if (m_CorrelatorState == 1) {
        const std::uint32_t v = MatchWindow();
        if (v != 0) {
            m_SyncValue = v;
            found = true;
            m_CorrelatorState = 2;
            m_FrameSync = true;
            m_BitCount = 0;
        }
    } else {
        // In step, the window is compared once per frame. If bit 1 starts the sync word, the match
        // falls on push 22, DecodeBit receives bit 244 on push 265, and push 266 makes this
        // comparison. A miss therefore never cuts off the frame before it.
        if (m_BitCount++ == kCidFrameBits - 1) {
            m_SyncValue = 0;
            const std::uint32_t v = MatchWindow();
            m_BitCount = 0;
            if (v != 0) {
                m_SyncValue = v;
                found = true;
            } else {
                m_FrameSync = false;
                m_CorrelatorState = 1;
            }
        }
    }

    if (state == kSearchingSync) {
        if (m_FrameSync) {
            state = kFramed;
            // The returned flag is ignored here, so state 6 is reported for this call even if the
            // decoder has decoded before; the next call can move on to 7.
            DecodeBit(oldest, found, m_SyncValue, state);
        }
        return state;
    }
    // Losing sync takes state 7 back to the search as well.
    if (!m_FrameSync)
        return kSearchingSync;
    if (DecodeBit(oldest, found, m_SyncValue, state) && state != kDecoded)
        state = kDecoded;
    return state;
}

void CidFrameDecoder::Reset()
{
    // The descrambler is left alone because the next sync word found restarts it. A previous sync
    // of 0 equals neither sync value.
    m_BitCount = 0;
    m_SyncValue = 0;
    m_CorrelatorState = 1;
    m_FrameSync = false;
    m_History.clear();
    m_PreviousSync = 0;
    m_Frame.Clear();
}

std::uint32_t CidFrameDecoder::Bch(CidBitBuffer& half)
{
    int corrected = 0;
    // Failure can show in the result code or as a negative count; both become
    // kCidBchUncorrectable, so callers have one value to test.
    if (KitBchDecode(m_pKit, half.m_Bytes.data(), kCidHalfBits, corrected) >= ZQAPI_E_ATTACHED || corrected < 0)
        return kCidBchUncorrectable;
    return static_cast<std::uint32_t>(corrected);
}

CidCheckedHalves CidFrameDecoder::Check(CidFrameRecord& r)
{
    CidCheckedHalves out;
    out.m_Half1 = r.m_Half1;
    out.m_Half2 = r.m_Half2;
    // The 69 bits are 61 bits of identifier, type and content plus the 8 CRC bits, so an intact
    // half leaves 0. This runs on the received bits; Bch below changes only the copies in out.
    r.m_Crc1 = CidCrc8(r.m_Half1.m_Bytes.data(), 69);
    r.m_Crc2 = CidCrc8(r.m_Half2.m_Bytes.data(), 69);
    const std::uint32_t bch1 = Bch(out.m_Half1);
    const std::uint32_t bch2 = Bch(out.m_Half2);
    // The frame's BCH result is half 1's, or half 2's when half 2 failed its CRC as received; a
    // half that could not be corrected shows as such whichever it is.
    r.m_Bch = r.m_Crc2 != 0 ? bch2 : bch1;
    if (bch1 == kCidBchUncorrectable || bch2 == kCidBchUncorrectable)
        r.m_Bch = kCidBchUncorrectable;
    // A half the code cannot correct, or one that it "corrects" into another codeword (more
    // errors than it can locate), is not valid, and neither is a frame with such a half: its
    // identifier would be half wrong.
    const bool good1 = bch1 != kCidBchUncorrectable && CidCrc8(out.m_Half1.m_Bytes.data(), 69) == 0;
    const bool good2 = bch2 != kCidBchUncorrectable && CidCrc8(out.m_Half2.m_Bytes.data(), 69) == 0;
    out.m_Valid = good1 && good2;
    return out;
}

CidFrameFields CidFrameDecoder::Fields(const CidBitBuffer& h1, const CidBitBuffer& h2) noexcept
{
    CidFrameFields f;
    f.m_Half1Id = h1.Read(0, 32);
    f.m_Half1Type = static_cast<std::uint8_t>(h1.Read(32, 5));
    f.m_Half1Content = h1.Read(37, 24);
    f.m_Half1Crc = static_cast<std::uint8_t>(h1.Read(61, 8));
    // The parity field takes the last 32 bits of the half, 79 to 110; bits 69 to 78 appear in no
    // field.
    f.m_Half1Parity = h1.Read(79, 32);
    f.m_Half2Id = h2.Read(0, 32);
    f.m_Half2Type = static_cast<std::uint8_t>(h2.Read(32, 5));
    f.m_Half2Content = h2.Read(37, 24);
    f.m_Half2Crc = static_cast<std::uint8_t>(h2.Read(61, 8));
    f.m_Half2Parity = h2.Read(79, 32);
    return f;
}

CidFrameRecord CidFrameDecoder::Majority() const
{
    CidFrameRecord m;
    if (m_History.empty())
        return m;
    // DecodeBit empties the history when the sync value changes, so the first frame's value holds
    // for all it has stored.
    m.m_Sync = m_History.front().m_Sync;
    const int frames = static_cast<int>(m_History.size());
    for (int k = 0; k < kCidHalfBits; ++k) {
        int ones1 = 0, ones2 = 0;
        for (const CidFrameRecord& r : m_History) {
            ones1 += r.m_Half1.Bit(k);
            ones2 += r.m_Half2.Bit(k);
        }
        // A tie gives 1: two ones in four frames make 4 >= 4, while one in three makes 2 < 3 and
        // gives 0.
        m.m_Half1.Append(2 * ones1 >= frames ? 1 : 0);
        m.m_Half2.Append(2 * ones2 >= frames ? 1 : 0);
    }
    return m;
}

bool CidFrameDecoder::DecodeBit(int bit, bool syncFound, std::uint32_t syncValue, int state)
{
    if (syncFound) {
        m_Descrambler.Restart();
        // A frame always starts with its sync word: whatever came before it is dropped.
        m_Frame.Clear();
    }
    m_Frame.Append(m_Descrambler.Process(bit));
    if (m_Frame.m_Count < kCidFrameBits)
        return m_Decoded;

    CidFrameRecord record;
    record.m_Sync = syncValue;
    for (int k = 0; k < kCidHalfBits; ++k) {
        // Half 1 is frame bits 22 to 132, half 2 bits 133 to 243.
        record.m_Half1.Append(m_Frame.Bit(kCidSyncBits + k));
        record.m_Half2.Append(m_Frame.Bit(kCidSyncBits + kCidHalfBits + k));
    }
    m_Frame.Clear();
    const CidFrameFields raw = Fields(record);

    // Frames of opposite sync polarity must not vote together.
    if (record.m_Sync != m_PreviousSync)
        m_History.clear();
    // Check comes before the push so that the stored record already carries its CRC and BCH
    // results.
    const CidCheckedHalves checked = Check(record);
    const bool valid = checked.m_Valid;
    m_History.push_back(record);
    m_PreviousSync = record.m_Sync;

    // The event's raw fields are the bits as received; the checks carry the fields as the BCH
    // code corrected them.
    const CidFrameFields fields = Fields(checked.m_Half1, checked.m_Half2);
    auto event = std::make_shared<ZqCidDemodNewFrame>();
    event->m_SignalId = m_SignalId;
    event->m_Fields = raw;
    event->m_Frame.m_Fields = fields;
    event->m_Frame.m_Crc1 = record.m_Crc1;
    event->m_Frame.m_Crc2 = record.m_Crc2;
    event->m_Frame.m_Bch = record.m_Bch;
    event->m_Frame.m_Valid = valid ? 1 : 0;

    bool combinedBuilt = false;
    bool combinedValid = true;
    if (valid) {
        event->m_Combined.m_Fields = fields;
        event->m_Combined.m_Valid = 1;
    } else if (m_History.size() < 3) {
        // Too few frames to vote: the combined record is the frame's own check, invalid as it is,
        // not a valid record with the damaged frame's fields.
        event->m_Combined = event->m_Frame;
    } else {
        // The current frame is already in the history, so at least three vote. With two, each bit
        // on which they differ would tie and become 1.
        CidFrameRecord combined = Majority();
        combinedBuilt = true;
        const CidCheckedHalves c = Check(combined);
        combinedValid = c.m_Valid;
        event->m_Combined.m_Fields = Fields(c.m_Half1, c.m_Half2);
        event->m_Combined.m_Crc1 = combined.m_Crc1;
        event->m_Combined.m_Crc2 = combined.m_Crc2;
        event->m_Combined.m_Bch = combined.m_Bch;
        event->m_Combined.m_Valid = combinedValid ? 1 : 0;
    }
    if (valid)
        m_Decoded = true;
    if (state != kDecoded && (!combinedBuilt || combinedValid))
        m_Decoded = true;
    event->m_FrameCount = static_cast<int>(m_History.size());
    // Without a queue the frame is still decoded and only the event is dropped.
    if (m_pQueue)
        m_pQueue->Push(std::move(event));
    return m_Decoded;
}

}  // namespace Zqapi
