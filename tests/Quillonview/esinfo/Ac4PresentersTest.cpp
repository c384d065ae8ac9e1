// The AC-4 presenters: every value text table, the group presenters' labels, formatters and
// summaries, the DRC lines of a presentation, the substream subtree, and the golden tree of a
// stream made by the test frame writer and read by the AC-4 parser.

#include "Quillonview/esparsers/Ac4TestStreams.h"

#include "Quillonview/esinfo/Ac4MetadataPresenters.h"
#include "Quillonview/esinfo/EsInfoPresenterAC4.h"
#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Ac4PresentersTestLocal {

namespace {

using Pres = AudioEsInfo::Ac4PresInfo;
using Substr = AudioEsInfo::Ac4SubstrInfo;
using Content = AudioEsInfo::Ac4BsContentType;

// Goes through a test's UTF-16 text unit by unit, so expectations can be plain literals and a
// failure prints readably.
std::string Narrow(const std::u16string& s)
{
    // Each 16-bit unit is cut to one char with no conversion. That is exact for ASCII; a unit
    // above 0xFF would lose its high byte, so a non-ASCII expectation needs another route than
    // this helper.
    return std::string(s.begin(), s.end());
}

// E is named by the caller and F is deduced. Rows hold plain ints that are cast to E, which lets a
// table probe values that have no enumerator, such as -1 or one past the end.
template <class E, class F>
void CheckTable(const char* name, F text, const std::vector<std::pair<int, const char*>>& rows)
{
    // EXPECT rather than ASSERT, so one wrong row does not hide the rest; the table name and the
    // number in the message identify the row, as the line is the same for all.
    for (const auto& [value, expected] : rows) {
        EXPECT_EQ(Narrow(text(static_cast<E>(value))), expected) << name << " " << value;
    }
}

// The tables do not share one answer for a value they don't list: some give an empty text, others
// "Unknown", "Undefined" or "Not Present". The rows at both ends of each table pin which one
// applies.
TEST(Ac4ValueTexts, EveryTable)
{
    // The values are sparse. 6 lies between two listed modes and must give an empty text, not the
    // text of a neighbour.
    CheckTable<ac4_channel_mode>("channel mode", Ac4ChannelModeText,
                                 {{0, "Undefined"},   {2, "Mono"},          {4, "Stereo"},        {8, "Immersive Stereo"},
                                  {10, "Immersive Stereo Atmos"}, {24, "3.0"}, {26, "5.0"},         {28, "5.1"},
                                  {240, "7.0: 3/4/0"}, {242, "7.1: 3/4/0.1"}, {244, "7.0: 5/2/0"}, {246, "7.1: 5/2/0.1"},
                                  {248, "7.0: 3/2/2"}, {250, "7.1: 3/2/2.1"}, {504, "7.0.4"},       {506, "7.1.4"},
                                  {1016, "9.0.4"},     {1018, "9.1.4"},      {1020, "22.2"},        {1022, "Escape"},
                                  {6, ""},             {-1, ""}});
    // Three kinds of missing are kept apart here: -1 is "Not present", 0 is "Unknown", and 8, past
    // the reserved range, is empty.
    CheckTable<ac4_dmx_config_2ch>("2ch", Ac4DmxConfig2chText,
                                   {{-1, "Not present"}, {0, "Unknown"}, {1, "LoRo/simple"}, {2, "ProLogic"},
                                    {3, "ProLogic II"}, {4, "Reserved"}, {7, "Reserved"}, {8, ""}});
    CheckTable<ac4_dmx_config_5ch>("5ch", Ac4DmxConfig5chText,
                                   {{-1, "Not present"}, {0, "PLIIX Surround"}, {1, "PLIIx Movie Surround"},
                                    {2, "PLIIx Music Surround"}, {3, "PLIIz Surround"}, {4, "Reserved"}, {7, "Reserved"},
                                    {8, ""}});
    // Codes 0 to 6 fall by 1.5 dB a step from +3.0: code 5 is 3.0 - 5 * 1.5 = -4.5 dB. Code 7
    // breaks the line with "-inf dB", and both 8 and -1 read "Not Present", with a capital P
    // unlike the downmix configurations above.
    CheckTable<ac4_stereo_dmxgain>("gain", Ac4StereoDmxGainText,
                                   {{0, "+3.0 dB"}, {1, "+1.5 dB"}, {2, "0.0 dB"}, {3, "-1.5 dB"}, {4, "-3.0 dB"},
                                    {5, "-4.5 dB"}, {6, "-6.0 dB"}, {7, "-inf dB"}, {8, "Not Present"}, {-1, "Not Present"}});
    CheckTable<ac4_frame_rate_index>("frame rate", Ac4FrameRateText,
                                     {{0, "23.976 fps"}, {1, "24 fps"}, {2, "25 fps"}, {3, "29.97 fps"}, {4, "30 fps"},
                                      {5, "47.95 fps"}, {6, "48 fps"}, {7, "50 fps"}, {8, "59.94 fps"}, {9, "60 fps"},
                                      {10, "100 fps"}, {11, "119.88 fps"}, {12, "120 fps"}, {13, "23.44 fps"},
                                      {14, "Unknown"}, {-1, "Unknown"}});
    // Codes 5 and 13 are the two ends of the reserved run; 14 and 15 have names again, so a simple
    // "5 and up is reserved" would fail.
    CheckTable<ac4_loud_prac>("loudness practice", Ac4LoudPracText,
                              {{0, "Not indicated"}, {1, "ATSC A/85"}, {2, "EBU R128"}, {3, "ARIB TR-B32"},
                               {4, "FreeTV OP-59"}, {5, "Reserved"}, {13, "Reserved"}, {14, "Manual"},
                               {15, "Consumer leveller"}, {16, ""}});
    CheckTable<ac4_drc_profile>("DRC profile", Ac4DrcProfileText,
                                {{0, "None"}, {1, "Film standard"}, {2, "Film light"}, {3, "Music standard"},
                                 {4, "Music light"}, {5, "Speech"}, {6, "Reserved"}, {7, "Reserved"}, {8, ""}});
    CheckTable<ac4_drc_decoder_mode>("decoder mode", Ac4DrcDecoderModeText,
                                     {{0, "Home Theatre"}, {1, "Flat panel TV"}, {2, "Portable - Speakers"},
                                      {3, "Portable - Headphones"}, {4, "Reserved; 1st custom mode"},
                                      {5, "Reserved; 2nd custom mode"}, {6, "Reserved; 3rd custom mode"},
                                      {7, "Reserved; 4th custom mode"}, {8, ""}});
    // The code acts as three bits, 4 for left, 2 for right and 1 for center, named in that order:
    // 5 = 4 + 1 gives "Left, center". Zero has its own text instead of an empty list.
    CheckTable<ac4_de_channel_config>("DE channels", Ac4DeChannelConfigText,
                                      {{0, "No parameters"}, {1, "Center"}, {2, "Right"}, {3, "Right, center"},
                                       {4, "Left"}, {5, "Left, center"}, {6, "Left, right"}, {7, "Left, right, center"},
                                       {8, ""}});
    // These two tables take a plain int, so the cast in CheckTable changes nothing, and -1 can be
    // a listed value of its own: "Undefined", against "Unknown" past the end.
    CheckTable<int>("classifier", Ac4ContentClassifierText,
                    {{-1, "Undefined"}, {0, "Complete Main"}, {1, "Music and Effects"}, {2, "Visually impaired"},
                     {3, "Hearing impaired"}, {4, "Dialog"}, {5, "Commentary"}, {6, "Emmergency"}, {7, "Voice over"},
                     {8, "Unknown"}});
    CheckTable<int>("configuration", Ac4PresentationConfigText,
                    {{0, "Undefined"}, {1, "Complete Main"}, {2, "Main plus DE"}, {3, "Main plus Associate"},
                     {4, "Main plus DE plus Associate"}, {5, "Main plus HSF ext."}, {6, "Music and Effects plus Dialog"},
                     {7, "Music and Effects plus Dialog plus Associate"}, {8, "EMDF only"}, {9, "Unknown"}});
    // Ac4ValueText takes many types, so its bare name could not be deduced as F. The generic
    // lambda puts off the choice until CheckTable calls it with a value of type E.
    auto value = [](auto v) { return Ac4ValueText(v); };
    auto narrowValue = [](auto v) { return Narrow(Ac4ValueText(v)); };
    // The text is not a test for nonzero: 16, 17 and 19 read "False" while 18, 32 and 33 read
    // "True". The neighbours of 18 are listed to catch a range check put in place of the exact
    // one.
    CheckTable<ac4_error_code>("error code", value,
                               {{0, "False"}, {16, "False"}, {17, "False"}, {18, "True"}, {19, "False"}, {32, "True"},
                                {33, "True"}});
    // 0 and 1 are both no sync word but differ in text: 0 reads "Undefined" and 1 is empty.
    CheckTable<ac4_sync_word>("sync word", value,
                              {{0, "Undefined"}, {0xAC40, "AC-4 Sync Word without CRC (0xAC40)"},
                               {0xAC41, "AC-4 Sync Word with CRC (0xAC41)"}, {1, ""}});
    CheckTable<ac4_fs_index>("fs", value, {{0, "44.1 kHz"}, {1, "48 kHz"}, {2, "Unknown"}});
    CheckTable<ac4_presentation_type>("type", value,
                                      {{0, "Undefined"}, {1, "Main"}, {2, "Associated"}, {3, "Main and Associated"},
                                       {4, "Alternative"}, {5, "Unknown"}});
    CheckTable<ac4_preferred_downmix_method>("preferred", value,
                                             {{0, "Not Indicated"}, {1, "LoRo downmix"}, {2, "LtRt downmix"},
                                              {3, "ProLogic II downmix"}, {-1, "Not Present"}});
    CheckTable<ac4_phase90_info>("phase 90", value,
                                 {{0, "Not indicated"}, {1, "Reserved"}, {2, "Applied"}, {3, "Not Applied"}, {4, ""}});
    CheckTable<ac4_lra_prac>("LRA practice", value,
                             {{0, "EBU Tech 3342 v1"}, {1, "EBU Tech 3342 v2"}, {2, "Reserved"}, {7, "Reserved"}, {8, ""}});
    // The status alone has no text, because the line it stands for shows a rate worked out from
    // the minimum and maximum; the table of contents presenter does that.
    EXPECT_EQ(narrowValue(ac4_bitrate_estimation_status(0)), "");
    EXPECT_EQ(narrowValue(true), "True");
    EXPECT_EQ(narrowValue(false), "False");
    EXPECT_EQ(narrowValue(-31.0), "-31.0");
    // 2.25 is exact in binary, so this is a true tie at one decimal and goes to the even digit,
    // 2.2. Rounding halves up would print 2.3.
    EXPECT_EQ(narrowValue(2.25), "2.2");
    EXPECT_EQ(narrowValue(-7), "-7");
    // An empty list is spelled out as "Not present", so its line does not look blank.
    EXPECT_EQ(narrowValue(std::vector<int>{}), "Not present");
    EXPECT_EQ(narrowValue(std::vector<int>{0, 1, 2}), "0, 1, 2");
    // Two wordings exist for a bool, True/False from Ac4ValueText and Yes/No from YesNoText. The
    // group presenters use both, depending on the field.
    EXPECT_EQ(Narrow(YesNoText(true)), "Yes");
}

// Makes one content record. By default it is flagged as having a language and has classifier 0,
// "Complete Main" in the table above.
Content Language(const char* tag, bool indicator = true, int classifier = 0)
{
    Content c;
    c.content_classifier = classifier;
    c.b_language_indicator = indicator;
    // The range stops before the terminating zero, so "eng" stores three bytes and "" leaves the
    // tag empty.
    c.language_tag_bytes.assign(tag, tag + std::char_traits<char>::length(tag));
    return c;
}

TEST(Ac4ValueTexts, LanguagesAndChannelLayouts)
{
    EXPECT_EQ(Narrow(Ac4LanguageText(Language("eng"))), "eng");
    // The indicator outranks the bytes: a tag that is stored but not flagged counts as absent, and
    // so does a flagged tag without bytes.
    EXPECT_EQ(Narrow(Ac4LanguageText(Language("eng", false))), "Not present");
    EXPECT_EQ(Narrow(Ac4LanguageText(Language(""))), "Not present");
    const Content two[] = {Language("eng"), Language("deu")};
    // Only the formatter is under test, so the presenter gets no record and no field to point at.
    MetadataItemPresenterVecAc4<Content> languages(nullptr, u"Language", nullptr);
    const std::vector<Content> both(std::begin(two), std::end(two));
    EXPECT_EQ(Narrow(languages.FormatValue(both)), "eng, deu");
    // No records at all gives an empty text, unlike one record without a language, which reads
    // "Not present".
    EXPECT_EQ(Narrow(languages.FormatValue({})), "");

    Substr s;
    // The mode by itself stands for 7.1.4. The text is reduced by the flags for what is really
    // present: without the four back channels the 7 becomes 5, and a top value of 2 turns the .4
    // into .2.
    s.channel_mode = AC4_CH_7_1_4;
    s.top_channels_present = 3;
    EXPECT_EQ(Narrow(Ac4PresentationChannelText(s)), "5.1.4");
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "5.1.4");
    s.top_channels_present = 2;
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "5.1.2");
    // Setting the back channel flag alone takes 5.1.2 to 7.1.2; the height part is worked out
    // separately.
    s.b_4_back_channels_present = 1;
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "7.1.2");
    s.top_channels_present = 1;
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "7.1.4");
    // From here the channel mode no longer matters, although it still says 7.1.4. The presentation
    // text stops at "Object-Based", while the substream text adds a layout derived from the upmix
    // mask.
    s.ajoc = true;
    // 63 sets bits 0 to 5, six channels, which is read as 5.1.
    s.ajoc_upmix_mask = 63;
    EXPECT_EQ(Narrow(Ac4PresentationChannelText(s)), "Object-Based");
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "Object-Based 5.1");
    // 13311 is 0x33FF: bits 0 to 9 plus 12 and 13, twelve channels in all, read as 7.1.4.
    s.ajoc_upmix_mask = 13311;
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "Object-Based 7.1.4");
    // A mask that matches no known layout leaves the suffix off instead of printing a guess.
    s.ajoc_upmix_mask = 1;
    EXPECT_EQ(Narrow(Ac4SubstreamChannelText(s)), "Object-Based");
}

