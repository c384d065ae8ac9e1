// The decoding choices and the "Decoding" ribbon category: what the panels list and select for
// a set of services, what they write back, the zap keys, the context menu and the AC-4 and
// display panels' cases.

#include "Quillonview/app/Ac4Record.h"
#include "Quillonview/app/DecodeSelection.h"
#include "Quillonview/app/InputSelection.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/tsanalysis/Pid.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"
#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/foundation/StreamTypeNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace DecodingSelectionTestLocal {

namespace {

// Checks the decoding choices together with the ribbon panels that show them, mostly by joining
// both through hooks. A change in the selection sends a record to the ribbon bar, a panel fills
// its combos from it, and the tests then read the combos, the button states or the record a panel
// writes back. Simple fake services cover selection and zapping; an analysis database covers
// services that appear, change or vanish. The last tests tie the input's state to the selection as
// well, so that a lost input can hand its service back later. Services must be set or rebuilt
// before decoding is started.
struct FakeStream final : IDecStream {
    FakeStream(std::u16string n, int32_t p) : name(std::move(n)), pid(p) {}
    std::u16string GetDisplayName(int) const override { return name; }
    std::int32_t GetPid() const override { return pid; }
    std::u16string name;
    int32_t pid;
};

// A service with video and audio PIDs; selection as the real one does it.
struct FakeService final : IDecService {
    // Both selections go through the same fallback as later calls, so a new service already points
    // at its first streams: service 10 starts with video 101 and audio 102, while service 20,
    // without audio, starts with audio -1.
    FakeService(int32_t id, std::u16string n, std::vector<int32_t> v, std::vector<int32_t> a, int32_t codec = 1)
        : program(id), name(std::move(n)), video(std::move(v)), audio(std::move(a)), audioCodec(codec)
    {
        SelectVideo(-1, true);
        SelectAudio(-1, true);
    }
    std::u16string GetDisplayName() const override { return name; }
    std::u16string GetName() const override { return name; }
    std::int32_t GetProgramNumber() const override { return program; }
    std::u16string GetVideoStreamName(int) const override { return {}; }
    std::int32_t GetVideoPid() const override { return selVideo; }
    std::int32_t GetVideoCodec() const override { return 2; }
    DecVideoFormat GetVideoFormat() const override { return {}; }
    // The selection is written on every path. With the list {102, 103}, PID 103 selects 103 and
    // returns 1; PID 999 with fallback selects 102 and returns 0; without fallback it selects -1
    // and returns 2, the list size. An empty list gives -1 and 0 either way, so a returned 0 alone
    // does not prove a match.
    static std::size_t Select(const std::vector<int32_t>& list, int32_t pid, bool fallBack, int32_t& sel)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == pid) {
                sel = pid;
                return i;
            }
        sel = fallBack && !list.empty() ? list[0] : -1;
        return fallBack && !list.empty() ? 0 : list.size();
    }
    std::size_t SelectVideo(std::int32_t pid, bool fb) override { return Select(video, pid, fb, selVideo); }
    bool IsVideoDecodable(std::u16string&) const override { return true; }
    std::u16string GetAudioStreamName(int) const override { return {}; }
    std::int32_t GetAudioPid() const override { return selAudio; }
    // Codec 4 is the value on which the selection treats a service as AC-4 in these tests; codec 2
    // causes no request for the audio PID's facts.
    std::int32_t GetAudioCodec() const override { return audioCodec; }
    DecAudioFormat GetAudioFormat() const override { return {}; }
    std::size_t SelectAudio(std::int32_t pid, bool fb) override { return Select(audio, pid, fb, selAudio); }
    std::u16string GetTeletextStreamName(int) const override { return {}; }
    std::int32_t GetTeletextPid() const override { return -1; }
    std::size_t SelectTeletext(std::int32_t, bool) override { return 0; }
    // Builds new stream objects at each call and hands them to the caller, so the service keeps no
    // link to them. The name ends in the last decimal digit of the PID: 102 in the audio list
    // becomes "audio 2".
    std::vector<std::unique_ptr<IDecStream>> Streams(const std::vector<int32_t>& list, const char16_t* kind) const
    {
        std::vector<std::unique_ptr<IDecStream>> s;
        for (int32_t p : list)
            s.push_back(std::make_unique<FakeStream>(kind + std::u16string(u" ") + char16_t(u'0' + p % 10), p));
        return s;
    }
    std::vector<std::unique_ptr<IDecStream>> GetVideoStreams() const override { return Streams(video, u"video"); }
    std::vector<std::unique_ptr<IDecStream>> GetAudioStreams() const override { return Streams(audio, u"audio"); }
    std::vector<std::unique_ptr<IDecStream>> GetTeletextStreams() const override { return {}; }

    int32_t program;
    std::u16string name;
    std::vector<int32_t> video, audio;
    int32_t audioCodec;
    // These initializers run before the constructor's body, so the streams chosen there are not
    // overwritten by -1.
    int32_t selVideo = -1, selAudio = -1;
};

// The three services differ on purpose: 10 has video and two audio streams, 20 has no audio, 30
// has no video and carries codec 4. Each call makes a new map because the selection takes
// ownership of the one it is given.
std::map<int32_t, std::unique_ptr<IDecService>> ThreeServices()
{
    std::map<int32_t, std::unique_ptr<IDecService>> m;
    m[10] = std::make_unique<FakeService>(10, u"One", std::vector<int32_t>{101}, std::vector<int32_t>{102, 103});
    m[20] = std::make_unique<FakeService>(20, u"Two", std::vector<int32_t>{201}, std::vector<int32_t>{});
    m[30] = std::make_unique<FakeService>(30, u"Three", std::vector<int32_t>{}, std::vector<int32_t>{302}, 4);
    return m;
}

// The category on a ribbon, and a selection whose records go to it.
struct Fixture {
    // The hooks are given by position, so a change in the order of the hook fields changes which
    // lambda serves which purpose. They capture this, so a fixture must stay where it was built.
    // They also write to members declared after the selection, which do not exist yet while the
    // selection is being constructed.
    Fixture()
        : selection(DecodeSelection::Hooks{
              [this](uint32_t hint) { hints.push_back(hint); }, [this] { ++beeps; },
              [this](uint32_t id, RibbonCmdParam& r) {
                  // The comparison adds 1 for a refill record and 0 for another one, so the
                  // counter sees panel refills alone although each record still goes on to the
                  // bar.
                  refills += id == DecodingIds::kRefill;
                  bar.SendCmdParam(id, 0, &r);
              },
              [this] { return inputKind; }, [] {},
              [this](bool ac4, bool mpegH) {
                  ac4Flag = ac4;
                  mpegHFlag = mpegH;
              }})
    {
        auto c = std::make_unique<DecodingCategory>();
        // The raw pointer is taken before the move, because the bar owns the category afterwards
        // and the local pointer is then null.
        category = c.get();
        EXPECT_TRUE(bar.AddCategory(std::move(c)));
    }
    // Takes a new record from the selection for each call, so the panel judges the current state.
    // The call also refreshes the element itself: the start/stop picture and tooltip are read by
    // tests after it.
    RibbonCmdUI Update(uint32_t id)
    {
        RibbonCmdUI ui;
        ui.id = id;
        RibbonCmdParamDecode r = selection.MakeDecodeRecord();
        bar.UpdateCmdUI(ui, &r);
        return ui;
    }
    // Declared before the selection and so destroyed after it, which keeps the bar alive for as
    // long as the selection's hooks can send to it.
    RibbonBar bar;
    DecodingCategory* category = nullptr;
    DecodeSelection selection;
    std::vector<uint32_t> hints;
    int beeps = 0;
    int refills = 0;
    int32_t inputKind = 0;
    bool ac4Flag = false, mpegHFlag = false;
};

