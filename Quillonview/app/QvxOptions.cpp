/*
 * Keeps the program's settings in memory and moves them to and from an XML document. Each source
 * has a DeviceSettings record, stored under a key built from its URL and standard, and
 * m_currentKey names the record in use. SelectDevice switches that key, creates missing records
 * from the current one and prunes old ones. Serialize hands over to Read, which walks the document
 * in a fixed order, or to Write, which updates an existing document in place and therefore needs
 * its root and global containers to be there. The word tables translate between stored numbers and
 * the words in the document, and both directions share them.
 */
#include "Quillonview/app/QvxOptions.h"

#include "Quillonview/app/UrlValidation.h"

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

using namespace WideText;

// PruneDeviceSettings asks this whether a long unused hardware device can still be reached. It and
// s_now are replaceable function objects, so the pruning rules can run without real hardware or
// the real clock.
std::function<bool(uint64_t)> CQvxOptions::s_deviceAttachable = [](uint64_t serial) {
    // A device object of the device library tries the serial number; it lets the device go as
    // it is released.
    Zqapi::ZqDevice device;
    return Zqapi::ZqSuccess(device.AttachToSerial(static_cast<int64_t>(serial)));
};
// Seconds since 1970, the unit of lastUsed and of the age comparison in PruneDeviceSettings.
std::function<int64_t()> CQvxOptions::s_now = [] { return int64_t(std::time(nullptr)); };

namespace {

// ---- word tables ------------------------------------------------------------------------------

template <size_t N>
using WordTable = std::array<std::pair<int32_t, std::u16string_view>, N>;

// The numbers have a gap (there is no 12), so a table must be searched by number and not indexed
// by it. The words are what the settings document holds: changing one makes documents already
// saved fall back to the default on reading.
constexpr WordTable<22> kCodeTables = {{
    {0, u"char_table_default"}, {1, u"char_table_iso8859_1"}, {2, u"char_table_iso8859_2"},
    {3, u"char_table_iso8859_3"}, {4, u"char_table_iso8859_4"}, {5, u"char_table_iso8859_5"},
    {6, u"char_table_iso8859_6"}, {7, u"char_table_iso8859_7"}, {8, u"char_table_iso8859_8"},
    {9, u"char_table_iso8859_9"}, {10, u"char_table_iso8859_10"}, {11, u"char_table_iso8859_11"},
    {13, u"char_table_iso8859_13"}, {14, u"char_table_iso8859_14"}, {15, u"char_table_iso8859_15"},
    {16, u"char_table_iso10646_1"}, {17, u"char_table_kcs5601"}, {18, u"char_table_gb2312"},
    {19, u"char_table_big5_subset_iso10646_1"}, {20, u"char_table_utf8"}, {21, u"char_table_arib"},
    {22, u"char_table_auto_detect"},
}};
constexpr WordTable<9> kStandards = {{
    {0, u"dvb"}, {1, u"atsc"}, {2, u"dvb_rcs"}, {3, u"isdb"}, {4, u"ott"}, {5, u"atsc3.a/300"},
    {6, u"atsc3.tta"}, {7, u"smpte_2110"}, {8, u"dab"},
}};
// Gaps again, at 2, 4, 10 and 12. WriteDevice compares against some of these numbers directly (3,
// 5, 11 and 13), so they cannot be renumbered here alone.
constexpr WordTable<11> kModStandards = {{
    {0, u"atsc"}, {1, u"dtmb"}, {3, u"dvbs"}, {5, u"dvbs2"}, {6, u"dvbt"}, {7, u"isdbt"}, {8, u"dvbc"},
    {9, u"qamb"}, {11, u"dvbc2"}, {13, u"dvbt2"}, {14, u"atsc3"},
}};
constexpr WordTable<14> kConstellations = {{
    {0, u"psk_8"}, {1, u"qam_4"}, {2, u"qam_4nr"}, {3, u"qam_16"}, {4, u"qam_32"}, {5, u"qam_64"},
    {6, u"qam_128"}, {7, u"qam_256"}, {8, u"qpsk"}, {9, u"vsb_8"}, {10, u"vsb_16"}, {11, u"apsk_16"},
    {12, u"apsk_32"}, {13, u"auto"},
}};

// An empty view means that the number has no word. The writers test for that where they want a
// default word, and otherwise write an empty attribute.
template <size_t N>
std::u16string_view WordOf(const WordTable<N>& table, int32_t value)
{
    for (const auto& [n, w] : table)
        if (n == value)
            return w;
    return {};
}

// The comparison is exact, including case. An unknown word gives nullopt and not a number, so that
// the callers can choose different defaults: 0 for the standard, 22 for a code table, -1 for
// modulation values.
template <size_t N>
std::optional<int32_t> NumberOf(const WordTable<N>& table, std::u16string_view word)
{
    for (const auto& [n, w] : table)
        if (w == word)
            return n;
    return std::nullopt;
}

// ---- reading helpers --------------------------------------------------------------------------

int32_t ToInt(const std::u16string& text, int base)
{
    return ParseInt32(text, base).value;
}

// Takes 64 bits so that the 32-bit settings and the tuner frequency share one conversion.
std::u16string Num(int64_t value)
{
    return Int64ToText(value);
}

// The current element's attribute.
std::u16string Attr(const Markup& d, const char16_t* name)
{
    return d.GetAttributeAt(d.m_element, name);
}

// A base-0 number attribute; `fallback` when the attribute is missing or empty.
int32_t NumberAttr(const Markup& d, const char16_t* name, int32_t fallback)
{
    const std::u16string v = Attr(d, name);
    return v.empty() ? fallback : ToInt(v, 0);
}

// A decimal attribute that keeps the value when it is missing.
void DecimalAttr(const Markup& d, const char16_t* name, int32_t& value)
{
    const std::u16string v = Attr(d, name);
    if (!v.empty())
        value = ToInt(v, 10);
}

// "true"/"TRUE" on, "false"/"FALSE" off, anything else leaves the value; answers whether it was
// one of the four words.
bool BooleanAttr(const Markup& d, const char16_t* name, bool& value)
{
    const std::u16string v = Attr(d, name);
    if (v == u"true" || v == u"TRUE") {
        value = true;
        return true;
    }
    if (v == u"false" || v == u"FALSE") {
        value = false;
        return true;
    }
    return false;
}

// Back to the start of the current level, so that the next search looks at every element.
void RestartLevel(Markup& d)
{
    // The parent stays and the element and child positions are cleared. Searches go forward from
    // the current element, so without this an element before it would be missed.
    d.SetPosition(d.m_parent, 0, 0);
}

// The element of that name anywhere on the current level.
bool FindAnywhere(Markup& d, const char16_t* name)
{
    RestartLevel(d);
    return d.FindElement(name);
}

// Appends an element at the end of the current level and leaves it current.
bool AppendElement(Markup& d, const char16_t* name)
{
    RestartLevel(d);
    // A null name matches any element, so the loop walks to the end of the level before the
    // insert.
    while (d.FindElement(nullptr)) {
    }
    return d.InsertElement(name);
}

void Set(Markup& d, const char16_t* name, std::u16string_view value)
{
    d.SetAttributeAt(d.m_element, name, value);
}

const char16_t* BoolWord(bool b)
{
    return b ? u"true" : u"false";
}

// ---- the recent lists -------------------------------------------------------------------------

// Recent addresses are kept without the password a URL may carry: the settings file is plain text.
void AddRecentFromFile(std::list<std::u16string>& list, const std::u16string& stored)
{
    // Stripped before the comparison, so two stored URLs that differ only in the password become
    // one entry.
    const std::u16string entry = StripUrlPassword(stored);
    if (entry.empty())
        return;
    for (const auto& e : list)
        if (e == entry)
            return;
    // Entries keep the order of the document, newest first. Once the list is full, the entry just
    // appended is the one removed again, so the oldest ones are dropped.
    list.push_back(entry);
    if (list.size() > CQvxOptions::kMaxRecent)
        list.pop_back();
}

// Moves a known text to the front instead of storing it twice: adding b to [a, b, c] gives [b, a,
// c]. The oldest entries fall off the end when the limit is passed. The result is true in every
// case.
bool AddRecentInFront(std::list<std::u16string>& list, std::u16string_view typed)
{
    const std::u16string text = StripUrlPassword(typed);
    list.remove_if([&](const std::u16string& e) { return e == text; });
    list.emplace_front(text);
    while (list.size() > CQvxOptions::kMaxRecent)
        list.pop_back();
    return true;
}

// One "Url" per position of the longer of two lists, an empty or missing entry left out.
void WritePairedUrls(Markup& d, const std::list<std::u16string>& first, const char16_t* firstName,
                     const std::list<std::u16string>& second, const char16_t* secondName)
{
    auto a = first.begin();
    auto b = second.begin();
    // The lists may differ in length. With first [a, b, c] and second [x] this writes three
    // elements: a with x, then b alone, then c alone. Read collects the two attributes into
    // separate lists and skips empty ones, so the pairing itself carries no meaning.
    while (a != first.end() || b != second.end()) {
        d.InsertElement(u"Url", nullptr, Markup::kInsertChild);
        if (a != first.end() && !a->empty())
            d.SetAttributeAt(d.m_child, firstName, *a);
        if (b != second.end() && !b->empty())
            d.SetAttributeAt(d.m_child, secondName, *b);
        // An iterator already at its end must not be advanced while the longer list goes on.
        if (a != first.end())
            ++a;
        if (b != second.end())
            ++b;
    }
}

}  // namespace

