#pragma once
// Helpers of the MHAS tests: a capture of the library's log lines, bit strings written as text,
// and a check of an exception's type and message.

#include "Quillonview/mhas/mhaslog.h"
#include "Quillonview/mhas/mhaswriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace MhasTest {

using Bytes = std::vector<std::uint8_t>;

// Collects the library's log lines while it lives.
class LogCapture {
public:
    LogCapture()
    {
        mmt::setLogWriter([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { mmt::setLogWriter({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The part after "tag:level " of a line.
    static std::string Message(const std::string& line)
    {
        const std::size_t colon = line.find(':', 20);
        const std::size_t blank = line.find(' ', colon);
        return blank == std::string::npos ? std::string() : line.substr(blank + 1);
    }
    static std::string TagLevel(const std::string& line)
    {
        const std::size_t colon = line.find(':', 20);
        const std::size_t start = line.rfind(' ', colon) + 1;
        return line.substr(start, line.find(' ', colon) - start);
    }

    std::vector<std::string> lines;
};

// "101 0001" -> bytes, MSB first, blanks ignored, the last byte padded with zero bits.
inline Bytes FromBits(const std::string& bits)
{
    mmt::BitSink sink;
    for (const char c : bits) {
        if (c == '0' || c == '1') {
            sink.put(c == '1' ? 1 : 0, 1);
        }
    }
    return sink.bytes();
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Runs `action` and tells the type and message of what it threw ("none" when nothing).
template <typename Action>
std::string Thrown(Action&& action)
{
    try {
        action();
    } catch (const std::invalid_argument& error) {
        return std::string("invalid_argument: ") + error.what();
    } catch (const std::runtime_error& error) {
        return std::string("runtime_error: ") + error.what();
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
    return "none";
}

}  // namespace MhasTest
