// Writes the MPEG-H test fixtures into a folder:
//   scene.mhas         an MHAS stream: sync, configuration, audio scene information and frames,
//                      ending with a sync packet;
//   scene.ts           the same stream in PES packets on PID 0x100 (stream_type 0x2D, program 1);
//   scene.packets.txt  one line per packet label and type: "label type bytes", the size of the
//                      last packet of that kind, in label-then-type order.
// Every packet is written by the MHAS library's writer, so the fixtures contain exactly what the
// library itself produces.

#include "Quillonview/mhas/mhasasipacket.h"
#include "Quillonview/mhas/mhasconfigpacket.h"
#include "Quillonview/mhas/mhaswriter.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Asi = mmt::CMhasAsiPacket;

// Packetise and MakeTs put the high byte of a PID beside other header bits without masking it, so
// both PIDs must stay below 0x2000 (13 bits).
constexpr std::uint16_t kPmtPid = 0x1000;
constexpr std::uint16_t kAudioPid = 0x100;
// MakeStream repeats the configuration every 8 units, so 24 units give three entry points: units
// 0, 8 and 16.
constexpr int kAccessUnits = 24;

// ---- the audio scene -------------------------------------------------------------------------------

mmt::SMpegh3daConfig MakeConfig()
{
    // The signal counts here must agree with the groups of MakeScene: 6 bed signals and 2 dialogue
    // signals make 8, which the scene's groups claim as IDs 0 to 5, 6 and 7.
    mmt::SMpegh3daConfig config;
    config.mpegh3daProfileLevelIndication = 0x0C;
    // The index and the frequency state the same rate twice, and MakeTs also counts on 48 kHz
    // frames of 1024 samples for its time step, so change them together.
    config.usacSamplingFrequencyIndex = 3;
    config.usacSamplingFrequency = 48000;
    config.coreSbrFrameLengthIndex = 1;
    config.referenceLayout = std::make_shared<mmt::SSpeakerConfig3d>();
    config.referenceLayout->speakerLayoutType = 0;
    config.referenceLayout->CICPspeakerLayoutIdx = 6;
    auto bed = std::make_shared<mmt::SSignalGroup>();
    bed->signalGroupType = 0;
    bed->numberOfSignals = 6;
    // The bed shares the reference layout object rather than a copy, so a later change to one
    // would show in the other.
    bed->audioChannelLayout = config.referenceLayout;
    auto dialogue = std::make_shared<mmt::SSignalGroup>();
    dialogue->signalGroupType = 1;
    dialogue->numberOfSignals = 2;
    config.signals3d.signalGroups = {bed, dialogue};
    return config;
}

// Describes a run of members with consecutive IDs from start. The count is stored minus one in 8
// bits, so members must be at least 1: 6 is stored as 5, while 0 would wrap to 255.
Asi::SAudioSceneGroup Group(int id, int start, int members, bool allowOnOff)
{
    Asi::SAudioSceneGroup group;
    group.mae_groupID = static_cast<std::uint8_t>(id);
    group.mae_allowOnOff = allowOnOff;
    group.mae_defaultOnOff = true;
    group.mae_bsGroupNumMembers = static_cast<std::uint8_t>(members - 1);
    group.mae_hasConjunctMembers = true;
    group.mae_startID = static_cast<std::uint8_t>(start);
    return group;
}

std::shared_ptr<Asi::SAudioSceneDescription> Description(int id, const std::string& text)
{
    auto element = std::make_shared<Asi::SAudioSceneDescription>();
    Asi::SAudioSceneDescriptionBlock block;
    block.descriptionGroupID = static_cast<std::uint8_t>(id);
    // The language code packs three characters with the first one highest: 'e', 'n', 'g' become
    // 0x656E67.
    block.languages.push_back({('e' << 16) | ('n' << 8) | 'g', Bytes(text.begin(), text.end())});
    element->blocks.push_back(block);
    return element;
}

Asi::SAudioSceneInfo MakeScene()
{
    Asi::SAudioSceneInfo scene;
    scene.mae_isMainStream = true;
    // The three groups cover the signals without gap or overlap: group 1 starts at 0 with 6
    // members, group 2 is signal 6 and group 3 is signal 7.
    scene.groups = {Group(1, 0, 6, false), Group(2, 6, 1, true), Group(3, 7, 1, true)};
    // The vector index is one less than the group ID, so groups[1] is group 2, the only one given
    // a gain range.
    scene.groups[1].mae_allowGainInteractivity = true;
    scene.groups[1].mae_interactivityMinGain = 51;
    scene.groups[1].mae_interactivityMaxGain = 6;
    Asi::SAudioSceneSwitchGroup languages;
    languages.mae_switchGroupID = 1;
    // Groups 2 and 3 are alternatives to each other, and the default must be one of the listed
    // members.
    languages.mae_switchGroupMemberID = {2, 3};
    languages.mae_switchGroupDefaultGroupID = 2;
    scene.switchGroups = {languages};
    Asi::SAudioSceneGroupPresets preset;
    preset.mae_groupPresetID = 1;
    preset.mae_groupPresetKind = 1;
    for (const int group : {1, 2}) {
        // Each condition is a new object because the preset keeps pointers; one object reused over
        // the loop would make both entries name group 2.
        auto condition = std::make_shared<Asi::SAudioScenePresetCondition>();
        condition->mae_groupPresetReferenceID = static_cast<std::uint8_t>(group);
        condition->mae_groupPresetConditionOnOff = true;
        condition->condition = std::make_shared<Asi::SCondition>();
        preset.conditions.push_back(condition);
    }
    scene.groupPresets = {preset};
    scene.dataSets = {{0, 0, Description(2, "English")}, {0, 0, Description(3, "Deutsch")}};
    return scene;
}

