/*
 * Reads the XML catalogue of simulated devices and runs the devices it describes. Text passes
 * through SimXmlParser into element trees, reader functions turn these into SimCatalogue entries,
 * and Install or Update makes SimDevice objects from them and plugs the present ones into
 * SimDriverNodes. Requests arrive at SimDevice::Answer through the node's handler and are offered
 * to the card's units before its own switch. SimDevices holds the device list under m_mutex, but
 * plugs, unplugs and raises events outside it. One thread plays the scheduled events, another
 * follows the catalogue file; a device dropped by Update is retired so that neither brings it
 * back.
 */
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimL3Frames.h"
#include "platform/devices/SimSdiLinks.h"
#include "platform/devices/SimCatalogueCheck.h"
#include "platform/devices/SimCidPort.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace Platform::Devices {

namespace {

// ---- a small XML reader for the catalogue: elements and attributes, no text content ----

struct SimXmlElement {
    std::string m_Name;
    std::vector<std::pair<std::string, std::string>> m_Attrs;
    std::vector<SimXmlElement> m_Children;

    // Null means that the attribute is missing, which the readers keep apart from an empty value.
    // The parser accepts a repeated attribute; the first one is found here. The pointer holds as
    // long as the element's list is not changed.
    const std::string* Attr(const char* name) const
    {
        for (const auto& a : m_Attrs)
            if (a.first == name) return &a.second;
        return nullptr;
    }
};

class SimXmlParser {
public:
    // The parser keeps a reference to the text, not a copy, so the string must outlive it.
    explicit SimXmlParser(const std::string& text) : m_text(text) {}

    // Accepts one root element with blanks, comments and processing instructions around it. On
    // failure root may hold the part read so far.
    bool Parse(SimXmlElement& root, std::string& error)
    {
        SkipMisc();
        if (!Element(root, 0)) {
            error = m_error.empty() ? "not well-formed" : m_error;
            return false;
        }
        SkipMisc();
        if (m_pos != m_text.size()) {
            error = "text after the root element";
            return false;
        }
        return true;
    }

private:
    // The root has depth 0, so 17 nested levels are read and an 18th is refused. This bounds the
    // recursion of Element, and with it that of the functions that walk the finished tree.
    static constexpr int kMaxDepth = 16;

    bool Fail(const char* why)
    {
        // The first message stays. Outer elements return false after an inner failure, and the
        // offset names the place where the trouble began.
        if (m_error.empty()) m_error = std::string(why) + " at offset " + std::to_string(m_pos);
        return false;
    }
    // m_pos must not pass the end of the text, since compare throws for a start beyond it. At the
    // very end it compares an empty rest and gives false.
    bool At(const char* s) const { return m_text.compare(m_pos, std::strlen(s), s) == 0; }
    void SkipSpace()
    {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]) != nullptr) ++m_pos;
    }
    // Blanks, comments and processing instructions.
    void SkipMisc()
    {
        for (;;) {
            SkipSpace();
            if (At("<?")) {
                const auto end = m_text.find("?>", m_pos);
                // An instruction or comment without its end swallows the rest of the text; the
                // caller then finds the end of the text instead of an element or an end tag.
                m_pos = end == std::string::npos ? m_text.size() : end + 2;
            } else if (At("<!--")) {
                const auto end = m_text.find("-->", m_pos);
                m_pos = end == std::string::npos ? m_text.size() : end + 3;
            } else {
                return;
            }
        }
    }
    static bool NameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }
    std::string Name()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && NameChar(m_text[m_pos])) ++m_pos;
        return m_text.substr(start, m_pos - start);
    }
    bool Value(std::string& out)
    {
        if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) return Fail("quote expected");
        // The value ends at the same kind of quote that opened it, so the other kind may stand
        // inside.
        const char quote = m_text[m_pos++];
        const auto end = m_text.find(quote, m_pos);
        if (end == std::string::npos) return Fail("unterminated attribute");
        const std::string raw = m_text.substr(m_pos, end - m_pos);
        m_pos = end + 1;
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                out += raw[i];
                continue;
            }
            // Only the five predefined entities are known; numeric references fail. In a&lt;b the
            // ampersand at index 1 adds '<' and moves i to 4, and the loop's own step then goes on
            // at 'b', index 5.
            static const std::pair<const char*, char> kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool known = false;
            for (const auto& e : kEntities) {
                if (raw.compare(i, std::strlen(e.first), e.first) == 0) {
                    out += e.second;
                    i += std::strlen(e.first) - 1;
                    known = true;
                    break;
                }
            }
            if (!known) return Fail("unknown entity");
        }
        return true;
    }
    // Reads one element from its '<' to its end, calling itself for the children. False means that
    // m_error is set and m_pos stands near the fault.
    bool Element(SimXmlElement& e, int depth)
    {
        if (depth > kMaxDepth) return Fail("nested too deeply");
        if (!At("<")) return Fail("element expected");
        ++m_pos;
        e.m_Name = Name();
        if (e.m_Name.empty()) return Fail("element name expected");
        for (;;) {
            SkipSpace();
            if (At("/>")) {
                m_pos += 2;
                return true;
            }
            if (At(">")) {
                ++m_pos;
                break;
            }
            std::string name = Name();
            if (name.empty()) return Fail("attribute name expected");
            SkipSpace();
            if (!At("=")) return Fail("'=' expected");
            ++m_pos;
            SkipSpace();
            std::string value;
            if (!Value(value)) return false;
            e.m_Attrs.emplace_back(std::move(name), std::move(value));
        }
        for (;;) {
            SkipMisc();
            if (m_pos >= m_text.size()) return Fail("unterminated element");
            if (At("</")) {
                m_pos += 2;
                if (Name() != e.m_Name) return Fail("mismatched end tag");
                SkipSpace();
                if (!At(">")) return Fail("'>' expected");
                ++m_pos;
                return true;
            }
            if (At("<")) {
                // The child is built in place inside the list. The reference stays good during the
                // recursion, because a sibling is added only after the call returns.
                e.m_Children.emplace_back();
                if (!Element(e.m_Children.back(), depth + 1)) return false;
                continue;
            }
            // Text between elements carries nothing in the catalogue.
            const auto next = m_text.find('<', m_pos);
            m_pos = next == std::string::npos ? m_text.size() : next;
        }
    }

    const std::string& m_text;
    std::size_t m_pos = 0;
    std::string m_error;
};

// Takes the whole text as one decimal number. Trailing characters, an empty text and a number
// beyond 64 bits are refused, and value is then left as it was. errno is cleared first because
// strtoll reports an overflow through it and does not reset it.
bool SimParseInt64(const std::string& text, std::int64_t& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    value = v;
    return true;
}

bool SimParseInt32(const std::string& text, std::int32_t& value)
{
    std::int64_t v;
    // The range is checked on the 64-bit value, so 2147483648 is refused instead of turning
    // negative in the cast.
    if (!SimParseInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// A missing attribute is no error and leaves value alone, so the default the caller put there
// stands. Callers chain these with ||, and the first bad attribute gives the message.
bool SimAttrInt32(const SimXmlElement& e, const char* name, std::int32_t& value, std::string& error)
{
    const std::string* text = e.Attr(name);
    if (text == nullptr) return true;
    if (SimParseInt32(*text, value)) return true;
    error = "attribute " + std::string(name) + " of <" + e.m_Name + "> is not a 32-bit number";
    return false;
}

bool SimParseMac(const std::string& text, std::array<std::uint8_t, 6>& mac)
{
    unsigned b[6];
    // The extra %c catches what follows the sixth byte: the scan gives 6 for a plain address and 7
    // when a character is left over, which is refused.
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b[i]);
    return true;
}

// Missing parts stay 0: "4.20" gives 4, 20, 0, 0. A fifth part, or one that is not a number, is
// refused.
bool SimParseVersion(const std::string& text, std::array<std::int32_t, 4>& version)
{
    version = {0, 0, 0, 0};
    std::stringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '.')) {
        if (n >= 4 || !SimParseInt32(part, version[static_cast<std::size_t>(n)])) return false;
        ++n;
    }
    return n >= 1;
}

// "I,J,...": block numbers of a network device's data path (at most 4096).
bool SimReadBlockList(const std::string* text, std::vector<int>& out, std::string& error)
{
    if (text == nullptr) return true;
    std::size_t at = 0;
    while (at < text->size()) {
        // The last number has no comma after it; find then gives npos, which min cuts to the
        // text's length, and at = comma + 1 ends the loop. For "3,7" the commas are taken at 1 and
        // 3. An empty text leaves the list empty.
        const std::size_t comma = std::min(text->find(',', at), text->size());
        std::int32_t v = 0;
        if (!SimParseInt32(text->substr(at, comma - at), v) || v < 0 || out.size() >= 4096) {
            error = "a block list is numbers from 0, separated by commas";
            return false;
        }
        out.push_back(v);
        at = comma + 1;
    }
    return true;
}

// An element written back as XML text (attributes escaped), for the forms a script holds.
std::string SimXmlText(const SimXmlElement& e)
{
    // Writes the tree without blanks or text content, which the parser dropped. The apostrophe
    // needs no escape because values are put in double quotes.
    std::string out = "<" + e.m_Name;
    for (const auto& [name, value] : e.m_Attrs) {
        out += " " + name + "=\"";
        for (char c : value) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c; break;
            }
        }
        out += "\"";
    }
    if (e.m_Children.empty()) return out + "/>";
    out += ">";
    for (const auto& c : e.m_Children) out += SimXmlText(c);
    return out + "</" + e.m_Name + ">";
}

bool SimReadPortDemod(const SimXmlElement& e, SimPortDemod& demod, std::string& error)
{
    // The caller passes the port's single SimPortDemod for each <demod> it meets, so this flag is
    // what detects a second one.
    if (demod.m_Present) {
        error = "a port has one <demod>";
        return false;
    }
    demod.m_Present = true;
    const std::string* freq = e.Attr("freq");
    const std::string* tolerance = e.Attr("tolerance");
    // The frequency is required while the tolerance may be missing and then keeps its default;
    // neither may be negative.
    if (freq == nullptr || !SimParseInt64(*freq, demod.m_FreqHz) || demod.m_FreqHz < 0 ||
        (tolerance != nullptr && (!SimParseInt64(*tolerance, demod.m_ToleranceHz) || demod.m_ToleranceHz < 0))) {
        error = "a <demod> has a frequency and a tolerance in Hz";
        return false;
    }
    if (!SimAttrInt32(e, "mod", demod.m_ModType, error) || !SimAttrInt32(e, "lockms", demod.m_LockMs, error) ||
        !SimAttrInt32(e, "unlockms", demod.m_UnlockMs, error) ||
        !SimAttrInt32(e, "scanstall", demod.m_ScanStallAfter, error))
        return false;
    if (demod.m_LockMs < 0) {
        error = "a <demod> locks 0 ms or more after the tune";
        return false;
    }
    if (const std::string* version = e.Attr("version")) {
        // The version the service reports to a session of this port: four numbers.
        int v[4] = {0, 0, 0, 0};
        char end = 0;
        if (std::sscanf(version->c_str(), "%d.%d.%d.%d%c", &v[0], &v[1], &v[2], &v[3], &end) != 4) {
            error = "a <demod> version has four numbers";
            return false;
        }
        demod.m_ServiceVersion = {v[0], v[1], v[2], v[3]};
    }
    for (const auto& c : e.m_Children) {
        // Three kinds of children are kept as XML text in the order they stand; others are
        // skipped. A second parameter form replaces the first, while statistics and carriers
        // gather in lists.
        if (c.m_Name == "ZqDemodPars") {
            demod.m_Pars = SimXmlText(c);
        } else if (c.m_Name == "zqstat") {
            SimDemodStat st;
            // The time is the catalogue's own attribute and no part of the form, so it is taken
            // out of a copy; the original is still needed to read it.
            SimXmlElement form = c;
            form.m_Attrs.erase(std::remove_if(form.m_Attrs.begin(), form.m_Attrs.end(),
                                              [](const auto& a) { return a.first == "at"; }),
                               form.m_Attrs.end());
            if (!SimAttrInt32(c, "at", st.m_AtMs, error)) return false;
            st.m_Form = SimXmlText(form);
            if (demod.m_Stats.size() >= 4096) {
                error = "more than 4096 statistics in a <demod>";
                return false;
            }
            demod.m_Stats.push_back(std::move(st));
        } else if (c.m_Name == "BSprog") {
            if (demod.m_Carriers.size() >= 4096) {
                error = "more than 4096 carriers in a <demod>";
                return false;
            }
            demod.m_Carriers.push_back(SimXmlText(c));
        }
    }
    return true;
}

