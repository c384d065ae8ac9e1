#pragma once
// The growable store of IQ samples (interleaved I and Q floats) between the carrier-ID sample
// reader and its readers: one writer, any number of readers with ids of their own, each reading in
// place. Samples live in blocks of 65536 floats that are recycled as spare blocks once every
// reader has passed them, unless keep mode holds every block since the last reset.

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

    CidSampleBuffer();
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
    // contiguous count and, when it is above 0, where to read.
    ZQAPI_RESULT GetReadPointer(int id, int& count, const float*& pointer);
    // Moves the reader on by n floats, never past the end of its current block.
    ZQAPI_RESULT Advance(int id, int n);
    void GetFreeSpace(int& room, int& freeAllocated, int& freeTotal);
    // Appends n values (n even), each divided by 32768; ZQAPI_E_BUF_TOO_SMALL when they do not fit
    // (nothing is written).
    ZQAPI_RESULT WriteInt16(const std::int16_t* samples, int n);
    ZQAPI_RESULT WriteFloat(const float* samples, int n);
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

    std::recursive_mutex m_Lock;
    std::deque<float*> m_Blocks;
    int m_WriteBlock = 0;
    int m_WriteOffset = 0;
    bool m_Keep = true;
    std::int64_t m_Dropped = 0;  // floats of the blocks taken off the front since the reset
    std::map<int, Reader> m_Readers;
};

}  // namespace Zqapi
