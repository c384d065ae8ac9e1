#include "Quillonview/app/InputParameters.h"

#include "Quillonview/app/InputSelection.h"
#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <algorithm>
#include <cstring>

namespace {

// The tuning record carries addresses as their four bytes in network byte order.
Ipv4Address AddressOf(uint32_t value)
{
    Ipv4Address a{};
    std::memcpy(a.data(), &value, 4);
    return a;
}

bool IsUnset(const IpEndpoint& endpoint)
{
    return endpoint.m_address == Ipv4Address{};
}

// What the input side found in the open file (a capture's flow, an ATSC 3.0 file's address);
// the record stays in its default state without a control thread.
InputParamsRecord AskTheInput(IMessageHandler* control)
{
    InputParamsRecord answer;
    if (control != nullptr)
        control->Send(WM_APP_ADAPTER_COMMAND, 0, AsParam(&answer));
    return answer;
}

void FillEndpoint(const IpEndpoint& e, uint32_t& destination, uint32_t& source, int32_t& port)
{
    destination = Ipv4AddressValue(e.m_address);
    source = e.m_hasSource ? Ipv4AddressValue(e.m_sourceAddress) : 0;
    port = e.m_port;
}

void FillAtsc3Ip(const Atsc3IpFields& f, int32_t appKind, IpParams& ip)
{
    FillEndpoint(f.m_address, ip.destination, ip.source, ip.port);
    if (f.m_address.m_protocol < 2)
        ip.protocol = f.m_address.m_protocol;
    ip.ipMode = 0;
    ip.atsc3InputMode = f.m_layer;
    ip.stltpBandwidth = f.m_stltpBandwidth;
    ip.ttaFlag = appKind == 6 ? 1 : 0;
}

}  // namespace

// ---- following an opened input ----------------------------------------------------------------

void InputParameters::Follow(CQvxOptions& options, const Opened& opened, GuiParamsT2Mi& t2mi, IMessageHandler* control)
{
    // The source's own settings, under the kind it now runs as.
    if (!opened.source.empty())
        options.SelectDevice(opened.source, opened.kind);
    DeviceSettings& device = options.GetDeviceSettings();
    device.standard = opened.kind;

    // A new record for the adapter and kind, with the values stored for the source.
    m_params.reset();
    m_adapter = opened.adapter;
    m_params = CreateGuiParams(m_adapter.get(), opened.kind);
    if (m_params) {
        m_params->LoadSettings(device.hw);
        // A network address opened as the source is the address received: stored values of an
        // earlier run must not tune the input elsewhere.
        if (auto* ip = dynamic_cast<GuiParamsIp*>(m_params.get());
            ip != nullptr && m_params->Kind() == GuiParams::kIp && AdapterNetwork::IsNetworkUrl(opened.source))
            IpEndpoint::Parse(opened.source, ip->m_address);
    }

    // Another source, or a kind without T2-MI: nothing of the old T2-MI choice applies.
    if (opened.changed || opened.kind > 3) {
        t2mi.decode = false;
        t2mi.pid = -1;
        t2mi.bandwidth = -1;
        t2mi.plp = -1;
        t2mi.found = false;
        t2mi.pids.clear();
        t2mi.plps.clear();
        options.t2miEnabled = false;
    }

    if (!m_params)
        return;
    switch (m_params->Kind()) {
    case GuiParams::kOtt: {
        auto& ott = static_cast<GuiParamsOtt&>(*m_params);
        ott.m_address = IpEndpoint();
        if (!options.recentOtt.empty())
            IpEndpoint::Parse(options.recentOtt.front(), ott.m_address);
        break;
    }
    case GuiParams::kAtsc3File: {
        auto& file = static_cast<GuiParamsAtsc3File&>(*m_params);
        const InputParamsRecord answer = AskTheInput(control);
        const std::u16string text = u"Udp://" + IpAddressToString(AddressOf(answer.ip.destination)) + u":" +
                                    WideText::Int32ToText(answer.ip.port);
        IpEndpoint::Parse(text, file.m_address);
        file.m_layer = answer.ip.atsc3InputMode;
        if (file.m_layer >= 0 && file.m_layer <= 2)
            file.SaveSettings(device.hw);
        break;
    }
    case GuiParams::kPcap: {
        auto& capture = static_cast<GuiParamsPcap&>(*m_params);
        const InputParamsRecord answer = AskTheInput(control);
        if (!IsUnset(answer.pcap.endpoint)) {
            capture.m_address = answer.pcap.endpoint;
            capture.m_depiSession = int32_t(answer.pcap.sessionId);
        } else {
            // Nothing found in the capture: the flow chosen last time.
            capture.m_address = IpEndpoint();
            if (!options.recentPcap.empty())
                IpEndpoint::Parse(options.recentPcap.front(), capture.m_address);
            capture.m_depiSession = 0;
        }
        break;
    }
    default:
        break;
    }
}