// Entries stay in the order written, and a repeated key is kept as a second entry. Children with
// other names are skipped.
bool SimReadPortTable(const SimXmlElement& e, SimPortTable& table, std::string& error)
{
    const std::string* name = e.Attr("name");
    if (name == nullptr || name->empty() || name->size() > 63) {
        error = "a <table> has a name of 1 to 63 characters";
        return false;
    }
    table.m_Name = *name;
    for (const auto& c : e.m_Children) {
        if (c.m_Name != "entry") continue;
        std::int64_t key = 0, value = 0;
        const std::string* k = c.Attr("key");
        const std::string* v = c.Attr("value");
        if (k == nullptr || v == nullptr || !SimParseInt64(*k, key) || !SimParseInt64(*v, value)) {
            error = "a table <entry> has a key and a value";
            return false;
        }
        if (table.m_Entries.size() >= 65536) {
            error = "more than 65536 entries in a <table>";
            return false;
        }
        table.m_Entries.emplace_back(key, value);
    }
    return true;
}

// The port's <input> (at most one) and <property> elements.
bool SimReadPortReceive(const SimXmlElement& e, SimPortConfig& port, std::string& error)
{
    bool haveInput = false;
    for (const auto& c : e.m_Children) {
        if (c.m_Name == "input") {
            if (haveInput) {
                error = "a port has one <input>";
                return false;
            }
            haveInput = true;
            // An input has one kind, tried in the order pcap, iq, bbframes and then the rest. Each
            // of the first three goes on to the next child, so attributes of a later kind on the
            // same element are not read after pcap or iq.
            if (const std::string* pcap = c.Attr("pcap")) {
                port.m_Input.m_PcapFile = *pcap;
                if (const std::string* loop = c.Attr("loop")) port.m_Input.m_Loop = *loop != "0" && *loop != "false";
                if (!SimAttrInt32(c, "plp", port.m_Input.m_Plp, error) ||
                    !SimAttrInt32(c, "latency", port.m_Input.m_PipeLatencyUs, error))
                    return false;
                if (port.m_Input.m_PipeLatencyUs < 0 || port.m_Input.m_PipeLatencyUs > 1000000) {
                    error = "a pipe's latency lies between 0 and 1000000 microseconds";
                    return false;
                }
                continue;
            }
            if (const std::string* iq = c.Attr("iq")) {
                if (!SimParseIqInput(*iq, c.Attr("loop"), c.Attr("slowdown"), port.m_Input, error))
                    return false;
                continue;
            }
            if (const std::string* frames = c.Attr("bbframes")) {
                if (c.Attr("ts") != nullptr || c.Attr("baseband") != nullptr) {
                    error = "an input plays baseband frames, a transport stream or a baseband recording, one of them";
                    return false;
                }
                // The frames' file shares the field of the transport stream, and m_BbFrames tells
                // the two apart. Code that tests m_TsFile for an input therefore sees this one
                // too.
                port.m_Input.m_TsFile = *frames;
                port.m_Input.m_BbFrames = true;
                if (!SimAttrInt32(c, "modcod", port.m_Input.m_Modcod, error)) return false;
                // A MODCOD without a frame size is one that cannot be played; the number read just
                // before decides it.
                if (SimS2FrameBytes(port.m_Input.m_Modcod) == 0) {
                    error = "an input's modcod is a DVB-S2 MODCOD, 1 to 28";
                    return false;
                }
                if (const std::string* pilots = c.Attr("pilots")) port.m_Input.m_Pilots = *pilots == "1" || *pilots == "true";
                if (!SimParsePortInput(nullptr, c.Attr("rate"), c.Attr("loop"), c.Attr("fifo"), port.m_Input, error))
                    return false;
                continue;
            }
            if (!SimParsePortInput(c.Attr("ts"), c.Attr("rate"), c.Attr("loop"), c.Attr("fifo"), port.m_Input, error,
                                   c.Attr("baseband")) ||
                !SimParseSdiInput(c.Attr("sdi"), c.Attr("lines"), c.Attr("short"), port.m_Input.m_Sdi, error) ||
                !SimParseSdiSignal(c.Attr("sdi-standard"), c.Attr("picture"), c.Attr("tone"), c.Attr("channels"),
                                   c.Attr("vanc"), port.m_Input.m_Sdi, error))
                return false;
            if (!SimReadBlockList(c.Attr("drop"), port.m_Input.m_RtxpDrop, error) ||
                !SimReadBlockList(c.Attr("lose"), port.m_Input.m_RtxpLose, error) ||
                !SimAttrInt32(c, "swap", port.m_Input.m_RtxpSwap, error))
                return false;
        } else if (c.m_Name == "output") {
            const std::string* file = c.Attr("file");
            if (file == nullptr || file->empty()) {
                error = "an <output> names its file";
                return false;
            }
            port.m_OutputFile = *file;
            if (!SimReadBlockList(c.Attr("resend"), port.m_OutputResend, error)) return false;
        } else if (c.m_Name == "property") {
            const std::string* name = c.Attr("name");
            const std::string* value = c.Attr("value");
            SimPortProperty p;
            // The value is read into p as part of the test, so p is ready for the list when no
            // part of the condition holds.
            if (name == nullptr || name->empty() || name->size() > 49 || value == nullptr ||
                !SimParseInt64(*value, p.m_Value)) {
                error = "a <property> has a name of 1 to 49 characters and a number";
                return false;
            }
            p.m_Name = *name;
            port.m_Properties.push_back(p);
        } else if (c.m_Name == "demod") {
            if (!SimReadPortDemod(c, port.m_Demod, error)) return false;
        } else if (c.m_Name == "table") {
            // The table is added first and filled in place; after a failure a half-read one stays
            // behind, and the whole reading ends there.
            port.m_Tables.emplace_back();
            if (!SimReadPortTable(c, port.m_Tables.back(), error)) return false;
        }
    }
    return true;
}

// ---- the card's own parts (SimCardState) ----

bool SimParseGuid(const std::string& text, std::array<std::uint8_t, 16>& guid)
{
    // Exactly 32 digits without dashes. Each pair is scanned for itself: "1g" gives the byte and a
    // leftover character, so the scan counts 2 and the text is refused. The bytes keep the order
    // in which they are written.
    if (text.size() != 32) return false;
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned byte = 0;
        char tail;
        if (std::sscanf(text.substr(2 * i, 2).c_str(), "%2x%c", &byte, &tail) != 1) return false;
        guid[i] = static_cast<std::uint8_t>(byte);
    }
    return true;
}

bool SimReadPortNetwork(const SimXmlElement& e, SimPortNetwork& nw, std::string& error)
{
    if (const std::string* link = e.Attr("link")) {
        if (*link != "up" && *link != "down") {
            error = "a link is \"up\" or \"down\"";
            return false;
        }
        nw.m_LinkUp = *link == "up";
    }
    if (!SimAttrInt32(e, "speed", nw.m_Speed, error) || !SimAttrInt32(e, "enable", nw.m_Enable, error) ||
        !SimAttrInt32(e, "max", nw.m_MaxSpeed, error))
        return false;
    // Checked after the three attributes are read, since the speed is bounded by max. With the
    // default max of 5, speed="6" is refused unless max="6" stands beside it.
    if (nw.m_MaxSpeed < 1 || nw.m_MaxSpeed > 6 || nw.m_Speed < 0 || nw.m_Speed > nw.m_MaxSpeed) {
        error = "a network speed is 1 to 6 (0: the fastest) and not above max";
        return false;
    }
    if (const std::string* address = e.Attr("address")) {
        const std::size_t slash = address->find('/');
        in_addr a{};
        std::int32_t prefix = 24;
        if (inet_pton(AF_INET, address->substr(0, slash).c_str(), &a) != 1 ||
            (slash != std::string::npos && (!SimParseInt32(address->substr(slash + 1), prefix) || prefix < 1 || prefix > 32)) ||
            (a.s_addr == 0)) {
            error = "a host address is A.B.C.D or A.B.C.D/N, N 1 to 32";
            return false;
        }
        // inet_pton leaves the address in network order, so the four bytes land with the first
        // octet first.
        std::memcpy(nw.m_HostAddress.data(), &a, 4);
        nw.m_HostPrefix = prefix;
        nw.m_HasHostAddress = true;
    }
    return true;
}

bool SimReadPcieInfo(const SimXmlElement& e, SimCardConfig& card, std::string& error)
{
    if (const std::string* name = e.Attr("name")) {
        // The limit equals the 32 units of the name field in the card's PCIe reply, where a longer
        // name would be cut.
        if (name->size() > 32) {
            error = "a PCIe name has at most 32 characters";
            return false;
        }
        card.m_PcieName.assign(name->begin(), name->end());
    }
    if (!SimAttrInt32(e, "id", card.m_PcieDeviceId, error) || !SimAttrInt32(e, "revision", card.m_PcieRevision, error))
        return false;
    if (const std::string* guid = e.Attr("guid"); guid != nullptr && !SimParseGuid(*guid, card.m_PcieGuid)) {
        error = "a GUID is 32 hexadecimal digits";
        return false;
    }
    for (const auto& c : e.m_Children) {
        if (c.m_Name != "function") continue;
        if (card.m_PcieFunctions.size() >= 64) {
            error = "more than 64 PCIe functions";
            return false;
        }
        SimPcieFunction f;
        std::int32_t key = 0;
        if (!SimAttrInt32(c, "key", key, error) || !SimAttrInt32(c, "number", f.m_Function, error) ||
            !SimAttrInt32(c, "bar", f.m_Bar, error) || !SimAttrInt32(c, "type", f.m_Type, error))
            return false;
        // The key is read as a signed number and then taken as its bit pattern: 0xFFFFFFFF is
        // written as -1, while 4294967295 is refused.
        f.m_Key = static_cast<std::uint32_t>(key);
        if (const std::string* guid = c.Attr("guid"); guid != nullptr && !SimParseGuid(*guid, f.m_Guid)) {
            error = "a GUID is 32 hexadecimal digits";
            return false;
        }
        // Unlike the card's name, a function's name and driver are cut to 256 characters without
        // an error.
        if (const std::string* n = c.Attr("name")) f.m_Name = n->substr(0, 256);
        if (const std::string* d = c.Attr("driver")) f.m_Driver = d->substr(0, 256);
        card.m_PcieFunctions.push_back(std::move(f));
    }
    return true;
}

