/*
 * Turns coded AC-4 values into the UTF-16 texts that the metadata presenters show. Dense codes
 * index a static table through Pick, sparse ones go through a switch, and numbers are formatted.
 * The Ac4ValueText overloads at the end are what MetadataItemPresenterAc4 calls, chosen by the
 * item's type, and many of them forward to a named function such as Ac4LoudPracText. A code
 * without a text gives an empty string or a fallback such as "Unknown", depending on the function.
 * No function here changes shared state, so the order of calls does not matter.
 */
#include "Quillonview/esinfo/Ac4ValueTexts.h"

#include "Quillonview/foundation/WideFormat.h"


namespace {

// Widens byte by byte without decoding. The cast through unsigned char matters where char is
// signed: byte 0xE9 becomes U+00E9, while a direct cast would sign-extend it to 0xFFE9. The input
// must be non-null and zero-terminated.
std::u16string Widen(const char* s)
{
    std::u16string out;
    for (; *s != 0; ++s) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
    }
    return out;
}

// The text of `value` in a table of texts for 0..n-1, or `other`.
template <std::size_t N>
std::u16string Pick(int value, const char16_t* const (&texts)[N], const char16_t* other)
{
    // The sign is tested before the cast, because -1 as size_t would be a huge number. N comes
    // from the array itself, so adding a text widens the accepted range. With the 14 frame rates,
    // 13 gives "23.44 fps" and 14 gives the fallback.
    return value >= 0 && static_cast<std::size_t>(value) < N ? std::u16string(texts[value]) : std::u16string(other);
}

}  // namespace

std::u16string FormatInt(int value)
{
    return Widen(std::to_string(value).c_str());
}

std::u16string FormatOneDecimal(double value)
{
    return FormatWide(u"%.1f", value);
}

std::u16string YesNoText(bool value)
{
    return value ? u"Yes" : u"No";
}

// The codes are sparse, hence a switch and not a table. A code that is not listed, such as 6,
// gives an empty string, which differs from the "Undefined" of code 0.
std::u16string Ac4ChannelModeText(ac4_channel_mode value)
{
    switch (value) {
    case 0: return u"Undefined";
    case 2: return u"Mono";
    case 4: return u"Stereo";
    case 8: return u"Immersive Stereo";
    case 10: return u"Immersive Stereo Atmos";
    case 24: return u"3.0";
    case 26: return u"5.0";
    case 28: return u"5.1";
    case 240: return u"7.0: 3/4/0";
    case 242: return u"7.1: 3/4/0.1";
    case 244: return u"7.0: 5/2/0";
    case 246: return u"7.1: 5/2/0.1";
    case 248: return u"7.0: 3/2/2";
    case 250: return u"7.1: 3/2/2.1";
    case 504: return u"7.0.4";
    case 506: return u"7.1.4";
    case 1016: return u"9.0.4";
    case 1018: return u"9.1.4";
    case 1020: return u"22.2";
    case 1022: return u"Escape";
    default: return {};
    }
}

