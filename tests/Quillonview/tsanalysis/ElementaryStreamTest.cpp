// PES reassembly, the elementary-stream parsers behind their factory, MPEG-H and teletext hand-off,
// and the T2-MI timestamp bandwidth.
#include "TsTestSupport.h"

#include "Quillonview/esparsers/Ac4TestStreams.h"

#include "Quillonview/tsanalysis/Crc32Mpeg2.h"
#include "Quillonview/tsanalysis/PesBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ElementaryStreamTestLocal {

using namespace TsTest;

// ---------------------------------------------------------------------------------------------
// PesBuffer

namespace {

// Tp gets the bare data pointer without a size, so the vector has to hold a whole transport
// packet. A temporary such as MakePacket(s) lives until the end of the full expression, which
// covers the Append call it is passed to.
Tp View(const std::vector<std::uint8_t>& p)
{
    return Tp(p.data());
}

// The nine data bytes are a minimal PES header: start code 00 00 01, stream id 0xE0, length 0,
// then flags and a header data length of 0. There is no adaptation field, so the packet counts as
// 184 bytes in the buffer.
std::vector<std::uint8_t> PesStart(std::uint8_t cc = 0)
{
    PacketFields s;
    s.pid = 0x100;
    s.cc = cc;
    s.pusi = true;
    s.data = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
    return MakePacket(s);
}

// A continuation packet: no unit start and no data of its own, yet a full 184 bytes of payload.
// The default counter 1 follows the default 0 of PesStart.
std::vector<std::uint8_t> PesMore(std::uint8_t cc = 1)
{
    PacketFields s;
    s.pid = 0x100;
    s.cc = cc;
    return MakePacket(s);
}

} // namespace

// Walks the buffer through its three states. The return value tells whether a packet was
// acceptable, and notConsumed tells whether an accepted packet must be offered again, so both are
// checked after nearly every step.
TEST(PesBuffer, CollectsFromStartToNextStart)
{
    PesBuffer pes;
    bool notConsumed = true;
    EXPECT_EQ(pes.Append(View(PesMore()), notConsumed), PesBuffer::kNoPesStart) << "an empty buffer waits for a start";
    EXPECT_FALSE(notConsumed);
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Empty);

    EXPECT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    EXPECT_FALSE(notConsumed);
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Collecting);
    EXPECT_EQ(pes.Append(View(PesMore()), notConsumed), 0);
    EXPECT_EQ(pes.GetLength(), 2u * 184);

    // A second start closes the PES in progress without being stored: the result is 0, but
    // notConsumed is set and the length stays at 368. A caller has to take the PES, call Reset and
    // append the same packet again, or the next PES loses its first packet.
    EXPECT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    EXPECT_TRUE(notConsumed);
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Complete);
    EXPECT_EQ(pes.GetLength(), 2u * 184);
    // A complete PES that was not taken takes nothing more, start or not.
    EXPECT_EQ(pes.Append(View(PesStart()), notConsumed), PesBuffer::kNotTaken);
    EXPECT_FALSE(notConsumed);
    EXPECT_EQ(pes.Append(View(PesMore()), notConsumed), PesBuffer::kNotTaken);
    EXPECT_EQ(pes.GetLength(), 2u * 184);

    pes.Reset();
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Empty);
    EXPECT_EQ(pes.GetLength(), 0u);
}

// A start whose payload is not 00 00 01 is refused whatever the buffer holds.
TEST(PesBuffer, AStartWithoutAStartCodeIsRefusedInEveryState)
{
    PacketFields noStartCode;
    noStartCode.pusi = true;
    // The packet has the unit start flag, but its third payload byte is 2 instead of 1, so the
    // start code check fails.
    noStartCode.data = {0, 0, 2};
    const std::vector<std::uint8_t> bad = MakePacket(noStartCode);
    bool notConsumed = false;
    PesBuffer pes;
    EXPECT_EQ(pes.Append(View(bad), notConsumed), PesBuffer::kNoPesStart);
    ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    // The refusal leaves the PES in progress alone: the state is still Collecting, and the good
    // start that follows can complete it.
    EXPECT_EQ(pes.Append(View(bad), notConsumed), PesBuffer::kNoPesStart);
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Collecting);
    ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    ASSERT_EQ(pes.GetState(), PesBuffer::State::Complete);
    EXPECT_EQ(pes.Append(View(bad), notConsumed), PesBuffer::kNoPesStart);
    // 184 is the first start packet alone. Neither the start that completed the PES nor the
    // refused ones added bytes.
    EXPECT_EQ(pes.GetLength(), 184u);
}

// The payload begins behind the 4-byte packet header, the adaptation field's length byte and the
// field itself, and the buffer has to work that out from each packet.
TEST(PesBuffer, SkipsTheAdaptationFieldAndIgnoresOneThatLeavesNoPayload)
{
    PesBuffer pes;
    bool notConsumed = false;
    PacketFields s;
    s.pusi = true;
    s.afLength = 10;
    s.data = {0, 0, 1, 0xC0};
    ASSERT_EQ(pes.Append(View(MakePacket(s)), notConsumed), 0);
    // With a field of 10 bytes, 4 + 1 + 10 = 15 bytes come before the payload, leaving 173. Byte 3
    // being the stream id 0xC0 shows that the copy began at the right place.
    EXPECT_EQ(pes.GetLength(), 188u - 15);
    EXPECT_EQ(pes.GetData()[3], 0xC0);

    // An adaptation field of 183 bytes fills the packet, one of 184 overruns it: nothing is added
    // and nothing is wrong.
    for (const std::uint8_t length : {183, 184}) {
        std::vector<std::uint8_t> full = PesMore();
        // The upper nibble 0x20 announces an adaptation field and no payload; the mask keeps the
        // continuity counter. A length of 183 ends exactly at byte 188, since 4 + 1 + 183 = 188,
        // and 184 would end one byte past it.
        full[3] = static_cast<std::uint8_t>((full[3] & 0x0F) | 0x20);
        full[4] = length;
        EXPECT_EQ(pes.Append(View(full), notConsumed), 0) << int(length);
        EXPECT_EQ(pes.GetLength(), 188u - 15) << int(length);
    }
}

