// What opening an input does to its parameters, without a window: the device settings of the
// source become current, the record is made for the adapter and kind and loaded from them, the
// T2-MI choice starts afresh, a capture's flow and an ATSC 3.0 file's address come from the input
// side, and the tuning record that goes to the control thread, with what is stored when it is
// accepted.
#include "Quillonview/app/InputParameters.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace InputParametersTestLocal {

namespace {

// Answers the input-side request with what it was given to find, keeps every tuning record and
// answers it with `tuningAnswer`.
struct FakeControl : IMessageHandler {
    // Stays default-constructed unless a test fills it in, and its zero addresses then stand for
    // an input side that found nothing.
    InputParamsRecord found;
    int32_t tuningAnswer = 0;
    bool writeBack = false;   // a receiver that reports level and MER
    std::vector<uint32_t> ids;
    std::vector<InputParamsRecord> tuned;

    // Nothing is accepted by posting. The answers below travel back through the caller's record,
    // so the exchange has to be a synchronous Send.
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        // Noted before the id is examined, so requests answered with -1 are counted too and a test
        // can compare the whole list of what was asked.
        ids.push_back(id);
        // lParam carries the address of the caller's record. The cast goes through uintptr_t
        // because lParam is 64 bits wide whatever the pointer size.
        auto* record = reinterpret_cast<InputParamsRecord*>(uintptr_t(lParam));
        // The whole record is overwritten, not merged: whatever the caller had put in it is gone
        // after this request.
        if (id == WM_APP_ADAPTER_COMMAND) {
            *record = found;
            return 0;
        }
        if (id == WM_APP_SET_TUNING) {
            // The flags go into the caller's record whatever tuningAnswer says, which lets a test
            // tell reporting back from accepting. They are set before the copy is kept, so the
            // entries in tuned contain them as well.
            if (writeBack)
                record->rf.rfLevelAvailable = record->rf.merAvailable = true;
            tuned.push_back(*record);
            return tuningAnswer;
        }
        // Any other request is refused, so code that starts to depend on a new message gets a
        // failure here instead of an accidental success.
        return -1;
    }
};

std::shared_ptr<const Adapter::Description> FileAdapter(const std::u16string& path)
{
    auto file = Adapter::DescriptionFile::Create();
    file->m_path = path;
    return file;
}

// kCapIp is set in every case; caps adds to it, for example kCapIpPair for a port that can take
// two addresses.
std::shared_ptr<const Adapter::Description> NetworkPort(std::initializer_list<int32_t> caps = {})
{
    auto hw = std::make_shared<Adapter::DescriptionHw>();
    hw->SetCap(Adapter::DescriptionHw::kCapIp);
    for (int32_t c : caps)
        hw->SetCap(c);
    return hw;
}

uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// changed defaults to true, a source that differs from the previous one. Pass false to imitate the
// same source opened again under another kind.
InputParameters::Opened Opening(std::u16string source, std::shared_ptr<const Adapter::Description> adapter,
                                int32_t kind, bool changed = true)
{
    InputParameters::Opened o;
    o.source = std::move(source);
    o.adapter = std::move(adapter);
    o.kind = kind;
    o.changed = changed;
    return o;
}

}  // namespace

