/*
 * Turns UTF-16 text into printable ASCII for failure messages and builds byte vectors as test
 * input.
 */
#pragma once
// Helpers shared by the text decoder tests.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/os/Utf8.h"

namespace TextTest {

using Bytes = std::vector<std::uint8_t>;

// Readable failure output for wide text.
inline std::string Show(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // The longest form has four hex digits: eight characters and the terminating zero, so
            // nine of the twelve are used.
            char buf[12];
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes each char over as one byte, without converting the character set.
inline Bytes Ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace TextTest
