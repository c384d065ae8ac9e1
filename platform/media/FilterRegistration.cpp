/*
 * Writes filter descriptions into a RegistryStore as a tree of keys and reads them back. Each
 * filter has a key named after its clsid, with numbered subkeys for its pins under Pins and for a
 * pin's media types under Types. RegisterFiltersInRegistry opens the store on FilterRegistryFile
 * and picks RegisterFilters or UnregisterFilters, while ReadRegisteredFilter works on a store the
 * caller supplies. Writer and reader must agree on the value names, because the reader rejects an
 * entry that lacks one.
 */
#include "platform/media/FilterRegistration.h"

#include "platform/os/Paths.h"
#include "platform/os/Utf8.h"

#include <cstdio>

namespace {

std::u16string Wide(const std::string& s)
{
    return Platform::Utf8ToUtf16(s);
}

std::u16string FilterKey(const GUID& clsid)
{
    return u"Filters\\" + Wide(GuidToString(clsid));
}

// Subkey names that sort in list order: "000", "001", ...
std::u16string Index(std::size_t i)
{
    char text[16];
    // The zero padding makes text order match number order: "010" sorts after "002", where "10"
    // would sort before "2". Three digits cover indexes up to 999.
    std::snprintf(text, sizeof text, "%03zu", i);
    return Wide(text);
}

std::optional<GUID> ParseGuid(const std::u16string& text)
{
    // The braced form has 32 hex digits, 4 hyphens and 2 braces, 38 characters in all; the 39th
    // element of s stays zero and ends the string.
    if (text.size() != 38)
        return std::nullopt;
    char s[39] = {};
    for (std::size_t i = 0; i < 38; ++i) {
        // Narrowing would otherwise turn a foreign character into a valid digit: U+0141 cut to 8
        // bits is 0x41, the letter A.
        if (text[i] > 0x7F)
            return std::nullopt;
        s[i] = char(text[i]);
    }
    try {
        return MakeGuid(s);
    } catch (const char*) {
        return std::nullopt;
    }
}

bool WritePin(Platform::RegistryStore& store, const std::u16string& key, const RegPin& pin)
{
    // Each later write stands before "&& ok", so it is still carried out after an earlier one has
    // failed. Null strings are stored as empty and null GUID pointers as the null GUID, since the
    // reader needs each value to be present; they read back in that form.
    bool ok = store.SetString(key, u"Name", pin.name ? pin.name : u"");
    ok = store.SetDword(key, u"Rendered", pin.rendered ? 1 : 0) && ok;
    ok = store.SetDword(key, u"Output", pin.output ? 1 : 0) && ok;
    ok = store.SetDword(key, u"Zero", pin.zero ? 1 : 0) && ok;
    ok = store.SetDword(key, u"Many", pin.many ? 1 : 0) && ok;
    ok = store.SetString(key, u"ConnectsToFilter",
                         Wide(GuidToString(pin.connectsToFilter ? *pin.connectsToFilter : CLSID_NULL))) && ok;
    ok = store.SetString(key, u"ConnectsToPin", pin.connectsToPin ? pin.connectsToPin : u"") && ok;
    for (std::uint32_t t = 0; t < pin.typeCount; ++t) {
        const std::u16string typeKey = key + u"\\Types\\" + Index(t);
        const RegPinType& type = pin.types[t];
        ok = store.SetString(typeKey, u"MajorType", Wide(GuidToString(type.majorType ? *type.majorType : GUID_NULL))) &&
             ok;
        ok = store.SetString(typeKey, u"Subtype", Wide(GuidToString(type.subtype ? *type.subtype : GUID_NULL))) && ok;
    }
    return ok;
}

}  // namespace

std::filesystem::path FilterRegistryFile()
{
    return Platform::GetConfigFolder() / "FilterRegistry.txt";
}

