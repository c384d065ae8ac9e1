/*
 * Builds synthetic DAB data from the bottom up, for use as test input. The entry functions pack
 * the fields of one FIG entry bit by bit, Fig puts the type and length in front, Fib fills and
 * checksums a block of FIGs, and EtiFrame wraps three FIBs and the sub-channel data into one
 * frame. EnsembleFigs and EnsembleFibs choose what an ensemble sends in a given frame. Nothing is
 * kept between calls, so the same arguments give the same bytes.
 */
#include "tools/dabgen/DabFixtureBuilder.h"

#include "platform/modkit/EtiFrameReader.h"

#include <stdexcept>

namespace DabGen {

Bytes Fig(int type, const Bytes& dataField)
{
    // The length has to fit the low five bits of the header, and with the header byte 29 makes 30,
    // a full FIG area. Type 1 with 21 bytes gives the header 0x35.
    if (dataField.size() > 29)
        throw std::invalid_argument("FIG data field longer than 29 bytes");
    Bytes fig;
    fig.reserve(1 + dataField.size());
    fig.push_back(static_cast<std::uint8_t>((type << 5) | dataField.size()));
    for (std::uint8_t b : dataField)
        fig.push_back(b);
    return fig;
}

std::uint8_t Fig0Header(int cn, int oe, int pd, int extension)
{
    // For example, pd 1 with extension 2 gives 0x22.
    return static_cast<std::uint8_t>((cn << 7) | (oe << 6) | (pd << 5) | (extension & 0x1F));
}

Bytes Fig0_0Entry(int eid, int changeFlags, int alarm, int cifHi, int cifLo)
{
    BitWriter w;
    w.Put(eid, 16).Put(changeFlags, 2).Put(alarm, 1).Put(cifHi, 5).Put(cifLo, 8);
    // The extra byte exists only when a change is signalled, so the entry is 4 or 5 bytes long.
    if (changeFlags != 0)
        w.Put(0, 8);
    return w.bytes();
}

Bytes Fig0_1ShortEntry(int subChId, int startAddress, int tableIndex, int tableSwitch)
{
    BitWriter w;
    // The bit after the start address tells the forms apart: 0 here for 3 bytes, 1 in the long
    // form for 4.
    w.Put(subChId, 6).Put(startAddress, 10).Put(0, 1).Put(tableSwitch, 1).Put(tableIndex, 6);
    return w.bytes();
}

Bytes Fig0_1LongEntry(int subChId, int startAddress, int option, int protLevel, int size)
{
    BitWriter w;
    w.Put(subChId, 6).Put(startAddress, 10).Put(1, 1).Put(option, 3).Put(protLevel, 2).Put(size, 10);
    return w.bytes();
}

Bytes Fig0_2Entry(std::uint32_t sid, bool data, const std::vector<ServiceComponent>& components)
{
    BitWriter w;
    w.Put(sid, data ? 32 : 16).Put(0, 1).Put(0, 3).Put(components.size(), 4);
    for (const ServiceComponent& c : components) {
        // Both branches come to 16 bits per component: 2 + 12 + 2 for tmId 3, and 2 + 6 + 6 + 2
        // otherwise. A 16-bit sid with one component therefore takes 5 bytes.
        w.Put(c.tmId, 2);
        if (c.tmId == 3)
            w.Put(c.subChId, 12);
        else
            w.Put(c.type, 6).Put(c.subChId, 6);
        w.Put(c.primary ? 1 : 0, 1).Put(0, 1);
    }
    return w.bytes();
}

Bytes Fig0_5Entry(int subChId, int language)
{
    BitWriter w;
    w.Put(0, 1).Put(0, 1).Put(subChId, 6).Put(language, 8);
    return w.bytes();
}

Bytes Fig0_6Entry(int pd, int idListFlag, int la, int lsn, const std::vector<std::uint32_t>& ids)
{
    BitWriter w;
    w.Put(idListFlag, 1).Put(la, 1).Put(0, 1).Put(0, 1).Put(lsn, 12);
    // Without the list flag the entry ends after 2 bytes and ids is ignored. With it, a count byte
    // follows, then ids of 16 bits, or 32 when pd is set.
    if (idListFlag) {
        if (pd == 0)
            w.Put(0, 1).Put(0, 2).Put(0, 1);
        else
            w.Put(0, 4);
        w.Put(ids.size(), 4);
        for (std::uint32_t id : ids)
            w.Put(id, pd ? 32 : 16);
    }
    return w.bytes();
}

Bytes Fig0_8ShortEntry(std::uint32_t sid, int scIdS, int subChId)
{
    BitWriter w;
    w.Put(sid, 16).Put(0, 1).Put(0, 3).Put(scIdS, 4).Put(0, 1).Put(0, 1).Put(subChId, 6);
    return w.bytes();
}

Bytes Fig0_9Entry(int lto, int ecc, int interTable)
{
    BitWriter w;
    w.Put(0, 1).Put(0, 1).Put(lto, 6).Put(ecc, 8).Put(interTable, 8);
    return w.bytes();
}

Bytes Fig0_10Entry(int mjd, int hours, int minutes, int seconds, int milliseconds, bool longForm)
{
    BitWriter w;
    w.Put(0, 1).Put(mjd, 17).Put(0, 1).Put(0, 1).Put(longForm ? 1 : 0, 1).Put(hours, 5).Put(minutes, 6);
    // The short form stops at the minutes and takes 4 bytes; the long form adds 16 bits and takes
    // 6.
    if (longForm)
        w.Put(seconds, 6).Put(milliseconds, 10);
    return w.bytes();
}

Bytes Fig0_13Entry(std::uint32_t sid, int scIdS, int userAppType, const Bytes& appData)
{
    BitWriter w;
    // The entry describes one application. Its 5 fixed bytes plus the FIG 0 header leave room for
    // 23 bytes of appData before Fig throws.
    w.Put(sid, 16).Put(scIdS, 4).Put(1, 4).Put(userAppType, 11).Put(appData.size(), 5).Append(appData);
    return w.bytes();
}

Bytes Fig0_14Entry(int subChId, int fecScheme)
{
    BitWriter w;
    w.Put(subChId, 6).Put(fecScheme, 2);
    return w.bytes();
}

Bytes Fig0_17Entry(std::uint32_t sid, int pty)
{
    BitWriter w;
    w.Put(sid, 16).Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 4).Put(0, 3).Put(pty, 5);
    return w.bytes();
}

