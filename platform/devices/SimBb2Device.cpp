/*
 * Simulates a device of the second-generation driver in memory, answering its control requests
 * from a catalogue description. SimReadBb2 turns an element tree into a SimBb2Config, and a
 * SimBb2Node keeps that with the device's identity. Answer picks a handler by control code; the
 * handler parses the little-endian request bytes and completes the request, except for an event
 * wait, which may stay open until RaiseEvent. Descriptor chunks are encoded on demand, and
 * positions in their tables are the block and field numbers that register batches use, so both
 * sides must walk ports, blocks and fields in the same order. Registers, VPD, holders, events and
 * logs are shared between requests under m_mutex.
 */
#include "platform/devices/SimBb2Device.h"

#include "platform/devices/include/ZqBb2Guard.h"
#include "platform/devices/include/ZqSimRequests.h"
#include "platform/os/FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace Platform::Devices {

namespace {

// Control codes of the second-generation driver: device type 0xB091, read access, direct output.
constexpr std::uint32_t SimBb2Code(std::uint32_t function) { return (0xB091u << 16) | (1u << 14) | (function << 2) | 2u; }
// The function number sits in bits 2 to 13, so it must stay below 4096 to keep clear of the access
// bits: 3401 gives 0xB0917526.
constexpr std::uint32_t kSimBb2Device = SimBb2Code(3401);
constexpr std::uint32_t kSimBb2Driver = SimBb2Code(3402);
constexpr std::uint32_t kSimBb2Brp = SimBb2Code(3404);
constexpr std::uint32_t kSimBb2Stream = SimBb2Code(3405);
constexpr std::uint32_t kSimBb2Vpd = SimBb2Code(3406);
// Limit for a chunk or blob read from a file. Above it Chunk fails, while Blob gives back an empty
// result.
constexpr std::size_t kSimBb2MaxChunkFile = 16 * 1024 * 1024;
// The USB bridge's request and reply buffers (bytes) a device on USB describes.
constexpr std::int64_t kSimBb2UsbBufferSize = 4096;

// ---- little-endian request fields ----

bool SimBb2Le(const std::vector<std::uint8_t>& in, std::size_t at, std::size_t width, std::int64_t& out)
{
    // A field that doesn't fit leaves out untouched, so callers see the value they put there
    // beforehand.
    if (in.size() < at + width) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
    // Copies the top bit upwards: the single byte 0xC8 reads as -56, not 200, and callers that
    // want an unsigned byte mask it again. Width 8 is left out because there is nothing to extend
    // and a shift by 64 is undefined.
    if (width < 8 && ((v >> (8 * width - 1)) & 1)) v |= ~((std::uint64_t{1} << (8 * width)) - 1);  // signed
    out = static_cast<std::int64_t>(v);
    return true;
}

// Gives 0 when fewer than four bytes are left, which looks like a real zero. The caller must
// therefore check the request's length itself, before the call or before it uses the value.
std::int32_t SimBb2I32(const std::vector<std::uint8_t>& in, std::size_t at)
{
    std::int64_t v = 0;
    SimBb2Le(in, at, 4, v);
    return static_cast<std::int32_t>(v);
}

// Appends the low width bytes of v, lowest first: 20 with width 4 becomes 14 00 00 00 in hex.
// Width must not exceed 8, the size of v.
void SimBb2PutLe(std::vector<std::uint8_t>& out, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// ---- catalogue attributes ----

bool SimBb2Number(const std::string& text, std::int64_t& out)
{
    // Without this test empty text would pass as 0, because strtoll stops at once on the
    // terminating zero that the check below accepts.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Stopping before the end means trailing characters, so "12x" is refused rather than read as
    // 12.
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    out = v;
    return true;
}

// An absent attribute is no error: out keeps its value, which makes the caller's initial value the
// default. A present one must be a whole decimal number from lo to hi, or error is set and out
// stays as it was.
bool SimBb2Attr(const SimBb2Element& e, const char* name, std::int64_t& out, std::int64_t lo, std::int64_t hi,
                std::string& error)
{
    const std::string* text = e.Attr(name);
    if (text == nullptr) return true;
    std::int64_t v = 0;
    if (!SimBb2Number(*text, v) || v < lo || v > hi) {
        error = std::string("<") + e.m_Name + "> " + name + " \"" + *text + "\" is not a number in range";
        return false;
    }
    out = v;
    return true;
}

// Starts from the current value of out, so an absent attribute writes the default back unchanged.
// The 32-bit limits make the narrowing lossless.
bool SimBb2Attr32(const SimBb2Element& e, const char* name, std::int32_t& out, std::string& error)
{
    std::int64_t v = out;
    if (!SimBb2Attr(e, name, v, INT32_MIN, INT32_MAX, error)) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

// Absent and empty attributes look the same here; where the difference matters, callers test Attr
// for null first.
std::string SimBb2Text(const SimBb2Element& e, const char* name)
{
    const std::string* t = e.Attr(name);
    return t != nullptr ? *t : std::string{};
}

// The attribute present decides the kind: value gives 1, ranges gives 2, and value wins when both
// are there. With neither, the kind keeps its default and the trait carries a name alone.
bool SimBb2ReadTrait(const SimBb2Element& e, SimBb2Trait& t, std::string& error)
{
    t.m_Name = SimBb2Text(e, "name");
    if (t.m_Name.empty()) {
        error = "a <trait> needs a name";
        return false;
    }
    if (e.Attr("value") != nullptr) {
        t.m_Kind = 1;
        return SimBb2Attr(e, "value", t.m_Value, INT64_MIN, INT64_MAX, error);
    }
    if (const std::string* ranges = e.Attr("ranges")) {
        t.m_Kind = 2;
        std::stringstream in(*ranges);
        std::string word;
        while (in >> word) {
            // The search starts at the second character so that a leading minus stays with the low
            // bound: "-5-10" splits into -5 and 10, and "-10--5" into -10 and -5.
            const auto dash = word.find('-', 1);
            std::int64_t lo = 0, hi = 0;
            if (dash == std::string::npos || !SimBb2Number(word.substr(0, dash), lo) ||
                !SimBb2Number(word.substr(dash + 1), hi)) {
                error = "trait range \"" + word + "\" is not LOW-HIGH";
                return false;
            }
            t.m_Ranges.emplace_back(lo, hi);
        }
    }
    return true;
}

// Fills the port from its children in catalogue order, which later fixes their table positions.
// Elements with other names are skipped, among them sdr and sdi, which SimReadBb2 handles
// afterwards. On failure the port stays partly filled.
bool SimBb2ReadPort(const SimBb2Element& e, SimBb2Port& port, std::string& error)
{
    for (const auto& c : e.m_Children) {
        if (c.m_Name == "function") {
            SimBb2Function f;
            f.m_Name = SimBb2Text(c, "name");
            // Names are separated by white space. They may be block roles or stream names and are
            // not checked here; table 28 resolves them within the same port.
            std::stringstream in(SimBb2Text(c, "blocks"));
            std::string role;
            while (in >> role) f.m_Blocks.push_back(role);
            port.m_Functions.push_back(std::move(f));
        } else if (c.m_Name == "block") {
            SimBb2Block b;
            b.m_Role = SimBb2Text(c, "role");
            if (!SimBb2Attr32(c, "number", b.m_Number, error) || !SimBb2Attr32(c, "registerset", b.m_RegisterSet, error))
                return false;
            port.m_Blocks.push_back(std::move(b));
        } else if (c.m_Name == "trait") {
            SimBb2Trait t;
            if (!SimBb2ReadTrait(c, t, error)) return false;
            port.m_Traits.push_back(std::move(t));
        } else if (c.m_Name == "stream") {
            SimBb2Stream s;
            s.m_Name = SimBb2Text(c, "name");
            if (!SimBb2Attr32(c, "kind", s.m_Kind, error)) return false;
            if (s.m_Kind < 0 || s.m_Kind > 3) {
                error = "a stream's kind is 0 to 3";
                return false;
            }
            s.m_File = SimBb2Text(c, "file");
            port.m_Streams.push_back(std::move(s));
        }
    }
    return true;
}

}  // namespace

// With duplicate names the first one wins. The pointer refers into the element, so it is good only
// while the element lives and its attribute list is unchanged.
const std::string* SimBb2Element::Attr(const char* name) const
{
    for (const auto& a : m_Attrs)
        if (a.first == name) return &a.second;
    return nullptr;
}

// Resets out, then adds to it child by child in catalogue order; unknown elements are skipped. The
// first bad value ends the read with a message in error and leaves out partly filled, so use it
// only after true.
bool SimReadBb2(const SimBb2Element& device, SimBb2Config& out, std::string& error)
{
    out = SimBb2Config{};
    for (const auto& c : device.m_Children) {
        if (c.m_Name == "bb2") {
            if (!SimBb2Attr32(c, "level", out.m_Level, error) || !SimBb2Attr32(c, "key2", out.m_Key2, error) ||
                !SimBb2Attr32(c, "clock-slowdown", out.m_ClockSlowdown, error))
                return false;
            if (out.m_ClockSlowdown < 1) {
                error = "clock-slowdown is 1 or more";
                return false;
            }
            // The key travels as a single byte in the driver and device replies, so a larger value
            // would be cut there.
            if (out.m_Key2 < 0 || out.m_Key2 > 255) {
                error = "key2 is 0 to 255";
                return false;
            }
            if (const std::string* v = c.Attr("version")) {
                std::array<std::int32_t, 3> version{};
                // Three converted numbers are required: "1.2" yields two and is refused.
                if (std::sscanf(v->c_str(), "%d.%d.%d", &version[0], &version[1], &version[2]) != 3) {
                    error = "a descriptor version is a.b.c";
                    return false;
                }
                out.m_Version = version;
            }
            out.m_Name = SimBb2Text(c, "name");
            // An absent bus keeps the configuration's default, whereas an absent name, one line
            // up, becomes empty.
            if (c.Attr("bus") != nullptr) out.m_Bus = SimBb2Text(c, "bus");
        } else if (c.m_Name == "property") {
            SimBb2Property p;
            p.m_Name = SimBb2Text(c, "name");
            if (!SimBb2Attr32(c, "scope", p.m_Scope, error) || !SimBb2Attr32(c, "index", p.m_Index, error)) return false;
            // The scope later indexes a table of four wire bytes.
            if (p.m_Scope < 0 || p.m_Scope > 3) {
                error = "a property's scope is 0 to 3";
                return false;
            }
            // Text takes precedence over a number; a property with neither is kept as a number
            // with its default value.
            if (c.Attr("text") != nullptr) {
                p.m_IsText = true;
                p.m_Text = SimBb2Text(c, "text");
            } else if (!SimBb2Attr(c, "value", p.m_Int, INT64_MIN, INT64_MAX, error)) {
                return false;
            }
            out.m_Properties.push_back(std::move(p));
        } else if (c.m_Name == "chunk") {
            // Starting from -1 makes an absent id fail the range check below instead of standing
            // for chunk 0.
            std::int32_t id = -1;
            if (!SimBb2Attr32(c, "id", id, error)) return false;
            const std::string file = SimBb2Text(c, "file");
            if (id < 0 || id > 255 || file.empty()) {
                error = "a <chunk> needs an id 0 to 255 and a file";
                return false;
            }
            // A repeated id replaces the earlier file.
            out.m_ChunkFiles[id] = file;
        } else if (c.m_Name == "blob") {
            out.m_BlobFile = SimBb2Text(c, "file");
        } else if (c.m_Name == "registerset") {
            std::int32_t set = 0;
            if (!SimBb2Attr32(c, "id", set, error)) return false;
            for (const auto& f : c.m_Children) {
                if (f.m_Name != "field") continue;
                SimBb2Field field;
                field.m_RegisterSet = set;
                field.m_Name = SimBb2Text(f, "name");
                if (!SimBb2Attr32(f, "values", field.m_ValueSet, error) || !SimBb2Attr32(f, "access", field.m_Access, error) ||
                    !SimBb2Attr32(f, "mode", field.m_Mode, error))
                    return false;
                // Both values are packed into one byte of the field table, access from bit 4 and
                // mode at bit 1, so they must keep to their bits.
                if (field.m_Access < 0 || field.m_Access > 3 || field.m_Mode < 0 || field.m_Mode > 1) {
                    error = "a field's access is 0 to 3 and its mode 0 or 1";
                    return false;
                }
                // Fields of all register sets share one list, and a field's position in it is the
                // number that table 20 and the register batches go by. Reordering the catalogue
                // renumbers the fields.
                out.m_Fields.push_back(std::move(field));
            }
        } else if (c.m_Name == "values") {
            std::int32_t set = 0;
            if (!SimBb2Attr32(c, "id", set, error)) return false;
            for (const auto& v : c.m_Children) {
                if (v.m_Name != "value") continue;
                SimBb2Value value;
                value.m_ValueSet = set;
                value.m_Name = SimBb2Text(v, "name");
                std::int64_t number = 0;
                // The number is read as 64 bits because the upper half of the unsigned 32-bit
                // range doesn't fit a signed 32-bit attribute.
                if (!SimBb2Attr(v, "value", number, 0, UINT32_MAX, error)) return false;
                value.m_Value = static_cast<std::uint32_t>(number);
                out.m_Values.push_back(std::move(value));
            }
        } else if (c.m_Name == "port") {
            // The port is added first and filled in place, since the sdr and sdi steps need both
            // the port and the whole configuration. They run after the port's own children are
            // read, whatever the order in the catalogue.
            out.m_Ports.emplace_back();
            if (!SimBb2ReadPort(c, out.m_Ports.back(), error)) return false;
            for (const auto& sdr : c.m_Children)
                if ((sdr.m_Name == "sdr" && !SimAddBb2Sdr(sdr, out.m_Ports.back(), out, error)) ||
                    (sdr.m_Name == "sdi" && !SimAddBb2Sdi(sdr, out.m_Ports.back(), out, error)))
                    return false;
        }
    }
    return true;
}

// ---- the encoder ----

void SimBb2Encoder::PutInt(std::vector<std::uint8_t>& out, std::int64_t v)
{
    // Lengths 1 to 5 carry 7, 14, 21, 28 and 35 value bits behind a prefix of n-1 ones and a zero.
    static constexpr std::uint8_t kPrefix[] = {0x00, 0x80, 0xC0, 0xE0, 0xF0};
    // Picks the shortest length whose signed range holds v. With n = 1 that is -64 to 63, with n =
    // 2 it is -8192 to 8191, so 300 (0x12C) takes two bytes: 0x81, 0x2C.
    for (int n = 1; n <= 5; ++n) {
        const int bits = 7 * n;
        if (v < -(std::int64_t{1} << (bits - 1)) || v >= (std::int64_t{1} << (bits - 1))) continue;
        // Cuts the two's complement form to the value bits, which leaves the prefix bits clear: -1
        // in one byte becomes 0x7F.
        const std::uint64_t u = static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1);
        for (int i = n - 1; i >= 0; --i) {
            auto b = static_cast<std::uint8_t>(u >> (8 * i));
            // Bytes go out highest first, so the prefix lands in the first byte written and tells
            // a reader the length before the rest arrives.
            if (i == n - 1) b |= kPrefix[n - 1];
            out.push_back(b);
        }
        return;
    }
    // Values beyond 35 bits take nine bytes: this marker, then all eight bytes of the number,
    // highest first.
    out.push_back(0xF8);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}

// The terminating zero is the sole length information, so a zero inside s would end the text early
// for a reader.
void SimBb2Encoder::PutText(std::vector<std::uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Writes the number of entries, then each body behind the tag and its own length. That length lets
// a reader step over a body without knowing its fields. An empty list gives the single byte 0.
std::vector<std::uint8_t> SimBb2Encoder::Table(std::uint8_t tag, const std::vector<std::vector<std::uint8_t>>& bodies)
{
    std::vector<std::uint8_t> out;
    PutInt(out, static_cast<std::int64_t>(bodies.size()));
    for (const auto& body : bodies) {
        out.push_back(tag);
        PutInt(out, static_cast<std::int64_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

// ---- the node ----

SimBb2Node::SimBb2Node(SimBb2Identity identity, SimBb2Config config)
    : m_identity(std::move(identity)), m_config(std::move(config))
{
    // The identity's entries start out in section 2; section 4 entries come from write requests.
    for (const auto& [keyword, bytes] : m_identity.m_Vpd) m_vpd[{2, keyword}] = bytes;
    for (const auto& port : m_config.m_Ports)
        for (const auto& b : port.m_Blocks) {
            // Blocks are numbered from 0 across all ports: if port 1 has two blocks, port 2's
            // first is number 2. Table 16 lists them in the same order, and AnswerBrp uses this
            // number for m_blockRoles and m_registers.
            const auto block = static_cast<std::int32_t>(m_blockRoles.size());
            m_blockRoles.push_back(b.m_Role);
            // A preset names its field, so it is looked up among the fields of the block's
            // register set. A name without a match sets nothing.
            for (const auto& [name, value] : b.m_Presets)
                for (std::size_t f = 0; f < m_config.m_Fields.size(); ++f)
                    if (m_config.m_Fields[f].m_RegisterSet == b.m_RegisterSet && m_config.m_Fields[f].m_Name == name)
                        m_registers[{block, static_cast<std::int32_t>(f)}] = value;
        }
    MakeStreams();
}

// Builds chunks 0 to 3, plain runs of values without the tagged entries that the tables have. Any
// other id, negative ones included, gives an empty chunk.
std::vector<std::uint8_t> SimBb2Node::InfoChunk(std::int32_t id) const
{
    using E = SimBb2Encoder;
    std::vector<std::uint8_t> out;
    switch (id) {
    case 0:
        E::PutInt(out, m_identity.m_TypeNumber);
        E::PutInt(out, m_identity.m_Firmware);
        E::PutInt(out, 0);
        for (auto v : m_config.m_Version) E::PutInt(out, v);
        break;
    case 1:
        E::PutInt(out, 0);
        E::PutText(out, m_config.m_Name);
        E::PutText(out, std::to_string(m_identity.m_Serial));
        E::PutText(out, "");
        E::PutInt(out, 0);
        break;
    case 2:
        E::PutInt(out, 0);
        out.push_back(1);  // no first optional text
        out.push_back(1);  // nor the second group
        break;
    case 3: E::PutInt(out, 0); break;
    default: break;
    }
    return out;
}

// Builds the table chunks from the configuration. Each table's entry tag is its id plus one, and
// entries that belong to a port start with its number counted from 1. An id that no case covers
// gives an empty chunk, not an error.
std::vector<std::uint8_t> SimBb2Node::DescriptorChunk(std::int32_t id) const
{
    using E = SimBb2Encoder;
    using Body = std::vector<std::uint8_t>;
    std::vector<Body> bodies;
    const auto& ports = m_config.m_Ports;
    switch (id) {
    case 16:
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (const auto& b : ports[p].m_Blocks) {
                Body body;
                E::PutInt(body, static_cast<std::int64_t>(p + 1));
                E::PutText(body, b.m_Role);
                E::PutInt(body, b.m_Number);
                E::PutInt(body, b.m_RegisterSet);
                for (int i = 0; i < 3; ++i) E::PutText(body, "");
                bodies.push_back(std::move(body));
            }
        return E::Table(17, bodies);
    case 20:
        for (const auto& f : m_config.m_Fields) {
            Body body;
            E::PutInt(body, f.m_RegisterSet);
            E::PutText(body, f.m_Name);
            // Access 3 with mode 1 becomes 0x32.
            body.push_back(static_cast<std::uint8_t>((f.m_Access << 4) | (f.m_Mode << 1)));
            // The configuration has nothing for the entries from here to the value set, so fixed
            // values fill them. They still have to be written, or the value set number would be
            // read from the wrong place.
            E::PutInt(body, 0);
            E::PutText(body, "");
            E::PutText(body, "");
            E::PutInt(body, 0);
            E::PutText(body, "");
            E::PutInt(body, 0);
            body.push_back(0x01);  // kind 0, the first unit
            E::PutText(body, "");
            E::PutInt(body, f.m_ValueSet);
            bodies.push_back(std::move(body));
        }
        return E::Table(21, bodies);
    case 24:
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (const auto& s : ports[p].m_Streams) {
                Body body;
                E::PutInt(body, static_cast<std::int64_t>(p + 1));
                E::PutText(body, s.m_Name);
                body.push_back(static_cast<std::uint8_t>(s.m_Kind));
                bodies.push_back(std::move(body));
            }
        return E::Table(25, bodies);
    case 26:
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (const auto& f : ports[p].m_Functions) {
                Body body;
                E::PutInt(body, static_cast<std::int64_t>(p + 1));
                E::PutText(body, f.m_Name);
                bodies.push_back(std::move(body));
            }
        return E::Table(27, bodies);
    case 28: {
        // Members name positions: the function's in table 26, the block's in table 16.
        std::int64_t function = 0;
        // Positions run on over all ports while the loops below count within one port, so these
        // hold the number of blocks and streams in the ports before it.
        std::int64_t firstBlock = 0;
        std::int64_t firstStream = 0;
        for (const auto& port : ports) {
            for (const auto& f : port.m_Functions) {
                // Names are matched within the function's own port. A role carried by two blocks
                // gives two members, and a name that matches nothing gives none.
                for (const auto& role : f.m_Blocks)
                    for (std::size_t b = 0; b < port.m_Blocks.size(); ++b)
                        if (port.m_Blocks[b].m_Role == role) {
                            Body body;
                            E::PutInt(body, function);
                            body.push_back(0);
                            E::PutInt(body, firstBlock + static_cast<std::int64_t>(b));
                            bodies.push_back(std::move(body));
                        }
                // A stream named among the members: member kind 3 (byte 2), its table-24 position.
                for (const auto& role : f.m_Blocks)
                    for (std::size_t k = 0; k < port.m_Streams.size(); ++k)
                        if (port.m_Streams[k].m_Name == role) {
                            Body body;
                            E::PutInt(body, function);
                            body.push_back(2);
                            E::PutInt(body, firstStream + static_cast<std::int64_t>(k));
                            bodies.push_back(std::move(body));
                        }
                // Advances for functions without members too, otherwise later ones would no longer
                // match their entries in table 26.
                ++function;
            }
            // Moved on only after all functions of the port are done, since each of them counts
            // from the port's start.
            firstBlock += static_cast<std::int64_t>(port.m_Blocks.size());
            firstStream += static_cast<std::int64_t>(port.m_Streams.size());
        }
        return E::Table(29, bodies);
    }
    case 30: {
        // Works on a copy, so the properties added below reach the encoded table but not the
        // configuration.
        std::vector<SimBb2Property> props = m_config.m_Properties;
        auto has = [&props](const char* name) {
            return std::any_of(props.begin(), props.end(), [name](const SimBb2Property& p) { return p.m_Name == name; });
        };
        // A property the catalogue gives under the same name wins; the derived value is just a
        // fallback.
        if (!has("Device.NumPorts")) props.push_back({"Device.NumPorts", 1, 0, false, static_cast<std::int64_t>(ports.size()), {}});
        if (!has("Device.Bus")) props.push_back({"Device.Bus", 1, 0, true, 0, m_config.m_Bus});
        // A device on USB moves its requests through the bridge's buffers, whose sizes its
        // descriptor gives.
        if (m_config.m_Bus == "USB") {
            if (!has("Usb.ReadBufferSize")) props.push_back({"Usb.ReadBufferSize", 1, 0, false, kSimBb2UsbBufferSize, {}});
            if (!has("Usb.WriteBufferSize")) props.push_back({"Usb.WriteBufferSize", 1, 0, false, kSimBb2UsbBufferSize, {}});
        }
        static constexpr std::uint8_t kScopeByte[] = {1, 2, 3, 0};  // kept scope -> wire byte
        for (const auto& p : props) {
            Body body;
            E::PutText(body, p.m_Name);
            // Kept scope 1, which the added properties use, goes out as 2, and kept scope 3 as 0.
            // The mask keeps the index inside the table.
            body.push_back(kScopeByte[p.m_Scope & 3]);
            E::PutInt(body, p.m_Index);
            body.push_back(p.m_IsText ? 1 : 0);
            if (p.m_IsText)
                E::PutText(body, p.m_Text);
            else
                E::PutInt(body, p.m_Int);
            bodies.push_back(std::move(body));
        }
        return E::Table(31, bodies);
    }
    case 36:
        for (std::size_t p = 0; p < ports.size(); ++p)
            for (const auto& t : ports[p].m_Traits) {
                Body body;
                E::PutInt(body, static_cast<std::int64_t>(p + 1));
                E::PutText(body, t.m_Name);
                body.push_back(static_cast<std::uint8_t>(t.m_Kind));
                // What follows the kind depends on it: one number for 1, a count and that many low
                // and high pairs for 2, nothing otherwise.
                if (t.m_Kind == 1) E::PutInt(body, t.m_Value);
                if (t.m_Kind == 2) {
                    E::PutInt(body, static_cast<std::int64_t>(t.m_Ranges.size()));
                    for (const auto& [lo, hi] : t.m_Ranges) {
                        E::PutInt(body, lo);
                        E::PutInt(body, hi);
                    }
                }
                bodies.push_back(std::move(body));
            }
        return E::Table(37, bodies);
    case 40:
        for (const auto& v : m_config.m_Values) {
            Body body;
            E::PutInt(body, v.m_ValueSet);
            E::PutText(body, "");
            E::PutText(body, v.m_Name);
            E::PutInt(body, v.m_Value);
            bodies.push_back(std::move(body));
        }
        return E::Table(41, bodies);
    // These tables exist but have no entries here, so a caller gets a count of 0 rather than the
    // empty chunk of an unknown id.
    case 18:
    case 22:
    case 34:
    case 38:
    case 48: return E::Table(static_cast<std::uint8_t>(id + 1), {});
    default: return {};
    }
}

// A file from the catalogue replaces the built chunk, even for an id this class could build. False
// comes only from such a file, when it can't be read or is too large; an unknown id succeeds with
// an empty chunk.
bool SimBb2Node::Chunk(std::int32_t id, std::vector<std::uint8_t>& out) const
{
    const auto file = m_config.m_ChunkFiles.find(id);
    if (file != m_config.m_ChunkFiles.end()) {
        if (!Platform::ReadFileBytes(file->second, out)) return false;
        return out.size() <= kSimBb2MaxChunkFile;
    }
    out = id <= 3 ? InfoChunk(id) : DescriptorChunk(id);
    return true;
}

// Returns the catalogue's file if there is one, otherwise the four information chunks packed
// together. The driver answers use it twice, once for its size in the device list and once for its
// bytes.
std::vector<std::uint8_t> SimBb2Node::Blob() const
{
    if (!m_config.m_BlobFile.empty()) {
        std::vector<std::uint8_t> bytes;
        Platform::ReadFileBytes(m_config.m_BlobFile, bytes);
        if (bytes.size() > kSimBb2MaxChunkFile) bytes.clear();
        return bytes;
    }
    // After four fixed bytes, each chunk follows as its id, its encoded length and its content.
    std::vector<std::uint8_t> blob{0x5A, 0x51, 0xB2, 0x01};
    for (std::int32_t id = 0; id <= 3; ++id) {
        std::vector<std::uint8_t> chunk;
        // A chunk that fails still gets its entry, with length 0, so the blob holds ids 0 to 3 in
        // every case.
        if (!Chunk(id, chunk)) chunk.clear();
        blob.push_back(static_cast<std::uint8_t>(id));
        SimBb2Encoder::PutInt(blob, static_cast<std::int64_t>(chunk.size()));
        blob.insert(blob.end(), chunk.begin(), chunk.end());
    }
    return blob;
}

// Entry point for control requests. Each handler takes over the duty to complete the request, now
// or later, and an unknown code is completed here as not supported.
void SimBb2Node::Answer(const SimIoPtr& io)
{
    switch (io->Code()) {
    case kSimBb2Device: AnswerDevice(io); return;
    case kSimBb2Driver: AnswerDriver(io); return;
    case kSimBb2Brp: AnswerBrp(io); return;
    case kSimBb2Vpd: AnswerVpd(io); return;
    case kSimBb2Stream: AnswerStream(io); return;
    default: io->Complete(kSimErrNotSupported); return;
    }
}

// Answers the requests that concern the driver; the first byte picks the command. Cases that break
// out of the switch share the successful completion at the end, while failing ones complete the
// request themselves and return.
void SimBb2Node::AnswerDriver(const SimIoPtr& io)
{
    const auto& in = io->Request();
    if (in.empty()) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    std::vector<std::uint8_t> reply;
    // The list is a 2-byte count and one 18-byte entry, 20 in all. Command 1 announces this size
    // and command 2 must write exactly that many bytes: 2 + (2 + 1 + 2 + 2 + 1 + 2 + 8).
    constexpr std::int64_t kListBytes = 2 + 18;
    switch (in[0]) {
    case 0:
        for (auto v : m_identity.m_Driver) SimBb2PutLe(reply, static_cast<std::uint32_t>(v), 4);
        break;
    case 1: SimBb2PutLe(reply, kListBytes, 4); break;
    case 2: {
        SimBb2PutLe(reply, 1, 2);
        SimBb2PutLe(reply, static_cast<std::uint16_t>(m_identity.m_TypeNumber), 2);
        reply.push_back(static_cast<std::uint8_t>(m_config.m_Key2));
        SimBb2PutLe(reply, 0, 2);  // index
        SimBb2PutLe(reply, 0, 2);
        reply.push_back(0);
        SimBb2PutLe(reply, 0, 2);
        // The size of the blob that command 3 returns for this device.
        SimBb2PutLe(reply, Blob().size(), 8);
        break;
    }
    case 3: {
        std::int64_t l1 = 0, l2 = 0, index = 0;
        if (in.size() != 15 || !SimBb2Le(in, 1, 2, l1) || !SimBb2Le(in, 3, 1, l2) || !SimBb2Le(in, 4, 1, index)) {
            io->Complete(kSimErrInvalidArg);
            return;
        }
        // SimBb2Le extends the sign, so a key of 200 arrives as -56 and would never equal the
        // configured value without the mask. The type number is instead compared in its signed
        // 16-bit form.
        l2 &= 0xFF;
        index &= 0xFF;
        if (l1 != static_cast<std::int16_t>(m_identity.m_TypeNumber) || l2 != m_config.m_Key2 || index != 0) {
            io->Complete(kSimErrNotFound);
            return;
        }
        reply = Blob();
        break;
    }
    default: io->Complete(kSimErrNotSupported); return;
    }
    io->Complete(0, reply);
}

// Answers the requests to an opened device. Here the convention differs from AnswerDriver: a
// finished case completes the request and returns, and a break leads to the invalid-argument
// answer at the end, which is how the cases reject a wrong length.
void SimBb2Node::AnswerDevice(const SimIoPtr& io)
{
    const auto& in = io->Request();
    if (in.empty()) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    std::vector<std::uint8_t> reply;
    switch (in[0]) {
    case 0: {  // give back exclusive access
        if (in.size() != 5) break;
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_holders.find(SimBb2I32(in, 1));
        // Only the handle that holds the claim can give it back. Any other request changes nothing
        // but still succeeds.
        if (it != m_holders.end() && it->second == io->HandleId()) m_holders.erase(it);
        io->Complete(0);
        return;
    }
    case 2: {  // the information record
        // The record has a fixed size and starts as zeros, so unused name bytes need no further
        // work. Numbers are placed lowest byte first.
        reply.assign(57, 0);
        reply[0] = 1;
        for (int i = 0; i < 8; ++i) reply[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(m_identity.m_Serial) >> (8 * i));
        reply[9] = static_cast<std::uint8_t>(m_identity.m_TypeNumber);
        reply[10] = static_cast<std::uint8_t>(m_identity.m_TypeNumber >> 8);
        reply[11] = static_cast<std::uint8_t>(m_config.m_Key2);
        reply[12] = static_cast<std::uint8_t>(m_config.m_Level);
        reply[13] = static_cast<std::uint8_t>(m_config.m_Level >> 8);
        if (!m_config.m_Name.empty()) {
            reply[14] = 1;
            // At most 41 bytes of the name are copied, to positions 15 to 55, which leaves byte 56
            // as a terminating zero.
            const std::size_t n = std::min<std::size_t>(m_config.m_Name.size(), 57 - 15 - 1);
            std::memcpy(reply.data() + 15, m_config.m_Name.data(), n);
        }
        io->Complete(0, reply);
        return;
    }
    case 3: {  // a descriptor chunk
        if (in.size() != 9) break;
        std::vector<std::uint8_t> chunk;
        if (!Chunk(SimBb2I32(in, 1), chunk)) {
            io->Complete(kSimErrNotFound);
            return;
        }
        // The caller states its buffer size in bytes 5 to 8; a negative size counts as 0. An empty
        // chunk therefore fits any buffer.
        if (static_cast<std::size_t>(std::max(0, SimBb2I32(in, 5))) < chunk.size()) {
            io->Complete(kSimErrBufTooSmall);
            return;
        }
        io->Complete(0, chunk);
        return;
    }
    case 4: {  // a chunk's size
        if (in.size() != 5) break;
        std::vector<std::uint8_t> chunk;
        if (!Chunk(SimBb2I32(in, 1), chunk)) {
            io->Complete(kSimErrNotFound);
            return;
        }
        SimBb2PutLe(reply, chunk.size(), 4);
        io->Complete(0, reply);
        return;
    }
    case 5:  // status
        reply.assign(86, 0);
        reply[12] = 1;
        reply[13] = 1;
        // The bus speed of a device on USB; none (0xFF) on PCIe.
        reply[17] = m_config.m_Bus == "USB" ? static_cast<std::uint8_t>(m_identity.m_UsbSpeed) : 0xFF;
        std::memcpy(reply.data() + 18, "OK", 2);
        io->Complete(0, reply);
        return;
    case 6: {  // exclusive access
        std::int64_t guard = 0;
        // The length is tested first, so the later reads lie inside the request. A wrong guard
        // value or a command above 2 counts as a bad argument, not as a claim in use.
        if (in.size() != 14 || !SimBb2Le(in, 6, 8, guard) ||
            static_cast<std::uint64_t>(guard) != kBb2ExclusiveGuard || in[1] > 2)
            break;
        const std::uint8_t command = in[1];
        const std::int32_t index = SimBb2I32(in, 2);
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uint64_t me = io->HandleId();
        bool taken = false;
        // Claims of the same handle don't clash with each other. Those of two handles do when they
        // name the same index or when either is -1, which stands for the whole device.
        for (const auto& [what, holder] : m_holders)
            if (holder != me && (what == index || what == -1 || index == -1)) taken = true;
        if (taken) {
            io->Complete(kSimErrInUse);
            return;
        }
        // Command 2 only asks whether the claim would succeed and records nothing. Command 0 is
        // stored under -1, so it then blocks every index for other handles.
        if (command != 2) m_holders[command == 0 ? -1 : index] = me;
        io->Complete(0);
        return;
    }
    case 7: SetStreamBuffer(io); return;
    case 8: {  // LEDs
        // The count in byte 2 must agree with the length, five level bytes per entry: two entries
        // make 13 bytes. The first test keeps the read of that count inside the request.
        if (in.size() < 3 || in.size() != 3 + 5 * static_cast<std::size_t>(in[2])) break;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A request replaces the whole previous setting rather than adding to it.
        m_led.clear();
        for (std::size_t i = 0; i < in[2]; ++i) {
            std::array<std::uint8_t, 5> levels{};
            std::copy_n(in.begin() + 3 + static_cast<std::ptrdiff_t>(5 * i), 5, levels.begin());
            m_led.push_back(levels);
        }
        io->Complete(0);
        return;
    }
    case 9: {  // events
        if (in.size() != 3 || in[1] > 2) break;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (in[1] != 2) {
            // 0 turns events on and 1 turns them off. Events already queued stay and can still be
            // fetched.
            m_eventsEnabled = in[1] == 0;
            io->Complete(0);
            return;
        }
        // The queue is checked and the waiter added under one lock, so an event raised in between
        // can't slip past both.
        if (!m_events.empty()) {
            const std::int32_t code = m_events.front();
            m_events.erase(m_events.begin());
            // The event is already off the queue, so the lock isn't needed while the request
            // completes.
            lock.unlock();
            reply.assign(9, 0);
            for (int i = 0; i < 4; ++i) reply[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(code) >> (8 * i));
            io->Complete(0, reply);
            return;
        }
        // Waits that ended some other way, such as by a cancel, are dropped here so that they
        // don't pile up while no event arrives.
        m_eventWaiters.erase(std::remove_if(m_eventWaiters.begin(), m_eventWaiters.end(),
                                            [](const SimIoPtr& w) { return w->Done(); }),
                             m_eventWaiters.end());
        m_eventWaiters.push_back(io);
        return;  // completed by RaiseEvent, a cancel or the removal
    }
    case 11: {  // restart
        if (in.size() != 5) break;
        std::lock_guard<std::mutex> lock(m_mutex);
        // A restart is only counted; registers, claims and queued events stay as they are.
        ++m_restarts;
        io->Complete(0);
        return;
    }
    default: io->Complete(kSimErrNotSupported); return;
    }
    io->Complete(kSimErrInvalidArg);
}

// Hands the event to the longest-waiting open request, or queues it when nobody waits. While
// events are off it is dropped.
void SimBb2Node::RaiseEvent(std::int32_t code)
{
    SimIoPtr waiter;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_eventsEnabled) return;
        while (!m_eventWaiters.empty() && !waiter) {
            // Requests already done are removed on the way and must not consume the event. The
            // shared pointer keeps the chosen one alive after it leaves the list.
            if (!m_eventWaiters.front()->Done()) waiter = m_eventWaiters.front();
            m_eventWaiters.erase(m_eventWaiters.begin());
        }
        if (!waiter) {
            // At most 64 events are kept; when the queue is full the new one is lost and the older
            // ones stay.
            if (m_events.size() < 64) m_events.push_back(code);
            return;
        }
    }
    // Same layout as the answer from the queue: a zero byte, the code lowest byte first, then
    // zeros. It is sent after the lock is released.
    std::vector<std::uint8_t> reply(9, 0);
    for (int i = 0; i < 4; ++i) reply[1 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(code) >> (8 * i));
    waiter->Complete(0, reply);
}

// Runs a batch of register commands as a unit: a 4-byte count, then commands of differing lengths,
// each starting with its type byte. The replies of the reads are joined in command order. Any
// error refuses the whole batch, and no write of it takes effect.
void SimBb2Node::AnswerBrp(const SimIoPtr& io)
{
    const auto& in = io->Request();
    std::int64_t count = 0;
    if (!SimBb2Le(in, 0, 4, count) || count <= 0) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    // Block and field positions are those of the device's own tables.
    std::size_t blocks = 0;
    for (const auto& p : m_config.m_Ports) blocks += p.m_Blocks.size();
    const std::size_t fields = m_config.m_Fields.size();
    std::vector<std::uint8_t> reply;
    std::lock_guard<std::mutex> lock(m_mutex);
    // All commands work on this copy. Later reads see earlier writes of the same batch, yet an
    // error can simply return and leave m_registers as it was.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> registers = m_registers;
    std::vector<std::string> batch;
    std::size_t at = 4;
    for (std::int64_t i = 0; i < count; ++i) {
        // Also catches a preceding command that claimed more bytes than the request has, since at
        // then lies beyond the end.
        if (at >= in.size()) {
            io->Complete(kSimErrInvalidArg);
            return;
        }
        const std::uint8_t command = in[at];
        if (command == 0) {  // bus transfer: there is no bus here; its status says the transfer failed
            std::int64_t replyBits = 0, dataBits = 0;
            if (!SimBb2Le(in, at + 5, 4, replyBits) || !SimBb2Le(in, at + 10, 4, dataBits) || replyBits < 0 ||
                dataBits < 0 || in.size() < at + 14 + static_cast<std::size_t>(dataBits / 8)) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
            if (replyBits > 0) {
                reply.push_back(1);
                reply.insert(reply.end(), static_cast<std::size_t>(replyBits / 8 - 1), 0);
            }
            at += 14 + static_cast<std::size_t>(dataBits / 8);
        } else if (command == 1 || command == 3) {  // a field of a block, read or written
            const std::int32_t block = SimBb2I32(in, at + 1);
            const std::int32_t field = SimBb2I32(in, at + 5);
            const std::size_t size = command == 1 ? 10 : 14;
            // The positions were read before this length test, which does no harm because
            // SimBb2I32 gives 0 for bytes that aren't there. The block limit equals the size of
            // m_blockRoles, so the lookup below stays inside it.
            if (in.size() < at + size || block < 0 || static_cast<std::size_t>(block) >= blocks || field < 0 ||
                static_cast<std::size_t>(field) >= fields) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
            const std::string what = m_blockRoles[static_cast<std::size_t>(block)] + " " +
                                     m_config.m_Fields[static_cast<std::size_t>(field)].m_Name;
            if (command == 1) {
                // A register that was never written or preset is created by this lookup and reads
                // as 0.
                SimBb2PutLe(reply, static_cast<std::uint32_t>(registers[{block, field}]), 4);
                batch.push_back("R " + what);
            } else {
                registers[{block, field}] = SimBb2I32(in, at + 9);
                batch.push_back("W " + what + " " + std::to_string(SimBb2I32(in, at + 9)));
            }
            at += size;
        } else if (command == 2 || command == 4) {  // 32-bit addresses: nothing is mapped there
            if (command == 2) SimBb2PutLe(reply, 0, 4);
            // The length isn't tested here; if the command is cut short, the test at the top of
            // the loop or the one after it refuses the batch.
            at += command == 2 ? 5 : 9;
        } else {
            io->Complete(kSimErrInvalidArg);
            return;
        }
    }
    // The commands must use up the request exactly. This comes before the commit below, so a reply
    // too large for the caller also discards the writes.
    if (at != in.size() || reply.size() > io->ReplyCapacity()) {
        io->Complete(at != in.size() ? kSimErrInvalidArg : kSimErrBufTooSmall);
        return;
    }
    m_registers = std::move(registers);
    // The log keeps the last 256 successful batches and drops the oldest, while the counter goes
    // on, so the two differ after that.
    if (m_batches.size() == 256) m_batches.erase(m_batches.begin());
    m_batches.push_back(std::move(batch));
    ++m_batchCount;
    io->Complete(0, reply);
}

// Serves keyword requests on m_vpd and raw ones that bypass it. A keyword request holds the
// command, the section bits, the keyword's length and the keyword; 0 deletes, 1 reads and 3
// writes.
void SimBb2Node::AnswerVpd(const SimIoPtr& io)
{
    const auto& in = io->Request();
    if (in.empty()) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    const std::uint8_t command = in[0];
    if (command == 2 || command == 4) {  // raw access: an image of zeros, writes accepted
        std::int64_t length = 0;
        // Limits the image to 64 KiB, so a request can't make the node allocate whatever size it
        // names.
        if (!SimBb2Le(in, 5, 4, length) || length < 0 || length > 65536) {
            io->Complete(kSimErrInvalidArg);
            return;
        }
        io->Complete(0, command == 2 ? std::vector<std::uint8_t>(static_cast<std::size_t>(length), 0)
                                     : std::vector<std::uint8_t>{});
        return;
    }
    if (in.size() < 3 || in.size() < 3 + static_cast<std::size_t>(in[2]) || command > 3) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    const std::uint8_t section = in[1];
    const std::string keyword(in.begin() + 3, in.begin() + 3 + in[2]);
    // Offset of the byte behind the keyword: 5 for a keyword of two letters. A write puts the
    // value's length there and the value after it.
    const std::size_t after = 3 + keyword.size();
    if (keyword.empty() || (section & 6) == 0) {
        io->Complete(kSimErrKeyword);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto find = [&]() {
        // With both section bits set (6), section 2 is searched first, so a keyword found there
        // hides one in section 4.
        for (int s : {2, 4})
            if ((section & s) != 0) {
                const auto it = m_vpd.find({s, keyword});
                if (it != m_vpd.end()) return it;
            }
        return m_vpd.end();
    };
    if (command == 3) {  // write
        // The first test must come first, since the second reads the length byte. Together they
        // require the value to fill the rest of the request.
        if (in.size() < after + 1 || in.size() != after + 1 + in[after]) {
            io->Complete(kSimErrInvalidArg);
            return;
        }
        // Creates the entry or replaces its value. Bit 4 decides the section even when bit 2 is
        // set as well.
        m_vpd[{(section & 4) != 0 ? 4 : 2, keyword}].assign(in.begin() + static_cast<std::ptrdiff_t>(after + 1), in.end());
        io->Complete(0);
        return;
    }
    const auto it = find();
    if (it == m_vpd.end()) {
        io->Complete(kSimErrNotFound);
        return;
    }
    if (command == 0) {
        m_vpd.erase(it);
        io->Complete(0);
        return;
    }
    if (in.size() != after + 1) {
        io->Complete(kSimErrInvalidArg);
        return;
    }
    // The length has to fit one byte, so a value of 300 bytes is answered with 255 and its first
    // 255 bytes.
    std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(std::min<std::size_t>(it->second.size(), 255))};
    reply.insert(reply.end(), it->second.begin(), it->second.begin() + reply[0]);
    io->Complete(0, reply);  // cut to the caller's buffer
}

// Returns a copy taken under the lock, so the caller can look at it while requests go on changing
// the setting. The accessors below work the same way.
std::vector<std::array<std::uint8_t, 5>> SimBb2Node::LastLed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_led;
}

std::vector<std::vector<std::string>> SimBb2Node::Batches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batches;
}

std::int64_t SimBb2Node::BatchCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_batchCount;
}

int SimBb2Node::Restarts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_restarts;
}

}  // namespace Platform::Devices