// Builds a table with 32 substream slots and no presentations. The tests then fill in just the
// slots they need.
AudioEsInfo::Ac4Toc TocWithSlots(int n)
{
    AudioEsInfo::Ac4Toc toc;
    toc.substreams.resize(32);
    for (int k = 0; k < 32; ++k) {
        // Slot number and vector index are kept equal, because presentations refer to substreams
        // by slot and the labels print it, as in "Audio substream 4".
        toc.substreams[static_cast<std::size_t>(k)].substream_slot = k;
    }
    (void)n;
    return toc;
}

// GetLabel and GetValue take the address of a field and use it to pick the line, so the tests must
// pass addresses inside the very record given to the presenter, not inside a copy.
TEST(Ac4GroupPresenters, TableOfContents)
{
    AudioEsInfo::Ac4Toc toc = TocWithSlots(0);
    // A held rate is shown like a valid one: the mean of the two bounds, (96000 + 128000) / 2 =
    // 112000.
    toc.bitrate_estimation_status = AC4_BITRATE_HELD;
    toc.bitrate_min = 96000;
    toc.bitrate_max = 128000;
    toc.iframe_interval = 12;
    toc.presentations.resize(3);
    toc.crc_error = true;
    toc.error_code = AC4_PARTIAL;
    // One presenter serves the whole test. It reads the record at each call, so the changes made
    // to the table further down show up without making a new one.
    const MetadataPresenterAc4Toc p(&toc);
    EXPECT_EQ(p.GetValue(&toc.bitrate_estimation_status), FormatBitrate(112000));
    EXPECT_EQ(Narrow(p.GetLabel(&toc.bitrate_estimation_status)), "Bitrate");
    EXPECT_EQ(Narrow(p.GetValue(&toc.iframe_interval)), "12 frames");
    // The vector is shown as its size, not its contents.
    EXPECT_EQ(Narrow(p.GetValue(&toc.presentations)), "3");
    EXPECT_EQ(Narrow(p.GetValue(&toc.crc_error)), "Yes");
    EXPECT_EQ(Narrow(p.GetValue(&toc.error_code)), "True");
    EXPECT_EQ(Narrow(p.GetValue(nullptr)), "");
    // The mean as the double form shows it: whole kbit/s rounded, not cut.
    toc.bitrate_estimation_status = AC4_BITRATE_VALID;
    // The mean is 112700, so cutting would print 112 kbps where 113 is expected.
    toc.bitrate_min = 112000;
    toc.bitrate_max = 113400;
    EXPECT_EQ(Narrow(p.GetValue(&toc.bitrate_estimation_status)), "113 kbps");
    // The mean 1501 is a small rate, which keeps two decimals: 1.501 becomes "1.50 kbps".
    toc.bitrate_min = 1500;
    toc.bitrate_max = 1502;
    EXPECT_EQ(Narrow(p.GetValue(&toc.bitrate_estimation_status)), "1.50 kbps");
    // The bounds still hold the values from above, so this also shows that the status decides
    // before they are looked at. -1 stands for a value outside the enumeration.
    for (int status : {2, 3, -1}) {
        toc.bitrate_estimation_status = static_cast<ac4_bitrate_estimation_status>(status);
        EXPECT_EQ(Narrow(p.GetValue(&toc.bitrate_estimation_status)), "Unavailable") << status;
    }
}

