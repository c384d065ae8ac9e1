/*
 * Simulates a parallel NOR flash chip behind two calls: Write takes command and data cycles, and
 * Read answers with whatever the current mode selects. Write hands each cycle to the decoder of
 * the configured command set, 2 or otherwise 1, and the decoders move m_Mode and fill the program
 * buffer. An accepted erase or program only marks the chip busy; the array changes when the
 * operation finishes, after enough reads or enough time. Locks, log, array and modes share one
 * mutex, which the public entry points take and the helpers expect to be held.
 */
#include "platform/devices/SimCfiFlash.h"

#include <algorithm>

namespace Platform::Devices {

// ---- the query ----

namespace {

// Gives the smallest n with 2^n >= v, so a size that is no power of two is rounded up: 65536 gives
// 16, 65537 gives 17. Both 0 and 1 give 0.
int CeilLog2(std::uint64_t v)
{
    int n = 0;
    while ((std::uint64_t{1} << n) < v)
        ++n;
    return n;
}

}  // namespace

// The array starts fully erased, every byte 0xFF, and no sector is locked.
SimCfiFlash::SimCfiFlash(const SimCfiFlashConfig& config)
    : m_Config(config),
      m_Array(std::size_t(config.sectors) * config.sectorSize, 0xFF),
      m_Locked(config.sectors, false)
{
    // JESD68 layout from offset 0x10; the primary extended table at 0x40.
    m_Query.assign(0x50, 0);
    // Keeps only the low byte of a value, so wider fields need one call per byte, low byte first.
    auto put = [this](int at, int v) { m_Query[at] = static_cast<std::uint8_t>(v); };
    put(0x10, 'Q');
    put(0x11, 'R');
    put(0x12, 'Y');
    put(0x13, config.commandSet);
    put(0x15, 0x40);
    put(0x1B, 0x27);
    put(0x1C, 0x36);
    put(0x1F, 4);
    put(0x20, config.bufferWriteTypicalLog2Us);
    put(0x21, config.blockEraseTypicalLog2Ms);
    put(0x22, config.chipEraseTypicalLog2Ms);
    put(0x23, 3);
    put(0x24, config.bufferWriteMaxLog2);
    put(0x25, config.blockEraseMaxLog2);
    put(0x26, config.chipEraseMaxLog2);
    put(0x27, CeilLog2(std::uint64_t(config.sectors) * config.sectorSize));
    put(0x28, config.width == 1 ? 0 : config.width == 2 ? 1 : 3);  // x8, x16, x32
    put(0x2A, CeilLog2(config.bufferSize));
    put(0x2C, 1);  // one erase block region
    // The region stores the sector count less one and the sector size in units of 256 bytes. With
    // 128 sectors of 131072 bytes, 127 is stored as 0x7F, 0x00 and 512 as 0x00, 0x02.
    put(0x2D, (config.sectors - 1) & 0xFF);
    put(0x2E, (config.sectors - 1) >> 8);
    put(0x2F, (config.sectorSize / 256) & 0xFF);
    put(0x30, (config.sectorSize / 256) >> 8);
    put(0x40, 'P');
    put(0x41, 'R');
    put(0x42, 'I');
    put(0x43, '1');
    put(0x44, '3');
    if (config.commandSet == 1)
        put(0x4A, 0x03);  // block status register: lock and lock-down bits active
}

// Read passes the word address as the table offset, whatever the bus width. Offsets past the table
// read as 0.
std::uint8_t SimCfiFlash::QueryByte(std::uint32_t offset) const
{
    return offset < m_Query.size() ? m_Query[offset] : 0;
}

// Only the command set 1 decoder checks these flags; sector numbers out of range are ignored.
void SimCfiFlash::SetLocked(int sector, bool locked)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (sector >= 0 && sector < m_Config.sectors)
        m_Locked[sector] = locked;
}

std::vector<std::string> SimCfiFlash::Log() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Log;
}

