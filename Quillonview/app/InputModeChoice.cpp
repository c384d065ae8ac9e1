/*
 * Works out what a source holds and turns that into the input mode number it opens in. Classify
 * tests the text first, for a manifest scheme and then a network scheme, and looks for a file when
 * neither fits. ModeFor takes the resulting type with the current and last used modes and touches
 * no file.
 */
#include "Quillonview/app/InputModeChoice.h"

#include "Quillonview/inputs/AdapterDescription.h"
#include "Quillonview/inputs/AdapterNetwork.h"
#include "Quillonview/inputs/CaptureFlowProbe.h"
#include "Quillonview/inputs/SourceUrl.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace InputModeChoice {

namespace {

bool StartsWithNoCase(std::u16string_view text, std::u16string_view scheme)
{
    if (text.size() <= scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

// Enough of a file to find four packets in a row behind some junk.
constexpr std::size_t kSniffBytes = 65536;

bool HoldsTransportStream(const std::filesystem::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> head(kSniffBytes);
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    std::size_t start = 0;
    uint32_t packetSize = 188;
    return Adapter::DescriptionFile::FindPacketStart(head.data(), got, start, packetSize);
}

bool IsTsKind(int32_t kind)
{
    return kind >= 0 && kind <= 3;
}

}  // namespace

bool IsManifestUrl(std::u16string_view text)
{
    return StartsWithNoCase(text, u"http://") || StartsWithNoCase(text, u"https://");
}

SourceType Classify(const std::u16string& source)
{
    if (IsManifestUrl(source))
        return SourceType::kManifest;
    if (AdapterNetwork::IsNetworkUrl(source))
        return SourceType::kNetworkAddress;
    std::u16string path = source;
    std::u16string fromUrl;
    if (SourceUrl::GetFilePath(source, fromUrl))
        path = fromUrl;
    // With the error_code overload a failed file query gives false instead of throwing; a
    // directory ends as kUnknown too.
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return SourceType::kUnknown;
    if (SourceUrl::IsCapture(SourceUrl::MakeFile(path))) {
        // ATSC 3.0 wins in a mixed capture: one LLS packet among 500 transport stream packets
        // still gives kAtsc3Capture.
        const CaptureFlowProbe::Content content = CaptureFlowProbe::ProbeContent(path);
        // An STL tunnel is ATSC 3.0 too: its LLS is inside it.
        if (content.llsPackets > 0 || content.stltpPackets > 0)
            return SourceType::kAtsc3Capture;
        return content.tsPackets > 0 ? SourceType::kTsCapture : SourceType::kOtherCapture;
    }
    return HoldsTransportStream(std::filesystem::path(path)) ? SourceType::kTransportStream : SourceType::kUnknown;
}

int32_t ModeFor(SourceType type, int32_t current, int32_t lastTsKind, int32_t lastAtsc3Kind)
{
    const int32_t ts = IsTsKind(lastTsKind) ? lastTsKind : 0;
    // A last kind other than 6, such as -1, falls back to 5.
    const int32_t atsc3 = lastAtsc3Kind == 6 ? 6 : 5;
    switch (type) {
    case SourceType::kManifest:
        return 4;
    case SourceType::kTransportStream:
    case SourceType::kTsCapture:
        return IsTsKind(current) ? current : ts;
    case SourceType::kAtsc3Capture:
        return current == 5 || current == 6 ? current : atsc3;
    case SourceType::kOtherCapture:
    case SourceType::kNetworkAddress:
    case SourceType::kUnknown:
        break;
    }
    // With current 7 the source stays in 7; with current 4 or -1 and lastTsKind 2 it opens in 2.
    return current == 4 || current < 0 ? ts : current;
}

}  // namespace InputModeChoice