// ---- the elementary stream -------------------------------------------------------------------------

struct Stream {
    std::vector<Bytes> accessUnits;
    // The key is label x 1024 + type, so the map's own order is label, then type. Types must stay
    // below 1024 for main to get them back with a remainder: label 1 and type 17 give 1041, and
    // 1041 % 1024 is 17.
    std::map<std::uint64_t, std::pair<std::uint64_t, std::size_t>> last;  // key -> {label, size}

    // Appends one packet to the unit and notes its size. The size is that of the whole written
    // packet, header included, and a later packet with the same label and type replaces it.
    void Add(Bytes& unit, std::uint32_t type, std::uint64_t label, const Bytes& payload)
    {
        const Bytes packet = mmt::writeMhasPacket(type, label, payload);
        unit.insert(unit.end(), packet.begin(), packet.end());
        last[label * 1024 + type] = {label, packet.size()};
    }
};

Stream MakeStream()
{
    Stream stream;
    const Bytes config = mmt::writeMpegh3daConfig(MakeConfig());
    const Bytes scene = mmt::writeAudioSceneInfo(MakeScene());
    for (int unit = 0; unit < kAccessUnits; ++unit) {
        Bytes bytes;
        // Units 0, 8 and 16 open with sync, configuration and scene information ahead of the
        // frame, since a reader joining there needs the configuration before it can use a frame.
        if (unit % 8 == 0) {
            stream.Add(bytes, 6, 0, {0xA5});
            stream.Add(bytes, 1, 1, config);
            stream.Add(bytes, 3, 1, scene);
        }
        // Frame sizes run from 180 to 379 bytes and depend only on the unit number: unit 0 has
        // 180, unit 6 has 180 + 222 % 200 = 202. The contents are a counting pattern and not coded
        // audio, so every run writes the same bytes.
        Bytes frame(180 + (unit * 37) % 200);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<std::uint8_t>(unit * 7 + i);
        }
        stream.Add(bytes, 2, 1, frame);
        if (unit == kAccessUnits - 1) {
            stream.Add(bytes, 17, 1, {0x90, 0x40});
        }
        stream.accessUnits.push_back(bytes);
    }
    // A closing sync packet: the analysis hands a PES over when the next one starts, so this one
    // brings the last access unit in.
    Bytes closing;
    stream.Add(closing, 6, 0, {0xA5});
    // The closing packet counts as an access unit of its own, so the list holds 25 entries and
    // MakeTs gives it a PES packet and a time stamp too.
    stream.accessUnits.push_back(closing);
    return stream;
}

// ---- the transport stream --------------------------------------------------------------------------

