/*
 * Generated MMTP packets are pushed through a service analyzer, and the tests check what comes out
 * on three sides: the tables filed in the signaling database, the number of change announcements,
 * and the timestamps and pending MPUs held by the stream assemblers. The small builders at the top
 * wrap message bytes into packets, and Fixture owns the analyzer with everything it refers to. A
 * test adds its streams first, feeds packets, then reads the results back. Failure cases check
 * which inputs throw out of the feeding call and which are quietly ignored.
 */
#include "Quillonview/atsc3/mmt/MmtAnalyzers.h"
#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/foundation/XmlException.h"
#include "tools/atsc3gen/builders/Mmt.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace MmtAnalyzersTestLocal {

using namespace Atsc3;
using Atsc3::Service;
using Bytes = std::vector<std::uint8_t>;

namespace {

const ServiceId kFlow{{172, 16, 200, 1}, {239, 255, 10, 2}, 5002};

Atsc3Gen::Uuid Id(std::uint8_t fill)
{
    Atsc3Gen::Uuid id;
    id.fill(fill);
    return id;
}

// The defaults send a whole message in one packet. For a split message, fi runs 1, 2, 3 for first,
// middle and last piece, and counter gives the pieces still to come: three pieces carry 2, 1, 0.
Bytes Signaling(std::uint16_t packetId, const Bytes& message, int fi = 0, std::uint8_t counter = 0)
{
    Atsc3Gen::MmtpFields fields;
    fields.type = 2;
    fields.packetId = packetId;
    return Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildSignalingPayload(fi, counter, message));
}

// The service id is fixed at 0x1234, which the descriptor test reads back as "Service ID=4660".
Bytes Atsc3Content(std::uint16_t type, std::uint8_t compression, const std::string& uri, const Bytes& content)
{
    return Atsc3Gen::BuildAtsc3Message(0x1234, type, 3, compression, uri, content);
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Cuts each UTF-16 unit down to one char, so it is right only for ASCII text, which is what the
// expected names and values here use.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

struct Fixture {
    // Member order matters. The registration comes first, so it is in place before the analyzer is
    // built and is removed only after the analyzer is gone. The database and the counter also
    // precede the analyzer, which holds the database's address and a callback that writes to the
    // counter.
    const ScopedProtocolAnalysis registration{2, &GetMmtProtocolAnalysis()};
    ServiceSignalingDatabase database;
    int changes = 0;
    MmtServiceAnalyzer analyzer{kFlow, &database, [this](ServiceId id) {
                                    EXPECT_EQ(id, kFlow);
                                    ++changes;
                                }};
    Service service;

    Fixture()
    {
        service.serviceId = kFlow;
        service.standardType = 2;
    }

    // The port is separate from the flow so that a test can send the same packet to a port the
    // analyzer does not serve.
    void Feed(const Bytes& mmtp, std::uint16_t port = 5002)
    {
        analyzer.HandleMmtpPacket(mmtp.data(), mmtp.size(), kFlow.destination, port, 0);
    }

    // Packs the four codec characters with the first in the highest byte, so "mp4a" becomes
    // 0x6D703461. Going through uint8_t keeps a negative char from spreading its sign over the
    // upper bytes. The codec needs at least four characters, and the unchecked cast relies on the
    // registered analysis creating MmtStreamAnalyzer objects.
    MmtStreamAnalyzer& AddStream(std::uint16_t packetId, const char* codec = "hev1", std::uint32_t kind = 12)
    {
        StreamInfo stream;
        stream.key = {kFlow, packetId};
        stream.codec = StreamCodec{(std::uint32_t(std::uint8_t(codec[0])) << 24) | (std::uint32_t(std::uint8_t(codec[1])) << 16) |
                                        (std::uint32_t(std::uint8_t(codec[2])) << 8) | std::uint8_t(codec[3]),
                                    kind, u""};
        analyzer.AddOrUpdateStream(service, stream, 0);
        return static_cast<MmtStreamAnalyzer&>(*analyzer.Streams().Find(stream.key));
    }

    // Returns null both when the service has no tables and when the key is absent. The pointer
    // refers into the database, so it is read before more packets are fed.
    const Xml::XmlObject* Table(const std::u16string& key) const
    {
        const auto it = database.otherTables.find(kFlow);
        if (it == database.otherTables.end())
            return nullptr;
        const auto found = it->second.find(key);
        return found == it->second.end() ? nullptr : &found->second;
    }
};

// Joins the attributes in the order the element holds them, so comparing the string checks order
// as well as values.
std::string Attributes(const Xml::XmlObject& e)
{
    std::string out;
    for (const auto& [n, v] : e.attributes)
        out += Narrow(n) + "=" + Narrow(v) + ";";
    return out;
}

}  // namespace

