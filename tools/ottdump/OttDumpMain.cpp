// qv-ottdump FILE --url URL [--segments] [--at T]
//
// Reads a manifest file as if it had been fetched from URL and prints one JSON document: "kind",
// "mpdType", then for DASH "periods", "adaptationSets" and "representations", for Smooth
// Streaming "streams", "qualityLevels" and "chunks"; each element an object of its attributes by
// their names in the manifest, with the indexes of the elements above it. With --segments every
// Representation also gets "init" and "segments" (url, range, start and duration as [value,
// timescale], wallClock); a list computed on demand is asked for the window before wall-clock T
// (--at: an xs:dateTime or seconds since 1970; default now). A --at outside the years 0000 to 9999
// is a usage error (exit 2).

#include "Quillonview/ott/manifest/OttDump.h"

#include "platform/os/Utf8.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

int Usage()
{
    std::fputs("usage: qv-ottdump FILE --url URL [--segments] [--at T]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string file, url;
    bool segments = false;
    std::int64_t at = Ott::CurrentSystemTime();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--url") && i + 1 < argc) {
            url = argv[++i];
        } else if (!std::strcmp(argv[i], "--segments")) {
            segments = true;
        } else if (!std::strcmp(argv[i], "--at") && i + 1 < argc) {
            const std::optional<std::int64_t> parsed = Ott::ParseDumpTime(argv[++i]);
            if (!parsed) {
                std::fprintf(stderr,
                             "qv-ottdump: --at takes an xs:dateTime (years 0000 to 9999) or seconds since 1970 "
                             "from %.0f to %.0f\n",
                             Ott::kFirstDumpSecond, Ott::kLastDumpSecond);
                return Usage();
            }
            at = *parsed;
        } else if (argv[i][0] != '-' && file.empty()) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (file.empty() || url.empty())
        return Usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qv-ottdump: cannot open %s\n", file.c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Ott::OttManifest manifest = Ott::ParseOttManifest(Ott::ManifestText(bytes), Platform::Utf8ToUtf16(url));
    const std::string out = Ott::OttManifestToJson(manifest, segments, at);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return manifest.m_kind == Ott::kManifestNone ? 1 : 0;
}