TEST(InputParameters, TheSourcesDeviceSettingsBecomeCurrentAndLoadTheNewRecord)
{
    CQvxOptions options;
    // Settings stored for the source under SMPTE 2110 at an earlier run.
    const std::u16string source = u"file:////s/a.ts";
    // GetDeviceSettings returns the settings of the device selected last, so the selection has to
    // come before the assignments below.
    options.SelectDevice(source, 7);
    options.GetDeviceSettings().hw.hasIp = true;
    options.GetDeviceSettings().hw.url = u"udp://239.7.7.7:5000";
    options.GetDeviceSettings().hw.url2 = u"udp://239.7.7.8:5002";
    options.GetDeviceSettings().recording.path = u"/rec/smpte.ts";
    // Moves the selection away again. Without this step the source would still be current, and the
    // checks below would pass even if Follow selected nothing.
    options.SelectDevice(u"file:////s/other.ts", 0);

    InputParameters parameters;
    GuiParamsT2Mi t2mi;
    // With no control thread there is no input side to ask, so the addresses checked below can
    // have come from the stored settings alone.
    parameters.Follow(options, Opening(source, FileAdapter(u"/s/a.ts"), 7), t2mi, nullptr);
    // Kind 7 is stored under a key built from source and kind, while the transport-stream kind
    // further down uses the bare source as its key. That is how one file keeps two independent
    // sets of settings.
    EXPECT_EQ(options.m_currentKey, CQvxOptions::MakeDeviceKey(source, 7));
    EXPECT_EQ(options.GetDeviceSettings().standard, 7);
    EXPECT_EQ(options.GetDeviceSettings().recording.path, u"/rec/smpte.ts");
    // The cast checks the record's concrete type, and the ASSERT after it ends the test before a
    // null pointer is used.
    auto* record = dynamic_cast<GuiParamsSmpte2110*>(parameters.Current());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_address.GetUrl(), u"udp://239.7.7.7:5000");
    EXPECT_EQ(record->m_address2.GetUrl(), u"udp://239.7.7.8:5002");

    // The same file as a transport stream: its own settings and a file record.
    parameters.Follow(options, Opening(source, FileAdapter(u"/s/a.ts"), 3), t2mi, nullptr);
    EXPECT_EQ(options.m_currentKey, source);
    EXPECT_EQ(options.GetDeviceSettings().standard, 3);
    ASSERT_NE(parameters.Current(), nullptr);
    EXPECT_EQ(parameters.Current()->Kind(), GuiParams::kFile);
    // No adapter, no record; the settings still follow the kind.
    parameters.Follow(options, Opening(u"", nullptr, 1), t2mi, nullptr);
    // The previous call left a file record here, so this shows that the old record is dropped and
    // not kept when there is no adapter.
    EXPECT_EQ(parameters.Current(), nullptr);
    EXPECT_EQ(options.GetDeviceSettings().standard, 1);
}

TEST(InputParameters, TheT2MiChoiceStartsAfreshForANewSourceOrAKindWithoutT2Mi)
{
    struct Case {
        const char* name;
        bool changed;
        int32_t kind;
        bool reset;
    };
    // Two independent reasons for a reset: the source changed, or the kind carries no T2-MI. The
    // second row has a transport-stream kind and resets through the change alone; the last two
    // keep the source and reset through the kind.
    const Case cases[] = {
        {"same source, another TS kind", false, 3, false},
        {"another source", true, 0, true},
        {"same source, ATSC 3.0", false, 5, true},
        {"same source, DAB", false, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQvxOptions options;
        // The choice lives in two places, this option and the t2mi record, and both have to be
        // cleared together or both left alone.
        options.t2miEnabled = true;
        GuiParamsT2Mi t2mi;
        t2mi.decode = true;
        t2mi.found = true;
        t2mi.pid = 4096;
        t2mi.bandwidth = 4;
        t2mi.plp = 1;
        // Holds the same PID and bandwidth as the choice above, so the lists and the selection
        // agree before Follow runs.
        t2mi.pids = {{4096, 4}};
        t2mi.plps = {0, 1};
        InputParameters parameters;
        parameters.Follow(options, Opening(u"file:////s/t2.ts", FileAdapter(u"/s/t2.ts"), c.kind, c.changed), t2mi,
                          nullptr);
        if (c.reset) {
            EXPECT_FALSE(t2mi.decode);
            EXPECT_FALSE(t2mi.found);
            // -1 means nothing chosen; 0 would not do, since 0 is a valid PLP id, as the list
            // above shows.
            EXPECT_EQ(t2mi.pid, -1);
            EXPECT_EQ(t2mi.plp, -1);
            EXPECT_TRUE(t2mi.pids.empty());
            EXPECT_TRUE(t2mi.plps.empty());
            EXPECT_FALSE(options.t2miEnabled);
        } else {
            EXPECT_TRUE(t2mi.decode);
            EXPECT_EQ(t2mi.pid, 4096);
            EXPECT_EQ(t2mi.plps.size(), 2u);
            EXPECT_TRUE(options.t2miEnabled);
        }
    }
}

TEST(InputParameters, ACaptureTakesTheFlowTheInputFoundElseTheLastOne)
{
    const std::u16string source = u"file:////s/c.pcapng";
    {
        // The probe found a DEPI flow with its session.
        FakeControl control;
        control.found.pcap.endpoint.m_protocol = IpProtocolDepi;
        control.found.pcap.endpoint.m_address = {10, 1, 2, 3};
        // Port 0 beside a real address: the address decides whether a flow was found, so a flow
        // without a port must still be taken.
        control.found.pcap.endpoint.m_port = 0;
        control.found.pcap.sessionId = 77;
        CQvxOptions options;
        // A competing entry: if the recent flow won over the probe's answer, the address check
        // below would see 239.9.9.9.
        options.recentPcap = {u"udp://239.9.9.9:1234"};
        InputParameters parameters;
        GuiParamsT2Mi t2mi;
        parameters.Follow(options, Opening(source, FileAdapter(u"/s/c.pcapng"), 0), t2mi, &control);
        // Comparing the whole list proves two things: the input side was asked once, and Follow
        // sent no tuning of its own.
        EXPECT_EQ(control.ids, std::vector<uint32_t>{WM_APP_ADAPTER_COMMAND});
        auto* capture = dynamic_cast<GuiParamsPcap*>(parameters.Current());
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->m_address.m_protocol, IpProtocolDepi);
        EXPECT_EQ(capture->m_address.m_address, (Ipv4Address{10, 1, 2, 3}));
        EXPECT_EQ(capture->m_depiSession, 77);
    }
    for (const bool withRecent : {true, false}) {
        // Nothing found (address 0): the first of the capture flows, or the defaults.
        SCOPED_TRACE(withRecent ? "with a recent flow" : "without");
        // found is left at its defaults, so the input side answers the request successfully but
        // with address 0.
        FakeControl control;
        CQvxOptions options;
        if (withRecent)
            options.recentPcap = {u"rtp://239.4.4.4:6000", u"udp://239.5.5.5:1234"};
        InputParameters parameters;
        GuiParamsT2Mi t2mi;
        // The adapter's path ends in upper-case PCAP here, and the record must still come out as a
        // capture.
        parameters.Follow(options, Opening(source, FileAdapter(u"/s/C.PCAP"), 0), t2mi, &control);
        auto* capture = dynamic_cast<GuiParamsPcap*>(parameters.Current());
        ASSERT_NE(capture, nullptr);
        // A recent flow is a URL and carries no session, so the session stays 0 even when the
        // address is filled from the list.
        EXPECT_EQ(capture->m_depiSession, 0);
        if (withRecent) {
            EXPECT_EQ(capture->m_address.m_protocol, IpProtocolRtp);
            EXPECT_EQ(capture->m_address.m_address, (Ipv4Address{239, 4, 4, 4}));
            EXPECT_EQ(capture->m_address.m_port, 6000);
        } else {
            EXPECT_EQ(capture->m_address.m_address, Ipv4Address{});
        }
    }
}

