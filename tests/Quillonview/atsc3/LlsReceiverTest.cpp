/*
 * Feeds hand-built signalling payloads to the inflater and to LlsReceiver and checks the status,
 * the stored tables and the counters. The helpers compress a text, put a four-byte header before
 * it and, for signed multi-tables, wrap it as a length-prefixed entry. A receiver keeps its tables
 * and counters between calls, so the order of calls within a test matters: later steps rely on
 * what earlier ones stored. Input that is refused must leave the stored table in place and show up
 * in a counter.
 */
#include "Quillonview/atsc3/Inflate.h"
#include "Quillonview/atsc3/LowLevelSignaling.h"
#include "Quillonview/atsc3/ServiceRecord.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace LlsReceiverTestLocal {

using namespace Atsc3;
using Atsc3::Service;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses the whole text in one deflate call. The checks are EXPECT and not ASSERT because
// ASSERT returns without a value, which a function returning Bytes can't do.
Bytes Gzip(const std::string& text)
{
    z_stream stream{};
    // Window bits 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
    // and trailer instead of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // Z_FINISH reaches Z_STREAM_END in a single call only when the output has room for everything,
    // hence the bound taken after initialisation and some bytes to spare.
    Bytes out(deflateBound(&stream, text.size()) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer down from the bound to the bytes really written; otherwise the stream would
    // be followed by zeros.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The table starts after four header bytes, the first of which is the table id. Byte 2 stays zero
// from the vector's initialisation.
Bytes Lls(std::uint8_t tableId, const Bytes& table)
{
    Bytes payload(4 + table.size());
    payload[0] = tableId;
    payload[1] = 1;
    payload[3] = 1;
    std::copy(table.begin(), table.end(), payload.begin() + 4);
    return payload;
}

// A signed multi-table entry: id, version, 16-bit length, bytes.
void AddEntry(Bytes& out, std::uint8_t tableId, const Bytes& table, std::size_t announced = SIZE_MAX)
{
    // SIZE_MAX stands for the table's real size. Another value lets an entry announce more or
    // fewer bytes than it carries.
    const std::size_t length = announced == SIZE_MAX ? table.size() : announced;
    // The length goes high byte first: 300 bytes are written as 0x01 0x2C.
    out.insert(out.end(), {tableId, 7, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), table.begin(), table.end());
}

const std::string kSlt1 =
    "<SLT bsid=\"50\"><Service serviceId=\"1001\" serviceCategory=\"1\"><BroadcastSvcSignaling slsProtocol=\"2\" "
    "slsDestinationIpAddress=\"239.255.10.1\" slsDestinationUdpPort=\"51001\"/></Service></SLT>";
// Differs from kSlt1 in its service id, which is how the tests tell which of the two lists is
// stored.
const std::string kSlt2 =
    "<SLT bsid=\"50\"><Service serviceId=\"1002\" serviceCategory=\"1\"/></SLT>";
const std::string kTime = "<SystemTime currentUtcOffset=\"37\"/>";

}  // namespace

TEST(Inflate, StatusAndOutput)
{
    Bytes out;
    const Bytes good = Gzip(kTime);
    EXPECT_EQ(InflateGzip(good.data(), good.size(), out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), kTime);

    // Bytes after the end of the gzip stream are ignored. The same output vector is used again, so
    // the check also shows that a call replaces the old content rather than appending to it.
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    EXPECT_EQ(InflateGzip(trailing.data(), trailing.size(), out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), kTime);

    // Data that is not gzip gives status 0 and no output, so a caller can't take status 0 alone as
    // proof that there is a text.
    const Bytes plain(kTime.begin(), kTime.end());
    EXPECT_EQ(InflateGzip(plain.data(), plain.size(), out), 0);
    EXPECT_TRUE(out.empty());

    // Twelve bytes are the ten-byte gzip header and two bytes of data, so the input runs out
    // before the stream ends.
    const Bytes truncated(good.begin(), good.begin() + 12);
    EXPECT_EQ(InflateGzip(truncated.data(), truncated.size(), out), Z_BUF_ERROR);

    // Larger than the first 1024 bytes: grows by doubling.
    const std::string big(100000, 'x');
    // From 1024 bytes it takes seven doublings to hold the text: 1024 * 128 = 131072, while 65536
    // is still too small for 100000.
    const Bytes bigGzip = Gzip(big);
    EXPECT_EQ(InflateGzip(bigGzip.data(), bigGzip.size(), out), 0);
    EXPECT_EQ(out.size(), big.size());
    // Each inflated byte becomes one char16_t. A failed inflation, as in the next check, gives an
    // empty string instead of a status.
    EXPECT_EQ(InflateToWide(bigGzip.data(), bigGzip.size()), std::u16string(big.begin(), big.end()));
    EXPECT_EQ(InflateToWide(truncated.data(), truncated.size()), u"");
}

TEST(Inflate, OutputIsCapped)
{
    // About 17 MiB of zeros compress to some 17 KiB: refused, nothing kept.
    const Bytes bomb = Gzip(std::string(kMaxInflatedSize + 1024 * 1024, '\0'));
    // Shows that the compressed input is small, so the refusal has to come from the size of the
    // output.
    ASSERT_LT(bomb.size(), 64u * 1024);
    Bytes out;
    EXPECT_EQ(InflateGzip(bomb.data(), bomb.size(), out), kInflateTooLarge);
    EXPECT_TRUE(out.empty());

    LlsReceiver receiver;
    // Both temporaries live until the end of the full expression, so the pointer stays valid
    // during the call, and the size fits because both hold the same bytes.
    EXPECT_FALSE(receiver.HandleLlsPayload(Lls(3, bomb).data(), Lls(3, bomb).size()));
    EXPECT_EQ(receiver.GetCounters().tablesTooLarge, 1u);
    EXPECT_FALSE(receiver.Signaling().Table(3));
}

TEST(LlsReceiver, ServiceListChangesOnlyWhenDifferent)
{
    LlsReceiver receiver;
    const Bytes first = Lls(1, Gzip(kSlt1));
    EXPECT_TRUE(receiver.HandleLlsPayload(first.data(), first.size()));
    ASSERT_TRUE(receiver.Signaling().slt);
    EXPECT_EQ(receiver.Signaling().slt->services.at(0).serviceId, 1001);
    // The return value tells whether the service list changed, not whether the payload was valid:
    // the same list a second time gives false.
    EXPECT_FALSE(receiver.HandleLlsPayload(first.data(), first.size()));

    // Not taken: plain XML, a truncated stream, text that is no SLT. The current one stays.
    const Bytes plain = Lls(1, Bytes(kSlt2.begin(), kSlt2.end()));
    const Bytes gz = Gzip(kSlt2);
    // Half of the stream keeps the gzip header intact, so the failure comes while inflating.
    const Bytes truncated = Lls(1, Bytes(gz.begin(), gz.begin() + gz.size() / 2));
    const Bytes notSlt = Lls(1, Gzip(kTime));
    for (const Bytes* payload : {&plain, &truncated, &notSlt})
        EXPECT_FALSE(receiver.HandleLlsPayload(payload->data(), payload->size()));
    EXPECT_EQ(receiver.Signaling().slt->services.at(0).serviceId, 1001);
    // One for each of the three payloads above. The repeated but valid list was not counted as
    // rejected.
    EXPECT_EQ(receiver.GetCounters().tablesRejected, 3u);

    // Three bytes before the gzip stream are tolerated.
    Bytes padded = {0, 0, 0};
    padded.insert(padded.end(), gz.begin(), gz.end());
    const Bytes second = Lls(1, padded);
    EXPECT_TRUE(receiver.HandleLlsPayload(second.data(), second.size()));
    EXPECT_EQ(receiver.Signaling().slt->services.at(0).serviceId, 1002);
}

TEST(LlsReceiver, OtherTablesGoToTheirSlots)
{
    LlsReceiver receiver;
    const Bytes time = Lls(3, Gzip(kTime));
    // An id without a slot of its own is stored by the name of its root element, here Custom, and
    // not by the number 200.
    const Bytes other = Lls(200, Gzip("<Custom a=\"1\"><Child/></Custom>"));
    // Inflates without error but is not well-formed XML, so the failure comes from parsing.
    const Bytes broken = Lls(3, Gzip("<SystemTime"));
    receiver.HandleLlsPayload(time.data(), time.size());
    receiver.HandleLlsPayload(other.data(), other.size());
    receiver.HandleLlsPayload(broken.data(), broken.size());  // leaves the stored table
    const LowLevelSignaling& lls = receiver.Signaling();
    ASSERT_TRUE(lls.Table(3));
    EXPECT_EQ(lls.Table(3)->name, u"SystemTime");
    EXPECT_EQ(lls.Table(3)->attributes.at(0).second, u"37");
    ASSERT_EQ(lls.otherTables.count(u"Custom"), 1u);
    EXPECT_EQ(lls.otherTables.at(u"Custom").children.size(), 1u);

    // Clearing a copy leaves the receiver's own tables alone.
    LowLevelSignaling copy = lls;
    copy.Clear();
    EXPECT_FALSE(copy.Table(3));
    EXPECT_TRUE(copy.otherTables.empty());

    // One byte less than the four-byte header, so there is no table to look at and the payload
    // counts as malformed.
    const Bytes shortHeader = {3, 1, 0};
    receiver.HandleLlsPayload(shortHeader.data(), shortHeader.size());
    EXPECT_EQ(receiver.GetCounters().malformed, 1u);
}

// Entries are handled one after another, so a table before the damaged place is kept although the
// payload is counted as malformed.
TEST(LlsReceiver, SignedMultiTables)
{
    struct Case {
        const char* name;
        Bytes table;  // the 254 table after the LLS header
        bool slt;
        bool time;
        std::uint64_t malformed;
        std::uint64_t tooDeep;
    };
    const Bytes slt = Gzip(kSlt1);
    const Bytes time = Gzip(kTime);
    // Builds the content of a multi-table: the number of entries, the entries, a 16-bit signature
    // length and the signature bytes. A signature of 256 bytes is written as 0x01 0x00, so reading
    // just the low byte would give 0.
    auto multi = [](std::initializer_list<std::pair<std::uint8_t, Bytes>> entries, std::size_t signature) {
        Bytes out = {static_cast<std::uint8_t>(entries.size())};
        for (const auto& [id, bytes] : entries)
            AddEntry(out, id, bytes);
        out.insert(out.end(), {static_cast<std::uint8_t>(signature >> 8), static_cast<std::uint8_t>(signature)});
        out.insert(out.end(), signature, 0x5A);
        return out;
    };
    Bytes overrun = {2};
    AddEntry(overrun, 1, slt);
    // Announces ten bytes more than are left. The SLT before it is still taken, but this
    // SystemTime is not.
    AddEntry(overrun, 3, time, time.size() + 10);
    Bytes nested = multi({{1, slt}}, 4);
    // Starts at 1 because the innermost table is already one level. After kMaxMultiTableDepth - 1
    // wrappings the nesting is exactly at the limit, and the single wrapping below goes one past
    // it.
    for (int depth = 1; depth < kMaxMultiTableDepth; ++depth)
        nested = multi({{254, nested}}, 0);
    Bytes tooDeep = multi({{254, nested}}, 0);
    Bytes noSignature = multi({{1, slt}}, 0);
    // With no signature the table ends in two zero length bytes. Removing one leaves half a length
    // field behind an entry that is already complete.
    noSignature.resize(noSignature.size() - 1);

    const std::vector<Case> cases = {
        {"two tables and a signature", multi({{1, slt}, {3, time}}, 256), true, true, 0, 0},
        {"second length past the end", overrun, true, false, 1, 0},
        {"nested to the limit", nested, true, false, 0, 0},
        {"nested past the limit", tooDeep, false, false, 0, 1},
        {"signature length cut", noSignature, true, false, 1, 0},
        {"empty", {}, false, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new receiver for each case starts the counters at zero and makes any SLT a change, so
        // one expected flag serves for both the return value and the stored list.
        LlsReceiver receiver;
        const Bytes payload = Lls(254, c.table);
        EXPECT_EQ(receiver.HandleLlsPayload(payload.data(), payload.size()), c.slt);
        EXPECT_EQ(receiver.Signaling().slt.has_value(), c.slt);
        EXPECT_EQ(receiver.Signaling().Table(3).has_value(), c.time);
        EXPECT_EQ(receiver.GetCounters().malformed, c.malformed);
        EXPECT_EQ(receiver.GetCounters().nestingTooDeep, c.tooDeep);
    }
}

TEST(LlsReceiver, LinkMappingReplacesThePrevious)
{
    LlsReceiver receiver;
    // One pipe with id 1 and no flows. The table below has two pipes, so the pipe count tells
    // which one is stored.
    const Bytes one = {0x00, 0x04, 0x00};
    const Bytes two = {0x04, 0x04, 0x00, 0x08, 0x00};
    EXPECT_TRUE(receiver.HandleLinkLayerSignaling(one.data(), one.size()));
    EXPECT_TRUE(receiver.HandleLinkLayerSignaling(two.data(), two.size()));
    ASSERT_TRUE(receiver.Signaling().linkMapping);
    EXPECT_EQ(receiver.Signaling().linkMapping->plps.size(), 2u);
    // The first three bytes still announce two pipes but hold one. The parse fails, and the table
    // stored before stays.
    EXPECT_FALSE(receiver.HandleLinkLayerSignaling(two.data(), 3));
    EXPECT_EQ(receiver.Signaling().linkMapping->plps.size(), 2u);
    EXPECT_EQ(receiver.GetCounters().lmtRejected, 1u);
}

TEST(LlsReceiver, LinkLayerSignalingByItsType)
{
    // A ROHC-U description table is noted, never read as a link mapping table; other types are
    // neither.
    LlsReceiver receiver;
    // A valid link mapping table on purpose: if it is not stored, that is due to the type passed
    // with it and not to its bytes.
    const Bytes lmt = {0x04, 0x04, 0x00, 0x08, 0x00};
    EXPECT_TRUE(receiver.HandleLinkLayerSignaling(LlsReceiver::kSignalingRohcU, lmt.data(), lmt.size()));
    EXPECT_TRUE(receiver.Signaling().rohcU);
    EXPECT_FALSE(receiver.Signaling().linkMapping);
    EXPECT_FALSE(receiver.HandleLinkLayerSignaling(0x03, lmt.data(), lmt.size()));
    EXPECT_FALSE(receiver.Signaling().linkMapping);
    // A type that is not handled returns false without counting as a rejected table.
    EXPECT_EQ(receiver.GetCounters().lmtRejected, 0u);
    EXPECT_TRUE(receiver.HandleLinkLayerSignaling(LlsReceiver::kSignalingLmt, lmt.data(), lmt.size()));
    ASSERT_TRUE(receiver.Signaling().linkMapping);
    // Signaling() gives access to the receiver's own state, so this clears the receiver itself and
    // with it the noted ROHC-U table.
    receiver.Signaling().Clear();
    EXPECT_FALSE(receiver.Signaling().rohcU);
}

}  // namespace LlsReceiverTestLocal
