#pragma once
// The time-stamp record that travels with every access unit through the decoding path, and the
// helpers every filter library carries to make records.
//
// Records are always held by shared pointer and cross library boundaries in both directions, so
// the analyser and every filter library are built from this one definition with one compiler and
// one standard library. Records are created through the analyser's time-stamp manager when a
// filter has been handed its callbacks, and as plain local records (which no manager knows)
// otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// An absent 64-bit time.
inline constexpr std::int64_t NoTime = std::int64_t(0x8000000000000000ull);

struct AvTimeStamp {
    enum TMediaType : std::uint8_t { MediaNone = 0, MediaVideo = 1, MediaAudio = 2, MediaOther = 3 };

    enum TReason : std::uint8_t {
        ReasonNone = 0,
        Idle = 1,
        Ts = 2,
        MmtStreamAnalyser = 3,
        RouteStreamAnalyser = 4,
        PES = 5,
        DownloadCanceled = 6,
        DownloadFail = 7,
        DownloadInvalid = 8,
        OttQueue = 9,
        OttQueueGet = 10,
        ReceiveDec = 11,
        NewAU = 12,
        NewPU = 13,
        PostProcessor = 14,
        ConvertFrame = 15,
        BlackDrame = 16,
        DeliverFrame = 17,
        DeliveryFailed = 18,
        Delivered = 19,
        TransferFault = 20,
        BackInTime = 21,
        PesQueueOverflow = 22,
        DroppedPuOlder = 23,
        DroppedPuLate = 24,
        DroppedAuLate = 25,
        ConvertFrameFailed = 26,
        NoIMediaSample = 27,
        NullPtr = 28,
        ConvConfigFail = 29,
        ConvFail = 30,
        CleanupAU = 31,
        CleanupPU = 32,
        AULostInDecoder = 33,
        TReason_end = 34,
    };

    // The index (0 to 9) of one of the manager's store queues; the filters use 0 for video
    // records and 1 for all others.
    using TStore = int;
    static constexpr TStore kStoreCount = 10;
    static constexpr TStore kVideoStore = 0;
    static constexpr TStore kOtherStore = 1;

    enum Flag : std::uint64_t {
        SampleDiscontinuity = 0x1,
        DsOffsetChange = 0x2,
        Back2Future = 0x4,
        BadReconnect = 0x8,
        NewSegmentDeltaTime = 0x10,
        FilterPaused = 0x20,
        LargePes = 0x40,
        BadPes = 0x80,
        NoPcr = 0x100,
        QueueError = 0x200,
        NoTimeStamp = 0x400,
        BlackFrame = 0x800,
        KeyFrame = 0x1000,
    };

    // A default record: times absent, name "MediaSample", parent sequence -1, created now.
    AvTimeStamp();
    explicit AvTimeStamp(TMediaType type) : AvTimeStamp() { mediaType = type; }

    // The log text of a reason ("" for 0 and for values past the table).
    static const char* ReasonText(TReason reason);
    // The log text of one flag bit ("" for a bit without a name).
    static const char* FlagText(std::uint64_t bit);
    // The texts of all set flags, joined by "|".
    static std::string FlagsText(std::uint64_t flags);