// The presenter for a null field answers for the whole group: GetLabel(nullptr) is its heading and
// GetValue(nullptr) its one-line summary.
TEST(Ac4GroupPresenters, PresentationLabelsSummariesAndNestedGroups)
{
    AudioEsInfo::Ac4Toc toc = TocWithSlots(0);
    Pres p;
    // -1 means the stream gave no id, so the heading falls back to the index, 2. Later the id is 5
    // and takes precedence though the index is unchanged.
    p.presentation_id = -1;
    p.presentation_index = 2;
    p.presentation_kind = 1;
    p.substream_indexes = {0};
    p.content_types = {Language("eng")};
    toc.substreams[0].channel_mode = AC4_CH_STEREO;
    {
        // A new presenter is made after each change of the records, which keeps every expectation
        // independent of whether something is read at construction.
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetLabel(nullptr)), "Presentation 2");
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "Stereo Complete Main (eng)");
        // A field of the nested loudness record, and the record's own address: its first field.
        EXPECT_EQ(Narrow(presenter.GetLabel(&p.loudness_info.truepk)), "True peak");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.loudness_info.truepk)), "Not present");
        // A struct and its first member share one address, so the lookup cannot tell them apart.
        // Moving another field to the front of the loudness record would change this answer.
        EXPECT_EQ(Narrow(presenter.GetLabel(&p.loudness_info)), "Loudness version");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.emdf_infos)), "Not present");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.dialnorm)), "0.0 dBFS");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.substream_indexes)), "0");
        // A field without a line of its own yields an empty label instead of an error.
        EXPECT_EQ(Narrow(presenter.GetLabel(&p.b_enable_presentation)), "");
    }
    p.presentation_id = 5;
    // The entry without a language is dropped from the list when another has one, so the value is
    // "deu" and not "Not present, deu".
    p.content_types = {Language("", false), Language("deu")};
    p.substream_indexes = {0, 1};
    p.emdf_infos = {{0, 1, -1, 1, 0}};
    {
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetLabel(nullptr)), "Presentation 5");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.content_types)), "deu");
        EXPECT_EQ(Narrow(presenter.GetValue(&p.emdf_infos)), "Third party");
    }
    // A 5.0 object bed alone: 5.1.4; with one height pair after it: 5.1.2.
    toc.substreams[0].channel_mode = AC4_CH_5_0;
    toc.substreams[0].object_based = true;
    toc.substreams[1].channel_mode = AC4_CH_STEREO;
    toc.substreams[1].object_based = true;
    // With no language left, the summary must also lose its brackets, not end in an empty pair.
    p.content_types = {Language("", false), Language("", false)};
    p.substream_indexes = {0};
    {
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "5.1.4 Complete Main");
    }
    p.substream_indexes = {0, 1};
    {
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "5.1.2 Complete Main");
    }
    // Slot 0 now has both object_based and ajoc set. The latter wins, so the bed and height sum
    // gives way to "Object-Based", and mask 63 adds no layout at this level.
    toc.substreams[0].channel_mode = AC4_CH_5_1;
    toc.substreams[0].ajoc = true;
    toc.substreams[0].ajoc_upmix_mask = 63;
    {
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "Object-Based Complete Main");
    }
    // Slot 40 lies past the 32 that TocWithSlots makes. The index comes from the stream, so it has
    // to be checked before use; the expected result is an empty summary.
    p.substream_indexes = {40};
    {
        const MetadataPresenterAc4PresInfo presenter(&toc, &p);
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "");
    }
}

