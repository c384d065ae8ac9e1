// The SDR receive chain of a simulated second-generation device: the <sdr> element of a port
// becomes the function "IqDemodRxUsb" with its blocks, register sets, named values, stream and
// traits, and the stream's IQ pairs are packed as the chain's packer would.

#include "platform/devices/SimBb2Device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace Platform::Devices {

namespace {

// Register-set and value-set ids of the chain's vocabulary; far from what a catalogue writes.
constexpr std::int32_t kSimSdrSetBase = 7100;
// Added to the set offsets below, this gives ids 7200 to 7205, clear of the register sets from
// 7100 to 7107.
constexpr std::int32_t kSimSdrValuesBase = 7200;

// A type's position in the list below fixes its register set: IqBurstFifo is 7100, Switch 7107.
// Inserting a type renumbers those after it.
struct SimSdrType {
    const char* name;
    std::vector<const char*> fields;
};

// The block types' fields; the four identity fields first.
const std::vector<SimSdrType>& SimSdrTypes()
{
    static const std::vector<SimSdrType> types = {
        {"IqBurstFifo",
         {"Config.DataWidth", "Config.FifoSize", "Config.RxTxCapability", "Control.BlockEnable",
          "Control.OperationalMode", "Control.RxInputFlowControl", "Control.RxOrTx", "FreeSpace", "FreeSpaceMax.Clear",
          "FreeSpaceMax.Maximum", "Load", "LoadMax.Clear", "LoadMax.Maximum", "OverUnderflowCnt"}},
        {"ConstRateSource",
         {"DONE_Status.Status", "DONE_Status.Enable", "DONE_Status.InterruptIndex", "DONE_Status.InterruptId",
          "Config1.SysClockFreq", "Config2.DataWidth", "Control.BlockEnable", "Control.OperationalMode",
          "Control.DataPattern", "Control.TestInterval", "Control.StartTestInterval", "DataRatePhaseIncr",
          "OverflowCnt"}},
        {"Coupler", {"Control.BlockEnable", "Control.OperationalMode"}},
        {"Fx3DataBridgeIn", {"Control.BlockEnable", "Control.OperationalMode"}},
        {"IqDownsampler", {"Control.BlockEnable", "Control.Bypass", "Control.OperationalMode", "Ratio"}},
        {"IqInvert", {"Control.BlockEnable", "Control.Invert", "Control.OperationalMode"}},
        {"IqPacker",
         {"Control.BlockEnable", "Control.Bypass", "Control.NumIqSamples", "Control.OperationalMode",
          "Control.SampleSize", "WordCnt"}},
        {"Switch", {"Config.M", "Config.N", "Control.BlockEnable", "Control.OperationalMode", "Control.SwitchPos"}},
    };
    return types;
}

// Named values: (field, value set offset, names with their numbers). The numbers differ from the
// library's value indexes on purpose: a caller must look them up.
struct SimSdrValues {
    const char* field;
    std::int32_t set;
    std::vector<std::pair<const char*, std::uint32_t>> values;
};

// Matched by full field name, so Control.BlockEnable uses one set, 7200, across the block types.
const std::vector<SimSdrValues>& SimSdrValueSets()
{
    static const std::vector<SimSdrValues> sets = {
        {"Control.BlockEnable", 0, {{"DISABLED", 0}, {"ENABLED", 1}}},
        {"Control.OperationalMode", 1, {{"IDLE", 0}, {"STANDBY", 1}, {"RUN", 2}}},
        {"Config.RxTxCapability", 2, {{"RX_ONLY", 1}, {"TX_ONLY", 2}, {"RX_OR_TX", 3}, {"RX_AND_TX", 4}}},
        {"Control.RxOrTx", 3, {{"RX", 0}, {"TX", 1}}},
        {"Control.RxInputFlowControl", 4, {{"PUSHPULL", 0}, {"VIRTUAL_PUSH", 1}}},
        {"Control.DataPattern", 5, {{"INCREMENTING", 0}, {"PRBS31", 1}}},
    };
    return sets;
}

// Role and block type, in the order in which blocks are numbered. Roles of the same type, such as
// the two Switch roles, share a register set.
const char* const kSimSdrRoles[][2] = {
    {"Fx3DataBridgeIn", "Fx3DataBridgeIn"}, {"IqBurstFifo", "IqBurstFifo"},   {"IqPacker", "IqPacker"},
    {"RawAdcSelect", "Switch"},             {"RawAdcCoupler", "Coupler"},     {"IqDownsampler", "IqDownsampler"},
    {"IqInvert", "IqInvert"},               {"IqCoupler", "Coupler"},         {"TestModeSelect", "Switch"},
    {"ConstRateSource", "ConstRateSource"},
};

bool SimSdrRanges(const SimBb2Element& e, const char* name, const char* fallback, SimBb2Trait& t, std::string& error)
{
    // The fallback stands in only for an absent attribute; an empty one gives a trait without
    // ranges.
    const std::string* text = e.Attr(name);
    std::stringstream in(text != nullptr ? *text : std::string(fallback));
    std::string word;
    t.m_Kind = 2;
    while (in >> word) {
        // The search starts at the second character so that a leading minus stays a sign: "-5-10"
        // is -5 to 10, and "-5" a single value.
        const auto dash = word.find('-', 1);
        const std::string lo = dash == std::string::npos ? word : word.substr(0, dash);
        const std::string hi = dash == std::string::npos ? word : word.substr(dash + 1);
        // strtoll() sets errno on overflow but does not clear it, so it is reset here; one test
        // then covers both conversions.
        errno = 0;
        char* end1 = nullptr;
        char* end2 = nullptr;
        const long long l = std::strtoll(lo.c_str(), &end1, 10);
        const long long h = std::strtoll(hi.c_str(), &end2, 10);
        // Rejects an open end such as "5-", trailing letters, overflow and a low end above the
        // high one.
        if (errno != 0 || lo.empty() || hi.empty() || *end1 != '\0' || *end2 != '\0' || l > h) {
            error = std::string("<sdr> ") + name + " \"" + word + "\" is not LOW-HIGH or a value";
            return false;
        }
        t.m_Ranges.emplace_back(l, h);
    }
    return true;
}

}  // namespace

