// Which adapter serves the source of the settings: a file, a network address, an adapter's own
// URL, or (unless the source is to be kept) the first adapter that serves the kind.
#include "Quillonview/app/AdapterResolution.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <gtest/gtest.h>

namespace AdapterResolutionTestLocal {

namespace {

using namespace AdapterResolution;

// A receiver with a source URL of its own and the kinds it serves.
class FakeReceiver : public Adapter::Description {
public:
    FakeReceiver(std::u16string url, uint32_t modes) : Description(Adapter::kHardware), m_url(std::move(url)), modes(modes) {}
    std::u16string GetSourceUrl() const override { return m_url; }
    std::u16string GetLocationText() const override { return m_url; }
    std::u16string GetTypeName() const override { return u"Receiver"; }
    std::u16string GetPortName() const override { return u"Port"; }
    std::u16string GetPortTypeLong() const override { return u"Receiver"; }
    std::u16string GetPortTypeShort() const override { return u"RX"; }
    std::u16string m_url;
    uint32_t modes;
};

uint32_t Modes(const Adapter::Description& adapter)
{
    if (adapter.GetKind() == Adapter::kFile)
        return 0x0F | 0x60 | 0x80;   // the transport-stream kinds, ATSC 3.0 and SMPTE ST 2110 captures
    if (const auto* fake = dynamic_cast<const FakeReceiver*>(&adapter))
        return fake->modes;
    return 0x0F;   // the local network interface
}

struct Adapters {
    Adapters()
    {
        file = Adapter::DescriptionFile::Create();
        ott = std::make_shared<FakeReceiver>(u"hw://7:0", 0x10);
        dvb = std::make_shared<FakeReceiver>(u"hw://3:1", 0x05);
        nic = std::make_shared<Adapter::DescriptionHw>();
        nic->SetCap(Adapter::DescriptionHw::kCapIp);
        list = {dvb, ott, nic, file};
    }
    std::shared_ptr<Adapter::DescriptionFile> file;
    std::shared_ptr<FakeReceiver> ott, dvb;
    std::shared_ptr<Adapter::DescriptionHw> nic;
    AdapterList list;
};

TEST(AdapterResolution, AFileSourceGoesToTheFileAdapterWithItsPath)
{
    Adapters a;
    CQvxOptions options;
    const Result first = ResolveAdapter(options, a.list, SourceUrl::MakeFile(u"/data/a.ts"), 0, false, &Modes);
    EXPECT_EQ(first.adapter, a.file);
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.kind, 0);
    EXPECT_EQ(a.file->m_path, u"/data/a.ts");
    const Result again = ResolveAdapter(options, a.list, SourceUrl::MakeFile(u"/data/a.ts"), 0, true, &Modes);
    EXPECT_EQ(again.adapter, a.file);
    EXPECT_FALSE(again.changed);

    // A file is no OTT source: the first adapter that serves OTT is taken.
    const Result ott = ResolveAdapter(options, a.list, SourceUrl::MakeFile(u"/data/a.ts"), 4, false, &Modes);
    EXPECT_EQ(ott.adapter, a.ott);
    EXPECT_EQ(ott.kind, 4);
}

TEST(AdapterResolution, AnAdapterOfTheSourceKeepsOrChangesTheKind)
{
    Adapters a;
    CQvxOptions options;
    struct Case {
        std::u16string source;
        int32_t kind;
        Result expected;
    };
    const Case cases[] = {
        {u"hw://3:1", 2, {false, 2, a.dvb}},                // serves DVB-RCS
        {u"hw://3:1", 1, {true, 0, a.dvb}},                 // not ATSC: its lowest kind
        {u"hw://7:0", 0, {true, 4, a.ott}},
        {u"udp://239.1.1.1:1234", 0, {false, 0, a.nic}},    // the network interface receives it
        {u"udp://239.1.1.1:1234", 4, {true, 0, a.nic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source.begin(), c.source.end()) + " kind " + std::to_string(c.kind));
        const Result r = ResolveAdapter(options, a.list, c.source, c.kind, false, &Modes);
        EXPECT_EQ(r.adapter, c.expected.adapter);
        EXPECT_EQ(r.kind, c.expected.kind);
        EXPECT_EQ(r.changed, c.expected.changed);
    }
    // The stored kind of the adapter's URL wins over its lowest kind.
    options.SelectDevice(u"hw://3:1", 2);
    const Result stored = ResolveAdapter(options, a.list, u"hw://3:1", 1, false, &Modes);
    EXPECT_EQ(stored.kind, 2);
}

TEST(AdapterResolution, AMissingAdapterIsAwaitedOrReplaced)
{
    Adapters a;
    CQvxOptions options;
    // The settings' own kind for the source, within the family of the asked one.
    options.SelectDevice(u"hw://9:0", 1);
    const Result kept = ResolveAdapter(options, a.list, u"hw://9:0", 0, true, &Modes);
    EXPECT_EQ(kept.adapter, nullptr);
    EXPECT_EQ(kept.kind, 1);
    EXPECT_FALSE(kept.changed);

    // Not kept: the first adapter that serves the kind.
    const Result replaced = ResolveAdapter(options, a.list, u"hw://9:0", 0, false, &Modes);
    EXPECT_EQ(replaced.adapter, a.nic);
    EXPECT_TRUE(replaced.changed);

    // The file adapter, when it comes first, takes the newest recent file of the family.
    options.SelectDevice(SourceUrl::MakeFile(u"/data/old.ts"), 0);
    options.GetDeviceSettings().lastUsed = 100;
    options.SelectDevice(SourceUrl::MakeFile(u"/data/new.ts"), 3);
    options.GetDeviceSettings().lastUsed = 200;
    const AdapterList fileFirst{a.file, a.dvb};
    const Result file = ResolveAdapter(options, fileFirst, u"", 3, false, &Modes);
    EXPECT_EQ(file.adapter, a.file);
    EXPECT_EQ(a.file->m_path, u"/data/new.ts");
    EXPECT_TRUE(file.changed);

    // No adapter at all.
    EXPECT_EQ(ResolveAdapter(options, {}, u"hw://3:1", 0, false, &Modes).adapter, nullptr);
    // Only adapters that serve nothing: the kind is unknown.
    const AdapterList useless{std::make_shared<FakeReceiver>(u"hw://5:0", 0)};
    EXPECT_EQ(ResolveAdapter(CQvxOptions{}, useless, u"", 0, false, &Modes).kind, -1);
}

}  // namespace

}  // namespace AdapterResolutionTestLocal
