#pragma once
// Replay of a pcapng capture, paced by its time stamps (nanoseconds or microseconds, as each
// interface declares) and looped endlessly.

#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/PcapNgFileReader.h"

class PcapNgInputChannel : public CaptureInputChannel {
public:
    explicit PcapNgInputChannel(const std::u16string& path, NanosecondClock clock = SteadyNanoseconds);

    const PcapNgFileReader& GetReader() const { return m_reader; }

protected:
    bool ReportsReceiverValues() const override { return false; }
    bool ReaderCanRead() const override { return m_reader.CanRead(); }
    bool ReaderIsOpen() const override { return m_reader.IsOpen(); }
    bool ReaderNext(CapturedPacket& packet) override;
    void ReaderRewind() override { m_reader.Rewind(); }
    uint64_t ReaderPosition() const override { return m_reader.GetPosition(); }
    uint64_t ReaderSize() const override { return m_reader.GetFileSize(); }
    std::string ReaderDamage() const override;
    uint64_t TimeBase(const CapturedPacket& first) const override { return first.timeNs; }

private:
    PcapNgFileReader m_reader;
};

// The capture channel for a file: pcapng when the file name's extension is exactly ".pcapng"
// (letter case counts), classic otherwise.
bool IsPcapNgPath(std::u16string_view path);