// ---- the tuning record ------------------------------------------------------------------------

bool InputParameters::MakeTuningRecord(const GuiParams& params, int32_t appKind, InputParamsRecord& record)
{
    record = InputParamsRecord();
    switch (params.Kind()) {
    case GuiParams::kRf:
    case GuiParams::kDabRf: {
        const auto& p = static_cast<const GuiParamsRf&>(params);
        RfParams& rf = record.rf;
        record.kind = InputParamsRecord::kRf;
        rf.standard = p.m_standard;
        rf.constellation = p.m_constellation;
        rf.frequency = int64_t(p.m_frequency * 1e6);
        rf.bandwidth = p.m_bandwidth;
        rf.isdbtSegments = p.m_segments;
        rf.isdbtSubChannel = p.m_subChannel;
        rf.symbolRate = int32_t(p.m_symbolRate * 1e6);
        rf.symbolRateAuto = p.m_symbolRateDetection ? 1 : 0;
        rf.antennaPower = p.m_antennaPower ? 1 : 0;
        rf.isi = p.m_plpId;
        rf.plp = p.m_plpId;
        rf.spectralInversion = p.m_spectralInversion;
        rf.lnbEnable = p.m_lnb & 1;
        rf.lnbHorizontal = (p.m_lnb >> 1) & 1;
        rf.lnbTone = (p.m_lnb >> 2) & 1;
        return true;
    }
    case GuiParams::kIp:
    case GuiParams::kSmpte2110: {
        const auto& p = static_cast<const GuiParamsIp&>(params);
        IpParams& ip = record.ip;
        record.kind = InputParamsRecord::kIp;
        FillEndpoint(p.m_address, ip.destination, ip.source, ip.port);
        ip.protocol = p.m_address.m_protocol;
        ip.ipMode = p.m_ipMode;
        ip.vlanId = p.m_vlanId;
        ip.extra = p.m_vlanId >= 0 ? 1 : 0;
        // The second stream: a seamless pair, or the audio of SMPTE ST 2110.
        if (p.m_ipMode == 2 || params.Kind() == GuiParams::kSmpte2110) {
            FillEndpoint(p.m_address2, ip.destination2, ip.source2, ip.port2);
            ip.vlanId2 = p.m_vlanId2;
        } else {
            ip.destination2 = 0;
            ip.port2 = 0;
            ip.vlanId2 = -1;
        }
        return true;
    }
    case GuiParams::kFile:
        record.kind = InputParamsRecord::kFile;
        return true;
    case GuiParams::kAtsc3Rf: {
        const auto& p = static_cast<const GuiParamsAtsc3Rf&>(params);
        record.kind = InputParamsRecord::kRf;
        record.rf.standard = 0;
        record.rf.constellation = 9;
        record.rf.frequency = int64_t(p.m_frequency * 1e6);
        record.rf.bandwidth = p.m_bandwidth;
        record.rf.spectralInversion = p.m_spectralInversion;
        record.rf.ttaFlag = appKind == 6 ? 1 : 0;
        record.ip.atsc3InputMode = 0;
        return true;
    }
    case GuiParams::kAtsc3Ip:
        record.kind = InputParamsRecord::kIp;
        FillAtsc3Ip(static_cast<const GuiParamsAtsc3Ip&>(params), appKind, record.ip);
        return true;
    case GuiParams::kAtsc3File:
        record.kind = InputParamsRecord::kFile;
        FillAtsc3Ip(static_cast<const GuiParamsAtsc3File&>(params), appKind, record.ip);
        return true;
    case GuiParams::kPcap: {
        const auto& p = static_cast<const GuiParamsPcap&>(params);
        record.kind = InputParamsRecord::kCapture;
        record.pcap.endpoint = p.m_address;
        record.pcap.sessionId = uint32_t(p.m_depiSession);
        return true;
    }
    default:
        return false;
    }
}

// ---- sending ----------------------------------------------------------------------------------

