/*
 * Turns a source URL and an input kind into a Result. ResolveAdapter tries the source first and
 * the kind second; both ways can end in WithFilePath, which writes the path into the shared file
 * adapter itself, so each holder of that adapter sees it. Nothing is kept between calls. A null
 * adapter in the Result means that none was found, and the kind beside it may still be usable.
 */
#include "Quillonview/app/AdapterResolution.h"

#include "Quillonview/app/InputParameters.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/SourceUrl.h"

namespace AdapterResolution {

namespace {

// Kinds that share stored settings: the transport-stream kinds, OTT, and the two ATSC 3.0 kinds.
bool SameSettingsFamily(int32_t a, int32_t b)
{
    // Kinds 0 to 3 map to 0, and 5 and 6 to 5, while 7 and 8 turn negative (7 gives -8) and so
    // share with nothing, not even themselves.
    auto family = [](int32_t k) { return k >= 0 && k <= 3 ? 0 : k == 4 ? 4 : k == 5 || k == 6 ? 5 : -1 - k; };
    return family(a) == family(b) && family(a) >= 0;
}

Adapter::DescriptionFile* FirstFileAdapter(const AdapterList& adapters)
{
    for (const auto& adapter : adapters)
        if (adapter && adapter->GetKind() == Adapter::kFile)
            return static_cast<Adapter::DescriptionFile*>(adapter.get());
    return nullptr;
}

std::shared_ptr<Adapter::Description> SharedOf(const AdapterList& adapters, const Adapter::Description* raw)
{
    for (const auto& adapter : adapters)
        if (adapter.get() == raw)
            return adapter;
    return nullptr;
}

Result WithFilePath(const AdapterList& adapters, const std::u16string& path, int32_t kind)
{
    Adapter::DescriptionFile* file = FirstFileAdapter(adapters);
    if (file == nullptr)
        return {false, kind, nullptr};
    // Compared before the write, since afterwards the two would be equal.
    const bool changed = file->m_path != path;
    file->m_path = path;
    return {changed, kind, SharedOf(adapters, file)};
}

// The kind an adapter is used under: the stored kind of the first settings of its URL, else the
// lowest kind it serves; -1 for none.
int32_t KindOfAdapter(const CQvxOptions& options, const Adapter::Description& adapter, ModeMaskOf modeMask)
{
    const std::u16string url = adapter.GetSourceUrl();
    for (int32_t k = 0; k <= 8; ++k)
        if (const DeviceSettings* settings = options.FindDeviceSettings(url, k); settings && settings->standard >= 0)
            return settings->standard;
    const uint32_t mask = modeMask(adapter);
    // A mask of 0x60, for example, gives 5, its lowest set bit.
    for (int32_t k = 0; k <= 8; ++k)
        if (mask & (1u << k))
            return k;
    return -1;
}

}  // namespace

Result ResolveFileAdapter(const CQvxOptions& options, const AdapterList& adapters, int32_t kind)
{
    std::u16string path;
    // Empty entries are skipped; with no usable one the path stays empty and the file adapter's
    // path is cleared.
    for (const std::u16string& recent : InputParameters::RecentFiles(options, kind))
        if (!recent.empty()) {
            path = recent;
            break;
        }
    return WithFilePath(adapters, path, kind);
}

Result ResolveAdapter(const CQvxOptions& options, const AdapterList& adapters, const std::u16string& source,
                      int32_t kind, bool keepSource, ModeMaskOf modeMask)
{
    // Settings stored for the source may refine the kind within its family: asked for 0 with 2
    // stored gives 2, while a stored 4 leaves 0 as it is.
    if (const DeviceSettings* settings = options.FindDeviceSettings(source, kind);
        settings && SameSettingsFamily(settings->standard, kind))
        kind = settings->standard;

    if (SourceUrl::IsFile(source)) {
        std::u16string path;
        if (kind != 4 && SourceUrl::GetFilePath(source, path) && FirstFileAdapter(adapters) != nullptr)
            return WithFilePath(adapters, path, kind);
        // With an empty source the call falls back to choosing by kind alone, or to no adapter
        // when keepSource is set.
        return ResolveAdapter(options, adapters, u"", kind, keepSource, modeMask);
    }

    if (!source.empty()) {
        std::shared_ptr<Adapter::Description> match;
        for (const auto& adapter : adapters)
            if (adapter && adapter->GetSourceUrl() == source) {
                match = adapter;
                break;
            }
        // A network address is received on the local network interfaces: the interface in the
        // list serves it.
        if (!match && AdapterNetwork::IsNetworkUrl(source))
            for (const auto& adapter : adapters)
                if (const auto* hw = dynamic_cast<const Adapter::DescriptionHw*>(adapter.get());
                    hw != nullptr && hw->HasCap(Adapter::DescriptionHw::kCapIp)) {
                    match = adapter;
                    break;
                }
        if (match) {
            // The range test comes first because a shift by -1 is undefined.
            if (kind >= 0 && kind <= 8 && (modeMask(*match) & (1u << kind)))
                return {false, kind, match};
            const int32_t adapterKind = KindOfAdapter(options, *match, modeMask);
            if (adapterKind >= 0)
                return {true, adapterKind, match};
            // The matched adapter has neither a stored kind nor one it serves, so the requested
            // kind is dropped too; unless keepSource ends the call, the search by kind is then
            // skipped and the first adapter in the list is tried.
            kind = -1;
        }
    }

    if (keepSource)
        return {false, kind, nullptr};
    std::shared_ptr<Adapter::Description> chosen;
    if (kind >= 0 && kind <= 8)
        for (const auto& adapter : adapters)
            if (adapter && (modeMask(*adapter) & (1u << kind))) {
                chosen = adapter;
                break;
            }
    if (!chosen) {
        if (adapters.empty() || !adapters.front())
            return {false, kind, nullptr};
        chosen = adapters.front();
        kind = KindOfAdapter(options, *chosen, modeMask);
        if (kind < 0)
            return {false, -1, nullptr};
    }
    if (chosen->GetKind() == Adapter::kFile)
        return ResolveFileAdapter(options, adapters, kind);
    return {true, kind, chosen};
}

}  // namespace AdapterResolution
