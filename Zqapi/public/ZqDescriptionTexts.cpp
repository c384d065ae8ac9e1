// Description texts of devices and ports.

#include "Zqapi/public/ZqDescriptionTexts.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Zqapi {

namespace {

// Capability numbers the texts look at.
enum DescriptionCap : std::int32_t {
    kDescCapGenRef = 33, kDescCapInput = 52, kDescCapMonitor = 55, kDescCapOutput = 56, kDescCapVirtual = 82,
    kDescCapAsi = 86, kDescCapAvEnc = 87, kDescCapDemod = 89, kDescCapGpsTime = 90, kDescCapHdmi = 91,
    kDescCapIfAdc = 93, kDescCapIp = 94, kDescCapMod = 95, kDescCapPhaseNoise = 96, kDescCapRs422 = 97,
    kDescCapSdiRx = 98, kDescCapSdi = 99, kDescCapSpi = 100, kDescCapSpi525 = 142, kDescCapSpi625 = 143,
    kDescCapTxAtsc = 148, kDescCapTxDtmb = 153, kDescCapTxDvbS = 155, kDescCapTxDvbS2 = 156, kDescCapTxDvbT = 158,
    kDescCapTxIsdbT = 165, kDescCapTxMh = 167, kDescCapTxQamA = 168, kDescCapTxQamB = 169, kDescCapTxQamC = 170,
    kDescCapRxAtsc = 189, kDescCapRxDtmb = 194, kDescCapRxDvbS = 197, kDescCapRxDvbS2 = 198, kDescCapRxDvbT = 200,
    kDescCapRxIsdbT = 205, kDescCapRxMh = 207, kDescCapRxQamA = 208, kDescCapRxQamB = 209, kDescCapRxQamC = 210,
};

// A small text under construction; long enough for every text these functions make.
struct DescText {
    char m_Chars[96] = {};
    std::size_t m_Len = 0;