// Appends until the buffer refuses, checking the first growth step on the way and the state it is
// left in at the limit.
TEST(PesBuffer, GrowsInKilobyteStepsUpTo512KiB)
{
    PesBuffer pes;
    bool notConsumed = false;
    EXPECT_EQ(pes.GetCapacity(), 32u * 1024);
    pes.Append(View(PesStart()), notConsumed);
    const std::vector<std::uint8_t> more = PesMore();
    // Starts at 1 because the start packet is already stored.
    std::size_t accepted = 1;
    std::int32_t result = 0;
    while ((result = pes.Append(View(more), notConsumed)) == 0) {
        ++accepted;
        // This window is met by one append: 178 payloads make 32752 bytes, which still fit in 32
        // KiB, and the 179th makes 32936. The buffer must then have grown by one step, to 33 KiB,
        // and not doubled.
        if (pes.GetLength() > 32 * 1024 && pes.GetLength() <= 32 * 1024 + 184) {
            EXPECT_EQ(pes.GetCapacity(), 33u * 1024);
        }
    }
    EXPECT_EQ(result, PesBuffer::kLimitPassed);
    // 524288 / 184 rounds down to 2849 payloads, or 524216 bytes. One more would make 524400 and
    // pass the limit, so it is refused whole and not cut to fit.
    EXPECT_EQ(accepted, 512u * 1024 / 184);
    EXPECT_LE(pes.GetLength(), 512u * 1024);
    EXPECT_EQ(pes.GetCapacity() % 1024, 0u);
    // Passing the limit does not complete the PES or empty the buffer. That takes a Reset, which
    // also gives the grown memory back.
    EXPECT_EQ(pes.GetState(), PesBuffer::State::Collecting);
    pes.Reset();
    EXPECT_EQ(pes.GetCapacity(), 32u * 1024);
}

// Near the limit: 524000 bytes take one more payload without growing the full-size buffer, 524200
// refuse it and keep what they hold.
TEST(PesBuffer, AFullSizeBufferTakesWhatFitsAndRefusesTheRest)
{
    const std::vector<std::uint8_t> more = PesMore();
    for (const std::size_t held : {std::size_t{524000}, std::size_t{524200}}) {
        SCOPED_TRACE(held);
        PesBuffer pes;
        bool notConsumed = false;
        // Taking the full size up front means no append below needs to grow the buffer, so the
        // limit check is tested apart from the growth.
        pes.Resize(PesBuffer::kMaxCapacity);
        ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
        // Stuffed packets of the right size bring the PES to `held` bytes.
        std::size_t length = 184;
        while (length < held) {
            std::vector<std::uint8_t> packet = more;
            const std::size_t payload = std::min<std::size_t>(184, held - length);
            // Just the last packet can be short. For 524000 bytes, 2847 full payloads make 523848
            // and 152 are left; for 524200, 2848 make 524032 and 168 are left.
            if (payload < 184) {
                // 0x30 announces an adaptation field followed by payload. With 152 payload bytes
                // the field length is 31, and 4 + 1 + 31 + 152 = 188.
                packet[3] = static_cast<std::uint8_t>((packet[3] & 0x0F) | 0x30);
                packet[4] = static_cast<std::uint8_t>(183 - payload);
                // A field of length 0 has no flags byte; byte 5 is then already payload and must
                // not be overwritten.
                if (packet[4] != 0)
                    packet[5] = 0;
            }
            ASSERT_EQ(pes.Append(View(packet), notConsumed), 0);
            length += payload;
        }
        ASSERT_EQ(pes.GetLength(), held);
        const std::int32_t result = pes.Append(View(more), notConsumed);
        // 524000 + 184 = 524184 fits in 524288, while 524200 + 184 = 524384 does not. In the
        // second case the length must stay as it was, with no partial copy.
        if (held + 184 <= PesBuffer::kMaxCapacity) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(pes.GetLength(), held + 184);
        } else {
            EXPECT_EQ(result, PesBuffer::kLimitPassed);
            EXPECT_EQ(pes.GetLength(), held);
        }
        EXPECT_EQ(pes.GetCapacity(), PesBuffer::kMaxCapacity);
    }
}