// What the AC-4 record takes from the audio PID: its stream types decide whether the panel fills,
// and the table of contents gives the presentations, labelled as the information tree labels them.
TEST(Ac4Record, TakesTheStreamTypesAndPresentationsOfTheAudioPid)
{
    // The descriptors are bits: 32 | 1 holds both kinds used here, and the panel must fill because
    // bit 32 is among them. The stream type 32 in the first case is a separate number that fills
    // the panel with no descriptor bits at all.
    struct Case {
        const char* name;
        uint32_t streamType;
        uint32_t descriptors;
        bool fills;
    };
    const Case cases[] = {
        {"AC-4 stream type", 32, 0, true},
        {"private stream with an AC-4 descriptor", 6, 32 | 1, true},
        {"private stream with an AC-3 descriptor", 6, 1, false},
        {"MPEG audio", 3, 0, false},
    };
    Fixture f;
    // One panel serves all the cases, so their order tests clearing too: the second case fills the
    // combos, and the third has to empty them again.
    Ac4DecoderSettingsPanel& panel = f.category->Ac4();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pid pid;
        pid.streamType = c.streamType;
        pid.privateDataKind = c.descriptors;
        RibbonCmdParamAc4 r;
        FillAc4RecordFromPid(r, &pid);
        ASSERT_TRUE(r.pid);
        EXPECT_EQ(r.pid->privateDataKind, c.descriptors) << "a copy of the PID's record";
        f.bar.SendCmdParam(DecodingIds::kAc4Fill, 0, &r);
        // The output configuration combo speaks for the whole panel here: it has values exactly
        // when the PID counted as AC-4.
        EXPECT_EQ(panel.Combo(DecodingIds::kAc4OutputConfig).values.empty(), !c.fills);
    }

    Pid pid;
    pid.streamType = 32;
    pid.audioValid = true;
    pid.audio.flags = AudioEsInfo::kAc4Toc;
    pid.audio.ac4Toc.presentations.resize(2);
    pid.audio.ac4Toc.presentations[0].presentation_id = 7;
    pid.audio.ac4Toc.presentations[0].presentation_index = 0;
    // An id of -1 makes the label fall back to the index: the first entry is labelled from its id
    // 7, the second from its index 1.
    pid.audio.ac4Toc.presentations[1].presentation_id = -1;
    pid.audio.ac4Toc.presentations[1].presentation_index = 1;
    RibbonCmdParamAc4 r;
    // Set before the record is filled from the PID, which has to leave the settings alone: the
    // combo selects value 1 at the end, not the first entry.
    r.settings.presentation = 1;
    FillAc4RecordFromPid(r, &pid);
    pid.audio.ac4Toc.presentations.clear();  // the record keeps its own copy
    ASSERT_TRUE(r.pid);
    const std::vector<Ac4PresentationEntry> listed = Ac4Presentations(*r.pid);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].label, u"Presentation 7");
    EXPECT_EQ(listed[1].label, u"Presentation 1");
    EXPECT_EQ(listed[1].number, 1);
    f.bar.SendCmdParam(DecodingIds::kAc4Fill, 0, &r);
    EXPECT_EQ(panel.Combo(DecodingIds::kAc4Presentation).Texts(),
              (std::vector<std::u16string>{u"Presentation 7", u"Presentation 1"}));
    EXPECT_EQ(panel.Combo(DecodingIds::kAc4Presentation).SelectedValue(), 1);

    // Without a PID (none known, or the table without a TOC) the record says so.
    FillAc4RecordFromPid(r, nullptr);
    // The record still held the PID from above, so the null call has to clear it rather than leave
    // it. The panel, filled a moment ago, must then become empty.
    EXPECT_FALSE(r.pid);
    f.bar.SendCmdParam(DecodingIds::kAc4Fill, 0, &r);
    EXPECT_TRUE(panel.Combo(DecodingIds::kAc4OutputConfig).values.empty());
}

// Starting an AC-4 service asks for the facts of its audio PID before the record goes out.
TEST(Ac4Record, StartingAnAc4ServiceDescribesItsAudioPid)
{
    std::vector<int32_t> asked;
    RibbonCmdParamAc4 sent;
    DecodeSelection::Hooks hooks;
    // Records of several types pass through this hook, so the cast picks out the AC-4 ones. The
    // record is copied because it belongs to the sender and is examined after the call.
    hooks.sendToRibbon = [&](uint32_t id, RibbonCmdParam& record) {
        if (auto* a = dynamic_cast<RibbonCmdParamAc4*>(&record); a && id == DecodingIds::kAc4Fill)
            sent = *a;
    };
    // The PID record lives only inside this hook. That is enough because filling the AC-4 record
    // copies it.
    hooks.describeAudioPid = [&](int32_t pid, RibbonCmdParamAc4& r) {
        asked.push_back(pid);
        Pid record;
        record.streamType = 32;
        FillAc4RecordFromPid(r, &record);
    };
    DecodeSelection selection(std::move(hooks));
    std::map<int32_t, std::unique_ptr<IDecService>> services;
    services[5] = std::make_unique<FakeService>(5, u"AC-4", std::vector<int32_t>{501}, std::vector<int32_t>{502}, 4);
    services[6] = std::make_unique<FakeService>(6, u"AAC", std::vector<int32_t>{601}, std::vector<int32_t>{602}, 2);
    selection.SetServices(std::move(services));
    // The service with codec 2 goes first, while the list of requests is still empty, so a request
    // made for any audio codec would be noticed.
    selection.StartDecoding(6);
    EXPECT_TRUE(asked.empty());
    selection.StartDecoding(5);
    EXPECT_EQ(asked, std::vector<int32_t>{502});
    ASSERT_TRUE(sent.pid);
    EXPECT_EQ(sent.pid->streamType, 32u);
    EXPECT_EQ(sent.kind, 11);
    // A default AC-4 record carries 2, so a 1 here shows that the start set the value itself.
    EXPECT_EQ(sent.value, 1) << "the record of a decoding start";
}

}  // namespace

// The decoding records carry their value in the record's own field, where a receiver that takes
// any record reads it: 1 for the document's decoding records, 2 to take the monitor back, 0 for
// the OTT decoding record.
TEST(DecodeRecords, TheValueIsTheRecordsOwnField)
{
    // Empty hooks are enough here: making a record needs neither a ribbon nor an input. With no
    // services set, all three ids are -1.
    DecodeSelection selection{DecodeSelection::Hooks{}};
    const RibbonCmdParamDecode shown = selection.MakeDecodeRecord();
    // Read through a base reference on purpose. If a derived record declared a value of its own,
    // that one would hide the base field, and a receiver of the base type would read something
    // else than the sender wrote.
    const RibbonCmdParam& base = shown;
    EXPECT_EQ(base.kind, 5);
    EXPECT_EQ(base.value, 1);
    EXPECT_EQ(shown.programId, -1);
    EXPECT_EQ(shown.videoId, -1);
    EXPECT_EQ(shown.audioId, -1);
    const RibbonCmdParamDecode takeBack = selection.MakeDecodeRecord(2);
    EXPECT_EQ(static_cast<const RibbonCmdParam&>(takeBack).value, 2);
    const RibbonCmdParamOttDecode ott;
    EXPECT_EQ(static_cast<const RibbonCmdParam&>(ott).kind, 6);
    EXPECT_EQ(static_cast<const RibbonCmdParam&>(ott).value, 0);
    const RibbonCmdParamAc4 ac4;
    EXPECT_EQ(static_cast<const RibbonCmdParam&>(ac4).kind, 11);
    EXPECT_EQ(static_cast<const RibbonCmdParam&>(ac4).value, 2);

    // The display panel reads the value through the base record.
    Fixture f;
    std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    RibbonCmdParamDecodeBase list(5, 1);
    // The record holds a pointer to the list, so the vector must live until the record has been
    // sent.
    list.monitors = &monitors;
    list.monitor = 1;
    f.bar.SendCmdParam(DecodingIds::kMonitorList, 0, &list);
    RibbonCmdParamDecodeBase read(5, 2);
    // A start value that is neither -1 nor a display index, so the 1 found afterwards must have
    // been written by the panel.
    read.monitor = -5;
    f.bar.SendCmdParam(DecodingIds::kMonitor, 1, &read);
    EXPECT_EQ(read.monitor, 1) << "value 2 takes the combo's choice";
    RibbonCmdParamDecodeBase show(5, 1);
    show.monitor = -1;
    // The two directions differ in value and code: value 1 with code 0 puts the record's display
    // into the combo, value 2 with code 1 takes the combo's choice into the record.
    f.bar.SendCmdParam(DecodingIds::kMonitor, 0, &show);
    RibbonCmdParamDecodeBase again(5, 2);
    f.bar.SendCmdParam(DecodingIds::kMonitor, 1, &again);
    EXPECT_EQ(again.monitor, -1) << "value 1 showed the other display";
}

