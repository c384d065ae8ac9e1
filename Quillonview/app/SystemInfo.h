#pragma once
// What the program found of the system at start-up, shown in the About box: the operating
// system, DirectX, the device library and the maker's drivers, and the two audio decoders.
//
// This platform has no DirectX: its version stays unknown and the About box says "Not
// installed". The device library's and its drivers' versions are those it reports (a driver
// that is not installed stays unknown and shows "Not loaded").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VersionQuad {
    int32_t major = 0, minor = 0, bugFix = 0, build = 0;
    // Known only with a major number above 0 and no negative part.
    bool IsKnown() const { return major > 0 && minor >= 0 && bugFix >= 0 && build >= 0; }
};

struct SystemInfo {
    std::u16string osName;         // e.g. "Linux"
    std::u16string osRelease;      // e.g. "6.1.0-18-amd64"
    int32_t directXMajor = 0, directXMinor = 0;
    VersionQuad zqapi;
    VersionQuad zqa, zqaNw, zqaNwAp, zqPcie, zqu;
    VersionQuad ac4Decoder{2, 1, 1, 0};
    VersionQuad mpeghDecoder{2, 2, 2, 0};
};

// Fills the record from the running system and the device library.
SystemInfo CollectSystemInfo();

// The start-up's check of the drivers. `driversIncompatible`: the device library's own check
// found a driver it cannot work with; `error` then says so and the start-up stops. Otherwise a
// known version of "Zqa", "Zqu" or "ZqPcie" below this program's minimum gives `warning`, and the
// start-up goes on after showing it.
struct SystemCheck {
    std::u16string error;
    std::u16string warning;
};
SystemCheck CheckSystemRequirements(const SystemInfo& info, bool driversIncompatible);

// The rows of the About box's system list, in order.
std::vector<std::pair<std::u16string, std::u16string>> AboutSystemRows(const SystemInfo& info);
// The widths of the system list's two columns, "System Info" and "Version": 35 % and 65 % of the
// list's client width, each cut to whole pixels.
std::pair<int, int> AboutColumnWidths(int clientWidth);
// The product lines: name, "Version: %s, %d.%02d.%02d" with the release date, copyright.
std::u16string AboutProductDetails(const std::u16string& productVersion);

// The legal notices inflated from their compressed resource into at most `limit` bytes: exactly
// the bytes inflated (a text of exactly `limit` bytes is whole, a longer one is cut there), empty
// when the resource is missing or does not inflate.
std::string InflateLegalNotices(const uint8_t* data, size_t size, size_t limit);
inline constexpr size_t kLegalNoticesLimit = 524288;
