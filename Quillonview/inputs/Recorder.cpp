/*
 * Appends packet bytes from successive input blocks to a file and tells the caller how much of
 * each block is used up. Start resets the recording state, and Write finds the packet spacing once
 * before it appends. A failure stays pending until TakeFailure fetches it or the next successful
 * Start clears it.
 */
#include "Quillonview/inputs/Recorder.h"

#include "platform/os/Utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Recorder::~Recorder()
{
    CloseFile();
}

void Recorder::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 stored, a second call, such as the destructor's after Stop, closes nothing.
    m_fd = -1;
    m_open = false;
}

bool Recorder::Start(std::u16string_view path)
{
    CloseFile();
    if (path.empty())
        return false;
    m_fd = ::open(Platform::Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    m_open = true;
    m_bytesWritten = 0;
    m_searchSync = true;
    m_packetSize = 188;
    m_failed = false;
    m_failureText.clear();
    return true;
}

uint64_t Recorder::Stop()
{
    CloseFile();
    return m_bytesWritten;
}

int64_t Recorder::Write(const uint8_t* data, size_t length)
{
    if (!m_open)
        return -1;
    size_t skipped = 0;
    if (m_searchSync && m_wholePackets) {
        bool found = false;
        if (data != nullptr && length > 816) {
            // The 816-byte margin keeps the probes inside the block: with 1000 bytes, i ends at
            // 183 and the farthest read is at 795.
            for (size_t i = 0; i < length - 816 && !found; ++i) {
                if (data[i] != 0x47)
                    continue;
                if (data[i + 188] == 0x47 && data[i + 376] == 0x47 && data[i + 564] == 0x47) {
                    m_packetSize = 188;
                    found = true;
                } else if (data[i + 204] == 0x47 && data[i + 408] == 0x47 && data[i + 612] == 0x47) {
                    m_packetSize = 204;
                    found = true;
                }
                if (found)
                    skipped = i;
            }
        }
        // The search runs once per recording; without a match, packets are counted from the
        // block's first byte.
        if (!found)
            m_packetSize = 188;
        m_searchSync = false;
    }
    size_t count = length - skipped;
    // With 1000 bytes, 10 skipped and 188-byte packets, 990 is cut to 940; the call answers 950
    // and the last 50 must lead the next block.
    if (m_wholePackets)
        count -= count % m_packetSize;
    const uint8_t* p = data + skipped;
    size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, p + written, count - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The file takes no more (a full disk, a lost share): end the recording rather than hold
        // the bytes at read point 2, which would hold back the writer and the analysis.
        const int error = n < 0 ? errno : ENOSPC;
        m_bytesWritten += written;
        CloseFile();
        m_failed = true;
        m_failureText = u"ERROR: Recording stopped, the file cannot be written: " +
                        Platform::Utf8ToUtf16(std::strerror(error));
        return static_cast<int64_t>(length);
    }
    m_bytesWritten += written;
    return static_cast<int64_t>(skipped + written);
}

bool Recorder::TakeFailure(std::u16string& text)
{
    if (!m_failed)
        return false;
    m_failed = false;
    text = m_failureText;
    return true;
}