// Adds the field vocabulary first, then the blocks and the function listing them, then the stream
// and the traits. A malformed range list returns false with the reason in `error`; blocks,
// function and stream are in the port by then.
bool SimAddBb2Sdr(const SimBb2Element& sdr, SimBb2Port& port, SimBb2Config& config, std::string& error)
{
    const auto& types = SimSdrTypes();
    // The descriptions belong to the config, so a second port with an SDR chain must not add them
    // again. Looking for the first register set is enough because the sets are added together.
    const bool described = std::any_of(config.m_Fields.begin(), config.m_Fields.end(),
                                       [](const SimBb2Field& f) { return f.m_RegisterSet == kSimSdrSetBase; });
    if (!described) {
        for (std::size_t t = 0; t < types.size(); ++t) {
            const auto set = kSimSdrSetBase + static_cast<std::int32_t>(t);
            std::vector<const char*> names = {"BlockId.IdChar", "BlockId.IdIndex", "BlockId.NumInterrupts",
                                              "BlockId.Version"};
            names.insert(names.end(), types[t].fields.begin(), types[t].fields.end());
            for (const char* name : names) {
                SimBb2Field f;
                f.m_RegisterSet = set;
                f.m_Name = name;
                for (const auto& v : SimSdrValueSets())
                    if (f.m_Name == v.field) f.m_ValueSet = kSimSdrValuesBase + v.set;
                config.m_Fields.push_back(std::move(f));
            }
        }
        for (const auto& v : SimSdrValueSets())
            for (const auto& [name, number] : v.values) config.m_Values.push_back({kSimSdrValuesBase + v.set, name, number});
    }
    std::vector<std::string> omit;
    if (const std::string* o = sdr.Attr("omit")) {
        std::stringstream in(*o);
        std::string role;
        while (in >> role) omit.push_back(role);
    }
    SimBb2Function function;
    function.m_Name = "IqDemodRxUsb";
    for (const auto& [role, type] : kSimSdrRoles) {
        if (std::find(omit.begin(), omit.end(), role) != omit.end()) continue;
        SimBb2Block b;
        b.m_Role = role;
        // Counts on from the blocks already in the port, and an omitted role leaves no gap: with 3
        // blocks present, the first one added is number 3.
        b.m_Number = static_cast<std::int32_t>(port.m_Blocks.size());
        for (std::size_t t = 0; t < types.size(); ++t)
            if (std::string(types[t].name) == type) b.m_RegisterSet = kSimSdrSetBase + static_cast<std::int32_t>(t);
        // The 1 is RX_ONLY in the value set of that field.
        if (b.m_Role == "IqBurstFifo") b.m_Presets = {{"Config.RxTxCapability", 1}, {"Config.DataWidth", 32},
                                                      {"Config.FifoSize", 65536}};
        function.m_Blocks.push_back(role);
        port.m_Blocks.push_back(std::move(b));
    }
    // No block is made under this name; it is the name of the stream added below.
    function.m_Blocks.push_back("RxData");
    port.m_Functions.push_back(std::move(function));
    SimBb2Stream stream;
    stream.m_Name = "RxData";
    stream.m_Kind = 0;
    stream.m_Iq = true;
    if (const std::string* f = sdr.Attr("file")) stream.m_File = *f;
    port.m_Streams.push_back(std::move(stream));

    SimBb2Trait iq;
    iq.m_Name = "RX_IQ";
    port.m_Traits.push_back(iq);
    SimBb2Trait rf, bw, sr;
    rf.m_Name = "RX_RFFREQ";
    bw.m_Name = "RX_BANDWIDTH";
    sr.m_Name = "RX_SAMPLRATE";
    // Evaluation stops at the first list that fails, so `error` describes that one, and none of
    // the three traits is added unless all parse. The default bandwidths are six single values,
    // each stored with equal ends.
    if (!SimSdrRanges(sdr, "rffreq", "47000000-862000000", rf, error) ||
        !SimSdrRanges(sdr, "bandwidth", "1700000 5000000 6000000 7000000 8000000 10000000", bw, error) ||
        !SimSdrRanges(sdr, "samplerate", "156250-40000000", sr, error))
        return false;
    port.m_Traits.push_back(std::move(rf));
    port.m_Traits.push_back(std::move(bw));
    port.m_Traits.push_back(std::move(sr));
    if (const std::string* flags = sdr.Attr("traits")) {
        std::stringstream in(*flags);
        std::string name;
        while (in >> name) {
            SimBb2Trait t;
            t.m_Name = name;
            port.m_Traits.push_back(std::move(t));
        }
    }
    return true;
}