TEST(DecodingPanel, ListsServicesAndStreamsAndSelectsByValue)
{
    Fixture f;
    // Setting an empty map still sends a refill, which gives each combo its placeholder text
    // instead of leaving it blank.
    f.selection.SetServices({});
    DecodingPanel& p = f.category->Decoding();
    EXPECT_EQ(p.Programs().Texts(), std::vector<std::u16string>{u"No service"});
    EXPECT_EQ(p.Videos().Texts(), std::vector<std::u16string>{u"-"});
    EXPECT_EQ(p.Audios().Texts(), std::vector<std::u16string>{u"-"});

    f.selection.SetServices(ThreeServices());
    EXPECT_EQ(p.Programs().Texts(), (std::vector<std::u16string>{u"No decoding", u"One", u"Two", u"Three"}));
    // The services stand in the map's order, by programme number, behind a placeholder whose value
    // is -1. Selection goes by these values and not by position, so the placeholder does not shift
    // the services.
    EXPECT_EQ(p.Programs().values, (std::vector<int32_t>{-1, 10, 20, 30}));
    EXPECT_EQ(p.Programs().SelectedValue(), -1) << "nothing decoded: the placeholder is selected";

    f.selection.StartDecoding(20);
    EXPECT_EQ(f.selection.Decoding(), 1);
    EXPECT_EQ(p.Programs().SelectedValue(), 20);
    EXPECT_EQ(p.Videos().values, std::vector<int32_t>{201});
    EXPECT_EQ(p.Videos().SelectedValue(), 201);
    // A service without audio: "-", selected because the service's audio id is -1.
    EXPECT_EQ(p.Audios().Texts(), std::vector<std::u16string>{u"-"});
    EXPECT_EQ(p.Audios().SelectedValue(-99), -1);
    // Masked, because the hint is a set of bits and a start may raise others beside this one.
    EXPECT_EQ(f.hints.back() & DecodeSelection::kHintDecode, DecodeSelection::kHintDecode);

    // What the combos write back; a programme that left the map gives -1.
    RibbonCmdParamDecode r = f.selection.MakeDecodeRecord();
    // Code 1 asks the combo to write its choice into the record.
    f.bar.SendCmdParam(DecodingIds::kProgram, 1, &r);
    EXPECT_EQ(r.programId, 20);
    p.Programs().SelectValue(30);
    // The new set of services refills the combo without 30, so the entry has to be put back by
    // hand below to imitate a list that is behind the services.
    f.selection.SetServices([] {
        auto m = ThreeServices();
        m.erase(30);
        return m;
    }());
    // Texts and values are parallel lists: both must grow together, or the selection by value
    // would point at a position without a text.
    p.Programs().element->items.push_back(u"gone");
    p.Programs().values.push_back(30);
    p.Programs().SelectValue(30);
    RibbonCmdParamDecode r2 = f.selection.MakeDecodeRecord();
    // The value 30 is in the combo but no longer among the services, so the panel must check it
    // against the services before it writes it.
    f.bar.SendCmdParam(DecodingIds::kProgram, 1, &r2);
    EXPECT_EQ(r2.programId, -1);
}

TEST(DecodingPanel, StartStopButtonAndZapFollowTheDecodingState)
{
    Fixture f;
    f.selection.SetServices(ThreeServices());
    RibbonElement* button = f.category->Decoding().StartStop();
    // This update also sets the picture and tooltip, so it has to come before they are read.
    EXPECT_EQ(f.Update(DecodingIds::kStartStop).enabled, true);
    EXPECT_EQ(button->image, 2);
    EXPECT_EQ(button->tooltip, u"Start decoding");
    EXPECT_FALSE(f.Update(DecodingIds::kZapNext).enabled);
    // Without a chosen service, start takes the lowest programme number, 10; the second call
    // further down stops it again.
    f.selection.StartStop();
    EXPECT_EQ(f.selection.DecodeServiceId(), 10) << "start takes the first service";
    f.Update(DecodingIds::kStartStop);
    EXPECT_EQ(button->image, 4);
    EXPECT_EQ(button->tooltip, u"Stop decoding");
    EXPECT_TRUE(f.Update(DecodingIds::kZapPrevious).enabled);
    // State 2 (any state but 0) shows "stop"; zapping needs state 1.
    RibbonCmdParamDecode two = f.selection.MakeDecodeRecord();
    // The state is put into the record by hand, since the selection itself reports 1 while it
    // decodes. It separates the two rules: the button looks for a state other than 0, zapping for
    // exactly 1.
    two.decoding = 2;
    RibbonCmdUI ui;
    ui.id = DecodingIds::kZapNext;
    f.bar.UpdateCmdUI(ui, &two);
    EXPECT_FALSE(ui.enabled);
    f.selection.StartStop();
    EXPECT_EQ(f.selection.Decoding(), 0);
}

TEST(DecodeSelection, ZapWrapsRoundAndBeepsWhenIdle)
{
    Fixture f;
    f.selection.SetServices(ThreeServices());
    // With nothing decoded, zapping beeps and leaves decoding off; it does not choose a first
    // service.
    f.selection.Zap(true);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_EQ(f.selection.Decoding(), 0);
    struct Step {
        bool next;
        int32_t expected;
    };
    f.selection.StartDecoding(30);
    // Starting at 30, next wraps to 10 and then reaches 20; previous returns to 10, wraps to 30
    // and ends at 20. Both ends of the map are crossed once.
    for (const Step s : {Step{true, 10}, Step{true, 20}, Step{false, 10}, Step{false, 30}, Step{false, 20}}) {
        f.selection.Zap(s.next);
        EXPECT_EQ(f.selection.DecodeServiceId(), s.expected);
    }
    // A single service: nothing happens.
    std::map<int32_t, std::unique_ptr<IDecService>> one;
    one[5] = std::make_unique<FakeService>(5, u"Only", std::vector<int32_t>{51}, std::vector<int32_t>{});
    f.selection.SetServices(std::move(one));
    f.selection.StartDecoding(5);
    // The number of hints is compared as well as the service, because starting the same service
    // again would leave the id at 5 but still refresh the views.
    const auto before = f.hints.size();
    f.selection.Zap(true);
    EXPECT_EQ(f.selection.DecodeServiceId(), 5);
    EXPECT_EQ(f.hints.size(), before);
}

