#pragma once
// A transport-stream file as an input: probed at open, delivered at the stream's own bit rate
// (or a rate the operator selects) and played in a loop from its first packet.

#include "Quillonview/inputs/Adapter.h"
#include "Quillonview/inputs/AdapterDescription.h"
#include "Quillonview/inputs/TickClock.h"

#include <cstdio>

class AdapterFile : public Adapter {
public:
    explicit AdapterFile(TickSource ticks = SteadyTickMs);
    ~AdapterFile() override;

    // 4096 for a URL that is not a file URL or a file that cannot be opened; an empty path opens
    // an adapter that delivers nothing.
    int32_t Open(std::u16string_view sourceUrl) override;
    void Close() override;
    // The bytes the pacing allows now and not yet read.
    bool GetAvailable(uint32_t& bytes) override;
    bool GetLockState(int32_t& lock, int32_t& second) override;
    bool GetRate(uint32_t& bitsPerSecond) override;
    bool IsOpen() const override { return m_file != nullptr || m_noFile; }
    // Reads count bytes, going on at the start offset when the end offset is reached.
    bool Read(uint8_t* destination, uint32_t count) override;
    // The wanted rate in bit/s; below 1 selects the probed rate. changed: it differs from the
    // last selection.
    bool SetFileParams(int32_t rate, bool& changed) override;
    bool Start() override;
    bool Stop() override { return IsOpen(); }
    // Every return to the start offset is a seam, however many passes a read spans.
    bool TakeLoopSeam(uint64_t& bytesSince) override;

    const DescriptionFile& GetDescription() const { return m_description; }
    uint64_t GetBytesRead() const { return m_bytesRead; }
    // Position in the loop, 0 to 1 (0 when the loop is empty).
    double GetPosition() const;

private:
    uint32_t EffectiveRate() const;

    TickSource m_ticks;
    int32_t m_selectedRate = -1;
    std::FILE* m_file = nullptr;
    bool m_noFile = false;
    DescriptionFile m_description;
    uint64_t m_bytesRead = 0;
    // The file offset the next read starts at; reads go straight to the file (no stdio buffer, no
    // position query per read).
    uint64_t m_offset = 0;
    uint64_t m_pacingTick = 0;
    uint32_t m_currentRate = 0;
    uint32_t m_defaultRate = 0;
    uint64_t m_allowed = 0;
    // The seams taken since start (the loop started again after 1, 2, ... loops' bytes).
    uint64_t m_seamsTaken = 0;
};