// Resize keeps the stored bytes that fit; Reset from a larger size gives back 32 KiB.
TEST(PesBuffer, ResizeKeepsWhatFitsAndResetShrinksBack)
{
    PesBuffer pes;
    bool notConsumed = false;
    ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    ASSERT_EQ(pes.Append(View(PesMore()), notConsumed), 0);
    pes.Resize(65536);
    EXPECT_EQ(pes.GetCapacity(), 65536u);
    EXPECT_EQ(pes.GetLength(), 2u * 184);
    EXPECT_EQ(pes.GetData()[3], 0xE0);
    // Shrinking below the 368 stored bytes cuts the tail: capacity and length both become 200, and
    // the front of the PES stays readable.
    pes.Resize(200);
    EXPECT_EQ(pes.GetCapacity(), 200u);
    EXPECT_EQ(pes.GetLength(), 200u);
    EXPECT_EQ(pes.GetData()[3], 0xE0);
    // It grows again from there when more comes.
    ASSERT_EQ(pes.Append(View(PesMore()), notConsumed), 0);
    EXPECT_EQ(pes.GetLength(), 384u);
    EXPECT_GE(pes.GetCapacity(), 384u);
    pes.Resize(65536);
    pes.Reset();
    EXPECT_EQ(pes.GetCapacity(), 32u * 1024);
}

// KeepOnly limits what is stored while the length of the PES goes on being counted. GetLength
// gives the stored part and GetCollectedLength the whole, and they part ways once the limit is
// reached.
TEST(PesBuffer, BytesBeyondWhatIsKeptAreCountedNotStored)
{
    PesBuffer pes;
    bool notConsumed = false;
    ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    pes.KeepOnly(200);
    EXPECT_FALSE(pes.IsKeepingAll());
    const std::vector<std::uint8_t> more = PesMore();
    std::size_t accepted = 1;
    while (pes.Append(View(more), notConsumed) == 0) {
        ++accepted;
        // The start packet filled 184 of the 200 bytes, so the first continuation adds 16 and
        // later ones add nothing. After that first continuation the collected length is already
        // 368.
        EXPECT_EQ(pes.GetLength(), 200u);
        EXPECT_EQ(pes.GetCollectedLength(), accepted * 184);
    }
    // The PES stops growing where a stored one does, and the buffer did not grow.
    EXPECT_EQ(accepted, 512u * 1024 / 184);
    EXPECT_EQ(pes.GetCapacity(), 32u * 1024);
    EXPECT_EQ(pes.GetData()[3], 0xE0);
    // The next PES is stored whole again.
    pes.Reset();
    EXPECT_TRUE(pes.IsKeepingAll());
    ASSERT_EQ(pes.Append(View(PesStart()), notConsumed), 0);
    ASSERT_EQ(pes.Append(View(more), notConsumed), 0);
    EXPECT_EQ(pes.GetLength(), 2u * 184);
    EXPECT_EQ(pes.GetCollectedLength(), 2u * 184);
}

// ---------------------------------------------------------------------------------------------
// Parsers through the factory