TEST(DecodeSelection, AbsentServiceFallsBackToTheEmptyOne)
{
    Fixture f;
    f.selection.SetServices(ThreeServices());
    f.selection.StartDecoding(77);
    EXPECT_EQ(f.selection.Decoding(), 0);
    EXPECT_EQ(f.selection.DecodeServiceId(), -1);
    // The selection still returns a service object when none is decoded, with programme number -1
    // and no streams, so callers can ask it without a null check.
    EXPECT_EQ(f.selection.GetDecodeService()->GetProgramNumber(), -1);
    EXPECT_TRUE(f.selection.GetDecodeService()->GetVideoStreams().empty());
    // AC-4 audio raises the AC-4 flag and asks the views to pass the settings on.
    f.selection.StartDecoding(30);
    // Service 30 was made with codec 4, which is what raises the flag.
    EXPECT_TRUE(f.ac4Flag);
    EXPECT_EQ(f.hints.back() & DecodeSelection::kHintAc4, DecodeSelection::kHintAc4);
}

// The decoded service follows what the analysis finds: a service that is gone (or an analysis
// started afresh) stops decoding, a service with new streams is decoded anew with them.
TEST(DecodeSelection, DecodingFollowsTheAnalysedServices)
{
    Fixture f;
    TsInfoDatabase db;
    // Replaces the whole component list, so a second call for a programme swaps its streams
    // instead of adding to them. The changed mark tells the rebuild that the description is new.
    // The 0x1B component becomes the service's video and the 0x03 component its audio.
    auto put = [&](int32_t program, int32_t video, int32_t audio) {
        Service& service = *db.FindOrInsertService(program);
        service.components = {{video, 0x1B, 0, {}}, {audio, 0x03, 0, {}}};
        service.changed = true;
    };
    put(1, 0x100, 0x101);
    put(2, 0x200, 0x201);
    // The result says whether decoding was affected, not whether services were found: two appear
    // here, but nothing is being decoded, so it is false.
    EXPECT_FALSE(f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr));
    ASSERT_EQ(f.selection.Services().size(), 2u);
    f.selection.StartDecoding(2);
    ASSERT_EQ(f.selection.Decoding(), 1);
    EXPECT_EQ(f.selection.GetDecodeService()->GetAudioPid(), 0x201);

    // The same description again: nothing to follow.
    for (auto it = db.Begin(); it.IsValid(); ++it)
        it->changed = false;
    // The marks were cleared first, as after a snapshot that brought nothing new. Decoding must go
    // on untouched, without a restart.
    EXPECT_FALSE(f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr));
    EXPECT_EQ(f.selection.Decoding(), 1);

    // New streams for the service decoded.
    put(2, 0x210, 0x211);
    // PIDs 0x200 and 0x201 no longer exist in the service, so the old choice cannot be kept and
    // the new streams are taken while decoding stays on.
    EXPECT_TRUE(f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr));
    EXPECT_EQ(f.selection.Decoding(), 1);
    EXPECT_EQ(f.selection.GetDecodeService()->GetVideoPid(), 0x210);
    EXPECT_EQ(f.selection.GetDecodeService()->GetAudioPid(), 0x211);

    // The service is dropped: decoding stops, no service stays chosen, and the panel says so.
    db.EraseKey(2);
    EXPECT_TRUE(f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr));
    EXPECT_EQ(f.selection.Decoding(), 0);
    EXPECT_EQ(f.selection.DecodeServiceId(), -1);
    EXPECT_EQ(f.selection.GetDecodeService()->GetProgramNumber(), -1);
    // The picture changes during an update of the button, not at the moment decoding stops, so the
    // update comes first.
    f.Update(DecodingIds::kStartStop);
    EXPECT_EQ(f.bar.FindElementById(DecodingIds::kStartStop, false)->image, 2) << "the start picture";

    // A new analysis (all services gone) while decoding: off as well.
    f.selection.StartDecoding(1);
    ASSERT_EQ(f.selection.Decoding(), 1);
    db.Clear();
    EXPECT_TRUE(f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr));
    EXPECT_EQ(f.selection.Decoding(), 0);
    EXPECT_TRUE(f.selection.Services().empty());
    // With no service, the start button does not switch decoding on.
    f.selection.StartStop();
    // Start normally takes the first service; with an empty map there is none to take, and the
    // state must stay 0 rather than claim decoding without a service.
    EXPECT_EQ(f.selection.Decoding(), 0);
}

// The formats of the service decoded come from the document's PID records, which the processing
// thread writes while it holds the document's mutex: they are read under that mutex.
TEST(DecodeSelection, TheFormatsAreReadUnderTheDocumentsMutex)
{
    using namespace std::chrono_literals;
    Fixture f;
    TsInfoDatabase db;
    Service& service = *db.FindOrInsertService(1);
    service.components = {{0x100, 0x1B, 0, {}}, {0x101, 0x03, 0, {}}};
    auto pids = std::make_unique<PidDatabase>();
    std::recursive_mutex mutex;
    // The PID records and the mutex are passed here so that the services can read formats later;
    // tests that do not look at formats pass null for both.
    f.selection.RebuildTsDecodeServices(db, 0, pids.get(), &mutex);
    f.selection.StartDecoding(1);
    IDecService* decoded = f.selection.GetDecodeService();
    ASSERT_EQ(decoded->GetVideoPid(), 0x100);
    ASSERT_EQ(decoded->GetAudioPid(), 0x101);

    // A snapshot in progress: the reads wait for its end and see what it wrote.
    std::unique_lock snapshot(mutex);
    // The reads run on threads of their own because this thread holds a recursive mutex, which
    // would let its own calls straight in. The async policy matters too: a deferred task would not
    // start until its result is fetched, and the wait would not report a timeout.
    auto video = std::async(std::launch::async, [&] { return decoded->GetVideoFormat(); });
    auto audio = std::async(std::launch::async, [&] { return decoded->GetAudioFormat(); });
    EXPECT_EQ(video.wait_for(200ms), std::future_status::timeout);
    // No further waiting is needed: this read was started before the 200 ms wait for the other
    // one, so it has had that time as well.
    EXPECT_EQ(audio.wait_for(0ms), std::future_status::timeout);
    // The records get their contents only now, after the service was built and the reads began.
    // The values 1280, 720 and 48000 can therefore only come from a read made after the lock is
    // released.
    Pid& v = (*pids)[0x100];
    v.videoValid = true;
    v.video.flags = VideoEsInfo::kSize;
    v.video.width = 1280;
    v.video.height = 720;
    Pid& a = (*pids)[0x101];
    a.audioValid = true;
    a.audio.sampleRate = 48'000;
    // Must come before the results are fetched: both readers wait for this mutex, and fetching
    // while holding it would never return.
    snapshot.unlock();
    const DecVideoFormat vf = video.get();
    EXPECT_EQ(vf.width, 1280u);
    EXPECT_EQ(vf.height, 720u);
    EXPECT_EQ(audio.get().samplingFrequency, 48'000u);
}

// The services are rebuilt at every snapshot of the analysis; the panel (and with it every ribbon
// control) is refilled only when what it lists changes.
TEST(DecodeSelection, ThePanelIsRefilledOnlyWhenItsContentChanges)
{
    Fixture f;
    DecodingPanel& p = f.category->Decoding();
    TsInfoDatabase db;
    auto put = [&](int32_t program, int32_t video, int32_t audio) {
        Service& service = *db.FindOrInsertService(program);
        service.components = {{video, 0x1B, 0, {}}, {audio, 0x03, 0, {}}};
        service.changed = true;
    };
    // Imitates one snapshot: rebuild from the database, then clear the marks, so that the next
    // round sees as changed just what a test step altered in between.
    auto rebuild = [&] {
        f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr);
        for (auto it = db.Begin(); it.IsValid(); ++it)
            it->changed = false;
    };
    // Each refill says how many services the panel offers (what the program's -debug output shows).
    std::vector<std::size_t> echoed;
    // Set before the first rebuild, so that echoes and counted refills start together and can be
    // compared at the end.
    f.selection.refillEcho = [&](std::size_t services) { echoed.push_back(services); };
    put(1, 0x100, 0x101);
    put(2, 0x200, 0x201);
    rebuild();
    EXPECT_EQ(f.refills, 1) << "the first rebuild fills the panel";
    EXPECT_EQ(echoed, std::vector<std::size_t>{2});
    const auto programs = p.Programs().Texts();
    // Two services and the placeholder in front of them.
    ASSERT_EQ(programs.size(), 3u);
    for (int i = 0; i < 3; ++i)
        rebuild();
    EXPECT_EQ(f.refills, 1) << "the same services again";
    EXPECT_EQ(p.Programs().Texts(), programs);

    // One step of a running story: what is altered, and whether the panel's content differs
    // afterwards.
    struct Change {
        const char* what;
        std::function<void()> apply;
        bool refilled;
    };
    // The steps build on each other, so their order matters. Service 3 must exist before it can
    // go, and service 2 must be decoded before its new streams count. It is still decoded when
    // service 1 changes, which is why that change is not visible in the panel.
    const Change changes[] = {
        {"a new service", [&] { put(3, 0x300, 0x301); }, true},
        {"a service gone", [&] { db.EraseKey(3); }, true},
        {"the input kind", [&] { f.inputKind = 1; }, true},
        {"decoding starts (the chosen service and its streams)", [&] { f.selection.StartDecoding(2); }, true},
        {"new streams of the service decoded", [&] { put(2, 0x210, 0x211); }, true},
        {"new streams of a service not decoded (not listed)", [&] { put(1, 0x100, 0x102); }, false},
        {"decoding stops", [&] { f.selection.StopDecoding(); }, true},
    };
    for (const Change& change : changes) {
        const int before = f.refills;
        // A step may refill the panel itself or leave that to the rebuild; the count after both
        // must be one, not two. The second rebuild then shows that the new content was remembered
        // and is not sent again.
        change.apply();
        rebuild();
        EXPECT_EQ(f.refills, before + (change.refilled ? 1 : 0)) << change.what;
        rebuild();
        EXPECT_EQ(f.refills, before + (change.refilled ? 1 : 0)) << change.what << ", then nothing";
    }
    EXPECT_EQ(p.Programs().Texts(), (std::vector<std::u16string>{u"No decoding", programs[1], programs[2]}));
    EXPECT_EQ(p.Programs().SelectedValue(), -1);
    EXPECT_EQ(echoed.size(), std::size_t(f.refills)) << "one echo a refill";
    // The first echo belongs to the initial fill with two services, the second to the first step,
    // which added the third.
    EXPECT_EQ(echoed[1], 3u) << "the new service";
    EXPECT_EQ(echoed.back(), 2u);
}

