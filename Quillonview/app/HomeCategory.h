#pragma once
// The "Home" ribbon category and its "Input Adapter" panel: the adapter button, the IP mode, the
// adapter information, the file button, the ATSC 3.0 layer check boxes and the IP address row
// (scheme, URL, second URL, alias box and alias button). The panels of the other Home slots
// (mode, standards, settings, media control, T2-MI, DEPI, RF status, carrier-ID search, DAB) are
// handed in with AddSlotPanel before the category is added to the bar; they take their places
// by slot number.
//
// The RF tuning elements (frequency, bandwidth, standard, constellation, PLP, segments,
// sub-channel, symbol rate, LNB, antenna power, spectral inversion) show only for a receiver
// record, which only a receiver port of the maker's hardware gives.

#include "Quillonview/app/AdapterButton.h"
#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/foundation/Alias.h"

#include <map>

class GuiParams;
class GuiParamsAtsc3Rf;
class GuiParamsHw;
class GuiParamsIp;
class GuiParamsPcap;
class GuiParamsRf;
class GuiParamsSmpte2110;

namespace RibbonIds {
constexpr uint32_t kFrequency = 33081;
constexpr uint32_t kBandwidth = 33082;
constexpr uint32_t kStandard = 33083;
constexpr uint32_t kConstellation = 33084;
constexpr uint32_t kPlpId = 33085;
constexpr uint32_t kSegments = 33086;
constexpr uint32_t kSubChannel = 33087;
constexpr uint32_t kSymbolRate = 33088;
constexpr uint32_t kLnb = 33089;
constexpr uint32_t kAntennaPower = 33090;
constexpr uint32_t kVlanId = 33094;
constexpr uint32_t kVlanEnable = 33095;
constexpr uint32_t kVlanId2 = 33096;
constexpr uint32_t kVlanEnable2 = 33097;
constexpr uint32_t kIsiId = 33108;
constexpr uint32_t kSymbolRateAuto = 33110;
constexpr uint32_t kSymbolRateSearch = 33111;
constexpr uint32_t kInversion = 33112;
constexpr uint32_t kFrequencyLock = 33115;
constexpr uint32_t kDabChannel = 33520;
constexpr uint32_t kSelectAdapter = 33000;
constexpr uint32_t kAdapterList = 33042;
constexpr uint32_t kRibbonRefresh = 117;
constexpr uint32_t kAdapterInfo = 33080;
constexpr uint32_t kIpMode = 33091;
constexpr uint32_t kUrl = 33092;
constexpr uint32_t kUrl2 = 33093;
constexpr uint32_t kOpenFile = 33109;
constexpr uint32_t kAlias = 33428;
constexpr uint32_t kScheme = 33431;
constexpr uint32_t kScheme2 = 33432;
constexpr uint32_t kLayerAlp = 33436;
constexpr uint32_t kLayerRoute = 33437;
constexpr uint32_t kLayerStltp = 33438;
constexpr uint32_t kEditAliases = 40000;
// The URL and URL2 rows of an SMPTE ST 2110 record, forwarded by the main window.
constexpr uint32_t kSmpte2110Address = 60415;
constexpr uint32_t kSmpte2110Address2 = 60416;
// The address row and the alias box of a packet-capture record, forwarded by the main window.
constexpr uint32_t kPcapAddress = 33304;
constexpr uint32_t kPcapAlias = 33433;
constexpr uint32_t kRecord = 33100;
constexpr uint32_t kRecordFile = 33102;
constexpr uint32_t kTraceStartStop = 2503;
constexpr uint32_t kTraceSetDirectory = 2505;
constexpr uint32_t kTraceOpenLog = 2506;
constexpr uint32_t kKindFirst = 33200;
constexpr uint32_t kKindLast = 33210;
constexpr uint32_t kRecentFirst = 57616;
constexpr uint32_t kRecentLast = 57631;
}  // namespace RibbonIds

// The DAB channels of Band III: name and centre frequency in MHz, in the order the channel box
// lists them (the N channels follow the D channel of their block).
struct DabChannel {
    const char16_t* name;
    double frequencyMhz;
};
extern const DabChannel kDabChannels[41];

