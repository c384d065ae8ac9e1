#include "Zqapi/os/CfiProtocol.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace Zqapi {

namespace {

// Runs the steps in order and stops at the first that fails.
ZQAPI_RESULT CfiSteps(std::initializer_list<std::function<ZQAPI_RESULT()>> steps)
{
    for (const auto& step : steps) {
        const ZQAPI_RESULT r = step();
        if (r != ZQAPI_OK)
            return r;
    }
    return ZQAPI_OK;
}

}  // namespace

// ---- accessors and the query ----

CfiProtocol::CfiProtocol(int width, CfiReadCallback read, CfiWriteCallback write, void* user)
    : m_Width(width == 1 || width == 2 || width == 4 ? width : 2), m_Read(read), m_Write(write), m_User(user)
{
}

std::int64_t CfiProtocol::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ZQAPI_RESULT CfiProtocol::WriteWord(std::uint32_t address, std::uint32_t value)
{
    std::uint8_t bytes[4];
    for (int i = 0; i < m_Width; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return WriteBlock(address, bytes, static_cast<std::uint32_t>(m_Width));
}

ZQAPI_RESULT CfiProtocol::ReadWord(std::uint32_t address, std::uint32_t& value)
{
    value = 0;
    return m_Read ? m_Read(m_User, address, value) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT CfiProtocol::ReadStatus(std::uint32_t address, std::uint32_t& value)
{
    const ZQAPI_RESULT r = WriteWord(address, 0x70);
    return r != ZQAPI_OK ? r : ReadWord(address, value);
}

ZQAPI_RESULT CfiProtocol::WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t byteCount)
{
    return m_Write ? m_Write(m_User, address, data, byteCount) : ZQAPI_E_NOT_INITIALIZED;
}

bool CfiProtocol::IsCfiDevice()
{
    if (WriteWord(0x55, 0x98) != ZQAPI_OK)
        return false;
    std::uint32_t q = 0, r = 0, y = 0;
    return ReadWord(0x10, q) == ZQAPI_OK && ReadWord(0x11, r) == ZQAPI_OK && ReadWord(0x12, y) == ZQAPI_OK &&
           (q & 0xFF) == 'Q' && (r & 0xFF) == 'R' && (y & 0xFF) == 'Y';
}

ZQAPI_RESULT CfiProtocol::ResetToReadArray()
{
    // The AMD reset and the Intel read-array command; each set ignores the other's.
    const ZQAPI_RESULT r = WriteWord(0, 0xF0);
    return r != ZQAPI_OK ? r : WriteWord(0, 0xFF);
}

ZQAPI_RESULT CfiProtocol::Init()
{
    if (!IsCfiDevice())
        return ZQAPI_E_NOT_SUPPORTED;
    ZQAPI_RESULT result = ZQAPI_OK;
    auto q = [this, &result](std::uint32_t offset) -> std::uint32_t {
        std::uint32_t v = 0;
        if (result == ZQAPI_OK)
            result = ReadWord(offset, v);
        return v & 0xFF;
    };
    auto timeoutMs = [](std::uint32_t typical, std::uint32_t maxLog2, bool microseconds) {
        if (typical == 0 || typical + maxLog2 > 40)
            return -1;
        const std::int64_t v = std::int64_t{1} << (typical + maxLog2);
        return static_cast<int>(microseconds ? std::max<std::int64_t>(1, (v + 999) / 1000) : std::min<std::int64_t>(v, 1 << 30));
    };
    const std::uint32_t bufferLog2 = q(0x2A) | q(0x2B) << 8;
    m_BufferSize = bufferLog2 < 32 ? 1u << bufferLog2 : 0;
    const std::uint32_t sizeLog2 = q(0x27);
    m_DeviceSize = sizeLog2 < 40 ? std::uint64_t{1} << sizeLog2 : 0;
    m_BufferWriteTimeoutMs = timeoutMs(q(0x20), q(0x24), true);
    m_BlockEraseTimeoutMs = timeoutMs(q(0x21), q(0x25), false);
    m_ChipEraseTimeoutMs = timeoutMs(q(0x22), q(0x26), false);
    const std::uint32_t regions = q(0x2C);
    m_Sectors.clear();
    std::uint32_t word = 0;
    for (std::uint32_t r = 0; r < regions && r < 8 && result == ZQAPI_OK; ++r) {
        const std::uint32_t base = 0x2D + 4 * r;
        const std::uint32_t count = (q(base) | q(base + 1) << 8) + 1;
        const std::uint32_t units = q(base + 2) | q(base + 3) << 8;
        const std::uint32_t size = units ? units * 256 : 128;
        for (std::uint32_t i = 0; i < count && m_Sectors.size() < 65536; ++i) {
            m_Sectors.push_back({word, size, 0});
            word += size / m_Width;
        }
    }
    const std::uint32_t table = q(0x15) | q(0x16) << 8;
    m_ExtTable.clear();
    if (result == ZQAPI_OK && table != 0 && q(table) == 'P' && q(table + 1) == 'R' && q(table + 2) == 'I')
        for (std::uint32_t i = 0; i < 16; ++i)
            m_ExtTable.push_back(static_cast<std::uint8_t>(q(table + i)));
    if (result != ZQAPI_OK)
        return result;
    m_HasGeometry = m_BufferSize >= static_cast<std::uint32_t>(m_Width);
    m_HasSectorTable = true;
    return ResetToReadArray();
}

ZQAPI_RESULT CfiProtocol::FindSectors(std::uint32_t startWord, std::uint32_t byteLength, int& first, int& count) const
{
    first = -1;
    count = 0;
    const std::uint64_t start = std::uint64_t(startWord) * m_Width;
    const std::uint64_t end = start + byteLength;
    std::uint64_t total = 0;
    for (const CfiSector& s : m_Sectors)
        total += s.m_Size;
    if (end > total)
        return ZQAPI_E_INVALID_SIZE;
    for (std::size_t i = 0; i < m_Sectors.size(); ++i) {
        const std::uint64_t lo = std::uint64_t(m_Sectors[i].m_StartWord) * m_Width;
        const std::uint64_t hi = lo + m_Sectors[i].m_Size;
        if (hi > start && lo < end) {
            if (first < 0)
                first = static_cast<int>(i);
            ++count;
        }
    }
    return ZQAPI_OK;
}

// ---- erase and write over the sector table ----

ZQAPI_RESULT CfiWriteProtocol::EraseRange(std::uint32_t startByte, std::uint32_t byteLength)
{
    if (!m_HasGeometry || !HasExtendedTable())
        return ZQAPI_E_NOT_INITIALIZED;
    int first = 0, count = 0;
    const ZQAPI_RESULT r = FindSectors(startByte / m_Width, byteLength, first, count);
    if (r != ZQAPI_OK)
        return r;
    for (int i = 0; i < count; ++i) {
        const ZQAPI_RESULT e = EraseSector(first + i);
        if (e != ZQAPI_OK)
            return e;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT CfiWriteProtocol::Write(std::uint32_t startByte, const std::uint8_t* data, std::uint32_t byteLength)
{
    if (!m_HasGeometry || !HasExtendedTable())
        return ZQAPI_E_NOT_INITIALIZED;
    ZQAPI_RESULT r = EraseRange(startByte, byteLength);
    if (r != ZQAPI_OK)
        return r;
    std::uint32_t word = startByte / m_Width;
    int first = 0, count = 0;
    r = FindSectors(word, byteLength, first, count);
    if (r != ZQAPI_OK)
        return r;
    // The caller's bytes, the last word filled up with the erased value: the chunks are raised
    // to whole words, and nothing beyond the caller's data is read.
    std::vector<std::uint8_t> padded(data, data + byteLength);
    padded.resize((byteLength + m_Width - 1) / m_Width * m_Width, 0xFF);
    std::uint32_t position = 0;
    std::uint32_t remaining = byteLength;
    for (int i = 0; i < count && r == ZQAPI_OK && remaining > 0; ++i) {
        CfiSector& sector = m_Sectors[first + i];
        const std::uint32_t sectorEnd = sector.m_StartWord * m_Width + sector.m_Size;
        std::uint32_t bytes = std::min(sectorEnd - word * m_Width, remaining);
        bytes = (bytes + m_Width - 1) / m_Width * m_Width;
        r = ProgramBuffer(word, padded.data() + position, bytes, first + i);
        if (r == ZQAPI_OK) {
            sector.m_Flags &= ~kCfiErased;
            position += bytes;
            remaining = bytes >= remaining ? 0 : remaining - bytes;
            if (first + i + 1 < static_cast<int>(m_Sectors.size()))
                word = m_Sectors[first + i + 1].m_StartWord;
        }
    }
    return r;
}

// ---- AMD / Fujitsu (command set 2) ----

AmdCfiWriteProtocol::AmdCfiWriteProtocol(int width, CfiReadCallback read, CfiWriteCallback write, void* user)
    : CfiWriteProtocol(width, read, write, user), m_Unlock{{0x555, 0xAA}, {0x2AA, 0x55}}
{
    // A two-word register behind command 0xC6: bit 15 of its first word is set when the pair
    // carries the expected pattern.
    std::uint32_t words[2] = {0, 0};
    bool ok = true;
    for (std::uint32_t i = 0; i < 2 && ok; ++i)
        ok = WriteUnlockCycles() == ZQAPI_OK && WriteWord(0x555, 0xC6) == ZQAPI_OK && ReadWord(i, words[i]) == ZQAPI_OK;
    if (!ok || (words[0] & 0x42E0) != 0x42C0 || (words[1] & 0xFFEE) != 0xFFEE)
        return;
    if ((words[0] & 0x8000) == 0) {
        words[0] |= 0x8000;
        (void)(WriteUnlockCycles() == ZQAPI_OK && WriteWord(0x555, 0xD0) == ZQAPI_OK &&
               WriteWord(0, words[0]) == ZQAPI_OK && WriteWord(1, words[1]) == ZQAPI_OK);
    }
    WriteWord(0, 0xF0);
}

ZQAPI_RESULT AmdCfiWriteProtocol::WriteUnlockCycles()
{
    for (const Unlock& u : m_Unlock) {
        const ZQAPI_RESULT r = WriteWord(u.address, u.data);
        if (r != ZQAPI_OK)
            return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AmdCfiWriteProtocol::PollStatus(std::uint32_t address, std::uint32_t expected, std::uint32_t& flags)
{
    if (flags & 0x1) {
        // The erase timer (DQ3) starts within the block-erase time; a flash that never sets it
        // ends the wait there.
        const std::int64_t deadline =
            NowMs() + (m_BlockEraseTimeoutMs > 0 ? m_BlockEraseTimeoutMs : kFallbackTimeoutMs);
        for (std::uint32_t v = 0;;) {
            // The clock is read before the flash: a wait gives up only on a reading taken after
            // its deadline, however long this thread was held off between the two.
            const bool late = NowMs() >= deadline;
            const ZQAPI_RESULT r = ReadWord(address, v);
            if (r != ZQAPI_OK)
                return r;
            if (v & 0x08)
                break;
            if (late)
                return ZQAPI_E_TIMEOUT;
        }
    }
    std::uint32_t r1 = 0, r2 = 0, r3 = 0;
    ZQAPI_RESULT r = ReadWord(address, r1);
    if (r == ZQAPI_OK)
        r = ReadWord(address, r2);
    if (r == ZQAPI_OK)
        r = ReadWord(address, r3);
    if (r != ZQAPI_OK)
        return r;
    const std::uint32_t toggled = (r2 ^ r1) & (r2 ^ r3);
    if (toggled & 0x40) {
        if (!(toggled & 0x04) && (r1 & 0x02))
            flags |= kPollAbort;
        else
            flags |= (r1 & 0x20) ? kPollTimeout : kPollBusy;
    } else {
        flags |= (toggled & 0x04) ? kPollSuspended : kPollDone;
    }
    if (!(flags & (kPollBusy | kPollDone)) && (r2 ^ r1) != (r2 ^ r3) && r3 == expected)
        flags = (flags & 0xFFFF) | kPollDone;
    return ZQAPI_OK;
}

ZQAPI_RESULT AmdCfiWriteProtocol::EraseChip()
{
    if (!m_HasGeometry || !HasExtendedTable() || !m_HasSectorTable)
        return ZQAPI_E_NOT_INITIALIZED;
    if (m_Sectors.empty() ||
        std::all_of(m_Sectors.begin(), m_Sectors.end(), [](const CfiSector& s) { return s.m_Flags & kCfiErased; }))
        return ZQAPI_OK;
    if (const ZQAPI_RESULT r = CfiSteps({[&] { return WriteUnlockCycles(); }, [&] { return WriteWord(0x555, 0x80); },
                                         [&] { return WriteUnlockCycles(); }, [&] { return WriteWord(0, 0x10); }});
        r != ZQAPI_OK)
        return r;
    const std::int64_t deadline = NowMs() + (m_ChipEraseTimeoutMs > 0 ? m_ChipEraseTimeoutMs : kFallbackTimeoutMs);
    std::uint32_t flags = 0;
    ZQAPI_RESULT r = ZQAPI_OK;
    bool late = false;
    do {
        const bool due = NowMs() >= deadline;
        flags = 2;
        r = PollStatus(0, ErasedWord(), flags);
        late = (flags & kPollBusy) && due;
    } while (r == ZQAPI_OK && (flags & kPollBusy) && !late);
    if (r != ZQAPI_OK || !(flags & kPollDone)) {
        if (late || (flags & (kPollTimeout | kPollEraseFailed)))
            WriteWord(0, 0xF0);
        return late ? ZQAPI_E_TIMEOUT : ZQAPI_E_EEPROM_FORMAT;
    }
    for (CfiSector& s : m_Sectors)
        s.m_Flags |= kCfiErased;
    IsCfiDevice();
    return ZQAPI_OK;
}

ZQAPI_RESULT AmdCfiWriteProtocol::EraseSector(int index)
{
    if (m_Sectors.empty() || !m_HasSectorTable || !m_HasGeometry)
        return ZQAPI_E_NOT_INITIALIZED;
    if (index < 0 || index >= static_cast<int>(m_Sectors.size()))
        return ZQAPI_E_INVALID_ARG;
    CfiSector& sector = m_Sectors[index];
    if (sector.m_Flags & kCfiErased)
        return ZQAPI_OK;
    if (const ZQAPI_RESULT r =
            CfiSteps({[&] { return WriteUnlockCycles(); }, [&] { return WriteWord(0x555, 0x80); },
                      [&] { return WriteUnlockCycles(); }, [&] { return WriteWord(sector.m_StartWord, 0x30); }});
        r != ZQAPI_OK)
        return r;
    const std::int64_t deadline = NowMs() + (m_BlockEraseTimeoutMs > 0 ? m_BlockEraseTimeoutMs : kFallbackTimeoutMs);
    std::uint32_t flags = 0;
    bool late = false;
    for (;;) {
        const bool due = NowMs() >= deadline;
        flags = 1;
        const ZQAPI_RESULT r = PollStatus(sector.m_StartWord, ErasedWord(), flags);
        if (r == ZQAPI_E_TIMEOUT) {
            late = true;
            break;
        }
        if (r != ZQAPI_OK)
            break;
        if (flags & kPollDone)
            break;
        if (!(flags & kPollBusy)) {
            std::uint32_t v = 0;
            if (ReadWord(sector.m_StartWord, v) != ZQAPI_OK)
                break;
            if (v & 0x20) {
                flags |= kPollEraseFailed;
                break;
            }
        }
        if (due) {
            late = true;
            break;
        }
    }
    if (!(flags & kPollDone)) {
        if (late || (flags & (kPollTimeout | kPollEraseFailed)))
            WriteWord(0, 0xF0);
        return late ? ZQAPI_E_TIMEOUT : ZQAPI_E_EEPROM_FORMAT;
    }
    sector.m_Flags |= kCfiErased;
    IsCfiDevice();
    return ZQAPI_OK;
}

ZQAPI_RESULT AmdCfiWriteProtocol::ProgramBuffer(std::uint32_t wordAddress, const std::uint8_t* data,
                                                std::uint32_t byteLength, int sectorIndex)
{
    const std::uint32_t sectorStart = m_Sectors[sectorIndex].m_StartWord;
    const std::uint32_t chunkBytes = m_BufferSize;
    const int timeoutMs = m_BufferWriteTimeoutMs > 0 ? m_BufferWriteTimeoutMs : kFallbackTimeoutMs;
    ZQAPI_RESULT result = ZQAPI_OK;
    int failures = 0;
    std::uint32_t done = 0;
    while (done < byteLength && result == ZQAPI_OK) {
        const std::uint32_t bytes = std::min(chunkBytes, byteLength - done);
        const std::uint32_t words = bytes / m_Width;
        const std::uint32_t chunkWord = wordAddress + done / m_Width;
        if (m_Unlock.empty()) {
            result = ZQAPI_E_NOT_INITIALIZED;
            break;
        }
        result = CfiSteps({[&] { return WriteUnlockCycles(); }, [&] { return WriteWord(sectorStart, 0x25); },
                           [&] { return WriteWord(sectorStart, words - 1); },
                           [&] { return WriteBlock(chunkWord, data + done, bytes); },
                           [&] { return WriteWord(sectorStart, 0x29); }});
        if (result != ZQAPI_OK)
            break;
        std::uint32_t last = 0;
        for (int i = 0; i < m_Width; ++i)
            last |= std::uint32_t(data[done + bytes - m_Width + i]) << (8 * i);
        const std::int64_t deadline = NowMs() + timeoutMs;
        int counted = 0;
        std::uint32_t flags = 0;
        while (counted < 20) {
            const bool due = NowMs() >= deadline;
            flags = 4;
            const ZQAPI_RESULT r = PollStatus(chunkWord + words - 1, last, flags);
            if (r == ZQAPI_OK && (flags & kPollDone))
                break;
            if (r == ZQAPI_OK && (flags & kPollBusy)) {
                if (due)
                    break;  // a flash that stays busy past its time-out
                continue;
            }
            ++counted;
        }
        if (flags & kPollDone) {
            failures = 0;
            done += bytes;
            continue;
        }
        if (flags & kPollBusy) {
            WriteWord(0, 0xF0);
            result = ZQAPI_E_TIMEOUT;
            break;
        }
        if ((flags & kPollTimeout) && failures < 4) {
            WriteWord(0, 0xF0);
            ++failures;  // the same chunk once more; five attempts in all
            continue;
        }
        if (flags & kPollTimeout)
            WriteWord(0, 0xF0);
        result = ZQAPI_E_EEPROM_WRITE;
    }
    IsCfiDevice();
    return result;
}

// ---- Intel / Sharp (command set 1) ----

ZQAPI_RESULT IntelCfiWriteProtocol::Init()
{
    ZQAPI_RESULT r = CfiProtocol::Init();
    if (r != ZQAPI_OK || !m_HasSectorTable)
        return r;
    // The low byte of the block status register mask, as the extended table gives it.
    const std::uint8_t mask = m_ExtTable.size() > 0xA ? m_ExtTable[0xA] : 0;
    for (CfiSector& s : m_Sectors) {
        std::uint32_t v = 0;
        r = WriteWord(s.m_StartWord + 2, 0x90);
        if (r == ZQAPI_OK)
            r = ReadWord(s.m_StartWord + 2, v);
        if (r != ZQAPI_OK) {
            s.m_Flags |= kCfiLocked | kCfiLockedDown;
            return r;
        }
        if ((v & 0x1) && (m_ExtTable.empty() || (mask & 0x2)))
            s.m_Flags |= kCfiLocked;
        if ((v & 0x2) && (m_ExtTable.empty() || (mask & 0x4)))
            s.m_Flags |= kCfiLockedDown;
    }
    return ResetToReadArray();
}

ZQAPI_RESULT IntelCfiWriteProtocol::WaitReady(std::uint32_t address, int timeoutMs, std::uint32_t& status)
{
    const std::int64_t deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : kFallbackTimeoutMs);
    for (;;) {
        const bool late = NowMs() >= deadline;
        const ZQAPI_RESULT r = ReadStatus(address, status);
        if (r != ZQAPI_OK)
            return r;
        if (status & 0x80)
            return ZQAPI_OK;
        if (late)
            return ZQAPI_E_TIMEOUT;
    }
}

ZQAPI_RESULT IntelCfiWriteProtocol::CheckStatus(std::uint32_t status)
{
    if (!(status & 0x80))
        return ZQAPI_OK;
    const std::int64_t deadline = NowMs() + kFallbackTimeoutMs;
    if (status & 0x40) {
        do {
            const bool late = NowMs() >= deadline;
            ZQAPI_RESULT r = WriteWord(0, 0xD0);
            if (r == ZQAPI_OK)
                r = ReadStatus(0, status);
            if (r != ZQAPI_OK)
                return r;
            if (late && (status & 0x40))
                return ZQAPI_E_TIMEOUT;
        } while (status & 0x40);
        return ZQAPI_OK;
    }
    if (status & 0x04) {
        ZQAPI_RESULT r = WriteWord(0, 0xFF);
        if (r != ZQAPI_OK)
            return r;
        do {
            const bool late = NowMs() >= deadline;
            r = WriteWord(0, 0xD0);
            if (r == ZQAPI_OK)
                r = ReadStatus(0, status);
            if (r != ZQAPI_OK)
                return r;
            if (late && (status & 0x04))
                return ZQAPI_E_TIMEOUT;
        } while (status & 0x04);
        return ZQAPI_OK;
    }
    if (status & 0x10)
        return ZQAPI_E_EEPROM_WRITE;
    if (status & 0x20)
        return ZQAPI_E_EEPROM_FORMAT;
    if (status & 0x08)
        return ZQAPI_E_EEPROM_WRITE;
    if (status & 0x02)
        return ZQAPI_E_EEPROM_FORMAT;
    return ZQAPI_OK;
}

ZQAPI_RESULT IntelCfiWriteProtocol::UnlockSector(int index)
{
    CfiSector& s = m_Sectors[index];
    if (const ZQAPI_RESULT r = CfiSteps({[&] { return WriteWord(0, 0x50); }, [&] { return WriteWord(s.m_StartWord, 0x60); },
                                         [&] { return WriteWord(s.m_StartWord, 0xD0); }});
        r != ZQAPI_OK)
        return r;
    std::uint32_t status = 0;
    const ZQAPI_RESULT r = WaitReady(s.m_StartWord, m_BlockEraseTimeoutMs, status);
    if (r != ZQAPI_OK)
        return r;
    s.m_Flags &= ~(kCfiLocked | kCfiLockedDown);
    return ZQAPI_OK;
}

ZQAPI_RESULT IntelCfiWriteProtocol::EraseChip()
{
    if (!m_HasGeometry || !HasExtendedTable() || !m_HasSectorTable)
        return ZQAPI_E_NOT_INITIALIZED;
    for (std::size_t i = 0; i < m_Sectors.size(); ++i)
        if (!(m_Sectors[i].m_Flags & kCfiErased)) {
            const ZQAPI_RESULT r = EraseSector(static_cast<int>(i));
            if (r != ZQAPI_OK)
                return r;
        }
    return ZQAPI_OK;
}

ZQAPI_RESULT IntelCfiWriteProtocol::EraseSector(int index)
{
    if (m_Sectors.empty() || !m_HasSectorTable || !m_HasGeometry)
        return ZQAPI_E_NOT_INITIALIZED;
    if (index < 0 || index >= static_cast<int>(m_Sectors.size()))
        return ZQAPI_E_INVALID_ARG;
    CfiSector& s = m_Sectors[index];
    bool unlocked = true;
    if (s.m_Flags & (kCfiLocked | kCfiLockedDown))
        unlocked = UnlockSector(index) == ZQAPI_OK;
    if (unlocked && (s.m_Flags & kCfiErased))
        return ZQAPI_OK;
    ZQAPI_RESULT r = WriteWord(0, 0x50);
    if (r == ZQAPI_OK)
        r = WriteWord(s.m_StartWord, 0x20);
    if (r == ZQAPI_OK)
        r = WriteWord(s.m_StartWord, 0xD0);
    (void)r;  // a failing write skips the writes after it but not the wait
    const std::int64_t deadline = NowMs() + (m_BlockEraseTimeoutMs > 0 ? m_BlockEraseTimeoutMs : kFallbackTimeoutMs);
    std::uint32_t status = 0;
    for (;;) {
        const bool late = NowMs() >= deadline;
        const ZQAPI_RESULT rr = ReadWord(s.m_StartWord, status);
        if (rr != ZQAPI_OK) {
            IsCfiDevice();
            return rr;
        }
        if (status & 0x80)
            break;  // ready, also when seen at the deadline
        if (late) {
            IsCfiDevice();
            return ZQAPI_E_TIMEOUT;
        }
    }
    r = CheckStatus(status);
    if (r == ZQAPI_OK) {
        std::uint32_t again = 0;
        r = ReadStatus(s.m_StartWord, again);
        if (r == ZQAPI_OK)
            r = CheckStatus(again);
    }
    if (r == ZQAPI_OK)
        s.m_Flags |= kCfiErased;
    IsCfiDevice();
    return r;
}

ZQAPI_RESULT IntelCfiWriteProtocol::ProgramBuffer(std::uint32_t wordAddress, const std::uint8_t* data,
                                                  std::uint32_t byteLength, int sectorIndex)
{
    CfiSector& s = m_Sectors[sectorIndex];
    ZQAPI_RESULT result = ZQAPI_OK;
    if (s.m_Flags & (kCfiLocked | kCfiLockedDown))
        result = UnlockSector(sectorIndex);
    if (result == ZQAPI_OK)
        result = WriteWord(0, 0x50);
    const int timeoutMs = m_BufferWriteTimeoutMs > 0 ? m_BufferWriteTimeoutMs : kFallbackTimeoutMs;
    std::uint32_t done = 0;
    while (result == ZQAPI_OK && done < byteLength) {
        const std::uint32_t bytes = std::min(m_BufferSize, byteLength - done);
        const std::uint32_t words = bytes / m_Width;
        // Ask for the write buffer; after the time-out the status is settled and the request
        // renewed, within a bound of four time-outs in all.
        std::int64_t deadline = NowMs() + timeoutMs;
        const std::int64_t giveUp = NowMs() + 4 * std::int64_t{timeoutMs};
        for (;;) {
            const std::int64_t now = NowMs();
            std::uint32_t v = 0;
            result = WriteWord(s.m_StartWord, 0xE8);
            if (result == ZQAPI_OK)
                result = ReadWord(s.m_StartWord, v);
            if (result != ZQAPI_OK || (v & 0x80))
                break;
            if (now >= giveUp) {
                result = ZQAPI_E_TIMEOUT;
                break;
            }
            if (now >= deadline) {
                std::uint32_t status = 0;
                result = WaitReady(s.m_StartWord, timeoutMs, status);
                if (result == ZQAPI_OK)
                    result = CheckStatus(status);
                if (result != ZQAPI_OK)
                    break;
                deadline = NowMs() + timeoutMs;
            }
        }
        if (result != ZQAPI_OK)
            break;
        std::uint32_t status = 0;
        result = CfiSteps({[&] { return WriteWord(s.m_StartWord, words - 1); },
                           [&] { return WriteBlock(wordAddress + done / m_Width, data + done, bytes); },
                           [&] { return WriteWord(s.m_StartWord, 0xD0); }});
        if (result == ZQAPI_OK)
            result = WaitReady(s.m_StartWord, timeoutMs, status);
        if (result == ZQAPI_OK)
            result = CheckStatus(status);
        done += bytes;
    }
    IsCfiDevice();
    return result;
}

}  // namespace Zqapi
