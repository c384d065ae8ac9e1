/*
 * Builds transport packets from field values and records what the analyser tells its neighbours,
 * so that a test can feed bytes and inspect the calls that come out. Packets are made one at a
 * time and joined into a stream, which Rig hands to a TsAnalyser bound to three recorders by raw
 * pointer. The recorders keep their calls in public containers that grow until a test clears them.
 * The path helpers need QV_SHARED_TESTDATA and QV_SOURCE_DIR to be defined by the build.
 */
#pragma once

#include "Quillonview/tsanalysis/AnalysisMessages.h"
#include "Quillonview/tsanalysis/ICompliancyChecker.h"
#include "Quillonview/tsanalysis/ITableProcessor.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "tests/FileBytes.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TsTest {

// One packet to build, field by field; payload bytes follow the header (and adaptation field),
// the rest of the packet is filled with 0xFF.
struct PacketFields {
    std::uint16_t pid = 0x100;
    std::uint8_t cc = 0;
    bool pusi = false;
    bool tei = false;
    std::uint8_t scrambling = 0;
    // Sets only the header bit; data is written into the packet whatever this says.
    bool payload = true;
    // -1: no adaptation field.
    int afLength = -1;
    // Written only when afLength is above 0, as an empty adaptation field has no flags byte.
    std::uint8_t afFlags = 0;
    // Written into the adaptation field when afFlags has the PCR bit.
    std::uint64_t pcr = 0;
    std::vector<std::uint8_t> data;
};