namespace {

// Shared by reference between a test, the factory and the parsers the factory makes. The lists
// record what the analyser did; status, width and extent are set by a test to steer what the fakes
// answer, and take effect at the next call.
struct ParseLog {
    std::vector<int> createdVideo;
    std::vector<int> createdAudio;
    std::vector<std::size_t> parsedLengths;
    std::vector<std::uint8_t> firstBytes;
    // Returned by both fake Parse methods: 0 for success, and a test sets -1 for a parser error.
    int status = 0;
    std::uint32_t width = 720;
    // What the video parser says it reads of a buffer (all of it when larger).
    std::size_t extent = ~std::size_t{0};
};

// Stands in for a video parser and logs each call. It fills info before returning the status, even
// when that is an error, so a caller that ignored the status would show the wrong width.
class FakeVideoParser final : public Ves::VideoBsParser {
public:
    explicit FakeVideoParser(ParseLog& log) : Ves::VideoBsParser(10), m_log(log) {}
    std::int32_t Parse(const std::uint8_t* bytes, std::int32_t length, VideoEsInfo* info) override
    {
        m_log.parsedLengths.push_back(static_cast<std::size_t>(length));
        // Reads a byte without looking at length, so the analyser must not pass an empty buffer.
        // The value tells the tests which PES was parsed.
        m_log.firstBytes.push_back(bytes[0]);
        info->flags = VideoEsInfo::kSize;
        info->width = static_cast<std::int32_t>(m_log.width);
        info->height = 576;
        return m_log.status;
    }
    std::size_t ReadExtent(const std::uint8_t*, std::size_t length) override
    {
        // Limits the answer to the bytes at hand. With the default extent, the largest size_t, the
        // result is length, meaning that everything is read.
        return std::min(m_log.extent, length);
    }

protected:
    std::int32_t ParseFrame() override { return 0; }

private:
    ParseLog& m_log;
};

// The audio counterpart. It logs into the same parsedLengths list as the video parser, but records
// no first byte.
class FakeAudioParser final : public EsParser::AudioBsParser {
public:
    explicit FakeAudioParser(ParseLog& log) : EsParser::AudioBsParser(2), m_log(log) {}
    std::int32_t Parse(const std::uint8_t*, std::int32_t length, AudioEsInfo& info) override
    {
        m_log.parsedLengths.push_back(static_cast<std::size_t>(length));
        info.flags = AudioEsInfo::kSampleRate;
        info.sampleRate = 48000;
        return m_log.status;
    }
    std::int32_t FindFrame() override { return 0; }
    std::int32_t ParseFrameHeader(const std::uint8_t*, std::int32_t*) override { return 0; }

private:
    ParseLog& m_log;
};

// Records the kind asked for before making the parser, so the created lists show both which parser
// was chosen and how often one was made.
class FakeFactory final : public IEsParserFactory {
public:
    explicit FakeFactory(ParseLog& log) : m_log(log) {}
    std::unique_ptr<EsParser::AudioBsParser> CreateAudioParser(int kind) override
    {
        m_log.createdAudio.push_back(kind);
        return std::make_unique<FakeAudioParser>(m_log);
    }
    std::unique_ptr<Ves::VideoBsParser> MakeVideoParser(int kind) override
    {
        m_log.createdVideo.push_back(kind);
        return std::make_unique<FakeVideoParser>(m_log);
    }

private:
    ParseLog& m_log;
};

// Notes the PID and the stored length at the time of the call, and keeps no reference to the
// buffer.
class FakeTeletext final : public ITeletextPesFilter {
public:
    void FilterPes(int pid, const PesBuffer& pes) override { calls.emplace_back(pid, pes.GetLength()); }
    std::vector<std::pair<int, std::size_t>> calls;
};

// Holds the length of each payload handed over. Clone copies the list too, which gives a copied
// Pid a detail object of its own.
class FakeMhasInfo final : public EsInfo {
public:
    std::unique_ptr<EsInfo> Clone() const override { return std::make_unique<FakeMhasInfo>(*this); }
    void DropExpiredEntries() override {}
    std::vector<std::size_t> pieces;
};

// The cast in AssembleMhasPackets relies on the info having come from CreateRawMhasEsInfo of this
// same class.
class FakeMhas final : public IMhasAssembler {
public:
    std::unique_ptr<EsInfo> CreateRawMhasEsInfo() override { return std::make_unique<FakeMhasInfo>(); }
    void AssembleMhasPackets(EsInfo& info, const std::uint8_t*, std::size_t length, TsRefTime) override
    {
        static_cast<FakeMhasInfo&>(info).pieces.push_back(length);
    }
};

// An analyser whose PID 0x100 is an elementary stream of the given type.
struct EsRig {
    // Announces the PID in both places: as a record with its stream type in the PID database, and
    // as a component of service 1. The binding keeps addresses of this object's members, so an
    // EsRig must stay where it was built.
    EsRig(std::uint32_t streamType, std::uint32_t privateKind = 0)
    {
        TsAnalyserBinding binding;
        binding.owner = &rig.owner;
        binding.checker = &rig.checker;
        binding.tableProcessor = &rig.tables;
        binding.esParsers = &factory;
        binding.teletext = &teletext;
        binding.mhas = &mhas;
        rig.analyser->Bind(binding);
        Pid& record = rig.analyser->GetPidDatabase()[0x100];
        record.kind = Pid::kKindElementaryStream;
        record.streamType = streamType;
        record.privateDataKind = privateKind;
        Service service(1);
        ServiceComponent component;
        component.pid = 0x100;
        component.streamType = streamType;
        service.AddOrUpdateComponent(component);
        rig.analyser->GetTsInfoDatabase().Insert(1, service);
        // Setting up the service may itself count as a change. Clearing both flags here means that
        // a test which finds them set later sees the effect of the packets it fed.
        rig.analyser->GetTsInfoDatabase().changed = false;
        rig.analyser->GetTsInfoDatabase().Find(1)->changed = false;
        rig.Feed(NullPackets(10));
    }

    // A PES of `payload` bytes after a 9-byte header, cut into packets from counter `cc` on.
    std::vector<std::uint8_t> Pes(std::size_t payload, std::uint8_t& cc, std::uint8_t firstByte = 0x11)
    {
        // The filler 0x22 differs from the default first byte 0x11, so a parser handed data from
        // the wrong offset shows up in firstBytes.
        std::vector<std::uint8_t> bytes(payload, 0x22);
        if (!bytes.empty()) {
            bytes[0] = firstByte;
        }
        return PesOf(bytes, cc);
    }

    // A PES carrying `payload` after a 9-byte header, cut into packets from counter `cc` on.
    std::vector<std::uint8_t> PesOf(const std::vector<std::uint8_t>& payload, std::uint8_t& cc)
    {
        // The length field is 0, so the PES does not announce its size and its end is known from
        // the next start. The header data length is 0 too, which puts the payload at byte 9.
        std::vector<std::uint8_t> pes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0x00};
        pes.insert(pes.end(), payload.begin(), payload.end());
        std::vector<std::uint8_t> out;
        // For a payload of 1000 bytes the PES has 1009, which makes five pieces of 184 and a last
        // one of 89.
        for (std::size_t pos = 0; pos < pes.size(); pos += 184) {
            PacketFields s;
            s.pid = 0x100;
            // cc belongs to the caller and runs on across calls, so consecutive PES continue the
            // counter. It is masked just for the packet; wrapping from 255 to 0 keeps the
            // sequence, as 256 is a multiple of 16.
            s.cc = cc++ & 0x0F;
            s.pusi = pos == 0;
            s.data.assign(pes.begin() + pos, pes.begin() + std::min(pes.size(), pos + 184));
            Append(out, MakePacket(s));
        }
        return out;
    }

    Rig rig;
    ParseLog log;
    // The factory takes a reference to log, so log has to stay declared before it.
    FakeFactory factory{log};
    FakeTeletext teletext;
    FakeMhas mhas;
};

} // namespace