HRESULT RegisterFilters(Platform::RegistryStore& store, const RegFilter* filters, int count)
{
    // All entries are checked before the store is touched, so a bad one at the end of the list
    // does not leave the earlier ones registered.
    for (int i = 0; i < count; ++i)
        if (!filters[i].clsid || !filters[i].name || (filters[i].pinCount > 0 && !filters[i].pins))
            return E_POINTER;
    store.BeginUpdate();
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const RegFilter& f = filters[i];
        const std::u16string key = FilterKey(*f.clsid);
        // The old tree has to go first: a filter that had three pins and now has two would
        // otherwise keep its stale "002" key.
        store.DeleteTree(key);
        ok = store.SetString(key, u"CLSID", Wide(GuidToString(*f.clsid))) && ok;
        ok = store.SetString(key, u"FriendlyName", f.name) && ok;
        ok = store.SetDword(key, u"Merit", f.merit) && ok;
        ok = store.CreateKey(key + u"\\Pins") && ok;
        for (std::uint32_t p = 0; p < f.pinCount; ++p)
            ok = WritePin(store, key + u"\\Pins\\" + Index(p), f.pins[p]) && ok;
    }
    // EndUpdate comes before "&& ok" so that the update begun above is closed even when a write
    // has failed.
    ok = store.EndUpdate() && ok;
    return ok ? S_OK : E_FAIL;
}

HRESULT UnregisterFilters(Platform::RegistryStore& store, const RegFilter* filters, int count)
{
    for (int i = 0; i < count; ++i)
        if (!filters[i].clsid)
            return E_POINTER;
    for (int i = 0; i < count; ++i) {
        const std::u16string key = FilterKey(*filters[i].clsid);
        // A filter that is not registered counts as done, so unregistering twice succeeds. A
        // failed delete ends the loop, with the earlier filters already removed.
        if (store.KeyExists(key) && !store.DeleteTree(key))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT RegisterFiltersInRegistry(const RegFilter* filters, int count, bool doRegister)
{
    Platform::RegistryStore store(FilterRegistryFile());
    return doRegister ? RegisterFilters(store, filters, count) : UnregisterFilters(store, filters, count);
}

std::optional<RegisteredFilter> ReadRegisteredFilter(const Platform::RegistryStore& store, const CLSID& clsid)
{
    const std::u16string key = FilterKey(clsid);
    const auto name = store.GetString(key, u"FriendlyName");
    const auto merit = store.GetDword(key, u"Merit");
    const auto id = store.GetString(key, u"CLSID");
    // A malformed CLSID string parses to an empty optional, which is unequal to any clsid, so this
    // one comparison rejects both bad text and an id that does not belong to the key.
    if (!name || !merit || !id || ParseGuid(*id) != clsid)
        return std::nullopt;
    RegisteredFilter f;
    f.clsid = clsid;
    f.name = *name;
    f.merit = *merit;
    for (const std::u16string& pinName : store.EnumerateSubKeys(key + u"\\Pins")) {
        const std::u16string pinKey = key + u"\\Pins\\" + pinName;
        RegisteredPin pin;
        const auto n = store.GetString(pinKey, u"Name");
        const auto rendered = store.GetDword(pinKey, u"Rendered");
        const auto output = store.GetDword(pinKey, u"Output");
        const auto zero = store.GetDword(pinKey, u"Zero");
        const auto many = store.GetDword(pinKey, u"Many");
        const auto toFilter = store.GetString(pinKey, u"ConnectsToFilter");
        const auto toPin = store.GetString(pinKey, u"ConnectsToPin");
        // One missing pin value discards the whole filter, so a caller never gets a description
        // with some of its pins left out.
        if (!n || !rendered || !output || !zero || !many || !toFilter || !toPin)
            return std::nullopt;
        const auto filterId = ParseGuid(*toFilter);
        if (!filterId)
            return std::nullopt;
        pin.name = *n;
        pin.rendered = *rendered != 0;
        pin.output = *output != 0;
        pin.zero = *zero != 0;
        pin.many = *many != 0;
        pin.connectsToFilter = *filterId;
        pin.connectsToPin = *toPin;
        for (const std::u16string& typeName : store.EnumerateSubKeys(pinKey + u"\\Types")) {
            const std::u16string typeKey = pinKey + u"\\Types\\" + typeName;
            const auto major = store.GetString(typeKey, u"MajorType");
            const auto sub = store.GetString(typeKey, u"Subtype");
            // An absent string and an unreadable one both end up as an empty optional, so the
            // single test below covers both.
            const auto majorId = major ? ParseGuid(*major) : std::nullopt;
            const auto subId = sub ? ParseGuid(*sub) : std::nullopt;
            if (!majorId || !subId)
                return std::nullopt;
            pin.types.emplace_back(*majorId, *subId);
        }
        f.pins.push_back(std::move(pin));
    }
    return f;
}