std::vector<std::uint8_t> SimPackIq(const std::vector<std::uint8_t>& pairs, std::int32_t n, std::int32_t w)
{
    std::vector<std::uint8_t> out;
    // n has to fit its 16 header bits, and a packet has to fill whole 32-bit words because
    // leftover bits are not flushed. At 12 bits n must be a multiple of 4, at 10 bits a multiple
    // of 8; at 16 bits any n in range will do.
    if ((w != 10 && w != 12 && w != 16) || n <= 0 || n > 0xFFFF || (2 * n * w) % 32 != 0 || pairs.size() < 4)
        return out;
    const std::size_t values = pairs.size() / 2;  // 16-bit values, I and Q alternating
    // Rounded up: 1000 pairs at 300 a packet give 4 packets. The 200 pairs missing from the last
    // one are taken from the start of the input again, through the modulo below.
    const std::size_t packets = (pairs.size() / 4 + static_cast<std::size_t>(n) - 1) / static_cast<std::size_t>(n);
    auto put32 = [&out](std::uint32_t v) {
        // Low byte first, whatever the host's byte order.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    std::size_t next = 0;
    for (std::size_t p = 0; p < packets; ++p) {
        put32(0x789A8765u);
        put32(static_cast<std::uint32_t>(w) | static_cast<std::uint32_t>(n) << 16);
        put32(static_cast<std::uint32_t>(p));
        put32(0);
        std::uint64_t acc = 0;
        int bits = 0;
        for (std::int32_t v = 0; v < 2 * n; ++v) {
            const std::size_t at = (next++ % values) * 2;
            const auto sample = static_cast<std::uint16_t>(pairs[at] | pairs[at + 1] << 8);
            // Keeps the upper w bits, so at 12 bits 0xABCD becomes 0xABC. Earlier values move up,
            // which fills a word from its top bit down.
            acc = (acc << w) | (sample >> (16 - w));
            bits += w;
            if (bits >= 32) {
                bits -= 32;
                // At 12 bits the third value makes 36 bits: the upper 32 go out and the lowest 4
                // wait for the next word.
                put32(static_cast<std::uint32_t>(acc >> bits));
                acc &= (std::uint64_t{1} << bits) - 1;
            }
        }
    }
    return out;
}

}  // namespace Platform::Devices