// Assembles a word with the lowest byte address in the low bits: at width 2, word 3 is byte 6 plus
// byte 7 shifted by 8. Bytes past the end read as erased.
std::uint32_t SimCfiFlash::ArrayWord(std::uint32_t wordAddress) const
{
    std::uint32_t v = 0;
    const std::size_t at = std::size_t(wordAddress) * m_Config.width;
    for (int i = 0; i < m_Config.width; ++i)
        v |= std::uint32_t(at + i < m_Array.size() ? m_Array[at + i] : 0xFF) << (8 * i);
    return v;
}

// Returns -1 past the last sector, which callers must rule out before indexing by sector. At width
// 2 with 131072-byte sectors, word 0x10000 is byte 0x20000, hence sector 1.
int SimCfiFlash::SectorOf(std::uint32_t wordAddress) const
{
    const std::size_t byte = std::size_t(wordAddress) * m_Config.width;
    const std::size_t sector = byte / m_Config.sectorSize;
    return sector < std::size_t(m_Config.sectors) ? static_cast<int>(sector) : -1;
}

// ---- operations ----

void SimCfiFlash::StartBufferedProgram()
{
    // The buffer must hold at least one word here, which the confirm mode ensures because it is
    // entered only after data was loaded.
    m_Log.push_back("program " + std::to_string(m_Buffer.front().first) + " " + std::to_string(m_Buffer.size()));
    StartOp(Op::Program, m_BufferSector);
    // Each pending fault spoils one program: the timeout flag makes Stuck true, so the buffer is
    // never written to the array.
    if (m_ProgramFaults > 0) {
        --m_ProgramFaults;
        m_TimedOut = true;
    }
}

// Sets two independent ends for the operation: a number of busy reads and a due time. The typical
// times are exponents, in microseconds for a program and milliseconds for erases, so 9 means 512
// us or 512 ms. An exponent of 0 leaves only the read count, and the cap at 30 bounds the shift.
void SimCfiFlash::StartOp(Op op, int sector)
{
    m_Op = op;
    m_OpSector = sector;
    m_BusyLeft = m_Config.busyReads;
    m_Mode = Mode::Busy;
    m_IntelStatus = 0x00;
    const int typical = op == Op::Program ? m_Config.bufferWriteTypicalLog2Us
                        : op == Op::Erase ? m_Config.blockEraseTypicalLog2Ms
                                          : m_Config.chipEraseTypicalLog2Ms;
    const std::chrono::microseconds unit(op == Op::Program ? 1 : 1000);
    m_OpTimed = typical > 0;
    m_OpDue = std::chrono::steady_clock::now() + unit * (std::int64_t{1} << std::min(typical, 30));
}

// A stuck operation completes neither by reads nor by time. One stuck sector is enough to hang a
// whole chip erase.
bool SimCfiFlash::Stuck() const
{
    return (m_Op == Op::Erase && m_Stuck.count(m_OpSector)) || (m_Op == Op::ChipErase && !m_Stuck.empty()) ||
           m_TimedOut;
}

// Runs at the start of each Read and Write, so a host that waits instead of polling finds the
// operation finished. The caller already holds m_Lock; taking it again here would deadlock.
void SimCfiFlash::SettleLocked()
{
    if (m_Mode == Mode::Busy && m_Op != Op::None && m_OpTimed && !Stuck() &&
        std::chrono::steady_clock::now() >= m_OpDue)
        FinishOp();
}