Bytes Fig0_21Block(int id, int rm, int continuity, const std::vector<int>& frequencyCodes)
{
    BitWriter list;
    int freqBytes = 0;
    BitWriter freqs;
    for (int code : frequencyCodes) {
        if (rm == 0) {
            freqs.Put(0, 5).Put(code, 19);
            freqBytes += 3;
        } else {
            freqs.Put(code, 8);
            freqBytes += 1;
        }
    }
    // The frequency length is counted in bytes and has 3 bits, so at most 7: two codes of 3 bytes
    // with rm 0, or seven of one byte otherwise. Two codes with rm 0 make a list of 9 bytes and a
    // block of 11.
    list.Put(id, 16).Put(rm, 4).Put(continuity, 1).Put(freqBytes, 3).Append(freqs.bytes());
    BitWriter block;
    block.Put(0, 11).Put(list.bytes().size(), 5).Append(list.bytes());
    return block.bytes();
}

Bytes Fig0_25Entry(std::uint32_t sid, int asuFlags, const std::vector<int>& eids)
{
    BitWriter w;
    // The count is stored less one, so three eids are written as 2.
    w.Put(sid, 16).Put(asuFlags, 16).Put(0, 4).Put(eids.empty() ? 0 : eids.size() - 1, 4);
    for (int eid : eids)
        w.Put(eid, 16);
    return w.bytes();
}

Bytes Fig1Entry(int extension, std::uint64_t identifier, int identifierBits, const std::string& label, std::uint16_t flags)
{
    BitWriter w;
    w.Put(0, 4).Put(0, 1).Put(extension, 3).Put(identifier, identifierBits);
    // The label field is 16 bytes whatever the text: shorter text is filled with spaces, longer
    // text is cut. With a 16-bit identifier the entry is 21 bytes.
    for (std::size_t i = 0; i < 16; ++i)
        w.Put(i < label.size() ? static_cast<std::uint8_t>(label[i]) : ' ', 8);
    w.Put(flags, 16);
    return w.bytes();
}