// What the adapter panel shows of the current input (direction 0 of id 33000).
struct RibbonCmdParamAdp : RibbonCmdParam {
    static constexpr int32_t kKind = 4;
    RibbonCmdParamAdp() : RibbonCmdParam(kKind) {}
    GuiParams* params = nullptr;    // the current input record (none with the adapter list alone)
    std::u16string adapterName;     // the selected adapter's name; empty: none
    std::u16string sourceText;
    // The selected adapter (may be none) and, with id 33042, the sender's list of this machine's
    // adapters.
    ZqSelectAdapterRibbonButton::AdapterPtr adapter;
    const ZqSelectAdapterRibbonButton::AdapterList* adapters = nullptr;
    int32_t inputKind = 0;
    int32_t recordKind = -1;        // kind of the current input record
    std::vector<std::u16string> urlHistory;
    std::vector<std::u16string> aliasNames;
    bool hasDevice = false;
    // The aliases of the input kind's alias file (the alias box lists their names).
    std::vector<Alias> aliases;
    bool aliasesValid = false;   // false: the file did not read; the panel keeps the list it had
    // An ATSC 3.0 IP or file record (record kinds 5 and 6): its tunnel address ("A.B.C.D:P",
    // empty when it has none).
    std::u16string atsc3Address;
    // Its bandwidth code (0 6 MHz, 1 7 MHz, 2 8 MHz), which the STLTP layer uses.
    int32_t atsc3Bandwidth = 0;
    // An SMPTE ST 2110 record (record kind 8): its two addresses go to the URL and URL2 boxes,
    // whose lists are the recent video (urlHistory) and audio (urlHistory2) addresses.
    const GuiParamsSmpte2110* smpte2110 = nullptr;
    std::vector<std::u16string> urlHistory2;
};

// The IP address commands (the typed address of 33092/33428: scheme and URL text, or an alias
// name; the VLAN ids 33094-33097) and the DEPI session choice: the current record when it is an IP
// (kind 1) or OTT (kind 3) record, else none, and a copy of the main window's alias list.
struct RibbonCmdParamIp : RibbonCmdParam {
    static constexpr int32_t kKind = 2;
    explicit RibbonCmdParamIp(GuiParams* current = nullptr, std::vector<Alias> aliasList = {});
    std::u16string scheme;
    std::u16string url;
    std::u16string alias;
    GuiParams* params;
    std::vector<Alias> aliases;
};

class AdapterPanel : public PanelBase {
public:
    AdapterPanel() : PanelBase(u"Input Adapter", 0x401) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then every element pointer null and the adapter button without its
    // element.
    void Reset() override;
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    // The adapter button and its drop-down.
    ZqSelectAdapterRibbonButton& AdapterButton() { return m_adapterButton; }

    // The address in the scheme and URL boxes as one URL ("udp://239.1.1.1:1234").
    std::u16string TypedUrl() const;

    static constexpr size_t kMaxHistory = 20;
    // Puts a confirmed address (a whole URL) at the front of history 0 (URL) or 1 (URL2), once,
    // at most 20; the URL box lists the addresses of history 0.
    void AddRecentUrl(const std::u16string& text, int32_t history);
    const std::vector<std::u16string>& History(int32_t history) const { return m_history[history == 0 ? 0 : 1]; }

    // ---- receiver tuning (RF records) ----
    // Fills and selects the RF elements from the record (normalised first when not valid).
    void ShowRfParams(GuiParamsRf& record);
    // Frequency, bandwidth and spectral inversion of an ATSC 3.0 receiver record.
    void ShowAtsc3RfParams(GuiParamsAtsc3Rf& record);
    // Takes the frequency box into the record; a DAB channel of exactly that frequency is chosen.
    // A frequency outside the receiver's tuner range is refused: the record keeps its own, the
    // box shows it again, and the answer says why (empty when nothing was refused).
    std::u16string ApplyFrequency(GuiParamsRf* record);
    // Why a frequency outside the receiver's tuner range was refused.
    static std::u16string FrequencyRefusal(const GuiParamsHw& record, double mhz);
    // The address row of an ATSC 3.0 IP or file record: the scheme box holds only "udp://", the
    // URL box the tunnel address (the history being the ATSC 3.0 one), and the alias box the alias
    // that holds that address, if any.
    // The bandwidth box offers the ATSC 3.0 bandwidths and selects the record's code.
    void ShowAtsc3IpParams(const std::u16string& address, int32_t bandwidth = 0);
    // Both scheme boxes offer the schemes of a network record: "udp://", "rtp://", "depi://".
    void ShowIpSchemes();
    // The address row of a packet-capture record (its history the recent capture addresses): the
    // record's scheme and address, and the alias that holds that address, which the record takes.
    void ShowPcapParams(GuiParamsPcap& record);
    // The first alias of two addresses equal to the pair (an alias of one address never matches
    // a pair); the alias box and button show whether there is one. `alias` is empty without one.
    bool MatchAliasPair(const IpEndpoint& first, const IpEndpoint& second, Alias& alias);
    // The address rows of an SMPTE ST 2110 record, named "Video" and "Audio": both scheme boxes
    // hold only "rtp://", the URL box the video address (its list the recent video addresses), the
    // URL2 box the audio address.
    void ShowSmpte2110Params(const GuiParamsSmpte2110& record, const std::vector<std::u16string>& videoHistory,
                             const std::vector<std::u16string>& audioHistory);
    // The typed addresses of the two rows ("rtp://239.1.1.1:5004"; empty when a box is empty).
    std::u16string TypedUrl2() const;
    // The VLAN boxes of an IP record: the magnitude of each id; a negative id is switched off.
    // The IP mode box selects the record's mode (0 normal, 2 seamless).
    void ShowIpMode(const GuiParamsIp& r);
    void ShowVlan(const GuiParamsIp& record);