TEST(InputParameters, AnAtsc3FileTakesTheAddressAndLayerTheInputFound)
{
    FakeControl control;
    // The record carries the address as a 32-bit number in network byte order, while the
    // parameters hold four octets; the check below covers that conversion.
    control.found.ip.destination = Address(239, 0, 0, 1);
    control.found.ip.port = 5000;
    // Layer 0 is a real value and not an absent one, which is why the settings need the separate
    // flag hasAtsc3InputMode to say that it was stored.
    control.found.ip.atsc3InputMode = 0;
    CQvxOptions options;
    InputParameters parameters;
    GuiParamsT2Mi t2mi;
    // The file is a .pcap, yet kind 5 makes it an ATSC 3.0 file record and not a capture record:
    // the kind takes precedence over the extension.
    parameters.Follow(options, Opening(u"file:////s/a3.pcap", FileAdapter(u"/s/a3.pcap"), 5), t2mi, &control);
    auto* file = dynamic_cast<GuiParamsAtsc3File*>(parameters.Current());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->m_address.m_address, (Ipv4Address{239, 0, 0, 1}));
    EXPECT_EQ(file->m_address.m_port, 5000);
    EXPECT_EQ(file->m_layer, 0);
    // A layer the record knows is stored at once.
    EXPECT_TRUE(options.GetDeviceSettings().hw.hasAtsc3InputMode);
    EXPECT_EQ(options.GetDeviceSettings().hw.atsc3InputMode, 0);

    // An unknown layer is taken but not stored.
    FakeControl odd;
    odd.found.ip.atsc3InputMode = 7;
    // New options, so that the flag stored by the first half cannot be mistaken for one stored
    // here. The InputParameters object is reused on purpose and has to replace its record.
    CQvxOptions fresh;
    parameters.Follow(fresh, Opening(u"file:////s/b3.pcap", FileAdapter(u"/s/b3.pcap"), 5), t2mi, &odd);
    EXPECT_EQ(dynamic_cast<GuiParamsAtsc3File*>(parameters.Current())->m_layer, 7);
    EXPECT_FALSE(fresh.GetDeviceSettings().hw.hasAtsc3InputMode);
}

