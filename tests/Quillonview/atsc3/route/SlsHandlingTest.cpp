// The ROUTE service analyzer's signalling channel: objects from TSI 0 (plain or gzip by TOI bit
// 31) split into fragments and stored by root name, callbacks only on a change (MPDs on every
// arrival), the real signalling objects against Python's email package, and media packets routed
// by TSI.

#include "Quillonview/atsc3/route/RouteServiceAnalyzer.h"
#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"
#include "Quillonview/atsc3/route/LctPacketBuilder.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/ott/manifest/DashElements.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace SlsHandlingTestLocal {
namespace {

using namespace Atsc3;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const ServiceId kFlow{{0, 0, 0, 0}, {239, 255, 10, 1}, 5000};
// Datagrams carry this source address, while the key in kFlow holds 0.0.0.0. The tests still look
// results up under kFlow, so records must be filed under the analyzer's own id and not under one
// built from the packet.
const Ipv4Address kSource{10, 0, 0, 1};

// Member order matters: the analyzer holds the database's address and a callback that counts into
// this fixture, so both must be declared before it. They are then built first and destroyed last.
// GoogleTest makes a new fixture for each test, so counts and stored tables start empty.
class SlsHandling : public ::testing::Test {
protected:
    ServiceSignalingDatabase database;
    int callbacks = 0;
    RouteServiceAnalyzer analyzer{kFlow, &database, [this](ServiceId) { ++callbacks; }};

