#pragma once
// A simulated CFI flash memory of a card, as the card's flash bus shows it: word reads and writes
// (a word is 1, 2 or 4 bytes wide) that drive the command set the CFI query names, written from
// JEDEC JESD68 (the query), the AMD/Fujitsu command set (set 2: unlock cycles, autoselect, sector
// and chip erase with the DQ3 erase timer, buffered programming, toggle-bit status with DQ6, DQ2
// and the DQ5 time-out) and the Intel/Sharp command set (set 1: status register, block erase,
// write to buffer, block lock bits read through read-identifier).
// Operations finish after a number of status reads, or once the typical time its query gives for
// them has passed, whichever comes first (a reader held off that long finds the part ready, as
// a real part would be); faults can be set:
// a sector whose erase never finishes, programs that report a DQ5 time-out a number of times, and
// locked sectors (Intel). It holds no timing of a real part beyond the time-outs its query gives,
// has one uniform erase region, and offers no suspend, protection registers or OTP areas.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Platform::Devices {

struct SimCfiFlashConfig {
    int commandSet = 2;     // 1 Intel, 2 AMD
    int width = 2;          // bytes per word: 1, 2 or 4
    int sectors = 8;
    int sectorSize = 4096;  // bytes, a multiple of 256
    int bufferSize = 64;    // write-buffer bytes, a power of two
    int busyReads = 3;      // status reads an erase or program stays busy
    // Query time-outs as exponents: typical buffer write 2^n us, typical block erase 2^n ms, the
    // maxima 2^m times those. 0 in a typical value means "not given".
    int bufferWriteTypicalLog2Us = 7, bufferWriteMaxLog2 = 3;
    int blockEraseTypicalLog2Ms = 3, blockEraseMaxLog2 = 2;
    int chipEraseTypicalLog2Ms = 6, chipEraseMaxLog2 = 2;
    bool operator==(const SimCfiFlashConfig&) const = default;
};

class SimCfiFlash {
public:
    explicit SimCfiFlash(const SimCfiFlashConfig& config);

    // The bus: a word at a word address (little-endian in the card's byte view).
    bool Read(std::uint32_t wordAddress, std::uint32_t& value);
    bool Write(std::uint32_t wordAddress, std::uint32_t value);

    // ---- faults ----
    void SetEraseNeverFinishes(int sector) { m_Stuck.insert(sector); }
    // The next `count` programs report a DQ5 time-out (AMD) or a program error (Intel).
    void SetProgramTimeouts(int count) { m_ProgramFaults = count; }
    void SetLocked(int sector, bool locked);

    // ---- what a test looks at ----
    const std::vector<std::uint8_t>& Contents() const { return m_Array; }
    std::vector<std::uint8_t>& MutableContents() { return m_Array; }
    // Commands the flash accepted, in order: "erase N", "chip-erase", "program ADDR WORDS",
    // "unlock N".
    std::vector<std::string> Log() const;
    const SimCfiFlashConfig& Config() const { return m_Config; }

private:
    enum class Mode { Array, Query, Autoselect, Status, Identifier, Busy, BufferCount, BufferData, BufferConfirm };
    enum class Op { None, Erase, ChipErase, Program };

    std::uint32_t WordMask() const { return m_Config.width == 4 ? 0xFFFFFFFFu : (1u << (8 * m_Config.width)) - 1; }
    std::uint32_t ArrayWord(std::uint32_t wordAddress) const;
    std::uint8_t QueryByte(std::uint32_t offset) const;
    int SectorOf(std::uint32_t wordAddress) const;
    void StartOp(Op op, int sector);
    // An erase of a stuck sector and a timed-out program never finish by themselves.
    bool Stuck() const;
    // Ends an operation whose typical time has passed.
    void SettleLocked();
    // The confirmed write buffer starts programming (logged; a pending fault marks it timed out).
    void StartBufferedProgram();
    void FinishOp();
    std::uint32_t AmdStatus(std::uint32_t wordAddress);
    bool WriteAmd(std::uint32_t wordAddress, std::uint32_t value);
    bool WriteIntel(std::uint32_t wordAddress, std::uint32_t value);

    SimCfiFlashConfig m_Config;
    std::vector<std::uint8_t> m_Array;
    std::vector<std::uint8_t> m_Query;
    std::vector<bool> m_Locked;
    std::set<int> m_Stuck;
    int m_ProgramFaults = 0;

    Mode m_Mode = Mode::Array;
    Op m_Op = Op::None;
    int m_OpSector = -1;
    int m_BusyLeft = 0;
    std::chrono::steady_clock::time_point m_OpDue;  // when the running operation is done at the latest
    bool m_OpTimed = false;                          // false where the query gives no typical time
    bool m_Dq6 = false, m_Dq2 = false;
    bool m_TimedOut = false;
    std::uint8_t m_IntelStatus = 0x80;
    int m_UnlockStep = 0;   // AMD: cycles seen of the current command
    bool m_EraseSetup = false;
    bool m_IntelLockSetup = false;
    bool m_IntelEraseSetup = false;
    // The write buffer being filled.
    int m_BufferSector = -1;
    int m_BufferLeft = 0;
    std::uint32_t m_BufferLastAddress = 0;
    std::uint32_t m_BufferLastWord = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_Buffer;
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Log;
};

}  // namespace Platform::Devices