// Programming ANDs into the array, so 0xF0 programmed with 0x3C becomes 0x30, and only an erase
// brings bits back to 1. Command set 1 then keeps answering status until told otherwise, while set
// 2 returns to array data.
void SimCfiFlash::FinishOp()
{
    const std::size_t size = m_Config.sectorSize;
    if (m_Op == Op::Erase)
        std::fill(m_Array.begin() + m_OpSector * size, m_Array.begin() + (m_OpSector + 1) * size, 0xFF);
    else if (m_Op == Op::ChipErase)
        std::fill(m_Array.begin(), m_Array.end(), 0xFF);
    else if (m_Op == Op::Program)
        for (const auto& [address, word] : m_Buffer)
            for (int i = 0; i < m_Config.width; ++i) {
                const std::size_t at = std::size_t(address) * m_Config.width + i;
                if (at < m_Array.size())
                    m_Array[at] &= static_cast<std::uint8_t>(word >> (8 * i));  // flash only clears bits
            }
    m_Buffer.clear();
    m_Op = Op::None;
    m_IntelStatus = 0x80;
    m_Mode = m_Config.commandSet == 1 ? Mode::Status : Mode::Array;
}

// Hosts detect progress by comparing successive reads, so every call flips bit 6, and bit 2 flips
// only for addresses being erased. With both toggles clear, two reads in an erasing sector give
// 0x4C, then 0x08.
std::uint32_t SimCfiFlash::AmdStatus(std::uint32_t wordAddress)
{
    m_Dq6 = !m_Dq6;
    std::uint32_t s = m_Dq6 ? 0x40 : 0;
    if (m_Op == Op::Erase || m_Op == Op::ChipErase) {
        s |= 0x08;  // the erase timer has run out: the erase is under way
        if (m_Op == Op::ChipErase || SectorOf(wordAddress) == m_OpSector) {
            m_Dq2 = !m_Dq2;
            s |= m_Dq2 ? 0x04 : 0;
        }
    } else if (m_Op == Op::Program) {
        s |= (~m_BufferLastWord) & 0x80;  // DQ7: the complement of the data's bit 7
    }
    if (m_TimedOut)
        s |= 0x20;
    return s;
}

bool SimCfiFlash::Read(std::uint32_t wordAddress, std::uint32_t& value)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    SettleLocked();
    // An address past the array fails before it can count as a busy read; query mode is exempt
    // because its addresses index the table.
    if (std::size_t(wordAddress) * m_Config.width >= m_Array.size() && m_Mode != Mode::Query)
        return false;
    switch (m_Mode) {
    case Mode::Array: value = ArrayWord(wordAddress); return true;
    case Mode::Query: value = QueryByte(wordAddress); return true;
    case Mode::Autoselect: value = (wordAddress & 0xFF) == 0 ? 0x01 : 0x227E; return true;
    case Mode::Identifier: {
        // Identifier data repeats in every sector, so the address is reduced to its offset within
        // the sector. Offset 2 gives that sector's own lock flag.
        const std::uint32_t base = static_cast<std::uint32_t>(std::size_t(SectorOf(wordAddress)) * m_Config.sectorSize /
                                                              m_Config.width);
        const std::uint32_t offset = wordAddress - base;
        value = offset == 0 ? 0x89 : offset == 1 ? 0x8817 : offset == 2 ? (m_Locked[SectorOf(wordAddress)] ? 1 : 0) : 0;
        return true;
    }
    case Mode::BufferCount:
    case Mode::BufferData:
    case Mode::BufferConfirm:
        value = m_Config.commandSet == 1 ? 0x80 : ArrayWord(wordAddress);  // the write buffer is free
        return true;
    case Mode::Status: value = m_IntelStatus; return true;
    case Mode::Busy: break;
    }
    // Busy.
    const bool stuck = Stuck();
    if (m_Config.commandSet == 2) {
        // The status is taken before the operation may finish, so the read that completes it still
        // returns status and the next one returns array data. With busyReads at 3, the third read
        // completes it.
        value = AmdStatus(wordAddress);
        if (!stuck && --m_BusyLeft <= 0)
            FinishOp();
        return true;
    }
    // In command set 1 a failed program ends at the first busy read, dropping the buffer with the
    // array untouched. Set 2 instead stays busy until a reset command.
    if (m_TimedOut) {
        m_IntelStatus = 0x90;  // ready, program error
        m_TimedOut = false;
        m_Buffer.clear();
        m_Op = Op::None;
        m_Mode = Mode::Status;
        value = m_IntelStatus;
        return true;
    }
    value = 0x00;
    if (!stuck && --m_BusyLeft <= 0) {
        FinishOp();
        value = m_IntelStatus;
    }
    return true;
}