TEST(InputParameters, OttAndNetworkRecordsTakeTheirAddresses)
{
    GuiParamsT2Mi t2mi;
    for (const bool withRecent : {true, false}) {
        SCOPED_TRACE(withRecent ? "OTT with a recent address" : "OTT without");
        CQvxOptions options;
        // Two entries, of which the first must win. The second has no port, so a wrong pick would
        // show in both the address and the port.
        if (withRecent)
            options.recentOtt = {u"http://10.0.0.5:8080", u"http://10.0.0.6"};
        InputParameters parameters;
        parameters.Follow(options, Opening(u"ott://", NetworkPort(), 4), t2mi, nullptr);
        auto* ott = dynamic_cast<GuiParamsOtt*>(parameters.Current());
        ASSERT_NE(ott, nullptr);
        EXPECT_EQ(ott->m_address.m_address, withRecent ? (Ipv4Address{10, 0, 0, 5}) : Ipv4Address{});
        // 1234 is the port a record has before any address is given to it.
        EXPECT_EQ(ott->m_address.m_port, withRecent ? 8080 : 1234);
    }
    // A network address opened as the source is the record's address, whatever was stored.
    CQvxOptions options;
    const std::u16string source = u"rtp://239.1.1.1:5004";
    options.SelectDevice(source, 0);
    // The stored address contradicts the source in protocol, group and port, so each check below
    // would fail if the stored one won. For a file source, as in the first test, the stored
    // address is the one that is used.
    options.GetDeviceSettings().hw.hasIp = true;
    options.GetDeviceSettings().hw.url = u"udp://239.8.8.8:1234";
    InputParameters parameters;
    parameters.Follow(options, Opening(source, NetworkPort(), 0), t2mi, nullptr);
    auto* ip = dynamic_cast<GuiParamsIp*>(parameters.Current());
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->m_address.m_protocol, IpProtocolRtp);
    EXPECT_EQ(ip->m_address.m_address, (Ipv4Address{239, 1, 1, 1}));
    EXPECT_EQ(ip->m_address.m_port, 5004);
}