    std::int64_t dts = NoTime;      // decoding time: 90 kHz from the demultiplexer, 100 ns on OTT units
    std::int64_t pts = NoTime;      // presentation time, same units as dts
    std::int64_t pcrTime = NoTime;  // PCR-derived time of the PES, 90 kHz
    std::int64_t sampleTime = 0;    // the sample's start on the filter's stream time, 100 ns; 0 = none
    std::int64_t presentTime = 0;   // the steady-clock instant the sample is due, ns; 0 = none
    std::int32_t inputId = 0;       // a decoder's number of the unit it took in
    std::int32_t outputId = 0;      // the number of the decoded picture or audio frame
    std::uint64_t flags = 0;        // Flag bits
    char name[12] = "MediaSample";
    std::u16string note;            // markers carry their name here
    TMediaType mediaType = MediaNone;
    std::int32_t sequence = 0;         // given by the manager; 0 on local records
    std::int32_t parentSequence = -1;  // the record this one was derived from
    std::int32_t unitFirst = 0;        // sub-ids of the units the record covers
    std::int32_t unitLast = 0;
    std::int64_t creationTime;          // steady clock, ns
    std::int64_t mediaTime = 0;         // the producer's planned decoding instant, steady ns
    std::int64_t pesTime = 0;           // the demultiplexer completed the PES, steady ns
    std::int64_t ottFilterTime = 0;     // pushed into the OTT filter, steady ns
    std::int64_t exitOttFilterTime = 0; // an OTT output pin filled a sample with it, steady ns
    std::int64_t decoderInputTime = 0;  // a decoder took the sample in
    std::int64_t queuedTime = 0;        // the video decoder queued the parsed picture
    std::int64_t sentTime = 0;          // the packet was sent to the decoder
    std::int64_t decodedTime = 0;       // the picture left the decoder (or the audio sample was filled)
    std::int64_t convertTime = 0;       // conversion or resampling began
    std::int64_t deliverTime = 0;       // the output sample was delivered
    std::int64_t offsetOverride = 0;    // when above 0, the OTT filter's time base, ns
    std::int64_t runOffset = 0;         // stream time minus steady clock / 100 at Run, 100 ns
    std::int64_t rawPcrOffset = 0;      // the demultiplexer's raw PCR offset, 100 ns
    std::int32_t ottQueueDepth = 0;     // units left in the OTT queue after this one was taken
    std::int32_t queueDepth = 0;        // PES queued at the demultiplexer's output pin
    std::uint32_t blackQueueLength = 0; // decoded pictures waiting when a black picture was made
    std::uint32_t outputQueueLength = 0;// decoded pictures still queued when this one was taken out
    TReason reason = ReasonNone;
    std::uint8_t offsetVersion = 0;     // version of the time base the times were computed with
    std::uint8_t pesFlag = 0;           // 1 on records made for a PES
};

using AvTimeStampPtr = std::shared_ptr<AvTimeStamp>;

// The steady clock in nanoseconds, as records take it.
std::int64_t AvSteadyNanoseconds();

// Three callables bound to the analyser's time-stamp manager. An empty member raises
// std::bad_function_call; the filters call them only when they were handed the structure.
struct AvTimeStampManagerCallbacks {
    // (parent or empty, after-sequence, sub-id, media type) -> new record
    std::function<AvTimeStampPtr(AvTimeStampPtr parent, std::int32_t afterSequence, std::int32_t subId,
                                 AvTimeStamp::TMediaType mediaType)>
        Create;
    // (store, record): moves the record into the store queue; the caller's pointer becomes empty.
    std::function<void(AvTimeStamp::TStore store, AvTimeStampPtr& record)> Store;
    // (store, sequence, media type) -> the stored record of that sequence, or a new one marked
    // QueueError; never empty.
    std::function<AvTimeStampPtr(AvTimeStamp::TStore store, std::int64_t sequence, AvTimeStamp::TMediaType mediaType)>
        Fetch;
};

// A new record of the media type: through the manager when callbacks are given, else local.
AvTimeStampPtr CreateAvTimeStamp(AvTimeStampManagerCallbacks* callbacks, AvTimeStamp::TMediaType mediaType);
// A record derived from `parent`: through the manager when callbacks are given, else a default
// local record of the media type (the parent is only released).
AvTimeStampPtr CreateAvTimeStampWithParent(AvTimeStampManagerCallbacks* callbacks, AvTimeStampPtr parent,
                                           std::int32_t afterSequence, std::int32_t subId,
                                           AvTimeStamp::TMediaType mediaType);

// The record of one input buffer, PES or sample, and the children made for the units cut from it.
struct AvTimeStampChain {
    AvTimeStampPtr current;
    std::int32_t useCount = 0;
    std::int32_t lastSequence = 0;
    std::int32_t subId = 0;

    // The first call gives `current` itself (made when empty); each later call a child of it for
    // the unit `subId`.
    AvTimeStampPtr NextStamp(AvTimeStampManagerCallbacks* callbacks);
};