// One child of <device> that describes the card's own parts; true with `taken` false for any
// other element.
bool SimReadCardPart(const SimXmlElement& c, SimCardConfig& card, bool& taken, std::string& error)
{
    // Set at once for the branches below; only the end of the function takes it back. After a
    // failure the caller stops before it looks at the flag.
    taken = true;
    if (c.m_Name == "flash") {
        SimCfiFlashConfig f;
        // Time-outs in the query far above a busy machine's pauses: a buffer write 262 ms at most,
        // a block erase 1 s, the chip 4 s.
        f.bufferWriteTypicalLog2Us = 10;
        f.bufferWriteMaxLog2 = 8;
        f.blockEraseTypicalLog2Ms = 8;
        f.blockEraseMaxLog2 = 2;
        f.chipEraseTypicalLog2Ms = 10;
        f.chipEraseMaxLog2 = 2;
        std::int32_t set = 2, width = 2, sectors = 8, sectorSize = 4096, buffer = 64;
        if (!SimAttrInt32(c, "cmdset", set, error) || !SimAttrInt32(c, "width", width, error) ||
            !SimAttrInt32(c, "sectors", sectors, error) || !SimAttrInt32(c, "sectorsize", sectorSize, error) ||
            !SimAttrInt32(c, "buffer", buffer, error))
            return false;
        // A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64 and is refused.
        // The test for a positive size comes first because 0 would pass the bit test.
        const bool power = buffer > 0 && (buffer & (buffer - 1)) == 0;
        if ((set != 1 && set != 2) || (width != 1 && width != 2 && width != 4) || sectors < 1 || sectors > 1024 ||
            sectorSize < 256 || sectorSize > (1 << 20) || sectorSize % 256 != 0 || !power || buffer < width ||
            buffer > sectorSize) {
            error = "a <flash> has cmdset 1 or 2, width 1, 2 or 4, 1 to 1024 sectors of a multiple of 256 bytes up "
                    "to 1 MiB and a write buffer of a power of two within a sector";
            return false;
        }
        f.commandSet = set;
        f.width = width;
        f.sectors = sectors;
        f.sectorSize = sectorSize;
        f.bufferSize = buffer;
        // The card gets the flash only after the checks, and a second <flash> replaces the first.
        card.m_HasFlash = true;
        card.m_Flash = f;
        return true;
    }
    if (c.m_Name == "gps") {
        card.m_HasGps = true;
        if (!SimAttrInt32(c, "status", card.m_GpsStatus, error) || !SimAttrInt32(c, "error", card.m_GpsError, error))
            return false;
        // The time is 64 bits wide, unlike the other attributes of this element, so it does not go
        // through SimAttrInt32.
        if (const std::string* time = c.Attr("time"); time != nullptr && !SimParseInt64(*time, card.m_GpsTime)) {
            error = "a GPS time is a number of seconds";
            return false;
        }
        return true;
    }
    if (c.m_Name == "refclock") {
        if (!SimAttrInt32(c, "frequency", card.m_RefClkFrequency, error) || !SimAttrInt32(c, "clocks", card.m_Clocks, error))
            return false;
        if (card.m_RefClkFrequency < 0 || card.m_Clocks < 0 || card.m_Clocks > 16) {
            error = "a reference clock has a frequency of 0 Hz or more and at most 16 clocks";
            return false;
        }
        return true;
    }
    if (c.m_Name == "frameclock") {
        if (!SimAttrInt32(c, "slowdown", card.m_FrameClockSlowdown, error))
            return false;
        if (card.m_FrameClockSlowdown < 1) {
            error = "a frame clock is slowed down 1 or more times";
            return false;
        }
        return true;
    }
    if (c.m_Name == "sensor" || c.m_Name == "fan") {
        // The two lists differ in the attribute read and the field filled. The order in the
        // catalogue gives the number a request uses, so the first sensor is number 1.
        auto& values = c.m_Name == "sensor" ? card.m_Temperatures : card.m_Fans;
        if (values.size() >= 16) {
            error = "more than 16 " + c.m_Name + "s";
            return false;
        }
        std::int32_t value = 0;
        if (!SimAttrInt32(c, c.m_Name == "sensor" ? "temperature" : "status", value, error)) return false;
        values.push_back(value);
        return true;
    }
    if (c.m_Name == "cardinfo")
        return SimAttrInt32(c, "revision", card.m_HardwareRevision, error) &&
               SimAttrInt32(c, "build", card.m_FirmwareBuild, error) &&
               SimAttrInt32(c, "board", card.m_BoardVersion, error) &&
               SimAttrInt32(c, "lanes", card.m_PcieLanes, error) &&
               SimAttrInt32(c, "generation", card.m_PcieGeneration, error) &&
               SimAttrInt32(c, "needed", card.m_BandwidthNeeded, error);
    if (c.m_Name == "pcieinfo") return SimReadPcieInfo(c, card, error);
    // The build number is the same field that <cardinfo> sets; when both give one, the later
    // element wins.
    if (c.m_Name == "firmwareinfo")
        return SimAttrInt32(c, "build", card.m_FirmwareBuild, error) && SimAttrInt32(c, "date", card.m_FirmwareDate, error);
    if (c.m_Name == "audioselector") {
        std::int32_t index = 0, state = 0;
        if (!SimAttrInt32(c, "index", index, error) || !SimAttrInt32(c, "state", state, error)) return false;
        if (card.m_AudioSelectors.size() >= 16) {
            error = "more than 16 audio selectors";
            return false;
        }
        card.m_AudioSelectors.emplace_back(index, state);
        return true;
    }
    // Not a part of the card: the caller goes on to try the element as a port, VPD entry, canned
    // reply or event.
    taken = false;
    return true;
}

// `secondGeneration`: the port's <sdi> is the second-generation reader's (SimBb2Sdi.cpp).
// `memoryless`: the port belongs to a card driven through function blocks, whose SDI ports
// receive a 2160-line signal whole (its link standard, no link).
bool SimReadPort(const SimXmlElement& e, SimPortConfig& port, std::string& error, bool secondGeneration = false,
                 bool memoryless = false)
{
    if (const std::string* caps = e.Attr("caps")) {
        std::stringstream in(*caps);
        std::string word;
        while (in >> word) {
            std::int32_t cap;
            if (!SimParseInt32(word, cap) || cap < 0 || cap > 255) {
                // The range is what lets the capability reply use four 64-bit words as a bitmap:
                // 255 is the last bit of the fourth word.
                error = "capability \"" + word + "\" is not a number 0 to 255";
                return false;
            }
            port.m_Caps.push_back(cap);
        }
    }
    if (const std::string* mac = e.Attr("mac")) {
        if (!SimParseMac(*mac, port.m_Mac)) {
            error = "MAC address \"" + *mac + "\" is not six hexadecimal bytes";
            return false;
        }
        port.m_HasMac = true;
    }
    // The input is read before the loop below, so the test for a <signal> beside an <input> works
    // in whichever order the two are written.
    if (!SimReadPortReceive(e, port, error)) return false;
    for (const auto& c : e.m_Children) {
        if (c.m_Name == "io") {
            SimIoItem item;
            std::int32_t p1 = -1, p2 = -1;
            if (!SimAttrInt32(c, "group", item.m_Group, error) || !SimAttrInt32(c, "value", item.m_Value, error) ||
                !SimAttrInt32(c, "sub", item.m_SubValue, error) || !SimAttrInt32(c, "par1", p1, error) ||
                !SimAttrInt32(c, "par2", p2, error))
                return false;
            // Numbers not given leave -1 in both parameters.
            item.m_Par1 = p1;
            item.m_Par2 = p2;
            port.m_Io.push_back(item);
        } else if (c.m_Name == "sfp") {
            const std::string* v = c.Attr("vendor");
            const std::string* p = c.Attr("part");
            const std::string* s = c.Attr("serial");
            port.m_Sfp = MakeSfpImage(v ? *v : "", p ? *p : "", s ? *s : "");
        } else if (c.m_Name == "network") {
            if (!SimReadPortNetwork(c, port.m_Network, error)) return false;
        } else if (c.m_Name == "signal") {
            // The input's own signal is worked out later by SimDevice::SignalOf, so a port with a
            // stream or SDI input may not have a second source for it.
            if (!port.m_Input.m_TsFile.empty() || port.m_Input.m_Sdi.Present()) {
                error = "a port with an <input> has that input's signal, not a <signal>";
                return false;
            }
            port.m_Signal.m_Present = true;
            if (!SimAttrInt32(c, "iostd", port.m_Signal.m_IoStd, error) ||
                !SimAttrInt32(c, "sub", port.m_Signal.m_SubValue, error))
                return false;
        } else if (c.m_Name == "sdi" && secondGeneration) {
            continue;
        } else if (c.m_Name == "sdi") {
            if (!SimParseSdiFbPort(c.Attr("standard"), c.Attr("picture"), c.Attr("tone"), c.Attr("channels"),
                                   c.Attr("vanc"), c.Attr("frames"), c.Attr("capture"), c.Attr("loop"), port.m_SdiFb,
                                   error) ||
                !SimParseSdiFbStatus(c.Attr("detected"), c.Attr("vpid"), c.Attr("metadata"), c.Attr("metadata-sdid"),
                                     port.m_SdiFb, error))
                return false;
            if (memoryless) {
                if (c.Attr("link") != nullptr) {
                    error = "an SDI port without frame memory receives every link of a 2160-line signal";
                    return false;
                }
                if (!SimSdiParseLinkStd(port.m_SdiFb.m_Standard, c.Attr("linkstd"), port.m_SdiFb.m_LinkStd, error))
                    return false;
            } else if (!SimParseSdiFbLinks(c.Attr("linkstd"), c.Attr("link"), port.m_SdiFb, error)) {
                return false;
            }
            if (c.Attr("capture-last") != nullptr) {
                if (!SimAttrInt32(c, "capture-last", port.m_SdiFb.m_CaptureLast, error))
                    return false;
                // Needs the capture file, so it is checked after the calls above have filled
                // m_SdiFb.
                if (port.m_SdiFb.m_Capture.empty() || port.m_SdiFb.m_CaptureLast < 1 || port.m_SdiFb.m_CaptureLast > 16) {
                    error = "capture-last keeps 1 to 16 frames of a capture";
                    return false;
                }
            }
            if (const std::string* stream = c.Attr("stream")) {
                if (port.m_SdiFb.m_Output) {
                    error = "an output <sdi> plays what it is given, not a stream";
                    return false;
                }
                port.m_SdiFb.m_Stream = *stream;
            }
        } else if (c.m_Name == "attribute") {
            std::int32_t id = 0, value = 0;
            if (!SimAttrInt32(c, "id", id, error) || !SimAttrInt32(c, "value", value, error)) return false;
            if (port.m_Attributes.size() >= 64) {
                error = "more than 64 attributes of a port";
                return false;
            }
            port.m_Attributes.emplace_back(id, value);
        }
    }
    return true;
}

// Copies the parsed tree, children included, into the form that SimReadBb2 takes, so that reader
// does not depend on the parser's own type.
SimBb2Element SimBb2ElementOf(const SimXmlElement& e)
{
    SimBb2Element out{e.m_Name, e.m_Attrs, {}};
    for (const auto& c : e.m_Children) out.m_Children.push_back(SimBb2ElementOf(c));
    return out;
}

