/*
 * Writes one label and value line for each field group that the audio record marks as known. The
 * flags decide which lines appear, and the order of the tests is the order on screen. Small code
 * numbers are turned into words by a shared helper that counts from 1. The presenter works on its
 * own copy of the record, so the source may change or go away after construction.
 */
#include "Quillonview/esinfo/EsInfoPresenterBasicAudio.h"

#include "Quillonview/foundation/CodecNames.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/TempString.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

namespace {

const char16_t* Pick(std::uint32_t value, std::initializer_list<const char16_t*> texts)
{
    // texts[0] names value 1, and so on; anything else is "-".
    if (value >= 1 && value <= texts.size()) {
        // The test above keeps 0 out, which would wrap around in the unsigned subtraction. The
        // returned pointer refers to a string literal, so it outlives the list.
        return *(texts.begin() + (value - 1));
    }
    return u"-";
}

}  // namespace

void EsInfoPresenterBasicAudio::Present(GenTreeNode& parent)
{
    const AudioEsInfo& a = m_record;
    GenTreeNode* es = parent.AddChild(MakeLabelValueExtraItem(u"ES Info", u""));
    // A field has a meaning only when its flag is set. Without the test, a value nobody filled in
    // would be shown as if it came from the stream.
    if (a.flags & AudioEsInfo::kMpegVersion) {
        es->AddChild(MakeLabelValueExtraItem(u"Version:", Pick(a.mpegVersion, {u"MPEG-1", u"MPEG-2", u"MPEG-2.5"})));
    }
    if (a.flags & AudioEsInfo::kMpegLayer) {
        es->AddChild(MakeLabelValueExtraItem(u"Layer:", Pick(a.mpegLayer, {u"I", u"II", u"III"})));
    }
    if (a.flags & AudioEsInfo::kAudioMode) {
        es->AddChild(MakeLabelValueExtraItem(u"Mode:", GetAudioChannelLayoutName(static_cast<std::int32_t>(a.audioMode))));
    }
    if (a.flags & AudioEsInfo::kChannelCount) {
        es->AddChild(MakeLabelValueExtraItem(u"Channels:", static_cast<std::int32_t>(a.channelCount)));
    }
    if (a.flags & AudioEsInfo::kAacObjectType) {
        // The name depends on both the object type and the extension type, so the two are passed
        // together.
        es->AddChild(MakeLabelValueExtraItem(u"Object Type:",
                                             GetAacObjectTypeName(static_cast<std::int32_t>(a.aacObjectType),
                                                                  static_cast<std::int32_t>(a.aacExtensionObjectType))));
    }
    if (a.flags & AudioEsInfo::kAacProfile) {
        es->AddChild(MakeLabelValueExtraItem(u"Profile:",
                                             Pick(a.aacProfile, {u"Main", u"Low Complexity", u"Scalable Sampling Rate"})));
    }
    if (a.flags & AudioEsInfo::kBitrate) {
        es->AddChild(MakeLabelValueExtraItem(u"Bitrate:", FormatBitrate(a.bitrate)));
    }
    if (a.flags & AudioEsInfo::kSampleRate) {
        es->AddChild(MakeLabelValueExtraItem(u"Sample Rate:", FormatFrequency(a.sampleRate)));
    }
    if (a.flags & AudioEsInfo::kCopyright) {
        es->AddChild(MakeLabelValueExtraItem(u"Copyrighted:", a.copyright));
    }
    if (a.flags & AudioEsInfo::kOriginal) {
        es->AddChild(MakeLabelValueExtraItem(u"Original:", a.original));
    }
    if (a.flags & AudioEsInfo::kDialogueNormalization) {
        es->AddChild(MakeLabelValueExtraItem(u"Dialogue Normalization:", TempString(u"%d dB", a.dialogueNormalization)));
    }
    if (a.flags & AudioEsInfo::kDownmixMode) {
        // 0 is a real value here, but Pick would turn it into a dash, so it is handled first. 1
        // gives the Lt/Rt text, 3 gives "Reserved" and 4 gives a dash.
        const char16_t* text = a.downmixMode == 0 ? u"Not indicated"
                             : Pick(a.downmixMode, {u"Lt/Rt downmix preferred", u"Lo/Ro downmix preferred", u"Reserved"});
        es->AddChild(MakeLabelValueExtraItem(u"Downmix Mode:", text));
    }
}
