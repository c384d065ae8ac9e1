#pragma once
// The program's registry key at start-up: an older program's window layout is cleared, and the
// running version is remembered. The workspace lives under "GUI Settings"; its subkeys are what
// a layout change of the program may invalidate, while values directly in the section (such as
// the main window's placement) stay.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {
class RegistryStore;
}

inline constexpr std::u16string_view kRegistrySettingsSection = u"Settings";
inline constexpr std::u16string_view kRegistryAppVersion = u"AppVersion";
inline constexpr std::u16string_view kRegistryWorkspace = u"GUI Settings";
inline constexpr std::u16string_view kRegistryWindowPlacement = u"WindowPlacement";

// major x 65536 + minor x 256 + third, from "a.b.c" (missing parts 0, _wtoi conversion).
int32_t PackedAppVersion(std::u16string_view text);

// When the stored "AppVersion" is missing or older than 2.0.25, deletes every subkey of the
// workspace; then stores `runningVersion` (when not empty). Answers whether subkeys were deleted.
bool CleanUpOldRegistry(Platform::RegistryStore& store, std::u16string_view runningVersion);

// The main window's placement: normal rectangle (left, top, width, height) and maximised flag.
struct WindowPlacement {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool maximised = false;
    bool operator==(const WindowPlacement&) const = default;
};
std::u16string FormatWindowPlacement(const WindowPlacement& p);
std::optional<WindowPlacement> ParseWindowPlacementValue(std::u16string_view text);