bool SimReadDevice(const SimXmlElement& e, SimDeviceConfig& d, std::string& error)
{
    if (const std::string* family = e.Attr("family")) d.m_Family = *family;
    // The family is settled before the children are read, because it decides how a port's <sdi> is
    // treated and whether blocks may be given.
    if (d.m_Family != "pci" && d.m_Family != "pcie" && d.m_Family != "usb" && d.m_Family != "network" &&
        d.m_Family != "bb2") {
        error = "unknown device family \"" + d.m_Family + "\"";
        return false;
    }
    if (!SimAttrInt32(e, "type", d.m_TypeNumber, error) || !SimAttrInt32(e, "subtype", d.m_SubType, error) ||
        !SimAttrInt32(e, "firmware", d.m_FirmwareVersion, error) ||
        !SimAttrInt32(e, "variant", d.m_FirmwareVariant, error) ||
        !SimAttrInt32(e, "firmwarestate", d.m_FirmwareState, error) ||
        !SimAttrInt32(e, "bus", d.m_BusNumber, error) || !SimAttrInt32(e, "slot", d.m_SlotNumber, error) ||
        !SimAttrInt32(e, "usb", d.m_UsbAddress, error) || !SimAttrInt32(e, "usbspeed", d.m_UsbSpeed, error))
        return false;
    if (!SimAttrInt32(e, "host", d.m_LoopbackHost, error)) return false;
    if (d.m_LoopbackHost < 0 || d.m_LoopbackHost > 254) {
        error = "host is 1 to 254";
        return false;
    }
    if (d.m_UsbSpeed < 0 || d.m_UsbSpeed > 2) {
        error = "usbspeed is 0, 1 or 2";
        return false;
    }
    if (const std::string* serial = e.Attr("serial")) {
        if (!SimParseInt64(*serial, d.m_Serial)) {
            error = "serial \"" + *serial + "\" is not a number";
            return false;
        }
    }
    // A device is present unless the attribute says "false" or "0"; one that is absent is still
    // created and can arrive later.
    if (const std::string* present = e.Attr("present")) d.m_Present = *present != "false" && *present != "0";
    if (const std::string* blocks = e.Attr("blocks")) {
        // Works the other way round from present: only "1" and "true" switch it on. It is read
        // before the ports because SimReadPort depends on it.
        d.m_FunctionBlocks = *blocks == "1" || *blocks == "true";
        if (d.m_FunctionBlocks && d.m_Family != "pcie") {
            error = "only a PCIe card is driven through function blocks";
            return false;
        }
    }
    for (const auto& c : e.m_Children) {
        bool taken = false;
        if (!SimReadCardPart(c, d.m_Card, taken, error)) return false;
        if (taken) continue;
        if (c.m_Name == "port") {
            if (d.m_Ports.size() >= 64) {
                error = "more than 64 ports";
                return false;
            }
            d.m_Ports.emplace_back();
            if (!SimReadPort(c, d.m_Ports.back(), error, d.m_Family == "bb2", d.m_FunctionBlocks)) {
                // Ports count from 1 in the message, the size after the new one is added.
                // ParseSimCatalogue puts the device in front, giving for example "device 5: port
                // 2: ...".
                error = "port " + std::to_string(d.m_Ports.size()) + ": " + error;
                return false;
            }
        } else if (c.m_Name == "vpd") {
            const std::string* k = c.Attr("keyword");
            const std::string* t = c.Attr("text");
            if (k == nullptr || k->empty() || k->size() > 15) {
                error = "a VPD keyword has 1 to 15 characters";
                return false;
            }
            // A repeated keyword replaces the earlier text, and a keyword without a text gets an
            // empty value. The limit of 15 characters leaves room for a terminator in the 16-byte
            // field of the VPD requests.
            d.m_Vpd[*k] = t ? std::vector<std::uint8_t>(t->begin(), t->end()) : std::vector<std::uint8_t>{};
        } else if (c.m_Name == "canned") {
            SimCannedReply r;
            const std::string* op = c.Attr("operation");
            const std::string* file = c.Attr("file");
            if (op == nullptr || op->empty() || op->size() > 64 || d.m_Canned.size() >= 256 ||
                !SimAttrInt32(c, "status", r.m_HttpStatus, error) || !SimAttrInt32(c, "silence", r.m_SilenceMs, error)) {
                // SimAttrInt32 has already written its own message when a number was the fault;
                // the general one is for the other faults.
                if (error.empty()) error = "a <canned> names an operation";
                return false;
            }
            r.m_Operation = *op;
            if (file != nullptr) r.m_File = *file;
            d.m_Canned.push_back(r);
        } else if (c.m_Name == "event") {
            SimScheduledEvent ev;
            std::int32_t id = 0, v1 = 0, v2 = 0;
            if (!SimAttrInt32(c, "at", ev.m_AtMs, error) || !SimAttrInt32(c, "id", id, error) ||
                !SimAttrInt32(c, "value1", v1, error) || !SimAttrInt32(c, "value2", v2, error))
                return false;
            const std::string* kind = c.Attr("kind");
            if (kind == nullptr || *kind == "device")
                ev.m_Kind = SimEventKind::Device;
            else if (*kind == "removal")
                ev.m_Kind = SimEventKind::Removal;
            else if (*kind == "arrival")
                ev.m_Kind = SimEventKind::Arrival;
            else {
                error = "unknown event kind \"" + *kind + "\"";
                return false;
            }
            // The id and both values are read as signed numbers and kept as bit patterns, so the
            // top half of the 32-bit range is written with negative numbers.
            ev.m_Id = static_cast<std::uint32_t>(id);
            ev.m_Value1 = static_cast<std::uint32_t>(v1);
            ev.m_Value2 = static_cast<std::uint32_t>(v2);
            d.m_Events.push_back(ev);
        }
    }
    // The whole element is read a second time, now by the second-generation reader, after the
    // general attributes and ports are in place.
    if (d.m_Family == "bb2") return SimReadBb2(SimBb2ElementOf(e), d.m_Bb2, error);
    return true;
}