    // Feeds one object through the packet path on TSI 0, so reassembly is tested along with the
    // signalling. An object of 2500 bytes goes out at offsets 0, 1000 and 2000 with 1000, 1000 and
    // 500 bytes. An empty object sends no packet at all.
    void SendObject(std::uint32_t toi, const Bytes& object)
    {
        // Pieces of 1000 bytes, the last one closing the object.
        for (std::size_t offset = 0; offset < object.size(); offset += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, object.size() - offset);
            const Bytes piece(object.begin() + static_cast<std::ptrdiff_t>(offset),
                              object.begin() + static_cast<std::ptrdiff_t>(offset + n));
            // The close flag is set when the piece ends exactly at the object's end. With 2000
            // bytes that is the piece at offset 1000, so no empty closing packet is needed.
            const Bytes lct = RouteTest::MakeLctPacket(0, toi, static_cast<std::uint32_t>(offset), piece,
                                                       offset + n == object.size());
            const Bytes datagram = RouteTest::MakeUdpDatagram(kSource, kFlow.destination, kFlow.port, lct);
            analyzer.HandlePacket(datagram.data(), datagram.size(), 0);
        }
    }
};

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Compresses in a single deflate call, which needs an output buffer large enough for the whole
// result. Zeroing z first selects zlib's default allocators.
Bytes Gzip(const Bytes& data)
{
    z_stream z{};
    // Window bits 31 are 15 for the largest window plus 16 for a gzip header and trailer; plain 15
    // would give a zlib stream instead.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()) + 32);
    // zlib declares next_in without const but does not write through it.
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case, so it is cut to the bytes really written; otherwise
    // trailing zeros would be sent as part of the object.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The boundary value itself starts with two dashes, so delimiter lines carry four and the closing
// one ends in two more. The envelope lists two items, but five parts follow the header, counting
// the envelope itself; the MPD and HELD parts are expected to be stored without being listed.
const std::string kObject =
    "Content-Type: multipart/related; type=\"application/mbms-envelope+xml\"; boundary=\"--sep\"\r\n\r\n"
    "----sep\r\nContent-Type: application/mbms-envelope+xml\r\n\r\n"
    "<metadataEnvelope><item metadataURI=\"usbd.xml\" version=\"1\"/><item metadataURI=\"s\" version=\"1\"/>"
    "</metadataEnvelope>\r\n"
    "----sep\r\nContent-Type: application/route-usd+xml\r\n\r\n"
    "<BundleDescriptionROUTE><UserServiceDescription serviceId=\"5\"><Name lang=\"en\">News</Name>"
    "</UserServiceDescription></BundleDescriptionROUTE>\r\n"
    "----sep\r\nContent-Type: application/route-s-tsid+xml\r\n\r\n"
    "<S-TSID><RS><LS tsi=\"1\" bw=\"500\"/></RS></S-TSID>\r\n"
    "----sep\r\nContent-Type: application/dash+xml\r\n\r\n"
    "<MPD><Period/></MPD>\r\n"
    "----sep\r\nContent-Type: application/atsc-held+xml\r\n\r\n"
    "<HELD/>\r\n"
    "----sep--\r\n";

TEST_F(SlsHandling, AnEnvelopeStoresEveryFragmentAndRepeatsReportOnlyTheMpd)
{
    SendObject(3, ToBytes(kObject));
    EXPECT_TRUE(database.HasEnvelope(kFlow));
    ASSERT_TRUE(database.HasUsbd(kFlow));
    EXPECT_EQ(database.GetUsbd(kFlow).names.at(0).text, u"News");
    ASSERT_TRUE(database.HasStsid(kFlow));
    EXPECT_EQ(database.GetStsid(kFlow).sessions.at(0).channels.at(0).bandwidth, 500u);
    EXPECT_TRUE(database.HasMpd(kFlow));
    EXPECT_NE(database.GetUnknownTable(kFlow, u"HELD"), nullptr);
    // The bundle description is also kept whole under its root name.
    EXPECT_NE(database.GetUnknownTable(kFlow, u"BundleDescriptionROUTE"), nullptr);
    // The bundle description is stored in two places, typed and as a whole tree, but counts as one
    // callback.
    EXPECT_EQ(callbacks, 5);  // envelope, bundle description, S-TSID, MPD, HELD

    SendObject(3, ToBytes(kObject));
    EXPECT_EQ(callbacks, 6);  // only the MPD again
}

// Comparison is by content: swapping the two envelope items must not count as a change, while one
// altered attribute in the S-TSID must.
TEST_F(SlsHandling, ReorderedChildrenAreNoChangeButAnotherTsiIs)
{
    SendObject(3, ToBytes(kObject));
    const int first = callbacks;
    std::string reordered = kObject;
    const std::string a = "<item metadataURI=\"usbd.xml\" version=\"1\"/>";
    const std::string b = "<item metadataURI=\"s\" version=\"1\"/>";
    reordered.replace(reordered.find(a + b), a.size() + b.size(), b + a);
    SendObject(4, ToBytes(reordered));
    EXPECT_EQ(callbacks, first + 1);  // the MPD
    std::string changed = kObject;
    changed.replace(changed.find("tsi=\"1\""), 7, "tsi=\"2\"");
    SendObject(5, ToBytes(changed));
    // Counted from the first object: one for the MPD of the reordered object, then two for this
    // one. Its envelope is back in the original order, which again is no change against the
    // reordered one.
    EXPECT_EQ(callbacks, first + 3);  // the S-TSID and the MPD
    EXPECT_EQ(database.GetStsid(kFlow).sessions.at(0).channels.at(0).tsi, 2u);
}

TEST_F(SlsHandling, TheTopBitOfTheToiMarksGzip)
{
    // Bit 31 marks the compression and the low bits still number the object, here 1.
    SendObject(0x80000001u, Gzip(ToBytes(kObject)));
    EXPECT_TRUE(database.HasStsid(kFlow));
    // The same compressed bytes under a plain TOI are read as text and give nothing.
    ServiceSignalingDatabase other;
    int otherCallbacks = 0;
    // A separate analyzer with its own database and counter, so nothing stored by the first half
    // can hide a wrong result here.
    RouteServiceAnalyzer plain{kFlow, &other, [&](ServiceId) { ++otherCallbacks; }};
    const Bytes lct = RouteTest::MakeLctPacket(0, 1, 0, Gzip(ToBytes(kObject)), true);
    const Bytes datagram = RouteTest::MakeUdpDatagram(kSource, kFlow.destination, kFlow.port, lct);
    plain.HandlePacket(datagram.data(), datagram.size(), 0);
    // Shows that the object was completed and handed on, so the missing callback below comes from
    // its content and not from a lost packet.
    EXPECT_EQ(plain.GetCounters().signalingObjects, 1u);
    EXPECT_EQ(otherCallbacks, 0);
    EXPECT_FALSE(other.HasStsid(kFlow));
}

TEST_F(SlsHandling, RootNamesDecideTheKind)
{
    // A minimal wrapper: no multipart content type, just a boundary parameter, with bare line
    // feeds. The splitter has to cope with this as well as with the CRLF form of kObject.
    const auto wrap = [](const std::string& xml) {
        return ToBytes("boundary=\"QQ\"\n--QQ\nContent-Type: text/xml\n\n" + xml + "\n--QQ--\n");
    };
    SendObject(1, wrap("<s-tsid><RS/></s-tsid>"));  // not the S-TSID: another table
    EXPECT_FALSE(database.HasStsid(kFlow));
    EXPECT_NE(database.GetUnknownTable(kFlow, u"s-tsid"), nullptr);
    // Unlike the S-TSID, the bundle description is recognised in lower case too.
    SendObject(2, wrap("<bundledescriptionroute><userServiceDescription><name>x</name></userServiceDescription>"
                       "</bundledescriptionroute>"));
    EXPECT_TRUE(database.HasUsbd(kFlow));
    const int before = callbacks;
    // Only the MPD URI differs: the typed record stays, the whole tree is replaced without a callback.
    SendObject(3, wrap("<bundledescriptionroute><userServiceDescription fullMPDUri=\"m\"><name>x</name>"
                       "</userServiceDescription></bundledescriptionroute>"));
    EXPECT_EQ(callbacks, before);
    // The first version had no attribute on this child, so finding one proves that the newer tree
    // was stored.
    EXPECT_EQ(database.GetUnknownTable(kFlow, u"bundledescriptionroute")->children.at(0).attributes.size(), 1u);
    // An MPD that is no MPD document is dropped quietly.
    SendObject(4, wrap("<MPD><Period></MPD>"));
    // No earlier object in this test held an MPD, so its absence shows that the malformed one was
    // dropped.
    EXPECT_FALSE(database.HasMpd(kFlow));
}

// No service has been built here, so no stream analyzer exists for TSI 7. The packet is counted as
// unserved and the callback stays silent.
TEST_F(SlsHandling, MediaPacketsOfAnUnservedTsiChangeNothing)
{
    const Bytes lct = RouteTest::MakeLctPacket(7, 1, 0, {1, 2, 3}, true);
    const Bytes datagram = RouteTest::MakeUdpDatagram(kSource, kFlow.destination, kFlow.port, lct);
    analyzer.HandlePacket(datagram.data(), datagram.size(), 0);
    EXPECT_EQ(analyzer.GetCounters().unservedPackets, 1u);
    EXPECT_EQ(callbacks, 0);
    // A repair packet (PSI 0) is refused before anything is touched.
    Bytes repair = lct;
    // The high four bits hold LCT version 1 and the low two the PSI, so 0x10 stays a version 1
    // header with PSI 0.
    repair[0] = 0x10;
    const Bytes repairDatagram = RouteTest::MakeUdpDatagram(kSource, kFlow.destination, kFlow.port, repair);
    EXPECT_THROW(analyzer.HandlePacket(repairDatagram.data(), repairDatagram.size(), 0), std::invalid_argument);
}

// ---- the real signalling objects ------------------------------------------------------------------

const fs::path kObjects = fs::path(QV_SHARED_TESTDATA) / "atsc3/route-sls-objects";
const fs::path kScript = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/route/sls_roots.py";

// Returns what the command wrote to standard output. A pipe that cannot be opened gives an empty
// string, and the exit status is not passed on, so callers judge by the text.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Maps a root name to the place where it should have been filed. A bundle description must be
// present both as typed record and as whole tree; a name without a typed record is looked up among
// the other tables.
bool Stored(const ServiceSignalingDatabase& db, const std::u16string& root)
{
    if (root == u"metadataEnvelope")
        return db.HasEnvelope(kFlow);
    if (root == u"S-TSID")
        return db.HasStsid(kFlow);
    if (root == u"MPD")
        return db.HasMpd(kFlow);
    if (root.starts_with(u"BundleDescription") || root.starts_with(u"bundleDescription"))
        return db.HasUsbd(kFlow) && db.GetUnknownTable(kFlow, root) != nullptr;
    return db.GetUnknownTable(kFlow, root) != nullptr;
}

// The script prints a line per file: the path, a tab, then the root names separated by spaces, or
// a dash for a file to pass over. These names are the expected result.
TEST(RealSlsObjects, EveryFragmentPythonFindsIsStored)
{
    if (!fs::is_directory(kObjects))
        GTEST_SKIP() << "no shared test data at " << kObjects;
    std::string files;
    for (const auto& entry : fs::recursive_directory_iterator(kObjects))
        if (entry.is_regular_file())
            files += " '" + entry.path().string() + "'";
    const std::string listing = RunCommand("python3 '" + kScript.string() + "'" + files);
    ASSERT_FALSE(listing.empty()) << "python3 gave nothing";
    std::istringstream lines(listing);
    std::string line;
    int multiparts = 0;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string path = line.substr(0, tab);
        const std::string roots = line.substr(tab + 1);
        if (roots == "-")
            continue;
        ++multiparts;
        const std::string text = QvTest::ReadFileBytes<std::string>(path);
        // A fresh database per file, so a table from an earlier file cannot satisfy the check for
        // this one.
        ServiceSignalingDatabase db;
        RouteServiceAnalyzer analyzer(kFlow, &db, nullptr);
        // Hands over the text directly, without LCT packets or gzip.
        analyzer.HandleSignalingObject(WideText::FromUtf8(text));
        std::istringstream names(roots);
        std::string name;
        int count = 0;
        while (names >> name) {
            ++count;
            EXPECT_TRUE(Stored(db, WideText::FromUtf8(name))) << path << ": " << name;
        }
        // The loop finds missing fragments; this count also catches surplus ones. A line with two
        // root names requires exactly two fragments.
        EXPECT_EQ(analyzer.GetCounters().fragments, static_cast<std::uint64_t>(count)) << path;
    }
    // Guards against passing with nothing compared, as would happen if the script answered with
    // dashes alone.
    EXPECT_GE(multiparts, 6);
}

// The expected kinds are written out here instead of being taken from the script's listing.
TEST(RealSlsObjects, EnvelopesThatPythonCannotReadAreStillSplit)
{
    // "Content-Type:Multipart/related;" with its boundary on an unfolded line of its own.
    const fs::path path = kObjects / "mbms.xml";
    if (!fs::exists(path))
        GTEST_SKIP() << "no shared test data at " << path;
    const std::string text = QvTest::ReadFileBytes<std::string>(path);
    ServiceSignalingDatabase db;
    RouteServiceAnalyzer analyzer(kFlow, &db, nullptr);
    analyzer.HandleSignalingObject(WideText::FromUtf8(text));
    EXPECT_TRUE(db.HasEnvelope(kFlow));
    EXPECT_TRUE(db.HasStsid(kFlow));
    EXPECT_TRUE(db.HasMpd(kFlow));
}

}  // namespace
}  // namespace SlsHandlingTestLocal