std::uint16_t ShortLabelFlags(int n)
{
    std::uint16_t flags = 0;
    // Sets one bit per leading character from the top down, so n of 5 gives 0xF800.
    for (int i = 0; i < n && i < 16; ++i)
        flags = static_cast<std::uint16_t>(flags | (0x8000 >> i));
    return flags;
}

Bytes Fib(const Bytes& figArea)
{
    if (figArea.size() > ModKit::kFigAreaSize)
        throw std::invalid_argument("FIG area longer than 30 bytes");
    Bytes fib = figArea;
    // The 0xFF end marker is needed only when room is left; a full area has none. The rest is
    // zero, and the checksum covers the fill as well.
    if (fib.size() < ModKit::kFigAreaSize)
        fib.push_back(0xFF);
    fib.resize(ModKit::kFigAreaSize, 0x00);
    // The CRC is stored inverted with the high byte first, which brings the FIB to 32 bytes.
    const std::uint16_t crc = static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(fib.data(), fib.size()));
    fib.push_back(static_cast<std::uint8_t>(crc >> 8));
    fib.push_back(static_cast<std::uint8_t>(crc));
    return fib;
}

namespace {

Bytes WithHeader(std::uint8_t first, const Bytes& entries)
{
    Bytes data;
    data.reserve(1 + entries.size());
    data.push_back(first);
    for (std::uint8_t b : entries)
        data.push_back(b);
    return data;
}

std::vector<Bytes> EnsembleFigs(const EnsembleSpec& e, int frame)
{
    std::vector<Bytes> figs;
    const int cif = frame * 4;
    // This FIG must stay first in the list, since EnsembleFibs takes figs[0] as the one that leads
    // the frame. The counter is split at 250: a cif of 252 gives 1 and 2.
    figs.push_back(Fig(0, WithHeader(Fig0Header(0, 0, 0, 0), Fig0_0Entry(e.eid, 0, 0, (cif / 250) % 20, cif % 250))));
    for (const SubChannelSpec& s : e.subChannels) {
        const Bytes entry = s.longForm ? Fig0_1LongEntry(s.subChId, s.startAddress, s.option, s.protLevel, s.sizeCu)
                                       : Fig0_1ShortEntry(s.subChId, s.startAddress, s.tableIndex);
        figs.push_back(Fig(0, WithHeader(Fig0Header(0, 0, 0, 1), entry)));
    }
    for (const ServiceSpec& s : e.services) {
        figs.push_back(Fig(0, WithHeader(Fig0Header(0, 0, 0, 2), Fig0_2Entry(s.sid, false, {{0, s.ascTy, s.subChId, true}}))));
        figs.push_back(Fig(1, Fig1Entry(1, s.sid, 16, s.label, ShortLabelFlags(5))));
    }
    figs.push_back(Fig(0, WithHeader(Fig0Header(0, 0, 0, 9), Fig0_9Entry(0, e.ecc, 1))));
    figs.push_back(Fig(1, Fig1Entry(0, static_cast<std::uint64_t>(e.eid), 16, e.label, ShortLabelFlags(4))));
    figs.insert(figs.end(), e.extraFigs.begin(), e.extraFigs.end());
    return figs;
}

}  // namespace

std::vector<Bytes> EnsembleFibs(const EnsembleSpec& ensemble, int frame)
{
    // FIG 0/0 leads the first FIB of every frame; the other FIGs take turns in all three.
    const std::vector<Bytes> figs = EnsembleFigs(ensemble, frame);
    // At least 2, because FIG 0/9 and the ensemble label are in the list for any ensemble, so the
    // modulo below never divides by zero.
    const std::size_t others = figs.size() - 1;
    // The starting point moves on by five per frame: with 8 other FIGs, frame 1 starts at 5 and
    // frame 2 at 2.
    std::size_t next = static_cast<std::size_t>(frame) * 5 % others;
    std::vector<Bytes> fibs;
    for (int f = 0; f < 3; ++f) {
        Bytes area;
        if (f == 0)
            area = figs[0];
        // A FIG goes in at most once per FIB. One that does not fit ends this FIB without moving
        // next, so it comes first when the following FIB is filled.
        for (std::size_t added = 0; added < others; ++added) {
            const Bytes& fig = figs[1 + next];
            if (area.size() + fig.size() > ModKit::kFigAreaSize)
                break;
            area.insert(area.end(), fig.begin(), fig.end());
            next = (next + 1) % others;
        }
        fibs.push_back(Fib(area));
    }
    return fibs;
}

