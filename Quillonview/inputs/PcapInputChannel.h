#pragma once
// Replay of a classic capture file, paced by its time stamps and looped endlessly.

#include "Quillonview/inputs/CaptureInputChannel.h"
#include "Quillonview/inputs/PcapFileReader.h"

class PcapInputChannel : public CaptureInputChannel {
public:
    // Opens the file and reads its first packet; a file that does not open delivers nothing.
    explicit PcapInputChannel(const std::u16string& path, NanosecondClock clock = SteadyNanoseconds);

    const PcapFileReader& GetReader() const { return m_reader; }

protected:
    bool ReportsReceiverValues() const override { return true; }
    bool ReaderCanRead() const override { return m_reader.CanRead(); }
    bool ReaderIsOpen() const override { return m_reader.IsOpen(); }
    bool ReaderNext(CapturedPacket& packet) override;
    void ReaderRewind() override { m_reader.Rewind(); }
    uint64_t ReaderPosition() const override { return m_reader.GetPosition(); }
    uint64_t ReaderSize() const override { return m_reader.GetFileSize(); }
    std::string ReaderDamage() const override;
    // Whole milliseconds of the first packet.
    uint64_t TimeBase(const CapturedPacket& first) const override { return first.timeNs / 1000000 * 1000000; }

private:
    PcapFileReader m_reader;
};
