/*
 * Collects the bytes of a PES packet, reads its header and keeps a merged stream description for
 * the PID. Append fills the buffer up to a limit; AnalysePes checks the start code, finds the
 * payload and passes it to the parser chosen by streamTypeClass. The result goes to SetAudioInfo
 * or SetVideoInfo, which fill gaps in the held record or replace it when a known value has
 * changed. Each setter first drops the description of the other kind. Merging rests on the flags:
 * a field counts only when its bit is set.
 */
#include "filters/ZqDsDemux/tslib/PidInfo.h"

#include "filters/ZqDsDemux/tslib/AudioParsers.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZqapiTs {

// ---- PES collection ----------------------------------------------------------------------------

void PesCollectBuffer::Append(const std::uint8_t* bytes, std::int32_t count, std::int32_t limit)
{
    if (bytes == nullptr || count <= 0) {
        return;
    }
    // Growth stops once the capacity reaches the limit; from then on surplus bytes are dropped by
    // the clamp below. The sum is taken in 64 bits so that two large counts can't overflow.
    if (capacity < limit && static_cast<std::int64_t>(length) + count > capacity) {
        std::int64_t grown = std::max<std::int64_t>(4096, 2 * static_cast<std::int64_t>(capacity));
        while (grown < static_cast<std::int64_t>(length) + count) {
            grown *= 2;
        }
        // Doubling is cut back to the limit. With a limit of 10000, a first append of 5000 bytes
        // allocates 8192; a second of 6000 asks for 11000, doubles to 16384, is cut to 10000 and
        // stores only 5000 of its bytes. The result still exceeds the old capacity, so the held
        // bytes fit.
        grown = std::min<std::int64_t>(grown, limit);
        auto bigger = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(grown));
        // Before the first allocation `data` is null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (length > 0) {
            std::memcpy(bigger.get(), data.get(), static_cast<std::size_t>(length));
        }
        data = std::move(bigger);
        capacity = static_cast<std::int32_t>(grown);
    }
    const std::int32_t taken = std::min(count, capacity - length);
    if (taken > 0) {
        std::memcpy(data.get() + length, bytes, static_cast<std::size_t>(taken));
        length += taken;
    }
}

void PesCollectBuffer::Clear(bool release)
{
    length = 0;
    // Without release the memory stays for the next packet, since length alone says what is valid.
    // When it is freed, capacity must drop to 0 too, or Append would write through a null pointer.
    if (release) {
        data.reset();
        capacity = 0;
    }
}

// ---- PES analysis ------------------------------------------------------------------------------

void PidInfoImpl::AnalysePes(const PesCollectBuffer& buffer)
{
    const std::uint8_t* b = buffer.data.get();
    const std::int32_t n = buffer.length;
    // Six bytes cover the start code, the stream id and the packet length; b[3] below depends on
    // this check.
    if (b == nullptr || n < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1) {
        return;
    }
    const std::int32_t id = b[3];
    std::int32_t start = 6;
    if (PesHasHeaderFields(id)) {
        if (n < 9) {
            return;
        }
        // Byte 8 gives the number of optional header bytes after the nine fixed ones, so a value
        // of 5 puts the payload at offset 14.
        start = 9 + b[8];
        // A packet whose header leaves no payload returns before streamId, lastPtsTime or a
        // description is touched.
        if (start >= n) {
            return;
        }
        // This bit announces a PTS. What is kept is the arrival time of the packet, not the PTS
        // value.
        if ((b[7] & 0x80) != 0) {
            lastPtsTime = lastPacketTime;
        }
    }
    streamId = id;
    const std::uint8_t* payload = b + start;
    const std::int32_t length = n - start;
    // The setter runs even when the parser returns null, and then still drops a description of the
    // other kind. Classes missing from the switch leave both descriptions alone.
    switch (streamTypeClass) {
    case 0x01: case 0x02: SetVideoInfo(ParseMpegVideoPes(this, payload, length)); break;
    case 0x1B: SetVideoInfo(ParseAvcPes(this, payload, length)); break;
    case 0x21: SetVideoInfo(ParseJ2kPes(this, payload, length)); break;
    case 0x24: SetVideoInfo(ParseHevcPes(this, payload, length)); break;
    case 0x32: SetVideoInfo(ParseJpegXsPes(this, payload, length)); break;
    case 0xEA: SetVideoInfo(ParseVc1Pes(this, payload, length)); break;
    case 0x03: case 0x04: case 0x0F: case 0x11: case 0x81: case 256: case 0x87: case 257:
        SetAudioInfo(FindAudioFrames(streamTypeClass, payload, length));
        break;
    // Has no parser: the null drops a held video description and leaves the audio one as it is.
    case 263: SetAudioInfo(nullptr); break;
    default: break;
    }
}