// Cuts a text longer than the field and fills a shorter one with blanks: "AB" in a width of 4
// becomes 'A', 'B' and two blanks. The field must lie inside the image, which is not checked here.
void SimPutPadded(std::vector<std::uint8_t>& image, std::size_t at, std::size_t width, const std::string& text)
{
    for (std::size_t i = 0; i < width; ++i)
        image[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : static_cast<std::uint8_t>(' ');
}

// Adds the bytes from the first to the last index, both included, and keeps the low eight bits:
// 0x90 and 0x80 make 0x110 and give 0x10.
std::uint8_t SimCheckCode(const std::vector<std::uint8_t>& image, std::size_t from, std::size_t to)
{
    unsigned sum = 0;
    for (std::size_t i = from; i <= to; ++i) sum += image[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

const char* SimClassOfFamily(const std::string& family)
{
    if (family == "pci") return kClassZqa;
    if (family == "usb") return kClassZqu;
    if (family == "bb2") return kClassBb2;
    return kClassZqPcie;
}

// Writes the value's memory as it is, so the wire structures must be trivially copyable; their
// layout is the reply format.
template <class T>
void SimAppend(std::vector<std::uint8_t>& out, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// The value stays as it was when the request is too short, which is why callers test the result
// before they use it.
template <class T>
bool SimTake(const std::vector<std::uint8_t>& in, std::size_t at, T& value)
{
    if (in.size() < at + sizeof value) return false;
    std::memcpy(&value, in.data() + at, sizeof value);
    return true;
}

// The keyword field is 16 bytes, with or without a terminating zero; strnlen keeps the read inside
// it. A shorter request gives an empty keyword, which the caller refuses, so a keyword that is not
// empty also proves that byte 16 can be the start of the data.
std::string SimKeyword(const std::vector<std::uint8_t>& in)
{
    if (in.size() < 16) return {};
    const auto* p = reinterpret_cast<const char*>(in.data());
    return std::string(p, strnlen(p, 16));
}

}  // namespace

std::vector<std::uint8_t> MakeSfpImage(const std::string& vendor, const std::string& part, const std::string& serial)
{
    // Two pages of 256 bytes follow each other: the module's page at address 0x50, then its
    // diagnostics page at 0x51. The transfer request relies on this size and order.
    std::vector<std::uint8_t> image(512, 0);
    image[0] = 0x03;   // SFP or SFP+
    image[1] = 0x04;   // two-wire ID, serial ID module definition
    image[2] = 0x07;   // LC connector
    image[3] = 0x10;   // 10GBASE-SR
    image[11] = 0x06;  // 64B/66B
    image[12] = 0x67;  // nominal rate in 100 MBd
    SimPutPadded(image, 20, 16, vendor);
    SimPutPadded(image, 40, 16, part);
    SimPutPadded(image, 56, 4, "A");
    image[60] = 0x03;  // wavelength 850 nm
    image[61] = 0x52;
    // Covers bytes 0 to 62, so it must come after the vendor and part fields and the wavelength.
    // Changing a byte there later would leave the code wrong.
    image[63] = SimCheckCode(image, 0, 62);
    SimPutPadded(image, 68, 16, serial);
    SimPutPadded(image, 84, 8, "261217  ");
    image[92] = 0x68;  // digital diagnostics, internally calibrated
    image[94] = 0x08;  // SFF-8472 revision 12.3
    // The second check code covers bytes 64 to 94 and so follows the serial number and the bytes
    // just above.
    image[95] = SimCheckCode(image, 64, 94);
    // Device 0x51: alarm thresholds left zero, a temperature of 35.5 C in the diagnostics.
    image[256 + 96] = 35;
    // The temperature is in steps of 1/256 degree: 35 + 128/256 gives the 35.5.
    image[256 + 97] = 128;
    return image;
}

bool ParseSimCatalogue(const std::string& text, SimCatalogue& out, std::string& error)
{
    // The result is emptied first, so nothing of an earlier catalogue stays. After a failure it
    // holds what was read up to the fault and is of use only when true is returned.
    out = SimCatalogue{};
    SimXmlElement root;
    SimXmlParser parser(text);
    if (!parser.Parse(root, error)) return false;
    if (root.m_Name != "catalogue") {
        error = "the root element is not <catalogue>";
        return false;
    }
    for (const auto& c : root.m_Children) {
        // Elements with other names are skipped without an error. A driver named twice keeps the
        // later version.
        if (c.m_Name == "driver") {
            const std::string* name = c.Attr("name");
            const std::string* version = c.Attr("version");
            std::array<std::int32_t, 4> v{};
            if (name == nullptr || version == nullptr || !SimParseVersion(*version, v)) {
                error = "a <driver> needs a name and a version a.b.c.d";
                return false;
            }
            out.m_DriverVersions[*name] = v;
        } else if (c.m_Name == "zqeservice") {
            out.m_ZqeService = true;
        } else if (c.m_Name == "discoveryresponder") {
            out.m_DiscoveryResponder = true;
        } else if (c.m_Name == "device") {
            if (out.m_Devices.size() >= 4096) {
                error = "more than 4096 devices";
                return false;
            }
            out.m_Devices.emplace_back();
            if (!SimReadDevice(c, out.m_Devices.back(), error)) {
                // Where the fault is: the device by its serial number as written, else by its place.
                const std::string* serial = c.Attr("serial");
                error = (serial != nullptr ? "device " + *serial : "device " + std::to_string(out.m_Devices.size())) +
                        ": " + error;
                return false;
            }
        }
    }
    return true;
}

// One simulated card: its catalogue entry, its node while present, and what it answers.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    // m_card is built from m_config, which works because m_config is declared first and so
    // initialised first. The body then makes the units the family needs; those left null are
    // skipped when requests are answered.
    SimDevice(SimDeviceConfig config, std::array<std::int32_t, 4> driver)
        : m_config(std::move(config)), m_driver(driver), m_card(CardOf(m_config))
    {
        for (const auto& p : m_config.m_Ports) {
            // A demodulator port of a card driven through function blocks has its service side
            // also without a script.
            const auto has = [&p](int cap) { return std::find(p.m_Caps.begin(), p.m_Caps.end(), cap) != p.m_Caps.end(); };
            if (!p.m_Demod.m_Present && !(m_config.m_FunctionBlocks && has(89) && !has(86))) {
                // A port without a demodulator gets a null entry, so the index in m_demod stays
                // the port index.
                m_demod.push_back(nullptr);
                continue;
            }
            // The script is a copy, because the port's attributes and perhaps one more statistic
            // are added to it while the configuration keeps what it was given.
            SimPortDemod script = p.m_Demod;
            script.m_Attributes = p.m_Attributes;
            // An ATSC 3.0 port playing a link-layer capture reports an L1 record of its PLP
            // unless its script gives one.
            const bool scriptedL1 = std::any_of(script.m_Stats.begin(), script.m_Stats.end(), [](const SimDemodStat& s) {
                return s.m_Form.find("sid=\"781\"") != std::string::npos;
            });
            if (m_config.m_FunctionBlocks && has(190) && !p.m_Input.m_PcapFile.empty() && !scriptedL1)
                script.m_Stats.push_back(SimDefaultAtsc3L1(p.m_Input.m_Plp));
            m_demod.push_back(std::make_shared<SimDemodPort>(script));
        }
        // A second-generation SDR port (an IQ stream) has its service side: it locks when tuned.
        if (m_config.m_Family == "bb2") m_demod.clear();
        // A second-generation device has its ports in m_Bb2, so the list made above is dropped and
        // made again with one entry for each of those.
        if (m_config.m_Family == "bb2")
            for (const auto& p : m_config.m_Bb2.m_Ports) {
                const bool sdr = std::any_of(p.m_Streams.begin(), p.m_Streams.end(), [](const SimBb2Stream& st) { return st.m_Iq; });
                m_demod.push_back(sdr ? std::make_shared<SimDemodPort>(SimPortDemod{}) : nullptr);
            }
        if (m_config.m_Family == "bb2")
            m_bb2 = std::make_unique<SimBb2Node>(
                SimBb2Identity{m_config.m_TypeNumber, m_config.m_Serial, m_config.m_FirmwareVersion, m_config.m_Vpd, m_driver,
                               m_config.m_UsbSpeed},
                m_config.m_Bb2);
        // The function-block card receives m_demod, so it is made after the list is complete.
        if (m_config.m_FunctionBlocks)
            m_fb = std::make_unique<SimFbCard>(m_config.m_Ports, m_demod, m_config.m_Card.m_FrameClockSlowdown);
        std::vector<SimSdiFbPortConfig> frames;
        for (const auto& p : m_config.m_Ports) frames.push_back(p.m_SdiFb);
        // A card driven through function blocks streams its SDI ports through host memory
        // (SimFbSdi.h); the others keep frames on board.
        if (m_config.m_Family == "pcie" && !m_config.m_FunctionBlocks &&
            std::any_of(frames.begin(), frames.end(), [](const SimSdiFbPortConfig& f) { return f.Present(); }))
            m_frames = std::make_unique<SimSdiFrameCard>(frames, m_config.m_Card.m_FrameClockSlowdown);
        if (m_config.m_Family == "usb" &&
            std::any_of(frames.begin(), frames.end(), [](const SimSdiFbPortConfig& f) { return f.Present(); }))
            m_usbSdi = std::make_unique<SimSdiUsbDevice>(frames, m_config.m_Card.m_FrameClockSlowdown);
    }

    std::shared_ptr<SimDemodPort> DemodPort(int portIndex) const
    {
        // An index outside the list and a port without a demodulator both give null.
        if (portIndex < 0 || static_cast<std::size_t>(portIndex) >= m_demod.size()) return nullptr;
        return m_demod[static_cast<std::size_t>(portIndex)];
    }
    bool HasDemod() const
    {
        return std::any_of(m_demod.begin(), m_demod.end(), [](const auto& d) { return d != nullptr; });
    }
    std::vector<std::string> BlockWrites(int portIndex) { return m_rx.BlockWrites(portIndex); }
    int UsbSdiOverflows(int portIndex) const { return m_usbSdi ? m_usbSdi->Overflows(portIndex) : 0; }
    bool ShapeSdiInterrupts(int portIndex, const SimSdiIrqShape& shape)
    {
        return m_frames && m_frames->ShapeInterrupts(portIndex, shape);
    }
    std::uint32_t BlockRegister(int portIndex, const std::string& block, std::int32_t offset)
    {
        return m_rx.BlockRegister(portIndex, block, offset);
    }

    SimBb2Node* Bb2() const { return m_bb2.get(); }
    std::int64_t DmaOverflows(int portIndex) const { return m_fb ? m_fb->Overflows(portIndex) : 0; }
    std::vector<std::string> SdiBlockLog() const { return m_fb ? m_fb->SdiLog() : std::vector<std::string>{}; }
    std::vector<std::string> FbCommands(int portIndex) const
    {
        return m_fb ? m_fb->Commands(portIndex) : std::vector<std::string>{};
    }

    const SimDeviceConfig& Config() const { return m_config; }
    const std::array<std::int32_t, 4>& Driver() const { return m_driver; }

    // Plugs the device in; nothing happens when it is plugged already or retired. The lock is let
    // go while the registry is called and the flag is looked at again afterwards, since Retire may
    // have run in between.
    void Arrive()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_node || m_retired) return;
        }
        SimNodeSpec spec;
        spec.m_InterfaceClass = SimClassOfFamily(m_config.m_Family);
        spec.m_FriendlyName = "ZQ-" + std::to_string(m_config.m_TypeNumber);
        spec.m_Serial = m_config.m_Serial;
        spec.m_AnswerIdentity = !m_bb2;  // a second-generation node answers its information itself
        // The handler holds the device weakly, so it does not keep a dropped device alive;
        // requests that come later get kSimErrNotSupported. This needs a device owned by a
        // shared_ptr, as Install and Update make them.
        std::weak_ptr<SimDevice> self = weak_from_this();
        spec.m_Handler = [self](const SimIoPtr& io) {
            if (auto d = self.lock())
                d->Answer(io);
            else
                io->Complete(kSimErrNotSupported);
        };
        auto node = SimDriverNodes::Instance().Add(std::move(spec));
        bool retired = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            retired = m_retired;
            // Storing the node under the same lock as the test leaves no gap: either Retire sees
            // the node and removes it, or this call sees the flag and does so itself.
            if (!retired) m_node = node;
        }
        // Taken out of the catalogue while it was plugged in: unplugged at once.
        if (retired) SimDriverNodes::Instance().Remove(node);
    }

    // Taken out of the catalogue: removed, and it never arrives again.
    void Retire()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set before Remove, so an Arrive already under way finds it when it takes the lock
            // again.
            m_retired = true;
        }
        Remove();
    }

    // The driver reports the removal to its event waiters before the node goes.
    void Remove()
    {
        // Unplugs the device: the waiters are told, the node is forgotten, the registry drops it
        // and then the units are unplugged. Without a node there is nothing to do, so a second
        // call returns at once. The configuration stays as it is, and a later Arrive starts from
        // it.
        SimNodePtr node;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            node = m_node;
        }
        if (!node) return;
        // Must come before the node is reset, because Raise does nothing for a device without one.
        Raise(kSimEventRemoval, 0, 0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_node.reset();
            // Drops events nobody fetched. Among them is the removal itself when no request was
            // waiting, so it does not turn up after the next arrival.
            m_events.clear();
        }
        SimDriverNodes::Instance().Remove(node);
        m_rx.Unplug();
        if (m_fb) m_fb->Unplug();
        if (m_frames) m_frames->Unplug();
        if (m_usbSdi) m_usbSdi->Unplug();
        if (m_bb2) m_bb2->Unplug();
    }

    // Hands an event to the waiting requests, or queues it when there are none. With two requests
    // waiting, both get the same event and the queue stays empty.
    void Raise(std::uint32_t id, std::uint32_t v1, std::uint32_t v2)
    {
        if (m_bb2) {
            // A second-generation node takes the id alone; its removal is not passed on as an
            // event.
            if (id != kSimEventRemoval) m_bb2->RaiseEvent(static_cast<std::int32_t>(id));
            return;
        }
        std::vector<SimIoPtr> waiters;
        const SimWireEvent ev{id, v1, v2, 0};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_node) return;
            // Requests completed elsewhere, such as cancelled ones, are dropped first. Otherwise
            // the event would go to one of them and not into the queue.
            m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(), [](const SimIoPtr& w) { return w->Done(); }),
                            m_waiters.end());
            if (m_waiters.empty()) {
                // At most 64 events wait for a reader; later ones are lost, not the oldest.
                if (m_events.size() < 64) m_events.push_back(ev);
                return;
            }
            waiters.swap(m_waiters);
        }
        std::vector<std::uint8_t> reply;
        SimAppend(reply, ev);
        // Done after the lock is released, so a completion that leads back to this device does not
        // meet its own mutex.
        for (const auto& w : waiters) w->Complete(0, reply);
    }

    std::vector<std::string> FlashLog() const { return m_card.FlashLog(); }
    std::vector<std::uint8_t> FlashContents() const { return m_card.FlashContents(); }

    int SetIoConfigRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_setIoRequests;
    }
    std::vector<std::array<int, 3>> I2cTransfers() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_i2cLog;
    }

    bool SetLink(int portIndex, bool up) { return m_card.SetLink(portIndex, up); }
    std::vector<SimPassedOn> PassedOn() const { return m_card.PassedOn(); }

    bool Plugged() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_node != nullptr;
    }