TEST(InputParameters, TheTuningRecordOfEachKind)
{
    auto port = NetworkPort({Adapter::DescriptionHw::kCapIpPair});
    auto receiver = std::make_shared<Adapter::DescriptionHw>();
    {
        // A receiver record: MHz and MBd become whole Hz and Bd, one PLP id goes to both fields,
        // the LNB bits are split.
        GuiParamsRf rf(receiver.get(), GuiParams::kRf);
        rf.m_standard = 2;
        rf.m_constellation = 5;
        // 474.1234567 MHz is 474123456.7 Hz. The expected 474123456 shows that the fraction is cut
        // off; rounding would give 474123457.
        rf.m_frequency = 474.1234567;
        rf.m_bandwidth = 3;
        rf.m_symbolRate = 6.9;
        rf.m_plpId = 12;
        // The lowest bit is clear and gives lnbEnable 0; the two bits above it are set and give
        // lnbHorizontal 1 and lnbTone 1.
        rf.m_lnb = 0b110;
        rf.m_spectralInversion = 3;
        InputParamsRecord r;
        ASSERT_TRUE(InputParameters::MakeTuningRecord(rf, 0, r));
        EXPECT_EQ(r.kind, InputParamsRecord::kRf);
        EXPECT_EQ(r.rf.frequency, 474123456);
        EXPECT_EQ(r.rf.symbolRate, 6900000);
        EXPECT_EQ(r.rf.isi, 12);
        EXPECT_EQ(r.rf.plp, 12);
        EXPECT_EQ(r.rf.lnbEnable, 0);
        EXPECT_EQ(r.rf.lnbHorizontal, 1);
        EXPECT_EQ(r.rf.lnbTone, 1);
        EXPECT_EQ(r.rf.spectralInversion, 3);
        EXPECT_EQ(r.ip.vlanId, -1);   // the IP part stays at its defaults
    }
    {
        // A network record: the second address only in seamless mode.
        GuiParamsIp ip(port.get());
        // The part before the @ is the sender's address, which ends up in ip.source; the part
        // after it is the destination group.
        ASSERT_TRUE(IpEndpoint::Parse(u"rtp://10.1.1.1@239.1.1.1:5004", ip.m_address));
        ASSERT_TRUE(IpEndpoint::Parse(u"rtp://239.1.1.2:5006", ip.m_address2));
        ip.m_vlanId = 12;
        ip.m_vlanId2 = 13;
        InputParamsRecord r;
        ASSERT_TRUE(InputParameters::MakeTuningRecord(ip, 0, r));
        EXPECT_EQ(r.kind, InputParamsRecord::kIp);
        EXPECT_EQ(r.ip.destination, Address(239, 1, 1, 1));
        EXPECT_EQ(r.ip.source, Address(10, 1, 1, 1));
        EXPECT_EQ(r.ip.port, 5004);
        EXPECT_EQ(r.ip.protocol, IpProtocolRtp);
        EXPECT_EQ(r.ip.vlanId, 12);
        EXPECT_EQ(r.ip.extra, 1);
        // The second address and VLAN are already filled in above, so the zero here and the -1
        // below come from the mode and not from missing input.
        EXPECT_EQ(r.ip.destination2, 0u);
        EXPECT_EQ(r.ip.vlanId2, -1);
        // Mode 2 is the seamless mode. The same record is filled a second time, so fields left
        // empty by the first call must now be written.
        ip.m_ipMode = 2;
        ASSERT_TRUE(InputParameters::MakeTuningRecord(ip, 0, r));
        EXPECT_EQ(r.ip.destination2, Address(239, 1, 1, 2));
        EXPECT_EQ(r.ip.port2, 5006);
        EXPECT_EQ(r.ip.vlanId2, 13);
    }
    {
        // An ATSC 3.0 file: a file block with the address and layer, the Korean flag by kind.
        GuiParamsAtsc3File file(nullptr);
        ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.0.0.9:4000", file.m_address));
        file.m_layer = 2;
        file.m_stltpBandwidth = 1;
        InputParamsRecord r;
        // Kind 6 sets the flag. The call with kind 5 below reuses this record, so the flag has to
        // be written as 0 there; merely not setting it would leave the 1 behind.
        ASSERT_TRUE(InputParameters::MakeTuningRecord(file, 6, r));
        EXPECT_EQ(r.kind, InputParamsRecord::kFile);
        EXPECT_EQ(r.ip.destination, Address(239, 0, 0, 9));
        EXPECT_EQ(r.ip.atsc3InputMode, 2);
        EXPECT_EQ(r.ip.stltpBandwidth, 1);
        EXPECT_EQ(r.ip.ttaFlag, 1);
        ASSERT_TRUE(InputParameters::MakeTuningRecord(file, 5, r));
        EXPECT_EQ(r.ip.ttaFlag, 0);
    }
    {
        GuiParamsPcap capture(nullptr);
        ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.2.2.2:4000", capture.m_address));
        capture.m_depiSession = 9;
        InputParamsRecord r;
        ASSERT_TRUE(InputParameters::MakeTuningRecord(capture, 0, r));
        EXPECT_EQ(r.kind, InputParamsRecord::kCapture);
        EXPECT_EQ(r.pcap.endpoint.GetUrl(), u"udp://239.2.2.2:4000");
        EXPECT_EQ(r.pcap.sessionId, 9u);
    }
    InputParamsRecord r;
    EXPECT_TRUE(InputParameters::MakeTuningRecord(GuiParamsFile(nullptr), 0, r));
    EXPECT_EQ(r.kind, InputParamsRecord::kFile);
    EXPECT_EQ(r.fileValue, -1);
    // OTT has no tuning record, and false tells the caller so. That is not a failure: Send still
    // answers yes for OTT, as a later test shows.
    EXPECT_FALSE(InputParameters::MakeTuningRecord(GuiParamsOtt(port.get()), 4, r));
}

