// Random bytes into every text decoder: no crash, no read outside the input (the sanitizers
// watch), and the output limits hold. Each loop runs a fixed seed for at least kMinimumRounds
// rounds, and then for as long as its time allows, so that a loaded machine still checks as many.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

#include "Quillonview/tabledecoder/AribText.h"
#include "Quillonview/tabledecoder/AtscMultipleString.h"
#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/IsoNames.h"
#include "Quillonview/tabledecoder/text/TextTestUtil.h"

namespace TextFuzzTestLocal {

using namespace TableDecoder;
using namespace TextTest;

namespace {

class Fuzzer {
public:
    explicit Fuzzer(std::uint32_t seed) : m_random(seed) {}

    static constexpr int kMinimumRounds = 150;

    bool Running() {
        ++m_rounds;
        return m_rounds <= kMinimumRounds ||
               std::chrono::steady_clock::now() - m_start < std::chrono::milliseconds(400);
    }

    int Next(int below) { return static_cast<int>(m_random() % static_cast<std::uint32_t>(below)); }

    // Random bytes; half the time drawn from the given alphabet so that escapes and shifts meet.
    Bytes Data(std::size_t maxSize, const Bytes& alphabet = {}) {
        Bytes data(static_cast<std::size_t>(Next(static_cast<int>(maxSize) + 1)));
        const bool fromAlphabet = !alphabet.empty() && Next(2) == 0;
        for (std::uint8_t& b : data) {
            b = fromAlphabet && Next(3) != 0 ? alphabet[static_cast<std::size_t>(Next(static_cast<int>(alphabet.size())))]
                                             : static_cast<std::uint8_t>(Next(256));
        }
        return data;
    }

private:
    std::mt19937 m_random;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_rounds = 0;
};

// Copies the bytes into an allocation of exactly their size, so that a read past the end is
// caught by the address sanitizer.
std::unique_ptr<std::uint8_t[]> Exact(const Bytes& data) {
    auto copy = std::make_unique<std::uint8_t[]>(data.size());
    std::copy(data.begin(), data.end(), copy.get());
    return copy;
}

}  // namespace

TEST(TextFuzz, DvbTextAllTables) {
    Fuzzer f(0x5eed0001);
    const Bytes alphabet{0x00, 0x05, 0x10, 0x11, 0x15, 0x1F, 0xC1, 0xC2, 0xCF, 0xE0, 0x8A, 0x1B, 0x24, 0x0E, 0x19, 'a'};
    while (f.Running()) {
        const Bytes data = f.Data(600, alphabet);
        const auto bytes = Exact(data);
        const std::uint32_t table = static_cast<std::uint32_t>(f.Next(25));
        const std::u16string text = DecodeDvbText(bytes.get(), static_cast<std::int32_t>(data.size()), table);
        if (table != kCharTableArib) {
            ASSERT_LE(text.size(), 256u);
        }
        ASSERT_EQ(text.find(u'\0'), std::u16string::npos);
    }
}

TEST(TextFuzz, AribText) {
    Fuzzer f(0x5eed0002);
    const Bytes alphabet{0x1B, 0x24, 0x28, 0x29, 0x2A, 0x2B, 0x30, 0x31, 0x36, 0x39, 0x3B, 0x42, 0x49, 0x4A,
                         0x0E, 0x0F, 0x19, 0x1D, 0x6E, 0x6F, 0x7C, 0x7D, 0x7E, 0x7A, 0x56, 0x21, 0xA4, 0x20};
    while (f.Running()) {
        const Bytes data = f.Data(1200, alphabet);
        const auto bytes = Exact(data);
        const std::u16string text = Arib2Unicode::Decode(bytes.get(), static_cast<std::int32_t>(data.size()));
        ASSERT_LE(text.size(), 514u);
    }
}

TEST(TextFuzz, AtscSegments) {
    Fuzzer f(0x5eed0003);
    while (f.Running()) {
        const Bytes data = f.Data(300);
        const auto bytes = Exact(data);
        const std::int32_t type = f.Next(4);
        const std::int32_t mode = f.Next(3) == 0 ? 0xFF : f.Next(0x40);
        const std::u16string text = AtscHuffmanEncoding().DecodeSegment(type, mode, bytes.get(), data.size());
        if (type == 0 && (mode == 0xFF || mode == 0x00)) {
            ASSERT_EQ(text.size(), data.size());
        }
        // Each character takes at least one bit.
        ASSERT_LE(text.size(), std::max<std::size_t>(data.size() * 8, 40));
    }
}

TEST(TextFuzz, IsoNames) {
    Fuzzer f(0x5eed0004);
    while (f.Running()) {
        const std::uint32_t code = static_cast<std::uint32_t>(f.Next(1 << 24));
        const std::u16string text = CodeToText(code);
        ASSERT_LE(text.size(), 3u);
        ASSERT_FALSE(ISO639Decoder::GetName(text).empty());
        ASSERT_FALSE(ISO3166Decoder::GetName(text).empty());
    }
}

}  // namespace TextFuzzTestLocal
