#pragma once
// The operator's options that outlive a run: display formats, refresh rates, audio and video
// settings, the settings remembered per source (bit-rate profile, standard and character tables,
// receiver or network parameters, recording and TR 101 290 logging), the current source and the
// recent-input lists. They are read from and written to the settings file "Quillonview.qxc"
// (root "QuillonviewConfig") through a Markup document; a complete default is built in.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Markup;

// One bit-rate measuring profile.
struct BitRateProfile {
    std::u16string name;
    int32_t predefined = 1;      // 1 for the long-term and short-term profiles, 0 for the user one
    int32_t gateMs = 1000;
    int32_t timeSliceMs = 100;
    bool operator==(const BitRateProfile&) const = default;
};

struct BitRateSettings {
    int32_t activeProfile = 1;   // 0 long term, 1 short term, 2 user
    BitRateProfile profiles[3];  // long term, short term, user
    BitRateSettings() { profiles[2].predefined = 0; }
    const BitRateProfile& Active() const { return profiles[activeProfile >= 0 && activeProfile < 3 ? activeProfile : 1]; }
    bool operator==(const BitRateSettings&) const = default;
};

struct HwSettings {
    std::u16string url;
    std::u16string url2;
    int32_t vlanId = -1;
    int32_t vlanId2 = -1;
    int32_t ipMode = 0;             // 0 normal, 2 seamless
    bool hasIp = false;
    int32_t atsc3InputMode = 1;     // 0 ALP, 1 ROUTE/MMT, 2 STLTP/ALP
    bool hasAtsc3InputMode = false;
    int32_t stltpBandwidth = -1;
    int32_t stltpExtra = 0;         // copied with the record, not stored
    int32_t modStandard = -1;
    int32_t constellation = -1;
    int64_t freqHz = -1;
    int32_t bandwidthMhz = -1;
    int32_t tuningExtra[2] = {0, 0};  // copied with the record, not stored
    int32_t symRateBd = -1;
    int32_t plpId = -1;
    bool symRateAuto = false;
    bool hasSymRateAuto = false;
    bool antennaPower = false;
    bool hasAntennaPower = false;
    // The inversion below means something for the receiver (copied with the record). The file does
    // not store it: it writes an inversion that is not present as "Invalid", read back as automatic.
    bool hasSpectralInversion = false;
    int32_t spectralInversion = 1;  // 1 auto, 2 inverted, 3 not inverted
    bool hasLnbControl = false;
    bool lnbEnable = false;
    bool lnbHorizontalPolarity = false;
    bool lnbTone22kHz = false;
    bool hasModulation = false;
    bool operator==(const HwSettings&) const = default;
};

struct RecordingSettings {
    int32_t mode = 0;               // 0 normal, 1 maximum time, 2 maximum size
    int32_t maxSizeMb = -1;
    int32_t maxTimeSec = -1;
    std::u16string path;
    bool alwaysAskForNewFile = false;
    bool operator==(const RecordingSettings&) const = default;
};

struct Tr101290Settings {
    std::u16string dvbProfile;
    std::u16string atscProfile;
    std::u16string isdbProfile;
    bool xmlFormat = false;
    std::u16string baseFileName;
    std::u16string logDirectory;
    std::u16string lastLogFile;
    int64_t extra = 0;              // copied with the record, not stored
    bool operator==(const Tr101290Settings&) const = default;
};

// The settings remembered for one source URL and input standard.
struct DeviceSettings {
    std::u16string sourceUrl;
    int64_t lastUsed = 0;           // seconds since 1970-01-01 UTC
    BitRateSettings bitRate;
    int32_t standard = -1;          // input kind 0..8
    std::map<int32_t, int32_t> codeTables;   // standard (0 DVB, 1 ATSC, 3 ISDB) -> character table
    HwSettings hw;
    RecordingSettings recording;
    Tr101290Settings tr101290;
    bool operator==(const DeviceSettings&) const = default;

    // The character table of a standard; 0 when it has no entry.
    int32_t CodeTableFor(int32_t standard) const;
};

// The ordering of device keys: UTF-16 units compared as unsigned numbers, a prefix first.
struct DeviceKeyLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const { return a < b; }
};

class CQvxOptions {
public:
    static constexpr size_t kMaxRecent = 10;
    static constexpr int32_t kPruneLimitSelect = 200;
    static constexpr int32_t kPruneLimitExit = 50;