TEST(DecodeSelection, VideoContextMenuListsServicesAndCaptions)
{
    Fixture f;
    // The first argument adds the caption submenu, the second ticks the fullscreen entry.
    // Positions shift with the first: "No decoding" stands at 4 with the submenu and at 2 without
    // it.
    auto menu = f.selection.VideoContextMenu(true, false);
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0].text, u"Fullscreen");
    EXPECT_EQ(menu[2].text, u"Closed caption");
    EXPECT_FALSE(menu[2].submenu[0].enabled) << "no services: the caption items are greyed";
    EXPECT_FALSE(menu[4].enabled);
    f.selection.SetServices(ThreeServices());
    f.selection.StartDecoding(20);
    menu = f.selection.VideoContextMenu(false, true);  // ATSC 3.0: no caption submenu
    ASSERT_EQ(menu.size(), 6u);
    EXPECT_TRUE(menu[0].checked);
    EXPECT_EQ(menu[2].text, u"No decoding");
    EXPECT_TRUE(menu[2].enabled);
    EXPECT_EQ(menu[4].text, u"Two");
    // The ids count up from 2000 for "No decoding": 2001 is the first service and 2002 the second,
    // whatever their programme numbers are.
    EXPECT_EQ(menu[4].id, 2002u);
    EXPECT_TRUE(menu[4].checked);
    EXPECT_FALSE(menu[3].checked);
    // Choosing entries.
    EXPECT_TRUE(f.selection.OnMenuCommand(menu[5].id, menu[5].data));
    EXPECT_EQ(f.selection.DecodeServiceId(), 30);
    EXPECT_TRUE(f.selection.OnMenuCommand(DecodeSelection::kCaption3, -1));
    EXPECT_EQ(f.selection.ClosedCaption(), 3);
    // Compared for equality, not by mask: a caption choice must refresh the captions and nothing
    // else, so decoding is not disturbed.
    EXPECT_EQ(f.hints.back(), DecodeSelection::kHintCaptions);
    bool enabled = false, checked = false;
    f.selection.CaptionItemState(DecodeSelection::kCaption3, &enabled, &checked);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(f.selection.OnMenuCommand(2000, -1));
    EXPECT_EQ(f.selection.Decoding(), 0);
    // An id that belongs to none of the menu's entries is reported as not handled.
    EXPECT_FALSE(f.selection.OnMenuCommand(12345, 0));
}

TEST(Ac4Panel, FillsOnlyForAc4AndFollowsTheDynamicRangeMode)
{
    Fixture f;
    Ac4DecoderSettingsPanel& p = f.category->Ac4();
    RibbonCmdParamAc4 r;
    // The PID is optional in the record and has to be created before its fields can be set.
    r.pid.emplace();
    r.pid->streamType = 3;  // MPEG audio
    f.bar.SendCmdParam(DecodingIds::kAc4Fill, 0, &r);
    for (uint32_t id : {DecodingIds::kAc4OutputConfig, DecodingIds::kAc4Gain, DecodingIds::kAc4IeqStrength})
        EXPECT_TRUE(p.Combo(id).values.empty()) << id;

    r.pid->streamType = 6;
    // Stream type 6 alone does not make the PID AC-4; the descriptor bit does. The same record is
    // sent again, now filling the combos that stayed empty above.
    r.pid->privateDataKind = kDescriptorKindAc4;
    r.settings.associatedMix = 5;
    r.settings.dialogEnhancement = 3;
    f.bar.SendCmdParam(DecodingIds::kAc4Fill, 0, &r);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4OutputConfig).SelectedValue(), 512);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4AssociatedMix).values.size(), 65u);
    // Position 37 holds +5, so in steps of one the 65 entries run from -32 at position 0 to +32 at
    // position 64. The dialog list works the same way: it starts at -12, so position 15 is +3.
    EXPECT_EQ(p.Combo(DecodingIds::kAc4AssociatedMix).Texts()[37], u"+5");
    EXPECT_EQ(p.Combo(DecodingIds::kAc4AssociatedMix).SelectedValue(), 5);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4DialogEnhancement).Texts()[0], u"-12 dB");
    EXPECT_EQ(p.Combo(DecodingIds::kAc4DialogEnhancement).Texts()[15], u"+3 dB");
    EXPECT_EQ(p.Combo(DecodingIds::kAc4Gain).Texts(),
              (std::vector<std::u16string>{u"-31 dB", u"-30 dB", u"-29 dB", u"-28 dB", u"-27 dB"}));
    EXPECT_TRUE(p.Combo(DecodingIds::kAc4Presentation).values.empty()) << "no presentations: empty, no selection";
    // The argument is what comes back when nothing is selected, so an unusual number such as -7
    // tells "no selection" apart from a real value.
    EXPECT_EQ(p.Combo(DecodingIds::kAc4Presentation).SelectedValue(-7), -7);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4SpeakerVirtualizer).values.size(), 31u);

    // "Flat Panel": the gain list moves and shows its first value.
    p.Combo(DecodingIds::kAc4Drc).SelectValue(1);
    // Selecting in the combo only imitates the user's choice; this command writes it into the
    // record and rebuilds the gain list, here as the ten values from -26 to -17.
    f.bar.SendCmdParam(DecodingIds::kAc4Drc, 1, &r);
    EXPECT_TRUE(r.settings.drcEnabled);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4Gain).values.front(), -26);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4Gain).values.back(), -17);
    EXPECT_EQ(p.Combo(DecodingIds::kAc4Gain).SelectedValue(), -26);
    // "Disabled": no gain items, gain 0, the gain combo disabled.
    r.settings.gain = -20;
    // The gain was just set to -20 so that the reset to 0 is visible; without a gain list, an old
    // gain must not stay in the settings.
    p.Combo(DecodingIds::kAc4Drc).SelectValue(4);
    f.bar.SendCmdParam(DecodingIds::kAc4Drc, 1, &r);
    EXPECT_FALSE(r.settings.drcEnabled);
    EXPECT_EQ(r.settings.gain, 0);
    EXPECT_TRUE(p.Combo(DecodingIds::kAc4Gain).values.empty());
    RibbonCmdUI gain;
    gain.id = DecodingIds::kAc4Gain;
    f.bar.UpdateCmdUI(gain, &r);
    EXPECT_FALSE(gain.enabled);
    // IEQ profile "Disabled" disables the strength.
    p.Combo(DecodingIds::kAc4IeqProfile).SelectValue(0);
    RibbonCmdUI strength;
    strength.id = DecodingIds::kAc4IeqStrength;
    // Asked straight after the selection, with no profile command in between, so the strength's
    // state does not wait for the choice to be written.
    f.bar.UpdateCmdUI(strength, &r);
    EXPECT_FALSE(strength.enabled);
    p.Combo(DecodingIds::kAc4IeqProfile).SelectValue(2);
    f.bar.SendCmdParam(DecodingIds::kAc4IeqProfile, 1, &r);
    EXPECT_EQ(r.settings.ieqProfile, 2);
}

