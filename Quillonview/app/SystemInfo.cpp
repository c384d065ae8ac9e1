/*
 * Collects the versions of the system, the device library and its drivers in one SystemInfo,
 * checks the drivers against fixed minimums and turns the record into the About box's texts.
 * CollectSystemInfo fills the record, which CheckSystemRequirements and AboutSystemRows then only
 * read. A driver version that could not be read stays at zero and counts as unknown: the check
 * passes over it and its row says "Not loaded". InflateLegalNotices stands apart and unpacks a
 * zlib stream held in memory.
 */
#include "Quillonview/app/SystemInfo.h"

#include "Quillonview/foundation/DirectXVersion.h"
#include "Quillonview/foundation/WideString.h"
#include "Zqapi/public/device/ZqDrivers.h"

#include <sys/utsname.h>
#include <zlib.h>

#include <cstdio>

using namespace WideText;

SystemInfo CollectSystemInfo()
{
    SystemInfo info;
    utsname u{};
    // If uname fails, both names stay empty and AboutSystemRows shows "Unknown".
    if (uname(&u) == 0) {
        info.osName = FromUtf8(u.sysname);
        info.osRelease = FromUtf8(u.release);
    }
    std::u16string text;
    const uint32_t dx = GetDirectXVersion(text);
    // Bits 8 to 15 hold the major number and bits 0 to 7 the minor, so 0x0901 would read as 9.1.
    info.directXMajor = int32_t((dx >> 8) & 0xFF);
    info.directXMinor = int32_t(dx & 0xFF);

    Zqapi::GetLibraryVersion(info.zqapi.major, info.zqapi.minor, info.zqapi.bugFix, info.zqapi.build);
    // The PCI and PCIe families' drivers from the library's list (the last entry of a driver wins).
    std::vector<Zqapi::ZqDriverEntry> drivers;
    if (Zqapi::GetDriverList(0, drivers) == Zqapi::ZQAPI_OK)
        for (const Zqapi::ZqDriverEntry& e : drivers) {
            // Entries with any other driver id are passed over.
            VersionQuad* target = e.m_DriverId == 1 ? &info.zqPcie : e.m_DriverId == 0 ? &info.zqa : nullptr;
            if (target != nullptr)
                *target = {e.m_Major, e.m_Minor, e.m_Micro, e.m_Build};
        }
    // The others by kind; a driver that does not answer stays unknown.
    const auto byKind = [](int32_t kind, VersionQuad& v) {
        // Read into a local first, so that a failed call cannot leave a half-written version in
        // the record.
        VersionQuad read;
        if (Zqapi::GetDeviceDriverVersion(kind, read.major, read.minor, read.bugFix, read.build) == Zqapi::ZQAPI_OK)
            v = read;
    };
    byKind(2, info.zqaNw);
    byKind(5, info.zqaNwAp);
    byKind(1, info.zqu);
    return info;
}

SystemCheck CheckSystemRequirements(const SystemInfo& info, bool driversIncompatible)
{
    // The operating system's and DirectX's versions are not checked: this platform has no
    // DirectX to require (its version always reads as unknown, which would stop every start),
    // and the operating-system versions the check knows are another platform's.
    const auto text = [&](const char16_t* prefix) {
        // The message gives all three versions, whichever of them caused it; a driver left at its
        // defaults appears as v0.0.0 Build 0.
        const VersionQuad& a = info.zqa;
        const VersionQuad& u = info.zqu;
        const VersionQuad& p = info.zqPcie;
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "The version of the Zqa (v%d.%d.%d Build %d), Zqu (v%d.%d.%d Build %d) or ZqPcie (v%d.%d.%d Build %d) "
                      "device drivers are %snot compatible with this program. Please install the latest version of the "
                      "Zqa/Zqu/ZqPcie drivers.",
                      a.major, a.minor, a.bugFix, a.build, u.major, u.minor, u.bugFix, u.build, p.major, p.minor,
                      p.bugFix, p.build, prefix[0] == 0 ? " " : "");
        return std::u16string(prefix) + FromUtf8(buf);
    };
    SystemCheck check;
    // The library's verdict returns at once, so error and warning are never both set.
    if (driversIncompatible) {
        check.error = text(u"");
        return check;
    }
    const auto below = [](const VersionQuad& v, const VersionQuad& minimum) {
        // An unknown version does not count as old, so a driver that is not installed gives no
        // warning.
        if (!v.IsKnown())
            return false;
        const int32_t have[4] = {v.major, v.minor, v.bugFix, v.build};
        const int32_t need[4] = {minimum.major, minimum.minor, minimum.bugFix, minimum.build};
        // The first part that differs decides: 4.28.6 Build 900 is below 4.28.7 Build 283 because
        // 6 < 7, whatever the builds, while 4.29.0 Build 0 is not. Equal versions run through the
        // loop, so the minimum itself is accepted.
        for (int i = 0; i < 4; ++i)
            if (have[i] != need[i])
                return have[i] < need[i];
        return false;
    };
    if (below(info.zqa, {4, 28, 7, 283}) || below(info.zqu, {4, 15, 2, 90}) || below(info.zqPcie, {2, 0, 3, 333}))
        check.warning = text(u"Warning: ");
    return check;
}

