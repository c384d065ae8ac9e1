/*
 * Builds the byte layouts of MMTP packets, their payloads and signalling messages, and reads a
 * fragmented MP4 file into its movie box and fragments. The builders append big-endian fields in
 * wire order; a part whose length stands in front of it is built first and then copied behind that
 * length. ReadFmp4File loads the file whole, walks its boxes with WalkBoxes, Children and FindBox,
 * and returns each fragment's moof next to its separate samples. A file whose structure does not
 * fit is refused with std::runtime_error.
 */
#include "tools/atsc3gen/builders/Mmt.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Atsc3Gen {
namespace {

std::uint32_t GenBe32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}


void PutBe64(Bytes& b, std::uint64_t v)
{
    PutBe32(b, static_cast<std::uint32_t>(v >> 32));
    PutBe32(b, static_cast<std::uint32_t>(v));
}

void Append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Positions are offsets into the buffer that was walked, so a span is of use only with that
// buffer. size includes the header.
struct BoxSpan {
    std::size_t start = 0;
    std::size_t header = 8;
    std::size_t size = 0;
    std::string type;
};

// The boxes of bytes [from, to).
std::vector<BoxSpan> WalkBoxes(const Bytes& data, std::size_t from, std::size_t to)
{
    std::vector<BoxSpan> boxes;
    // Fewer than 8 bytes at the end are ignored, as they cannot hold a box header.
    while (from + 8 <= to) {
        BoxSpan box;
        box.start = from;
        box.size = GenBe32(&data[from]);
        box.type.assign(reinterpret_cast<const char*>(&data[from + 4]), 4);
        // Size 1 moves the real size into 8 bytes behind the type; size 0 means up to the end of
        // the range.
        if (box.size == 1) {
            if (from + 16 > to)
                throw std::runtime_error("cut box header");
            box.size = (std::size_t(GenBe32(&data[from + 8])) << 32) | GenBe32(&data[from + 12]);
            box.header = 16;
        } else if (box.size == 0) {
            box.size = to - from;
        }
        // A size of at least the header also guarantees that the loop advances.
        if (box.size < box.header || box.size > to - from)
            throw std::runtime_error("box " + box.type + " runs past its parent");
        boxes.push_back(box);
        from += box.size;
    }
    return boxes;
}