// ---- Description merging ------------------------------------------------------------------------

namespace {

// NaN equals nothing here, so a record holding one counts as changed. Exact comparison suits
// values that come from the same tables and formulas, as equal codes give equal doubles.
bool SameDouble(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

}  // namespace

void PidInfoImpl::SetAudioInfo(std::unique_ptr<AudioStreamInfo> info)
{
    // Comes before the null test, so a payload without a usable frame still removes the video
    // description.
    videoInfo.reset();
    if (!info) {
        return;
    }
    if (!audioInfo) {
        audioInfo = std::move(info);
        return;
    }
    AudioStreamInfo& held = *audioInfo;
    // Only facts known to both records can contradict each other; a field that one side lacks is
    // no difference.
    const std::uint32_t both = held.flags & info->flags;
    const bool differs = ((both & AudioStreamInfo::kBitRate) && held.bitRate != info->bitRate) ||
                         ((both & AudioStreamInfo::kSampleRate) && held.sampleRate != info->sampleRate) ||
                         ((both & AudioStreamInfo::kChannelMode) && held.channelMode != info->channelMode) ||
                         ((both & AudioStreamInfo::kCopyright) && held.copyright != info->copyright) ||
                         ((both & AudioStreamInfo::kOriginalCopy) && held.originalCopy != info->originalCopy) ||
                         ((both & AudioStreamInfo::kMpegVersion) && held.mpegVersion != info->mpegVersion) ||
                         ((both & AudioStreamInfo::kLayer) && held.layer != info->layer) ||
                         ((both & AudioStreamInfo::kAacProfile) && held.aacProfile != info->aacProfile) ||
                         ((both & AudioStreamInfo::kObjectType) &&
                          (held.audioObjectType != info->audioObjectType || held.extensionObjectType != info->extensionObjectType)) ||
                         ((both & AudioStreamInfo::kDialogueNormalization) &&
                          held.dialogueNormalization != info->dialogueNormalization);
    // One contradiction replaces the whole record, so facts that only the old one knew are lost.
    // If 48000 Hz and a bit rate are held and a record with just 44100 Hz arrives, the bit rate
    // goes too.
    if (differs) {
        audioInfo = std::move(info);
        return;
    }
    // From here on the shared fields agree, so the copies only add what the held record lacked.
    const std::uint32_t f = info->flags;
    if (f & AudioStreamInfo::kBitRate) held.bitRate = info->bitRate;
    if (f & AudioStreamInfo::kSampleRate) held.sampleRate = info->sampleRate;
    if (f & AudioStreamInfo::kChannelMode) held.channelMode = info->channelMode;
    if (f & AudioStreamInfo::kCopyright) held.copyright = info->copyright;
    if (f & AudioStreamInfo::kOriginalCopy) held.originalCopy = info->originalCopy;
    if (f & AudioStreamInfo::kMpegVersion) held.mpegVersion = info->mpegVersion;
    if (f & AudioStreamInfo::kLayer) held.layer = info->layer;
    if (f & AudioStreamInfo::kAacProfile) held.aacProfile = info->aacProfile;
    if (f & AudioStreamInfo::kObjectType) {
        held.audioObjectType = info->audioObjectType;
        held.extensionObjectType = info->extensionObjectType;
    }
    if (f & AudioStreamInfo::kDialogueNormalization) held.dialogueNormalization = info->dialogueNormalization;
    held.flags |= f;
}

void PidInfoImpl::SetVideoInfo(std::unique_ptr<VideoStreamInfo> info)
{
    audioInfo.reset();
    if (!info) {
        return;
    }
    if (!videoInfo) {
        videoInfo = std::move(info);
        return;
    }
    VideoStreamInfo& held = *videoInfo;
    constexpr std::uint32_t kExtendedSize = VideoStreamInfo::kSizeExtended | VideoStreamInfo::kSize;
    // Once either record has the extended size bits, a size counts only when it is complete.
    // Otherwise a held width of 5000 would seem to differ from the 904 that a sequence header
    // alone yields, and the record would be replaced. This is worked out once, before the flags
    // are merged.
    const bool extended = ((held.flags | info->flags) & VideoStreamInfo::kSizeExtended) != 0;
    auto hasSize = [&](const VideoStreamInfo& v) {
        return extended ? (v.flags & kExtendedSize) == kExtendedSize : (v.flags & VideoStreamInfo::kSize) != 0;
    };
    const std::uint32_t both = held.flags & info->flags;
    const bool differs =
        (hasSize(held) && hasSize(*info) && (held.width != info->width || held.height != info->height)) ||
        ((both & VideoStreamInfo::kDisplaySize) &&
         (held.displayWidth != info->displayWidth || held.displayHeight != info->displayHeight)) ||
        ((both & VideoStreamInfo::kChroma) && held.chromaFormat != info->chromaFormat) ||
        ((both & VideoStreamInfo::kAspect) && (!SameDouble(held.aspectX, info->aspectX) || !SameDouble(held.aspectY, info->aspectY))) ||
        ((both & VideoStreamInfo::kDisplayAspect) &&
         (held.displayAspect.num != info->displayAspect.num || held.displayAspect.den != info->displayAspect.den)) ||
        ((both & VideoStreamInfo::kFrameRate) && !SameDouble(held.frameRate, info->frameRate)) ||
        ((both & VideoStreamInfo::kCaptions) && held.captionsCea708 != info->captionsCea708) ||
        ((both & VideoStreamInfo::kInterlaced) && held.interlaced != info->interlaced) ||
        ((both & VideoStreamInfo::kBitDepth) &&
         (held.lumaBitDepth != info->lumaBitDepth || held.chromaBitDepth != info->chromaBitDepth));
    if (differs) {
        videoInfo = std::move(info);
        return;
    }
    const std::uint32_t f = info->flags;
    // An incomplete size must not overwrite a full one: the 904 of the case above is skipped and
    // 5000 stays. In the other direction, a complete 5000 replaces a held 904.
    if (hasSize(*info)) {
        held.width = info->width;
        held.height = info->height;
    }
    if (f & VideoStreamInfo::kDisplaySize) {
        held.displayWidth = info->displayWidth;
        held.displayHeight = info->displayHeight;
    }
    if (f & VideoStreamInfo::kChroma) held.chromaFormat = info->chromaFormat;
    if (f & VideoStreamInfo::kAspect) {
        held.aspectX = info->aspectX;
        held.aspectY = info->aspectY;
    }
    if (f & VideoStreamInfo::kDisplayAspect) held.displayAspect = info->displayAspect;
    if (f & VideoStreamInfo::kFrameRate) held.frameRate = info->frameRate;
    if (f & VideoStreamInfo::kCaptions) held.captionsCea708 = info->captionsCea708;
    if (f & VideoStreamInfo::kInterlaced) held.interlaced = info->interlaced;
    if (f & VideoStreamInfo::kBitDepth) {
        held.lumaBitDepth = info->lumaBitDepth;
        held.chromaBitDepth = info->chromaBitDepth;
    }
    // An AVC record keeps the SPS values of the record it merges into; SEI reading uses those.
    held.flags |= f;
}

}  // namespace ZqapiTs