// One PES alone parses nothing, as its end is not yet known. The start of the second completes it,
// and the result then has to reach the PID record and both changed flags.
TEST(TsAnalyserEs, APesIsParsedWhenTheNextStarts)
{
    EsRig es(0x1B);
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(1000, cc));
    EXPECT_TRUE(es.log.parsedLengths.empty());
    es.rig.Feed(es.Pes(500, cc));
    ASSERT_EQ(es.log.parsedLengths.size(), 1u);
    // The whole first PES, without its header; the packets' stuffing rides along.
    EXPECT_GE(es.log.parsedLengths[0], 1000u);
    EXPECT_EQ(es.log.firstBytes[0], 0x11);
    EXPECT_EQ(es.log.createdVideo, (std::vector<int>{EsKind::kAvc}));
    const Pid& record = es.rig.analyser->GetPidDatabase()[0x100];
    EXPECT_TRUE(record.videoValid);
    EXPECT_EQ(record.video.width, 720);
    EXPECT_TRUE(es.rig.analyser->GetTsInfoDatabase().changed);
    EXPECT_TRUE(es.rig.analyser->GetTsInfoDatabase().Find(1)->changed);
}

// Waiting for the end of a long PES is not needed: enough payload triggers the parse while the PES
// is still arriving, and it must happen once for that PES.
TEST(TsAnalyserEs, ALongPesIsParsedOnceAt16384PayloadBytes)
{
    EsRig es(0x1B);
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(20000, cc));
    ASSERT_EQ(es.log.parsedLengths.size(), 1u);
    // Ninety packets hold 16560 bytes, or 16551 without the 9-byte header, while 89 hold 16367.
    // The parse therefore comes less than one packet past the threshold.
    EXPECT_GE(es.log.parsedLengths[0], 16384u);
    EXPECT_LT(es.log.parsedLengths[0], 16384u + 184);
    // The rest of that PES is refused, so the next start parses nothing more.
    es.rig.Feed(es.Pes(100, cc));
    EXPECT_EQ(es.log.parsedLengths.size(), 1u);
}

TEST(TsAnalyserEs, AVideoPesIsStoredAsFarAsItsParserReadsAndParsedWhenItWas)
{
    EsRig es(0x1B);
    es.log.extent = 40;
    std::uint8_t cc = 0;
    // Until the first parse there is no parser to ask: that PES is stored whole.
    es.rig.Feed(es.Pes(1000, cc));
    es.rig.Feed(es.Pes(500, cc));
    ASSERT_EQ(es.log.parsedLengths.size(), 1u);
    EXPECT_GE(es.log.parsedLengths[0], 1000u);
    // Then only the first packet's payload is stored (it holds the 40 bytes the parser reads);
    // a long PES is still parsed early, at 16384 payload bytes taken, stored or not.
    es.rig.Feed(es.Pes(20000, cc, 0x33));
    ASSERT_EQ(es.log.parsedLengths.size(), 3u);
    // Entry 1 is the 500-byte PES, completed by the start of the long one, and entry 2 is the long
    // one, parsed early. Both show the first packet's 184 bytes less the PES header, which is 175.
    EXPECT_EQ(es.log.parsedLengths[1], 184u - 9);
    EXPECT_EQ(es.log.parsedLengths[2], 184u - 9);
    EXPECT_EQ(es.log.firstBytes[2], 0x33);
    es.rig.Feed(es.Pes(100, cc));
    EXPECT_EQ(es.log.parsedLengths.size(), 3u);
    // A parser that reads everything has everything stored.
    es.log.extent = ~std::size_t{0};
    es.rig.Feed(es.Pes(3000, cc));
    es.rig.Feed(es.Pes(100, cc));
    // Entry 3 is the 100-byte PES, parsed when the 3000-byte one starts; entry 4 is the 3000-byte
    // one itself, parsed when the last one starts.
    ASSERT_EQ(es.log.parsedLengths.size(), 5u);
    EXPECT_GE(es.log.parsedLengths[4], 3000u);
}

// A counter jump announced by the discontinuity indicator is no continuity error, but the bytes
// collected before it cannot be joined to what follows.
TEST(TsAnalyserEs, DiscontinuityIndicatorDropsThePesInProgress)
{
    EsRig es(0x1B);
    std::uint8_t cc = 0;
    std::vector<std::uint8_t> bytes = es.Pes(1000, cc);
    PacketFields jump;
    jump.pid = 0x100;
    // The 1000-byte PES used counters 0 to 5, so cc is 6 and this packet carries 11. The flags
    // value 0x80 is the discontinuity indicator.
    jump.cc = static_cast<std::uint8_t>(cc + 5);
    jump.afLength = 1;
    jump.afFlags = 0x80;
    Append(bytes, MakePacket(jump));
    // The following PES goes on from 12, directly after the jump. Its start would parse the first
    // PES if that were still held, which is why the empty log proves the drop.
    cc = static_cast<std::uint8_t>(cc + 6);
    es.rig.Feed(bytes);
    es.rig.Feed(es.Pes(100, cc));
    EXPECT_TRUE(es.log.parsedLengths.empty());
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).ccErrors, 0u);
}

