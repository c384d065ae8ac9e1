// Random and truncated input through every reader: nothing may read out of bounds (the sanitizers
// watch), and a cut table is never taken as whole.

#include "Quillonview/atsc3/AlpPacket.h"
#include "Quillonview/atsc3/LinkMappingTable.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace HostileDataTestLocal {

using namespace Atsc3;
using Atsc3::Service;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Gzip(const std::string& text)
{
    // compressBound allows for the zlib wrapper; the spare 64 bytes leave room for the larger gzip
    // one, so a single deflate call can finish.
    Bytes out(compressBound(static_cast<uLong>(text.size())) + 64);
    z_stream stream{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip header
    // and trailer.
    deflateInit2(&stream, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace

TEST(HostileData, RandomBytesNeverEscapeTheReaders)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    // One receiver takes all the rounds, so whatever state a bad payload leaves behind meets the
    // next one.
    LlsReceiver receiver;
    int alpAccepted = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes(random() % 64);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        if (IsAlpPacket(bytes.data(), bytes.size()))
            ++alpAccepted;
        try {
            // Rejection by invalid_argument is an accepted outcome; another exception type would
            // fail the test.
            ParseLinkMappingTable(bytes.data(), bytes.size());
        } catch (const std::invalid_argument&) {
        }
        if (!bytes.empty() && i % 2 == 0)
            bytes[0] = 254;  // half of them as signed multi-tables
        receiver.HandleLlsPayload(bytes.data(), bytes.size());
        receiver.HandleLinkLayerSignaling(bytes.data(), bytes.size());
    }
    // Empty payloads count as well, and the link-layer calls do not add to this counter.
    EXPECT_EQ(receiver.GetCounters().datagrams, 20000u);
    EXPECT_FALSE(receiver.Signaling().slt);  // random bytes are no gzip SLT
    EXPECT_GT(alpAccepted, 0);               // some random headers are consistent by chance
}

TEST(HostileData, EveryCutOfASignedMultiTableIsCaught)
{
    const Bytes slt = Gzip("<SLT bsid=\"1\"><Service serviceId=\"5\"/></SLT>");
    // Nine bytes precede the SLT, the last two holding its size, high byte first.
    Bytes payload = {254, 1, 0, 1, 1, 1, 0, static_cast<std::uint8_t>(slt.size() >> 8),
                     static_cast<std::uint8_t>(slt.size())};
    payload.insert(payload.end(), slt.begin(), slt.end());
    payload.insert(payload.end(), {0x00, 0x02, 0xAA, 0xBB});
    const std::size_t sltEnd = 9 + slt.size();
    for (std::size_t n = 0; n <= payload.size(); ++n) {
        SCOPED_TRACE(n);
        // A fresh receiver for each cut, or an SLT found at one length would still be there at the
        // next.
        LlsReceiver receiver;
        // Copied to its exact size, so that a read past the cut leaves the buffer and the
        // sanitizer can see it.
        const Bytes cut(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n));
        receiver.HandleLlsPayload(cut.data(), cut.size());
        // The SLT counts as soon as its own bytes are complete, even with the four bytes after it
        // missing. For n from sltEnd to sltEnd + 3 it is therefore present while the payload is
        // still counted as malformed.
        EXPECT_EQ(receiver.Signaling().slt.has_value(), n >= sltEnd);
        EXPECT_EQ(receiver.GetCounters().malformed, n < payload.size() ? 1u : 0u);
    }
}

TEST(HostileData, DeepNestingIsCutOff)
{
    // A thousand signed multi-tables, each inside the one before: handled without recursion beyond
    // the cap.
    Bytes table = {0};
    for (int i = 0; i < 1000; ++i) {
        // Each round adds 5 bytes in front and 2 behind, so the table grows from 1 byte to 7001
        // and its size always fits the two length bytes.
        Bytes outer = {1, 254, 0, static_cast<std::uint8_t>(table.size() >> 8), static_cast<std::uint8_t>(table.size())};
        outer.insert(outer.end(), table.begin(), table.end());
        outer.insert(outer.end(), {0, 0});
        table = std::move(outer);
    }
    Bytes payload = {254, 1, 0, 1};
    payload.insert(payload.end(), table.begin(), table.end());
    LlsReceiver receiver;
    receiver.HandleLlsPayload(payload.data(), payload.size());
    // The cap is reported once for the whole payload, and apart from malformed, because every
    // length in it is consistent.
    EXPECT_EQ(receiver.GetCounters().nestingTooDeep, 1u);
    EXPECT_EQ(receiver.GetCounters().malformed, 0u);
}

}  // namespace HostileDataTestLocal
