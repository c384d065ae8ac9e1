#pragma once
// Erasing and programming a card's CFI flash through the device layer's read and write
// callbacks. CfiProtocol reads the flash's Common Flash Interface query (geometry, time-outs,
// sectors, the primary extended table) and offers the word accessors; AmdCfiWriteProtocol drives
// command set 2 (unlock cycles, toggle-bit polling) and IntelCfiWriteProtocol command set 1
// (status register, block lock bits). Addresses are word addresses (units of the bus width W);
// lengths are bytes.
//
// Every wait is bounded: by the query's time-out of the operation, or by a fixed bound when the
// query gives none, after which the operation ends with ZQAPI_E_TIMEOUT.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

// Reads one word; writes `byteCount` bytes (a whole number of words) from a word address on.
using CfiReadCallback = ZQAPI_RESULT (*)(void* user, std::uint32_t wordAddress, std::uint32_t& value);
using CfiWriteCallback = ZQAPI_RESULT (*)(void* user, std::uint32_t wordAddress, const std::uint8_t* data,
                                          std::uint32_t byteCount);

struct CfiSector {
    std::uint32_t m_StartWord = 0;
    std::uint32_t m_Size = 0;  // bytes
    std::uint32_t m_Flags = 0;  // kCfiErased, kCfiLocked, kCfiLockedDown
};
constexpr std::uint32_t kCfiErased = 0x1;
constexpr std::uint32_t kCfiLocked = 0x2;
constexpr std::uint32_t kCfiLockedDown = 0x4;

class CfiProtocol {
public:
    CfiProtocol(int width, CfiReadCallback read, CfiWriteCallback write, void* user);
    virtual ~CfiProtocol() = default;

    // Reads the query: geometry, sectors and the primary extended table.
    virtual ZQAPI_RESULT Init();
    virtual int GetCommandSet() const = 0;

    ZQAPI_RESULT WriteWord(std::uint32_t address, std::uint32_t value);
    ZQAPI_RESULT ReadWord(std::uint32_t address, std::uint32_t& value);
    // 0x70 at the address, then the word read back.
    ZQAPI_RESULT ReadStatus(std::uint32_t address, std::uint32_t& value);
    ZQAPI_RESULT WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t byteCount);
    // Enters CFI query mode; true when the flash answers "QRY".
    bool IsCfiDevice();
    ZQAPI_RESULT ResetToReadArray();

    int Width() const noexcept { return m_Width; }
    bool HasGeometry() const noexcept { return m_HasGeometry; }
    std::uint32_t BufferSize() const noexcept { return m_BufferSize; }
    std::uint64_t DeviceSize() const noexcept { return m_DeviceSize; }
    // Time-outs in milliseconds, -1 when the query gives none.
    int BufferWriteTimeoutMs() const noexcept { return m_BufferWriteTimeoutMs; }
    int BlockEraseTimeoutMs() const noexcept { return m_BlockEraseTimeoutMs; }
    int ChipEraseTimeoutMs() const noexcept { return m_ChipEraseTimeoutMs; }
    const std::vector<CfiSector>& Sectors() const noexcept { return m_Sectors; }
    std::vector<CfiSector>& MutableSectors() noexcept { return m_Sectors; }
    bool HasSectorTable() const noexcept { return m_HasSectorTable; }
    bool HasExtendedTable() const noexcept { return !m_ExtTable.empty(); }
    // The primary extended table from its "PRI" signature on.
    const std::vector<std::uint8_t>& ExtendedTable() const noexcept { return m_ExtTable; }

    // The sectors a byte range [startWord x W, + byteLength) touches; ZQAPI_E_INVALID_SIZE when it
    // passes the end of the device.
    ZQAPI_RESULT FindSectors(std::uint32_t startWord, std::uint32_t byteLength, int& first, int& count) const;

    // The bound of a wait whose time-out the query does not give.
    static constexpr int kFallbackTimeoutMs = 5000;

