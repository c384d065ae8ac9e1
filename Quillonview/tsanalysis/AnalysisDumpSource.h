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

// A file read in place: mapped into memory, so that the analysis reads the bytes where the
// system holds them, with no copy. The pages a view is about to cover are mapped in ahead in a
// few steps of their own (not one fault per page), and those behind the last view are let go,
// so that the process holds only a few megabytes of the file at any time. Where the file cannot
// be mapped it is read through the operating system in the caller's chunks. The file must not
// shrink while it is open.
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
    bool HasViews() const override { return m_map != nullptr; }
    const std::uint8_t* View(std::uint64_t offset, std::size_t& length) override;

    // Whether opening, a read or a rewind failed, and why (the system's text).
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The steps in which pages are mapped in ahead of a view and let go behind it.
    static constexpr std::uint64_t kMapStep = 2 << 20;

private:
    void Release(std::uint64_t from, std::uint64_t to);

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_error;
    const std::uint8_t* m_map = nullptr;
    std::uint64_t m_held = 0;     // pages from here ...
    std::uint64_t m_mapped = 0;   // ... to here are mapped in
};

// Another source read ahead on a thread of its own, a block at a time into a few blocks of memory,
// while the caller works on the bytes before them: reading costs the caller a copy from memory
// the reader has just filled (still in the processor's cache) instead of the system call. The
// other source is touched only by that thread while it runs; Stop ends it (the destructor too),
// after which the other source may be asked why it failed.
class AnalysisDumpReadAhead final : public IAnalysisDumpSource {
public:
    static constexpr std::size_t kBlockSize = 1 << 20;
    static constexpr std::size_t kBlocks = 4;

    explicit AnalysisDumpReadAhead(IAnalysisDumpSource& source, std::size_t blockSize = kBlockSize,
                                   std::size_t blocks = kBlocks);
    AnalysisDumpReadAhead(const AnalysisDumpReadAhead&) = delete;
    AnalysisDumpReadAhead& operator=(const AnalysisDumpReadAhead&) = delete;
    ~AnalysisDumpReadAhead() override;

    std::uint64_t Size() const override { return m_source.Size(); }
    // Ends the reading ahead, rewinds the other source and starts reading it ahead again.
    bool Rewind() override;
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    void Stop();

private:
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t length = 0;
    };

    void Start();
    void Run();

    IAnalysisDumpSource& m_source;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Block> m_blocks;   // a ring: m_filled blocks from m_first on hold bytes
    std::size_t m_first = 0;
    std::size_t m_filled = 0;
    std::size_t m_taken = 0;       // bytes of the first block handed out already
    bool m_ended = false;          // the other source gave its last byte
    bool m_stop = false;
    bool m_started = false;        // read ahead since the last Rewind
    std::thread m_thread;
};
