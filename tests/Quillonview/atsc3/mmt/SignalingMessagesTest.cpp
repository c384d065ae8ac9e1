/*
 * Checks the path of a signaling message from fragments to a parsed object. SignalingReassembler
 * joins the fragments of a packet_id, CreateSignalingMessage picks the class from the two-byte
 * message id, and the classes read their own fields, including nested location records and PA
 * tables. The tests build the bytes by hand and corrupt single lengths or counters. Unreadable
 * messages must throw, while broken fragment sequences quietly give a null result and must release
 * the memory they held.
 */
#include "Quillonview/atsc3/mmt/MpTable.h"
#include "Quillonview/atsc3/mmt/SignalingMessages.h"

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

namespace SignalingMessagesTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The most significant byte comes first, as in Be(0x8100, 2), which gives 81 00. The count must
// stay within 8 because of the shift.
Bytes Be(std::uint64_t value, int bytes)
{
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return b;
}

// An ATSC 3.0 message whose length field counts `trailing` bytes beyond the content.
Bytes Atsc3Message(const std::string& uri, const Bytes& content, std::uint32_t trailing, std::size_t present)
{
    // The 11 fixed bytes are service id 2, content type 2, content version 1, compression 1, URI
    // length 1 and content length 4. The id, version and length field in front are not counted.
    // `present` is how many trailing bytes really exist, so it can contradict `trailing`.
    const std::uint32_t length = 11 + static_cast<std::uint32_t>(uri.size() + content.size()) + trailing;
    return Cat({Be(0x8100, 2), {0x07}, Be(length, 4), Be(0x1234, 2), Be(0x0005, 2), {0x02, 0x01},
                {static_cast<std::uint8_t>(uri.size())}, Bytes(uri.begin(), uri.end()), Be(content.size(), 4), content,
                Bytes(present, 0xEE)});
}

}  // namespace