// Returns the first match as a pointer into `boxes`, so that vector has to stay alive and
// unchanged; null when there is none.
const BoxSpan* FindBox(const std::vector<BoxSpan>& boxes, const char* type)
{
    for (const BoxSpan& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

std::vector<BoxSpan> Children(const Bytes& data, const BoxSpan& box, std::size_t skip = 0)
{
    return WalkBoxes(data, box.start + box.header + skip, box.start + box.size);
}

}  // namespace

Bytes BuildMmtpPacket(const MmtpFields& f, const Bytes& payload)
{
    Bytes b;
    // The result is 0x60, or 0x62 with random access. C announces the packet counter written after
    // the sequence number.
    b.push_back(static_cast<std::uint8_t>(0x40 | 0x20 | (f.randomAccess ? 0x02 : 0)));  // V 1, C 1
    b.push_back(f.type & 0x0F);
    PutBe16(b, f.packetId);
    PutBe32(b, f.timestamp);
    PutBe32(b, f.sequence);
    PutBe32(b, f.counter);
    PutBe16(b, 0x8000);  // r 1, TB 0, DS 0, TP 0, flow label 0
    Append(b, payload);
    return b;
}

Bytes BuildSignalingPayload(int fragmentation, std::uint8_t counter, const Bytes& piece)
{
    // `fragmentation` fills the top two bits and must lie in 0 to 3: 0 gives 0x3C, 1 gives 0x7C.
    Bytes b = {static_cast<std::uint8_t>((fragmentation << 6) | 0x3C), counter};
    Append(b, piece);
    return b;
}

Bytes BuildMpuPayload(std::uint8_t fragmentType, int fragmentation, std::uint8_t counter, std::uint32_t sequence,
                      const MfuFields& mfu, const Bytes& data)
{
    Bytes body;
    const bool timed = true;
    body.push_back(static_cast<std::uint8_t>((fragmentType << 4) | (timed ? 0x08 : 0) | (fragmentation << 1)));
    body.push_back(counter);
    PutBe32(body, sequence);
    // Only fragment type 2, a media fragment unit, has this 14-byte header; for other types the
    // data follows at once.
    if (fragmentType == 2) {
        PutBe32(body, mfu.movieFragmentSequence);
        PutBe32(body, mfu.sampleNumber);
        PutBe32(body, mfu.offset);
        body.push_back(mfu.priority);
        body.push_back(mfu.dependencyCounter);
    }
    Append(body, data);
    // The length field has 16 bits and does not count itself: 100 bytes of media in a type 2 unit
    // make a body of 6 + 14 + 100 = 120 and a payload of 122.
    if (body.size() > 0xFFFF)
        throw std::runtime_error("MPU payload above 65535 bytes");
    Bytes b;
    PutBe16(b, static_cast<std::uint32_t>(body.size()));
    Append(b, body);
    return b;
}

// Holds the same unit fields as the type 2 header of BuildMpuPayload, but with the offset after
// priority and dependency counter. The header is 34 bytes long.
Bytes BuildMmtHintHeader(std::uint32_t sequence, const MfuFields& mfu, std::uint32_t length)
{
    Bytes b;
    PutBe32(b, sequence);
    b.push_back(1);  // trackrefindex
    PutBe32(b, mfu.movieFragmentSequence);
    PutBe32(b, mfu.sampleNumber);
    b.push_back(mfu.priority);
    b.push_back(mfu.dependencyCounter);
    PutBe32(b, mfu.offset);
    PutBe32(b, length);
    PutBe32(b, 11);
    b.insert(b.end(), {'m', 'u', 'l', 'i'});
    b.push_back(0x7F);  // multilayer_flag 0, reserved ones
    PutBe16(b, 0xFC7F);  // reserved 6, temporal_id 0, reserved 7
    return b;
}

Bytes BuildMptMessage(std::uint8_t tableId, std::uint8_t version, const std::string& packageId,
                      const std::vector<MptAssetSpec>& assets)
{
    Bytes table;
    table.push_back(0xFC);  // reserved, MP_table_mode 0
    // Tables with these two ids carry the package id and a descriptor length; for other ids the
    // asset count follows at once.
    if (tableId == 0x20 || tableId == 0x11) {
        table.push_back(static_cast<std::uint8_t>(packageId.size()));
        table.insert(table.end(), packageId.begin(), packageId.end());
        PutBe16(table, 0);  // no table descriptors
    }
    table.push_back(static_cast<std::uint8_t>(assets.size()));
    for (const MptAssetSpec& asset : assets) {
        table.push_back(0x00);  // identifier type: asset id
        PutBe32(table, 0);      // scheme: UUID
        PutBe32(table, 16);
        table.insert(table.end(), asset.id.begin(), asset.id.end());
        if (asset.type.size() != 4)
            throw std::invalid_argument("asset type must have four characters");
        table.insert(table.end(), asset.type.begin(), asset.type.end());
        table.push_back(0xFC);  // reserved, default asset 0, no clock relation
        table.push_back(1);     // one location
        table.push_back(0x00);  // location type 0: packet_id
        PutBe16(table, asset.packetId);
        Bytes descriptors;
        // Each entry is 4 bytes of sequence number and 8 of time, so two entries give a length of
        // 24. The length is one byte, which has room for 21 entries. Without time stamps the
        // descriptor is left out and the length below is 0.
        if (!asset.timestamps.empty()) {
            PutBe16(descriptors, 0x0001);
            descriptors.push_back(static_cast<std::uint8_t>(12 * asset.timestamps.size()));
            for (const auto& [sequence, time] : asset.timestamps) {
                PutBe32(descriptors, sequence);
                PutBe64(descriptors, time);
            }
        }
        PutBe16(table, static_cast<std::uint32_t>(descriptors.size()));
        Append(table, descriptors);
    }
    // The table is wrapped twice. Its own length leaves out the 4 bytes of id, version and length;
    // the message length includes them.
    Bytes full = {tableId, version};
    PutBe16(full, static_cast<std::uint32_t>(table.size()));
    Append(full, table);
    Bytes message;
    PutBe16(message, tableId);
    message.push_back(version);
    PutBe16(message, static_cast<std::uint32_t>(full.size()));
    Append(message, full);
    return message;
}

Bytes BuildPaMessage(std::uint8_t version, std::uint8_t mptVersion)
{
    Bytes table = {0x00, version};  // PA table: id 0
    Bytes body = {1, 0x20, mptVersion, 0x00, 0x00, 0x00, 0x7F, 0x7F};  // one entry, MPT at packet_id 0
    PutBe16(table, static_cast<std::uint32_t>(body.size()));
    Append(table, body);
    Bytes message;
    PutBe16(message, 0x0000);
    message.push_back(version);
    // One more than the table, for the number_of_tables byte: 12 + 1 = 13.
    PutBe32(message, static_cast<std::uint32_t>(table.size() + 1));
    message.push_back(0);  // number_of_tables
    Append(message, table);
    return message;
}

// `compression` is only recorded, so the content must already be in that form. The uri has a
// one-byte length and can take up to 255 bytes. A 10-byte uri with 100 bytes of content gives a
// body of 121.
Bytes BuildAtsc3Message(std::uint16_t serviceId, std::uint16_t contentType, std::uint8_t contentVersion,
                        std::uint8_t compression, const std::string& uri, const Bytes& content)
{
    Bytes body;
    PutBe16(body, serviceId);
    PutBe16(body, contentType);
    body.push_back(contentVersion);
    body.push_back(compression);
    body.push_back(static_cast<std::uint8_t>(uri.size()));
    body.insert(body.end(), uri.begin(), uri.end());
    PutBe32(body, static_cast<std::uint32_t>(content.size()));
    Append(body, content);
    Bytes message;
    PutBe16(message, 0x8100);
    message.push_back(0);
    PutBe32(message, static_cast<std::uint32_t>(body.size()));
    Append(message, body);
    return message;
}

Bytes BuildMmpuBox(std::uint32_t sequence, const Uuid& asset)
{
    Bytes body = {0, 0, 0, 0, 0xFF};  // full box; is_complete, is_adc_present, reserved ones
    PutBe32(body, sequence);
    PutBe32(body, 0);  // UUID scheme
    PutBe32(body, 16);
    body.insert(body.end(), asset.begin(), asset.end());
    Bytes box;
    PutBe32(box, static_cast<std::uint32_t>(body.size() + 8));
    box.insert(box.end(), {'m', 'm', 'p', 'u'});
    Append(box, body);
    return box;
}

Fmp4File ReadFmp4File(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    const Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Fmp4File out;
    const std::vector<BoxSpan> top = WalkBoxes(data, 0, data.size());
    const BoxSpan* moov = FindBox(top, "moov");
    if (!moov)
        throw std::runtime_error(path + ": no movie box");
    out.moov.assign(data.begin() + static_cast<std::ptrdiff_t>(moov->start),
                    data.begin() + static_cast<std::ptrdiff_t>(moov->start + moov->size));
    const std::vector<BoxSpan> movie = Children(data, *moov);
    std::size_t tracks = 0;
    for (const BoxSpan& trak : movie) {
        if (trak.type != "trak")
            continue;
        // Samples are later cut from the media data in one sequence, without telling tracks apart,
        // so a second track is refused.
        if (++tracks > 1)
            throw std::runtime_error(path + ": more than one track");
        const std::vector<BoxSpan> trackBoxes = Children(data, trak);
        const BoxSpan* mdia = FindBox(trackBoxes, "mdia");
        if (!mdia)
            throw std::runtime_error(path + ": track without media box");
        const std::vector<BoxSpan> media = Children(data, *mdia);
        // Version 1 has 8-byte creation and modification times, which moves the time scale from 12
        // to 20 bytes behind the box header. 32 bytes of box cover both cases.
        if (const BoxSpan* mdhd = FindBox(media, "mdhd"); mdhd && mdhd->size >= 32)
            out.timescale = GenBe32(&data[mdhd->start + 8 + (data[mdhd->start + 8] == 1 ? 20 : 12)]);
        const BoxSpan* minf = FindBox(media, "minf");
        const std::vector<BoxSpan> information = minf ? Children(data, *minf) : std::vector<BoxSpan>{};
        const BoxSpan* stbl = FindBox(information, "stbl");
        const std::vector<BoxSpan> table = stbl ? Children(data, *stbl) : std::vector<BoxSpan>{};
        const BoxSpan* stsd = FindBox(table, "stsd");
        if (stsd && stsd->size >= 24)
            out.sampleEntry.assign(reinterpret_cast<const char*>(&data[stsd->start + 20]), 4);
    }
    if (tracks != 1 || out.timescale == 0)
        throw std::runtime_error(path + ": expected one track with a time scale");
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i].type != "moof")
            continue;
        // Samples are taken from the box right behind the moof, so another box in between is an
        // error.
        if (i + 1 >= top.size() || top[i + 1].type != "mdat")
            throw std::runtime_error(path + ": movie fragment without media data after it");
        const BoxSpan& moofBox = top[i];
        const BoxSpan& mdat = top[i + 1];
        Fmp4Fragment fragment;
        fragment.moof.assign(data.begin() + static_cast<std::ptrdiff_t>(moofBox.start),
                             data.begin() + static_cast<std::ptrdiff_t>(moofBox.start + moofBox.size));
        // Walks the copy, not the file data, so that the offsets below can be used to change
        // fragment.moof. 8 skips the moof's own header.
        const std::vector<BoxSpan> moofChildren = WalkBoxes(fragment.moof, 8, fragment.moof.size());
        const BoxSpan* traf = FindBox(moofChildren, "traf");
        if (!traf)
            throw std::runtime_error(path + ": fragment without track fragment");
        std::uint32_t defaultSize = 0;
        std::vector<std::uint32_t> sizes;
        const std::vector<BoxSpan> trackFragment = Children(fragment.moof, *traf);
        for (const BoxSpan& box : trackFragment) {
            const std::size_t at = box.start + box.header;
            const std::size_t end = box.start + box.size;
            // Every field read below lies inside its box.
            auto Field = [&](std::size_t offset) {
                if (offset < at || offset + 4 > end)
                    throw std::runtime_error(path + ": box " + box.type + " is too short");
                return GenBe32(fragment.moof.data() + offset);
            };
            const std::uint32_t flags = Field(at) & 0xFFFFFF;
            if (box.type == "tfhd") {
                // Behind flags and track id, each bit tested adds an optional field in front of
                // the default size: with 0x18 only the duration precedes it, and the size is at
                // `at` + 12. Runs use the default found so far, so this box has to come before
                // them.
                std::size_t p = at + 8;
                if (flags & 0x01) p += 8;
                if (flags & 0x02) p += 4;
                if (flags & 0x08) p += 4;
                if (flags & 0x10) defaultSize = Field(p);
            } else if (box.type == "tfdt") {
                const bool wide = fragment.moof[at] == 1;
                std::uint64_t time = Field(at + 4);
                if (wide)
                    time = (time << 32) | Field(at + 8);
                fragment.baseDecodeTime = time;
                // Field has already checked that these bytes exist. The time is saved first, as
                // the moof no longer holds it afterwards.
                for (std::size_t k = at + 4; k < at + (wide ? 12 : 8); ++k)
                    fragment.moof[k] = 0;  // each MPU starts at its own time 0
            } else if (box.type == "trun") {
                const std::uint32_t count = Field(at + 4);
                std::size_t p = at + 8;
                // The run's data offset and first-sample flags are stepped over. With flags 0x301
                // the entries start at `at` + 12 and take 8 bytes each, the size being the second
                // word.
                if (flags & 0x01) p += 4;
                if (flags & 0x04) p += 4;
                for (std::uint32_t k = 0; k < count; ++k) {
                    if (flags & 0x100) p += 4;
                    if (flags & 0x200) {
                        sizes.push_back(Field(p));
                        p += 4;
                    } else {
                        sizes.push_back(defaultSize);
                    }
                    if (flags & 0x400) p += 4;
                    if (flags & 0x800) p += 4;
                }
            }
        }
        // The sizes of all runs are applied one after another from the start of the media data.
        // `at` never passes its end, so the subtraction in the check cannot wrap.
        std::size_t at = mdat.start + mdat.header;
        for (const std::uint32_t size : sizes) {
            if (size == 0 || size > mdat.start + mdat.size - at)
                throw std::runtime_error(path + ": samples do not fit their media data");
            fragment.samples.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                          data.begin() + static_cast<std::ptrdiff_t>(at + size));
            at += size;
        }
        out.fragments.push_back(std::move(fragment));
    }
    if (out.fragments.empty())
        throw std::runtime_error(path + ": no movie fragments (write it with -movflags frag_keyframe+empty_moov)");
    return out;
}

Uuid MakeAssetUuid(const std::string& name)
{
    // FNV-1a over the name, spread over 16 bytes; the version and variant bits make it a
    // well-formed name-based UUID.
    Uuid id{};
    // h is carried on from byte to byte, and each round appends another character to the name,
    // from '0' to '?'. The same name gives the same id.
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < id.size(); ++i) {
        for (const char c : name + static_cast<char>('0' + i)) {
            h ^= static_cast<std::uint8_t>(c);
            h *= 1099511628211ull;
        }
        id[i] = static_cast<std::uint8_t>(h >> 32);
    }
    // Forces the high digit of byte 6 to 5 and the top two bits of byte 8 to binary 10: 0xC7 would
    // become 0x57 in the one and 0x87 in the other.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x50);
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

}  // namespace Atsc3Gen