    void Append(const char* s) noexcept
    {
        while (*s != '\0' && m_Len + 1 < sizeof m_Chars)
            m_Chars[m_Len++] = *s++;
        m_Chars[m_Len] = '\0';
    }
    template <typename... Args>
    void AppendF(const char* format, Args... args) noexcept
    {
        char part[48];
        std::snprintf(part, sizeof part, format, args...);
        Append(part);
    }
};

ZQAPI_RESULT CopyOut(const DescText& text, char* buffer, std::int32_t size) noexcept
{
    if (size <= 0)
        return ZQAPI_E_BUF_TOO_SMALL;
    if (text.m_Len + 1 > std::size_t(size)) {
        buffer[0] = '\0';
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    std::memcpy(buffer, text.m_Chars, text.m_Len + 1);
    return ZQAPI_OK;
}

void AppendDotted(DescText& t, const std::uint8_t ip[4]) noexcept
{
    t.AppendF("%u.%u.%u.%u", unsigned(ip[0]), unsigned(ip[1]), unsigned(ip[2]), unsigned(ip[3]));
}

// The model name; `port` is the port description when the text is made for a port.
void AppendModelName(DescText& t, const ZqDeviceDesc& d, const ZqPortDesc* port) noexcept
{
    switch (d.m_Category) {
    case ZQAPI_CAT_PCI:
        if (port != nullptr && d.m_TypeNumber == 352 && port->m_Caps.Has(kDescCapTxDvbS2))
            t.Append("ZQA-352S2");
        else if (port != nullptr && d.m_TypeNumber == 357 && port->m_Caps.Has(kDescCapTxDvbT))
            t.Append("ZQA-357T");
        else
            t.AppendF("ZQA-%d", d.m_TypeNumber);
        break;
    case ZQAPI_CAT_USB:
        t.AppendF("ZQU-%d", d.m_TypeNumber);
        break;
    case ZQAPI_CAT_NW:
        // Only the device form tells the matrix-class network devices apart.
        t.AppendF(port == nullptr && d.m_TypeNumber >= 3200 ? "ZQM-%d" : "ZQE-%d", d.m_TypeNumber);
        break;
    case ZQAPI_CAT_NIC:
        if (d.m_SubType == 2) {
            t.Append("Any-Local-IP");
        } else {
            t.Append("Local IP: ");
            AppendDotted(t, d.m_IpAddr);
        }
        return;  // a NIC port has no variants
    default:
        t.Append("???");
        break;
    }
    if (d.m_SubType <= 0)
        return;
    if (d.m_TypeNumber == 4051 && d.m_SubType == 1) {
        t.m_Len = 0;
        t.Append("ZQA-4051-ASI");
        return;
    }
    const char letter[2] = {char(d.m_SubType + 64), '\0'};
    t.Append(letter);
}

void AppendLocation(DescText& t, const ZqDeviceDesc& d) noexcept
{
    if (d.m_Category == ZQAPI_CAT_PCI) {
        t.AppendF(" in slot %d", d.m_SlotNumber);
    } else if (d.m_Category == ZQAPI_CAT_USB) {
        t.AppendF(" at 0x%02X", unsigned(d.m_UsbAddress) & 0xFFu);
    } else if (d.m_Category == ZQAPI_CAT_NW) {
        t.Append(" at ");
        AppendDotted(t, d.m_IpAddr);
    }
}

// dddd.ddd.ddd. The digits are made in a local buffer first, so that a long number never
// reaches a short caller buffer.
ZQAPI_RESULT SerialText(std::int64_t serial, char* buffer, std::int32_t size) noexcept
{
    if (serial < 0) {
        buffer[0] = '\0';
        return ZQAPI_E_INVALID_ARG;
    }
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(serial));
    if (n < 0 || n > 10 || size < 13) {
        buffer[0] = '\0';
        return ZQAPI_E_INVALID_ARG;
    }
    char padded[11];
    std::memset(padded, '0', 10);
    std::memcpy(padded + 10 - n, digits, std::size_t(n));
    std::memcpy(buffer, padded, 4);
    buffer[4] = '.';
    std::memcpy(buffer + 5, padded + 4, 3);
    buffer[8] = '.';
    std::memcpy(buffer + 9, padded + 7, 3);
    buffer[12] = '\0';
    return ZQAPI_OK;
}

bool HasAnyOf(const ZqCapSet& s, std::initializer_list<std::int32_t> caps) noexcept
{
    for (std::int32_t c : caps)
        if (s.Has(c))
            return true;
    return false;
}

// The port's kind, tested rule by rule in this order.
const char* PortKindText(const ZqCapSet& s, bool shortForm) noexcept
{
    const auto pick = [shortForm](const char* longText, const char* shortText) {
        return shortForm ? shortText : longText;
    };
    const ZqCapSet asiSdi = ZqCapSet(kDescCapAsi) | ZqCapSet(kDescCapSdi);
    const ZqCapSet a = s & asiSdi;
    const bool asiOnly = a == ZqCapSet(kDescCapAsi);
    const bool sdiOnly = a == ZqCapSet(kDescCapSdi);
    const bool asiAndSdi = a == asiSdi;
    if (s.IsEmpty())
        return pick("Not available", "N/A");
    if (s.Has(kDescCapMonitor)) {
        if (asiOnly)
            return "ASI Monitor";
        if (asiAndSdi)
            return "ASI/SDI Monitor";
        if (s.Has(kDescCapHdmi))
            return "HDMI Monitor";
        return "Monitor";
    }
    if (s.Has(kDescCapGenRef) &&
        (s.Has(kDescCapVirtual) || !HasAnyOf(s, {kDescCapInput, kDescCapOutput, kDescCapIp})))
        return s.Has(kDescCapVirtual) ? "Internal Reference (Virtual Port)" : "Analog Genlock";
    if (sdiOnly || s.Has(kDescCapSdiRx))
        return "SDI";
    if (asiOnly)
        return pick("DVB-ASI", "ASI");
    if (asiAndSdi)
        return "ASI/SDI";
    if (s.Has(kDescCapSpi)) {
        if (HasAnyOf(s, {kDescCapSpi525, kDescCapSpi625}))
            return "SPI/BT656";
        return pick("DVB-SPI", "SPI");
    }
    if (s.Has(kDescCapIp))
        return "IP";
    if (s.Has(kDescCapMod)) {
        const bool qam = HasAnyOf(s, {kDescCapTxQamA, kDescCapTxQamB, kDescCapTxQamC});
        if (s.Has(kDescCapTxDvbS) && !s.Has(kDescCapTxDvbS2))
            return "DVB-S";
        if (qam && !HasAnyOf(s, {kDescCapTxAtsc, kDescCapTxDtmb, kDescCapTxDvbT, kDescCapTxIsdbT, kDescCapTxMh}))
            return "QAM";
        return pick("Modulator", "MOD");
    }
    if (s.Has(kDescCapDemod)) {
        const bool qam = HasAnyOf(s, {kDescCapRxQamA, kDescCapRxQamB, kDescCapRxQamC});
        if (s.Has(kDescCapRxDvbS) && !s.Has(kDescCapRxDvbS2) && !qam)
            return "DVB-S";
        if (qam && !HasAnyOf(s, {kDescCapRxAtsc, kDescCapRxDtmb, kDescCapRxDvbT, kDescCapRxIsdbT, kDescCapRxMh}))
            return "QAM";
        if (s.Has(kDescCapIfAdc))
            return "ADC";
        return pick("Demodulator", "DEMOD");
    }
    if (s.Has(kDescCapRs422))
        return "RS-422";
    if (s.Has(kDescCapIfAdc))
        return "IF ADC";
    if (s.Has(kDescCapGpsTime))
        return pick("GPS 10MHz/1pps input", "GPS");
    if (s.Has(kDescCapPhaseNoise))
        return pick("Phase noise emulation", "PN");
    if (s.Has(kDescCapHdmi))
        return "HDMI";
    if (s.Has(kDescCapAvEnc))
        return pick("Encoder", "ENC");
    return "???";
}

// Whether the model name alone leaves the port ambiguous.
bool PortNeedsNumber(const ZqPortDesc& p) noexcept
{
    if (p.m_Caps.Has(kDescCapInput) && p.m_Caps.Has(kDescCapOutput))
        return true;
    const ZqDeviceDesc& d = p.m_DeviceDesc;
    if (p.m_Direction == 0)
        return d.m_NumPorts > 1;
    return ((p.m_Direction & ZQAPI_DIR_INPUT) != 0 && d.m_NumInputPorts > 1) ||
           ((p.m_Direction & ZQAPI_DIR_OUTPUT) != 0 && d.m_NumOutputPorts > 1);
}

}  // namespace

