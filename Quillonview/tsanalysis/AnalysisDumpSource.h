#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where a whole-file analysis reads its bytes: in order from the first byte, as many times over
// as the analysis needs (a scan for the rate, then the analysis itself), in chunks of the
// caller's size, so that nothing ever holds the whole file.
class IAnalysisDumpSource {
public:
    virtual ~IAnalysisDumpSource() = default;
    // The number of bytes the source holds.
    virtual std::uint64_t Size() const = 0;
    // Back to the first byte; false when that failed (the source then reads nothing more).
    virtual bool Rewind() = 0;
    // Up to `size` bytes into `buffer`; fewer only at the end or after a failure.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;
    // Whether View gives the bytes in place, so that the analysis copies nothing.
    virtual bool HasViews() const { return false; }
    // Up to `length` bytes from `offset` in place, valid until the next call; `length` becomes
    // what there is (0 at the end or after a failure).
    virtual const std::uint8_t* View(std::uint64_t offset, std::size_t& length)
    {
        (void)offset;
        length = 0;
        return nullptr;
    }
};

// Bytes held in memory (the golden tests, and callers that have the stream already).
class AnalysisDumpMemory final : public IAnalysisDumpSource {
public:
    AnalysisDumpMemory(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    explicit AnalysisDumpMemory(const std::vector<std::uint8_t>& bytes) : AnalysisDumpMemory(bytes.data(), bytes.size()) {}

    std::uint64_t Size() const override { return m_size; }
    bool Rewind() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    bool HasViews() const override { return true; }
    const std::uint8_t* View(std::uint64_t offset, std::size_t& length) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

// A file read through the operating system in the caller's chunks, with no buffer of its own.
class AnalysisDumpFile final : public IAnalysisDumpSource {
public:
    AnalysisDumpFile() = default;
    AnalysisDumpFile(const AnalysisDumpFile&) = delete;
    AnalysisDumpFile& operator=(const AnalysisDumpFile&) = delete;
    ~AnalysisDumpFile() override;

    // Opens a regular file for reading; false with the reason in Error() otherwise.
    bool Open(const std::string& path);

    std::uint64_t Size() const override { return m_size; }
    bool Rewind() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

    // Whether opening, a read or a rewind failed, and why (the system's text).
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_error;
};

// Another source read ahead on a thread of its own, a block at a time, into a ring of memory,
// while the caller works on the bytes before them. The ring is mapped twice in a row, so that
// any run of its bytes lies in one piece: the caller's views are the bytes where the reader put
// them, and the only copy is the system's, on the reader's thread. Where the ring cannot be
// mapped so, Read copies from it and there are no views. The other source is touched only by
// that thread while it runs; Stop ends it (the destructor too), after which the other source
// may be asked why it failed.
class AnalysisDumpReadAhead final : public IAnalysisDumpSource {
public:
    static constexpr std::size_t kBlockSize = 1 << 20;
    static constexpr std::size_t kBlocks = 4;

    // At most `blocks` blocks of `blockSize` bytes are held ahead of the caller.
    explicit AnalysisDumpReadAhead(IAnalysisDumpSource& source, std::size_t blockSize = kBlockSize,
                                   std::size_t blocks = kBlocks);
    AnalysisDumpReadAhead(const AnalysisDumpReadAhead&) = delete;
    AnalysisDumpReadAhead& operator=(const AnalysisDumpReadAhead&) = delete;
    ~AnalysisDumpReadAhead() override;

    std::uint64_t Size() const override { return m_source.Size(); }
    // Ends the reading ahead, rewinds the other source and starts reading it ahead again.
    bool Rewind() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    bool HasViews() const override { return m_mirrored; }
    // Waits for the reader. Views move forward: what lies before `offset` goes back to the
    // reader. A view holds at most MaxView() bytes.
    const std::uint8_t* View(std::uint64_t offset, std::size_t& length) override;
    std::size_t MaxView() const { return m_capacity - m_blockSize; }
    void Stop();

private:
    void Start();
    void Run();

    IAnalysisDumpSource& m_source;
    std::size_t m_blockSize;
    std::size_t m_capacity;          // the bytes held ahead, at most
    std::size_t m_ringSize = 0;      // the ring's memory, whole pages, at least m_capacity
    std::uint8_t* m_ring = nullptr;  // stream offset x lies at x % m_ringSize
    bool m_mirrored = false;         // the ring is mapped a second time right after itself
    std::vector<std::uint8_t> m_plain;   // the ring where it could not be mapped twice
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_filled = 0;      // the reader has put the stream's bytes up to here
    std::uint64_t m_taken = 0;       // the caller gave back the bytes before this
    bool m_ended = false;            // the other source gave its last byte
    bool m_stop = false;
    bool m_started = false;          // read ahead since the last Rewind
    std::thread m_thread;
};