protected:
    std::uint32_t ErasedWord() const noexcept { return m_Width == 4 ? 0xFFFFFFFFu : (1u << (8 * m_Width)) - 1; }
    static std::int64_t NowMs();

    int m_Width;
    CfiReadCallback m_Read;
    CfiWriteCallback m_Write;
    void* m_User;
    bool m_HasGeometry = false;
    bool m_HasSectorTable = false;
    std::uint32_t m_BufferSize = 0;
    std::uint64_t m_DeviceSize = 0;
    int m_BufferWriteTimeoutMs = -1;
    int m_BlockEraseTimeoutMs = -1;
    int m_ChipEraseTimeoutMs = -1;
    std::vector<CfiSector> m_Sectors;
    std::vector<std::uint8_t> m_ExtTable;
};

// Erase and program over the sector table; the command sets below supply the sector operations.
class CfiWriteProtocol : public CfiProtocol {
public:
    using CfiProtocol::CfiProtocol;
    virtual ZQAPI_RESULT EraseChip() = 0;
    // Erases the sectors a byte range touches, skipping sectors flagged erased.
    virtual ZQAPI_RESULT EraseRange(std::uint32_t startByte, std::uint32_t byteLength);
    // Erases what the range needs, then programs it through the write buffer. A length that is
    // not a whole number of words has its last word filled with 0xFF.
    virtual ZQAPI_RESULT Write(std::uint32_t startByte, const std::uint8_t* data, std::uint32_t byteLength);
    virtual ZQAPI_RESULT EraseSector(int index) = 0;

protected:
    virtual ZQAPI_RESULT ProgramBuffer(std::uint32_t wordAddress, const std::uint8_t* data, std::uint32_t byteLength,
                                       int sector) = 0;
};

class AmdCfiWriteProtocol : public CfiWriteProtocol {
public:
    AmdCfiWriteProtocol(int width, CfiReadCallback read, CfiWriteCallback write, void* user);
    ZQAPI_RESULT EraseChip() override;
    int GetCommandSet() const override { return 2; }
    ZQAPI_RESULT EraseSector(int index) override;

    // Poll flags: input 0x1 waits for DQ3 first; results below.
    static constexpr std::uint32_t kPollBusy = 0x10000;
    static constexpr std::uint32_t kPollTimeout = 0x20000;
    static constexpr std::uint32_t kPollSuspended = 0x40000;
    static constexpr std::uint32_t kPollEraseFailed = 0x80000;
    static constexpr std::uint32_t kPollAbort = 0x100000;
    static constexpr std::uint32_t kPollDone = 0x200000;

    ZQAPI_RESULT WriteUnlockCycles();
    ZQAPI_RESULT PollStatus(std::uint32_t address, std::uint32_t expected, std::uint32_t& flags);

protected:
    ZQAPI_RESULT ProgramBuffer(std::uint32_t wordAddress, const std::uint8_t* data, std::uint32_t byteLength,
                               int sector) override;

private:
    struct Unlock {
        std::uint32_t address, data;
    };
    std::vector<Unlock> m_Unlock;
};

class IntelCfiWriteProtocol : public CfiWriteProtocol {
public:
    using CfiWriteProtocol::CfiWriteProtocol;
    ZQAPI_RESULT Init() override;
    ZQAPI_RESULT EraseChip() override;
    int GetCommandSet() const override { return 1; }
    ZQAPI_RESULT EraseSector(int index) override;

    ZQAPI_RESULT CheckStatus(std::uint32_t status);
    ZQAPI_RESULT UnlockSector(int index);

protected:
    ZQAPI_RESULT ProgramBuffer(std::uint32_t wordAddress, const std::uint8_t* data, std::uint32_t byteLength,
                               int sector) override;

private:
    // ReadStatus at `address` until bit 7, bounded by `timeoutMs`.
    ZQAPI_RESULT WaitReady(std::uint32_t address, int timeoutMs, std::uint32_t& status);
};

}  // namespace Zqapi
