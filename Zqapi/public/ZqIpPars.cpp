#include "Zqapi/public/ZqIpPars.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Zqapi {

ZqIpPars::ZqIpPars()
{
    std::memset(this, 0, sizeof *this);
}

void ZqIpParsInt::Clear()
{
    std::memset(m_Ip, 0, sizeof m_Ip);
    m_Port = 0;
    std::memset(m_SrcSlot, 0, sizeof m_SrcSlot);
    m_SrcFlt.clear();
    m_VlanId = m_VlanAux = 0;
    std::memset(m_Ip2, 0, sizeof m_Ip2);
    m_Port2 = 0;
    std::memset(m_SrcSlot2, 0, sizeof m_SrcSlot2);
    m_SrcFlt2.clear();
    m_VlanId2 = m_VlanAux2 = 0;
    m_MulticastTtl = m_NumTpPerIp = m_Protocol = m_DiffServ = 0;
    m_FecMode = m_FecNumRows = m_FecNumCols = 0;
    m_Flags = m_Mode = 0;
    std::memset(m_VideoPars, 0, sizeof m_VideoPars);
}

namespace {

void AddSource(std::vector<ZqIpSrcFlt>& list, bool ipv6, const std::uint8_t* ip, std::uint16_t port)
{
    if (IsIpAddressZero(ipv6, ip) && port == 0) return;
    ZqIpSrcFlt entry{};
    std::memcpy(entry.m_SrcFltIp, ip, ipv6 ? 16 : 4);
    entry.m_SrcFltPort = port;
    list.push_back(entry);
}

void FirstSource(const std::vector<ZqIpSrcFlt>& list, std::uint8_t* ip, std::uint16_t& port)
{
    if (list.empty()) {
        std::memset(ip, 0, 16);
        port = 0;
    } else {
        std::memcpy(ip, list.front().m_SrcFltIp, 16);
        port = list.front().m_SrcFltPort;
    }
}

// The fields both records hold alike; only their source filters differ.
template <class To, class From>
void CopyCommonIpFields(To& t, const From& p)
{
    std::memcpy(t.m_Ip, p.m_Ip, 16);
    t.m_Port = p.m_Port;
    t.m_VlanId = p.m_VlanId;
    t.m_VlanAux = p.m_VlanAux;
    std::memcpy(t.m_Ip2, p.m_Ip2, 16);
    t.m_Port2 = p.m_Port2;
    t.m_VlanId2 = p.m_VlanId2;
    t.m_VlanAux2 = p.m_VlanAux2;
    t.m_MulticastTtl = p.m_MulticastTtl;
    t.m_NumTpPerIp = p.m_NumTpPerIp;
    t.m_Protocol = p.m_Protocol;
    t.m_DiffServ = p.m_DiffServ;
    t.m_FecMode = p.m_FecMode;
    t.m_FecNumRows = p.m_FecNumRows;
    t.m_FecNumCols = p.m_FecNumCols;
    t.m_Flags = p.m_Flags;
    t.m_Mode = p.m_Mode;
    CopyIpParsVideoRecord(t.m_VideoPars, p.m_VideoPars);
}

}  // namespace

void ZqIpParsInt::FromIpPars(const ZqIpPars& p)
{
    CopyCommonIpFields(*this, p);
    std::memset(m_SrcSlot, 0, sizeof m_SrcSlot);
    std::memset(m_SrcSlot2, 0, sizeof m_SrcSlot2);
    m_SrcFlt.clear();
    m_SrcFlt2.clear();
    bool ipv6 = (m_Flags & ZQIP_FLAG_IPV6) != 0;
    AddSource(m_SrcFlt, ipv6, p.m_SrcFltIp, p.m_SrcFltPort);
    AddSource(m_SrcFlt2, ipv6, p.m_SrcFltIp2, p.m_SrcFltPort2);
}

void ZqIpPars::FromIpParsInt(const ZqIpParsInt& p)
{
    CopyCommonIpFields(*this, p);
    FirstSource(p.m_SrcFlt, m_SrcFltIp, m_SrcFltPort);
    FirstSource(p.m_SrcFlt2, m_SrcFltIp2, m_SrcFltPort2);
}