// ---- word tables (public) ---------------------------------------------------------------------

std::u16string_view CodeTableWord(int32_t t) { return WordOf(kCodeTables, t); }
// The public functions only bind a table to the two searches, so the empty view and the nullopt
// for unknown values reach the callers unchanged.
std::optional<int32_t> CodeTableFromWord(std::u16string_view w) { return NumberOf(kCodeTables, w); }
std::u16string_view StandardWord(int32_t s) { return WordOf(kStandards, s); }
std::optional<int32_t> StandardFromWord(std::u16string_view w) { return NumberOf(kStandards, w); }
std::u16string_view ModStandardWord(int32_t s) { return WordOf(kModStandards, s); }
std::optional<int32_t> ModStandardFromWord(std::u16string_view w) { return NumberOf(kModStandards, w); }
std::u16string_view ConstellationWord(int32_t c) { return WordOf(kConstellations, c); }
std::optional<int32_t> ConstellationFromWord(std::u16string_view w) { return NumberOf(kConstellations, w); }

// ---- time stamps ------------------------------------------------------------------------------

std::u16string FormatLastUsed(int64_t seconds)
{
    // Works in UTC, as timegm does in ParseLastUsed, so a written stamp reads back as the same
    // second whatever the local time zone is. For example, 86400 gives "1970-01-02T00:00:00Z".
    const time_t t = time_t(seconds);
    std::tm tm{};
    // The conversion fails when the year does not fit the tm field; the stamp then becomes the
    // start of 1970.
    if (!gmtime_r(&t, &tm))
        return u"1970-01-01T00:00:00Z";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return FromUtf8(buf);
}

// Reads up to six numbers, each ended by its own separator, and stops at the first separator that
// is missing. Parts not reached keep their starting values. "2016-08" therefore gives
// 2016-03-24T00:00:00: the year is followed by "-", but the "08" has no separator after it and is
// not taken.
int64_t ParseLastUsed(std::u16string_view text)
{
    int32_t parts[6] = {1975, 3, 24, 0, 0, 0};
    const char16_t seps[6] = {u'-', u'-', u'T', u':', u':', u'Z'};
    size_t start = 0;
    for (int i = 0; i < 6; ++i) {
        const size_t sep = text.find(seps[i], start);
        if (sep == std::u16string_view::npos)
            break;
        parts[i] = ParseInt32(text.substr(start, sep - start), 10).value;
        start = sep + 1;
    }
    // tm counts years from 1900 and months from 0. timegm carries fields that are out of range
    // over into the next larger one, so month 13 becomes January of the following year.
    std::tm tm{};
    tm.tm_year = parts[0] - 1900;
    tm.tm_mon = parts[1] - 1;
    tm.tm_mday = parts[2];
    tm.tm_hour = parts[3];
    tm.tm_min = parts[4];
    tm.tm_sec = parts[5];
    return int64_t(timegm(&tm));
}