// Most numbers in these records come with a flag that says whether they were sent. The checks set
// the number first and the flag afterwards, to show that a value without its flag stays hidden.
TEST(Ac4GroupPresenters, LoudnessDrcMixingAndDownmix)
{
    Pres p;
    // A reference into the presentation, not a copy: the presenter gets both addresses, and the
    // edits below have to reach the record it reads.
    AudioEsInfo::Ac4LoudnessInfo& l = p.loudness_info;
    l.loudness_version = -1;
    const MetadataPresenterAc4LoudnessInfo loudness(&p, &l);
    EXPECT_EQ(Narrow(loudness.GetValue(&l.loudness_version)), "Undefined version");
    // With no measured loudness flagged, the summary says so instead of printing the zero in the
    // record.
    EXPECT_EQ(Narrow(loudness.GetValue(nullptr)), "Not indicated");
    l.loudness_version = 0;
    EXPECT_EQ(Narrow(loudness.GetValue(&l.loudness_version)), "0");
    l.loud_prac_type = AC4_LOUD_PRAC_EBU_R128;
    l.b_loudrelgat = true;
    l.loudrelgat = -23.0;
    l.b_loudspchgat = true;
    l.loudspchgat = -24.5;
    // Both loudness values are present here. The dialogue gate flag picks between them: clear
    // gives the level-gated -23.0, set gives the speech-gated -24.5.
    EXPECT_EQ(Narrow(loudness.GetValue(nullptr)), "-23.0 LUFS (level-gated)");
    l.b_loudcorr_dialgate = true;
    EXPECT_EQ(Narrow(loudness.GetValue(nullptr)), "-24.5 LUFS (speech-gated)");
    // The practice is withdrawn and only the level-gated value is left, which must still be shown.
    l.loud_prac_type = AC4_LOUD_PRAC_NOT_INDICATED;
    l.b_loudcorr_dialgate = false;
    l.b_loudspchgat = false;
    EXPECT_EQ(Narrow(loudness.GetValue(nullptr)), "-23.0 LUFS (level-gated)");
    l.truepk = -2.0;
    EXPECT_EQ(Narrow(loudness.GetValue(&l.truepk)), "Not present");
    l.b_truepk = true;
    EXPECT_EQ(Narrow(loudness.GetValue(&l.truepk)), "-2.0 dBTP");
    l.b_lra = true;
    l.lra = 8.5;
    // The name in brackets comes from the practice code left at its default, 0 in the LRA table.
    EXPECT_EQ(Narrow(loudness.GetValue(&l.lra)), "8.5 LU (EBU Tech 3342 v1)");
    // Two neighbouring flags with different wording, "No" and "False". Sending both through the
    // same formatter would change the tree.
    EXPECT_EQ(Narrow(loudness.GetValue(&l.b_loudcorr_type)), "No");
    EXPECT_EQ(Narrow(loudness.GetValue(&l.b_loudcorr_dialgate)), "False");

    AudioEsInfo::Ac4DrcInfo drc;
    // Set to a profile that none of the curves below matches, so the text "Music light" can come
    // from here alone.
    drc.drc_eac3_profile = AC4_DRC_PROFILE_MUSIC_LIGHT;
    // One mode configuration and the summary expected for it. The flags are asked first and the
    // curve last.
    struct Case {
        const char* name;
        int defaultProfile, curveFlag;
        // In the order of the fields array below. In the film row the null band runs from 0 to 5,
        // the boost peaks at 6 at level -12, and the cut reaches -24 at level 35, with a section
        // of -5 at 15.
        int curve[10];
        const char* text;
    };
    // The first, second and last rows share one curve and differ in flags. The default profile
    // flag takes the name from the E-AC-3 profile, a clear curve flag gives "Gains", and otherwise
    // all ten numbers must match a known profile; one that is off makes it "User Defined".
    const Case cases[] = {
        {"film standard", 0, 1, {0, 5, 6, -12, 0, 0, -24, 35, -5, 15}, "Film standard"},
        {"film standard, default profile flag", 1, 1, {0, 5, 6, -12, 0, 0, -24, 35, -5, 15}, "Music light"},
        {"speech", 0, 1, {0, 5, 15, -19, 0, 0, -24, 35, -5, 15}, "Speech"},
        {"none", 0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "None"},
        {"music light but one", 0, 1, {-10, 10, 12, -34, 0, -10, -15, 40, 0, 11}, "User Defined"},
        {"gains", 0, 0, {0, 5, 6, -12, 0, 0, -24, 35, -5, 15}, "Gains"},
    };
    for (const Case& c : cases) {
        AudioEsInfo::Ac4DrcModeCfg m;
        m.drc_default_profile_flag = c.defaultProfile;
        m.drc_compression_curve_flag = c.curveFlag;
        // Ties each column of a case to its field. The order must stay in step with the curve
        // rows, or values land in the wrong field and the profile names no longer match.
        int* fields[10] = {&m.drc_lev_nullband_low, &m.drc_lev_nullband_high, &m.drc_gain_max_boost,
                           &m.drc_lev_max_boost,    &m.drc_gain_section_boost, &m.drc_lev_section_boost,
                           &m.drc_gain_max_cut,     &m.drc_lev_max_cut,       &m.drc_gain_section_cut,
                           &m.drc_lev_section_cut};
        for (int k = 0; k < 10; ++k) {
            *fields[k] = c.curve[k];
        }
        const MetadataPresenterAc4DrcModeCfg presenter(&drc, &m);
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), c.text) << c.name;
        EXPECT_EQ(Narrow(presenter.GetLabel(&m.drc_decoder_mode_id)), "ID");
    }

    AudioEsInfo::Ac4StereoDmxInfo& d = p.stereo_dmx_info;
    const MetadataPresenterAc4StereoDmxInfo downmix(&p, &d);
    // The gain is held in whole dB, not as a code. A plus sign is printed for positive values,
    // none for zero.
    d.lfe_mixgain = 3;
    EXPECT_EQ(Narrow(downmix.GetValue(&d.lfe_mixgain)), "Not present");
    d.b_lfe_mixinfo = true;
    EXPECT_EQ(Narrow(downmix.GetValue(&d.lfe_mixgain)), "+3.0 dB");
    d.lfe_mixgain = 0;
    EXPECT_EQ(Narrow(downmix.GetValue(&d.lfe_mixgain)), "0.0 dB");
    d.lfe_mixgain = -21;
    EXPECT_EQ(Narrow(downmix.GetValue(&d.lfe_mixgain)), "-21.0 dB");
    EXPECT_EQ(Narrow(downmix.GetLabel(nullptr)), "Downmix");

    AudioEsInfo::Ac4AssocMixInfo& m = p.assoc_mix_info;
    m.b_scale_main_front = true;
    m.scale_main_front = -9.0;
    const MetadataPresenterAc4AssocMixInfo mixing(&p, &m);
    EXPECT_EQ(Narrow(mixing.GetValue(&m.scale_main_front)), "-9.0 dB");
    // scale_main has no flag set, so its neighbour's flag must not make it appear.
    EXPECT_EQ(Narrow(mixing.GetValue(&m.scale_main)), "Not present");
}

