/*
 * Makes the records that follow access units through decoding, and turns their reason and flag
 * values into log text. Creation goes through the manager when callbacks are given; otherwise it
 * yields a plain local record with no link to a parent. The chain builds on both creation
 * functions: it hands out its own record first, then children of it for later units.
 */
#include "filters/common/AvTimeStamp.h"

#include <algorithm>
#include <chrono>

std::int64_t AvSteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AvTimeStamp::AvTimeStamp() : creationTime(AvSteadyNanoseconds()) {}

const char* AvTimeStamp::ReasonText(TReason reason)
{
    // Indexed by the numeric TReason, so the entries must stay in the enum's order: value 23 gives
    // "Dropped PU Older".
    static constexpr const char* kTexts[] = {
        "",
        "Idle",
        "Ts",
        "MmtStreamAnalyser",
        "RouteStreamAnalyser",
        "PES",
        "DownloadCanceled",
        "DownloadFail",
        "DownloadInvalid",
        "OttQueue",
        "OttQueueGet",
        "ReceiveDec",
        "NewAU",
        "NewPU",
        "PostProcessor",
        "ConvertFrame",
        "BlackDrame",
        "DeliverFrame",
        "DeliveryFailed",
        "Delivered",
        "TransferFault",
        "BackInTime",
        "PesQueueOverflow",
        "Dropped PU Older",
        "Dropped PU Late",
        "Dropped AU Late",
        "ConvertFrame Failed ",
        "NoIMediaSample",
        "NullPtr",
        "ConvConfigFail",
        "ConvFail",
        "CleanupAU",
        "CleanupPU",
        "AULostInDecoder",
        "TReason_end",
    };
    const auto i = std::size_t(reason);
    return i < std::size(kTexts) ? kTexts[i] : "";
}

const char* AvTimeStamp::FlagText(std::uint64_t bit)
{
    // Entry i names bit i: 0x800 is bit 11 and gives "BlackFrame".
    static constexpr const char* kTexts[] = {
        "SampleDiscontinuity", "DsOffsetChange", "Back2Future", "BadReconnect", "NewSegmentDeltaTime",
        "FilterPaused",        "LargePes",       "BadPes",      "NoPcr",        "QueueError",
        "NoTimeStamp",         "BlackFrame",     "KeyFrame",
    };
    for (std::size_t i = 0; i < std::size(kTexts); ++i)
        if (bit == (std::uint64_t(1) << i))
            return kTexts[i];
    return "";
}

std::string AvTimeStamp::FlagsText(std::uint64_t flags)
{
    std::string text;
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        // Set bits without a name are left out, so 0x3800 gives "BlackFrame|KeyFrame".
        if ((flags & bit) && *FlagText(bit)) {
            if (!text.empty())
                text += '|';
            text += FlagText(bit);
        }
    }
    return text;
}

AvTimeStampPtr CreateAvTimeStamp(AvTimeStampManagerCallbacks* callbacks, AvTimeStamp::TMediaType mediaType)
{
    if (callbacks)
        return callbacks->Create(nullptr, 0, 0, mediaType);
    return std::make_shared<AvTimeStamp>(mediaType);
}

AvTimeStampPtr CreateAvTimeStampWithParent(AvTimeStampManagerCallbacks* callbacks, AvTimeStampPtr parent,
                                           std::int32_t afterSequence, std::int32_t subId,
                                           AvTimeStamp::TMediaType mediaType)
{
    if (callbacks)
        return callbacks->Create(std::move(parent), afterSequence, subId, mediaType);
    parent.reset();
    return std::make_shared<AvTimeStamp>(mediaType);
}

AvTimeStampPtr AvTimeStampChain::NextStamp(AvTimeStampManagerCallbacks* callbacks)
{
    if (!current)
        current = CreateAvTimeStamp(callbacks, AvTimeStamp::MediaOther);
    // Nothing here resets the count: a caller that puts in a new record must zero it, or the first
    // unit gets a child instead of the record itself.
    ++useCount;
    if (useCount == 1) {
        // Only the upper end is raised, so a fresh local record with subId 3 covers units 0 to 3.
        current->unitLast = std::max(current->unitLast, subId);
        lastSequence = current->sequence;
        return current;
    }
    // The parent stays current while lastSequence moves on to the newest child, so children are
    // siblings, each requested after the one before.
    AvTimeStampPtr child = CreateAvTimeStampWithParent(callbacks, current, lastSequence, subId, current->mediaType);
    child->unitFirst = child->unitLast = subId;
    lastSequence = child->sequence;
    return child;
}