TEST(InputParameters, WhatAnAcceptedRecordStoresAndARefusedOneDoesNot)
{
    GuiParamsT2Mi t2mi;
    const std::u16string source = u"udp://239.1.1.1:1234";
    for (const int32_t answer : {0, -1}) {
        SCOPED_TRACE(answer == 0 ? "accepted" : "refused");
        FakeControl control;
        control.tuningAnswer = answer;
        CQvxOptions options;
        InputParameters parameters;
        // Follow gets the control thread too, so the count of one tuning record below also shows
        // that following an input does not tune it.
        parameters.Follow(options, Opening(source, NetworkPort(), 0), t2mi, &control);
        const InputParameters::SendResult sent = parameters.Send(options, 0, &control);
        ASSERT_EQ(control.tuned.size(), 1u);
        EXPECT_EQ(control.tuned[0].kind, InputParamsRecord::kIp);
        EXPECT_EQ(sent.answer, answer == 0);
        // Both runs send the same record. What differs is the answer, so settings and history must
        // be written after the answer is known and not before.
        EXPECT_EQ(options.GetDeviceSettings().hw.hasIp, answer == 0);
        EXPECT_EQ(options.recentIp.empty(), answer != 0);
        if (answer == 0) {
            EXPECT_EQ(options.GetDeviceSettings().hw.url, source);
        }
    }
    {
        // A capture is reported as taken either way; its flow leads the capture flows when
        // accepted.
        FakeControl control;
        control.found.pcap.endpoint.m_address = {239, 3, 3, 3};
        control.found.pcap.endpoint.m_port = 3000;
        // Set by hand because the endpoint is filled field by field here and not parsed from a
        // URL.
        control.found.pcap.endpoint.m_hasPort = true;
        CQvxOptions options;
        options.recentPcap = {u"udp://239.1.1.1:1234"};
        InputParameters parameters;
        parameters.Follow(options, Opening(u"file:////s/c.pcap", FileAdapter(u"/s/c.pcap"), 0), t2mi, &control);
        EXPECT_TRUE(parameters.Send(options, 0, &control).answer);
        ASSERT_EQ(control.tuned.size(), 1u);
        EXPECT_EQ(control.tuned[0].pcap.endpoint.m_address, (Ipv4Address{239, 3, 3, 3}));
        EXPECT_EQ(options.recentPcap.front(), u"udp://239.3.3.3:3000");
        // The older flow is kept behind the new one: the list grows from one entry to two.
        EXPECT_EQ(options.recentPcap.size(), 2u);
        control.tuningAnswer = -1;
        EXPECT_TRUE(parameters.Send(options, 0, nullptr).answer);
    }
    {
        // A file: accepted parameters leave the analysis the open started as it is (it has
        // seen the file's first packets already); no control thread refuses.
        FakeControl control;
        CQvxOptions options;
        InputParameters parameters;
        parameters.Follow(options, Opening(u"file:////s/a.ts", FileAdapter(u"/s/a.ts"), 0), t2mi, &control);
        const InputParameters::SendResult sent = parameters.Send(options, 0, &control);
        EXPECT_TRUE(sent.accepted);
        EXPECT_FALSE(sent.resetAnalysis);
        // Without a control thread nothing is sent, and for a plain file the answer is no, unlike
        // a capture, which answers yes in the same situation.
        const InputParameters::SendResult alone = parameters.Send(options, 0, nullptr);
        EXPECT_FALSE(alone.sent);
        EXPECT_FALSE(alone.answer);
        EXPECT_FALSE(alone.resetAnalysis);
    }
    {
        // OTT is not tuned: its address goes to the OTT list and the answer is yes.
        FakeControl control;
        CQvxOptions options;
        options.recentOtt = {u"http://10.0.0.5:8080"};
        InputParameters parameters;
        parameters.Follow(options, Opening(u"ott://", NetworkPort(), 4), t2mi, &control);
        EXPECT_TRUE(parameters.Send(options, 4, &control).answer);
        // Nothing reached the control thread, so the yes above comes from Send itself.
        EXPECT_TRUE(control.tuned.empty());
        EXPECT_EQ(options.recentOtt.front(), u"http://10.0.0.5:8080");
    }
    {
        // With an empty history the address was never typed: no default address enters the list.
        FakeControl control;
        CQvxOptions options;
        InputParameters parameters;
        parameters.Follow(options, Opening(u"ott://", NetworkPort(), 4), t2mi, &control);
        EXPECT_TRUE(parameters.Send(options, 4, &control).answer);
        EXPECT_TRUE(options.recentOtt.empty());
    }
    {
        // A receiver takes what it can report back even when it refuses the values; an invalid
        // record is not sent at all.
        FakeControl control;
        control.writeBack = true;
        control.tuningAnswer = -1;
        auto receiver = std::make_shared<Adapter::DescriptionHw>();
        // The demodulator and DVB-T capabilities describe a port whose record is a GuiParamsRf,
        // which the cast below relies on. The frequency limits are what the validity checks
        // further down measure against.
        receiver->SetCap(Adapter::DescriptionHw::kCapDemod);
        receiver->SetCap(Adapter::DescriptionHw::kCapRxDvbT);
        receiver->m_minFrequencyMhz = 47;
        receiver->m_maxFrequencyMhz = 862;
        CQvxOptions options;
        InputParameters parameters;
        parameters.Follow(options, Opening(u"hw://2145000001:1", receiver, 0), t2mi, &control);
        auto* rf = dynamic_cast<GuiParamsRf*>(parameters.Current());
        ASSERT_NE(rf, nullptr);
        // Brings the new record to values the receiver allows. Send skips an invalid record, so
        // without a valid one the refusal could not be tested.
        rf->Normalise();
        ASSERT_TRUE(rf->IsValid());
        const InputParameters::SendResult sent = parameters.Send(options, 0, &control);
        EXPECT_TRUE(sent.sent);
        EXPECT_FALSE(sent.accepted);
        EXPECT_TRUE(sent.showTabs);
        // The fake set both flags in the record it was handed. They reach the parameters although
        // the answer was -1, while the modulation below is not stored.
        EXPECT_TRUE(rf->ReportsLevel());
        EXPECT_TRUE(rf->ReportsMer());
        EXPECT_FALSE(options.GetDeviceSettings().hw.hasModulation);
        // Far above the receiver's limit of 862 MHz, so the record turns invalid and must be held
        // back before it reaches the control thread.
        rf->m_frequency = 5000.0;
        ASSERT_FALSE(rf->IsValid());
        const size_t before = control.tuned.size();
        EXPECT_FALSE(parameters.Send(options, 0, &control).sent);
        EXPECT_EQ(control.tuned.size(), before);
    }
}