// The DRC lines of a presentation: one per decoder mode 0..3, named after the mode.
TEST(Ac4Tree, DrcDecoderModeLines)
{
    // A configuration reduced to what matters here: its decoder mode, and the mode it repeats, or
    // -1 when it carries its own settings.
    struct Mode {
        int id;
        int repeat;
    };
    struct Case {
        const char* name;
        std::vector<Mode> modes;
        const char* lines;
    };
    // A repeat is resolved against the configurations met so far. Mode 2 repeating mode 1 copies
    // "Gains", but mode 0 repeating mode 3, which comes later, leaves a line with no value at all;
    // that differs from "Not present", used when a mode has no configuration. Mode 5 has no line,
    // and mode 9 stops the walk, so the mode 2 after it is not found.
    const Case cases[] = {
        {"no configurations", {},
         "Home Theatre:  Not present\nFlat panel TV:  Not present\nPortable - Speakers:  Not present\n"
         "Portable - Headphones:  Not present\n"},
        {"mode 2 repeats mode 1", {{1, -1}, {2, 1}},
         "Home Theatre:  Not present\nFlat panel TV:  Gains\nPortable - Speakers:  Gains\n"
         "Portable - Headphones:  Not present\n"},
        {"repeat of a mode met later", {{0, 3}, {3, -1}},
         "Home Theatre:\nFlat panel TV:  Not present\nPortable - Speakers:  Not present\n"
         "Portable - Headphones:  Gains\n"},
        {"mode 5 is not shown", {{5, -1}},
         "Home Theatre:  Not present\nFlat panel TV:  Not present\nPortable - Speakers:  Not present\n"
         "Portable - Headphones:  Not present\n"},
        {"mode 9 ends the list", {{1, -1}, {9, -1}, {2, -1}},
         "Home Theatre:  Not present\nFlat panel TV:  Gains\nPortable - Speakers:  Not present\n"
         "Portable - Headphones:  Not present\n"},
    };
    for (const Case& c : cases) {
        Pres p;
        for (const Mode& m : c.modes) {
            // Apart from the two ids the configuration keeps its defaults, with no profile and no
            // curve, which is why a found mode reads "Gains".
            AudioEsInfo::Ac4DrcModeCfg cfg;
            cfg.drc_decoder_mode_id = static_cast<ac4_drc_decoder_mode>(m.id);
            cfg.drc_repeat_id = m.repeat;
            p.drc_info.drc_mode_cfgs.push_back(cfg);
        }
        GenTree tree;
        // The root item is empty and the dump covers just its children, so it leaves no line in
        // the text.
        GenTreeNode* root = tree.SetRoot(GenTreeItem());
        AddDrcSubtree(*root, p, p.drc_info);
        const std::string text = TableDecoder::DumpChildrenText(*root);
        // The heading and the profile line are the same in every case, so the cases list just the
        // mode lines and the lambda moves them in by one level.
        const std::string expected = std::string("Dynamic range control\n  E-AC-3 DRC profile:  None\n") + [&] {
            std::string indented;
            std::istringstream in(c.lines);
            // getline drops the line end, so it is added back after the indent.
            for (std::string line; std::getline(in, line);) {
                indented += "  " + line + "\n";
            }
            return indented;
        }();
        EXPECT_EQ(text, expected) << c.name;
    }
}

