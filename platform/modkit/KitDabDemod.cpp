// DAB from ETI-NI: frames of 6,144 bytes found by their sync word, FIBs with a good CRC to the FIB
// call-back, sub-channels (by start address) and whole frames to their outputs.

#include "platform/modkit/EtiFrameReader.h"
#include "platform/modkit/KitDemod.h"

#include <cstring>

namespace Modkit {

namespace {

enum DabOutputKind : std::int32_t { kOutSubChannel = 1, kOutEnsemble = 2 };

// The same test as in ParseEtiFrame, made first so that ordinary bytes passed over while hunting
// are not counted as bad frames. The first byte is not looked at.
bool IsEtiSync(const std::uint8_t* f)
{
    const std::uint32_t fsync = (std::uint32_t{f[1]} << 16) | (std::uint32_t{f[2]} << 8) | f[3];
    return fsync == 0x073AB6 || fsync == 0xF8C549;
}

// Input is gathered in m_Buffer, so a frame may be split across blocks at any byte. The status is
// derived from counters that ProcessBlock and OnFrame keep.
class DabDemodulator final : public KitDemodulator {
public:
    explicit DabDemodulator(const KitConfig& config) : KitDemodulator(config)
    {
        m_Buffer.resize(2 * ModKit::kEtiFrameSize + 0x100000);
        m_Frame.streams.reserve(64);
    }

    void ProcessBlock(const std::uint8_t* data, std::size_t length) override;
    void ReadStatus(KitStatus& status) override
    {
        status = KitStatus{};
        // Lock needs one good frame and survives a single block without any; the second such block
        // in a row ends it.
        status.locked = m_BlocksWithoutFrame < 2 && m_Frames > 0 ? 1 : 0;
        status.frames = m_Frames;
        status.badFrames = m_BadFrames;
        status.ensemble.lock = status.locked;
        status.ensemble.packets = m_Frames;
        status.ensemble.packetErrors = m_BadFrames;
    }
    bool ReadSubChannelStatus(const KitOutput* output, KitCounters& counters) override
    {
        // The caller's pointer is only compared, never followed, so an unknown one just gives
        // false.
        for (const auto& o : m_Outputs)
            if (o.get() == output) {
                counters = o->counters;
                counters.lock = m_BlocksWithoutFrame < 2 && m_Frames > 0 ? 1 : 0;
                return true;
            }
        return false;
    }
    KitOutput* OpenDabSubChannel(std::int64_t streamId, const KitDabSubChannelRequest& req) override
    {
        KitOutput* out = AddOutput(streamId, kOutSubChannel);
        out->dab = req;
        return out;
    }
    KitOutput* OpenDabEnsemble(std::int64_t streamId) override { return AddOutput(streamId, kOutEnsemble); }

private:
    void OnFrame(const std::uint8_t* frame);

    std::vector<std::uint8_t> m_Buffer;
    std::size_t m_Fill = 0;
    ModKit::EtiFrame m_Frame;
    ModKit::EtiFicSplitter m_Fic;
    std::int64_t m_Frames = 0;
    std::int64_t m_BadFrames = 0;
    std::int64_t m_FramesInBlock = 0;
    std::int32_t m_BlocksWithoutFrame = 2;
};

void DabDemodulator::ProcessBlock(const std::uint8_t* data, std::size_t length)
{
    m_FramesInBlock = 0;
    std::size_t in = 0;
    while (in < length) {
        // Never 0: the inner loop leaves fewer than 6,144 bytes behind, so there is room, and a
        // block larger than the buffer goes through in pieces.
        const std::size_t take = std::min(length - in, m_Buffer.size() - m_Fill);
        std::memcpy(m_Buffer.data() + m_Fill, data + in, take);
        m_Fill += take;
        in += take;
        std::size_t at = 0;
        while (m_Fill - at >= ModKit::kEtiFrameSize) {
            const std::uint8_t* f = m_Buffer.data() + at;
            if (!IsEtiSync(f)) {
                ++at;  // hunt for the next sync word
                continue;
            }
            const ModKit::EtiFrameError err = ModKit::ParseEtiFrame(f, m_Frame);
            if (err != ModKit::EtiFrameError::None) {
                ++m_BadFrames;
                // The sync word may have been chance payload bytes. With a false one at 100 and a
                // real frame at 3,000, a jump of 6,144 would land at 6,244 and miss that frame.
                ++at;
                continue;
            }
            // The call-backs get pointers into m_Buffer, which the memmove below overwrites, so
            // they must copy what they want to keep.
            OnFrame(f);
            at += ModKit::kEtiFrameSize;
        }
        std::memmove(m_Buffer.data(), m_Buffer.data() + at, m_Fill - at);
        m_Fill -= at;
    }
    // Updated only after the whole block, so a status read from inside a call-back still uses the
    // count left by the block before.
    if (m_FramesInBlock == 0) {
        if (m_BlocksWithoutFrame < 2)
            ++m_BlocksWithoutFrame;
    } else {
        m_BlocksWithoutFrame = 0;
    }
}

void DabDemodulator::OnFrame(const std::uint8_t* frame)
{
    ++m_Frames;
    ++m_FramesInBlock;
    const KitCallbacks& cb = m_Config.callbacks;
    std::int32_t index = 0;
    m_Fic.Split(frame, m_Frame, [&](const std::uint8_t* fib, std::size_t) {
        if (cb.fib)
            cb.fib(cb.context, fib, index, 0);
        ++index;
    });
    // The FIB call-backs have already run, so an output opened from one of them still gets this
    // frame.
    for (std::size_t i = 0; i < OutputCount(); ++i) {
        if (!OutputAt(i))
            continue;
        // The reference survives a call-back that opens outputs: the list holds pointers, and
        // entries are erased only when the next Process begins.
        KitOutput& o = *OutputAt(i);
        if (o.kind == kOutEnsemble) {
            if (cb.data)
                cb.data(cb.context, o.streamId, frame, static_cast<std::int32_t>(ModKit::kEtiFrameSize), 0, nullptr);
            continue;
        }
        for (const ModKit::EtiStream& s : m_Frame.streams) {
            if (s.startAddress != o.dab.startAddress)
                continue;
            ++o.counters.packets;
            o.subChId = s.subChId;
            if (cb.data)
                cb.data(cb.context, o.streamId, frame + s.offset, static_cast<std::int32_t>(s.length), 0, nullptr);
            break;
        }
    }
}

}  // namespace

std::unique_ptr<KitDemodulator> KitCreateDabDemodulator(const KitConfig& config)
{
    return std::make_unique<DabDemodulator>(config);
}

}  // namespace Modkit