TEST(DisplayPanel, MonitorListAndFullScreenButton)
{
    Fixture f;
    DisplayPanel& p = f.category->Display();
    std::vector<MonitorInfo> one = {{0, 0, 1920, 1080}};
    RibbonCmdParamDecodeBase r;
    r.monitors = &one;
    // Out of range on purpose: with one display, 0 is the only valid index.
    r.monitor = 3;
    f.bar.SendCmdParam(DecodingIds::kMonitorList, 0, &r);
    EXPECT_EQ(p.Monitors().Texts(), std::vector<std::u16string>{u"  Display 1 (1920x1080)"});
    EXPECT_EQ(p.Monitors().SelectedValue(), 0) << "an unknown index selects the first display";
    RibbonCmdUI ui;
    ui.id = DecodingIds::kMonitor;
    f.bar.UpdateCmdUI(ui, &r);
    // With a single display there is no choice to make: the list has no "Other Display" entry and
    // the combo is disabled.
    EXPECT_FALSE(ui.enabled);

    // Each display is given by its edges, so the size has to be computed: the second spans 3200 -
    // 1920 = 1280 by 1024 - 0 = 1024, and the label reads 1280x1024.
    std::vector<MonitorInfo> two = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    r.monitors = &two;
    r.monitor = -1;
    f.bar.SendCmdParam(DecodingIds::kMonitorList, 0, &r);
    EXPECT_EQ(p.Monitors().Texts(), (std::vector<std::u16string>{u"  Other Display", u"  Display 1 (1920x1080)",
                                                                 u"  Display 2 (1280x1024)"}));
    EXPECT_EQ(p.Monitors().SelectedValue(), -1);
    // Value 1 is the second display, although it stands third in the list, because "Other Display"
    // takes the first place with value -1.
    p.Monitors().SelectValue(1);
    r.value = 2;
    f.bar.SendCmdParam(DecodingIds::kMonitor, 1, &r);
    EXPECT_EQ(r.monitor, 1);

    RibbonCmdUI full;
    full.id = DecodingIds::kFullScreen;
    // Fullscreen needs decoding: the button is disabled at state 0 and enabled at 1. The tick
    // follows the record's fullscreen flag.
    r.decoding = 0;
    f.bar.UpdateCmdUI(full, &r);
    EXPECT_FALSE(full.enabled);
    r.decoding = 1;
    r.fullScreen = true;
    f.bar.UpdateCmdUI(full, &r);
    EXPECT_TRUE(full.enabled);
    EXPECT_TRUE(full.checked);
}

// A removed display panel forgets its monitors; added again it offers none until the list is
// sent, and its monitor box is disabled.
TEST(DisplayPanel, RemovedAndAddedAgainItStartsAfresh)
{
    Fixture f;
    DisplayPanel& p = f.category->Display();
    std::vector<MonitorInfo> two = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    RibbonCmdParamDecodeBase r;
    r.monitors = &two;
    f.bar.SendCmdParam(DecodingIds::kMonitorList, 0, &r);
    ASSERT_EQ(p.Monitors().Texts().size(), 3u);
    const std::size_t elements = p.Elements().size();

    // Removing takes the panel off the ribbon and drops its elements, but the object lives on in
    // the category, so the reference stays usable and can be added again below.
    f.category->RemovePanel(p);
    EXPECT_TRUE(p.Elements().empty());
    EXPECT_EQ(p.Monitors().element, nullptr);
    EXPECT_EQ(f.bar.FindElementById(DecodingIds::kMonitor, false), nullptr);
    // Called on the panel directly, because the bar no longer finds its elements. The monitor
    // combo has a null element now, so the fill must check for that before it touches the list.
    p.OnCmdParam(DecodingIds::kMonitorList, 0, &r);   // nothing to fill
    RibbonCmdUI ui;
    ui.id = DecodingIds::kMonitor;
    p.OnUpdateCmdUI(ui, &r);
    EXPECT_FALSE(ui.enabled);

    ASSERT_TRUE(f.category->AddPanel(p));
    EXPECT_EQ(p.Elements().size(), elements);
    // The list sent before the removal must not reappear: its vector belongs to the sender, and
    // the panel cannot count on it still being there.
    EXPECT_TRUE(p.Monitors().Texts().empty());
    RibbonCmdUI again;
    again.id = DecodingIds::kMonitor;
    f.bar.UpdateCmdUI(again, &r);
    EXPECT_FALSE(again.enabled);
    // Success without effect: creating again while the elements exist must return true and leave
    // their number as it is, or the controls would appear twice.
    EXPECT_TRUE(p.Create(*f.category)) << "a second creation over live elements adds nothing";
    EXPECT_EQ(p.Elements().size(), elements);
}

TEST(MpegHPanel, OnePanelAtATime)
{
    Fixture f;
    const auto panels = f.category->Panels().size();
    ASSERT_NE(f.category->CreateMpegHPanel(), nullptr);
    // The second call also returns a panel, yet the count grows by one in total. Do not keep the
    // first pointer across it: nothing here says whether the panel is reused or replaced.
    ASSERT_NE(f.category->CreateMpegHPanel(), nullptr);
    EXPECT_EQ(f.category->Panels().size(), panels + 1) << "never two MPEG-H panels";
    EXPECT_EQ(f.category->Panels().back()->Caption(), u"MPEG-H");
    EXPECT_NE(f.category->Panels().back()->Find(DecodingIds::kMpegHSettings), nullptr);
    f.category->RemoveMpegHPanel();
    EXPECT_EQ(f.category->Panels().size(), panels);
    EXPECT_EQ(f.category->MpegHPanel(), nullptr);
}

