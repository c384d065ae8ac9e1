#pragma once
// Cuts a Dolby elementary stream, received in samples whose boundaries need not match its
// frames, into whole sync frames, each with the time stamp of the sample it began in.
//
// A frame is handed out only when the next frame's sync word sits exactly behind it (with eight
// bytes of that frame present), so the last frame of a stream waits for more data. The time
// stamps of frames still to be handed out wait in a queue; bytes of a sample whose frame began
// earlier keep only the newest pending stamp.

#include <cstdint>
#include <deque>
#include <vector>

class FrameSplitter {
public:
    static constexpr std::int32_t kBufferSize = 0x80000;
    static constexpr std::int64_t kNoStamp = -1;

    FrameSplitter();
    virtual ~FrameSplitter() = default;
    FrameSplitter(const FrameSplitter&) = delete;
    FrameSplitter& operator=(const FrameSplitter&) = delete;

    // Appends bytes with their sample's time stamp (100 ns, kNoStamp for none). More than the
    // buffer holds drops everything held first.
    void Push(const std::uint8_t* bytes, std::int32_t length, std::int64_t timeStamp);
    // Copies the next confirmed frame into `destination`: its length; 0 when none is complete
    // yet (or it does not fit); -1 when the frame's successor does not start right behind it.
    std::int32_t GetFrame(std::uint8_t* destination, std::int32_t size, std::int64_t* timeStamp);
    // Forgets every byte and stamp held.
    void Reset();

    // The first sync frame at or after *searchPosition (written back as the search advances)
    // and its length (-1 when its header gives none); -1 when there is none.
    virtual std::int32_t FindFrame(std::int32_t* searchPosition, std::int32_t* frameLength) = 0;
    // A sync word starts at `position` and its second byte is held.
    virtual bool IsSync(std::int32_t position) = 0;

    std::int32_t Fill() const { return m_fill; }
    std::size_t PendingStamps() const { return m_timeStamps.size(); }

protected:
    std::vector<std::uint8_t> m_buffer;
    std::int32_t m_fill = 0;
    std::int32_t m_frameLength = -1;
    std::int32_t m_searchPosition = 0;
    std::deque<std::int64_t> m_timeStamps;
};

// AC-3 and E-AC-3 sync frames (0x0B77), told apart by their bit-stream identifier.
class FrameSplitterDdp final : public FrameSplitter {
public:
    std::int32_t FindFrame(std::int32_t* searchPosition, std::int32_t* frameLength) override;
    bool IsSync(std::int32_t position) override;
    // The length of the frame whose header starts at `header` (six bytes): -1 for an AC-3 header
    // with an invalid size code, 0 for a bit-stream identifier that is neither.
    static std::int32_t FrameLength(const std::uint8_t* header);
};

// AC-4 sync frames (0xAC40, or 0xAC41 with a CRC word).
class FrameSplitterAc4 final : public FrameSplitter {
public:
    std::int32_t FindFrame(std::int32_t* searchPosition, std::int32_t* frameLength) override;
    bool IsSync(std::int32_t position) override;
    // The length of the sync frame whose header starts at `header` (seven bytes).
    static std::int32_t FrameLength(const std::uint8_t* header);
};
