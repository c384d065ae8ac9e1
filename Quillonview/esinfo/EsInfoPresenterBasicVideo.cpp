/*
 * Writes the lines of a video record that its flags mark as known, translating colour, chroma and
 * scan codes into text, and ends with a closed caption block. The record is borrowed through a
 * pointer that must not be null and must stay valid during Present. The caption block depends on
 * the record, on the current time and on the application's input kind, so the same record can give
 * different lines later.
 */
#include "Quillonview/esinfo/EsInfoPresenterBasicVideo.h"

#include "Quillonview/esparsers/EsResult.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

#include <string>
#include <utility>

namespace {

std::u16string CodeText(std::uint32_t code, std::initializer_list<std::pair<std::uint32_t, const char16_t*>> table)
{
    // The tables are short, so a linear search will do. A code without an entry is shown as its
    // number, so nothing is hidden: primaries code 2 reads "2".
    for (const auto& [value, text] : table) {
        if (value == code) {
            return text;
        }
    }
    return std::u16string(TempString(u"%u", code).view());
}

const char16_t* ChromaText(std::int32_t chroma)
{
    switch (chroma) {
    case 1: return u"4:2:0";
    case 2: return u"4:2:2";
    case 3:
    case 99: return u"4:4:4";
    case 100: return u"monochrome";
    default: return u"?";
    }
}

const char16_t* ScanLetter(std::uint32_t scanType)
{
    switch (scanType) {
    case 1: return u"p";
    case 2: return u"i";
    case 3: return u"psf";
    // An empty text leaves the size without a suffix when the scan type is not one of the three.
    default: return u"";
    }
}

}  // namespace

std::u16string ColourPrimariesText(std::uint32_t code)
{
    // The three code tables are separate and must not be merged: 9 is BT.2020 here, "Logarithm
    // 100:1" as a transfer code and "NCL Y'CbCr" as a matrix code.
    return CodeText(code, {{1, u"BT.709"}, {4, u"BT.470 SYSTEM M"}, {5, u"BT.470 SYSTEM BG"}, {6, u"SMPTE 170M"},
                           {7, u"SMPTE 240M"}, {8, u"COMMON FILMS C"}, {9, u"BT.2020"}});
}

std::u16string TransferCharacteristicsText(std::uint32_t code)
{
    return CodeText(code, {{1, u"BT.709"}, {4, u"BT.470 SYSTEM M"}, {5, u"BT.470 SYSTEM BG"}, {8, u"Linear"},
                           {9, u"Logarithm 100:1"}, {10, u"Logarithm 316.22777:1"}, {11, u"BT.2020 12BIT"},
                           {12, u"SMPTE 2484 (PQ)"}, {14, u"SDR"}, {16, u"PQ"}, {18, u"HLG"}});
}

std::u16string MatrixCoefficientsText(std::uint32_t code)
{
    return CodeText(code, {{1, u"BT.709"}, {4, u"BT.470 SYSTEM M"}, {5, u"BT.470 SYSTEM BG"}, {6, u"SMPTE 170M"},
                           {7, u"SMPTE 240M"}, {9, u"NCL Y'CbCr"}, {10, u"BT.2020 constant luminance"},
                           {14, u"CI ICtCp"}});
}