// ---- device settings --------------------------------------------------------------------------

int32_t DeviceSettings::CodeTableFor(int32_t s) const
{
    // A standard without an entry gets table 0, the default character table.
    auto it = codeTables.find(s);
    return it == codeTables.end() ? 0 : it->second;
}

// These names become the prefix of device keys, and the current key is saved in the document, so
// changing a name separates a saved key from its record. Standards that share a name here also
// share one record per URL, as 5 and 6 do.
std::u16string_view CQvxOptions::StandardName(int32_t standard)
{
    switch (standard) {
        case 0: case 1: case 2: case 3: return u"mpeg-ts";
        case 4: return u"ott";
        case 5: case 6: return u"atsc3";
        case 7: return u"smpte 2110";
        case 8: return u"dab/dab+";
        case -1: return u"unknown";
        default: return {};
    }
}

// Standards 0 to 3 use the bare URL as key, so switching among them stays on the same record.
// Other standards put their name and "$" in front: standard 4 gives "ott$" followed by the URL.
// The same source can thus hold separate settings for each such group.
std::u16string CQvxOptions::MakeDeviceKey(std::u16string_view url, int32_t standard)
{
    if (standard >= 0 && standard <= 3)
        return std::u16string(url);
    std::u16string key(StandardName(standard));
    key += u'$';
    key += url;
    return key;
}

// Returns a reference into the container, so changes made through it are changes to the stored
// record. If the current key has no record, the default hardware source's record is used, and
// created when that is missing too.
DeviceSettings& CQvxOptions::GetDeviceSettings()
{
    auto it = m_deviceSettings.find(m_currentKey);
    if (it != m_deviceSettings.end())
        return it->second;
    return m_deviceSettings[std::u16string(DefaultHardwareSourceUrl)];
}

// The const form cannot create a record, so it ends with a shared empty one where the other form
// would insert.
const DeviceSettings& CQvxOptions::GetDeviceSettings() const
{
    static const DeviceSettings kEmpty;
    auto it = m_deviceSettings.find(m_currentKey);
    if (it == m_deviceSettings.end())
        it = m_deviceSettings.find(std::u16string(DefaultHardwareSourceUrl));
    return it == m_deviceSettings.end() ? kEmpty : it->second;
}

const DeviceSettings* CQvxOptions::FindDeviceSettings(std::u16string_view url, int32_t standard) const
{
    // With standard -1 the text is taken as a complete key, prefix included, and is not passed
    // through MakeDeviceKey.
    const std::u16string key = standard == -1 ? std::u16string(url) : MakeDeviceKey(url, standard);
    auto it = m_deviceSettings.find(key);
    return it == m_deviceSettings.end() ? nullptr : &it->second;
}

// Makes a source current. A source seen for the first time starts with a copy of the settings in
// use, so the operator's choices carry over. m_currentKey must still name the previous source
// while that copy is taken, which is why it changes only further down.
void CQvxOptions::SelectDevice(std::u16string_view url, int32_t standard)
{
    const std::u16string key = MakeDeviceKey(url, standard);
    if (!m_deviceSettings.count(key)) {
        DeviceSettings copy;
        auto current = m_deviceSettings.find(m_currentKey);
        auto fallback = m_deviceSettings.find(std::u16string(DefaultHardwareSourceUrl));
        if (current != m_deviceSettings.end())
            copy = current->second;
        else if (fallback != m_deviceSettings.end())
            copy = fallback->second;
        m_deviceSettings.emplace(key, std::move(copy));
    }
    // From here on new and known records are handled alike. A copied record still carries the
    // identity of the source it came from; URL and standard have to be replaced, because Write
    // saves the record under them and Read rebuilds the key from them.
    DeviceSettings& record = m_deviceSettings[key];
    record.lastUsed = s_now();
    record.sourceUrl = url;
    record.standard = standard;
    m_currentKey = key;
    // Runs last and is given the new key, so the source just selected cannot be the one removed.
    PruneDeviceSettings(kPruneLimitSelect, key);
}

// The key comes from the record itself, so sourceUrl and standard must be filled in first. Without
// overwrite an existing record wins, since emplace leaves it alone. Read overwrites, so of two
// Device elements with the same key the later one counts.
void CQvxOptions::StoreDeviceSettings(const DeviceSettings& record, bool overwrite)
{
    const std::u16string key = MakeDeviceKey(record.sourceUrl, record.standard);
    if (overwrite)
        m_deviceSettings[key] = record;
    else
        m_deviceSettings.emplace(key, record);
}

