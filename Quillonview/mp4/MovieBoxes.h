#pragma once
// The movie box of an initialisation segment and the track hierarchy below it: movie, track and
// media headers, edit lists, the handler, the media headers, data references, track metadata and
// the sample table. Children of these containers that nothing reads (object descriptors,
// protection headers, item boxes, ...) are passed over by their size.

#include "Quillonview/mp4/Box.h"
#include "Quillonview/mp4/FragmentBoxes.h"
#include "Quillonview/mp4/SampleTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Mp4 {

class MovieHeader : public FullBox {
public:
    // Times are 64 bits wide in version 1, 32 bits otherwise.
    void Parse(ByteReader& reader) override;

    std::uint64_t m_creationTime = 0;
    std::uint64_t m_modificationTime = 0;
    std::uint32_t m_timescale = 0;
    std::uint64_t m_duration = 0;
    std::uint32_t m_rate = 0;    // 16.16 fixed point as read
    std::uint16_t m_volume = 0;  // 8.8 fixed point as read
    std::uint16_t m_reserved = 0;
    std::array<std::uint32_t, 2> m_reserved2{};
    std::array<std::uint32_t, 9> m_matrix{};
    std::array<std::uint32_t, 6> m_preDefined{};
    std::uint32_t m_nextTrackId = 0;
};

class TrackHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint64_t m_creationTime = 0;
    std::uint64_t m_modificationTime = 0;
    std::uint32_t m_trackId = 0;
    std::uint32_t m_reserved = 0;
    std::uint64_t m_duration = 0;
    std::array<std::uint32_t, 2> m_reserved2{};
    std::int16_t m_layer = 0;
    std::int16_t m_alternateGroup = 0;
    std::int16_t m_volume = 0;
    std::uint16_t m_reserved3 = 0;
    std::array<std::uint32_t, 9> m_matrix{};
    std::uint32_t m_width = 0;   // 16.16 fixed point as read
    std::uint32_t m_height = 0;  // 16.16 fixed point as read
};

class EditList : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("elst")};

    // entry_count, then per entry the segment duration and media time (64 bits in version 1,
    // else 32 bits widened without sign), the rate's integer and fraction.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<std::uint64_t> m_segmentDuration;
    std::vector<std::uint64_t> m_mediaTime;
    std::vector<std::uint16_t> m_mediaRateInteger;
    std::vector<std::uint16_t> m_mediaRateFraction;
};

class Edit : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("edts")};

    // The header, then an "elst" when it is the first child.
    void Parse(ByteReader& reader) override;

    EditList m_editList;
};

class MediaHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint64_t m_creationTime = 0;
    std::uint64_t m_modificationTime = 0;
    std::uint32_t m_timescale = 0;
    std::uint64_t m_duration = 0;
    std::uint8_t m_pad = 0;
    std::array<std::uint8_t, 3> m_language{};  // 5-bit codes: the letter minus 0x60
    std::uint16_t m_preDefined = 0;
};

class Handler : public FullBox {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("hdlr")};

    // The name runs to the end of the box; its last byte is taken as the terminator.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_preDefined = 0;
    std::uint32_t m_handlerType = 0;
    std::array<std::uint32_t, 3> m_reserved{};
    std::string m_name;
};

class VideoMediaHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint16_t m_graphicsmode = 0;
    std::array<std::uint16_t, 3> m_opcolor{};
};

class HintMediaHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::uint16_t m_maxPDUsize = 0;
    std::uint16_t m_avgPDUsize = 0;
    std::uint32_t m_maxbitrate = 0;
    std::uint32_t m_avgbitrate = 0;
    std::uint32_t m_reserved = 0;
};

class NullMediaHeader : public FullBox {
};

// One entry of a data reference: its full-box header only (flag 1: the data is in this file).
class DataEntry : public FullBox {
};

class DataEntryUrl : public DataEntry {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("url ")};

    // The location runs to the end of the box, as the handler name does.
    void Parse(ByteReader& reader) override;

    std::string m_location;
};

class DataEntryUrn : public DataEntry {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("urn ")};

    // Name and location, each ended by a zero byte.
    void Parse(ByteReader& reader) override;

    std::string m_name;
    std::string m_location;
};

class DataReference : public FullBox {
public:
    // entry_count (bounded by the data: every entry takes a box header), then one element per
    // entry; an entry of another type than "url " or "urn " reads nothing and keeps its default.
    void Parse(ByteReader& reader) override;

    std::uint32_t m_entryCount = 0;
    std::vector<DataEntry> m_entries;
};

class DataInformation : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("dinf")};

    // The header, then a "dref" when it is the first child.
    void Parse(ByteReader& reader) override;

    DataReference m_dataReference;
};

// Header-only boxes: their children are met and passed over by the enclosing walk.
class UserData : public Box {
public:
    // The header, then the reader moves to the end of the box.
    void Parse(ByteReader& reader) override;
};

class TrackReference : public Box {
};

class TrackGroup : public Box {
public:
    // Passes over the whole box; keeps nothing.
    void Parse(ByteReader& reader) override;
};

// "data" of an item list: the full-box header; seven more bytes are read and dropped.
class Data : public FullBox {
public:
    void Parse(ByteReader& reader) override;
};

class ItemList : public Box {
public:
    // The header, a "data" when it is the first child, then the reader moves to the box's end.
    void Parse(ByteReader& reader) override;

    Data m_data;
};

// The item boxes a "meta" may hold. They are not read: a "meta" takes its handler and item
// list only, and the enclosing walk passes over the rest.
class PrimaryItem : public FullBox {
};
class ItemLocation : public FullBox {
};
class ItemProtection : public FullBox {
};
class ItemInfo : public FullBox {
};
class ItemReference : public FullBox {
};
class ItemData : public Box {
};

class Meta : public FullBox {
public:
    // The full-box header, an "hdlr" when it comes first, then an "ilst" when it comes next.
    void Parse(ByteReader& reader) override;

    Handler m_handler;
    // These keep their default state.
    PrimaryItem m_primaryItem;
    DataInformation m_dataInformation;
    ItemLocation m_itemLocation;
    ItemProtection m_itemProtection;
    ItemInfo m_itemInfo;
    ItemReference m_itemReference;
    ItemData m_itemData;
    ItemList m_itemList;
    Data m_data;
    std::vector<Box> m_boxes;
};

class SoundMediaHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::int16_t m_balance = 0;
    std::uint16_t m_reserved = 0;
};

class MediaInformation : public Box {
public:
    void Parse(ByteReader& reader) override;

    VideoMediaHeader m_videoMediaHeader;
    SoundMediaHeader m_soundMediaHeader;
    HintMediaHeader m_hintMediaHeader;
    NullMediaHeader m_nullMediaHeader;
    DataInformation m_dataInformation;
    SampleTable m_sampleTable;
};

class Media : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("mdia")};

    void Parse(ByteReader& reader) override;

    MediaHeader m_mediaHeader;
    Handler m_handler;
    MediaInformation m_mediaInformation;
};

class Track : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("trak")};

    void Parse(ByteReader& reader) override;

    TrackHeader m_trackHeader;
    TrackReference m_trackReference;
    TrackGroup m_trackGroup;
    Edit m_edit;
    Media m_media;
    UserData m_userData;
    Meta m_meta;
};

class Movie : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("moov")};

    void Parse(ByteReader& reader) override;

    MovieHeader m_movieHeader;
    std::vector<Track> m_tracks;
    MovieExtends m_movieExtends;
    UserData m_userData;
};

}  // namespace Mp4