namespace {

// A format may use up to four ints, taken in the order a to d. Arguments it does not use are
// ignored by snprintf, which lets one helper serve two, three or four numbers.
std::u16string Format(const char* format, int a, int b, int c, int d = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return FromUtf8(buf);
}

std::u16string DriverText(const VersionQuad& v)
{
    return v.IsKnown() ? Format("Version %d.%d.%d Build %d", v.major, v.minor, v.bugFix, v.build) : u"Not loaded";
}

}  // namespace

std::vector<std::pair<std::u16string, std::u16string>> AboutSystemRows(const SystemInfo& info)
{
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    // The first row names the operating system this program runs on (the version numbers of
    // another platform's system do not exist here).
    rows.emplace_back(u"Operating system", info.osName.empty() ? u"Unknown" : info.osName + u" " + info.osRelease);
    rows.emplace_back(u"DirectX", info.directXMajor > 0
                                      ? Format("Version %d.%d (or higher)", info.directXMajor, info.directXMinor, 0)
                                      : u"Not installed");
    rows.emplace_back(u"ZQAPI", DriverText(info.zqapi));
    rows.emplace_back(u"Zqa", DriverText(info.zqa));
    rows.emplace_back(u"ZqaNw", DriverText(info.zqaNw));
    rows.emplace_back(u"ZqaNwAp", DriverText(info.zqaNwAp));
    rows.emplace_back(u"ZqPcie", DriverText(info.zqPcie));
    rows.emplace_back(u"Zqu", DriverText(info.zqu));
    const VersionQuad& m = info.mpeghDecoder;
    const VersionQuad& a = info.ac4Decoder;
    // CollectSystemInfo does not set the decoder versions, so after it these two rows show the
    // defaults from SystemInfo. Their build number is not shown.
    rows.emplace_back(u"MPEG-H decoder", Format("Version %d.%d.%d", m.major, m.minor, m.bugFix));
    rows.emplace_back(u"Dolby AC-4 decoder", Format("Version %d.%d.%d", a.major, a.minor, a.bugFix));
    return rows;
}

std::pair<int, int> AboutColumnWidths(int clientWidth)
{
    // Both widths are cut separately, so their sum can fall a pixel short: 333 gives 116 (from
    // 116.55) and 216 (from 216.45), together 332.
    return {int(clientWidth * 35 / 100.0), int(clientWidth * 65 / 100.0)};
}

std::u16string AboutProductDetails(const std::u16string& productVersion)
{
    char date[32];
    // The date is made of constants and does not follow productVersion, so the two have to be
    // changed together.
    std::snprintf(date, sizeof date, "%d.%02d.%02d", 2024, 9, 9);
    return u"Quillonview\r\nVersion: " + productVersion + u", " + FromUtf8(date) +
           u"\r\nCopyright (C) Morvik. All rights reserved.";
}

std::string InflateLegalNotices(const uint8_t* data, size_t size, size_t limit)
{
    if (!data || size == 0 || limit == 0)
        return {};
    std::string out(limit, '\0');
    // The zeroed fields tell zlib to use its own allocator and that no input is there yet;
    // inflateInit reads them, so they must be set before it.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(limit);
    // Z_FINISH asks for the whole stream in this one call, which is why the output is allocated at
    // its full limit beforehand. If the buffer fills first, the result is Z_BUF_ERROR with
    // avail_out at 0, so produced equals limit.
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = limit - z.avail_out;
    inflateEnd(&z);
    // A stream that does not inflate gives nothing; one larger than the buffer is cut at it.
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK)
        return {};
    // Drops the zero bytes at the end that inflate did not write over.
    out.resize(produced);
    return out;
}