// The parser runs one PES behind the feed, so status and width set here apply to the PES already
// collected when the next one starts.
TEST(TsAnalyserEs, ParserErrorsKeepTheStoredDescription)
{
    EsRig es(0x1B);
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(300, cc));
    es.rig.Feed(es.Pes(300, cc));
    ASSERT_EQ(es.rig.analyser->GetPidDatabase()[0x100].video.width, 720);
    es.log.width = 1920;
    // The failing call also writes 1920 into its info. The record must still show 720, and it
    // takes 1920 at the following PES, once the status is 0 again.
    es.log.status = -1;
    es.rig.Feed(es.Pes(300, cc));
    EXPECT_EQ(es.rig.analyser->GetPidDatabase()[0x100].video.width, 720);
    es.log.status = 0;
    es.rig.Feed(es.Pes(300, cc));
    EXPECT_EQ(es.rig.analyser->GetPidDatabase()[0x100].video.width, 1920);
}

TEST(TsAnalyserEs, WhichStreamsAreAnalysed)
{
    // One row per stream type and private data kind, with the parser kinds expected to be created
    // and the number of PES expected at the teletext filter.
    struct Case {
        const char* name;
        std::uint32_t streamType;
        std::uint32_t privateKind;
        std::vector<int> video;
        std::vector<int> audio;
        std::size_t teletext;
    };
    const Case cases[] = {
        {"mpeg2Video", 0x02, 0, {EsKind::kMpegVideo}, {}, 0},
        {"hevc", 0x24, 0, {EsKind::kHevc}, {}, 0},
        {"mpegAudio", 0x03, 0, {}, {EsKind::kMpegAudio}, 0},
        {"ac3Private", 0x06, Pid::kPrivateAc3, {}, {EsKind::kAc3}, 0},
        {"ac4Private", 0x06, Pid::kPrivateAc4, {}, {EsKind::kAc4}, 0},
        {"teletext", 0x06, Pid::kPrivateTeletext, {}, {}, 1},
        // AC-3 and teletext both claimed: not analysed.
        {"ac3AndTeletext", 0x06, 3, {}, {}, 0},
        {"privateOther", 0x06, 0x100, {}, {}, 0},
        {"pcrMarkerKept", 0x1B | Pid::kPcrMarker, 0, {EsKind::kAvc}, {}, 0},
        {"unknown", 0x90, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        // A new rig for each row keeps logs, parsers and teletext calls of one case out of the
        // next.
        EsRig es(c.streamType, c.privateKind);
        std::uint8_t cc = 0;
        es.rig.Feed(es.Pes(300, cc));
        // This second PES is there to complete the first. It stays unfinished itself, so a row
        // expects at most one parser or one teletext call.
        es.rig.Feed(es.Pes(300, cc));
        EXPECT_EQ(es.log.createdVideo, c.video) << c.name;
        EXPECT_EQ(es.log.createdAudio, c.audio) << c.name;
        EXPECT_EQ(es.teletext.calls.size(), c.teletext) << c.name;
        if (c.teletext != 0) {
            EXPECT_EQ(es.teletext.calls[0].first, 0x100) << c.name;
        }
    }
}

TEST(TsAnalyserEs, OnlyServiceComponentsAreAnalysed)
{
    EsRig es(0x1B);
    // The PID keeps its AVC stream type but is marked as carrying tables as well. That is enough
    // to leave it out: no parser is made and no PES buffer is created for it.
    es.rig.analyser->GetPidDatabase()[0x100].kind = Pid::kKindElementaryStream | Pid::kKindTables;
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(300, cc));
    es.rig.Feed(es.Pes(300, cc));
    EXPECT_TRUE(es.log.createdVideo.empty());
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).pes, nullptr);
}

// Changing the stream type must discard what the old kind produced. Otherwise the record would go
// on describing video for a PID that now carries audio.
TEST(TsAnalyserEs, AChangeOfKindStartsAfresh)
{
    EsRig es(0x1B);
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(300, cc));
    es.rig.Feed(es.Pes(300, cc));
    ASSERT_TRUE(es.rig.analyser->GetPidDatabase()[0x100].videoValid);
    es.rig.analyser->GetPidDatabase()[0x100].streamType = 0x0F;
    es.rig.Feed(es.Pes(300, cc));
    // The old description is gone with the first PES after the change. The new one is checked one
    // PES later, when the next start has completed the first audio PES.
    EXPECT_FALSE(es.rig.analyser->GetPidDatabase()[0x100].videoValid);
    es.rig.Feed(es.Pes(300, cc));
    const Pid& record = es.rig.analyser->GetPidDatabase()[0x100];
    EXPECT_TRUE(record.audioValid);
    EXPECT_FALSE(record.videoValid);
    EXPECT_EQ(record.audio.sampleRate, 48000u);
    EXPECT_EQ(es.log.createdAudio, (std::vector<int>{EsKind::kAdts}));
}