namespace {

// Device settings of a source used last at `lastUsed`.
void AddDevice(CQvxOptions& options, const std::u16string& url, int32_t standard, int64_t lastUsed)
{
    DeviceSettings d;
    d.sourceUrl = url;
    d.standard = standard;
    d.lastUsed = lastUsed;
    // Writes into the map directly instead of selecting the device, so lastUsed is exactly the
    // given number and the current device does not change. The key includes the kind, so one
    // source can have an entry per kind.
    options.m_deviceSettings[CQvxOptions::MakeDeviceKey(url, standard)] = d;
}

}  // namespace

TEST(InputParameters, RecentFilesAreTheFileSourcesOfTheFamilyNewestFirst)
{
    CQvxOptions options;
    auto add = [&](const std::u16string& url, int32_t standard, int64_t lastUsed) {
        AddDevice(options, url, standard, lastUsed);
    };
    // Entries are added out of time order, so a correct result has to come from sorting by
    // lastUsed.
    add(SourceUrl::MakeFile(u"/s/old.ts"), 0, 100);
    add(SourceUrl::MakeFile(u"/s/new.ts"), 3, 300);
    add(SourceUrl::MakeFile(u"/s/mid.pcap"), 1, 200);
    add(SourceUrl::MakeFile(u"/s/dab.ts"), 8, 400);
    add(u"udp://239.1.1.1:1234", 0, 500);
    // The newest entry of all, but with an empty path: it must be left out and not lead the list
    // as a blank line.
    add(SourceUrl::MakeFile(u""), 0, 600);
    // Kind 2 has no entry of its own; it stands for its family, which covers kinds 0, 1 and 3
    // here. Of the times 100, 300 and 200 the order becomes 300, 200, 100. The UDP source is newer
    // but is no file, and the DAB file belongs to another family.
    EXPECT_EQ(InputParameters::RecentFiles(options, 2),
              (std::vector<std::u16string>{u"/s/new.ts", u"/s/mid.pcap", u"/s/old.ts"}));
    EXPECT_EQ(InputParameters::RecentFiles(options, 8), (std::vector<std::u16string>{u"/s/dab.ts"}));
    // The limit applies after sorting, so the oldest file is the one cut off.
    EXPECT_EQ(InputParameters::RecentFiles(options, 0, 2), (std::vector<std::u16string>{u"/s/new.ts", u"/s/mid.pcap"}));
    EXPECT_TRUE(InputParameters::RecentFiles(options, 4).empty());
}