bool SimCfiFlash::Write(std::uint32_t wordAddress, std::uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // Settling first matters: otherwise a command sent after the due time would still be swallowed
    // as a write to a busy chip.
    SettleLocked();
    value &= WordMask();
    return m_Config.commandSet == 2 ? WriteAmd(wordAddress, value) : WriteIntel(wordAddress, value);
}

// The buffer modes are handled before command decoding because their cycles carry counts and data,
// which could look like commands.
bool SimCfiFlash::WriteAmd(std::uint32_t a, std::uint32_t v)
{
    const std::uint32_t cmd = v & 0xFF;
    if (m_Mode == Mode::Busy) {
        if (cmd == 0xF0 && m_TimedOut) {  // a reset ends a timed-out operation
            m_TimedOut = false;
            m_Buffer.clear();
            m_Op = Op::None;
            m_Mode = Mode::Array;
        }
        return true;  // anything else is ignored while the device is busy
    }
    if (m_Mode == Mode::BufferCount) {
        // The host sends the word count less one: 15 announces 16 words.
        m_BufferLeft = static_cast<int>(v) + 1;
        m_Mode = Mode::BufferData;
        return true;
    }
    if (m_Mode == Mode::BufferData) {
        if (SectorOf(a) != m_BufferSector) {
            m_Mode = Mode::Array;  // write-buffer abort
            m_Buffer.clear();
            return true;
        }
        m_Buffer.emplace_back(a, v);
        m_BufferLastAddress = a;
        m_BufferLastWord = v;
        if (--m_BufferLeft == 0)
            m_Mode = Mode::BufferConfirm;
        return true;
    }
    if (m_Mode == Mode::BufferConfirm) {
        if (cmd != 0x29 || SectorOf(a) != m_BufferSector) {
            m_Mode = Mode::Array;
            m_Buffer.clear();
            return true;
        }
        StartBufferedProgram();
        return true;
    }
    if (cmd == 0xF0) {
        m_Mode = Mode::Array;
        m_UnlockStep = 0;
        m_EraseSetup = false;
        return true;
    }
    if (cmd == 0x98 && (a & 0xFF) == 0x55) {
        m_Mode = Mode::Query;
        return true;
    }
    // Commands below need the pair 0xAA at 0x555, then 0x55 at 0x2AA. A wrong second cycle starts
    // the sequence over.
    if (m_UnlockStep == 0) {
        if (cmd == 0xAA && a == 0x555)
            m_UnlockStep = 1;
        return true;
    }
    if (m_UnlockStep == 1) {
        m_UnlockStep = (cmd == 0x55 && a == 0x2AA) ? 2 : 0;
        return true;
    }
    // The pair is used up by one command. An erase therefore takes two pairs: pair, 0x80 at 0x555,
    // pair, then 0x30 in the sector or 0x10 for the whole chip.
    m_UnlockStep = 0;
    if (m_EraseSetup) {
        m_EraseSetup = false;
        if (cmd == 0x10) {
            m_Log.push_back("chip-erase");
            StartOp(Op::ChipErase, -1);
        } else if (cmd == 0x30 && SectorOf(a) >= 0) {
            m_Log.push_back("erase " + std::to_string(SectorOf(a)));
            StartOp(Op::Erase, SectorOf(a));
        }
        return true;
    }
    switch (cmd) {
    case 0x80: m_EraseSetup = a == 0x555; break;
    case 0x90: m_Mode = Mode::Autoselect; break;
    case 0x25:
        if (SectorOf(a) >= 0) {
            m_BufferSector = SectorOf(a);
            m_Buffer.clear();
            m_Mode = Mode::BufferCount;
        }
        break;
    default: break;  // 0xC6/0xD0 register cycles and the rest are not offered
    }
    return true;
}