void CopyIpParsVideoRecord(std::int32_t (&destination)[4], const std::int32_t (&source)[4])
{
    std::memmove(destination, source, sizeof destination);
}

void CopyIpV6Address(const std::uint8_t* source, std::uint8_t* destination)
{
    std::memmove(destination, source, 16);
}

void CopyIpV4Address(const std::uint8_t* address, std::uint8_t* out4)
{
    std::memmove(out4, address, 4);
}

bool EqualIpV4Address(const std::uint8_t* a4, const std::uint8_t* address)
{
    return std::memcmp(a4, address, 4) == 0;
}

bool IsIpAddressZero(bool ipv6, const std::uint8_t* address)
{
    return std::all_of(address, address + (ipv6 ? 16 : 4), [](std::uint8_t b) { return b == 0; });
}

bool IsIpV4Multicast(const std::uint8_t* a) { return a[0] >= 224 && a[0] <= 239; }
bool IsIpV4SourceSpecific(const std::uint8_t* a) { return a[0] == 232; }
bool IsIpV4Loopback(const std::uint8_t* a) { return a[0] == 127 && a[1] == 0 && a[2] == 0 && a[3] == 1; }
bool IsIpV6Multicast(const std::uint8_t* a) { return a[0] == 0xFF; }
bool IsIpV6SourceSpecific(const std::uint8_t* a) { return a[0] == 0xFF && (a[1] >> 4) == 3; }
bool IsIpV6LinkLocal(const std::uint8_t* a) { return a[0] == 0xFE && a[1] >= 0x80 && a[1] <= 0xBF; }
bool IsIpV6UniqueLocal(const std::uint8_t* a) { return a[0] == 0xFC || a[0] == 0xFD; }

bool IsIpV6Loopback(const std::uint8_t* a)
{
    return IsIpAddressZero(false, a) && IsIpAddressZero(false, a + 4) && IsIpAddressZero(false, a + 8) &&
           a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] == 1;
}

bool IpV4MaskCovers(const std::uint8_t* address, const std::uint8_t* mask)
{
    for (int i = 0; i < 4; ++i)
        if ((address[i] | mask[i]) != 0xFF) return false;
    return true;
}

bool IsMacBroadcast(const std::uint8_t* mac)
{
    return std::all_of(mac, mac + 6, [](std::uint8_t b) { return b == 0xFF; });
}

bool IpV6AddressMatches(const std::uint8_t* candidate, const std::uint8_t* wanted, const std::uint8_t* mask)
{
    if (IsIpAddressZero(true, wanted)) {
        return !(IsIpV6LinkLocal(candidate) || IsIpV6Loopback(candidate) || IsIpV6Multicast(candidate) ||
                 IsIpV6UniqueLocal(candidate));
    }
    if (mask == nullptr) return candidate[0] == wanted[0] && candidate[1] == wanted[1];
    for (int i = 0; i < 16; ++i)
        if ((candidate[i] & mask[i]) != (wanted[i] & mask[i])) return false;
    return true;
}

namespace {

// One dotted value: decimal, 0x-hexadecimal or 0-octal, at most 255.
bool ParseByteValue(const std::string& s, std::uint8_t& out)
{
    if (s.empty()) return false;
    unsigned base = 10;
    std::size_t i = 0;
    if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
        if (i == s.size()) return false;
    } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        i = 1;
    }
    unsigned value = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (d >= base) return false;
        value = value * base + d;
        if (value > 255) return false;
    }
    out = static_cast<std::uint8_t>(value);
    return true;
}

std::vector<std::string> Split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

bool ParseDotted(const std::string& s, std::size_t count, std::uint8_t* out)
{
    std::vector<std::string> parts = Split(s, '.');
    if (parts.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!ParseByteValue(parts[i], out[i])) return false;
    return true;
}

bool ParseHexGroup(const std::string& s, std::uint16_t& out)
{
    if (s.empty() || s.size() > 4) return false;
    unsigned value = 0;
    for (char c : s) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        value = value * 16 + d;
    }
    out = static_cast<std::uint16_t>(value);
    return true;
}