// Brings the number of records down to limit where possible; a negative limit turns pruning off.
// With 12 records and a limit of 10 it makes two rounds, each scanning all records and removing
// one. The default hardware source and keepKey are passed over, so the count can stay above the
// limit when nothing else is left.
void CQvxOptions::PruneDeviceSettings(int32_t limit, std::u16string_view keepKey)
{
    if (limit < 0 || m_deviceSettings.size() <= size_t(limit))
        return;
    const int64_t now = s_now();
    size_t toRemove = m_deviceSettings.size() - size_t(limit);
    for (; toRemove > 0; --toRemove) {
        auto candidate = m_deviceSettings.end();
        auto victim = m_deviceSettings.end();
        for (auto it = m_deviceSettings.begin(); it != m_deviceSettings.end(); ++it) {
            // An empty keepKey protects nothing beyond the default source.
            if (it->first == DefaultHardwareSourceUrl || (!keepKey.empty() && it->first == keepKey))
                continue;
            if (candidate == m_deviceSettings.end()) {
                candidate = it;
                continue;
            }
            const DeviceSettings& r = it->second;
            uint64_t serial = 0;
            int32_t port = 0;
            // 2592000 seconds are 30 days. A hardware record that old whose device cannot be
            // attached is removed ahead of older records of other kinds. The attach test stands
            // last because it goes to the device library, while the conditions before it only look
            // at the record and its key.
            if (SourceUrl::IsHardware(it->first) && now - r.lastUsed >= 2592000 &&
                SourceUrl::ParseHardware(it->first, serial, port) && !s_deviceAttachable(serial)) {
                victim = it;
                break;
            }
            const DeviceSettings& c = candidate->second;
            // Otherwise the record unused for longest goes. When two have the same time, a file
            // source is given up before one that is not a file.
            if (r.lastUsed < c.lastUsed ||
                (r.lastUsed == c.lastUsed && !SourceUrl::IsFile(c.sourceUrl) && SourceUrl::IsFile(r.sourceUrl)))
                candidate = it;
        }
        // No unreachable device was found in this round, so the oldest record is taken.
        if (victim == m_deviceSettings.end())
            victim = candidate;
        if (victim == m_deviceSettings.end())
            return;
        // Erased after the scan has ended; the next round starts from a fresh iterator.
        m_deviceSettings.erase(victim);
    }
}

bool CQvxOptions::AddRecentIp(std::u16string_view text, int32_t list)
{
    // Zero selects the first list and any other number the second. The pairs correspond to the
    // "url" and "url2" attributes in the document.
    return AddRecentInFront(list == 0 ? recentIp : recentIp2, text);
}
bool CQvxOptions::AddRecentOtt(std::u16string_view text) { return AddRecentInFront(recentOtt, text); }
bool CQvxOptions::AddRecentAtsc3(std::u16string_view text) { return AddRecentInFront(recentAtsc3, text); }
bool CQvxOptions::AddRecentPcap(std::u16string_view text) { return AddRecentInFront(recentPcap, text); }
bool CQvxOptions::AddRecentSmpte2110(std::u16string_view text, int32_t list)
{
    return AddRecentInFront(list == 0 ? recentSmpteVideo : recentSmpteAudio, text);
}

// ---- reading ----------------------------------------------------------------------------------

bool CQvxOptions::Serialize(Markup& doc, bool reading)
{
    // Both directions return false when the document lacks an element they need.
    return reading ? Read(doc) : Write(doc);
}

