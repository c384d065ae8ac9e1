#pragma once
// What the L3 channels share between the frame assembler and the receive ring: the poll step that
// moves the receive source's bytes into the assembler, and the writing of frame and dummy-frame
// records into the ring. Each channel keeps its own flags: these helpers tell it what happened.
// Nothing here allocates or locks; the owner runs them on its receive thread.

#include "Zqapi/inpchannel/L3Frames.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/public/ZqResult.h"

#include <algorithm>
#include <cstdint>

namespace Zqapi {

// One poll's moves of a receive source's bytes into the assembler's write area, in whole 4-byte
// words. A poll takes no more than the source held at its first look: a stream that arrives
// faster than it is parsed would otherwise keep one poll (and whatever lock it holds) for ever.
// One object per poll.
class L3PollFill {
public:
    // One move: `load(std::int32_t&)` asks the source how many bytes it holds, `read(area, n,
    // got)` copies n of them and sets `got` to those that came (clamped to 0..n). `moved` is the
    // number asked for; 0 when nothing could be moved (nothing there, no room, the budget spent).
    // The source's error ends the move and is returned.
    template <class Load, class Read>
    ZQAPI_RESULT Move(L3FrameAssembler& assembler, Load&& load, Read&& read, int& moved)
    {
        moved = 0;
        std::uint8_t* area = nullptr;
        int free = 0;
        assembler.GetWriteArea(area, free);
        std::int32_t held = 0;
        ZQAPI_RESULT r = load(held);
        if (ZqFailed(r)) return r;
        if (m_budget < 0) m_budget = held;
        const int n = static_cast<int>(std::min<std::int64_t>(std::min(free, held), m_budget)) & ~3;
        if (n > 0) {
            int got = 0;
            r = read(area, n, got);
            if (ZqFailed(r)) return r;
            assembler.Commit(std::clamp(got, 0, n));
            m_budget -= n;
        }
        m_drained = held < free || m_budget < 4;
        moved = n;
        return ZQAPI_OK;
    }
    // Whether the last move emptied the source or spent the budget: what came is the poll's last.
    bool Drained() const noexcept { return m_drained; }

private:
    std::int64_t m_budget = -1;
    bool m_drained = false;
};

// One record of up to two pieces (either may be empty) into the ring, whole or not at all: false,
// and nothing written, when it does not fit with 4 bytes to spare.
bool WriteL3Record(RxRingBuffer& ring, const std::uint8_t* a, int na, const std::uint8_t* b, int nb) noexcept;

// The records of a gap's dummy frames, each handed to `write(record, length)`: 18 bytes with the
// time stamp, the 14 after it without.
template <class Write>
void WriteL3DummyRecords(const L3DummyFrames::Gap& gap, bool stamped, Write&& write)
{
    std::uint8_t record[18];
    for (int i = 0; i < gap.m_Count; ++i) {
        L3DummyFrames::Record(gap, i, record);
        if (stamped)
            write(record, 18);
        else
            write(record + 4, 14);
    }
}

}  // namespace Zqapi