private:
    // Carries over the parts of each port that the card state needs. SimCardState holds a mutex
    // and cannot be moved, so it has to be returned as a fresh value that is built straight into
    // m_card.
    static SimCardState CardOf(const SimDeviceConfig& config)
    {
        std::vector<SimCardPort> ports;
        for (const auto& p : config.m_Ports)
            ports.push_back({p.m_Caps, p.m_HasMac, p.m_Mac, p.m_Network, SignalOf(p), p.m_Attributes});
        return SimCardState(config.m_Family, {config.m_FirmwareVersion, config.m_FirmwareVariant}, config.m_Card,
                            std::move(ports));
    }

    // What the port's I/O-standard detection finds: the signal of its <input> when it has one
    // (ASI for a transport stream, SDI of the file's line standard), else the catalogue's <signal>.
    static SimPortSignal SignalOf(const SimPortConfig& p)
    {
        SimPortSignal s = p.m_Signal;
        // SDI is tested first and so wins over a transport stream. A file of 625 lines gives
        // sub-value 89, another line count 88. A transport stream needs a rate above 0 to count;
        // otherwise the catalogue's signal stands.
        if (p.m_Input.m_Sdi.Present()) {
            s.m_Present = true;
            s.m_IoStd = 47;
            s.m_SubValue = p.m_Input.m_Sdi.m_Lines == 625 ? 89 : 88;
        } else if (!p.m_Input.m_TsFile.empty() && p.m_Input.m_RateBps > 0) {
            s.m_Present = true;
            s.m_IoStd = 34;
            s.m_SubValue = -1;
        }
        return s;
    }

    bool PortOk(std::int32_t port) const { return port >= 0 && port < static_cast<std::int32_t>(m_config.m_Ports.size()); }

    void Answer(const SimIoPtr& io)
    {
        // A second-generation node answers the lot itself, and none of the units below is asked.
        if (m_bb2) {
            m_bb2->Answer(io);
            return;
        }
        // Each unit returns true once it has taken the request, and the first to do so ends the
        // search. m_mutex must not be held here, because m_rx is given it to lock by itself.
        if (m_card.AnswerLink(io)) return;
        if (m_fb && m_fb->Answer(io)) return;
        if (m_frames && m_frames->Answer(io)) return;
        if (m_usbSdi && m_usbSdi->Answer(io)) return;
        if (m_rx.Answer(io, m_config.m_Ports, m_mutex, m_demod)) return;
        const auto& in = io->Request();
        std::vector<std::uint8_t> reply;
        std::int32_t port = -1;
        // Inside the switch, break means a bad argument and leads to the single completion at the
        // end; the other outcomes complete the request and return.
        switch (io->Code()) {
        case kSimReqDeviceInfo: {
            SimWireDeviceInfo info{};
            info.m_TypeNumber = m_config.m_TypeNumber;
            info.m_SubType = m_config.m_SubType;
            info.m_FirmwareVersion = m_config.m_FirmwareVersion;
            info.m_FirmwareVariant = m_config.m_FirmwareVariant;
            info.m_FirmwareState = m_config.m_FirmwareState;
            info.m_BusNumber = m_config.m_BusNumber;
            info.m_SlotNumber = m_config.m_SlotNumber;
            info.m_UsbAddress = m_config.m_UsbAddress;
            info.m_NumPorts = static_cast<std::int32_t>(m_config.m_Ports.size());
            info.m_Serial = m_config.m_Serial;
            SimAppend(reply, info);
            io->Complete(0, reply);
            return;
        }
        case kSimReqDriverVersion:
            for (auto v : m_driver) SimAppend(reply, v);
            io->Complete(0, reply);
            return;
        case kSimReqPortCaps: {
            if (!SimTake(in, 0, port) || !PortOk(port)) break;
            // One bit for each capability number, 64 in a word: capability 94 sets bit 30 of
            // words[1]. SimReadPort admits 0 to 255, which keeps the index at 3 or below.
            std::uint64_t words[4] = {0, 0, 0, 0};
            for (int cap : m_config.m_Ports[static_cast<std::size_t>(port)].m_Caps)
                words[cap / 64] |= std::uint64_t{1} << (cap % 64);
            for (auto w : words) SimAppend(reply, w);
            io->Complete(0, reply);
            return;
        }
        case kSimReqGetIoConfig: {
            std::int32_t group = 0;
            if (!SimTake(in, 0, port) || !SimTake(in, 4, group) || !PortOk(port)) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& item : m_config.m_Ports[static_cast<std::size_t>(port)].m_Io) {
                if (item.m_Group != group) continue;
                // The request names the port from 0, the record from 1. The set request uses the
                // same record, which is why it subtracts 1.
                SimWireIoConfig w{port + 1, group, item.m_Value, item.m_SubValue, item.m_Par1, item.m_Par2};
                SimAppend(reply, w);
                io->Complete(0, reply);
                return;
            }
            // A group the port does not have is not supported, unlike a bad port, which is an
            // invalid argument.
            io->Complete(kSimErrNotSupported);
            return;
        }
        case kSimReqSetIoConfig: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted before the checks, so refused requests are part of what SetIoConfigRequests
            // returns.
            ++m_setIoRequests;
            const std::size_t n = in.size() / sizeof(SimWireIoConfig);
            // The request is an array of records; an empty one or one with a rest is refused.
            if (n == 0 || in.size() % sizeof(SimWireIoConfig) != 0) {
                io->Complete(kSimErrInvalidArg);
                return;
            }
            std::vector<SimWireIoConfig> items(n);
            std::memcpy(items.data(), in.data(), n * sizeof(SimWireIoConfig));
            // The ports are checked in a pass of their own before the first change, so a request
            // with one bad port changes nothing.
            for (const auto& w : items)
                if (!PortOk(w.m_Port - 1)) {
                    io->Complete(kSimErrInvalidArg);
                    return;
                }
            for (const auto& w : items) {
                auto& ios = m_config.m_Ports[static_cast<std::size_t>(w.m_Port - 1)].m_Io;
                auto it = std::find_if(ios.begin(), ios.end(), [&](const SimIoItem& i) { return i.m_Group == w.m_Group; });
                // A group set for the first time gets a new entry and a known one is overwritten,
                // so a group set here is not entered twice. Two records for the same port and
                // group leave the later one.
                if (it == ios.end()) it = ios.insert(ios.end(), SimIoItem{});
                *it = SimIoItem{w.m_Group, w.m_Value, w.m_SubValue, w.m_Par1, w.m_Par2};
            }
            io->Complete(0);
            return;
        }
        case kSimReqMacAddress: {
            if (!SimTake(in, 0, port) || !PortOk(port)) break;
            const auto& p = m_config.m_Ports[static_cast<std::size_t>(port)];
            // A port without a MAC is a valid port, so the answer is not found and not a bad
            // argument.
            if (!p.m_HasMac) {
                io->Complete(kSimErrNotFound);
                return;
            }
            io->Complete(0, std::vector<std::uint8_t>(p.m_Mac.begin(), p.m_Mac.end()));
            return;
        }
        case kSimReqVpdRead:
        case kSimReqVpdWrite:
        case kSimReqVpdDelete: {
            // The three VPD requests begin with the same 16-byte keyword field; for a write, what
            // follows it is the value.
            const std::string keyword = SimKeyword(in);
            if (keyword.empty()) {
                io->Complete(kSimErrKeyword);
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_config.m_Vpd.find(keyword);
            if (io->Code() == kSimReqVpdWrite) {
                // Creates the entry or replaces its value, so a write does not need the search
                // result above. A request of exactly 16 bytes stores an empty value.
                m_config.m_Vpd[keyword].assign(in.begin() + 16, in.end());
                io->Complete(0);
            } else if (it == m_config.m_Vpd.end()) {
                io->Complete(kSimErrNotFound);
            } else if (io->Code() == kSimReqVpdDelete) {
                m_config.m_Vpd.erase(it);
                io->Complete(0);
            } else if (it->second.size() > io->ReplyCapacity()) {
                // The value is not cut to fit: the caller gets an error and no part of it.
                io->Complete(kSimErrBufTooSmall);
            } else {
                io->Complete(0, it->second);
            }
            return;
        }
        case kSimReqI2cLock:
        case kSimReqI2cUnlock: {
            // The device's own bus has a number that is no port index, so it is let through beside
            // the valid ports.
            if (!SimTake(in, 0, port) || (port != kSimI2cDeviceBus && !PortOk(port))) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (io->Code() == kSimReqI2cLock) {
                // The lock belongs to the handle: the holder may lock again, another handle is
                // told that the bus is in use.
                if (m_i2cHolder.count(port) != 0 && m_i2cHolder[port] != io->HandleId()) {
                    io->Complete(kSimErrInUse);
                    return;
                }
                m_i2cHolder[port] = io->HandleId();
            } else {
                m_i2cHolder.erase(port);
            }
            io->Complete(0);
            return;
        }
        case kSimReqI2cTransfer: {
            SimWireI2c h{};
            if (!SimTake(in, 0, h) || (h.m_Port != kSimI2cDeviceBus && !PortOk(h.m_Port))) break;
            if (h.m_Port == kSimI2cDeviceBus) {
                io->Complete(kSimErrNotFound);  // no module on the device's own bus
                return;
            }
            const auto& sfp = m_config.m_Ports[static_cast<std::size_t>(h.m_Port)].m_Sfp;
            // The write count is tested for being negative before it is added to the size, where
            // the cast would turn it into a huge number. The request must hold exactly the bytes
            // it announces.
            if (sfp.empty() || (h.m_Address != 0x50 && h.m_Address != 0x51) || h.m_WriteCount < 0 ||
                h.m_ReadCount < 0 || h.m_ReadCount > 256 ||
                in.size() != sizeof h + static_cast<std::size_t>(h.m_WriteCount)) {
                io->Complete(kSimErrNotFound);  // nothing answers at that address
                return;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            // Refers to the entry in the map, so the offset lives on to the next transfer for the
            // same port and address; a new entry starts at 0.
            int& offset = m_i2cOffset[{h.m_Port, h.m_Address}];
            // The first written byte sets the read position and the others are not used. Without a
            // write, reading goes on where the last transfer stopped.
            if (h.m_WriteCount >= 1) offset = in[sizeof h];
            const std::size_t base = h.m_Address == 0x50 ? 0 : 256;
            m_i2cLog.push_back({h.m_Address, offset, h.m_ReadCount});
            for (int i = 0; i < h.m_ReadCount; ++i) {
                // Writing 96 to address 0x51 and reading two bytes takes indexes 352 and 353 of
                // the image, 35 and 128, and leaves the offset at 98.
                reply.push_back(sfp[base + static_cast<std::size_t>(offset)]);
                offset = (offset + 1) & 0xFF;  // the module's address counter wraps in its page
            }
            io->Complete(0, reply);
            return;
        }
        case kSimReqEventWait: {
            // The queue is tested and the request entered under one lock. An event raised
            // meanwhile therefore finds the waiter or is found in the queue, and is not missed.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_events.empty()) {
                SimAppend(reply, m_events.front());
                m_events.erase(m_events.begin());
                // Released before the request is completed, as in Raise, so that the completion
                // runs without the device's mutex.
                lock.unlock();
                io->Complete(0, reply);
                return;
            }
            // Without this, requests that are already done would gather in the list for as long as
            // no event is raised.
            m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(), [](const SimIoPtr& w) { return w->Done(); }),
                            m_waiters.end());
            m_waiters.push_back(io);
            return;  // completed by Raise, a cancel or the removal
        }
        case kSimReqUsbSpeed:
            if (m_config.m_Family != "usb") {
                io->Complete(kSimErrNotSupported);
                return;
            }
            SimAppend(reply, m_config.m_UsbSpeed);
            io->Complete(0, reply);
            return;
        case kSimReqEventEnable:
            io->Complete(0);
            return;
        case kSimReqLed: {
            std::int32_t state = -1;
            // The state is checked and then forgotten; nothing here keeps it.
            if (!SimTake(in, 0, state) || state < 0 || state > 5) break;
            io->Complete(0);
            return;
        }
        default:
            // The last unit asked. It gets the reader because the I/O configuration lives in
            // m_config and not in the card state.
            if (m_card.Answer(io, [this](int p, int group, std::int32_t& value) { return IoValue(p, group, value); }))
                return;
            io->Complete(kSimErrNotSupported);
            return;
        }
        io->Complete(kSimErrInvalidArg);
    }

    // The current value of a port's I/O-configuration group, for the card's fail-safe checks.
    bool IoValue(int port, int group, std::int32_t& value) const
    {
        // Takes the device's mutex, so it must not be called with that held; Answer reaches it
        // through m_card without it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!PortOk(port)) return false;
        for (const auto& item : m_config.m_Ports[static_cast<std::size_t>(port)].m_Io)
            if (item.m_Group == group) {
                value = item.m_Value;
                return true;
            }
        return false;
    }

    // Must stay the first member, since m_card is built from it. Requests change only the ports'
    // m_Io and m_Vpd, under m_mutex; the rest stays as constructed and is read without the lock.
    SimDeviceConfig m_config;
    const std::array<std::int32_t, 4> m_driver;
    std::vector<std::shared_ptr<SimDemodPort>> m_demod;  // per port, null without a <demod>
    SimRxCard m_rx;
    std::unique_ptr<SimFbCard> m_fb;  // cards driven through function blocks
    std::unique_ptr<SimSdiFrameCard> m_frames;  // PCIe cards with SDI frame buffers
    std::unique_ptr<SimSdiUsbDevice> m_usbSdi;  // USB devices with SDI inputs
    mutable std::mutex m_mutex;
    // Null while the device is unplugged; Raise and Plugged go by it.
    SimNodePtr m_node;
    bool m_retired = false;
    // Events raised while no request was waiting, oldest first. It is filled only when m_waiters
    // has no open request.
    std::vector<SimWireEvent> m_events;
    std::vector<SimIoPtr> m_waiters;
    int m_setIoRequests = 0;
    // For each bus, the handle that has it locked; no entry means that the bus is free.
    std::map<std::int32_t, std::uint64_t> m_i2cHolder;
    // The read position of the module, by port and address.
    std::map<std::pair<int, int>, int> m_i2cOffset;
    // Address, start offset and read count of each transfer that was answered.
    std::vector<std::array<int, 3>> m_i2cLog;
    // Has a mutex of its own, separate from m_mutex.
    SimCardState m_card;
    std::unique_ptr<SimBb2Node> m_bb2;  // family "bb2"
};