    // The alias list of the alias box (names in list order).
    void SetAliasList(const std::vector<Alias>& aliases);
    const std::vector<Alias>& AliasList() const { return m_aliases; }
    // Whether an alias holds the typed address: found, the alias box selects it and the alias
    // button offers "Edit aliases"; not found, the address boxes show the parsed address in its
    // normal form, the alias box selects nothing and the button offers "Add to aliases".
    bool MatchAlias(Alias& alias, IpEndpoint& primary);
    // The alias named in the alias box: its address goes to the scheme and URL boxes.
    bool SelectAliasByName(IpEndpoint& primary, Alias& alias);
    // The alias box's current name, empty when none is selected.
    std::u16string SelectedAliasName() const;
    // The tooltip of the alias button ("Edit aliases" or "Add to aliases").
    const std::u16string& AliasButtonTip() const { return m_aliasButton->tooltip; }

private:
    void SelectScheme(int32_t protocol);
    void ShowHistory();
    void ShowAliasFound(bool found, const std::u16string& name);

    RibbonElement* m_adapter = nullptr;
    ZqSelectAdapterRibbonButton m_adapterButton;
    RibbonElement* m_scheme = nullptr;
    RibbonElement* m_url = nullptr;
    RibbonElement* m_scheme2 = nullptr;
    RibbonElement* m_url2 = nullptr;
    RibbonElement* m_urlLabel = nullptr;   // "URL", or "Video" for SMPTE 2110
    RibbonElement* m_url2Label = nullptr;  // "URL2", or "Audio" for SMPTE 2110
    RibbonElement* m_alias = nullptr;
    RibbonElement* m_aliasButton = nullptr;
    bool m_hasDevice = false;
    RibbonElement* m_channel = nullptr;
    RibbonElement* m_frequency = nullptr;
    RibbonElement* m_bandwidth = nullptr;
    RibbonElement* m_inversion = nullptr;
    RibbonElement* m_symbolRate = nullptr;
    RibbonElement* m_standard = nullptr;
    RibbonElement* m_constellation = nullptr;
    RibbonElement* m_plp = nullptr;
    RibbonElement* m_isi = nullptr;
    RibbonElement* m_segments = nullptr;
    RibbonElement* m_subChannel = nullptr;
    RibbonElement* m_lnb = nullptr;
    RibbonElement* m_vlan = nullptr;
    RibbonElement* m_vlan2 = nullptr;
    std::vector<std::u16string> m_history[2];
    std::vector<Alias> m_aliases;
};

class HomeCategory : public CategoryBase {
public:
    static constexpr int32_t kSlotAdapter = 7;
    HomeCategory() : CategoryBase(u"Home") {}
    // A panel for a slot of the category (1 mode ... 12 DAB services); owned by the category.
    void AddSlotPanel(int32_t slot, std::unique_ptr<PanelBase> panel) { m_slots[slot] = std::move(panel); }
    bool CreatePanels() override;
    AdapterPanel& Adapter() { return m_adapterPanel; }

private:
    AdapterPanel m_adapterPanel;
    std::map<int32_t, std::unique_ptr<PanelBase>> m_slots;
};