TEST(InputParameters, TheSourceOfANewKindFollowsTheAdapterOrTheSourceUsedLastOutsideOtt)
{
    CQvxOptions options;
    auto add = [&](const std::u16string& url, int32_t standard, int64_t lastUsed) {
        AddDevice(options, url, standard, lastUsed);
    };
    add(SourceUrl::MakeFile(u"/s/a.ts"), 1, 100);
    add(u"udp://239.1.1.1:1234", 3, 300);
    // The newest entry overall, but of the ATSC 3.0 family: it must not be offered for kind 0,
    // where the UDP source with time 300 wins.
    add(SourceUrl::MakeFile(u"/s/b.ts"), 5, 400);
    const std::u16string running = SourceUrl::MakeFile(u"/s/run.ts");
    // One bit per kind, with kind k at bit k. 0x6F has bits 0 to 3, 5 and 6 set, so kind 4 (OTT)
    // is missing, and kind 8 lies beyond the mask. 0x7F below adds bit 4.
    constexpr uint32_t kFileModes = 0x6F;   // what a file serves: the TS kinds and ATSC 3.0
    struct Case {
        int32_t current, kind;
        uint32_t modes;
        std::u16string expected;
    };
    // Outside OTT the running source is kept if the mask has the new kind's bit. When leaving OTT
    // the history decides, even though the mask would allow kind 0. Staying in OTT keeps the
    // running source.
    const Case cases[] = {
        {0, 3, kFileModes, running},                    // the adapter serves the new kind
        {0, 5, kFileModes, running},                    // also in another family
        {0, 8, kFileModes, u""},                        // DAB: not from a file
        {0, 2, 0, u""},                                 // no adapter
        {4, 0, 0x7F, u"udp://239.1.1.1:1234"},          // leaving OTT: the newest of the family
        {4, 6, 0x7F, SourceUrl::MakeFile(u"/s/b.ts")},
        {4, 8, 0x7F, u""},                              // nothing used under DAB yet
        {4, 4, 0x7F, running},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputParameters::SourceForKind(options, c.current, c.kind, c.modes, running), c.expected)
            << c.current << " -> " << c.kind;
}

TEST(InputParameters, AnAtsc3ReceiverRecordNotesThatItWasSent)
{
    auto receiver = std::make_shared<Adapter::DescriptionHw>();
    receiver->SetCap(Adapter::DescriptionHw::kCapDemod);
    receiver->SetCap(Adapter::DescriptionHw::kCapRxAtsc3);
    receiver->m_minFrequencyMhz = 50.0;
    receiver->m_maxFrequencyMhz = 900.0;
    GuiParamsT2Mi t2mi;
    struct Case {
        bool withControl;
        int32_t answer;
        bool sent;
    };
    // m_sent stays false only after a refusal. With no control thread to ask it is set as well,
    // although no record goes out, as the count of tuned records shows.
    for (const Case c : {Case{true, 0, true}, Case{true, -1, false}, Case{false, 0, true}}) {
        FakeControl control;
        control.tuningAnswer = c.answer;
        control.writeBack = true;
        CQvxOptions options;
        InputParameters parameters;
        // Followed without a control thread in each case, so the runs start from the same record
        // and differ in Send alone.
        parameters.Follow(options, Opening(SourceUrl::MakeHardware(77, 1), receiver, 5), t2mi, nullptr);
        auto* rf = dynamic_cast<GuiParamsAtsc3Rf*>(parameters.Current());
        ASSERT_NE(rf, nullptr);
        // Both values are set by hand to make the record valid: 533 MHz lies inside the receiver's
        // range of 50 to 900 MHz.
        rf->m_frequency = 533.0;
        rf->m_bandwidth = 0;
        ASSERT_TRUE(rf->IsValid());
        EXPECT_FALSE(rf->m_sent);
        parameters.Send(options, 5, c.withControl ? &control : nullptr);
        EXPECT_EQ(rf->m_sent, c.sent) << c.withControl << " " << c.answer;
        EXPECT_EQ(control.tuned.size(), c.withControl ? 1u : 0u);
        // What the receiver reports comes back with its answer, also with a refusal.
        EXPECT_EQ(rf->ReportsLevel(), c.withControl);
        // Equals withControl and not the expected m_sent: the refused run reports level and MER
        // too, while the run without a control thread has nobody to report them.
        EXPECT_EQ(rf->ReportsMer(), c.withControl);
    }
}

}  // namespace InputParametersTestLocal
