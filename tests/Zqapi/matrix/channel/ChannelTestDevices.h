/*
 * Plays the device end of an SDI ring for channel tests, one class for each direction. On receive,
 * a test pushes bytes, which moves the write offset, and the channel reports back how far it has
 * read; on transmit the channel moves the write offset and the test drains up to it. Settings the
 * tests care about land in public fields, and events come from queues the test fills. The ring
 * memory is borrowed, so it has to outlive its use here. The fields are plain, without a lock, so
 * test and channel calls belong on one thread.
 */
#pragma once
// Test stand-ins for the hardware side of the SDI blocks: a receive block that writes the bytes a
// test gives it into the ring it was handed (as its DMA would), and a transmit chain that records
// the modes it is set to and lets the test read what the channel queued. They do nothing in time:
// no frame clock, no DMA of their own, no events unless the test queues them.

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Zqapi/matrix/channel/ZqPalSdi.h"

namespace MxChannelTest {

using namespace Zqapi;

class RingRxDevice : public IZqChsdirxDevice {
public:
    // Keeps the pointer without copying or clearing the ring. The write offset is left alone here;
    // it goes back to 0 when the state is set to 1.
    ZQAPI_RESULT Configure(const ZqChsdirxConfig& config, std::uint8_t* ring, std::int64_t size) override
    {
        m_Config = config;
        m_Ring = ring;
        m_Size = size;
        return ZQAPI_OK;
    }
    // Forgets the ring without freeing it. With no ring and a size of 0, Push has nothing to write
    // into until the next Configure.
    void ReleaseRing() override
    {
        m_Ring = nullptr;
        m_Size = 0;
    }
    ZQAPI_RESULT GetWordWidth(std::int32_t& bits) override
    {
        bits = m_WordBits;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetRxState(std::int32_t state) override
    {
        // Each state is recorded, repeats included, so a test can check the order as well as the
        // last one. State 1 also rewinds the write offset, so bytes pushed before it no longer
        // count as waiting.
        m_States.push_back(state);
        if (state == 1)
            m_Write = 0;
        return ZQAPI_OK;
    }
    // A test sets m_ReportedWrite to 0 or more to make the channel see that offset, while Push
    // goes on using the true one; -1 turns this off.
    std::int64_t GetWriteOffset() override { return m_ReportedWrite >= 0 ? m_ReportedWrite : m_Write; }
    ZqChsdirxStatus m_Status;  // what GetRxStatus reports
    void SetReadOffset(std::int64_t offset) override { m_Read = offset; }
    ZQAPI_RESULT GetRxStatus(ZqChsdirxStatus& status) override
    {
        status = m_Status;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT WaitFrameEvent(std::int32_t, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags) override
    {
        // An empty queue times out at once, whatever wait was asked for, so tests lose no time
        // here.
        if (m_Events.empty())
            return ZQAPI_E_TIMEOUT;
        value = m_Events.front();
        m_Events.pop_front();
        second = 0;
        flags = 0;
        return ZQAPI_OK;
    }

    // Writes bytes at the write offset, wrapping at the ring end.
    void Push(const std::vector<std::uint8_t>& bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            // A piece ends at the ring end at the latest. With a ring of 1000 bytes and the write
            // offset at 900, 300 bytes go as 100 at 900, then 200 at 0, leaving the offset at 200.
            // The read offset isn't consulted: the test keeps its pushes within the free space.
            const std::size_t piece = std::min<std::size_t>(bytes.size() - done, std::size_t(m_Size - m_Write));
            std::memcpy(m_Ring + m_Write, bytes.data() + done, piece);
            m_Write = (m_Write + std::int64_t(piece)) % m_Size;
            done += piece;
        }
    }

    std::int32_t m_WordBits = 128;
    ZqChsdirxConfig m_Config;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Write = 0;
    std::int64_t m_ReportedWrite = -1;  // a write offset reported instead of the true one
    std::int64_t m_Read = 0;
    std::vector<std::int32_t> m_States;
    std::deque<std::uint32_t> m_Events;
};

class RingTxDevice : public IZqSdiTxDevice {
public:
    ZQAPI_RESULT AttachRing(std::uint8_t* ring, std::int64_t size) override
    {
        m_Ring = ring;
        m_Size = size;
        m_Read = 0;
        return ZQAPI_OK;
    }
    void ReleaseRing() override
    {
        m_Ring = nullptr;
        m_Size = 0;
    }
    ZQAPI_RESULT ClearRing() override
    {
        // Logged, so that a test can tell whether the clear came before or after a mode or DMA
        // change. Equal offsets mean an empty ring.
        m_Log.push_back("clear");
        m_Read = m_Write = 0;
        return ZQAPI_OK;
    }
    std::int64_t GetReadOffset() override { return m_Read; }
    void SetWriteOffset(std::int64_t offset) override { m_Write = offset; }
    ZQAPI_RESULT SetDmaState(std::int32_t state) override
    {
        m_Log.push_back("dma " + std::to_string(state));
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ResetDma() override
    {
        m_Log.push_back("reset");
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetMode(ZqSdiTxBlock block, std::int32_t mode) override
    {
        // Indexed by the enumerator's value, so the names must stay in the order of ZqSdiTxBlock,
        // with one for each block passed in. A call for the block with value 7 and mode 1 logs
        // "phy 1".
        static const char* const kNames[] = {"fifo", "txf", "quad", "dmxin", "dmx", "dmxout", "txp", "phy", "slaves"};
        m_Log.push_back(std::string(kNames[int(block)]) + " " + std::to_string(mode));
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetSwitch(ZqSdiTxBlock block, std::int32_t in, std::int32_t out) override
    {
        // Kept apart from m_Log, as block, input and output; the order between switches and modes
        // is therefore not recorded.
        m_Switches.push_back({int(block), in, out});
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetTxfThreshold(std::int32_t a, std::int32_t b) override
    {
        m_Threshold = {a, b};
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetTxfWordWidth(std::int32_t& bits) override
    {
        bits = m_WordBits;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetTxpOptions(std::uint8_t, std::uint8_t, std::uint8_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT SetPhyDelay(std::int32_t ns) override
    {
        m_PhyDelay = ns;
        return ZQAPI_OK;
    }
    std::vector<std::int32_t> GetSlavePorts() const override { return m_SlavePorts; }
    ZQAPI_RESULT SetSlaveDelays(const std::vector<std::pair<std::int32_t, std::int32_t>>& delays) override
    {
        m_SlaveDelays = delays;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetSlaveMasterDelay(std::int32_t ns) override
    {
        m_MasterDelay = ns;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetPhyStatus(std::int32_t& status) override
    {
        status = m_PhyStatus;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetFifo(std::int64_t& size, std::int64_t& level) override
    {
        size = 0;
        level = 0;
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ConfigureFifo(std::uint8_t, std::uint8_t) override
    {
        m_Log.push_back("fifo config");
        return ZQAPI_OK;
    }
    ZQAPI_RESULT ClearFifoFlags(std::int32_t) override
    {
        m_Log.push_back("fifo flags");
        return ZQAPI_OK;
    }
    ZQAPI_RESULT WaitTxfEvent(std::int32_t, std::uint32_t& value, std::uint32_t& second, std::uint8_t& flags,
                              ZqTimeOfDay& time, std::uint8_t& flags2) override
    {
        if (m_Events.empty())
            return ZQAPI_E_TIMEOUT;
        value = m_Events.front();
        m_Events.pop_front();
        second = 0;
        flags = flags2 = 0;
        time = {};
        return ZQAPI_OK;
    }

    // The bytes queued between the read and the write offsets, consumed.
    std::vector<std::uint8_t> Drain()
    {
        std::vector<std::uint8_t> out;
        // Goes byte by byte so the wrap needs no special case: in a ring of 1000, read 990 and
        // write 10 give 20 bytes. The read offset moves along, which the channel sees through
        // GetReadOffset as space freed.
        while (m_Read != m_Write) {
            out.push_back(m_Ring[m_Read]);
            m_Read = (m_Read + 1) % m_Size;
        }
        return out;
    }

    std::int32_t m_WordBits = 128;
    std::uint8_t* m_Ring = nullptr;
    std::int64_t m_Size = 0;
    std::int64_t m_Read = 0;
    std::int64_t m_Write = 0;
    std::vector<std::string> m_Log;
    std::vector<std::vector<int>> m_Switches;
    std::pair<std::int32_t, std::int32_t> m_Threshold{0, 0};
    // -1 stands for a delay that was never set, which a test can tell from a delay set to 0.
    std::int32_t m_PhyDelay = -1;
    std::vector<std::int32_t> m_SlavePorts;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_SlaveDelays;
    std::int32_t m_MasterDelay = -1;
    std::int32_t m_PhyStatus = 0;
    std::deque<std::uint32_t> m_Events;
};

}  // namespace MxChannelTest
