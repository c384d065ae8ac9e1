#include "Zqapi/rpc/RtxpPckSndFifo.h"

#include "Zqapi/rpc/RtxpPckRcvFifo.h"

#include <cstring>

namespace Zqapi {

ZQAPI_RESULT RtxpPckSndFifo::Init(int size)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (size < 0) return ZQAPI_E_INVALID_SIZE;
        m_maxBlocks = static_cast<int>((static_cast<std::int64_t>(size) + RTXP_BLOCK - 1) / RTXP_BLOCK + 2);
        m_numBlocks = 1;
        m_blocks.assign(RTXP_BLOCK, 0);
        m_initialised = true;
    }
    const ZQAPI_RESULT r = SetSize(size > 0x800000 ? 0x800000 : size);
    return r != ZQAPI_OK ? r : Reset();
}

ZQAPI_RESULT RtxpPckSndFifo::SetSize(int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    if ((m_numBlocks - 1) * RTXP_BLOCK == size) return ZQAPI_OK;
    if (size < 0 || size % RTXP_BLOCK != 0 || size / RTXP_BLOCK + 1 > m_maxBlocks) return ZQAPI_E_INVALID_SIZE;
    m_numBlocks = size / RTXP_BLOCK + 1;
    // Resizing could keep the write index and the sequence; but the index counts modulo the old
    // ring (past a smaller one it would point outside it) and a block's age would name another
    // block of the new one, so the ring starts again empty, as after Reset.
    m_blocks.assign(static_cast<std::size_t>(m_numBlocks) * RTXP_BLOCK, 0);
    m_writeIndex = 0;
    m_nextSequence = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT RtxpPckSndFifo::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeIndex = 0;
    m_nextSequence = 1;
    return m_initialised ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT RtxpPckSndFifo::Put(const std::uint8_t* block, std::uint16_t& sequence)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ZQAPI_E_INTERNAL;
    std::memcpy(m_blocks.data() + static_cast<std::size_t>(m_writeIndex) * RTXP_BLOCK, block, RTXP_BLOCK);
    sequence = m_nextSequence++;
    m_writeIndex = (m_writeIndex + 1) % m_numBlocks;
    return ZQAPI_OK;
}

bool RtxpPckSndFifo::Find(std::uint16_t sequence, std::uint8_t* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return false;
    const int age = static_cast<std::int16_t>(static_cast<std::uint16_t>(m_nextSequence - sequence));
    if (age < 1 || age > m_numBlocks) return false;
    const int slot = (m_writeIndex - age + m_numBlocks) % m_numBlocks;
    std::memcpy(out, m_blocks.data() + static_cast<std::size_t>(slot) * RTXP_BLOCK, RTXP_BLOCK);
    return true;
}

std::uint16_t RtxpPckSndFifo::NextSequence()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextSequence;
}

void RtxpPckSndFifo::Free()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_initialised = false;
    m_blocks = {};
    m_numBlocks = 0;
}

}  // namespace Zqapi