TEST(SignalingMessageFactory, ClassByMessageId)
{
    struct Case {
        std::uint16_t id;
        const std::type_info& type;
    };
    // A minimal body every class can read: an MPT of one empty subset table, valid for the others too.
    const Bytes body = {0x00, 0x06, 0x12, 0x00, 0x00, 0x02, 0xFC, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // 0x0010 and 0x0021 sit just outside the MPT ids tested at 0x0011 and 0x0020, so an off-by-one
    // in the range check would show up here.
    const Case cases[] = {
        {0x0000, typeid(PaMessage)},  {0x0010, typeid(GeneralSignalingMessage)}, {0x0011, typeid(MptMessage)},
        {0x0020, typeid(MptMessage)}, {0x0021, typeid(GeneralSignalingMessage)}, {0x0204, typeid(GeneralSignalingMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Bytes message = Cat({Be(c.id, 2), {0x03}, body});
        const auto created = CreateSignalingMessage(message.data(), message.size());
        ASSERT_TRUE(created);
        // typeid applied to a reference to a polymorphic object gives the class created at run
        // time, which is what the factory has to get right.
        const SignalingMessage& ref = *created;
        EXPECT_EQ(typeid(ref), c.type);
        EXPECT_EQ(created->GetMessageId(), c.id);
        EXPECT_EQ(created->GetVersion(), 3);
    }
    const Bytes atsc3 = Atsc3Message("", {1, 2}, 0, 0);
    const auto created = CreateSignalingMessage(atsc3.data(), atsc3.size());
    const SignalingMessage& ref = *created;
    EXPECT_EQ(typeid(ref), typeid(MmtAtsc3Message));
    // One byte cannot hold the message id, so the factory must throw before it chooses a class.
    const Bytes one = {0x81};
    EXPECT_THROW(CreateSignalingMessage(one.data(), one.size()), OutOfBoundsException);
}

TEST(MmtAtsc3Message, FieldsAndTheLengthRule)
{
    const Bytes plain = Atsc3Message("", {0xAB, 0xCD}, 0, 0);
    const MmtAtsc3Message m(plain.data(), plain.size());
    EXPECT_EQ(m.serviceId, 0x1234);
    EXPECT_EQ(m.contentType, 5);
    EXPECT_EQ(m.contentVersion, 2);
    EXPECT_EQ(m.contentCompression, 1);
    EXPECT_TRUE(m.uri.empty());
    EXPECT_EQ(m.contentLength, 2u);
    EXPECT_EQ(m.content, (Bytes{0xAB, 0xCD}));
    // 11 fixed bytes, no URI and 2 bytes of content.
    EXPECT_EQ(m.GetLength(), 13u);

    struct Case {
        const char* name;
        std::uint32_t trailing;
        std::size_t present;
        bool ok;
    };
    // In the second case the length is 11 + 5 + 1 + 4 = 21, but only 20 bytes follow the length
    // field. Bytes beyond the announced length do no harm.
    for (const Case c : {Case{"4 trailing bytes present", 4, 4, true}, Case{"4 announced, 3 present", 4, 3, false},
                         Case{"more present than announced", 0, 5, true}}) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Atsc3Message("uri:x", {1}, c.trailing, c.present);
        if (c.ok) {
            const MmtAtsc3Message ok(bytes.data(), bytes.size());
            EXPECT_EQ(ok.uri, "uri:x");
        } else {
            EXPECT_THROW(MmtAtsc3Message(bytes.data(), bytes.size()), OutOfBoundsException);
        }
    }
    // A length field smaller than what was read wraps and fails.
    Bytes small = Atsc3Message("", {1, 2, 3}, 0, 100);
    // Byte 6 is the low byte of the four-byte length and falls from 14 to 5. The 100 spare bytes
    // are there so that the failure comes from the length and not from running out of data.
    small[6] = 5;
    EXPECT_THROW(MmtAtsc3Message(small.data(), small.size()), OutOfBoundsException);
    // Content or URI beyond the range.
    Bytes cut = Atsc3Message("", {1, 2, 3}, 0, 0);
    // The content length still says 3 while two content bytes are left.
    cut.pop_back();
    EXPECT_THROW(MmtAtsc3Message(cut.data(), cut.size()), OutOfBoundsException);
}

TEST(MmtGeneralLocationInfo, BytesTakenPerType)
{
    struct Case {
        std::uint8_t type;
        std::size_t bytes;  // type byte included
    };
    // Types 0x05 and 0x06 hold a URL of four bytes behind a one-byte and a two-byte length. Types
    // 0x07, 0x0D and 0xFF take nothing beyond the type byte.
    const Case cases[] = {{0x00, 3},  {0x01, 13}, {0x02, 37}, {0x03, 7},  {0x04, 37}, {0x05, 1 + 1 + 4},
                          {0x06, 1 + 2 + 4}, {0x07, 1}, {0x08, 3}, {0x09, 5}, {0x0A, 15}, {0x0B, 39},
                          {0x0C, 13}, {0x0D, 1}, {0xFF, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Bytes bytes = {c.type};
        // The length has to be in place before the filler. Otherwise the first filler byte, 0x61,
        // would be read as a URL length of 97.
        if (c.type == 0x05)
            bytes.push_back(4);
        if (c.type == 0x06)
            bytes.insert(bytes.end(), {0, 4});
        while (bytes.size() < c.bytes)
            bytes.push_back(static_cast<std::uint8_t>(0x60 + bytes.size()));
        // Two further bytes let the position check catch a parser that reads too far; without them
        // it would throw instead.
        bytes.insert(bytes.end(), {0xEE, 0xEE});
        ByteReader reader(bytes.data(), bytes.size());
        MmtGeneralLocationInfo info;
        ParseMmtGeneralLocationInfo(reader, info);
        EXPECT_EQ(reader.Position(), c.bytes);
        EXPECT_EQ(info.locationType, c.type);
        // Cut by one byte, the same location fails.
        ByteReader cut(bytes.data(), c.bytes - 1);
        // A location of one byte would leave an empty reader here, so those types are left out.
        if (c.bytes > 1) {
            MmtGeneralLocationInfo partial;
            EXPECT_THROW(ParseMmtGeneralLocationInfo(cut, partial), OutOfBoundsException);
        }
    }
}

TEST(MmtGeneralLocationInfo, FieldValues)
{
    const Bytes v4 = {0x0A, 10, 0, 0, 1, 239, 255, 10, 1, 0xC7, 0x39, 0x00, 0x23, 0x81, 0x00};
    ByteReader r4(v4.data(), v4.size());
    MmtGeneralLocationInfo info;
    ParseMmtGeneralLocationInfo(r4, info);
    EXPECT_EQ(info.ipv4Source, 0x0A000001u);
    EXPECT_EQ(info.ipv4Destination, 0xEFFF0A01u);
    EXPECT_EQ(info.destinationPort, 51001);
    EXPECT_EQ(info.packetId, 35);
    EXPECT_EQ(info.messageId, 0x8100);

    const Bytes ts = {0x03, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF};
    ByteReader rts(ts.data(), ts.size());
    MmtGeneralLocationInfo t;
    ParseMmtGeneralLocationInfo(rts, t);
    EXPECT_EQ(t.networkId, 0x1234);
    EXPECT_EQ(t.transportStreamId, 0x5678);
    // The PID is 13 bits wide, so the upper three bits of 0xFFFF are masked off.
    EXPECT_EQ(t.pid, 0x1FFF);

    const Bytes url = {0x05, 3, 'a', 'b', 'c'};
    ByteReader ru(url.data(), url.size());
    MmtGeneralLocationInfo u;
    ParseMmtGeneralLocationInfo(ru, u);
    EXPECT_EQ(u.url, "abc");
}

TEST(PaMessage, TablesAndFlags)
{
    // No listed tables: one PA table follows the count all the same.
    const Bytes empty = {0x00, 0x00, 0x01, 0, 0, 0, 8, 0x00, /*table*/ 0x00, 0x02, 0x00, 0x02, 0x00, 0x7F};
    const PaMessage none(empty.data(), empty.size());
    EXPECT_EQ(none.table.version, 2);
    EXPECT_TRUE(none.table.entries.empty());
    EXPECT_FALSE(none.table.privateExtensionFlag);  // only the most significant bit counts
    // The PA table that every message carries is kept in `table`; `tables` holds the listed ones.
    EXPECT_TRUE(none.tables.empty());

    // One entry with an alternative location (flag in the most significant bit), then one listed
    // table of 10 bytes of which the table reads 6.
    const Bytes entry = {0x20, 0x05, 0x00, 0x00, 0x23, 0x80, 0x07};
    const Bytes own = Cat({{0x00, 0x01, 0x00, 0x06, 0x01}, entry, {0x80}});
    // Version 9, no entries and the flag byte 0xFF make up the six bytes that are read. The four
    // 0xAA bytes only pad the table to its listed size.
    const Bytes listed = {0x00, 0x09, 0x00, 0x06, 0x00, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    // After the count of 1 comes the list record: table id 0, version 9 and size 10. The message's
    // own PA table follows, then the listed table, and a stray byte ends it.
    const Bytes message = Cat({{0x00, 0x00, 0x01, 0, 0, 0, 40, 0x01, 0x00, 0x09, 0x00, 0x0A}, own, listed, {0x5A}});
    const PaMessage pa(message.data(), message.size());
    ASSERT_EQ(pa.table.entries.size(), 1u);
    const PaTableEntry& e = pa.table.entries[0];
    EXPECT_EQ(e.tableId, 0x20);
    EXPECT_EQ(e.tableVersion, 5);
    EXPECT_EQ(e.location.packetId, 0x23);
    EXPECT_TRUE(e.alternativeLocationFlag);
    EXPECT_EQ(e.alternativeLocation.locationType, 0x07);
    // The entry spans 7 bytes: id, version, a three-byte location, the flag byte and the one-byte
    // alternative location.
    EXPECT_EQ(e.byteCount, entry.size());
    EXPECT_TRUE(pa.table.privateExtensionFlag);
    ASSERT_EQ(pa.tables.size(), 1u);
    EXPECT_EQ(pa.tables[0].version, 9);
    EXPECT_TRUE(pa.tables[0].privateExtensionFlag);

    // A listed table longer than what is left fails.
    Bytes cut = message;
    // This drops the stray byte and two padding bytes, so 8 of the listed 10 remain. The table
    // itself needs just 6, which shows that the listed size is what gets checked.
    cut.resize(message.size() - 3);
    EXPECT_THROW(PaMessage(cut.data(), cut.size()), OutOfBoundsException);
}

TEST(SignalingReassembler, JoinsFragmentsInOrder)
{
    SignalingReassembler r;
    const Bytes whole = {1, 2, 3};
    const auto passed = r.Add(7, 0, 0, whole.data(), whole.size());
    // An unfragmented message is handed back as the caller's own pointer without a copy, so it
    // lives only as long as those bytes.
    EXPECT_EQ(passed.data, whole.data());
    EXPECT_EQ(passed.size, 3u);

    const Bytes a = {0x00, 0x20}, b = {0x01}, c = {0xFC, 0x00};
    // Indicators 1, 2 and 3 mark the first, middle and last fragment, and the counter says how
    // many are still to come: 2, 1, 0. Until the last one arrives the result is null.
    EXPECT_EQ(r.Add(7, 1, 2, a.data(), a.size()).data, nullptr);
    EXPECT_EQ(r.Add(8, 0, 0, whole.data(), whole.size()).size, 3u);  // another packet_id meanwhile
    EXPECT_EQ(r.Add(7, 2, 1, b.data(), b.size()).data, nullptr);
    const auto joined = r.Add(7, 3, 0, c.data(), c.size());
    ASSERT_NE(joined.data, nullptr);
    EXPECT_EQ(Bytes(joined.data, joined.data + joined.size), (Bytes{0x00, 0x20, 0x01, 0xFC, 0x00}));
}

TEST(SignalingReassembler, BrokenSequencesGiveNothing)
{
    struct Step {
        std::int32_t fi;
        std::uint8_t counter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A sequence holds only if it begins with indicator 1 and a counter above 0, and the counter
    // then falls by exactly one down to 0. In the lost-fragment case 1 was due after 2 but 0
    // arrives. A whole message on the same packet_id also ends the sequence, so the later last
    // fragment finds nothing to join.
    const Case cases[] = {
        {"last fragment alone", {{3, 0}}},
        {"middle fragment alone", {{2, 1}, {3, 0}}},
        {"a fragment lost", {{1, 3}, {2, 2}, {3, 0}}},
        {"counter not falling", {{1, 2}, {2, 2}, {3, 0}}},
        {"last with a counter", {{1, 1}, {3, 1}}},
        {"whole message between", {{1, 1}, {0, 0}, {3, 0}}},
        {"first that announces nothing", {{1, 0}, {3, 0}}},
    };
    const Bytes bytes = {0x00, 0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalingReassembler r;
        for (const Step& s : c.steps) {
            const auto out = r.Add(1, s.fi, s.counter, bytes.data(), bytes.size());
            // Whole messages pass straight through even here, so the null check is for fragments.
            if (s.fi != 0) {
                EXPECT_EQ(out.data, nullptr);
            }
        }
    }
}

TEST(SignalingReassembler, SizeIsBounded)
{
    SignalingReassembler r;
    const Bytes chunk(1024 * 1024, 0x5A);
    EXPECT_EQ(r.Add(1, 1, 250, chunk.data(), chunk.size()).data, nullptr);
    // The counters run from 249 down to 245, so the middle fragments form a valid sequence and
    // only their size can stop them.
    std::uint8_t counter = 249;
    for (int i = 0; i < 5; ++i, --counter)
        EXPECT_EQ(r.Add(1, 2, counter, chunk.data(), chunk.size()).data, nullptr);
    EXPECT_EQ(r.Add(1, 3, 0, chunk.data(), 1).data, nullptr);
    // A new message starts cleanly afterwards.
    EXPECT_EQ(r.Add(1, 1, 1, chunk.data(), 2).data, nullptr);
    // A size of exactly 4 shows that nothing of the earlier megabytes is carried into the new
    // message.
    EXPECT_EQ(r.Add(1, 3, 0, chunk.data(), 2).size, 4u);
}

TEST(SignalingReassembler, MemoryIsHeldOnlyWhileAMessageIsUnderWay)
{
    // A message of 64 KiB pieces on packet_id 1 is started, then completed or abandoned in each
    // way; once it is, nothing stays reserved for it (a long-running input has many packet_ids).
    struct Step {
        std::uint16_t packetId;
        std::int32_t fi;
        std::uint8_t counter;
        std::size_t size;
    };
    struct Case {
        const char* name;
        std::vector<Step> end;
        bool completes;
    };
    constexpr std::size_t kPiece = 64 * 1024;
    // Every case continues from a first fragment with counter 2. In the size case counter 1 is the
    // expected next value, so the bound alone causes the drop: 64 KiB are already held and a full
    // maximum is added.
    const Case cases[] = {
        {"completed", {{1, 2, 1, kPiece}, {1, 3, 0, kPiece}}, true},
        {"a fragment lost", {{1, 3, 0, kPiece}}, false},
        {"a whole message on the same packet_id", {{1, 0, 0, 10}}, false},
        {"beyond the size bound", {{1, 2, 1, SignalingReassembler::kMaxMessageSize}}, false},
        {"a first fragment that announces nothing", {{1, 1, 0, kPiece}}, false},
    };
    // Sized for the largest step, because every Add reads from the start of this one buffer.
    const Bytes piece(SignalingReassembler::kMaxMessageSize, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignalingReassembler r;
        EXPECT_EQ(r.Add(1, 1, 2, piece.data(), kPiece).data, nullptr);
        EXPECT_EQ(r.Add(2, 1, 1, piece.data(), 100).data, nullptr);  // another packet_id under way
        // The check uses at least, not equal, because a buffer's capacity may exceed the bytes
        // stored in it.
        EXPECT_GE(r.HeldCapacity(), kPiece + 100);
        bool completed = false;
        for (const Step& s : c.end) {
            const SignalingReassembler::Message m = r.Add(s.packetId, s.fi, s.counter, piece.data(), s.size);
            // A whole message also returns data, so indicator 0 must not count as completing the
            // sequence.
            if (s.fi != 0 && m.data != nullptr) {
                completed = true;
                EXPECT_EQ(m.size, 3 * kPiece);
                EXPECT_EQ(Bytes(m.data, m.data + m.size), Bytes(3 * kPiece, 0x5A));
            }
        }
        EXPECT_EQ(completed, c.completes);
        // Only packet_id 2's message holds memory now; once it completes, nothing does.
        EXPECT_LT(r.HeldCapacity(), kPiece);
        const auto last = r.Add(2, 3, 0, piece.data(), 100);
        // The 100 bytes held since the start and these 100 show that packet_id 2 came through
        // whatever happened on packet_id 1.
        EXPECT_EQ(last.size, 200u);
        EXPECT_EQ(r.HeldCapacity(), 0u);
    }
}

}  // namespace SignalingMessagesTestLocal
