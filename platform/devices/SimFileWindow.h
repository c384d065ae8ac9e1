#pragma once
// A simulated input file read through a window of its bytes: a port plays a recording of any size
// without holding it in memory. Reads ahead of the last position are served from the window;
// a position outside it refills the window from there (one read per window for a port that plays
// its file in order, looping included).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Platform::Devices {

class SimFileWindow {
public:
    static constexpr std::size_t kDefaultWindow = 1u << 20;

    explicit SimFileWindow(std::size_t window = kDefaultWindow) : m_window(window) {}

    // Opens the file; false when it cannot be read. Its size is taken now.
    bool Open(const std::string& path);
    std::uint64_t Size() const { return m_size; }
    // The `length` bytes at `offset` (at most the window's size), or null when they lie past the
    // end of the file or cannot be read (a file cut short after it was opened).
    const std::uint8_t* At(std::uint64_t offset, std::size_t length);
    // Reads from the file so far (a test sees that playing in order reads each window once).
    std::uint64_t Refills() const { return m_refills; }

private:
    const std::size_t m_window;
    std::ifstream m_file;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_first = 0;  // file offset of m_bytes[0]
    std::uint64_t m_refills = 0;
};

}  // namespace Platform::Devices