// The teletext window's service menu lists every teletext stream of the decodable services.
TEST(DecodeSelection, TeletextServiceMenuListsEachTeletextStream)
{
    Fixture f;
    TsInfoDatabase db;
    // Each service gets one video and one audio PID derived from its number, programme 2 for
    // example 0x20 and 0x21, so that it is decodable and its PIDs clash neither with other
    // programmes nor with the teletext PIDs.
    auto put = [&](int32_t program, std::vector<int32_t> teletext) {
        Service& service = *db.FindOrInsertService(program);
        service.components = {{program * 0x10, 0x1B, 0, {}}, {program * 0x10 + 1, 0x03, 0, {}}};
        for (int32_t pid : teletext)
            service.components.push_back({pid, 0x06, kDescriptorKindTeletext, {}});
    };
    put(1, {0x102, 0x103});
    put(2, {});
    db.FindOrInsertService(3)->components = {{0x300, 0x06, kDescriptorKindTeletext, {}}};   // teletext alone
    f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr);
    ASSERT_EQ(f.selection.Services().size(), 2u) << "a service without video and audio is not decodable";
    const std::u16string one = f.selection.Services().at(1)->GetDisplayName();
    const std::u16string two = f.selection.Services().at(2)->GetDisplayName();
    // Copies the five fields under test into a type with a defaulted comparison, so that a whole
    // menu can be compared in one step.
    struct Item {
        uint32_t id;
        std::u16string text;
        int32_t data;
        bool enabled, checked;
        bool operator==(const Item&) const = default;
    };
    auto items = [&](int32_t service, int32_t pid) {
        std::vector<Item> list;
        for (const DecodeMenuItem& i : f.selection.TeletextServiceMenu(service, pid))
            list.push_back({i.id, i.text, i.data, i.enabled, i.checked});
        return list;
    };
    // The data packs the programme number into the low 16 bits and the teletext PID above them:
    // programme 1 with PID 0x102 gives 0x01020001. A service without teletext still gets one
    // greyed entry, with data -1. "No decoding" is greyed because nothing is shown.
    EXPECT_EQ(items(-1, -1), (std::vector<Item>{{3100, u"No decoding", -1, false, false},
                                                {3101, one, 1 | 0x102 << 16, true, false},
                                                {3102, one, 1 | 0x103 << 16, true, false},
                                                {3103, two, -1, false, false}}));
    // Both entries of service 1 carry the same text, so the tick has to follow the PID and not the
    // service alone.
    const std::vector<Item> shown = items(1, 0x103);
    EXPECT_TRUE(shown[0].enabled) << "a teletext service is shown";
    EXPECT_FALSE(shown[1].checked);
    EXPECT_TRUE(shown[2].checked);
    EXPECT_EQ(DecodeSelection::TeletextMenuService(shown[2].data), 1);
    // Tested apart because -1 has all bits set: taking its low 16 bits would give 65535 instead of
    // "no service".
    EXPECT_EQ(DecodeSelection::TeletextMenuService(-1), -1);

    // More streams than entries: the first 50 are listed.
    db.Clear();
    for (int32_t program = 1; program <= 60; ++program)
        put(program, {0x1000 + program});
    f.selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr);
    const std::vector<DecodeMenuItem> full = f.selection.TeletextServiceMenu(-1, -1);
    // "No decoding" and 50 streams, from 60 programmes. The last entry is programme 50 with PID
    // 0x1032, so the list is cut at its end and the ids stay within the menu's range.
    ASSERT_EQ(full.size(), 51u);
    EXPECT_EQ(full.back().id, DecodeSelection::kTeletextMenuLast);
    EXPECT_EQ(full.back().data, 50 | (0x1000 + 50) << 16);
    EXPECT_FALSE(full.front().enabled) << "no teletext service shown";
}

// ---- decoding resumed after a lost input ------------------------------------------------------

// The input road and the decoding choices tied as the main window ties them: an open input whose
// adapter leaves keeps the service decoded (with its streams) for its return; another source or
// kind drops it.
struct ResumeFixture {
    struct Control : IMessageHandler {
        std::vector<std::u16string> opened;   // the sources the control thread was asked to open
        bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
        // The message carries the address of a string, so the text is copied during the call,
        // while the sender still holds it.
        int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
        {
            if (id == WM_APP_SELECT_INPUT)
                opened.push_back(*reinterpret_cast<const std::u16string*>(uintptr_t(lParam)));
            return id == WM_APP_INPUT_FAILURE ? -1 : 0;
        }
    };
    // Called while the fixture is still being constructed, before its input exists. Storing the
    // pointer in the lambdas is fine, but the retry state may not be asked for until the
    // constructor's body runs.
    static DecodeSelection::Hooks SelectionHooks(ResumeFixture* self)
    {
        DecodeSelection::Hooks hooks;
        hooks.refresh = [self](uint32_t hint) { self->hints.push_back(hint); };
        hooks.sendToRibbon = [self](uint32_t id, RibbonCmdParam& r) {
            // What the start/stop control is told: the service and streams at that moment.
            if (id != DecodingIds::kStartStop)
                return;
            // The filter above makes this cast valid: what is sent to the start/stop control is a
            // decode record. The service is read at once, since its streams may change after the
            // call.
            const auto& d = static_cast<RibbonCmdParamDecode&>(r);
            self->told.push_back({d.decoding, d.service->GetProgramNumber(), d.service->GetVideoPid(),
                                  d.service->GetAudioPid()});
        };
        // Asks the input at each use instead of keeping a copy, so the selection sees a loss or a
        // return as soon as the input's state changes.
        hooks.inputRetryState = [self] { return self->input.State(); };
        return hooks;
    }
    ResumeFixture()
    {
        put(1, {0x100}, {0x101, 0x102});
        put(2, {0x200}, {0x201});
    }
    void put(int32_t program, std::vector<int32_t> video, std::vector<int32_t> audio)
    {
        Service& service = *db.FindOrInsertService(program);
        // Empties the existing entry rather than adding to it, so a test can first offer a service
        // with fewer streams and then complete it.
        service.components.clear();
        for (int32_t v : video)
            service.components.push_back({v, 0x1B, 0, {}});
        for (int32_t a : audio)
            service.components.push_back({a, 0x03, 0, {}});
        service.changed = true;
    }
    bool Rebuild() { return selection.RebuildTsDecodeServices(db, 0, nullptr, nullptr); }
    // Service 1 decoded with its second audio PID on an open port.
    void DecodeOnOpenPort()
    {
        // The order is needed: the port must be open for decoding to start, the rebuild supplies
        // the services, and the stream can be chosen only within the service decoded. An assertion
        // failing here ends this helper, not the test that called it.
        ASSERT_TRUE(input.OpenInput(port, 0, false, false));
        Rebuild();
        selection.StartDecoding(1);
        // False selects an audio stream. 0x102 is the second one on purpose: a resume that fell
        // back to the first, 0x101, would be noticed.
        selection.OnStreamSelected(false, 0x102);
        ASSERT_EQ(selection.Decoding(), 1);
        ASSERT_EQ(selection.GetDecodeService()->GetAudioPid(), 0x102);
    }
    struct Told {
        int32_t decoding, service, video, audio;
        bool operator==(const Told&) const = default;
    };
    const std::u16string port = u"hw://2180000123:4";
    Control control;
    TsInfoDatabase db;
    std::vector<uint32_t> hints;
    std::vector<Told> told;
    // The selection and the input call each other through their hooks. The recording lists stand
    // before both, so they exist whenever a hook writes to them, and the input, declared last, is
    // destroyed first.
    DecodeSelection selection{SelectionHooks(this)};
    // Again by position: the first hook supplies the control thread's handler, and the last two
    // keep the decoded service when the input is lost and drop it when another input is chosen.
    InputSelection input{InputSelection::Hooks{[this]() -> IMessageHandler* { return &control; }, nullptr, nullptr,
                                               nullptr, nullptr, [this] { selection.KeepPendingDecoding(); },
                                               [this] { selection.ClearPendingDecoding(); }}};
};