TEST(Ac4Tree, SubstreamLanguageChannelsAndSummaries)
{
    AudioEsInfo::Ac4Toc toc = TocWithSlots(0);
    Pres first;
    first.substream_indexes = {0};
    first.content_types = {Language("", false)};
    Pres second;
    // Indexes and content records run in parallel. Slot 4 is third in the list, so its language
    // and classifier are those of the third record, "fra" and 5, Commentary, not those at position
    // 4.
    second.substream_indexes = {1, 0, 4};
    second.content_types = {Language("xx"), Language("yy"), Language("fra", true, 5)};
    // The list copies both presentations, so they have to be complete by now.
    toc.presentations = {first, second};
    // Must refer to the element inside the table, since the presenter takes its address along with
    // the table's. Resizing the vector after this would leave it dangling.
    Substr& s = toc.substreams[4];
    s.channel_mode = AC4_CH_STEREO;
    s.data_size = 10;
    // Four bits are set but the expected line names three channels, so not every set bit adds a
    // name.
    s.ajoc_upmix_mask = (1 << 0) | (1 << 1) | (1 << 16) | (1 << 20);
    {
        const MetadataPresenterAc4SubstrInfo presenter(&toc, &s);
        EXPECT_EQ(Narrow(presenter.GetLabel(nullptr)), "Audio substream 4");
        EXPECT_EQ(Narrow(presenter.GetValue(nullptr)), "Stereo Commentary (fra)");
    }
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    AddSubstreamSubtree(*root, toc, s);
    const std::string text = TableDecoder::DumpChildrenText(*root);
    // Two spaces and no colon: this is the line built from the mask. The dialogue enhancement line
    // checked below has the same words with a colon and sits one level deeper, so the punctuation
    // tells them apart.
    EXPECT_NE(text.find("  Channel configuration  L R LFE2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Language:  fra\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Channel configuration:  No parameters\n"), std::string::npos) << text;
    // Slot 0 takes its language from the first presentation that lists it (which has none).
    GenTree tree0;
    GenTreeNode* root0 = tree0.SetRoot(GenTreeItem());
    AddSubstreamSubtree(*root0, toc, toc.substreams[0]);
    // The second presentation also lists slot 0, as "yy". The search ends at the first one that
    // lists the slot and does not go on to find a language.
    EXPECT_NE(TableDecoder::DumpChildrenText(*root0).find("  Language:  Not present\n"), std::string::npos);
    // A slot that no presentation lists.
    GenTree tree9;
    GenTreeNode* root9 = tree9.SetRoot(GenTreeItem());
    AddSubstreamSubtree(*root9, toc, toc.substreams[9]);
    const std::string nine = TableDecoder::DumpChildrenText(*root9);
    EXPECT_NE(nine.find("  Language:  Not present\n"), std::string::npos);
    // With an empty mask the line is left out altogether, not shown without channels.
    EXPECT_EQ(nine.find("Channel configuration  "), std::string::npos);

    // An immersive pair: a 5.0 object bed and a stereo object height in the first two slots.
    AudioEsInfo::Ac4Toc pair = TocWithSlots(0);
    Pres p;
    p.substream_indexes = {0, 1};
    p.content_types = {Language("", false), Language("", false)};
    pair.presentations = {p};
    pair.substreams[0].channel_mode = AC4_CH_5_0;
    pair.substreams[0].object_based = true;
    pair.substreams[0].role = 1;
    pair.substreams[1].channel_mode = AC4_CH_STEREO;
    pair.substreams[1].object_based = true;
    pair.substreams[1].role = 1;
    // Both presenters stay in use while the table is edited below, which works because they hold
    // pointers and the substream vector is not resized.
    const MetadataPresenterAc4SubstrInfo bed(&pair, &pair.substreams[0]);
    const MetadataPresenterAc4SubstrInfo height(&pair, &pair.substreams[1]);
    EXPECT_EQ(Narrow(bed.GetValue(nullptr)), "5.1.2 Complete Main (Front and Surround)");
    EXPECT_EQ(Narrow(height.GetValue(nullptr)), "5.1.2 Complete Main (Height)");
    // The bed is stored as 5.0 but named 5.1 as part of a pair. The height substream gives just
    // its share, ".2".
    EXPECT_EQ(Narrow(bed.GetValue(&pair.substreams[0].channel_mode)), "5.1 part of 5.1.2");
    EXPECT_EQ(Narrow(height.GetValue(&pair.substreams[1].channel_mode)), ".2 part of 5.1.2");
    pair.presentations[0].substream_indexes = {0, 1, 2};
    pair.presentations[0].content_types.push_back(Language("", false));
    // The copy also brings slot number 1 with it, so the number has to be set to 2 afterwards to
    // keep slot and index equal.
    pair.substreams[2] = pair.substreams[1];
    pair.substreams[2].substream_slot = 2;
    // Two height pairs after the bed add up to four height channels, so 5.1.2 becomes 5.1.4. The
    // "part of" text covers a bed with one height substream and is empty for three.
    EXPECT_EQ(Narrow(bed.GetValue(nullptr)), "5.1.4 Complete Main (Front and Surround)");
    EXPECT_EQ(Narrow(bed.GetValue(&pair.substreams[0].channel_mode)), "");
    pair.substreams[1].de_max_gain = -6;
    EXPECT_EQ(Narrow(height.GetValue(&pair.substreams[1].de_max_gain)), "-6.0 dB");
    pair.substreams[1].bitrate = 96000;
    EXPECT_EQ(height.GetValue(&pair.substreams[1].bitrate), FormatBitrate(96000));
}