    CQvxOptions() = default;
    virtual ~CQvxOptions() = default;
    CQvxOptions(const CQvxOptions&) = default;
    CQvxOptions& operator=(const CQvxOptions&) = default;

    // Reads the options from the document (reading true) or writes them into it. Reading answers
    // false at the first missing required element or attribute, possibly with some options
    // changed already: read into a scratch object. Writing needs the root element.
    bool Serialize(Markup& doc, bool reading);

    // The settings of the current source (those of "hw://0:0" when the current key has none,
    // created empty when that is missing too).
    DeviceSettings& GetDeviceSettings();
    // The same without creating anything: a default record when neither exists.
    const DeviceSettings& GetDeviceSettings() const;
    const DeviceSettings* FindDeviceSettings(std::u16string_view url, int32_t standard) const;
    // Makes (url, standard) the current source, creating its record from the current one.
    void SelectDevice(std::u16string_view url, int32_t standard);
    void StoreDeviceSettings(const DeviceSettings& record, bool overwrite);
    // Removes the least recently used records beyond `limit`, never "hw://0:0" nor keepKey.
    void PruneDeviceSettings(int32_t limit, std::u16string_view keepKey);

    bool AddRecentIp(std::u16string_view text, int32_t list);
    bool AddRecentOtt(std::u16string_view text);
    bool AddRecentAtsc3(std::u16string_view text);
    bool AddRecentSmpte2110(std::u16string_view text, int32_t list);
    // The flow of a capture (its address text) to the front of the capture flows.
    bool AddRecentPcap(std::u16string_view text);

    // The key of a device setting: the URL for standards 0..3, else "<name>$<url>".
    static std::u16string MakeDeviceKey(std::u16string_view url, int32_t standard);
    // "mpeg-ts", "ott", "atsc3", "smpte 2110", "dab/dab+", "unknown" (-1), else empty.
    static std::u16string_view StandardName(int32_t standard);
    // Whether a hardware device of that serial number can be attached now (pruning keeps the
    // records of devices that are present): the device library's device object attaches to it.
    static std::function<bool(uint64_t serial)> s_deviceAttachable;
    // Seconds since 1970 now (replaceable by tests).
    static std::function<int64_t()> s_now;

    // ---- members ---------------------------------------------------------------------------
    int32_t file_version = 0;
    struct MpeghEntry {
        std::string name;
        int32_t value = 0;
        std::u16string text;
        int32_t a = 0, b = 0;
        std::string extra;
        int32_t c = 0;
        bool operator==(const MpeghEntry&) const = default;
    };
    std::vector<MpeghEntry> mpeghEntries;   // current run only
    bool t2miEnabled = false;               // T2-MI decoding; current run only
    int32_t t2miPlp = 0;                    // PLP analysed from the T2-MI stream; current run only
    int32_t screenUpdateMs = 2000;
    int32_t pcrAcUpdateMs = 5000;
    bool pidsHex = false;
    bool serviceIdsHex = false;
    int32_t volume = 80;
    int32_t brightness = 100;
    bool hwAcceleration = true;
    bool quarterResolution = false;
    int32_t ccStream = 0;
    int32_t fullScreenMonitor = -1;
    bool fullScreen = false;                // current run only
    std::map<std::u16string, DeviceSettings, DeviceKeyLess> m_deviceSettings;
    std::u16string m_currentKey;
    std::list<std::u16string> recentIp, recentIp2, recentOtt, recentAtsc3, recentPcap, recentSmpteVideo,
        recentSmpteAudio;

private:
    bool Read(Markup& doc);
    bool Write(Markup& doc);
};

// The default hardware source URL, key of the template device settings.
inline constexpr std::u16string_view DefaultHardwareSourceUrl = u"hw://0:0";

// Word tables of the settings file (number <-> word); an unknown number gives an empty word.
std::u16string_view CodeTableWord(int32_t table);
std::optional<int32_t> CodeTableFromWord(std::u16string_view word);
std::u16string_view StandardWord(int32_t standard);
std::optional<int32_t> StandardFromWord(std::u16string_view word);
std::u16string_view ModStandardWord(int32_t modStandard);
std::optional<int32_t> ModStandardFromWord(std::u16string_view word);
std::u16string_view ConstellationWord(int32_t constellation);
std::optional<int32_t> ConstellationFromWord(std::u16string_view word);

// UTC "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970, and the reading of such a text (parts whose
// separator is missing keep 1975-03-24 00:00:00).
std::u16string FormatLastUsed(int64_t seconds);
int64_t ParseLastUsed(std::u16string_view text);