TEST(TsAnalyserEs, FramesOfAnUnchangedAc4StreamAreNotReportedAgain)
{
    // The real parsers: frames that differ only in their sequence counter describe nothing new.
    EsRig es(0x06, Pid::kPrivateAc4);
    EsParserFactory parsers;
    TsAnalyserBinding binding;
    binding.owner = &es.rig.owner;
    binding.checker = &es.rig.checker;
    binding.tableProcessor = &es.rig.tables;
    // Binding again replaces the fakes of EsRig with the real parser factory; teletext and mhas
    // are not set here, as this stream needs neither.
    binding.esParsers = &parsers;
    es.rig.analyser->Bind(binding);
    TsInfoDatabase& services = es.rig.analyser->GetTsInfoDatabase();
    Pid& record = es.rig.analyser->GetPidDatabase()[0x100];
    std::uint8_t cc = 0;
    std::vector<bool> reported;
    // A PES is parsed when the next one starts: frame n is read when frame n + 1 arrives.
    for (int sequence = 1; sequence <= 7; ++sequence) {
        const std::vector<std::uint8_t> frame =
            Ac4Test::SyncFrame(Ac4Test::RawFrame(Ac4Test::ImmersiveStream(sequence)), true);
        // The flags stay set until someone clears them, so all three are cleared before each frame
        // and then tell what that one feed changed.
        services.changed = false;
        services.Find(1)->changed = false;
        record.changed = false;
        es.rig.Feed(es.PesOf(frame, cc));
        // Entry n - 1 belongs to the feed of frame n, which reads frame n - 1. The true values at
        // index 1 and 2 therefore stand for frames 1 and 2, and the seventh frame is never read.
        reported.push_back(services.Find(1)->changed);
        EXPECT_EQ(record.changed, services.Find(1)->changed) << sequence;
    }
    ASSERT_TRUE(record.audioValid);
    EXPECT_EQ(record.audio.kind, EsStreamKind::kAc4);
    EXPECT_EQ(record.audio.ac4Toc.presentations.size(), 3u);
    // Frame 1 is new, frame 2 is the first that knows the I-frame interval; the rest repeat them.
    EXPECT_EQ(reported, (std::vector<bool>{false, true, true, false, false, false, false}));
}

// MPEG-H takes a path of its own: payloads go to the bound assembler, and the result is kept in
// the record's esDetail. Three PES are fed and the third is still being collected, hence two
// pieces.
TEST(TsAnalyserEs, MpegHPayloadsGoToTheMhasAssembler)
{
    EsRig es(0x2D);
    std::uint8_t cc = 0;
    es.rig.Feed(es.Pes(300, cc));
    es.rig.Feed(es.Pes(300, cc));
    es.rig.Feed(es.Pes(300, cc));
    const Pid& record = es.rig.analyser->GetPidDatabase()[0x100];
    ASSERT_NE(record.esDetail, nullptr);
    EXPECT_EQ(static_cast<const FakeMhasInfo&>(*record.esDetail).pieces.size(), 2u);
    // A copy of the record owns a copy of the detail.
    Pid copy;
    copy = record;
    ASSERT_NE(copy.esDetail, nullptr);
    // Equal pointers would mean shared detail, and later payloads assembled into the record would
    // then show up in the copy as well.
    EXPECT_NE(copy.esDetail.get(), record.esDetail.get());
}

// ---------------------------------------------------------------------------------------------
// T2-MI timestamps

namespace {

// A DVB-T2 timestamp T2-MI packet with the given bandwidth code.
std::vector<std::uint8_t> T2miTimestamp(std::uint8_t bw, bool corrupt = false)
{
    // The 6-byte header ends in a 16-bit payload length counted in bits: 88 bits are the 11
    // payload bytes added below. Type 0x20 is the DVB-T2 timestamp.
    std::vector<std::uint8_t> t2 = {0x20, 0x00, 0x00, 0x00, 0x00, 88};
    t2.push_back(bw & 0x0F);
    t2.resize(6 + 11, 0x00);
    // The CRC covers header and payload, 17 bytes, and is appended most significant byte first,
    // for 21 bytes in all.
    const std::uint32_t crc = Crc32Mpeg2(t2.data(), t2.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        t2.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    if (corrupt) {
        // Flipped after the CRC was computed, so the two no longer match. Byte 8 lies behind the
        // bandwidth in byte 6, which still reads as bw: the CRC is the sole reason to refuse the
        // packet.
        t2[8] ^= 0x01;
    }
    return t2;
}

std::vector<std::uint8_t> T2miCarrier(std::uint8_t cc, bool pusi, std::vector<std::uint8_t> data)
{
    PacketFields s;
    s.pid = 0x100;
    s.cc = cc;
    s.pusi = pusi;
    if (pusi) {
        // A payload unit start needs a pointer field first; 0 means that the T2-MI packet begins
        // right behind it. Continuation packets have none, and an extra byte there would shift the
        // data.
        data.insert(data.begin(), 0x00);
    }
    s.data = data;
    return MakePacket(s);
}

} // namespace

// A PID that carried T2-MI and is then announced as another stream gives its bandwidth up once
// (the list is posted without it), and its packets leave the T2-MI state at rest from then on.
TEST(TsAnalyserT2mi, APidNoLongerPrivateDataGivesItsBandwidthUpOnce)
{
    EsRig es(0x06, 0);
    es.rig.Feed(T2miCarrier(0, true, T2miTimestamp(4)));
    ASSERT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, 4);
    // Drops the message the first timestamp caused, so the counts below cover what follows the
    // change of type.
    es.rig.owner.messages.clear();
    es.rig.analyser->GetPidDatabase()[0x100].streamType = 0x1B;
    es.rig.Feed(T2miCarrier(1, true, T2miTimestamp(4)));
    auto lists = es.rig.owner.Of(AnalysisMessage::kT2miBandwidthList);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(static_cast<const T2miBandwidthList&>(*lists[0].payload).any);
    EXPECT_TRUE(es.rig.analyser->GetPidState(0x100).T2miAtRest());
    es.rig.Feed(T2miCarrier(2, true, T2miTimestamp(4)));
    EXPECT_EQ(es.rig.owner.Of(AnalysisMessage::kT2miBandwidthList).size(), 1u);
    // Announced as private data again, the PID's timestamps count anew.
    es.rig.analyser->GetPidDatabase()[0x100].streamType = 0x06;
    es.rig.Feed(T2miCarrier(3, true, T2miTimestamp(4)));
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, 4);
}