TEST(SignalingMessageAnalyzer, DescribedContentsAndTheirKeys)
{
    Fixture f;
    f.Feed(Signaling(0, Atsc3Content(0x0005, 1, "", Bytes(7, 1))));
    f.Feed(Signaling(0, Atsc3Content(0x0005, 2, "urn:v", Bytes(9, 1))));  // replaces the first
    f.Feed(Signaling(0, Atsc3Content(0x0010, 1, "", Bytes(3, 1))));
    f.Feed(Signaling(0, Atsc3Content(0x0011, 3, "", Bytes(4, 1))));
    f.Feed(Signaling(0, Atsc3Content(0x8000, 9, "", {})));
    // A message that replaces an earlier entry is announced too: five messages give five changes
    // but leave four tables.
    EXPECT_EQ(f.changes, 5);

    struct Case {
        std::u16string key;
        const char* name;
        const char* attributes;
    };
    const Case cases[] = {
        {u"Video Stream Properties Descriptor33024", "Video Stream Properties Descriptor",
         "Compression=Gzip;Version=0;Service ID=4660;URI=urn:v;Content length=9;"},
        // Each unlisted type keeps a key of its own.
        {u"Unknown16/33024", "Unknown", "Type=16;Compression=None;Version=0;Service ID=4660;Content length=3;"},
        {u"Unknown17/33024", "Unknown", "Type=17;Compression=Template based;Version=0;Service ID=4660;Content length=4;"},
        {u"Security Properties Descriptor33024", "Security Properties Descriptor",
         "Compression=ATSC reserved;Version=0;Service ID=4660;Content length=0;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.key));
        const Xml::XmlObject* e = f.Table(c.key);
        // Ends the test before the null pointer would be dereferenced below.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Narrow(e->name), c.name);
        EXPECT_EQ(Attributes(*e), c.attributes);
    }
    EXPECT_EQ(f.database.otherTables.at(kFlow).size(), 4u);
}

// XML contents are filed under the name of their root element. Content that cannot be unpacked
// still yields an entry, an empty element under the empty key, while malformed XML throws.
TEST(SignalingMessageAnalyzer, XmlContents)
{
    const std::string xml = "<?xml version=\"1.0\"?><BundleDescriptionMMT xmlns=\"tag:x\"><UserServiceDescription "
                            "serviceId=\"5\"/></BundleDescriptionMMT>";
    const Bytes gz = Atsc3Gen::Gzip(xml);
    struct Case {
        const char* name;
        std::uint16_t type;
        std::uint8_t compression;
        Bytes content;
        std::u16string key;
    };
    const Case cases[] = {
        {"plain", 0x0001, 1, Text(xml), u"BundleDescriptionMMT"},
        {"gzip", 0x0002, 2, gz, u"BundleDescriptionMMT"},
        {"gzip of type 0x8001", 0x8001, 2, gz, u"BundleDescriptionMMT"},
        {"template based: an empty element", 0x0001, 3, Text(xml), u""},
        {"gzip that does not inflate", 0x0001, 2, Text("not gzip"), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since several share a key and an entry left by an earlier
        // case would hide a missing one.
        Fixture f;
        f.Feed(Signaling(0, Atsc3Content(c.type, c.compression, "", c.content)));
        const Xml::XmlObject* e = f.Table(c.key);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, c.key);
        if (!c.key.empty()) {
            ASSERT_EQ(e->children.size(), 1u);
            EXPECT_EQ(Attributes(e->children[0]), "serviceId=5;");
        }
    }
    // The mismatched closing tag makes the parser throw through Feed, and no change is announced.
    Fixture broken;
    EXPECT_THROW(broken.Feed(Signaling(0, Atsc3Content(0x0001, 1, "", Text("<a><b></a>")))), XmlException);
    EXPECT_EQ(broken.changes, 0);
}

TEST(SignalingMessageAnalyzer, SetAttributeReplacesOnlyTheExactName)
{
    Xml::XmlObject e;
    SetXmlAttribute(e, u"Type", u"1");
    SetXmlAttribute(e, u"type", u"2");
    SetXmlAttribute(e, u"Type", u"3");
    // The third call overwrites the value in place, so "Type" keeps its position ahead of "type",
    // which differs only in case.
    EXPECT_EQ(Attributes(e), "Type=3;type=2;");
}

TEST(MmtServiceAnalyzer, PaMessageIsFiledAndAnnounced)
{
    Fixture f;
    auto& stream = f.AddStream(35);
    f.Feed(Signaling(0, Atsc3Gen::BuildPaMessage(1, 1)));
    EXPECT_EQ(f.changes, 1);
    const Xml::XmlObject* pa = f.Table(u"PaTable");
    ASSERT_NE(pa, nullptr);
    EXPECT_TRUE(pa->attributes.empty() && pa->children.empty());
    EXPECT_FALSE(stream.Assembler().FindTimestamp(1));
}

// Routing follows the packet_id listed inside the table, not that of the packet carrying it: the
// second message travels on packet_id 0 yet times streams 35 and 0x100.
TEST(MmtServiceAnalyzer, MpuTimestampsGoToTheStreamsOfTheirPacketIds)
{
    Fixture f;
    auto& video = f.AddStream(35);
    auto& audio = f.AddStream(36, "mp4a", 14);
    auto& other = f.AddStream(0x100);
    // The base fills only the upper 32 bits, so the small offsets added below stay in the lower
    // half and tell the entries apart.
    const std::uint64_t t = 3900000000ull << 32;
    // A subset table and the complete table both time packet_id 35.
    f.Feed(Signaling(35, Atsc3Gen::BuildMptMessage(0x11, 1, "P", {{Id(1), "hev1", 35, {{7, t}, {8, t + 1}}}})));
    EXPECT_EQ(*video.Assembler().FindTimestamp(7), t);
    f.Feed(Signaling(0, Atsc3Gen::BuildMptMessage(0x20, 1, "P",
                                                 {{Id(1), "hev1", 35, {{7, t + 70}, {9, t + 9}}},
                                                  {Id(2), "mp4a", 36, {}},
                                                  {Id(3), "hev1", 0x100, {{1, t + 100}}}})));
    EXPECT_EQ(f.changes, 2);
    EXPECT_EQ(f.database.GetMpTables(kFlow).size(), 2u);
    // The tables are handed on in table-id order, 0x11 before 0x20: the complete table's time of
    // MPU 7 is set last.
    EXPECT_EQ(*video.Assembler().FindTimestamp(7), t + 70);
    // MPU 8 is listed only in the subset table; its time survives the complete table, so times are
    // merged and not cleared.
    EXPECT_EQ(*video.Assembler().FindTimestamp(8), t + 1);
    EXPECT_EQ(*video.Assembler().FindTimestamp(9), t + 9);
    // The audio asset lists no times, and nothing from the video asset leaks into it.
    EXPECT_FALSE(audio.Assembler().FindTimestamp(7));
    EXPECT_EQ(*other.Assembler().FindTimestamp(1), t + 100);
    EXPECT_FALSE(other.Assembler().FindTimestamp(7));
}

TEST(MmtServiceAnalyzer, MpuPacketsReachOnlyTheirStream)
{
    Fixture f;
    auto& video = f.AddStream(35);
    auto& audio = f.AddStream(36, "mp4a", 14);
    // Each packet gets its own sequence number, so the pending lists show exactly which packets
    // arrived.
    auto mpu = [](std::uint16_t packetId, std::uint8_t type, std::uint32_t sequence) {
        Atsc3Gen::MmtpFields fields;
        fields.type = type;
        fields.packetId = packetId;
        return Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildMpuPayload(0, 0, 0, sequence, {}, Bytes(4, 1)));
    };
    f.Feed(mpu(35, 0, 1));
    f.Feed(mpu(35, 0, 2), 5003);  // another port: ignored
    f.Feed(mpu(35, 1, 3));        // a generic object: ignored
    f.Feed(mpu(36, 0, 4));
    f.Feed(mpu(37, 0, 5));        // no stream: ignored
    EXPECT_EQ(video.Assembler().PendingMpus(0), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(audio.Assembler().PendingMpus(0), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(f.changes, 0);
}

TEST(MmtServiceAnalyzer, FragmentedMessagesAreJoinedNeverReadAlone)
{
    const Bytes mpt = Atsc3Gen::BuildMptMessage(0x20, 4, "PKG", {{Id(1), "hev1", 35, {}}});
    // The half-open ranges cover each byte once; the message must be at least 20 bytes long for
    // these cuts to be valid.
    const Bytes a(mpt.begin(), mpt.begin() + 10), b(mpt.begin() + 10, mpt.begin() + 20), c(mpt.begin() + 20, mpt.end());
    Fixture f;
    f.Feed(Signaling(0, a, 1, 2));
    f.Feed(Signaling(0, b, 2, 1));
    EXPECT_EQ(f.changes, 0);
    f.Feed(Signaling(0, c, 3, 0));
    EXPECT_EQ(f.changes, 1);
    // Checked first because at() on the next line would throw if the table were missing.
    ASSERT_EQ(f.database.GetMpTables(kFlow).count(0x20), 1u);
    EXPECT_EQ(f.database.GetMpTables(kFlow).at(0x20)->packageId, "PKG");

    // A later fragment alone is never read as a message, even when its bytes would make one.
    Fixture lone;
    const Bytes whole = Atsc3Gen::BuildMptMessage(0x20, 5, "X", {});
    lone.Feed(Signaling(0, whole, 3, 0));
    lone.Feed(Signaling(0, whole, 2, 4));
    EXPECT_EQ(lone.changes, 0);
    EXPECT_TRUE(lone.database.GetMpTables(kFlow).empty());

    // An aggregated payload is not read.
    Fixture aggregated;
    Bytes packet = Signaling(0, whole);
    // The packet still has fi 0, so this bit alone sets it apart from an ordinary whole message.
    packet[18] |= 0x01;
    EXPECT_THROW(aggregated.Feed(packet), OutOfBoundsException);
}

// Adding a stream under a known key updates the existing analyzer in place, so pointers to it stay
// good while its record and parser change.
TEST(MmtServiceAnalyzer, RegistryKeepsTheFirstAnalyzerOfAStream)
{
    Fixture f;
    MmtStreamAnalyzer* first = &f.AddStream(35);
    StreamInfo updated;
    updated.key = {kFlow, 35};
    updated.streamClass = kStreamClassVideo;
    f.analyzer.AddOrUpdateStream(f.service, updated, 0);
    EXPECT_EQ(f.analyzer.Streams().Find(updated.key), first);
    EXPECT_EQ(first->GetStream().streamClass, kStreamClassVideo);
    // The record lost its codec: no parser any more; a codec of another kind brings its own.
    EXPECT_FALSE(first->Assembler().HasVideoParser());
    updated.codec = StreamCodec{0x6D703461, 14, u"40.2"};
    f.analyzer.AddOrUpdateStream(f.service, updated, 0);
    EXPECT_EQ(f.analyzer.Streams().Find(updated.key), first);
    EXPECT_TRUE(first->Assembler().HasAudioParser());
    // Setting a sink for an unknown stream must not create an entry, hence the count of one.
    f.analyzer.SetSampleSink({kFlow, 99}, nullptr);
    EXPECT_EQ(f.analyzer.Streams().Entries().size(), 1u);
    Service wrong = f.service;
    // The fixture's service uses 2; a service of another standard type is refused with an
    // exception.
    wrong.standardType = 3;
    StreamInfo other;
    other.key = {kFlow, 40};
    EXPECT_THROW(f.analyzer.AddOrUpdateStream(wrong, other, 0), std::invalid_argument);
}

TEST(MmtStreamAnalyzer, MpegHStreamsKeepACopyPerCall)
{
    Fixture f;
    auto& mhas = f.AddStream(40, "mhm1", 3);
    auto a = mhas.GetRawMhasInfo();
    auto b = mhas.GetRawMhasInfo();
    ASSERT_TRUE(a && b);
    // Both results are still held here, so differing addresses prove two separate objects and not
    // a reused allocation.
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(mhas.Assembler().HasAudioParser());
    // A stream that is not MPEG-H, here "hev1", yields nothing.
    EXPECT_FALSE(f.AddStream(35).GetRawMhasInfo());
}

}  // namespace MmtAnalyzersTestLocal