bool SimCfiFlash::WriteIntel(std::uint32_t a, std::uint32_t v)
{
    const std::uint32_t cmd = v & 0xFF;
    if (m_Mode == Mode::Busy)
        return true;
    if (m_Mode == Mode::BufferCount) {
        m_BufferLeft = static_cast<int>(v) + 1;
        m_Mode = Mode::BufferData;
        return true;
    }
    if (m_Mode == Mode::BufferData) {
        if (SectorOf(a) != m_BufferSector) {
            m_IntelStatus = 0x80 | 0x10 | 0x20;  // command sequence error
            m_Mode = Mode::Status;
            m_Buffer.clear();
            return true;
        }
        m_Buffer.emplace_back(a, v);
        if (--m_BufferLeft == 0)
            m_Mode = Mode::BufferConfirm;
        return true;
    }
    if (m_Mode == Mode::BufferConfirm) {
        if (cmd != 0xD0) {
            m_IntelStatus = 0x80 | 0x10 | 0x20;
            m_Mode = Mode::Status;
            m_Buffer.clear();
            return true;
        }
        // The lock is checked at confirm, after the data was loaded; a refused program answers
        // 0x92 and leaves no log entry.
        if (m_Locked[m_BufferSector]) {
            m_IntelStatus = 0x80 | 0x10 | 0x02;
            m_Mode = Mode::Status;
            m_Buffer.clear();
            return true;
        }
        StartBufferedProgram();
        return true;
    }
    // The second cycle of an erase: 0xD0 starts it in the addressed sector. A wrong cycle gives
    // status 0xB0 and a locked sector 0xA2, with nothing erased.
    if (m_IntelEraseSetup) {
        m_IntelEraseSetup = false;
        const int sector = SectorOf(a);
        if (cmd != 0xD0 || sector < 0) {
            m_IntelStatus = 0x80 | 0x20 | 0x10;
            m_Mode = Mode::Status;
        } else if (m_Locked[sector]) {
            m_IntelStatus = 0x80 | 0x20 | 0x02;
            m_Mode = Mode::Status;
        } else {
            m_Log.push_back("erase " + std::to_string(sector));
            StartOp(Op::Erase, sector);
        }
        return true;
    }
    // The second cycle of a lock command: 0xD0 unlocks and 0x01 locks, and only unlocking is
    // logged. Any other value changes no lock but still switches to status.
    if (m_IntelLockSetup) {
        m_IntelLockSetup = false;
        const int sector = SectorOf(a);
        if (sector >= 0 && (cmd == 0xD0 || cmd == 0x01)) {
            m_Locked[sector] = cmd == 0x01;
            if (cmd == 0xD0)
                m_Log.push_back("unlock " + std::to_string(sector));
        }
        m_IntelStatus |= 0x80;
        m_Mode = Mode::Status;
        return true;
    }
    switch (cmd) {
    case 0xFF: m_Mode = Mode::Array; break;
    case 0x70: m_Mode = Mode::Status; break;
    case 0x50:
        // Clears the error bits and keeps ready, so 0xB0 becomes 0x80. Errors otherwise stay until
        // the next operation starts or another error replaces them.
        m_IntelStatus &= static_cast<std::uint8_t>(~0x3A);
        break;
    case 0x90: m_Mode = Mode::Identifier; break;
    case 0x98: m_Mode = Mode::Query; break;
    case 0x20: m_IntelEraseSetup = true; break;
    case 0x60: m_IntelLockSetup = true; break;
    case 0xE8:
        // The addressed sector is fixed here; data or a confirm is judged against it, and an
        // address past the array leaves the mode unchanged.
        if (SectorOf(a) >= 0) {
            m_BufferSector = SectorOf(a);
            m_Buffer.clear();
            m_Mode = Mode::BufferCount;
        }
        break;
    case 0xD0: break;  // a resume with nothing suspended
    default: break;
    }
    return true;
}

}  // namespace Platform::Devices