// The one object is made at the first call, which C++ guarantees to happen once even with several
// threads.
SimDevices& SimDevices::Instance()
{
    static SimDevices instance;
    return instance;
}

SimDevices::SimDevices()
{
    // The driver registry is made first so that it is destroyed last: the watch and schedule
    // threads this object ends at exit still add and remove nodes there.
    SimDriverNodes::Instance();
}

SimDevices::~SimDevices()
{
    {
        // The demodulation service goes first, because its port lookup comes back to this object.
        // The two threads are joined next, before the members they use are destroyed.
        std::lock_guard<std::mutex> lock(m_demodServiceMutex);
        m_demodService.reset();
    }
    StopWatch();
    StopSchedule();
}

void SimDevices::StopSchedule()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex the scheduler waits with; otherwise the change could fall between
        // its test and its sleep, and the wake would be missed.
        m_stop = true;
    }
    m_wake.notify_all();
    // Joined without m_mutex, since the thread needs it to leave its wait. Without a running
    // thread there is nothing to join, so a repeated call does no harm.
    if (m_scheduler.joinable()) m_scheduler.join();
}

void SimDevices::Clear()
{
    {
        std::lock_guard<std::mutex> lock(m_demodServiceMutex);
        m_demodService.reset();
    }
    StopSchedule();
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The list is emptied under the lock and the devices are removed after it, so the registry
        // and the completed event requests do not run with m_mutex held.
        devices.swap(m_devices);
        m_drivers.clear();
    }
    for (const auto& d : devices) d->Remove();
}

namespace {

// The driver version a device of the catalogue runs under, added to `drivers` when missing.
std::array<std::int32_t, 4> SimDriverOfDevice(const SimDeviceConfig& config,
                                              std::map<std::string, std::array<std::int32_t, 4>>& drivers)
{
    // A family with devices but without a <driver> line gets a driver recent enough.
    const std::string driver = config.m_Family == "pci"   ? "Zqa"
                               : config.m_Family == "usb" ? "Zqu"
                               : config.m_Family == "bb2" ? "ZqBb2"
                                                          : "ZqPcie";
    // The default is also entered in the map, so DriverVersion reports it as if the catalogue had
    // named it. A version the catalogue gives is left alone.
    if (drivers.count(driver) == 0)
        drivers[driver] = driver == "Zqa"     ? std::array<std::int32_t, 4>{4, 20, 1, 0}
                          : driver == "Zqu"   ? std::array<std::int32_t, 4>{4, 8, 0, 0}
                          : driver == "ZqBb2" ? std::array<std::int32_t, 4>{2, 3, 0, 0}
                                              : std::array<std::int32_t, 4>{2, 1, 0, 0};
    return drivers[driver];
}

}  // namespace

// Replaces the whole set of devices: the old ones go, the new ones are built and entered, those
// present arrive, and then the schedule and the demodulation service start.
void SimDevices::Install(const SimCatalogue& catalogue)
{
    Clear();
    // A copy, because SimDriverOfDevice adds missing drivers to it while the devices are built.
    std::map<std::string, std::array<std::int32_t, 4>> drivers = catalogue.m_DriverVersions;
    std::vector<std::shared_ptr<SimDevice>> devices;
    for (const auto& config : catalogue.m_Devices)
        if (config.m_Family != "network")  // not a driver node (SimNetworkDevices)
            devices.push_back(
                std::make_shared<SimDevice>(SimWithPortDefaults(SimWithCidPortDefaults(config)),
                                            SimDriverOfDevice(config, drivers)));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = devices;
        m_drivers = drivers;
        // Clear has left the flag set; without this the new schedule thread would end at its first
        // wait.
        m_stop = false;
    }
    // Done before the schedule starts, so an event at time 0 meets a device that is already
    // plugged in.
    for (const auto& d : devices)
        if (d->Config().m_Present) d->Arrive();
    m_scheduler = std::thread([this] { RunSchedule(); });
    StartDemodService();
}

namespace {

// A plain function, because the service is given a function pointer. It looks the port up at each
// call and so follows changes of the device list.
std::shared_ptr<SimDemodPort> SimLookupDemodPort(std::int64_t serial, int portIndex)
{
    return SimDevices::Instance().DemodPort(serial, portIndex);
}

}  // namespace

void SimDevices::StartDemodService()
{
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A single device with a demodulator port is enough for the service to be wanted.
        for (const auto& d : m_devices) wanted = wanted || d->HasDemod();
    }
    std::lock_guard<std::mutex> lock(m_demodServiceMutex);
    // Install and Update both come here, so a running service is kept and not started twice. The
    // test and the start share one lock.
    if (!wanted || m_demodService) return;
    auto service = std::make_unique<SimDemodService>(&SimLookupDemodPort);
    // A service that cannot start is reported and dropped; the devices work on without it, and the
    // next call tries again.
    if (!service->Start()) {
        std::fprintf(stderr, "simulated devices: the demodulation service cannot listen on its pipe\n");
        return;
    }
    m_demodService = std::move(service);
}

// Like the other readers here, an unknown serial gives the same result as a device with nothing to
// report, in this case 0. The shared pointer from Find keeps the device alive during the call.
std::int64_t SimDevices::Bb2StreamLosses(std::int64_t serial, int stream) const
{
    auto d = Find(serial);
    return d && d->Bb2() ? d->Bb2()->StreamLosses(stream) : 0;
}

std::vector<std::vector<std::string>> SimDevices::Bb2Batches(std::int64_t serial) const
{
    auto d = Find(serial);
    return d && d->Bb2() ? d->Bb2()->Batches() : std::vector<std::vector<std::string>>{};
}

std::int64_t SimDevices::Bb2BatchCount(std::int64_t serial) const
{
    auto d = Find(serial);
    return d && d->Bb2() ? d->Bb2()->BatchCount() : 0;
}

std::int64_t SimDevices::DmaOverflows(std::int64_t serial, int portIndex) const
{
    auto d = Find(serial);
    return d ? d->DmaOverflows(portIndex) : 0;
}

std::vector<std::string> SimDevices::SdiBlockLog(std::int64_t serial) const
{
    auto d = Find(serial);
    return d ? d->SdiBlockLog() : std::vector<std::string>{};
}

std::vector<std::string> SimDevices::FbCommands(std::int64_t serial, int portIndex) const
{
    auto d = Find(serial);
    return d ? d->FbCommands(portIndex) : std::vector<std::string>{};
}

std::string SimDevices::PortProblems(std::int64_t serial, int portIndex) const
{
    const std::shared_ptr<SimDevice> device = Find(serial);
    return device ? SimPortProblems(device->Config(), portIndex) : std::string();
}

std::shared_ptr<SimDemodPort> SimDevices::DemodPort(std::int64_t serial, int portIndex) const
{
    auto d = Find(serial);
    return d ? d->DemodPort(portIndex) : nullptr;
}

// Goes through DemodPort, so an unknown device, a bad index and a port without a demodulator all
// give an empty log.
std::vector<std::string> SimDevices::DemodLog(std::int64_t serial, int portIndex) const
{
    auto port = DemodPort(serial, portIndex);
    return port ? port->LogLines() : std::vector<std::string>{};
}

std::vector<std::string> SimDevices::BlockWrites(std::int64_t serial, int portIndex) const
{
    auto d = Find(serial);
    return d ? d->BlockWrites(portIndex) : std::vector<std::string>{};
}

bool SimDevices::ShapeSdiInterrupts(std::int64_t serial, int portIndex, const SimSdiIrqShape& shape)
{
    auto d = Find(serial);
    return d && d->ShapeSdiInterrupts(portIndex, shape);
}

int SimDevices::UsbSdiOverflows(std::int64_t serial, int portIndex) const
{
    auto d = Find(serial);
    return d ? d->UsbSdiOverflows(portIndex) : 0;
}

std::uint32_t SimDevices::BlockRegister(std::int64_t serial, int portIndex, const std::string& block,
                                        std::int32_t offset) const
{
    auto d = Find(serial);
    return d ? d->BlockRegister(portIndex, block, offset) : 0;
}

// Changes the set of devices while the others keep running: matching devices stay plugged with
// their state, dropped ones are retired and new ones arrive.
void SimDevices::Update(const SimCatalogue& catalogue)
{
    std::map<std::string, std::array<std::int32_t, 4>> drivers = catalogue.m_DriverVersions;
    std::vector<std::shared_ptr<SimDevice>> before;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy of the list, so m_mutex is free during the comparison and the
        // unplugging; the shared pointers keep the devices alive meanwhile.
        before = m_devices;
    }
    // Each entry of the new catalogue takes an unchanged device of the old one when there is one.
    std::vector<std::shared_ptr<SimDevice>> after, arriving;
    // Marks the old devices already matched. Two equal entries in the new catalogue thus need two
    // old devices, and the second does not take the first one's again.
    std::vector<bool> kept(before.size(), false);
    for (const auto& config : catalogue.m_Devices) {
        if (config.m_Family == "network") continue;  // not a driver node (SimNetworkDevices)
        const std::array<std::int32_t, 4> driver = SimDriverOfDevice(config, drivers);
        std::shared_ptr<SimDevice> same;
        for (std::size_t i = 0; i < before.size() && !same; ++i)
            if (!kept[i] && before[i]->Driver() == driver && before[i]->Config() == config) {
                kept[i] = true;
                same = before[i];
            }
        if (same) {
            after.push_back(same);
        } else {
            auto fresh = std::make_shared<SimDevice>(config, driver);
            after.push_back(fresh);
            arriving.push_back(fresh);
        }
    }
    // Retired and not just removed: the schedule thread may still hold such a device and have an
    // arrival for it, which would plug it in again.
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!kept[i]) before[i]->Retire();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices = after;
        m_drivers = drivers;
    }
    // The new devices arrive after the list is published, so they can be found by serial as soon
    // as they are plugged in.
    for (const auto& d : arriving)
        if (d->Config().m_Present) d->Arrive();
    StartDemodService();
}