// The list goes to the owner when a PID's bandwidth changes: a first value posts it, the same
// value again does not, and a bad CRC withdraws the value and posts a list without entries.
TEST(TsAnalyserT2mi, TimestampBandwidthIsPostedOnChangeOnly)
{
    EsRig es(0x06, 0);
    es.rig.owner.messages.clear();
    es.rig.Feed(T2miCarrier(0, true, T2miTimestamp(4)));
    auto lists = es.rig.owner.Of(AnalysisMessage::kT2miBandwidthList);
    ASSERT_EQ(lists.size(), 1u);
    const auto& list = static_cast<const T2miBandwidthList&>(*lists[0].payload);
    EXPECT_TRUE(list.any);
    EXPECT_EQ(list.entries, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0x100, 4}}));

    es.rig.Feed(T2miCarrier(1, true, T2miTimestamp(4)));
    EXPECT_EQ(es.rig.owner.Of(AnalysisMessage::kT2miBandwidthList).size(), 1u);

    // The bandwidth code is 4 as before, so the second message comes from the failed CRC and not
    // from a new value.
    es.rig.Feed(T2miCarrier(2, true, T2miTimestamp(4, true)));
    lists = es.rig.owner.Of(AnalysisMessage::kT2miBandwidthList);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_FALSE(static_cast<const T2miBandwidthList&>(*lists[1].payload).any);
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, -1);
}

// A T2-MI packet of 21 bytes is split 10 to 11 across two transport packets, and the partial data
// may be joined only if no payload was lost in between.
TEST(TsAnalyserT2mi, PacketsSpanningTransportPackets)
{
    struct Case {
        const char* name;
        std::uint8_t secondCc;
        bool adaptationOnlyBetween;
        // -1 stands for no bandwidth known, as the state reads when the partial was dropped.
        std::int32_t bandwidth;
    };
    const Case cases[] = {
        {"contiguous", 1, false, 2},
        {"lostPacketDropsThePartial", 2, false, -1},
        {"adaptationOnlyPacketIsSkipped", 1, true, 2},
    };
    for (const Case& c : cases) {
        EsRig es(0x06, 0);
        const std::vector<std::uint8_t> t2 = T2miTimestamp(2);
        // The T2-MI packet starts near the end of the first transport packet.
        std::vector<std::uint8_t> first(183 - 10, 0xFF);
        // The pointer field gets the filler's length, 173, so the T2-MI packet begins behind the
        // filler. With the pointer byte and the 10 bytes added next, the payload is exactly 184
        // bytes and needs no stuffing in the middle of the split packet.
        first.insert(first.begin(), static_cast<std::uint8_t>(first.size()));
        first.insert(first.end(), t2.begin(), t2.begin() + 10);
        PacketFields s;
        s.pid = 0x100;
        s.pusi = true;
        s.data = first;
        std::vector<std::uint8_t> bytes = MakePacket(s);
        if (c.adaptationOnlyBetween) {
            PacketFields a;
            a.pid = 0x100;
            // The counter does not advance on packets without payload, so this one repeats 0 and
            // the continuation with 1 still follows on.
            a.cc = 0;
            a.payload = false;
            a.afLength = 183;
            Append(bytes, MakePacket(a));
        }
        Append(bytes, T2miCarrier(c.secondCc, false, std::vector<std::uint8_t>(t2.begin() + 10, t2.end())));
        es.rig.Feed(bytes);
        EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, c.bandwidth) << c.name;
    }
}

// After a packet with a bad CRC nothing more is collected until the next payload unit start:
// a timestamp right behind it in the same transport packet is not taken, the one after the next
// start is.
TEST(TsAnalyserT2mi, ABadCrcWaitsForTheNextUnitStart)
{
    EsRig es(0x06, 0);
    // The two timestamps carry different codes, 4 in the corrupt one and 3 in the good one, so the
    // value found would show which of them was taken.
    std::vector<std::uint8_t> two = T2miTimestamp(4, true);
    const std::vector<std::uint8_t> good = T2miTimestamp(3);
    two.insert(two.end(), good.begin(), good.end());
    es.rig.Feed(T2miCarrier(0, true, two));
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, -1);
    // State 0 is the resting state, in which bytes are passed over until a unit start. The good
    // timestamp alone, sent with a new start, is then accepted.
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2miState, 0);
    es.rig.Feed(T2miCarrier(1, true, good));
    EXPECT_EQ(es.rig.analyser->GetPidState(0x100).t2Bandwidth, 3);
}

// A timestamp first updates the PID's running state, which the other T2-MI tests read. UpdatePids
// carries the value over to the database record and marks it as known.
TEST(TsAnalyserT2mi, BandwidthReachesTheRecordAtThePeriod)
{
    EsRig es(0x06, 0);
    es.rig.Feed(T2miCarrier(0, true, T2miTimestamp(5)));
    es.rig.analyser->UpdatePids();
    const Pid& record = es.rig.analyser->GetPidDatabase()[0x100];
    EXPECT_TRUE(record.t2BandwidthKnown);
    EXPECT_EQ(record.t2Bandwidth, 5);
}

}  // namespace ElementaryStreamTestLocal