inline std::vector<std::uint8_t> MakePacket(const PacketFields& s)
{
    std::vector<std::uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    // Only the low 13 bits of the PID are kept: PID 0x100 with pusi gives 0x41, 0x00.
    p[1] = static_cast<std::uint8_t>((s.tei ? 0x80 : 0) | (s.pusi ? 0x40 : 0) | ((s.pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(s.pid & 0xFF);
    const bool af = s.afLength >= 0;
    p[3] = static_cast<std::uint8_t>((s.scrambling << 6) | (af ? 0x20 : 0) | (s.payload ? 0x10 : 0) | (s.cc & 0x0F));
    std::size_t pos = 4;
    if (af) {
        p[4] = static_cast<std::uint8_t>(s.afLength);
        if (s.afLength > 0) {
            p[5] = s.afFlags;
            // The PCR needs an afLength of at least 7, one flags byte and six PCR bytes. With
            // less, pos falls inside the PCR and data overwrites its tail.
            if (s.afFlags & 0x10) {
                // The PCR counts 27 MHz ticks, sent as a 33-bit base of 300 ticks each and a 9-bit
                // remainder. For 301 both are 1, so the last three bytes are 0x00, 0xFE, 0x01.
                const std::uint64_t base = s.pcr / 300;
                const std::uint64_t ext = s.pcr % 300;
                p[6] = static_cast<std::uint8_t>(base >> 25);
                p[7] = static_cast<std::uint8_t>(base >> 17);
                p[8] = static_cast<std::uint8_t>(base >> 9);
                p[9] = static_cast<std::uint8_t>(base >> 1);
                // 0x7E sets the six reserved bits between base and extension.
                p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
                p[11] = static_cast<std::uint8_t>(ext & 0xFF);
            }
        }
        // The length byte keeps the value asked for, so a test can declare an overlong field; only
        // the payload position is capped, at 5 + 183 = 188, where the loop below writes nothing.
        pos = 5 + std::min<std::size_t>(static_cast<std::size_t>(s.afLength), 183);
    }
    // Data that does not fit is dropped without notice.
    for (std::size_t i = 0; i < s.data.size() && pos + i < 188; ++i) {
        p[pos + i] = s.data[i];
    }
    return p;
}

// A packet with a PCR and nothing else in its adaptation field.
inline std::vector<std::uint8_t> MakePcrPacket(std::uint16_t pid, std::uint8_t cc, std::uint64_t pcr, bool discontinuity = false)
{
    PacketFields s;
    s.pid = pid;
    s.cc = cc;
    // MPEG-2 Systems does not advance the continuity counter on a packet without payload, so cc
    // repeats the PID's previous value in a clean stream.
    s.payload = false;
    // 4 + 1 + 183 fills the packet; the bytes after the PCR stay 0xFF, the stuffing value.
    s.afLength = 183;
    s.afFlags = static_cast<std::uint8_t>(0x10 | (discontinuity ? 0x80 : 0));
    s.pcr = pcr;
    return MakePacket(s);
}

// bytes must not be stream itself: insert does not allow a range from its own vector.
inline void Append(std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& bytes)
{
    stream.insert(stream.end(), bytes.begin(), bytes.end());
}

// Null packets with a running counter: filler whose content never holds 0x47 outside the sync byte.
inline std::vector<std::uint8_t> NullPackets(std::size_t count, std::size_t packetSize = 188)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) {
        PacketFields s;
        s.pid = 0x1FFF;
        // The counter starts at 0 in each call, so two results joined together do not count on: 50
        // packets end at 1 and the next call begins at 0.
        s.cc = static_cast<std::uint8_t>(i & 0x0F);
        std::vector<std::uint8_t> p = MakePacket(s);
        // A size of 204 adds 16 zero bytes after the packet; one below 188 would cut it.
        p.resize(packetSize, 0x00);
        Append(out, p);
    }
    return out;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

// The shared data may be absent on a machine, so a test should skip when the file reads as empty.
inline std::string PeerInput(const std::string& name)
{
    return std::string(QV_SHARED_TESTDATA) + "/peer/input/" + name;
}

inline std::string PeerReference(const std::string& name)
{
    return std::string(QV_SHARED_TESTDATA) + "/peer/reference/" + name;
}

inline std::string Fixture(const std::string& name)
{
    return std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/" + name;
}

// ---------------------------------------------------------------------------------------------
// Recording fakes of the neighbours

class RecordingChecker final : public Tr101290::ICompliancyChecker {
public:
    struct ReportCall {
        int indicator;
        std::u16string text;
        int pid;
    };
    struct CcCall {
        int pid;
        int expected;
        int found;
    };
    struct PcrCall {
        int pid;
        bool discontinuity;
        std::int64_t interval;
        std::int32_t accuracy;
        std::int64_t arrivalDifference;
    };

    bool IsEnabled() const override { return enabled; }
    // Accepts every indicator and PID, so no report is held back on this answer.
    bool IndicatorAcceptsPid(int, int) const override { return true; }
    void Report(int indicator, std::u16string_view text, int pid, int, int, int, int) override
    {
        // Copies the text, as the view need not outlive the call.
        reports.push_back({indicator, std::u16string(text), pid});
    }
    void OnSyncState(TsRefTime, bool synchronised) override { syncStates.push_back(synchronised); }
    void OnContinuityError(int pid, int expected, int found) override { ccErrors.push_back({pid, expected, found}); }
    void OnPcr(int pid, bool discontinuity, std::int64_t interval, std::int32_t accuracy, std::int64_t arrival) override
    {
        pcrs.push_back({pid, discontinuity, interval, accuracy, arrival});
    }
    bool OnPidPacket(TsRefTime, int pid, int streamType, TsRefTime) override
    {
        pidPackets.emplace_back(pid, streamType);
        return false;
    }
    bool OnUnreferencedPid(TsRefTime, int, TsRefTime) override { return false; }
    void Periodic(TsRefTime now) override { periodic.push_back(now); }
    void Reset(TsRefTime) override { ++resets; }

    bool enabled = true;
    std::vector<ReportCall> reports;
    std::vector<bool> syncStates;
    std::vector<CcCall> ccErrors;
    std::vector<PcrCall> pcrs;
    std::vector<std::pair<int, int>> pidPackets;
    std::vector<TsRefTime> periodic;   // the stream time of every timer pass
    // Rig does not clear this count, so compare it with its value before the step under test.
    int resets = 0;
};

class RecordingOwner final : public IAnalysisOwner {
public:
    struct Message {
        std::uint32_t id;
        std::uint64_t wParam;
        // Shared rather than unique, so that a Message can be copied; the copies from Of point to
        // the same payload.
        std::shared_ptr<MessagePayload> payload;
    };
    bool Post(std::uint32_t id, std::uint64_t wParam, std::unique_ptr<MessagePayload> payload) override
    {
        messages.push_back({id, wParam, std::shared_ptr<MessagePayload>(std::move(payload))});
        return true;
    }
    // Keeps the order of posting; empty when no message has this id.
    std::vector<Message> Of(std::uint32_t id) const
    {
        std::vector<Message> out;
        for (const Message& m : messages) {
            if (m.id == id) {
                out.push_back(m);
            }
        }
        return out;
    }
    std::vector<Message> messages;
};

class RecordingTableProcessor final : public ITableProcessor {
public:
    bool ProcessPacket(const TsPacketRef& packet) override
    {
        // A PID seen for the first time starts at 0. Reading with [] in a test adds an entry too.
        ++packetsPerPid[packet.pid];
        indices.push_back(packet.index);
        return true;
    }
    void Reset() override { ++resets; }
    void SetStandard(int standard) override { standards.push_back(standard); }
    void OnTimer(TsRefTime) override {}

    std::map<std::uint32_t, std::uint64_t> packetsPerPid;
    std::vector<std::uint64_t> indices;
    std::vector<int> standards;
    int resets = 0;
};

// An analyser with recording neighbours bound and reset.
struct Rig {
    // Binds before the reset, so that the analyser has its neighbours when it resets. Messages and
    // sync states from this setup are then dropped; the other records stay.
    Rig()
    {
        TsAnalyserBinding binding;
        binding.owner = &owner;
        binding.checker = &checker;
        binding.tableProcessor = &tables;
        analyser->Bind(binding);
        analyser->Reset();
        owner.messages.clear();
        checker.syncStates.clear();
    }
    std::uint32_t Feed(const std::vector<std::uint8_t>& bytes)
    {
        return analyser->ProcessBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    // The analyser holds the addresses of these recorders, so a Rig must stay where it was built.
    RecordingOwner owner;
    RecordingChecker checker;
    RecordingTableProcessor tables;
    // Declared last and so destroyed first, while the recorders it points to still exist.
    std::unique_ptr<TsAnalyser> analyser = std::make_unique<TsAnalyser>();
};

} // namespace TsTest