std::u16string Ac4DmxConfig2chText(ac4_dmx_config_2ch value)
{
    // Must come before Pick, which would turn -1 into its empty fallback. So -1 reads "Not
    // present", 0 reads "Unknown" and 8 gives an empty string.
    if (value == -1) {
        return u"Not present";
    }
    static const char16_t* const kTexts[] = {u"Unknown", u"LoRo/simple", u"ProLogic", u"ProLogic II",
                                             u"Reserved", u"Reserved", u"Reserved", u"Reserved"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4DmxConfig5chText(ac4_dmx_config_5ch value)
{
    if (value == -1) {
        return u"Not present";
    }
    static const char16_t* const kTexts[] = {u"PLIIX Surround", u"PLIIx Movie Surround", u"PLIIx Music Surround",
                                             u"PLIIz Surround", u"Reserved", u"Reserved", u"Reserved", u"Reserved"};
    return Pick(value, kTexts, u"");
}

// Needs no test for -1: the fallback itself is "Not Present", so each value outside 0 to 7 gets
// it. Codes 0 to 6 step down by 1.5 dB, from +3.0 to -6.0, and 7 is minus infinity.
std::u16string Ac4StereoDmxGainText(ac4_stereo_dmxgain value)
{
    static const char16_t* const kTexts[] = {u"+3.0 dB", u"+1.5 dB", u"0.0 dB",  u"-1.5 dB",
                                             u"-3.0 dB", u"-4.5 dB", u"-6.0 dB", u"-inf dB"};
    return Pick(value, kTexts, u"Not Present");
}

std::u16string Ac4FrameRateText(ac4_frame_rate_index value)
{
    static const char16_t* const kTexts[] = {u"23.976 fps", u"24 fps", u"25 fps", u"29.97 fps", u"30 fps",
                                             u"47.95 fps",  u"48 fps", u"50 fps", u"59.94 fps", u"60 fps",
                                             u"100 fps",    u"119.88 fps", u"120 fps", u"23.44 fps"};
    return Pick(value, kTexts, u"Unknown");
}

std::u16string Ac4LoudPracText(ac4_loud_prac value)
{
    // The position in the table is the code, so the "Reserved" entries for 5 to 13 must stay to
    // keep "Manual" at 14 and "Consumer leveller" at 15.
    static const char16_t* const kTexts[] = {
        u"Not indicated", u"ATSC A/85", u"EBU R128", u"ARIB TR-B32", u"FreeTV OP-59", u"Reserved", u"Reserved", u"Reserved",
        u"Reserved",      u"Reserved",  u"Reserved", u"Reserved",    u"Reserved",     u"Reserved", u"Manual",   u"Consumer leveller"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4DrcProfileText(ac4_drc_profile value)
{
    static const char16_t* const kTexts[] = {u"None",        u"Film standard", u"Film light", u"Music standard",
                                             u"Music light", u"Speech",        u"Reserved",   u"Reserved"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4DrcDecoderModeText(ac4_drc_decoder_mode value)
{
    static const char16_t* const kTexts[] = {u"Home Theatre",
                                             u"Flat panel TV",
                                             u"Portable - Speakers",
                                             u"Portable - Headphones",
                                             u"Reserved; 1st custom mode",
                                             u"Reserved; 2nd custom mode",
                                             u"Reserved; 3rd custom mode",
                                             u"Reserved; 4th custom mode"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4DeChannelConfigText(ac4_de_channel_config value)
{
    // The index works as a bit mask: 1 is center, 2 is right, 4 is left. For example 5 = 4 + 1
    // gives "Left, center", so the order of the entries must not change.
    static const char16_t* const kTexts[] = {u"No parameters", u"Center",       u"Right",       u"Right, center",
                                             u"Left",          u"Left, center", u"Left, right", u"Left, right, center"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4ContentClassifierText(int value)
{
    // Keeps -1, shown as "Undefined", apart from other values outside the table, such as 8, which
    // show "Unknown".
    if (value == -1) {
        return u"Undefined";
    }
    static const char16_t* const kTexts[] = {u"Complete Main", u"Music and Effects", u"Visually impaired",
                                             u"Hearing impaired", u"Dialog", u"Commentary", u"Emmergency",
                                             u"Voice over"};
    return Pick(value, kTexts, u"Unknown");
}

std::u16string Ac4PresentationConfigText(int value)
{
    static const char16_t* const kTexts[] = {u"Undefined",
                                             u"Complete Main",
                                             u"Main plus DE",
                                             u"Main plus Associate",
                                             u"Main plus DE plus Associate",
                                             u"Main plus HSF ext.",
                                             u"Music and Effects plus Dialog",
                                             u"Music and Effects plus Dialog plus Associate",
                                             u"EMDF only"};
    return Pick(value, kTexts, u"Unknown");
}

std::u16string Ac4LanguageText(const AudioEsInfo::Ac4BsContentType& content)
{
    // Both conditions are needed: bytes left without the indicator are ignored, and an indicator
    // without bytes would otherwise give an empty text.
    if (!content.b_language_indicator || content.language_tag_bytes.empty()) {
        return u"Not present";
    }
    std::u16string out;
    for (std::uint8_t b : content.language_tag_bytes) {
        out.push_back(static_cast<char16_t>(b));
    }
    return out;
}

namespace {

// 7.X.4 layouts by the back and top channels; other modes by their own text.
std::u16string ChannelCodedText(const AudioEsInfo::Ac4SubstrInfo& s)
{
    // Only this mode is refined by the channels present. With back channels, a top value of 2
    // gives "7.1.2" and anything else "7.1.4". Without them, 2 gives "5.1.2", 3 gives "5.1.4", and
    // other values fall back to "7.1.4".
    if (s.channel_mode == AC4_CH_7_1_4) {
        if (s.b_4_back_channels_present) {
            return s.top_channels_present == 2 ? u"7.1.2" : u"7.1.4";
        }
        return s.top_channels_present == 2 ? u"5.1.2" : s.top_channels_present == 3 ? u"5.1.4" : u"7.1.4";
    }
    return Ac4ChannelModeText(s.channel_mode);
}

}  // namespace

std::u16string Ac4PresentationChannelText(const AudioEsInfo::Ac4SubstrInfo& s)
{
    // For an object-coded substream channel_mode is not consulted, and the upmix layout is left
    // out; Ac4SubstreamChannelText adds it.
    return s.ajoc ? u"Object-Based" : ChannelCodedText(s);
}

std::u16string Ac4SubstreamChannelText(const AudioEsInfo::Ac4SubstrInfo& s)
{
    if (!s.ajoc) {
        return ChannelCodedText(s);
    }
    // The whole mask is compared, not single bits, so a mask with one extra bit falls to the plain
    // "Object-Based". Adding 8 turns a .0 layout into its .1 form: 55 is 5.0 and 63 is 5.1.
    switch (s.ajoc_upmix_mask) {
    case 3: return u"Object-Based Stereo";
    case 4: return u"Object-Based Mono";
    case 7: return u"Object-Based 3.0";
    case 55: return u"Object-Based 5.0";
    case 63: return u"Object-Based 5.1";
    case 247: return u"Object-Based 7.0: 3/4/0";
    case 255: return u"Object-Based 7.1: 3/4/0.1";
    case 823: return u"Object-Based 7.0: 3/2/2";
    case 831: return u"Object-Based 7.1: 3/2/2.1";
    case 3135: return u"Object-Based 5.1.2";
    case 13119: return u"Object-Based 5.1.4";
    case 13303: return u"Object-Based 7.0.4";
    case 13311: return u"Object-Based 7.1.4";
    case 49207: return u"Object-Based 7.0: 5/2/0";
    case 49215: return u"Object-Based 7.1: 5/2/0.1";
    default: return u"Object-Based";
    }
}

std::u16string Ac4ValueText(bool value)
{
    return value ? u"True" : u"False";
}

// An unscoped enumeration without an overload of its own would normally land here by integral
// promotion and show its bare number, so a new one needs its own overload.
std::u16string Ac4ValueText(int value)
{
    return FormatInt(value);
}

std::u16string Ac4ValueText(double value)
{
    return FormatOneDecimal(value);
}

std::u16string Ac4ValueText(const std::vector<int>& value)
{
    if (value.empty()) {
        return u"Not present";
    }
    std::u16string out;
    for (int v : value) {
        // FormatInt never returns an empty text, so an empty result means the first element. {1,
        // 2} gives "1, 2" with no leading separator.
        if (!out.empty()) {
            out += u", ";
        }
        out += FormatInt(v);
    }
    return out;
}

// Gives an empty text for every status, so the number is not shown.
std::u16string Ac4ValueText(ac4_bitrate_estimation_status)
{
    return {};
}

// Reduces the code to a flag: 18, 32 and 33 give "True", every other code, 0 included, gives
// "False". The code itself is not shown.
std::u16string Ac4ValueText(ac4_error_code value)
{
    return value == 18 || value == 32 || value == 33 ? u"True" : u"False";
}

std::u16string Ac4ValueText(ac4_sync_word value)
{
    switch (value) {
    case 0: return u"Undefined";
    case 0xAC40: return u"AC-4 Sync Word without CRC (0xAC40)";
    case 0xAC41: return u"AC-4 Sync Word with CRC (0xAC41)";
    default: return {};
    }
}

std::u16string Ac4ValueText(ac4_fs_index value)
{
    return value == 0 ? u"44.1 kHz" : value == 1 ? u"48 kHz" : u"Unknown";
}

std::u16string Ac4ValueText(ac4_frame_rate_index value)
{
    return Ac4FrameRateText(value);
}

std::u16string Ac4ValueText(ac4_presentation_type value)
{
    static const char16_t* const kTexts[] = {u"Undefined", u"Main", u"Associated", u"Main and Associated",
                                             u"Alternative"};
    return Pick(value, kTexts, u"Unknown");
}

std::u16string Ac4ValueText(ac4_channel_mode value)
{
    return Ac4ChannelModeText(value);
}

std::u16string Ac4ValueText(ac4_dmx_config_2ch value)
{
    return Ac4DmxConfig2chText(value);
}

std::u16string Ac4ValueText(ac4_dmx_config_5ch value)
{
    return Ac4DmxConfig5chText(value);
}

std::u16string Ac4ValueText(ac4_phase90_info value)
{
    static const char16_t* const kTexts[] = {u"Not indicated", u"Reserved", u"Applied", u"Not Applied"};
    return Pick(value, kTexts, u"");
}

std::u16string Ac4ValueText(ac4_de_channel_config value)
{
    return Ac4DeChannelConfigText(value);
}

std::u16string Ac4ValueText(ac4_loud_prac value)
{
    return Ac4LoudPracText(value);
}

std::u16string Ac4ValueText(ac4_lra_prac value)
{
    if (value == 0) {
        return u"EBU Tech 3342 v1";
    }
    if (value == 1) {
        return u"EBU Tech 3342 v2";
    }
    // Codes 2 to 7 share one text; negative codes and those above 7 give an empty string.
    return value >= 2 && value <= 7 ? u"Reserved" : u"";
}

std::u16string Ac4ValueText(ac4_drc_profile value)
{
    return Ac4DrcProfileText(value);
}

std::u16string Ac4ValueText(ac4_drc_decoder_mode value)
{
    return Ac4DrcDecoderModeText(value);
}

std::u16string Ac4ValueText(ac4_stereo_dmxgain value)
{
    return Ac4StereoDmxGainText(value);
}

std::u16string Ac4ValueText(ac4_preferred_downmix_method value)
{
    static const char16_t* const kTexts[] = {u"Not Indicated", u"LoRo downmix", u"LtRt downmix",
                                             u"ProLogic II downmix"};
    // Only 0 to 3 have texts, so -1 and 4 both read "Not Present", which is distinct from the "Not
    // Indicated" of code 0.
    return Pick(value, kTexts, u"Not Present");
}
