/*
 * Decides at start-up whether an old workspace layout must go, and converts the main window's
 * placement to and from text. CleanUpOldRegistry reads the stored version, packs it into one
 * comparable number, deletes the workspace subkeys if needed and then records the running version.
 * The placement functions touch no registry themselves: one writes five comma-separated numbers,
 * the other accepts just that form.
 */
#include "Quillonview/app/AppRegistry.h"

#include "Quillonview/foundation/WideString.h"
#include "platform/os/RegistryStore.h"

using namespace WideText;

int32_t PackedAppVersion(std::u16string_view text)
{
    int32_t parts[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        parts[i] = ParseInt32(text.substr(at), 10).value;
        const size_t dot = text.find(u'.', at);
        if (dot == std::u16string_view::npos)
            break;
        at = dot + 1;
    }
    // While minor and third stay below 256, packed numbers sort like the versions: "2.0.25" gives
    // 131072 + 0 + 25 = 131097, the 0x20019 that CleanUpOldRegistry compares with.
    return parts[0] * 65536 + parts[1] * 256 + parts[2];
}

bool CleanUpOldRegistry(Platform::RegistryStore& store, std::u16string_view runningVersion)
{
    const std::u16string stored = store.GetString(kRegistrySettingsSection, kRegistryAppVersion).value_or(u"");
    bool cleared = false;
    if (stored.empty() || PackedAppVersion(stored) < 0x20019) {
        for (const std::u16string& sub : store.EnumerateSubKeys(kRegistryWorkspace)) {
            std::u16string path(kRegistryWorkspace);
            path += u'\\';
            path += sub;
            cleared |= store.DeleteTree(path);
        }
    }
    if (!runningVersion.empty())
        store.SetString(kRegistrySettingsSection, kRegistryAppVersion, runningVersion);
    return cleared;
}

std::u16string FormatWindowPlacement(const WindowPlacement& p)
{
    return Int32ToText(p.left) + u"," + Int32ToText(p.top) + u"," + Int32ToText(p.width) + u"," +
           Int32ToText(p.height) + u"," + (p.maximised ? u"1" : u"0");
}

std::optional<WindowPlacement> ParseWindowPlacementValue(std::u16string_view text)
{
    int32_t v[5];
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        // The fifth field runs to the end of the text, so a surplus ",7" becomes part of it and
        // fails the whole-number check.
        const size_t comma = i < 4 ? text.find(u',', at) : text.size();
        if (comma == std::u16string_view::npos)
            return std::nullopt;
        const std::u16string_view field = text.substr(at, comma - at);
        const auto n = ParseInt32(field, 10);
        if (!n.Whole(field.size()))
            return std::nullopt;
        v[i] = n.value;
        at = comma + 1;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return WindowPlacement{v[0], v[1], v[2], v[3], v[4] != 0};
}
