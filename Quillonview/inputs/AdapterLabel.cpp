#include "Quillonview/inputs/AdapterLabel.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/SourceUrl.h"

namespace {

uint64_t LabelLeadingDecimal(std::u16string_view text)
{
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || value > UINT64_MAX / 10 - 9)
            break;
        value = value * 10 + static_cast<uint64_t>(c - u'0');
    }
    return value;
}

// The icon of a device type in the adapter lists. The per-type table comes with the device
// library's type list; until then every device shows the generic icon.
int32_t DeviceIcon(int32_t /*type*/, int32_t /*variant*/)
{
    return AdapterLabel::kIconNone;
}

// What names a hardware port in the adapter lists: the type with the port's number (also on a
// device with one port, where the port name leaves the number out), the port's kind, and a
// network port's own address when it has one ("ZQA-2180 port 4, IP: 192.168.1.7").
std::u16string PortText(const Adapter::Description& description)
{
    using Hw = Adapter::DescriptionHw;
    const auto* hw = dynamic_cast<const Hw*>(&description);
    std::u16string text = hw != nullptr ? hw->GetPortNameNumbered() : description.GetPortName();
    if (const std::u16string kind = description.GetPortTypeLong(); !kind.empty())
        text += u", " + kind;
    if (hw != nullptr && hw->HasCap(Hw::kCapIp) && hw->m_category != Hw::kNetworkDevice &&
        hw->m_ipAddress != std::array<uint8_t, 4>{}) {
        const auto& ip = hw->m_ipAddress;
        text += FormatWide(u": %d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
    }
    return text;
}

}  // namespace

AdapterLabel::AdapterLabel(std::shared_ptr<Adapter::Description> description, std::u16string_view url)
{
    if (description) {
        SetDescription(std::move(description));
    } else {
        m_url = url;
        NamesFromUrl();
    }
}

AdapterLabel::AdapterLabel(std::u16string_view url) : m_url(url)
{
    NamesFromUrl();
}

void AdapterLabel::SetDescription(std::shared_ptr<Adapter::Description> description)
{
    m_description = std::move(description);
    m_url = m_description ? m_description->GetSourceUrl() : std::u16string();
    NamesFromUrl();
    if (!m_description)
        m_icon = kIconNone;
    else if (m_description->GetKind() == Adapter::kFile)
        m_icon = kIconFile;
    else
        m_icon = DeviceIcon(m_deviceType, m_deviceVariant);
}

void AdapterLabel::NamesFromUrl()
{
    m_modelName.clear();
    m_serialText.clear();
    m_portText.clear();
    m_busText.clear();
    m_deviceType = -1;
    m_deviceVariant = 0;
    std::u16string scheme, host, port, path;
    if (!SourceUrl::Split(m_url, scheme, host, port, path)) {
        m_modelName = u"No adapter";
        m_icon = kIconNone;
        return;
    }
    if (scheme == u"file") {
        m_busText = u"File";
        m_icon = kIconFile;
        return;
    }
    if (scheme != u"hw") {
        m_modelName = u"No adapter";
        m_icon = kIconNone;
        return;
    }
    m_serialText = host;
    m_portText = port;
    // The serial number carries the type: type x 1,000,000 + number; local NICs have serials
    // from 10^10 up; the 4xxx types are variants of the xxx ones.
    const uint64_t serial = LabelLeadingDecimal(host);
    int64_t type = -1;
    if (serial >= 10000000000ull)
        type = 840;
    else if (serial >= 100000000ull) {
        type = static_cast<int64_t>(serial / 1000000);
        if (type >= 4000 && type <= 4999)
            type %= 1000;
    }
    m_deviceType = static_cast<int32_t>(type);
    const int64_t family = type / 100;
    if (type == 840) {
        m_modelName = u"Unknown NIC";
        m_busText = u"NIC";
    } else if (family == 1 || family == 5 || family == 21) {
        m_modelName = u"ZQA-" + WideText::Int64ToText(type);
        m_busText = u"PCIe";
    } else if (family == 2 || family == 3) {
        m_modelName = u"ZQU-" + WideText::Int64ToText(type);
        m_busText = u"USB";
    } else if (family == 31) {
        m_modelName = u"ZQE-" + WideText::Int64ToText(type);
        m_busText = u"IP";
    } else if (family == 32) {
        m_modelName = u"ZQM-" + WideText::Int64ToText(type);
        m_busText = u"PCIe";
    } else {
        m_modelName = WideText::Int64ToText(type);
    }
    m_deviceVariant = type == 2174 ? static_cast<int32_t>(serial / 100000 % 10) : 0;
    m_icon = DeviceIcon(m_deviceType, m_deviceVariant);
}

std::u16string AdapterLabel::GetName() const
{
    if (m_description)
        return m_description->GetPortName();
    if (!m_modelName.empty())
        return m_modelName + u" port " + m_portText;
    return u"adapter \"" + m_url + u"\"";
}

std::u16string AdapterLabel::GetMenuText(int32_t number, bool withState, int32_t /*width*/) const
{
    if (!m_description) {
        std::u16string text = WideText::Int32ToText(number) + u": " + m_modelName + u" port " + m_portText;
        if (withState)
            text += u" - " + m_busText + u" disconnected";
        return text;
    }
    std::u16string text;
    if (number == -2)
        text = u" -  " + m_description->GetTypeName();
    else
        text = WideText::Int32ToText(number == -1 ? 1 : number) + u": " + m_description->GetTypeName();
    if (m_description->GetKind() == Adapter::kFile) {
        // The path is shown whole: shortening it to a pixel width belongs to the view that knows
        // its font.
        const std::u16string path = m_description->GetLocationText();
        text += path.empty() ? std::u16string(u" (No file specified)") : u" (" + path + u")";
    } else {
        text += u" (" + PortText(*m_description);
        // With its state, a network port says the local adapter that serves it, a network device
        // its own address.
        const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(m_description.get());
        if (withState && hw != nullptr) {
            using Hw = Adapter::DescriptionHw;
            std::u16string state;
            if (hw->m_category == Hw::kNetworkDevice)
                state = hw->m_extraText;
            else if (hw->HasCap(Hw::kCapIp))
                state = hw->m_displayName.empty() ? hw->m_extraText : hw->m_displayName;
            // A description made by hand (the local interface) names no serving adapter: no dash
            // with nothing after it.
            if (!state.empty())
                text += u" - " + state;
        }
        text += u")";
    }
    return text;
}
