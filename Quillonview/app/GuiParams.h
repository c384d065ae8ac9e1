#pragma once
// The parameters of the current input as the ribbon shows and edits them: receiver tuning,
// network addresses, the capture's stream, the ATSC 3.0 layer and the T2-MI extraction. One record
// of this family belongs to the main window; it is made for the selected adapter and analysis mode
// (CreateGuiParams), loaded from and saved to the device settings of that source, checked against
// what the adapter can do (IsValid) and corrected to the adapter's defaults (Normalise). The
// choice lists are what the panels' combo boxes offer, with their codes as item data.

#include "Quillonview/app/GuiParamsT2Mi.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/foundation/Alias.h"
#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <cstdint>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ChoiceEntry {
    std::u16string text;
    int32_t code = 0;
    bool operator==(const ChoiceEntry&) const = default;
};
using ChoiceList = std::vector<ChoiceEntry>;

class GuiParams {
public:
    enum Kind : int32_t {
        kRf = 0, kIp = 1, kFile = 2, kOtt = 3, kAtsc3Rf = 4, kAtsc3Ip = 5, kAtsc3File = 6, kPcap = 7,
        kSmpte2110 = 8, kDabRf = 9,
    };
    GuiParams(const Adapter::Description* adapter, int32_t kind) : m_adapter(adapter), m_kind(kind) {}
    virtual ~GuiParams() = default;

    virtual void Reset() = 0;
    virtual void LoadSettings(const HwSettings& settings) = 0;
    virtual void SaveSettings(HwSettings& settings) const = 0;
    virtual bool IsValid() const = 0;
    virtual void Normalise() = 0;

    int32_t Kind() const { return m_kind; }
    const Adapter::Description* AdapterDescription() const { return m_adapter; }

protected:
    const Adapter::Description* m_adapter;
    int32_t m_kind;
};

// Records of a hardware port (receiver or network port).
class GuiParamsHw : public GuiParams {
public:
    using GuiParams::GuiParams;
    // The hardware description, none for a file adapter or no adapter.
    const Adapter::DescriptionHw* Hw() const;
    bool HasCaps(std::initializer_list<int32_t> capabilities) const;
    bool HasCap(int32_t capability) const { return HasCaps({capability}); }
    int32_t GetTypeNumber() const;
    // VLAN ids apply to the port: the network access point driver the program found at start-up
    // is of major version 1 or later and the adapter has the IP capability.
    bool SupportsVlan() const;
    // That driver's major version, read once at start-up (below 1: absent; so until it is set).
    static void SetVlanDriverVersion(int32_t major);
    static bool VlanDriverPresent();
    bool HasAutoQamSymbolRate() const;
    // Always true without the demodulator capability; else within the tuner's range.
    bool IsValidFrequency(double mhz) const;
    // The tuner's range in MHz; false for a record without a hardware adapter.
    bool GetTunerRange(double& minimumMhz, double& maximumMhz) const;
};

class GuiParamsRf : public GuiParamsHw {
public:
    GuiParamsRf(const Adapter::Description* adapter, int32_t kind) : GuiParamsHw(adapter, kind) {}

    void Reset() override;
    void LoadSettings(const HwSettings& settings) override;
    void SaveSettings(HwSettings& settings) const override;
    bool IsValid() const override;
    void Normalise() override;

    bool HasBandwidth() const;
    bool HasConstellation() const;
    bool HasStandard() const;
    bool UsesPlpId() const;
    bool HasIsiId() const;
    bool HasSymbolRate() const;
    bool HasSymbolRateDetection() const;
    bool HasSegments() const;
    bool HasSubChannel() const;
    bool HasLnb() const;
    bool HasAntennaPower() const;
    bool HasSpectralInversion() const;
    bool AllowsCidSearch() const;
    bool ReportsLevel() const { return m_levelFlag; }
    bool ReportsMer() const { return m_merFlag; }

    bool IsValidBandwidth(int32_t code) const;
    bool IsValidConstellation(int32_t code) const;
    bool IsValidSegments(int32_t code) const;
    bool IsValidSubChannel(int32_t code) const;
    bool IsValidStandard(int32_t code) const;
    bool IsValidSymbolRate(double mbd) const;
    bool IsValidPlpId(int32_t id) const;
    bool IsValidLnb(int32_t value) const;
    bool SetPlpId(int32_t id);

    // Each fills the list and answers the default code (-1 for an empty list).
    int32_t GetBandwidthList(ChoiceList& list) const;
    int32_t GetLnbList(ChoiceList& list) const;
    int32_t GetConstellationList(ChoiceList& list) const;
    int32_t GetSegmentsList(ChoiceList& list) const;
    int32_t GetSubChannelList(ChoiceList& list) const;

    bool m_antennaPower = false;
    int32_t m_bandwidth = -1;
    int32_t m_lnb = 0;   // bit 0 powered, bit 1 horizontal, bit 2 22 kHz
    int32_t m_standard = -1;
    int32_t m_constellation = -1;
    int32_t m_plpId = -1;
    double m_frequency = -1.0;   // MHz
    double m_symbolRate = -1.0;  // MBd
    bool m_symbolRateDetection = false;
    int32_t m_segments = -1;
    int32_t m_subChannel = -1;
    int32_t m_spectralInversion = 1;
    std::u16string m_dabChannel;
    double m_dabFrequency = 0.0;
    bool m_levelFlag = false;
    bool m_merFlag = false;
};