// The table has 32 slots, yet the tree must report 0 substreams: the count does not come from the
// vector's size. The whole text is compared, so this also fixes the order of the lines.
TEST(Ac4Tree, EmptyTableOfContents)
{
    AudioEsInfo::Ac4Toc toc = TocWithSlots(0);
    toc.bitrate_estimation_status = AC4_BITRATE_UNAVAILABLE;
    EsInfoPresenterAC4 presenter(toc);
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    presenter.Present(*root);
    EXPECT_EQ(TableDecoder::DumpChildrenText(*root),
              "ES Info\n"
              "  Bitrate:  Unavailable\n"
              "  Bitstream version:  0\n"
              "  Frame rate:  23.976 fps\n"
              "  Sample rate:  44.1 kHz\n"
              "  I-Frame:  False\n"
              "  I-Frame interval:  0 frames\n"
              "  AC-4 sync word:  Undefined\n"
              "  AC-4 frame errors:  False\n"
              "  CRC errors:  No\n"
              "  Number of presentations:  0\n"
              "  Number of audio substreams:  0\n");
}

// A file that can't be opened gives an empty string, so a missing golden file shows up as a failed
// comparison and not as a crash.
std::string ReadFile(const std::string& path)
{
    // Binary on both the read and the write side, so line ends are not translated and the
    // comparison holds byte for byte on each platform.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(Ac4Tree, GoldenTreeOfAWriterMadeStream)
{
    // One parser and one record take all three frames, with rising sequence numbers, so state kept
    // between frames is part of what the golden tree shows.
    EsParser::Ac4Parser parser;
    AudioEsInfo record;
    for (int sequence = 1; sequence <= 3; ++sequence) {
        const Ac4Test::Bytes block = Ac4Test::SyncFrame(Ac4Test::RawFrame(Ac4Test::ImmersiveStream(sequence)), true);
        // ASSERT, because a frame that fails to parse would leave a record whose tree is not worth
        // comparing.
        ASSERT_EQ(parser.Parse(block.data(), static_cast<std::int32_t>(block.size()), record), 0);
    }
    ASSERT_EQ(record.kind, EsStreamKind::kAc4);
    // The alternative presentation's substream is not A-JOC: its metadata ends early, softly.
    EXPECT_EQ(record.ac4Toc.toc_flags, 0x40u);
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    // The presenter is a temporary and is gone after this statement. The dump below therefore
    // relies on the tree holding its own texts.
    CreateEsInfoPresenter(record)->Present(*root);
    const std::string text = TableDecoder::DumpChildrenText(*root);
    const std::string path = std::string(QV_SOURCE_DIR) + "/tests/Quillonview/esinfo/golden/ac4_stream_tree.txt";
    // Being set is enough; the value is not looked at. The file is rewritten and then read back,
    // so such a run passes this comparison by itself, and the change to the golden file has to be
    // judged by eye.
    if (std::getenv("QV_WRITE_GOLDEN") != nullptr) {
        // The unnamed stream closes at the end of the statement, so the text is on disk before
        // ReadFile opens the file.
        std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(text, ReadFile(path));
}

}  // namespace

}  // namespace Ac4PresentersTestLocal