namespace {

// Reads one Device element, which must be current, and leaves it current again on success so that
// the caller can search for the next. Most elements are required and looked for forwards only, so
// they must stand in the order WriteDevice produces. The optional ones are found with FindAnywhere
// in any order. After a false result the position stays wherever the search failed, and Read gives
// up as well.
bool ReadDevice(Markup& d, DeviceSettings& s)
{
    s.sourceUrl = Attr(d, u"path");
    if (s.sourceUrl.empty())
        return false;
    std::u16string lastUsed = Attr(d, u"last_used");
    // A record without a time gets a fixed early date, so PruneDeviceSettings sees it as older
    // than anything used since then.
    s.lastUsed = ParseLastUsed(lastUsed.empty() ? std::u16string(u"2016-08-01T00:00:00Z") : lastUsed);
    d.IntoElement();

    if (!d.FindElement(u"BitRate"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Mgb"))
        return false;
    const std::u16string active = Attr(d, u"active_profile");
    // Any word other than the two tested selects 1, the short-term profile. The number is also the
    // index into the profile array filled below.
    s.bitRate.activeProfile = active == u"user" ? 2 : active == u"long_term" ? 0 : 1;
    d.IntoElement();
    const char16_t* profileNames[3] = {u"LongTerm", u"ShortTerm", u"User"};
    for (int i = 0; i < 3; ++i) {
        if (!d.FindElement(profileNames[i]))
            return false;
        // Missing numbers keep the value the new record started with; only the profile element
        // itself is required.
        DecimalAttr(d, u"gate_ms", s.bitRate.profiles[i].gateMs);
        DecimalAttr(d, u"time_slice_ms", s.bitRate.profiles[i].timeSliceMs);
    }
    d.OutOfElement();
    d.OutOfElement();

    if (!d.FindElement(u"Standard"))
        return false;
    s.standard = StandardFromWord(Attr(d, u"mode")).value_or(0);
    d.IntoElement();
    // Each entry holds the element name, the standard's number used as map key, and the code table
    // for a missing element: 22 (auto detect) for Atsc and Dvb, 21 (ARIB) for Isdb. An element
    // that is present but has an unknown word gets 22 in all three cases.
    const std::pair<const char16_t*, std::pair<int32_t, int32_t>> tables[3] = {
        {u"Atsc", {1, 22}}, {u"Dvb", {0, 22}}, {u"Isdb", {3, 21}}};
    for (const auto& [name, kindAndMissing] : tables) {
        if (FindAnywhere(d, name))
            s.codeTables[kindAndMissing.first] = CodeTableFromWord(Attr(d, u"code_table")).value_or(22);
        else
            s.codeTables[kindAndMissing.first] = kindAndMissing.second;
    }
    d.OutOfElement();

    if (!d.FindElement(u"HwSettings"))
        return false;
    d.IntoElement();
    // The has flags record which optional groups the document contained, and WriteDevice writes a
    // group only when its flag is set. A source without a tuner thus does not gain a Modulation
    // element by being loaded and saved.
    HwSettings& hw = s.hw;
    if (FindAnywhere(d, u"Ip")) {
        hw.hasIp = true;
        // Anything but "seamless" is read as normal mode, 0.
        hw.ipMode = Attr(d, u"mode") == u"seamless" ? 2 : 0;
        hw.vlanId = NumberAttr(d, u"vlan_id", -1);
        hw.vlanId2 = NumberAttr(d, u"vlan_id2", -1);
        // An Ip element without a Url child makes the whole record fail, unlike a missing Ip
        // element.
        if (!d.FindChildElement(u"Url"))
            return false;
        hw.url = d.GetAttributeAt(d.m_child, u"url");
        hw.url2 = d.GetAttributeAt(d.m_child, u"url2");
    }
    if (FindAnywhere(d, u"Atsc3InputMode")) {
        hw.hasAtsc3InputMode = true;
        const std::u16string mode = Attr(d, u"mode");
        // An unknown or missing mode becomes 1, which WriteDevice writes as "route_mmt".
        hw.atsc3InputMode = mode == u"alp" ? 0 : mode == u"stltp_alp" ? 2 : 1;
        if (hw.atsc3InputMode == 2)
            hw.stltpBandwidth = NumberAttr(d, u"stltp_bandwidth", hw.stltpBandwidth);
    }
    if (FindAnywhere(d, u"Modulation")) {
        hw.hasModulation = true;
        // Unknown words become -1. That number has no word, so it is written as an empty
        // attribute, which reads back as -1.
        hw.modStandard = ModStandardFromWord(Attr(d, u"standard")).value_or(-1);
        hw.constellation = ConstellationFromWord(Attr(d, u"constellation")).value_or(-1);
        const std::u16string symRate = Attr(d, u"sym_rate_bd");
        if (!symRate.empty())
            hw.symRateBd = ToInt(symRate, 0);
        // The flag is set only for a recognised word, so an attribute that was missing stays
        // missing when the record is saved.
        if (BooleanAttr(d, u"sym_rate_auto", hw.symRateAuto))
            hw.hasSymRateAuto = true;
        const std::u16string inversion = Attr(d, u"Spectral_Inversion");
        // Unknown or missing words mean 1, automatic.
        hw.spectralInversion = inversion == u"inverted" ? 2 : inversion == u"notinverted" ? 3 : 1;
        if (!d.FindChildElement(u"TunerFrequency"))
            return false;
        const std::u16string freq = d.GetAttributeAt(d.m_child, u"freq_hz");
        // Read with 64 bits: a 32-bit number ends at 2147483647, about 2.1 GHz when counted in
        // hertz.
        if (!freq.empty())
            hw.freqHz = ParseInt64(freq, 10).value;
        const std::u16string bw = d.GetAttributeAt(d.m_child, u"bandwidth_mhz");
        if (!bw.empty())
            hw.bandwidthMhz = ToInt(bw, 10);
        const std::u16string plp = d.GetAttributeAt(d.m_child, u"plp_id");
        if (!plp.empty())
            hw.plpId = ToInt(plp, 10);
        // Goes into Modulation, not into TunerFrequency: the antenna and LNB elements are siblings
        // of the frequency element.
        d.IntoElement();
        if (FindAnywhere(d, u"AntennaPower")) {
            hw.hasAntennaPower = true;
            // The result is ignored on purpose of the flag above: the element's presence is what
            // counts, and an unknown word keeps the record's starting value.
            BooleanAttr(d, u"enable", hw.antennaPower);
        }
        if (FindAnywhere(d, u"LnbControl")) {
            hw.hasLnbControl = true;
            BooleanAttr(d, u"enable", hw.lnbEnable);
            BooleanAttr(d, u"horz_polarity", hw.lnbHorizontalPolarity);
            BooleanAttr(d, u"enable_tone_22khz", hw.lnbTone22kHz);
        }
        d.OutOfElement();
    }
    d.OutOfElement();

    if (!d.FindElement(u"Recording"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"File"))
        return false;
    s.recording.path = Attr(d, u"path");
    s.recording.alwaysAskForNewFile = Attr(d, u"always_ask_for_new_file") == u"true";
    if (!d.FindElement(u"Mode"))
        return false;
    const std::u16string mode = Attr(d, u"mode");
    // Time is 1 and size is 2, although MaxSize comes before MaxTime in the document. Both limits
    // are read whatever the mode is, so changing the mode later finds the other limit intact.
    s.recording.mode = mode == u"max_time" ? 1 : mode == u"max_size" ? 2 : 0;
    d.IntoElement();
    if (!d.FindElement(u"MaxSize"))
        return false;
    DecimalAttr(d, u"size_mb", s.recording.maxSizeMb);
    if (!d.FindElement(u"MaxTime"))
        return false;
    DecimalAttr(d, u"time_sec", s.recording.maxTimeSec);
    d.OutOfElement();
    d.OutOfElement();

    if (!d.FindElement(u"Tr101290"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Logging"))
        return false;
    d.IntoElement();
    Tr101290Settings& tr = s.tr101290;
    if (!d.FindElement(u"BaseFileName"))
        return false;
    tr.baseFileName = Attr(d, u"name");
    if (!d.FindElement(u"File"))
        return false;
    tr.lastLogFile = Attr(d, u"path");
    if (!d.FindElement(u"FileFormat"))
        return false;
    // Any format other than "xml" is treated as text.
    tr.xmlFormat = Attr(d, u"format") == u"xml";
    if (!d.FindElement(u"LogDirectory"))
        return false;
    tr.logDirectory = Attr(d, u"path");
    d.OutOfElement();
    if (!d.FindElement(u"Profiles"))
        return false;
    d.IntoElement();
    // The two arrays run in parallel and their order is also the required element order. An empty
    // name keeps the profile the record started with.
    std::u16string* profiles[3] = {&tr.atscProfile, &tr.dvbProfile, &tr.isdbProfile};
    const char16_t* profileTags[3] = {u"Atsc", u"Dvb", u"Isdb"};
    for (int i = 0; i < 3; ++i) {
        if (!d.FindElement(profileTags[i]))
            return false;
        const std::u16string name = Attr(d, u"name");
        if (!name.empty())
            *profiles[i] = name;
    }
    d.OutOfElement();
    d.OutOfElement();

    // Leaves the Device element itself, so that the search in Read moves on to its next sibling.
    d.OutOfElement();
    return true;
}

}  // namespace

// Fills the settings from the document and stops with false at the first required element that is
// missing. Values read up to that point stay changed; nothing is rolled back. Device records and
// recent entries are added to those already held, because no container is cleared here.
bool CQvxOptions::Read(Markup& d)
{
    d.SetPosition(0, 0, 0);
    if (!d.FindElement(u"QuillonviewConfig"))
        return false;
    const std::u16string version = Attr(d, u"file_version");
    if (version.empty())
        return false;
    // The version is required but not compared with anything. It is kept so that Write can put the
    // same number back.
    file_version = ToInt(version, 0);
    d.IntoElement();

    // GlobalOptions
    if (!d.FindElement(u"GlobalOptions"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Environment"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"DisplayFormats"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Pids"))
        return false;
    // Only the exact word "hex" selects hexadecimal; a missing attribute means decimal.
    pidsHex = Attr(d, u"format") == u"hex";
    if (!d.FindElement(u"ServiceIds"))
        return false;
    serviceIdsHex = Attr(d, u"format") == u"hex";
    d.OutOfElement();
    if (!d.FindElement(u"RefreshRates"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"PcrAc"))
        return false;
    // The element is required, its number is not: a missing or empty attribute gives 5000
    // milliseconds.
    pcrAcUpdateMs = NumberAttr(d, u"update_rate_ms", 5000);
    if (!d.FindElement(u"Screen"))
        return false;
    screenUpdateMs = NumberAttr(d, u"update_rate_ms", 2000);
    d.OutOfElement();
    d.OutOfElement();
    if (!d.FindElement(u"Decoding"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Audio"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Volume"))
        return false;
    volume = NumberAttr(d, u"level", 80);
    d.OutOfElement();
    if (!d.FindElement(u"Video"))
        return false;
    d.IntoElement();
    if (!d.FindElement(u"Brightness"))
        return false;
    brightness = NumberAttr(d, u"level", 50);
    if (!d.FindElement(u"HwAcceleration"))
        return false;
    hwAcceleration = Attr(d, u"enable") == u"true";
    if (!d.FindElement(u"Resolution"))
        return false;
    quarterResolution = Attr(d, u"mode") == u"quarter";
    if (!d.FindElement(u"CC"))
        return false;
    const std::u16string cc = Attr(d, u"stream");
    // Reset first, so any word other than "stream1" to "stream4" ends as 0, which Write saves as
    // "off".
    ccStream = 0;
    for (int i = 1; i <= 4; ++i)
        if (cc == u"stream" + Int32ToText(i))
            ccStream = i;
    if (!d.FindElement(u"FullScreen"))
        return false;
    fullScreenMonitor = NumberAttr(d, u"monitor", -1);
    d.OutOfElement();
    d.OutOfElement();
    d.OutOfElement();

    // DeviceOptions
    if (!d.FindElement(u"DeviceOptions"))
        return false;
    d.IntoElement();
    // One bad Device record ends the whole reading with false. Records stored before it remain.
    while (d.FindElement(u"Device")) {
        DeviceSettings record;
        if (!ReadDevice(d, record))
            return false;
        StoreDeviceSettings(record, true);
    }
    d.OutOfElement();

    // MruSettings
    if (!d.FindElement(u"MruSettings"))
        return false;
    d.IntoElement();
    // Walks all children, so here the order does not matter and unknown tags are passed over.
    while (d.FindElement(nullptr)) {
        const std::u16string tag = d.GetTagName();
        auto urls = [&](const char16_t* attr, std::list<std::u16string>& list) {
            // Clears the child position so that each call begins at the first Url. Ip and
            // Smpte2110 collect two attributes from the same children, and the second pass would
            // otherwise start where the first ended.
            d.SetPosition(d.m_parent, d.m_element, 0);
            while (d.FindChildElement(u"Url"))
                AddRecentFromFile(list, d.GetAttributeAt(d.m_child, attr));
        };
        if (tag == u"Device") {
            // The path is a complete key, prefix included, so it is used directly and not built
            // again with MakeDeviceKey.
            m_currentKey = Attr(d, u"path");
            if (m_currentKey.empty())
                m_currentKey = DefaultHardwareSourceUrl;
        } else if (tag == u"Ip") {
            urls(u"url", recentIp);
            urls(u"url2", recentIp2);
        } else if (tag == u"Ott") {
            urls(u"url", recentOtt);
        } else if (tag == u"Atsc3") {
            urls(u"url", recentAtsc3);
        } else if (tag == u"Pcap") {
            urls(u"url", recentPcap);
        } else if (tag == u"Smpte2110") {
            urls(u"Video", recentSmpteVideo);
            urls(u"Audio", recentSmpteAudio);
        }
    }
    d.OutOfElement();
    return true;
}

// ---- writing ----------------------------------------------------------------------------------

namespace {

// The leaf element of that name on the current level, created at its end when missing.
void EnsureLeaf(Markup& d, const char16_t* name)
{
    // Either way the element is current afterwards, so the Set call that follows applies to it. An
    // element found keeps its other attributes.
    if (!FindAnywhere(d, name))
        AppendElement(d, name);
}

// Fills a Device element that has just been appended and is current. The elements must be inserted
// in the order ReadDevice searches for them, and the required ones must be written even when they
// hold defaults, or the next reading fails.
void WriteDevice(Markup& d, const DeviceSettings& s)
{
    // Passwords are left out of the document. The record in memory keeps its own, so it goes on
    // working until the program ends.
    Set(d, u"path", StripUrlPassword(s.sourceUrl));
    Set(d, u"last_used", FormatLastUsed(s.lastUsed));
    d.IntoElement();

    d.InsertElement(u"BitRate");
    d.IntoElement();
    d.InsertElement(u"Mgb");
    static constexpr std::u16string_view kProfiles[3] = {u"long_term", u"short_term", u"user"};
    const int32_t active = s.bitRate.activeProfile;
    // A number outside 0 to 2 is written as the short-term profile, the same default that
    // ReadDevice uses; the check also keeps the array index in range.
    Set(d, u"active_profile", kProfiles[active >= 0 && active < 3 ? active : 1]);
    d.IntoElement();
    const char16_t* profileNames[3] = {u"LongTerm", u"ShortTerm", u"User"};
    for (int i = 0; i < 3; ++i) {
        d.InsertElement(profileNames[i]);
        Set(d, u"gate_ms", Num(s.bitRate.profiles[i].gateMs));
        Set(d, u"time_slice_ms", Num(s.bitRate.profiles[i].timeSliceMs));
    }
    d.OutOfElement();
    d.OutOfElement();

    d.InsertElement(u"Standard");
    std::u16string_view word = StandardWord(s.standard);
    // A standard without a word, such as -1, is saved as "dvb".
    Set(d, u"mode", word.empty() ? u"dvb" : word);
    d.IntoElement();
    const std::pair<const char16_t*, int32_t> tables[3] = {{u"Atsc", 1}, {u"Dvb", 0}, {u"Isdb", 3}};
    for (const auto& [name, kind] : tables) {
        d.InsertElement(name);
        // A standard with no entry gives table 0 and so "char_table_default". A number without a
        // word is written the same way.
        const std::u16string_view table = CodeTableWord(s.CodeTableFor(kind));
        Set(d, u"code_table", table.empty() ? u"char_table_default" : table);
    }
    d.OutOfElement();

    const HwSettings& hw = s.hw;
    d.InsertElement(u"HwSettings");
    d.IntoElement();
    if (hw.hasIp) {
        d.InsertElement(u"Ip");
        // Numbers other than 0 and 2 have no word and are written empty, which reads back as
        // normal mode.
        Set(d, u"mode", hw.ipMode == 0 ? u"normal" : hw.ipMode == 2 ? u"seamless" : u"");
        Set(d, u"vlan_id", Num(hw.vlanId));
        Set(d, u"vlan_id2", Num(hw.vlanId2));
        d.InsertElement(u"Url", nullptr, Markup::kInsertChild);
        d.SetAttributeAt(d.m_child, u"url", StripUrlPassword(hw.url));
        // The second address belongs to seamless mode only, so it is not kept in the document for
        // normal mode.
        if (hw.ipMode == 2)
            d.SetAttributeAt(d.m_child, u"url2", StripUrlPassword(hw.url2));
    }
    if (hw.hasAtsc3InputMode) {
        d.InsertElement(u"Atsc3InputMode");
        const int32_t m = hw.atsc3InputMode;
        // "Invalid" is not a word ReadDevice knows, so such a record comes back with mode 1.
        Set(d, u"mode", m == 0 ? u"alp" : m == 1 ? u"route_mmt" : m == 2 ? u"stltp_alp" : u"Invalid");
        if (m == 2)
            Set(d, u"stltp_bandwidth", Num(hw.stltpBandwidth));
    }
    if (hw.hasModulation) {
        d.InsertElement(u"Modulation");
        Set(d, u"standard", ModStandardWord(hw.modStandard));
        Set(d, u"constellation", ConstellationWord(hw.constellation));
        // -1 stands for no value here. Leaving the attribute out makes ReadDevice keep the
        // starting value.
        if (hw.symRateBd != -1)
            Set(d, u"sym_rate_bd", Num(hw.symRateBd));
        if (hw.hasSymRateAuto)
            Set(d, u"sym_rate_auto", BoolWord(hw.symRateAuto));
        const int32_t inv = hw.spectralInversion;
        Set(d, u"Spectral_Inversion",
            inv == 1 ? u"auto" : inv == 2 ? u"inverted" : inv == 3 ? u"notinverted" : u"Invalid");
        d.IntoElement();
        d.InsertElement(u"TunerFrequency");
        Set(d, u"freq_hz", Num(hw.freqHz));
        // Standards 3 and 5 (dvbs and dvbs2) get the attribute even when the value is -1; for the
        // others -1 leaves it out.
        if (hw.bandwidthMhz != -1 || hw.modStandard == 3 || hw.modStandard == 5)
            Set(d, u"bandwidth_mhz", Num(hw.bandwidthMhz));
        // A PLP number is written only for dvbs2, dvbc2 and dvbt2. For other standards a value
        // left from an earlier choice is not saved.
        if (hw.plpId != -1 && (hw.modStandard == 5 || hw.modStandard == 11 || hw.modStandard == 13))
            Set(d, u"plp_id", Num(hw.plpId));
        if (hw.hasAntennaPower) {
            d.InsertElement(u"AntennaPower");
            Set(d, u"enable", BoolWord(hw.antennaPower));
        }
        if (hw.hasLnbControl) {
            d.InsertElement(u"LnbControl");
            Set(d, u"enable", BoolWord(hw.lnbEnable));
            Set(d, u"horz_polarity", BoolWord(hw.lnbHorizontalPolarity));
            Set(d, u"enable_tone_22khz", BoolWord(hw.lnbTone22kHz));
        }
        d.OutOfElement();
    }
    d.OutOfElement();

    d.InsertElement(u"Recording");
    d.IntoElement();
    d.InsertElement(u"File");
    Set(d, u"path", s.recording.path);
    Set(d, u"always_ask_for_new_file", BoolWord(s.recording.alwaysAskForNewFile));
    d.InsertElement(u"Mode");
    const int32_t mode = s.recording.mode;
    // Numbers other than 1 and 2 are written as "normal", which reads back as 0.
    Set(d, u"mode", mode == 1 ? u"max_time" : mode == 2 ? u"max_size" : u"normal");
    d.IntoElement();
    d.InsertElement(u"MaxSize");
    Set(d, u"size_mb", Num(s.recording.maxSizeMb));
    d.InsertElement(u"MaxTime");
    Set(d, u"time_sec", Num(s.recording.maxTimeSec));
    d.OutOfElement();
    d.OutOfElement();

    const Tr101290Settings& tr = s.tr101290;
    d.InsertElement(u"Tr101290");
    d.IntoElement();
    d.InsertElement(u"Logging");
    d.IntoElement();
    d.InsertElement(u"BaseFileName");
    Set(d, u"name", tr.baseFileName);
    d.InsertElement(u"File");
    Set(d, u"path", tr.lastLogFile);
    d.InsertElement(u"FileFormat");
    // The inverse of the test in ReadDevice: two words for one flag.
    Set(d, u"format", tr.xmlFormat ? u"xml" : u"text");
    d.InsertElement(u"LogDirectory");
    Set(d, u"path", tr.logDirectory);
    d.OutOfElement();
    d.InsertElement(u"Profiles");
    d.IntoElement();
    d.InsertElement(u"Atsc");
    Set(d, u"name", tr.atscProfile);
    d.InsertElement(u"Dvb");
    Set(d, u"name", tr.dvbProfile);
    d.InsertElement(u"Isdb");
    Set(d, u"name", tr.isdbProfile);
    d.OutOfElement();
    d.OutOfElement();

    d.OutOfElement();
}

}  // namespace

// Updates a document that already has the root and the global containers, and leaves elements it
// does not know in place. A missing container returns false, with the changes made before it still
// in the document.
bool CQvxOptions::Write(Markup& d)
{
    d.SetPosition(0, 0, 0);
    if (!d.FindElement(u"QuillonviewConfig"))
        return false;
    Set(d, u"file_version", Num(file_version));
    d.IntoElement();

    // GlobalOptions: the containers exist in any document that was read.
    auto into = [&](const char16_t* name) {
        // Searches the whole level, so the containers may stand in any order here, although Read
        // needs them in sequence. The calls are chained with ||, so a failed step stops the
        // descent.
        if (!FindAnywhere(d, name))
            return false;
        d.IntoElement();
        return true;
    };
    if (!into(u"GlobalOptions") || !into(u"Environment") || !into(u"DisplayFormats"))
        return false;
    // Single settings are created when missing, unlike their containers, so a document without one
    // of them is completed.
    EnsureLeaf(d, u"Pids");
    Set(d, u"format", pidsHex ? u"hex" : u"dec");
    EnsureLeaf(d, u"ServiceIds");
    Set(d, u"format", serviceIdsHex ? u"hex" : u"dec");
    d.OutOfElement();
    if (!into(u"RefreshRates"))
        return false;
    EnsureLeaf(d, u"PcrAc");
    Set(d, u"update_rate_ms", Num(pcrAcUpdateMs));
    EnsureLeaf(d, u"Screen");
    Set(d, u"update_rate_ms", Num(screenUpdateMs));
    d.OutOfElement();
    d.OutOfElement();
    if (!into(u"Decoding") || !into(u"Audio"))
        return false;
    EnsureLeaf(d, u"Volume");
    Set(d, u"level", Num(volume));
    d.OutOfElement();
    if (!into(u"Video"))
        return false;
    EnsureLeaf(d, u"Brightness");
    Set(d, u"level", Num(brightness));
    EnsureLeaf(d, u"HwAcceleration");
    Set(d, u"enable", BoolWord(hwAcceleration));
    EnsureLeaf(d, u"Resolution");
    Set(d, u"mode", quarterResolution ? u"quarter" : u"full");
    EnsureLeaf(d, u"CC");
    // Streams 1 to 4 get their number in the word; any other value is saved as "off".
    Set(d, u"stream", ccStream >= 1 && ccStream <= 4 ? u"stream" + Int32ToText(ccStream) : std::u16string(u"off"));
    EnsureLeaf(d, u"FullScreen");
    Set(d, u"monitor", Num(fullScreenMonitor));
    d.OutOfElement();
    d.OutOfElement();
    d.OutOfElement();

    // DeviceOptions: rebuilt from the records.
    if (!FindAnywhere(d, u"DeviceOptions"))
        AppendElement(d, u"DeviceOptions");
    d.IntoElement();
    RestartLevel(d);
    // All old Device elements go first. Records pruned from memory would otherwise stay in the
    // document, and the remaining ones would appear twice.
    while (d.FindElement(u"Device"))
        d.RemoveElement();
    for (const auto& [key, record] : m_deviceSettings) {
        // The default hardware source is not saved; its record serves as the fallback and is
        // created again when needed.
        if (record.sourceUrl == DefaultHardwareSourceUrl)
            continue;
        AppendElement(d, u"Device");
        WriteDevice(d, record);
    }
    d.OutOfElement();

    // MruSettings: the six known children rebuilt at its end, unknown ones kept.
    if (!FindAnywhere(d, u"MruSettings"))
        AppendElement(d, u"MruSettings");
    d.IntoElement();
    for (const char16_t* name : {u"Device", u"Ip", u"Ott", u"Atsc3", u"Pcap", u"Smpte2110"}) {
        // The search starts over for each name, since the one before ended further along the
        // level.
        RestartLevel(d);
        while (d.FindElement(name))
            d.RemoveElement();
    }
    AppendElement(d, u"Device");
    // An empty Device path would make Read return to the default hardware source.
    Set(d, u"path", StripUrlPassword(m_currentKey));
    AppendElement(d, u"Ip");
    // Writes both address lists into one Ip element, in the form the two passes in Read expect.
    WritePairedUrls(d, recentIp, u"url", recentIp2, u"url2");
    const std::pair<const char16_t*, const std::list<std::u16string>*> single[3] = {
        {u"Ott", &recentOtt}, {u"Atsc3", &recentAtsc3}, {u"Pcap", &recentPcap}};
    for (const auto& [name, list] : single) {
        AppendElement(d, name);
        for (const auto& url : *list) {
            // Read skips empty entries anyway, so they get no element of their own.
            if (url.empty())
                continue;
            d.InsertElement(u"Url", nullptr, Markup::kInsertChild);
            d.SetAttributeAt(d.m_child, u"url", url);
        }
    }
    AppendElement(d, u"Smpte2110");
    WritePairedUrls(d, recentSmpteVideo, u"Video", recentSmpteAudio, u"Audio");
    d.OutOfElement();
    return true;
}
