#pragma once
// The movie box of an initialisation segment and the track hierarchy below it, down to the
// sample table: movie, track and media headers, the handler and the sound media header. Other
// children of these containers (edit lists, user data, data references, metadata, the movie
// extends box) are passed over by their size.

#include "Quillonview/mp4/Box.h"
#include "Quillonview/mp4/SampleEntries.h"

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

class SoundMediaHeader : public FullBox {
public:
    void Parse(ByteReader& reader) override;

    std::int16_t m_balance = 0;
    std::uint16_t m_reserved = 0;
};

class MediaInformation : public Box {
public:
    void Parse(ByteReader& reader) override;

    SoundMediaHeader m_soundMediaHeader;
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
    Media m_media;
};

class Movie : public Box {
public:
    static constexpr std::array<std::uint32_t, 1> kCodes{FourCc("moov")};

    void Parse(ByteReader& reader) override;

    MovieHeader m_movieHeader;
    std::vector<Track> m_tracks;
};

}  // namespace Mp4