// Groups of one side of "::" (or of the whole text); a trailing empty group is allowed only
// where the text ends in a single colon.
bool ParseGroups(const std::string& s, bool endsText, std::vector<std::uint16_t>& groups)
{
    if (s.empty()) return true;
    std::vector<std::string> parts = Split(s, ':');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::uint16_t g = 0;
        if (parts[i].empty() && i + 1 == parts.size() && i > 0 && endsText) {
            groups.push_back(0);
            continue;
        }
        if (!ParseHexGroup(parts[i], g)) return false;
        groups.push_back(g);
    }
    return true;
}

}  // namespace

bool ParseIpV6Text(const wchar_t* text, std::uint8_t* out16)
{
    if (text == nullptr || out16 == nullptr) return false;
    std::string s;
    for (const wchar_t* p = text; *p != 0; ++p) {
        if (*p <= 0x20 || *p >= 0x7F || s.size() > 128) return false;
        s += static_cast<char>(*p);
    }
    std::size_t colons = static_cast<std::size_t>(std::count(s.begin(), s.end(), ':'));
    std::uint8_t bytes[16] = {};
    if (colons == 0) {
        if (!ParseDotted(s, 16, bytes)) return false;
        std::memcpy(out16, bytes, 16);
        return true;
    }
    // Eight colons occur only where "::" opens or closes a full address; the group count below
    // refuses every other text with that many.
    if (colons < 2 || colons > 8) return false;

    // A dotted IPv4 tail gives the last two groups.
    std::vector<std::uint16_t> tail;
    std::string hexPart = s;
    std::size_t lastColon = s.rfind(':');
    if (s.find('.', lastColon) != std::string::npos) {
        if (colons > 7) return false;
        std::uint8_t v4[4];
        if (!ParseDotted(s.substr(lastColon + 1), 4, v4)) return false;
        tail = {static_cast<std::uint16_t>(v4[0] << 8 | v4[1]), static_cast<std::uint16_t>(v4[2] << 8 | v4[3])};
        hexPart = s.substr(0, lastColon + 1);
        // "a:b:" before the tail: the colon belongs to the tail, unless it closes a "::".
        if (hexPart.size() >= 2 && hexPart.compare(hexPart.size() - 2, 2, "::") == 0) {
        } else {
            hexPart.pop_back();
            if (hexPart.empty()) return false;
        }
    }

    std::vector<std::uint16_t> left;
    std::vector<std::uint16_t> right;
    std::size_t gap = hexPart.find("::");
    bool hasGap = gap != std::string::npos;
    if (hasGap) {
        if (hexPart.find("::", gap + 1) != std::string::npos) return false;
        if (!ParseGroups(hexPart.substr(0, gap), false, left)) return false;
        if (!ParseGroups(hexPart.substr(gap + 2), tail.empty(), right)) return false;
    } else {
        if (!ParseGroups(hexPart, tail.empty(), left)) return false;
    }
    right.insert(right.end(), tail.begin(), tail.end());
    std::size_t explicitGroups = left.size() + right.size();
    if (hasGap ? explicitGroups > 7 : explicitGroups != 8) return false;
    std::vector<std::uint16_t> groups = left;
    groups.resize(8 - right.size(), 0);
    groups.insert(groups.end(), right.begin(), right.end());
    for (int i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(groups[static_cast<std::size_t>(i)] >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(groups[static_cast<std::size_t>(i)] & 0xFF);
    }
    std::memcpy(out16, bytes, 16);
    return true;
}

bool IpPrefixToMask(bool ipv6, int prefix, std::uint8_t* out)
{
    const int width = ipv6 ? 128 : 32;
    prefix = std::clamp(prefix, 0, width);
    for (int i = 0; i < width / 8; ++i) {
        int bits = std::clamp(prefix - 8 * i, 0, 8);
        out[i] = static_cast<std::uint8_t>(0xFF00u >> bits);
    }
    return true;
}

}  // namespace Zqapi
