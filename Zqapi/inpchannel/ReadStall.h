#pragma once
// The blocking read of a receive channel, held once: a read waits for its bytes while they come,
// and ends with ZQAPI_E_TIMEOUT when nothing has come for the channel's stall time, or at once
// when reception is stopped, so that a stopped or silent input never holds the caller.
//
// ReadStall watches the progress of one read: Note(level) takes the level that moves while data
// arrives (the FIFO's load, or the bytes read so far) and answers false once that level has not
// changed for the stall time. AwaitLoad polls a load query until the FIFO holds what a piece
// needs (what is there is taken even after reception stopped); ReadInPieces reads a count at once
// when the FIFO holds it, else in pieces of at most a given size, each once the FIFO holds it.
// The caller's operations:
//   load(std::int32_t& bytes) -> ZQAPI_RESULT    the bytes the FIFO holds (a failure ends the read)
//   copy(std::uint8_t* to, std::int32_t n) -> ZQAPI_RESULT   takes n bytes out of the FIFO
//   running() -> bool                            false: reception is stopped, nothing will come

#include "Zqapi/public/ZqResult.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace Zqapi {

class ReadStall {
public:
    explicit ReadStall(int stallMs, int pollMs = 5) : m_stall(stallMs), m_poll(pollMs) {}

    // False once `level` has stayed the same for the stall time.
    bool Note(std::int64_t level)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!m_seen || level != m_level) {
            m_seen = true;
            m_level = level;
            m_since = now;
            return true;
        }
        return now - m_since <= m_stall;
    }
    // A piece was taken: the next level starts a new count.
    void Progressed() { m_seen = false; }
    void Pause() const { std::this_thread::sleep_for(m_poll); }

    template <class Load, class Running>
    ZQAPI_RESULT AwaitLoad(std::int32_t want, Load&& load, Running&& running)
    {
        for (;;) {
            std::int32_t bytes = 0;
            const ZQAPI_RESULT r = load(bytes);
            if (ZqFailed(r)) return r;
            if (bytes >= want) return ZQAPI_OK;
            if (!running() || !Note(bytes)) return ZQAPI_E_TIMEOUT;
            Pause();
        }
    }

    // What the FIFO already holds is taken at once, whatever the piece size.
    template <class Load, class Copy, class Running>
    ZQAPI_RESULT ReadInPieces(std::uint8_t* buffer, std::int32_t count, std::int32_t piece, Load&& load, Copy&& copy,
                              Running&& running)
    {
        std::int32_t bytes = 0;
        ZQAPI_RESULT first = load(bytes);
        if (ZqFailed(first)) return first;
        if (bytes >= count) return copy(buffer, count);
        while (count > 0) {
            const std::int32_t n = std::min(count, piece);
            ZQAPI_RESULT r = AwaitLoad(n, load, running);
            if (ZqFailed(r)) return r;
            r = copy(buffer, n);
            if (ZqFailed(r)) return r;
            Progressed();
            buffer += n;
            count -= n;
        }
        return ZQAPI_OK;
    }

private:
    const std::chrono::milliseconds m_stall;
    const std::chrono::milliseconds m_poll;
    bool m_seen = false;
    std::int64_t m_level = 0;
    std::chrono::steady_clock::time_point m_since{};
};

}  // namespace Zqapi