ZQAPI_RESULT GetDeviceDescription(const ZqDeviceDesc* desc, std::int32_t kind, char* buffer,
                                  std::int32_t size) noexcept
{
    if (desc == nullptr || buffer == nullptr)
        return ZQAPI_E_INVALID_BUF;
    DescText t;
    switch (kind) {
    case ZQAPI_DEVTXT_MODEL:
        AppendModelName(t, *desc, nullptr);
        break;
    case ZQAPI_DEVTXT_MODEL_LOCATION:
        AppendModelName(t, *desc, nullptr);
        AppendLocation(t, *desc);
        break;
    case ZQAPI_DEVTXT_SERIAL:
        if (size <= 0)
            return ZQAPI_E_BUF_TOO_SMALL;
        return SerialText(desc->m_Serial, buffer, size);
    default:
        break;
    }
    return CopyOut(t, buffer, size);
}

ZQAPI_RESULT GetPortDescription(const ZqPortDesc* desc, std::int32_t kind, char* buffer, std::int32_t size) noexcept
{
    if (desc == nullptr || buffer == nullptr)
        return ZQAPI_E_INVALID_BUF;
    const ZqDeviceDesc& d = desc->m_DeviceDesc;
    DescText t;
    switch (kind) {
    case ZQAPI_PORTTXT_MODEL:
        AppendModelName(t, d, desc);
        break;
    case ZQAPI_PORTTXT_MODEL_PORT:
    case ZQAPI_PORTTXT_MODEL_PORT_ALWAYS:
        AppendModelName(t, d, desc);
        if (kind == ZQAPI_PORTTXT_MODEL_PORT_ALWAYS || PortNeedsNumber(*desc))
            t.AppendF(" port %d", desc->m_Port);
        break;
    case ZQAPI_PORTTXT_MODEL_LOCATION:
        AppendModelName(t, d, desc);
        AppendLocation(t, d);
        break;
    case ZQAPI_PORTTXT_KIND_LONG:
    case ZQAPI_PORTTXT_KIND_SHORT:
        t.Append(PortKindText(desc->m_Caps, kind == ZQAPI_PORTTXT_KIND_SHORT));
        break;
    case ZQAPI_PORTTXT_SERIAL:
        if (size <= 0)
            return ZQAPI_E_BUF_TOO_SMALL;
        return SerialText(d.m_Serial, buffer, size);
    default:
        break;
    }
    return CopyOut(t, buffer, size);
}

ZQAPI_RESULT GetPortDescriptionW(const ZqPortDesc* desc, std::int32_t kind, char16_t* buffer,
                                 std::int32_t size) noexcept
{
    if (desc == nullptr || buffer == nullptr)
        return ZQAPI_E_INVALID_BUF;
    if (size <= 0)
        return ZQAPI_E_BUF_TOO_SMALL;
    // Every text is far shorter than the local buffer, so a larger caller buffer changes nothing.
    char work[128];
    const std::int32_t narrowSize = size < std::int32_t(sizeof work) ? size : std::int32_t(sizeof work);
    const ZQAPI_RESULT r = GetPortDescription(desc, kind, work, narrowSize);
    if (r >= ZQAPI_E) {
        buffer[0] = u'\0';
        return r;
    }
    for (std::int32_t i = 0; i < narrowSize; ++i) {
        buffer[i] = char16_t(static_cast<unsigned char>(work[i]));
        if (work[i] == '\0')
            break;
    }
    return r;
}

}  // namespace Zqapi