void EsInfoPresenterBasicVideo::Present(GenTreeNode& parent)
{
    const VideoEsInfo& v = *m_record;
    GenTreeNode* es = parent.AddChild(MakeLabelValueExtraItem(u"ES Info", u""));
    if (v.flags & VideoEsInfo::kSize) {
        std::u16string size(TempString(u"%dx%d", v.width, v.height).view());
        // The scan type has no line of its own; it is appended to the size, as in "1920x1080i",
        // and is not shown when the size is unknown.
        if (v.flags & VideoEsInfo::kScanType) {
            size += ScanLetter(v.scanType);
        }
        es->AddChild(MakeLabelValueExtraItem(u"Resolution (WxH):", size));
    }
    if (v.flags & VideoEsInfo::kDisplayRatio) {
        // The %g format drops trailing zeros, so whole ratios read "16:9" while fractions such as
        // 2.35 keep their digits.
        es->AddChild(MakeLabelValueExtraItem(u"DAR (Display Aspect Ratio):", TempString(u"%g:%g", v.darWidth, v.darHeight)));
    }
    if (v.flags & VideoEsInfo::kSampleRatio) {
        const char16_t* label = v.kind == EsStreamKind::kAvc ? u"SAR (Sample Aspect Ratio):" : u"PAR (Pixel Aspect Ratio):";
        es->AddChild(MakeLabelValueExtraItem(label, TempString(u"%g:%g", v.sarWidth, v.sarHeight)));
    }
    if (v.flags & VideoEsInfo::kPictureRatio) {
        es->AddChild(MakeLabelValueExtraItem(u"SAR (Storage Aspect Ratio):",
                                             TempString(u"%g:%g", v.pictureRatioWidth, v.pictureRatioHeight)));
    }
    if (v.flags & VideoEsInfo::kChroma) {
        es->AddChild(MakeLabelValueExtraItem(u"Chrominance:", ChromaText(v.chromaFormat)));
    }
    if (v.flags & VideoEsInfo::kBitDepth) {
        if (v.bitDepthLuma == v.bitDepthChroma) {
            es->AddChild(MakeLabelValueExtraItem(u"Bit Depth:", TempString(u"%d-bit", v.bitDepthLuma)));
        } else {
            es->AddChild(MakeLabelValueExtraItem(u"Bit Depth:", TempString(u"%d/%d-bit", v.bitDepthLuma, v.bitDepthChroma)));
        }
    }
    if (v.flags & VideoEsInfo::kColour) {
        es->AddChild(MakeLabelValueExtraItem(u"Colour Primaries:", ColourPrimariesText(v.colour_primaries)));
        es->AddChild(MakeLabelValueExtraItem(u"Transfer Characteristics:",
                                             TransferCharacteristicsText(v.transfer_characteristics)));
        es->AddChild(MakeLabelValueExtraItem(u"Matrix Coefficients:", MatrixCoefficientsText(v.matrix_coefficients)));
    }
    if (v.flags & VideoEsInfo::kFrameRate) {
        es->AddChild(MakeLabelValueExtraItem(u"Frame Rate:", TempString(u"%.2fHz", v.frameRate)));
    }
    if ((v.flags & VideoEsInfo::kCaptions) || GetEsInfoInputKind() == 1) {
        PresentCaptions(*es);
    }
}

void EsInfoPresenterBasicVideo::PresentCaptions(GenTreeNode& esInfo) const
{
    const VideoEsInfo& v = *m_record;
    // Ages on the clock the captions were timed by: the stream's for a record that carries it.
    const std::int64_t now = CaptionNow(v);
    std::u16string summary;
    std::u16string lost;
    std::int64_t smallestAge = 3600;
    GenTreeItem summaryItem = MakeLabelValueExtraItem(u"Closed Captions:", u"absent");
    summaryItem.m_flags = GenTreeItem::FlagLabelValueLine;
    // The summary line goes in first with a placeholder text, because the channel lines need it as
    // their parent. Its final text is known only after the loop and is set through the node.
    GenTreeNode* line = esInfo.AddChild(summaryItem);
    auto join = [&](const std::u16string& name) {
        if (!summary.empty()) {
            summary += u"+";
        }
        summary += name;
    };
    for (int n = 1; n <= 4; ++n) {
        const std::u16string name = u"CC" + std::u16string(1, static_cast<char16_t>(u'0' + n));
        const bool present = v.ccPresent[n - 1] != 0;
        const std::int64_t seen = v.ccLastSeen[n - 1];
        std::u16string value = u"-";
        std::uint32_t colour = GenTreeColour::Value;
        // A channel that is neither present nor ever seen keeps the plain dash.
        if (present || seen > 0) {
            const std::int64_t age = now - seen;
            // Ages are in seconds. Past an hour the channel keeps its dash but changes colour, and
            // it is left out of the summary. A time of 0 means no sighting was recorded, so no age
            // is judged.
            if (seen != 0 && age > 3600) {
                colour = kLostColour;
            } else if (seen != 0 && age > 120) {
                // An age of 320 gives 320 / 60 = 5 and 320 % 60 = 20, so "absent 5 min 20s". The
                // channel still counts in the summary, and the most recent loss is kept for the
                // summary line.
                value = std::u16string(TempString(u"absent %llu min %llus", static_cast<unsigned long long>(age / 60),
                                                  static_cast<unsigned long long>(age % 60))
                                           .view());
                join(name);
                if (age < smallestAge) {
                    smallestAge = age;
                    lost = value;
                }
            } else if (present) {
                value = u"present";
                join(name);
                // One channel that is present outweighs every loss: no later age can be below 0,
                // so the summary line gets no loss text.
                smallestAge = 0;
            }
        }
        GenTreeItem item = MakeLabelValueExtraItem(name + u":", value);
        item.m_column[1].m_colour = colour;
        line->AddChild(item);
    }
    GenTreeItem& item = line->Item();
    if (summary.empty()) {
        summary = u"absent";
        // On this input kind the block appears even without captions, and the colour makes their
        // absence stand out.
        if (GetEsInfoInputKind() == 1) {
            item.m_column[1].m_colour = kLostColour;
        }
    }
    item.m_column[1].m_text = u"  " + summary;
    // Reached with CC1 gone for 200 seconds and CC3 for 500, the column shows the text of CC1.
    // With no captions at all the age is still 3600 and the text is empty.
    if (smallestAge > 120) {
        item.m_column[2].m_text = lost;
    }
}