Bytes EtiFrame(const EnsembleSpec& ensemble, int frame, const std::vector<Bytes>& streamPayloads)
{
    Bytes f(ModKit::kEtiFrameSize, 0x55);
    const std::size_t nst = ensemble.subChannels.size();
    std::size_t mst = 96;
    for (const SubChannelSpec& s : ensemble.subChannels)
        mst += static_cast<std::size_t>(s.bitrate) * 3;
    // The length is in 4-byte words. One sub-channel of 128 kbit/s has 384 bytes, so mst is 480
    // and fl is (4 + 4 + 480) / 4 = 122.
    const std::size_t fl = (nst * 4 + 4 + mst) / 4;  // STC, EOH and MST
    f[0] = 0xFF;
    // The sync word alternates between two values that are bitwise inverses of each other.
    const std::uint32_t fsync = frame % 2 ? 0xF8C549 : 0x073AB6;
    f[1] = static_cast<std::uint8_t>(fsync >> 16);
    f[2] = static_cast<std::uint8_t>(fsync >> 8);
    f[3] = static_cast<std::uint8_t>(fsync);
    f[4] = static_cast<std::uint8_t>(frame % 250);
    f[5] = static_cast<std::uint8_t>(0x80 | nst);
    f[6] = static_cast<std::uint8_t>(((frame % 8) << 5) | (1 << 3) | ((fl >> 8) & 0x07));
    f[7] = static_cast<std::uint8_t>(fl);
    std::size_t at = 8;
    for (const SubChannelSpec& s : ensemble.subChannels) {
        const int tpl = s.longForm ? (0x20 | (s.option << 2) | s.protLevel) : (s.tableIndex & 0x1F);
        // Counted in units of 8 bytes: 128 kbit/s gives 48, which matches the 384 bytes written
        // below.
        const int stl = s.bitrate * 3 / 8;
        f[at] = static_cast<std::uint8_t>((s.subChId << 2) | (s.startAddress >> 8));
        f[at + 1] = static_cast<std::uint8_t>(s.startAddress);
        f[at + 2] = static_cast<std::uint8_t>((tpl << 2) | (stl >> 8));
        f[at + 3] = static_cast<std::uint8_t>(stl);
        at += 4;
    }
    f[at] = 0;
    f[at + 1] = 0;
    // Covers byte 4 up to the two zero bytes just written. With one sub-channel that is bytes 4 to
    // 13, and the checksum lands in 14 and 15.
    const std::uint16_t headerCrc = static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(f.data() + 4, at + 2 - 4));
    f[at + 2] = static_cast<std::uint8_t>(headerCrc >> 8);
    f[at + 3] = static_cast<std::uint8_t>(headerCrc);
    at += 4;
    const std::size_t mstStart = at;
    for (const Bytes& fib : EnsembleFibs(ensemble, frame)) {
        std::copy(fib.begin(), fib.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        at += fib.size();
    }
    for (std::size_t i = 0; i < nst; ++i) {
        const std::size_t length = static_cast<std::size_t>(ensemble.subChannels[i].bitrate) * 3;
        // Streams without a payload are sent as zeros; a short payload is filled up with zeros and
        // a long one is cut, so the length always agrees with the header.
        const Bytes* payload = i < streamPayloads.size() ? &streamPayloads[i] : nullptr;
        for (std::size_t b = 0; b < length; ++b)
            f[at + b] = payload && b < payload->size() ? (*payload)[b] : 0;
        at += length;
    }
    // Computed only now because it spans the FIBs and the stream data together. Bytes after the
    // frame's last field keep the 0x55 fill.
    const std::uint16_t mstCrc = static_cast<std::uint16_t>(~ModKit::Crc16Ccitt(f.data() + mstStart, at - mstStart));
    f[at] = static_cast<std::uint8_t>(mstCrc >> 8);
    f[at + 1] = static_cast<std::uint8_t>(mstCrc);
    f[at + 2] = 0xFF;
    f[at + 3] = 0xFF;
    at += 4;
    f[at] = f[at + 1] = f[at + 2] = f[at + 3] = 0xFF;
    return f;
}

}  // namespace DabGen
