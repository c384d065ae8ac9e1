#pragma once
// The growable store of IQ samples (interleaved I and Q floats) between the carrier-ID sample
// reader and its readers: one writer, any number of readers with ids of their own, each reading in
// place. Samples live in blocks of 65536 floats that are recycled as spare blocks once every
// reader has passed them; keep mode also holds the last kKeepBehind blocks (or as many as the
// owner asks) before the slowest reader, every block while fewer have been written, so that a
// demodulator started at a position the search found a moment ago still finds it. Where the writer had to leave samples out (the
// receive FIFO overflowed) the buffer notes a gap: the first position after the missing samples.

#include "Zqapi/os/XpCritSecLock.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace Zqapi {

class CidSampleBuffer {
public:
    static constexpr int kBlockFloats = 65536;
    static constexpr int kSpareLimit = 256;
    static constexpr int kKeepLimit = 4096;
    // Blocks keep mode holds behind the slowest reader (or behind the write block without readers):
    // 256 MiB, about 18.7 s of signal.
    static constexpr int kKeepBehind = 1024;

    explicit CidSampleBuffer(int keepBehind = kKeepBehind);
    ~CidSampleBuffer();
    CidSampleBuffer(const CidSampleBuffer&) = delete;
    CidSampleBuffer& operator=(const CidSampleBuffer&) = delete;

    // A new reader at `position` floats from the start of the current first block (in keep mode:
    // since the last reset); the id is one more than the largest in use, 0 for the first.
    // ZQAPI_E_INVALID_ARG beyond the written samples.
    ZQAPI_RESULT AddReader(int& id, int position);
    // A new reader at `position` floats since the last reset. When the buffer no longer holds that
    // position, the reader starts at the newest position that lies a whole number of `align`
    // floats after it instead; ZQAPI_E_INVALID_ARG when there is none, or the position is beyond
    // the written samples. `position` is updated to where the reader starts.
    ZQAPI_RESULT AddReaderAbsolute(int& id, std::int64_t& position, int align);
    ZQAPI_RESULT RemoveReader(int id);
    // Floats the reader can read in its current block, and in all.
    ZQAPI_RESULT GetAvailable(int id, int& contiguous, int& total);
    // Moves a reader standing at a block's end to the next block when one exists, then gives the
    // contiguous count and, when it is above 0, where to read. A chunk never reaches past a gap:
    // it ends where the gap begins.
    ZQAPI_RESULT GetReadPointer(int id, int& count, const float*& pointer);
    // Moves the reader on by n floats, never past the end of its current block.
    ZQAPI_RESULT Advance(int id, int n);
    void GetFreeSpace(int& room, int& freeAllocated, int& freeTotal);
    // Appends n values (n even), each divided by 32768; ZQAPI_E_BUF_TOO_SMALL when they do not fit
    // (nothing is written).
    ZQAPI_RESULT WriteInt16(const std::int16_t* samples, int n);
    ZQAPI_RESULT WriteFloat(const float* samples, int n);
    // Notes a gap at the write position: the samples written next do not follow on from those
    // before. A second note at the same position changes nothing.
    void MarkGap();
    // The first gap after `position` (floats since the last reset) that the buffer still holds
    // samples of; false when there is none.
    bool NextGap(std::int64_t position, std::int64_t& gap);
    // Where a reader stands (floats since the last reset); -1 for an unknown id.
    std::int64_t ReaderPosition(int id);
    // Sets keep mode, appends one zeroed block and compacts.
    void SetKeepMode(bool keep);
    // Frees every block, forgets every reader, sets keep mode, starts again with one zeroed block.
    void Reset();

    bool KeepMode();
    // Positions counted in floats since the last reset: of the first block held, and of the next
    // value to be written.
    std::int64_t FirstPosition();
    std::int64_t WritePosition();
    int BlockCount();

private:
    struct Reader {
        int m_Block = 0;
        int m_Offset = 0;
    };
    template <class Convert>
    ZQAPI_RESULT Write(int n, Convert&& convert);
    void FreeSpaceLocked(int& room, int& freeAllocated, int& freeTotal) const;
    int TotalAvailable(const Reader& r) const;
    void AppendBlock();
    void Compact();

    XpCritSecLock m_Lock;
    std::deque<float*> m_Blocks;
    int m_WriteBlock = 0;
    int m_WriteOffset = 0;
    bool m_Keep = true;
    std::int64_t m_Dropped = 0;  // floats of the blocks taken off the front since the reset
    std::map<int, Reader> m_Readers;
    int m_KeepBehind;
    std::deque<std::int64_t> m_Gaps;  // ascending; those before the first block held are dropped
};

}  // namespace Zqapi