TEST(PendingDecoding, ALostInputResumesItsServiceAndStreamsOnceTheTablesAreBack)
{
    ResumeFixture f;
    f.DecodeOnOpenPort();

    // The adapter leaves: decoding stops, the service and its streams are kept.
    f.input.AdapterListChanged(false, u"port 4 disconnected");
    ASSERT_EQ(f.input.State(), InputSelection::kLost);
    EXPECT_EQ(f.selection.Decoding(), 0);
    EXPECT_EQ(f.selection.PendingServiceId(), 1);
    EXPECT_EQ(f.selection.PendingVideoId(), 0x100);
    EXPECT_EQ(f.selection.PendingAudioId(), 0x102);
    // While the input is away nothing starts, not even from services still in the analysis.
    EXPECT_FALSE(f.Rebuild());
    // The database still offers service 1 complete, so it is the input's state alone that holds
    // the start back.
    EXPECT_EQ(f.selection.Decoding(), 0);
    f.db.Clear();
    EXPECT_FALSE(f.Rebuild());

    // The adapter comes back: the retry reopens the same source and keeps the request.
    EXPECT_TRUE(f.input.AdapterListChanged(true, u""));
    ASSERT_EQ(f.input.State(), InputSelection::kOpen);
    EXPECT_EQ(f.control.opened.back(), f.port);
    // Reopening goes through the same input object as a new choice does, but must not count as
    // one, or the request would be dropped just before it is needed.
    EXPECT_EQ(f.selection.PendingServiceId(), 1);
    EXPECT_FALSE(f.Rebuild()) << "no tables yet";
    // The service's tables come in part: the audio chosen is not offered yet, so it waits.
    f.put(1, {0x100}, {0x101});
    f.put(2, {0x200}, {0x201});
    // Starting now could give only audio 0x101. The request waits instead, since starting would
    // use it up and the choice of 0x102 would be lost.
    EXPECT_FALSE(f.Rebuild());
    EXPECT_EQ(f.selection.Decoding(), 0);
    EXPECT_EQ(f.selection.PendingServiceId(), 1);

    // Whole again: decoded with the streams chosen before, and the ribbon told them at once.
    f.put(1, {0x100}, {0x101, 0x102});
    // Cleared so that the lists below hold what the resume itself reports.
    f.told.clear();
    f.hints.clear();
    EXPECT_TRUE(f.Rebuild());
    EXPECT_EQ(f.selection.Decoding(), 1);
    EXPECT_EQ(f.selection.DecodeServiceId(), 1);
    EXPECT_EQ(f.selection.GetDecodeService()->GetVideoPid(), 0x100);
    EXPECT_EQ(f.selection.GetDecodeService()->GetAudioPid(), 0x102);
    // Exactly one record, already with audio 0x102: the kept streams are chosen before the ribbon
    // is told, so it never shows the default audio first.
    EXPECT_EQ(f.told, (std::vector<ResumeFixture::Told>{{1, 1, 0x100, 0x102}}));
    ASSERT_FALSE(f.hints.empty());
    EXPECT_TRUE(f.hints.back() & DecodeSelection::kHintDecode);
    EXPECT_EQ(f.selection.PendingServiceId(), -1);

    // Consumed once: stopped by the operator, a rebuild does not start it again.
    f.selection.StopDecoding();
    // The tables are complete and the input is open, so a request still stored would start
    // decoding against the operator's stop.
    EXPECT_FALSE(f.Rebuild());
    EXPECT_EQ(f.selection.Decoding(), 0);
}

// What drops the request before the input's return, and what starting waits for.
TEST(PendingDecoding, AnotherInputOrKindDropsTheRequest)
{
    struct Case {
        const char* what;
        std::function<void(ResumeFixture&)> step;   // after the loss
        bool resumed;                               // decoding back once the port is open again
    };
    // A retry keeps the request; a different source, a different kind on the same port, or a file
    // drops it. The last case clears the request directly, as choosing the same port by hand
    // would, because source and kind alone cannot tell that choice from a retry.
    const std::vector<Case> cases = {
        {"the retry timer reopens the same port", [](ResumeFixture& f) { f.input.RetryTimerElapsed(); }, true},
        {"another source opened", [](ResumeFixture& f) { f.input.OpenInput(u"udp://239.1.1.1:1234", 0, false, false); },
         false},
        {"the same port in another kind", [](ResumeFixture& f) { f.input.OpenInput(f.port, 1, false, false); }, false},
        {"a file opened", [](ResumeFixture& f) { f.input.OpenFile(u"/tmp/none.ts"); }, false},
        {"the operator's choice of the same port", [](ResumeFixture& f) { f.selection.ClearPendingDecoding(); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResumeFixture f;
        f.DecodeOnOpenPort();
        f.input.AdapterListChanged(false, u"gone");
        c.step(f);
        // Brings the cases to the same end, the port open in kind 0. The first case is there
        // already and is left alone; the last has only cleared the request, so its input is still
        // lost and is opened here.
        if (f.input.State() != InputSelection::kOpen || f.input.Source() != f.port || f.input.Kind() != 0) {
            ASSERT_TRUE(f.input.OpenInput(f.port, 0, true, false));
        }
        f.Rebuild();
        EXPECT_EQ(f.selection.Decoding(), c.resumed ? 1 : 0);
        // Holds for both outcomes: a resumed request has been used up, a dropped one was cleared.
        EXPECT_EQ(f.selection.PendingServiceId(), -1);
        if (c.resumed) {
            EXPECT_EQ(f.selection.GetDecodeService()->GetAudioPid(), 0x102);
        }
    }
}

TEST(PendingDecoding, NothingIsKeptWithoutDecodingAndNothingStartsWhileTheInputIsAway)
{
    {
        ResumeFixture f;
        ASSERT_TRUE(f.input.OpenInput(f.port, 0, false, false));
        f.Rebuild();
        f.input.AdapterListChanged(false, u"gone");
        // The port was open and the services known, but nothing was started, so the loss has
        // nothing to keep.
        EXPECT_EQ(f.selection.PendingServiceId(), -1);
        f.input.AdapterListChanged(true, u"");
        f.Rebuild();
        EXPECT_EQ(f.selection.Decoding(), 0) << "nothing was decoded when the port left";
    }
    // The retry states in which a kept request waits: lost, awaited and in use.
    for (int32_t state = 0; state <= 4; ++state) {
        SCOPED_TRACE(state);
        std::map<int32_t, std::unique_ptr<IDecService>> services = ThreeServices();
        DecodeSelection::Hooks hooks;
        hooks.inputRetryState = [&state] { return state; };
        DecodeSelection selection(std::move(hooks));
        selection.SetServices(std::move(services));
        selection.StartDecoding(10);
        // Not the first audio stream of service 10, so that the check at the end can tell the kept
        // choice from the default 102.
        selection.OnStreamSelected(false, 103);
        // Keeping the request also stops decoding; the service, which is still in the map, is
        // started again from the stored ids.
        selection.KeepPendingDecoding();
        ASSERT_EQ(selection.Decoding(), 0);
        // States 0 and 1 let the request start at once and use it up; 2, 3 and 4 hold it back, and
        // programme 10 stays stored for a later try.
        const bool waits = state >= 2;
        EXPECT_EQ(selection.StartPendingDecoding(), !waits);
        EXPECT_EQ(selection.Decoding(), waits ? 0 : 1);
        EXPECT_EQ(selection.PendingServiceId(), waits ? 10 : -1);
        if (!waits) {
            EXPECT_EQ(selection.GetDecodeService()->GetAudioPid(), 103);
        }
    }
}

}  // namespace DecodingSelectionTestLocal