std::uint32_t Crc32(const Bytes& bytes)
{
    // The CRC of MPEG-2 sections: it starts from all ones, takes the highest bit first and has no
    // final inversion. Running it over a section with its CRC appended gives 0.
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Appends the CRC, highest byte first. The body's section_length must already count these 4 bytes,
// because nothing here fills it in.
Bytes Section(Bytes body)
{
    const std::uint32_t crc = Crc32(body);
    for (int shift = 24; shift >= 0; shift -= 8) {
        body.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return body;
}

class TsWriter {
public:
    // Cuts one section or PES packet into 188-byte packets, each with a 4-byte header and up to
    // 184 bytes of data. Only the first carries the payload start flag (0x40). A short last piece
    // is filled up in one of two ways: a PES by an adaptation field before the data, a section by
    // 0xFF bytes after it.
    void Packetise(std::uint16_t pid, const Bytes& unit, bool section)
    {
        Bytes data = unit;
        if (section) {
            data.insert(data.begin(), 0);  // pointer_field
        }
        std::size_t pos = 0;
        bool first = true;
        while (pos < data.size()) {
            const std::size_t room = 184;
            const std::size_t take = std::min(room, data.size() - pos);
            Bytes packet = {0x47, static_cast<std::uint8_t>((first ? 0x40 : 0) | (pid >> 8)), static_cast<std::uint8_t>(pid),
                            0};
            // The continuity counter runs on across calls for the same PID. The stored byte wraps
            // at 256, a multiple of 16, so the masked value still steps from 15 to 0.
            const std::uint8_t cc = m_cc[pid]++ & 0x0F;
            if (take < room && !section) {
                // Stuffing in an adaptation field so that the PES ends with the packet.
                const std::size_t afLength = room - take - 1;
                packet[3] = static_cast<std::uint8_t>(0x30 | cc);
                packet.push_back(static_cast<std::uint8_t>(afLength));
                if (afLength > 0) {
                    // The flags byte announces no optional fields, so the rest of the field is
                    // stuffing.
                    packet.push_back(0x00);
                    packet.insert(packet.end(), afLength - 1, 0xFF);
                }
            } else {
                packet[3] = static_cast<std::uint8_t>(0x10 | cc);
            }
            packet.insert(packet.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + take));
            // Only a section's last packet is still short here; a full packet or a stuffed PES
            // packet already has 188 bytes.
            packet.resize(188, 0xFF);
            m_out.insert(m_out.end(), packet.begin(), packet.end());
            pos += take;
            first = false;
        }
    }
    const Bytes& Bytes_() const { return m_out; }

private:
    std::map<std::uint16_t, std::uint8_t> m_cc;
    Bytes m_out;
};

Bytes MakeTs(const Stream& stream)
{
    // The third byte is the section length: 9 bytes follow it in the body and the CRC adds 4,
    // which makes 0x0D. An added program entry must raise it by 4.
    const Bytes pat = Section({0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01,
                               static_cast<std::uint8_t>(0xE0 | (kPmtPid >> 8)), static_cast<std::uint8_t>(kPmtPid)});
    // The length 0x12 is the 14 bytes that follow it plus the 4 of the CRC. The audio PID appears
    // twice, first as the PCR PID and then as the elementary stream's PID.
    const Bytes pmt = Section({0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00,
                               static_cast<std::uint8_t>(0xE0 | (kAudioPid >> 8)), static_cast<std::uint8_t>(kAudioPid), 0xF0,
                               0x00, 0x2D, static_cast<std::uint8_t>(0xE0 | (kAudioPid >> 8)),
                               static_cast<std::uint8_t>(kAudioPid), 0xF0, 0x00});
    TsWriter ts;
    std::uint64_t pts = 90000;
    for (std::size_t unit = 0; unit < stream.accessUnits.size(); ++unit) {
        // The tables go ahead of units 0, 4, 8 and so on, so a reader that joins midway soon finds
        // them.
        if (unit % 4 == 0) {
            ts.Packetise(0, pat, true);
            ts.Packetise(kPmtPid, pmt, true);
        }
        const Bytes& au = stream.accessUnits[unit];
        // The PES header carries only a PTS, in 5 bytes. Its 33 bits are split 3, 15 and 15, each
        // part followed by a marker bit of 1: the first value, 90000, becomes 21 00 05 BF 21. The
        // two zeros after 0xBD are filled in below.
        Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0, 0, 0x80, 0x80, 0x05,
                     static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<std::uint8_t>(pts >> 22),
                     static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xFE)), static_cast<std::uint8_t>(pts >> 7),
                     static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xFE))};
        // The PES length counts what follows the length field, so the first 6 bytes are left out:
        // 8 header bytes plus the unit. It has 16 bits, so a unit must stay under 64 KiB.
        const std::size_t length = pes.size() - 6 + au.size();
        pes[4] = static_cast<std::uint8_t>(length >> 8);
        pes[5] = static_cast<std::uint8_t>(length);
        pes.insert(pes.end(), au.begin(), au.end());
        ts.Packetise(kAudioPid, pes, false);
        pts += 1920;  // 1024 samples at 48 kHz
    }
    return ts.Bytes_();
}

// A failed open leaves the stream in its failed state, which turns the write into a no-op and the
// result into false, so one test covers both.
bool Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-mhasgen DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Stream stream = MakeStream();
    Bytes mhas;
    for (const Bytes& unit : stream.accessUnits) {
        mhas.insert(mhas.end(), unit.begin(), unit.end());
    }
    std::string list;
    // The map is already sorted by label and then type, so the lines come out as 0 6, then 1 1, 1
    // 2, 1 3 and 1 17, each with its size.
    for (const auto& [key, entry] : stream.last) {
        list += std::to_string(entry.first) + " " + std::to_string(key % 1024) + " " + std::to_string(entry.second) + "\n";
    }
    // The writes stop at the first failure, so the files after it are not written.
    const bool ok = Write(dir + "/scene.mhas", mhas) && Write(dir + "/scene.ts", MakeTs(stream)) &&
                    Write(dir + "/scene.packets.txt", Bytes(list.begin(), list.end()));
    if (!ok) {
        std::fprintf(stderr, "qv-mhasgen: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