int32_t GetRfStandardList(const GuiParamsRf& record, ChoiceList& list);
int32_t GetAtsc3BandwidthList(ChoiceList& list);
int32_t GetInversionList(ChoiceList& list);

class GuiParamsAtsc3Rf : public GuiParamsHw {
public:
    explicit GuiParamsAtsc3Rf(const Adapter::Description* adapter) : GuiParamsHw(adapter, kAtsc3Rf) {}
    void Reset() override;
    void LoadSettings(const HwSettings& settings) override;
    void SaveSettings(HwSettings& settings) const override;
    bool IsValid() const override;
    void Normalise() override;
    bool HasBandwidth() const { return HasCap(Adapter::DescriptionHw::kCapDemod); }
    bool IsValidBandwidth(int32_t code) const;
    // What the receiver said at the last tuning that it reports.
    bool ReportsLevel() const { return m_levelFlag; }
    bool ReportsMer() const { return m_merFlag; }

    int32_t m_bandwidth = -1;   // 0 6 MHz, 1 7 MHz, 2 8 MHz
    double m_frequency = -1.0;
    double m_symbolRate = -1.0;
    int32_t m_spectralInversion = 1;
    bool m_levelFlag = false;
    bool m_merFlag = false;
    // The receiver was tuned to these values (or would have been: no input side runs).
    bool m_sent = false;
};

class GuiParamsIp : public GuiParamsHw {
public:
    explicit GuiParamsIp(const Adapter::Description* adapter, int32_t kind = kIp, int32_t mediaStandard = 0)
        : GuiParamsHw(adapter, kind), m_mediaStandard(mediaStandard)
    {
    }
    void Reset() override;
    void LoadSettings(const HwSettings& settings) override;
    void SaveSettings(HwSettings& settings) const override;
    bool IsValid() const override { return true; }
    void Normalise() override {}
    bool SupportsSeamless() const;
    bool UsesSecondAddress() const;
    bool operator==(const GuiParamsIp& other) const;

    IpEndpoint m_address;
    IpEndpoint m_address2;
    int32_t m_ipMode = 0;
    int32_t m_defaultVlanId = -1;
    int32_t m_vlanId = -1;
    int32_t m_vlanId2 = -1;
    int32_t m_depiSession = 0;
    bool m_flag = false;
    Alias m_alias;

protected:
    int32_t m_mediaStandard;
};

class GuiParamsOtt : public GuiParamsIp {
public:
    explicit GuiParamsOtt(const Adapter::Description* adapter) : GuiParamsIp(adapter, kOtt, 4) {}
};

class GuiParamsSmpte2110 : public GuiParamsIp {
public:
    explicit GuiParamsSmpte2110(const Adapter::Description* adapter) : GuiParamsIp(adapter, kSmpte2110, 7) {}
    void SaveSettings(HwSettings& settings) const override;
};

class GuiParamsFile : public GuiParams {
public:
    explicit GuiParamsFile(const Adapter::Description* adapter, int32_t kind = kFile) : GuiParams(adapter, kind) {}
    void Reset() override {}
    void LoadSettings(const HwSettings&) override {}
    void SaveSettings(HwSettings&) const override {}
    bool IsValid() const override { return true; }
    void Normalise() override {}
};

class GuiParamsPcap : public GuiParamsFile {
public:
    explicit GuiParamsPcap(const Adapter::Description* adapter) : GuiParamsFile(adapter, kPcap) {}
    void SetAddress(const IpEndpoint& endpoint) { m_address = endpoint; }

    IpEndpoint m_address;
    int32_t m_depiSession = 0;
    bool m_flag = false;
    Alias m_alias;
};

// The ATSC 3.0 network and file records share their fields.
struct Atsc3IpFields {
    IpEndpoint m_address;
    int32_t m_layer = 1;           // 0 ALP, 1 ROUTE/MMT, 2 STLTP
    int32_t m_stltpBandwidth = 0;
    bool m_flag = false;
    Alias m_alias;
    // True unless the layer is STLTP; with STLTP the code must be 0, 1 or 2.
    bool IsValidStltpBandwidth(int32_t code) const { return m_layer != 2 || (code >= 0 && code <= 2); }
};

class GuiParamsAtsc3Ip : public GuiParamsHw, public Atsc3IpFields {
public:
    explicit GuiParamsAtsc3Ip(const Adapter::Description* adapter) : GuiParamsHw(adapter, kAtsc3Ip) {}
    void Reset() override;
    void LoadSettings(const HwSettings& settings) override;
    void SaveSettings(HwSettings& settings) const override;
    bool IsValid() const override { return IsValidStltpBandwidth(m_stltpBandwidth); }
    void Normalise() override {}
};

class GuiParamsAtsc3File : public GuiParamsFile, public Atsc3IpFields {
public:
    explicit GuiParamsAtsc3File(const Adapter::Description* adapter) : GuiParamsFile(adapter, kAtsc3File) {}
    void Reset() override;
    void LoadSettings(const HwSettings& settings) override;
    void SaveSettings(HwSettings& settings) const override;
    bool IsValid() const override { return m_layer >= 0 && m_layer <= 2 && IsValidStltpBandwidth(m_stltpBandwidth); }
};

// The record for an adapter and media standard (0-3 TS, 4 OTT, 5/6 ATSC 3.0, 7 SMPTE 2110,
// 8 DAB), reset; none when the adapter cannot serve the standard.
std::unique_ptr<GuiParams> CreateGuiParams(const Adapter::Description* adapter, int32_t mediaStandard);
