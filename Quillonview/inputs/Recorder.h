#pragma once
// Writes the input to a transport-stream file: the first write skips to the first packet start,
// every write stores whole packets, and the rest waits at read point 2 for the next write.
// A write that fails (a full disk) ends the recording at once instead of holding read point 2;
// the caller reports it.

#include <cstdint>
#include <string>
#include <string_view>

class Recorder {
public:
    Recorder() = default;
    virtual ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Closes a recording in progress and opens the path for writing, truncating. False when the
    // path is empty or the file cannot be opened.
    bool Start(std::u16string_view path);
    // Closes the file; answers the bytes written.
    uint64_t Stop();
    bool IsOpen() const { return m_open; }
    uint64_t GetBytesWritten() const { return m_bytesWritten; }

    // Consumes from the block: the bytes skipped before the first packet start plus the whole
    // packets written; -1 when not recording. When the file refuses the bytes, the recording
    // ends and the whole block counts as consumed (see TakeFailure).
    int64_t Write(const uint8_t* data, size_t length);

    // True once after a write failure ended the recording; the text says why.
    bool TakeFailure(std::u16string& text);

private:
    void CloseFile();

    int m_fd = -1;
    bool m_open = false;
    uint64_t m_bytesWritten = 0;
    bool m_searchSync = true;
    bool m_wholePackets = true;
    uint32_t m_packetSize = 188;
    bool m_failed = false;
    std::u16string m_failureText;
};