InputParameters::SendResult InputParameters::Send(CQvxOptions& options, int32_t appKind, IMessageHandler* control)
{
    SendResult r;
    if (!m_params || !m_params->IsValid())
        return r;
    DeviceSettings& device = options.GetDeviceSettings();
    const int32_t kind = m_params->Kind();
    if (kind == GuiParams::kOtt) {
        // The OTT address is not tuned: the OTT input takes it when it opens. An address never
        // typed (the defaults of an empty history) is no URL and stays out of the history.
        const IpEndpoint& address = static_cast<const GuiParamsOtt&>(*m_params).m_address;
        if (!address.m_text.empty())
            options.AddRecentOtt(address.GetUrl());
        m_params->SaveSettings(device.hw);
        r.answer = true;
        return r;
    }
    InputParamsRecord record;
    if (!MakeTuningRecord(*m_params, appKind, record))
        return r;
    const int32_t result = control != nullptr ? control->Send(WM_APP_SET_TUNING, 0, AsParam(&record)) : -1;
    r.sent = control != nullptr;
    r.accepted = result == 0;
    r.answer = r.accepted;
    switch (kind) {
    case GuiParams::kRf:
    case GuiParams::kDabRf: {
        // What the receiver can report comes back also with a refusal.
        auto& rf = static_cast<GuiParamsRf&>(*m_params);
        if (r.sent) {
            rf.m_levelFlag = record.rf.rfLevelAvailable;
            rf.m_merFlag = record.rf.merAvailable;
            r.showTabs = true;
        }
        r.resetAnalysis = r.accepted;
        break;
    }
    case GuiParams::kAtsc3Rf: {
        // What the receiver can report comes back also with a refusal.
        auto& rf = static_cast<GuiParamsAtsc3Rf&>(*m_params);
        if (r.sent) {
            rf.m_levelFlag = record.rf.rfLevelAvailable;
            rf.m_merFlag = record.rf.merAvailable;
        }
        if (r.accepted || !r.sent)
            rf.m_sent = true;
        r.resetAnalysis = r.accepted;
        break;
    }
    case GuiParams::kIp:
        if (r.accepted) {
            const auto& ip = static_cast<const GuiParamsIp&>(*m_params);
            options.AddRecentIp(ip.m_address.GetUrl(), 0);
            if (ip.m_ipMode == 2)
                options.AddRecentIp(ip.m_address2.GetUrl(), 1);
        }
        break;
    case GuiParams::kSmpte2110:
        if (r.accepted) {
            const auto& ip = static_cast<const GuiParamsIp&>(*m_params);
            options.AddRecentSmpte2110(ip.m_address.GetUrl(), 0);
            options.AddRecentSmpte2110(ip.m_address2.GetUrl(), 1);
        }
        break;
    case GuiParams::kFile:
        // The file's record carries no value the analysis depends on, and the open that it
        // follows started a fresh analysis already: a reset now would come after the first
        // bytes were analysed and throw away what a file sends once at its start (its PAT).
        break;
    case GuiParams::kAtsc3Ip:
    case GuiParams::kAtsc3File:
        if (r.accepted)
            options.AddRecentAtsc3(dynamic_cast<const Atsc3IpFields&>(*m_params).m_address.GetUrl());
        r.resetAnalysis = r.accepted;
        break;
    case GuiParams::kPcap: {
        // The flow replayed goes to the front of the capture flows; a capture is always
        // reported as taken, whatever the input side said.
        const auto& capture = static_cast<const GuiParamsPcap&>(*m_params);
        if (r.accepted && !IsUnset(capture.m_address))
            options.AddRecentPcap(capture.m_address.GetUrl());
        r.answer = true;
        break;
    }
    default:
        break;
    }
    if (r.accepted)
        m_params->SaveSettings(device.hw);
    return r;
}

// ---- the source of a new kind ----------------------------------------------------------------

std::u16string InputParameters::SourceForKind(const CQvxOptions& options, int32_t current, int32_t kind,
                                              uint32_t adapterModes, const std::u16string& source)
{
    if (current == 4 && kind != 4) {
        const DeviceSettings* newest = nullptr;
        for (const auto& [key, device] : options.m_deviceSettings)
            if (InputSelection::SameFamily(device.standard, kind) && (newest == nullptr || device.lastUsed > newest->lastUsed))
                newest = &device;
        return newest != nullptr ? newest->sourceUrl : std::u16string();
    }
    if (kind >= 0 && kind < 32 && (adapterModes >> kind & 1) != 0)
        return source;
    return {};
}

// ---- recent files -----------------------------------------------------------------------------

std::vector<std::u16string> InputParameters::RecentFiles(const CQvxOptions& options, int32_t kind, size_t limit)
{
    std::vector<std::pair<int64_t, std::u16string>> found;
    for (const auto& [key, device] : options.m_deviceSettings) {
        std::u16string path;
        if (!InputSelection::SameFamily(device.standard, kind) || !SourceUrl::GetFilePath(device.sourceUrl, path) ||
            path.empty())
            continue;
        found.emplace_back(device.lastUsed, std::move(path));
    }
    // Newest first; on a tie the order of the keys.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::u16string> paths;
    for (auto& [time, path] : found) {
        if (paths.size() >= limit)
            break;
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(std::move(path));
    }
    return paths;
}
