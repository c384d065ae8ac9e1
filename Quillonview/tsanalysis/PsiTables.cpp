/*
 * Turns collected PSI, DVB and ATSC sections into lists of programs, CA systems, components,
 * services, table PIDs and channels. Each Parse function first empties its result, then gives
 * ForEachSection a lambda that reads one section. Take and NextDescriptor cut bounded readers out
 * of the section, so a wrong inner length throws instead of running into foreign bytes, and
 * ForEachSection turns that into false. What was read before the failure stays in the result:
 * false does not mean empty.
 */
#include "Quillonview/tsanalysis/PsiTables.h"

#include "Quillonview/foundation/ByteReader.h"
#include "Quillonview/tabledecoder/DvbText.h"

#include <algorithm>

namespace {

// ---------------------------------------------------------------------------------------------
// Reading helpers

// A reader over the next n bytes of r, which moves past them; throws when fewer are left.
ByteReader Take(ByteReader& r, std::int32_t n)
{
    // Skipping first makes the bounds check run before the new reader is built; its start then
    // lies n bytes back.
    r.Skip(n);
    return ByteReader(r.Current() - n, static_cast<std::size_t>(n));
}

// The section's bytes without its CRC_32, from byte `from`; throws when the section is shorter.
ByteReader Body(const RawSection& section, std::int32_t from)
{
    // With from = 8 a section needs 12 bytes, 8 of header and 4 of CRC; exactly 12 gives an empty
    // reader, not an error.
    if (section.GetLength() < from + 4) {
        throw OutOfBoundsException();
    }
    ByteReader body(section.Data(), static_cast<std::size_t>(section.GetLength() - 4));
    body.Skip(from);
    return body;
}

// Drops the three bits above the PID: 0xE100 gives 0x0100.
std::int32_t Pid13(ByteReader& r)
{
    return static_cast<std::int32_t>(r.ReadUInt(2) & 0x1FFF);
}

// Drops the four bits above the length: 0xF012 gives 18.
std::int32_t Length12(ByteReader& r)
{
    return static_cast<std::int32_t>(r.ReadUInt(2) & 0x0FFF);
}

// A tag and a reader limited to that descriptor's bytes. The loop has already moved past them, so
// reading only part of the body does not shift the next descriptor.
struct Descriptor {
    std::uint8_t tag = 0;
    ByteReader body;
};

// The next descriptor of a loop; fewer than 2 bytes left, or a length past the loop, throws.
Descriptor NextDescriptor(ByteReader& loop)
{
    Descriptor d;
    d.tag = loop.ReadUInt8();
    const std::uint8_t length = loop.ReadUInt8();
    d.body = Take(loop, length);
    return d;
}

// Runs fn on the complete sections, counting from 1 until the table has no further one; incomplete
// sections are passed over. The first read out of bounds ends the whole walk, so later sections
// are not visited either.
template <typename Fn>
bool ForEachSection(const RawTable& table, Fn fn)
{
    try {
        for (std::int32_t n = 1;; ++n) {
            const RawSection* section = table.GetSection(n, true);
            if (section == nullptr) {
                break;
            }
            if (section->GetState() == SectionState::Complete) {
                fn(*section);
            }
        }
    } catch (const OutOfBoundsException&) {
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PAT and CAT

bool ParsePat(const RawTable& table, PatInfo& info)
{
    info = PatInfo();
    const bool ok = ForEachSection(table, [&](const RawSection& section) {
        const std::uint8_t* d = section.Data();
        const std::int32_t length = section.GetLength();
        // Read before the length test below, so a section without room for programs still supplies
        // the stream id.
        info.transportStreamId = length < 5 ? -1 : (d[3] << 8) | d[4];
        // Such a section is skipped without an error, unlike in the parsers that use Body, which
        // throws.
        if (length < 12) {
            return;
        }
        ByteReader r(d, static_cast<std::size_t>(length - 4));
        r.Skip(8);
        // Four bytes per program: a section of 20 bytes holds (20 - 12) / 4 = 2. An incomplete
        // entry at the end is ignored.
        for (std::int32_t i = 0; i < (length - 12) / 4; ++i) {
            const std::int32_t program = static_cast<std::int32_t>(r.ReadUInt(2));
            const std::int32_t pid = Pid13(r);
            // Program 0 announces the network PID and is no program. Its PID was read above all
            // the same, which keeps the reader aligned.
            if (program == 0) {
                continue;
            }
            auto at = std::lower_bound(info.programs.begin(), info.programs.end(), program,
                                       [](const auto& entry, std::int32_t p) { return entry.first < p; });
            // The list stays sorted by program number, and the first entry for a number wins.
            if (at == info.programs.end() || at->first != program) {
                info.programs.insert(at, {program, pid});
            }
        }
    });
    return ok;
}

bool ParseCat(const RawTable& table, CatInfo& info)
{
    info = CatInfo();
    if (table.table_id != 0x01) {
        return false;
    }
    return ForEachSection(table, [&](const RawSection& section) {
        ByteReader loop = Body(section, 8);
        while (loop.Remaining() > 0) {
            Descriptor d = NextDescriptor(loop);
            // Only CA descriptors matter here; the loop has already moved past the others.
            if (d.tag != 0x09) {
                continue;
            }
            CaSystem ca;
            ca.caSystemId = static_cast<std::int32_t>(d.body.ReadUInt(2));
            ca.caPid = Pid13(d.body);
            ca.emmMark = true;
            // Ordered by PID, then by system id, so that several systems on one PID are all kept
            // and only an equal entry is dropped.
            auto less = [](const CaSystem& a, const CaSystem& b) {
                return a.caPid != b.caPid ? a.caPid < b.caPid : a.caSystemId < b.caSystemId;
            };
            auto at = std::lower_bound(info.systems.begin(), info.systems.end(), ca, less);
            if (at == info.systems.end() || !(*at == ca)) {
                info.systems.insert(at, ca);
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// PMT

namespace {

// Which of the descriptors that decide the private-data kind a component carries.
struct ComponentDescriptors {
    bool teletext = false;
    bool ac3 = false;
    bool eac3 = false;
    bool ac4 = false;
    bool ssu = false;
    bool mpe = false;
    bool carousel = false;
    bool subtitling = false;
    bool mpegExtension = false;
    bool privateDataIndicator = false;
    bool ncr = false;
};

// The first match wins, so the order of the tests is the precedence. Teletext and the three audio
// formats count only for stream type 0x06: with teletext and subtitling flagged, type 0x06 gives
// kTeletext, but type 0x05 gives kSubtitling. 0 means that no test matched.
std::uint32_t PrivateKind(const ComponentDescriptors& c, std::uint32_t streamType)
{
    const bool pes = streamType == 0x06;
    if (c.teletext && pes) {
        return PrivateDataKind::kTeletext;
    }
    if (c.ac3 && pes) {
        return PrivateDataKind::kAc3;
    }
    if (c.eac3 && pes) {
        return PrivateDataKind::kEac3;
    }
    if (c.ac4 && pes) {
        return PrivateDataKind::kAc4;
    }
    if (c.ssu) {
        return PrivateDataKind::kSsu;
    }
    if (c.mpe) {
        return PrivateDataKind::kMultiProtocolEncapsulation;
    }
    if (c.carousel) {
        return PrivateDataKind::kDataCarousel;
    }
    if (c.subtitling) {
        return PrivateDataKind::kSubtitling;
    }
    if (c.mpegExtension) {
        return PrivateDataKind::kMpegExtension;
    }
    return 0;
}

// Takes the reader by value, so the caller's position does not move. The false emmMark sets these
// PIDs apart from those of the CAT. A body under 4 bytes throws and ends ParsePmt with false.
CaSystem ReadCaDescriptor(ByteReader body)
{
    CaSystem ca;
    ca.caSystemId = static_cast<std::int32_t>(body.ReadUInt(2));
    ca.caPid = Pid13(body);
    ca.emmMark = false;
    return ca;
}

} // namespace

bool ParsePmt(const RawTable& table, int standard, PmtInfo& info)
{
    info = PmtInfo();
    info.pid = table.pid;
    // Tags such as 0x56 and 0x6A have their meaning from DVB, so the private-data kind is derived
    // for these standards only.
    const bool dvbFamily = standard == 0 || standard == 2 || standard == 3;
    return ForEachSection(table, [&](const RawSection& section) {
        const std::uint8_t* d = section.Data();
        // Set before Body can throw: a section of 5 to 11 bytes fails the parse but still leaves
        // its program number.
        info.programNumber = section.GetLength() < 5 ? -1 : (d[3] << 8) | d[4];
        ByteReader r = Body(section, 8);
        const std::int32_t pcr = Pid13(r);
        // 0x1FFF, the null packet PID, says that the program has no PCR.
        info.pcrPid = pcr == 0x1FFF ? -1 : pcr;
        // Length12 moves r past the length field before Take runs, and Take gets r by reference,
        // so the loop begins right behind the field.
        ByteReader programLoop = Take(r, Length12(r));
        std::vector<CaSystem> programCa;
        while (programLoop.Remaining() > 0) {
            Descriptor desc = NextDescriptor(programLoop);
            if (desc.tag == 0x09) {
                programCa.push_back(ReadCaDescriptor(desc.body));
            }
        }
        while (r.Remaining() > 0) {
            ServiceComponent component;
            component.streamType = r.ReadUInt8();
            component.pid = Pid13(r);
            ByteReader esLoop = Take(r, Length12(r));
            // CA systems named for the whole program apply to each component and come before its
            // own.
            component.caSystems = programCa;
            ComponentDescriptors seen;
            while (esLoop.Remaining() > 0) {
                Descriptor desc = NextDescriptor(esLoop);
                switch (desc.tag) {
                case 0x09:
                    component.caSystems.push_back(ReadCaDescriptor(desc.body));
                    break;
                case 0x0F:
                    seen.privateDataIndicator = true;
                    break;
                case 0x3F:
                    seen.mpegExtension = true;
                    break;
                case 0x56:
                    seen.teletext = true;
                    break;
                case 0x59:
                    seen.subtitling = true;
                    break;
                case 0x6A:
                    seen.ac3 = true;
                    break;
                case 0x7A:
                    seen.eac3 = true;
                    break;
                case 0x7F:
                    // 0x7F is the DVB extension descriptor, whose first body byte tells the real
                    // type. The length test keeps an empty body from throwing.
                    if (desc.body.Remaining() >= 1 && desc.body.PeekUInt(1) == 0x15) {
                        seen.ac4 = true;
                    }
                    break;
                case 0x64:
                case 0x66:
                    // Both descriptors open with a 16-bit broadcast id. The flags are or-ed, so
                    // that a second descriptor can add a kind but not clear one found before; a
                    // shorter body is ignored.
                    if (desc.body.Remaining() >= 2) {
                        const auto id = desc.body.PeekUInt(2);
                        seen.ssu |= id == 0x000B;
                        seen.mpe |= id == 0x0005;
                        seen.carousel |= id == 0x0006;
                    }
                    break;
                case 0xA7:
                    seen.ncr = true;
                    break;
                default:
                    break;
                }
            }
            if (dvbFamily) {
                component.privateDataKind = PrivateKind(seen, component.streamType);
            }
            // Type 0x05 is marked only together with descriptor 0x0F. This comes after
            // PrivateKind, which compares the plain stream type.
            if (component.streamType == 0x05 && seen.privateDataIndicator) {
                component.streamType |= kPrivateSectionsBit;
            }
            if (standard == 2 && seen.ncr) {
                info.ncr = true;
            }
            // Sorted by PID; if a PID is listed twice, the first component stays.
            auto at = std::lower_bound(info.components.begin(), info.components.end(), component.pid,
                                       [](const ServiceComponent& c, std::int32_t pid) { return c.pid < pid; });
            if (at == info.components.end() || at->pid != component.pid) {
                info.components.insert(at, std::move(component));
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// SDT

bool ParseSdt(const RawTable& table, std::uint32_t characterTable, SdtInfo& info)
{
    info = SdtInfo();
    // Only 0x42, the table of the actual stream, is accepted. The result is already cleared, so a
    // refused table leaves no old services behind.
    if (table.table_id != 0x42) {
        return false;
    }
    return ForEachSection(table, [&](const RawSection& section) {
        // 8 header bytes, then the original network id (2) and a reserved byte.
        ByteReader r = Body(section, 11);
        while (r.Remaining() > 0) {
            SdtEntry entry;
            entry.serviceId = static_cast<std::int32_t>(r.ReadUInt(2));
            r.Skip(1);
            ByteReader loop = Take(r, Length12(r));
            bool found = false;
            while (loop.Remaining() > 0) {
                Descriptor desc = NextDescriptor(loop);
                if (desc.tag != 0x48) {
                    continue;
                }
                // Service type, then provider and name, each behind its own length byte. Each
                // length is bounded by the descriptor, so a wrong one throws.
                entry.serviceType = desc.body.ReadUInt8();
                ByteReader provider = Take(desc.body, desc.body.ReadUInt8());
                ByteReader name = Take(desc.body, desc.body.ReadUInt8());
                entry.provider = TableDecoder::DecodeDvbText(
                    provider.Begin(), static_cast<std::int32_t>(provider.Remaining()), characterTable);
                entry.name = TableDecoder::DecodeDvbText(name.Begin(), static_cast<std::int32_t>(name.Remaining()),
                                                         characterTable);
                found = true;
            }
            // A service without a service descriptor is left out, as it has neither type nor name.
            if (!found) {
                continue;
            }
            auto at = std::lower_bound(info.services.begin(), info.services.end(), entry.serviceId,
                                       [](const SdtEntry& e, std::int32_t id) { return e.serviceId < id; });
            // Here the later entry replaces the earlier one, the opposite of the PAT and PMT.
            if (at != info.services.end() && at->serviceId == entry.serviceId) {
                *at = std::move(entry);
            } else {
                info.services.insert(at, std::move(entry));
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// ATSC MGT and VCT

bool ParseMgt(const RawTable& table, MgtInfo& info)
{
    info = MgtInfo();
    if (table.table_id != 0xC7) {
        return false;
    }
    const bool ok = ForEachSection(table, [&](const RawSection& section) {
        ByteReader r = Body(section, 9);
        const std::int32_t tablesDefined = static_cast<std::int32_t>(r.ReadUInt(2));
        for (std::int32_t i = 0; i < tablesDefined; ++i) {
            // Fields are read through a copy, while r stays at the start of the entry and is then
            // moved over all of it in one step.
            ByteReader entry = r;
            const std::int32_t tableType = static_cast<std::int32_t>(entry.ReadUInt(2));
            const std::int32_t pid = Pid13(entry);
            entry.Skip(5);
            const std::int32_t descriptorsLength = Length12(entry);
            // 11 fixed bytes: type 2, PID 2, the 5 skipped and length 2. A descriptor length past
            // the end throws here, before the entry is added.
            r.Skip(11 + descriptorsLength);
            info.entries.emplace_back(pid, tableType);
        }
    });
    // Highest PID first, then highest table type. Sorting after the walk covers all sections, and
    // also the entries left by a failed one; repeated pairs are kept.
    std::sort(info.entries.begin(), info.entries.end(), [](const auto& a, const auto& b) { return a > b; });
    return ok;
}

bool ParseVct(const RawTable& table, VctInfo& info)
{
    info = VctInfo();
    if (table.table_id != 0xC8 && table.table_id != 0xC9) {
        return false;
    }
    return ForEachSection(table, [&](const RawSection& section) {
        ByteReader r = Body(section, 9);
        const std::int32_t count = r.ReadUInt8();
        for (std::int32_t i = 0; i < count; ++i) {
            // The fixed part of a channel: name 14, numbers 3, skipped 7, program 2, skipped 1,
            // service type 1, source 2 and descriptor length 2 make 32.
            ByteReader c = Take(r, 32);
            VctChannel channel;
            for (int unit = 0; unit < 7; ++unit) {
                const char16_t ch = static_cast<char16_t>(c.ReadUInt(2));
                if (ch == 0) {
                    // The name field is always 14 bytes. A zero at unit 2 means three units were
                    // read, so 2 * (6 - 2) = 8 bytes remain to be skipped.
                    c.Skip(2 * (6 - unit));
                    break;
                }
                channel.shortName.push_back(ch);
            }
            // 24 bits: 4 reserved, 10 major, 10 minor. 0xF01C01 gives major 7 and minor 1.
            const std::uint32_t numbers = static_cast<std::uint32_t>(c.ReadUInt(3));
            channel.majorChannel = static_cast<std::int32_t>((numbers >> 10) & 0x3FF);
            channel.minorChannel = static_cast<std::int32_t>(numbers & 0x3FF);
            c.Skip(7);
            channel.programNumber = static_cast<std::int32_t>(c.ReadUInt(2));
            c.Skip(1);
            channel.serviceType = c.ReadUInt8() & 0x3F;
            channel.sourceId = static_cast<std::int32_t>(c.ReadUInt(2));
            const std::int32_t descriptorsLength = static_cast<std::int32_t>(c.ReadUInt(2) & 0x3FF);
            // r already stands behind the 32 bytes, so this reaches the next channel. If it
            // throws, the current channel is not added.
            r.Skip(descriptorsLength);
            auto at = std::lower_bound(info.channels.begin(), info.channels.end(), channel.programNumber,
                                       [](const VctChannel& v, std::int32_t p) { return v.programNumber < p; });
            // Channels are keyed by program number: of two with the same number the later one
            // remains, whatever their names or source ids.
            if (at != info.channels.end() && at->programNumber == channel.programNumber) {
                *at = std::move(channel);
            } else {
                info.channels.insert(at, std::move(channel));
            }
        }
    });
}
