#pragma once
// The resend ring of a network device's output port: the last N blocks sent (N - 1 blocks of FIFO
// size and one more), each 1024 bytes, numbered by a 16-bit sequence from 1, so that a block the
// device asks for again can be sent again as long as the sequence has not moved N further.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Zqapi {

class RtxpPckSndFifo {
public:
    // Room for a FIFO of up to size bytes (capped at 8 MiB), set to that size and reset.
    ZQAPI_RESULT Init(int size);
    // ZQAPI_E_INVALID_SIZE for a size that is not a multiple of 1024 or above what Init allowed;
    // nothing changes for the current size. The ring starts again empty.
    ZQAPI_RESULT SetSize(int size);
    // Write index 0, next sequence 1. ZQAPI_E_INTERNAL when not initialised.
    ZQAPI_RESULT Reset();
    // Copies one block into the ring and gives its sequence number.
    ZQAPI_RESULT Put(const std::uint8_t* block, std::uint16_t& sequence);
    // The block of that sequence when the ring still holds it (1 <= age <= N), into out.
    bool Find(std::uint16_t sequence, std::uint8_t* out);
    void Free();

    bool IsInitialised() const { return m_initialised; }
    int NumBlocks() const { return m_numBlocks; }
    std::uint16_t NextSequence();

private:
    std::mutex m_mutex;
    bool m_initialised = false;
    int m_maxBlocks = 0;
    int m_numBlocks = 0;
    std::vector<std::uint8_t> m_blocks;
    int m_writeIndex = 0;
    std::uint16_t m_nextSequence = 1;
};

}  // namespace Zqapi