bool SimDevices::ReadCatalogueFile(const std::string& path, SimCatalogue& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    // 16 MiB, 16777216 bytes. The size is tested after each chunk, so a file that is too large is
    // given up at most one chunk beyond the limit.
    constexpr std::size_t kLimit = 16u << 20;
    std::string text;
    char chunk[64 * 1024];
    while (file) {
        file.read(chunk, static_cast<std::streamsize>(sizeof chunk));
        // The last read is usually short and ends the loop through the stream's state; gcount says
        // how much of the chunk is filled. A file of 102400 bytes comes as 65536 and 36864.
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
        if (text.size() > kLimit) {
            error = path + " is larger than 16 MB";
            return false;
        }
    }
    // Puts the path before the parser's message, so the output says which file is at fault.
    if (!ParseSimCatalogue(text, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

namespace {

// What tells one version of the catalogue file from another without reading it.
struct SimFileStamp {
    bool m_Exists = false;
    dev_t m_Device = 0;
    // A file put in place by a rename is normally a new inode, which shows the change even when
    // the size stays the same.
    ino_t m_Inode = 0;
    off_t m_Size = 0;
    std::int64_t m_ModifiedNs = 0;
    bool operator==(const SimFileStamp&) const = default;
};

SimFileStamp SimStampOf(const std::string& path)
{
    SimFileStamp stamp;
    struct stat st {};
    // A file that cannot be looked at gives the empty stamp. Two such stamps are equal, so a file
    // that stays away is not seen as a change.
    if (::stat(path.c_str(), &st) != 0) return stamp;
    stamp.m_Exists = true;
    stamp.m_Device = st.st_dev;
    stamp.m_Inode = st.st_ino;
    stamp.m_Size = st.st_size;
    // Seconds and nanoseconds in one number, so two writes within the same second can still
    // differ.
    stamp.m_ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace

void SimDevices::WatchCatalogueFile(const std::string& path, int periodMs)
{
    // Ends an earlier watcher first: assigning to a thread object that is still joinable would end
    // the program.
    StopWatch();
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        // StopWatch has just set the flag, so it must be cleared before the new thread tests it.
        m_watchStop = false;
    }
    // At least 1 ms, so a period of 0 or less does not turn the loop into a busy one.
    const auto period = std::chrono::milliseconds(std::max(periodMs, 1));
    // The first stamp is taken on the calling thread, as the lambda is made. A change after this
    // function has returned is therefore noticed, even if the thread starts late.
    m_watcher = std::thread([this, path, period, stamp = SimStampOf(path)]() mutable {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_watchMutex);
                // True means that the stop flag is set; false means that the period has passed and
                // it is time to look at the file.
                if (m_watchWake.wait_for(lock, period, [this] { return m_watchStop; })) return;
            }
            const SimFileStamp now = SimStampOf(path);
            if (now == stamp) continue;
            // Kept before the file is read, so a faulty catalogue is reported once and not in each
            // period. The next change of the file leads to a new try.
            stamp = now;
            // A file being replaced is away for a moment: the devices stay until it is back.
            if (!now.m_Exists) continue;
            SimCatalogue catalogue;
            std::string error;
            if (!ReadCatalogueFile(path, catalogue, error)) {
                std::fprintf(stderr, "simulated devices: %s\n", error.c_str());
                // The running devices stay as they are until a version of the file can be read.
                continue;
            }
            Update(catalogue);
        }
    });
}

// Works without a watcher too. The join waits for an update in progress, so afterwards no change
// comes from this thread.
void SimDevices::StopWatch()
{
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    if (m_watcher.joinable()) m_watcher.join();
}

void SimDevices::RunSchedule()
{
    // The shared pointer keeps the device usable even after Update has taken it off the list.
    struct Due {
        int m_At;
        std::shared_ptr<SimDevice> m_Device;
        SimScheduledEvent m_Event;
    };
    // The events are gathered once, when the thread starts, from the devices installed at that
    // moment.
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& d : m_devices)
            for (const auto& e : d->Config().m_Events) due.push_back({e.m_AtMs, d, e});
    }
    // Stable, so events set for the same time keep the catalogue's order, such as a removal
    // followed by an arrival.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.m_At < b.m_At; });
    const auto start = std::chrono::steady_clock::now();
    for (const auto& d : due) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The times count from the common start, so the work for one event does not delay the
            // next: events at 100 and 250 ms are due at start + 100 and start + 250. One that is
            // overdue runs at once, unless a stop is asked for.
            if (m_wake.wait_until(lock, start + std::chrono::milliseconds(d.m_At), [this] { return m_stop; })) return;
        }
        // Reached after the lock above has ended, which matters because the calls go to the
        // registry and complete waiting requests.
        switch (d.m_Event.m_Kind) {
        case SimEventKind::Removal: d.m_Device->Remove(); break;
        case SimEventKind::Arrival: d.m_Device->Arrive(); break;
        case SimEventKind::Device: d.m_Device->Raise(d.m_Event.m_Id, d.m_Event.m_Value1, d.m_Event.m_Value2); break;
        }
    }
}

bool SimDevices::DriverVersion(const std::string& family, std::array<std::int32_t, 4>& version) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The map is keyed by driver names such as "Zqa" or "ZqPcie", not by the family words of the
    // catalogue. A driver is known when the catalogue names it or a device needed it.
    auto it = m_drivers.find(family);
    if (it == m_drivers.end()) return false;
    version = it->second;
    return true;
}

// Gives the first device with the serial, in catalogue order, or null. The caller gets a shared
// pointer and goes on without the lock, so the device may leave the list meanwhile but stays
// alive.
std::shared_ptr<SimDevice> SimDevices::Find(std::int64_t serial) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& d : m_devices)
        if (d->Config().m_Serial == serial) return d;
    return nullptr;
}

bool SimDevices::Remove(std::int64_t serial)
{
    auto d = Find(serial);
    if (d) d->Remove();
    // Tells whether the serial is known, not whether something was unplugged: a device already
    // removed also gives true.
    return d != nullptr;
}

bool SimDevices::Arrive(std::int64_t serial)
{
    auto d = Find(serial);
    // A known device gives true even when it was plugged in before and nothing changed.
    if (d) d->Arrive();
    return d != nullptr;
}

bool SimDevices::RaiseEvent(std::int64_t serial, std::uint32_t id, std::uint32_t value1, std::uint32_t value2)
{
    auto d = Find(serial);
    // For an unplugged device the event is dropped, and the result is still true.
    if (d) d->Raise(id, value1, value2);
    return d != nullptr;
}

std::vector<std::string> SimDevices::FlashLog(std::int64_t serial) const
{
    auto d = Find(serial);
    return d ? d->FlashLog() : std::vector<std::string>{};
}

std::vector<std::uint8_t> SimDevices::FlashContents(std::int64_t serial) const
{
    auto d = Find(serial);
    return d ? d->FlashContents() : std::vector<std::uint8_t>{};
}

int SimDevices::SetIoConfigRequests(std::int64_t serial) const
{
    auto d = Find(serial);
    // Gives -1 for an unknown serial, so a device that had no such request, with 0, can be told
    // from one that is missing.
    return d ? d->SetIoConfigRequests() : -1;
}

std::vector<std::array<int, 3>> SimDevices::I2cTransfers(std::int64_t serial) const
{
    auto d = Find(serial);
    return d ? d->I2cTransfers() : std::vector<std::array<int, 3>>{};
}

std::vector<SimCardAdapter> SimDevices::CardAdapters() const
{
    std::vector<std::shared_ptr<SimDevice>> devices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that Plugged, which takes the device's own mutex, is called without this one.
        devices = m_devices;
    }
    std::vector<SimCardAdapter> out;
    std::uint32_t place = 0;
    for (const auto& d : devices) {
        const SimDeviceConfig& config = d->Config();
        if (!config.m_FunctionBlocks) continue;
        const bool plugged = d->Plugged();
        for (std::size_t i = 0; i < config.m_Ports.size(); ++i) {
            const SimPortConfig& p = config.m_Ports[i];
            // An adapter stands for a port that has both a MAC and a capture file to play.
            if (!p.m_HasMac || p.m_Input.m_PcapFile.empty()) continue;
            // Counted before the test for being plugged in, so an unplugged card keeps its place
            // and the default addresses of the others do not move. Ports with an address of their
            // own take a place too: when the first has one, the second still gets 10.211.2.1.
            ++place;
            if (!plugged) continue;
            SimCardAdapter a;
            a.m_Serial = config.m_Serial;
            a.m_PortIndex = static_cast<int>(i);
            a.m_Mac = p.m_Mac;
            a.m_LinkUp = p.m_Network.m_LinkUp;
            if (p.m_Network.m_HasHostAddress) {
                a.m_Ipv4 = p.m_Network.m_HostAddress;
                a.m_Prefix = p.m_Network.m_HostPrefix;
            } else {
                // 10.211.1.1/24 for the first such port, 10.211.2.1/24 for the second, ...
                const std::uint32_t host = (10u << 24) + (211u << 16) + (place << 8) + 1u;
                a.m_Ipv4 = {static_cast<std::uint8_t>(host >> 24), static_cast<std::uint8_t>(host >> 16),
                            static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host)};
                a.m_Prefix = 24;
            }
            out.push_back(a);
        }
    }
    return out;
}

bool SimDevices::SetLink(std::int64_t serial, int portIndex, bool up)
{
    auto d = Find(serial);
    // False covers an unknown device as well as a port that is missing or has no IP capability.
    return d && d->SetLink(portIndex, up);
}

std::vector<std::array<std::uint8_t, 5>> SimDevices::Bb2Led(std::int64_t serial) const
{
    auto d = Find(serial);
    return d && d->Bb2() ? d->Bb2()->LastLed() : std::vector<std::array<std::uint8_t, 5>>{};
}

int SimDevices::Bb2Restarts(std::int64_t serial) const
{
    auto d = Find(serial);
    return d && d->Bb2() ? d->Bb2()->Restarts() : 0;
}

std::vector<SimPassedOn> SimDevices::PassedOn(std::int64_t serial) const
{
    auto d = Find(serial);
    return d ? d->PassedOn() : std::vector<SimPassedOn>{};
}

void LoadEnvironmentCatalogueOnce()
{
    static std::once_flag once;
    // Later calls do nothing, and a thread that calls during the first load waits until it is
    // finished.
    std::call_once(once, [] {
        const char* path = std::getenv("QUILLONVIEW_SIMULATED_DEVICES");
        // Without the variable, or with an empty one, there are no simulated devices and no file
        // is watched.
        if (path == nullptr || *path == '\0') return;
        SimCatalogue catalogue;
        std::string error;
        if (SimDevices::ReadCatalogueFile(path, catalogue, error))
            SimDevices::Instance().Install(catalogue);
        else
            std::fprintf(stderr, "simulated devices: %s\n", error.c_str());
        // Started even when the file could not be read, so a catalogue that is put right later is
        // still picked up, through Update.
        SimDevices::Instance().WatchCatalogueFile(path);
    });
}

}  // namespace Platform::Devices
