// qv-zqapi describe SERIAL
//     attaches to the second-generation device with the serial number and prints one JSON
//     document: "info" (its information chunks 0 to 3), "listed" (the same read from the section
//     blob of the driver's device list, or {"error": NAME}), "properties" (the descriptor's
//     properties in table order) and "ports", each with "port" (from 1), "functions" (name and
//     the roles of its member blocks, other members by kind and position), "blocks" (role,
//     number, register set and its fields with their named values), "streams", "traits" (kind
//     "flag", "value" or "ranges") and "caps" (the capability names derived from the traits). Texts
//     are the device's bytes, each byte above 0x7E or below 0x20 written as \u00XX. A failed
//     attach prints the result's name on standard error and exits with 1.

#include "tools/zqapi/ZqapiDescribe.h"

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/public/CapabilityTable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace ZqapiTool {

namespace {

using namespace Zqapi;

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be
    // negative, and the %04x below would print them sign-extended, too long for the buffer.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            // Six characters and the terminating zero fit: a backslash, the u and four hex digits.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// An empty list gives [], and an empty text in the list still gives an entry, so positions are
// kept.
std::string JsonTexts(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + JsonText(texts[i]);
    return out + "]";
}

// Takes the widest signed type so that the narrower integers of the descriptor can all pass
// through it, and small ones print as numbers, not as characters.
std::string N(std::int64_t v) { return std::to_string(v); }

// Used for both "info" and "listed", so the two objects have the same keys in the same order and
// can be compared directly. The optional texts are written whatever their flags say, so a reader
// needs flagA and flagB beside them.
std::string InfoJson(const Bb2DeviceInfo& i)
{
    std::string s = "{\"number1\":" + N(i.number1) + ",\"number2\":" + N(i.number2) + ",\"number3\":" + N(i.number3) +
                    ",\"version\":[" + N(i.versionMajor) + "," + N(i.versionMinor) + "," + N(i.versionMicro) + "]" +
                    ",\"number4\":" + N(i.number4) + ",\"text1\":" + JsonText(i.text1) + ",\"text2\":" + JsonText(i.text2) +
                    ",\"text3\":" + JsonText(i.text3) + ",\"textList1\":" + JsonTexts(i.textList1) +
                    ",\"number5\":" + N(i.number5) + ",\"flagA\":" + (i.flagA ? "true" : "false") +
                    ",\"optText1\":" + JsonText(i.optText1) + ",\"flagB\":" + (i.flagB ? "true" : "false") +
                    ",\"optText2\":" + JsonText(i.optText2) + ",\"textList2\":" + JsonTexts(i.textList2) + ",\"history\":[";
    for (std::size_t h = 0; h < i.history.size(); ++h) {
        const auto& e = i.history[h];
        // The std::string around the separator is needed: without it two character pointers would
        // be added, which does not compile. The same form recurs below wherever a literal follows
        // the comma.
        s += std::string(h ? "," : "") + "{\"number\":" + N(e.number) + ",\"year\":" + N(e.year) + ",\"month\":" + N(e.month) +
             ",\"day\":" + N(e.day) + ",\"hour\":" + N(e.hour) + ",\"minute\":" + N(e.minute) + ",\"notes\":[";
        for (std::size_t n = 0; n < e.notes.size(); ++n)
            s += std::string(n ? "," : "") + "{\"kind\":" + N(e.notes[n].kind) + ",\"text1\":" + JsonText(e.notes[n].text1) +
                 ",\"text2\":" + JsonText(e.notes[n].text2) + "}";
        s += "]}";
    }
    return s + "]}";
}

std::string PropertiesJson(const Bb2DeviceDescriptor& d)
{
    std::string s = "[";
    for (std::size_t i = 0; i < d.properties.size(); ++i) {
        const auto& p = d.properties[i];
        // One flag decides both the "type" word and whether the value is quoted. Every value type
        // other than Text is written as an integer.
        const bool text = p.valueType == Bb2ValueType::Text;
        s += std::string(i ? "," : "") + "{\"name\":" + JsonText(p.name) + ",\"scope\":" + N(p.scope) +
             ",\"index\":" + N(p.index) + ",\"type\":" + (text ? "\"text\"" : "\"int\"") +
             ",\"value\":" + (text ? JsonText(p.textValue) : N(p.intValue)) + "}";
    }
    return s + "]";
}

// Lists the fields of one register set by scanning the whole field table. Blocks that share a
// register set each get the full list again.
std::string FieldsJson(const Bb2DeviceDescriptor& d, std::int32_t registerSet)
{
    std::string s = "[";
    // The comma depends on a flag, not on the index, because fields of other sets are skipped: if
    // the first match is at index 5, it must still have no comma before it.
    bool first = true;
    for (const auto& f : d.regFields) {
        if (f.registerSetId != registerSet) continue;
        s += std::string(first ? "" : ",") + "{\"name\":" + JsonText(f.name) + ",\"accessKind\":" + N(f.accessKind) +
             ",\"mode\":" + N(f.mode) + ",\"flag\":" + (f.flag ? "true" : "false") + ",\"kind\":" + N(f.kind) +
             ",\"unit\":" + N(f.unit) + ",\"valueSet\":" + N(f.valueSetId) + ",\"values\":[";
        first = false;
        const auto group = d.valuesBySet.find(f.valueSetId);
        // A set id of -1 means the field has no named values. That, and an id with no entry in the
        // map, both leave "values" as an empty array.
        if (f.valueSetId != -1 && group != d.valuesBySet.end())
            for (std::size_t v = 0; v < group->second.size(); ++v)
                s += std::string(v ? "," : "") + "{\"name\":" + JsonText(group->second[v].name) +
                     ",\"text1\":" + JsonText(group->second[v].text1) + ",\"value\":" + N(group->second[v].value) + "}";
        s += "]}";
    }
    return s + "]";
}

// Builds one port's object by filtering the descriptor's device-wide tables on the port number,
// which counts from 1. The flag for the first entry is set again before each list, or a list would
// open with a comma.
std::string PortJson(const ZqBb2Device& device, std::int32_t port)
{
    const Bb2DeviceDescriptor& d = device.GetBb2Descriptor();
    std::string s = "{\"port\":" + N(port) + ",\"functions\":[";
    bool first = true;
    for (std::size_t f = 0; f < d.functions.size(); ++f) {
        if (d.functions[f].port != port) continue;
        std::vector<std::string> roles;
        std::string others;
        // Members are keyed by the function's position in the whole table, not by its position
        // among this port's functions, so the loop must count skipped functions too.
        const auto members = d.membersByFunction.find(static_cast<std::int32_t>(f));
        if (members != d.membersByFunction.end())
            for (const auto& m : members->second) {
                // Kind 0 holds an index into the block table. The sign is tested before the cast,
                // as a negative index would turn into a huge one. A kind 0 member outside the
                // table is not dropped but goes to "members" with its raw numbers.
                if (m.memberKind == 0 && m.member >= 0 && static_cast<std::size_t>(m.member) < d.blocks.size())
                    roles.push_back(d.blocks[static_cast<std::size_t>(m.member)].role);
                else
                    others += std::string(others.empty() ? "" : ",") + "{\"kind\":" + N(m.memberKind) +
                              ",\"member\":" + N(m.member) + "}";
            }
        s += std::string(first ? "" : ",") + "{\"name\":" + JsonText(d.functions[f].name) +
             ",\"blocks\":" + JsonTexts(roles) + ",\"members\":[" + others + "]}";
        first = false;
    }
    s += "],\"blocks\":[";
    first = true;
    for (const auto& b : d.blocks) {
        if (b.port != port) continue;
        s += std::string(first ? "" : ",") + "{\"role\":" + JsonText(b.role) + ",\"number\":" + N(b.number) +
             ",\"registerSet\":" + N(b.registerSetId) + ",\"texts\":" + JsonTexts({b.text1, b.text2, b.text3}) +
             ",\"fields\":" + FieldsJson(d, b.registerSetId) + "}";
        first = false;
    }
    s += "],\"streams\":[";
    first = true;
    for (const auto& st : d.streams) {
        if (st.owner != port) continue;
        s += std::string(first ? "" : ",") + "{\"name\":" + JsonText(st.name) + ",\"kind\":" + N(st.kind) + "}";
        first = false;
    }
    s += "],\"traits\":[";
    first = true;
    for (const auto& t : d.traits) {
        if (t.port != port) continue;
        s += std::string(first ? "" : ",") + "{\"name\":" + JsonText(t.name);
        if (t.kind == Bb2TraitKind::Value) {
            s += ",\"kind\":\"value\",\"value\":" + N(t.value);
        } else if (t.kind == Bb2TraitKind::Ranges) {
            s += ",\"kind\":\"ranges\",\"ranges\":[";
            for (std::size_t r = 0; r < t.ranges.size(); ++r)
                s += std::string(r ? "," : "") + "[" + N(t.ranges[r].low) + "," + N(t.ranges[r].high) + "]";
            s += "]";
        } else {
            // Any trait that is neither a value nor ranges ends here and carries no data beyond
            // its name.
            s += ",\"kind\":\"flag\"";
        }
        s += "}";
        first = false;
    }
    s += "],\"caps\":[";
    // GetPortCaps counts ports from 0, the descriptor from 1: port 1 here asks for index 0.
    const ZqCapSet caps = device.GetPortCaps(port - 1);
    first = true;
    for (int n = 0; n < kCapabilityCount; ++n) {
        // The capability number is also the index into the table. Numbers without a name there are
        // left out, even when the port has them.
        if (!caps.Has(n) || CapabilityTable[static_cast<std::size_t>(n)].m_Name == nullptr) continue;
        s += std::string(first ? "" : ",") + JsonText(CapabilityTable[static_cast<std::size_t>(n)].m_Name);
        first = false;
    }
    return s + "]}";
}

}  // namespace

// Exits with 2 for a bad command line and 1 when the device cannot be opened. In both cases
// nothing has been written to standard output.
int Describe(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qv-zqapi describe SERIAL\n");
        return 2;
    }
    // strtoll reports overflow only through errno and does not clear it on success, so it is
    // cleared first.
    errno = 0;
    char* end = nullptr;
    const long long serial = std::strtoll(argv[2], &end, 10);
    // The whole argument must be a decimal number: an empty one leaves end at its start, and "12a"
    // or "0x10" leaves characters over.
    if (errno != 0 || end == argv[2] || *end != '\0') {
        std::fprintf(stderr, "qv-zqapi describe: \"%s\" is no serial number\n", argv[2]);
        return 2;
    }
    ZqBb2Device* opened = nullptr;
    const ZQAPI_RESULT r = OpenBb2BySerial(serial, opened);
    // Takes ownership before the result is looked at, so the device is freed on every return
    // below.
    std::unique_ptr<ZqBb2Device> device(opened);
    if (ZqFailed(r) || !device) {
        // A success without a device would print a success name, so it is reported as no such
        // device.
        std::fprintf(stderr, "%s\n", ZqResultToString(ZqFailed(r) ? r : ZQAPI_E_NO_SUCH_DEVICE));
        return 1;
    }
    // The same chunks once more, from the section blob of the driver's device list.
    Bb2DeviceInfo fromList;
    const ZQAPI_RESULT listedResult = device->ReadDeviceInfo(0, fromList);
    // A failed second read does not end the command: the error's name takes the place of the
    // object and the rest is still printed.
    const std::string listed = ZqSuccess(listedResult)
                                   ? InfoJson(fromList)
                                   : "{\"error\":" + JsonText(ZqResultToString(listedResult)) + "}";
    std::string out = "{\"serial\":" + N(device->GetSerialNumber()) + ",\"type\":" + N(device->GetTypeNumber()) +
                      ",\"info\":" + InfoJson(device->GetInfo()) + ",\"listed\":" + listed +
                      ",\"properties\":" + PropertiesJson(device->GetBb2Descriptor()) + ",\"ports\":[";
    for (std::int32_t p = 1; p <= device->NumPorts(); ++p) out += (p > 1 ? "," : "") + PortJson(*device, p);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace ZqapiTool
