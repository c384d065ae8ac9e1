// PSI/SI bookkeeping: the services of the PAT and PMTs, the EMMs of the CAT, the network of the
// NIT, the names of the SDT or VCT, the table types of the MGT, and the reference counts that
// decide which PIDs are assembled and which count as unreferenced.
#include "filters/ZqDsDemux/tslib/SiText.h"
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

#include <algorithm>

namespace ZqapiTs {

namespace {


// The sections of a stored table in order, with their bytes up to the CRC.
template <typename Fn>
void ForEachSection(const ZqTable& table, Fn fn)
{
    // lastSectionNumber is inclusive and capped at 256 entries, and gaps in a partly received
    // table are skipped. Twelve bytes are the 8-byte long section header plus the CRC, so a
    // callback may read d[0] to d[11] unchecked. With length 12, end is d + 8 and bytes 8 to 11
    // are the CRC, which is why callbacks compare against end before they use a body field.
    for (std::int32_t i = 0; i <= table.lastSectionNumber && i < 256; ++i) {
        const ZqTableSection* s = table.sections[i].get();
        if (s != nullptr && s->length >= 12) {
            fn(s->data.get(), s->data.get() + s->length - 4);
        }
    }
}

// The first string of an ATSC multiple string structure, bounded by end.
std::u16string FirstAtscString(const std::uint8_t* p, const std::uint8_t* end)
{
    // The first byte is the number of strings. Zero or an empty range gives an empty name, and so
    // does a range too short for the string header.
    if (end - p < 1 || p[0] == 0) {
        return {};
    }
    p += 1;
    if (end - p < 4) {
        return {};
    }
    // The string header is a 3-byte language code followed by the segment count at p[3]. Only the
    // first string's segments are read; further languages are ignored.
    std::int32_t segments = p[3];
    p += 4;
    std::u16string out;
    while (segments-- > 0 && end - p >= 3) {
        const std::int32_t compression = p[0];
        const std::int32_t mode = p[1];
        const std::int32_t bytes = p[2];
        p += 3;
        // A segment that runs past end stops the loop, and the text of the segments before it is
        // still returned.
        if (end - p < bytes) {
            break;
        }
        out += AtscSegmentToWide(p, bytes, compression, mode);
        p += bytes;
    }
    return out;
}

}  // namespace

// ---- References -------------------------------------------------------------------------------------

void TsInfoImpl::AddReference(std::int32_t program, std::int32_t pid, std::int32_t kind)
{
    // The kinds, as the callers use them, are 0 for an elementary stream, 1 for ECMs, 2 for the
    // PCR, 3 for a PMT and 4 for PIDs that belong to no single program. Program -1 means no owner,
    // so only the count changes. The range check guards the array index, since out of range PIDs
    // such as -1 are dropped here.
    if (pid < 0 || pid > 8191) {
        return;
    }
    ++m_refs[pid][kind];
    if (program != -1) {
        GetPidInfo(pid).programs.insert(program);
    }
    // A PMT PID leaves the unreferenced bookkeeping at once. The time is noted under the key that
    // this program's PMT will have (table_id 2, program_number as ext1), so an entry exists before
    // the first PMT arrives.
    if (kind == 3) {
        EraseUnreferenced(pid);
        TableKey k;
        k.pid = pid;
        k.tableId = 2;
        k.ext1 = program;
        m_pmtTimes[k] = m_now;
    }
}

// Undoes one AddReference and must be called with the same program, PID and kind, since the count
// is lowered without a floor. It does not create a PID record where there is none.
void TsInfoImpl::RemoveReference(std::int32_t program, std::int32_t pid, std::int32_t kind)
{
    if (pid < 0 || pid > 8191) {
        return;
    }
    --m_refs[pid][kind];
    if (program != -1 && m_pids[pid]) {
        auto& programs = m_pids[pid]->programs;
        // Erasing through the iterator takes out at most one entry for each call, mirroring the
        // one insert of AddReference.
        auto it = programs.find(program);
        if (it != programs.end()) {
            programs.erase(it);
        }
    }
}

// Counts are set from scratch, so references held by services or the NIT must not be released
// afterwards as if they still counted. What remains are the PIDs that are needed before any PAT
// has been read.
void TsInfoImpl::ResetReferences()
{
    for (auto& r : m_refs) {
        r.fill(0);
    }
    m_refs[0][4] = 1;
    m_refs[1][4] = 1;
    m_nitPid = -1;
    if (InDvbFamily(m_standard)) {
        // PID 16 gets its count from the loop below, not from AddReference. When a PAT later names
        // another network PID, say 32, OnPat releases exactly this one count and adds one for 32.
        m_nitPid = 16;
        for (std::int32_t pid = 0x10; pid <= 0x16; ++pid) ++m_refs[pid][4];
        for (std::int32_t pid = 0x1C; pid <= 0x1F; ++pid) ++m_refs[pid][4];
    } else if (m_standard == kStandardAtsc) {
        AddReference(-1, 0x1FFB, 4);
    }
}

void TsInfoImpl::LoadTableExpiryDelays()
{
    // Both arrays are indexed by table_id. The common 60 seconds must be filled in first, because
    // the DVB exceptions overwrite single entries; they shorten the timeout only, and the removal
    // delay stays at 60 seconds.
    m_timeoutDelays.fill(60 * kTicksPerSecond);
    m_removalDelays.fill(60 * kTicksPerSecond);
    if (InDvbFamily(m_standard)) {
        m_timeoutDelays[0x42] = 10 * kTicksPerSecond;
        m_timeoutDelays[0x4E] = 10 * kTicksPerSecond;
    }
}

// ---- PAT ---------------------------------------------------------------------------------------------

void TsInfoImpl::OnPat(const ZqTable& table)
{
    ZqTablePat pat;
    pat.Parse(&table);
    // This comparison comes before any change to services or references, so a PAT of another
    // stream leaves the present state whole.
    if (pat.transportStreamId != m_transportStreamId) {
        // A new stream. The reset is asked for here and now, with sync cleared. It waits instead
        // until the packet in hand is done, since its PID record and the section road are still
        // in use and a reset now would free them under it; and it keeps sync and the packet
        // size, since clearing sync without a sync loss would make the packet input drop bytes
        // and search again. Then this PAT is applied to the fresh state.
        m_pendingPat = std::make_unique<ZqTable>(table, 0);
        m_pendingPat->time = table.time;
        m_pendingPatKey = TableKey{};
        m_pendingPatKey.pid = 0;
        m_pendingPatKey.tableId = 0;
        m_pendingPatKey.ext1 = pat.transportStreamId;
        m_pendingPatTime = table.time;
        return;
    }
    // In DVB the network PID is 16 unless the PAT names another under program 0; elsewhere -1
    // means there is none.
    std::int32_t nit = InDvbFamily(m_standard) ? 16 : -1;
    std::map<std::int32_t, std::int32_t> listed;
    for (const auto& p : pat.programs) {
        if (p.programNumber == 0) {
            nit = p.pid;
        } else {
            // emplace keeps the first entry if a program_number is listed twice, so a program has
            // one PMT PID.
            listed.emplace(p.programNumber, p.pid);
        }
    }
    if (nit != m_nitPid) {
        if (m_nitPid != -1) {
            RemoveReference(-1, m_nitPid, 4);
        }
        m_nitPid = nit;
        if (nit != -1) {
            AddReference(-1, nit, 4);
        }
    }
    // Programs are collected first because RemoveService erases from m_services, which would
    // invalidate the running iterator. A program whose PMT PID has moved counts as gone too: if
    // program 5 goes from PID 256 to 512, its old record is removed here and the next loop creates
    // a new one on 512.
    std::vector<std::int32_t> gone;
    for (const auto& [program, service] : m_services) {
        auto it = listed.find(program);
        if (it == listed.end() || it->second != service.pmtPid) {
            gone.push_back(program);
        }
    }
    for (std::int32_t program : gone) {
        RemoveService(program);
    }
    bool created = false;
    for (const auto& [program, pmtPid] : listed) {
        if (m_services.count(program) != 0) {
            continue;
        }
        ServiceRecord& s = m_services[program];
        s.programNumber = program;
        s.pmtPid = pmtPid;
        AddReference(program, pmtPid, 3);
        created = true;
    }
    // PMT, SDT and VCT handlers skip programs that have no service yet, so tables that came before
    // this PAT are applied again. Services that already existed are just rebuilt from the same
    // tables. The loop walks m_tables, so nothing called from it may add or erase entries there.
    if (created) {
        for (const auto& [key, stored] : m_tables) {
            const std::int32_t cls = ClassifyTable(key);
            if (cls == 3) {
                OnPmt(key, *stored);
            } else if (cls == 9) {
                OnSdtActual(*stored);
            } else if (cls == 36 || cls == 37) {
                OnVct(*stored);
            }
        }
    }
}

// Releases what OnPmt and AddEcm took, by walking the lists they filled. The lists themselves
// stay, so the caller must clear them or erase the service afterwards; a second call with the
// lists intact would release everything twice. The PMT PID's own reference is not touched.
void TsInfoImpl::DropPmtReferences(ServiceRecord& s)
{
    const std::int32_t program = s.programNumber;
    if (s.pcrPid != -1) {
        RemoveReference(program, s.pcrPid, 2);
        s.pcrPid = -1;
    }
    for (const CaEntry& e : s.ecms) {
        RemoveReference(program, e.pid, 1);
        // ecmRefCount is shared by all programs that use the PID, so the ECM class bit goes only
        // with the last of them. Two programs with ECMs on one PID leave the bit set when the
        // first is dropped.
        if (m_pids[e.pid] && --m_pids[e.pid]->ecmRefCount <= 0) {
            m_pids[e.pid]->ecmRefCount = 0;
            m_pids[e.pid]->tableClasses &= ~(std::uint64_t{1} << 6);
        }
    }
    for (const EsRecord& e : s.streams) {
        RemoveReference(program, e.pid, 0);
    }
}

// References are released while the record still holds its PIDs, and only then is it erased. An
// unknown program is ignored. The iterator to this service is invalid afterwards.
void TsInfoImpl::RemoveService(std::int32_t program)
{
    auto it = m_services.find(program);
    if (it == m_services.end()) {
        return;
    }
    DropPmtReferences(it->second);
    if (it->second.pmtPid != -1) {
        RemoveReference(program, it->second.pmtPid, 3);
    }
    m_services.erase(it);
}

// ---- CAT ---------------------------------------------------------------------------------------------

void TsInfoImpl::ClearCatEmms()
{
    // One count is released for each stored entry, matching OnCat's one increment for each
    // descriptor, so a PID named by two descriptors goes from 2 to 0 here.
    for (const CaEntry& e : m_emms) {
        if (m_pids[e.pid] && --m_pids[e.pid]->emmRefCount <= 0) {
            m_pids[e.pid]->emmRefCount = 0;
            m_pids[e.pid]->tableClasses &= ~(std::uint64_t{1} << 5);
        }
    }
    m_emms.clear();
}

// The former EMM entries go first, so a repeated or changed CAT replaces them instead of adding to
// the counts. EMM PIDs are tracked by emmRefCount and class bit 5; unlike AddEcm, no entry in
// m_refs is made.
void TsInfoImpl::OnCat(const ZqTable& table)
{
    ClearCatEmms();
    ZqTableCat cat;
    cat.Parse(&table);
    for (const Descriptor& d : cat.descriptors.items) {
        CaDescriptor ca;
        if (ca.Decode(d) != kParsed) {
            continue;
        }
        CheckUnreferencedPids(table.time, ca.caPid);
        SetUnreferenced(ca.caPid, table.time);
        m_emms.push_back({ca.caSystemId, ca.caPid});
        PidInfoImpl& info = GetPidInfo(ca.caPid);
        ++info.emmRefCount;
        info.tableClasses |= std::uint64_t{1} << 5;
    }
}

// ---- PMT ---------------------------------------------------------------------------------------------

void TsInfoImpl::AddEcm(ServiceRecord& s, std::int32_t program, const Descriptor& d, std::int64_t time)
{
    CaDescriptor ca;
    if (ca.Decode(d) != kParsed) {
        return;
    }
    // Each decoded CA descriptor adds one list entry, one ecmRefCount and one reference of kind 1,
    // which is what DropPmtReferences takes back. Descriptors of the program and of single streams
    // end up in the same list, and duplicates are kept so that the counts balance.
    s.ecms.push_back({ca.caSystemId, ca.caPid});
    CheckUnreferencedPids(time, ca.caPid);
    SetUnreferenced(ca.caPid, time);
    PidInfoImpl& info = GetPidInfo(ca.caPid);
    ++info.ecmRefCount;
    info.tableClasses |= std::uint64_t{1} << 6;
    AddReference(program, ca.caPid, 1);
}

void TsInfoImpl::OnPmt(const TableKey& key, const ZqTable& table)
{
    const std::int32_t program = key.ext1;
    auto it = m_services.find(program);
    // Asked: any PMT of a listed program_number counts. Here it counts only on the PID the PAT
    // gives the program: a PMT still stored from the program's former PMT PID (replayed when
    // the PAT creates the service anew) would otherwise bring back the streams the move took
    // away, and which of the two wins would depend on the store's order.
    if (it == m_services.end() || it->second.pmtPid != key.pid) {
        return;
    }
    ServiceRecord& s = it->second;
    // The order matters: the references are found through the old lists, so they must be released
    // before the lists are cleared. The service is then rebuilt in full from this PMT.
    DropPmtReferences(s);
    s.streams.clear();
    s.ecms.clear();
    ZqTablePmt pmt;
    pmt.Parse(&table);
    // PID 0x1FFF means that the program has no PCR, and it is stored as -1 so that no reference is
    // taken on the null PID.
    const std::int32_t pcr = pmt.pcrPid == 0x1FFF ? -1 : pmt.pcrPid;
    if (pcr != s.pcrPid) {
        if (s.pcrPid != -1) {
            RemoveReference(program, s.pcrPid, 2);
        }
        s.pcrPid = pcr;
        if (pcr != -1) {
            AddReference(program, pcr, 2);
        }
    }
    const bool dvb = InDvbFamily(m_standard);
    for (const Descriptor& d : pmt.programDescriptors.items) {
        if (d.kind == kCa) {
            AddEcm(s, program, d, table.time);
        }
    }
    bool video = false;
    bool audio = false;
    for (const ZqTablePmt::Stream& stream : pmt.streams) {
        // e refers into s.streams, so nothing in the rest of this loop body may add to that list.
        // AddEcm is fine here as it appends to s.ecms.
        EsRecord& e = s.streams.emplace_back();
        e.pid = stream.pid;
        e.streamType = stream.streamType;
        AddReference(program, stream.pid, 0);
        // Stream type 6 is handled like a PMT PID and leaves the unreferenced bookkeeping. Other
        // types go through the same two calls, in the same order, as ECM and EMM PIDs.
        if (stream.streamType == 6) {
            EraseUnreferenced(stream.pid);
        } else {
            CheckUnreferencedPids(table.time, stream.pid);
            SetUnreferenced(stream.pid, table.time);
        }
        for (const Descriptor& d : stream.descriptors.items) {
            // This switch goes by the raw tag and runs for every standard. The second one goes by
            // descriptor kind and is reached only in the DVB family, so the DVB flags and names
            // are not set from descriptors of other systems.
            switch (d.tag) {
            case 0x09: AddEcm(s, program, d, table.time); break;
            case 0x0F: e.privateDataIndicator = true; break;
            case 0x05: {
                RegistrationDescriptor r;
                if (r.Decode(d) == kParsed && r.formatIdentifier == 0x42535344u) {  // "BSSD"
                    e.bssdRegistration = true;
                }
                break;
            }
            case 0xA3:
                if (m_standard == kStandardAtsc && e.name.empty()) {
                    e.name = FirstAtscString(d.payload.data(), d.payload.data() + d.length);
                }
                break;
            default: break;
            }
            if (!dvb) {
                continue;
            }
            switch (d.kind) {
            case kAc3: e.ac3 = true; break;
            case kAc4: e.ac4 = true; break;
            case kEnhancedAc3: e.enhancedAc3 = true; break;
            case kTeletext: e.teletext = true; break;
            case kComponent: {
                ComponentDescriptor c;
                if (c.Decode(d) == kParsed) {
                    e.streamContent = c.streamContent;
                    e.componentType = c.componentType;
                    // A component text only fills an empty name, whereas a multilingual component
                    // name replaces one that is already there, whichever comes first.
                    if (e.name.empty()) {
                        e.name = c.text;
                    }
                }
                break;
            }
            case kDataBroadcast: {
                DataBroadcastDescriptor c;
                if (c.Decode(d) == kParsed) {
                    e.dataBroadcastId = c.dataBroadcastId;
                }
                break;
            }
            case kDataBroadcastId: {
                DataBroadcastIdDescriptor c;
                if (c.Decode(d) == kParsed) {
                    e.dataBroadcastId = c.dataBroadcastId;
                }
                break;
            }
            case kMultilingualComponent:
                // component_tag, then {language code, name length, name}; the first entry's name.
                if (d.length >= 5) {
                    // The stated length is cut to what the descriptor holds: with a descriptor
                    // length of 10 and a stated name length of 20, n is 5.
                    const std::int32_t n = std::min<std::int32_t>(d.payload[4], d.length - 5);
                    e.name = DvbTextToWide(d.payload.data() + 5, n);
                }
                break;
            default: break;
            }
        }
        // The class is the stream_type itself unless descriptors tell more; the added classes
        // start at 256, above any 8-bit stream_type. The first match wins, so the order of tests
        // is a priority: type 6 with both an AC-3 and an enhanced AC-3 descriptor becomes 256, not
        // 257.
        std::int32_t cls = e.streamType;
        if (e.streamType == 6 && e.teletext) cls = 258;
        else if (e.streamType == 6 && e.ac3) cls = 256;
        else if (e.streamType == 6 && e.enhancedAc3) cls = 257;
        else if (e.streamType == 6 && e.ac4) cls = 263;
        else if (e.streamType >= 0x80 && e.dataBroadcastId == 5) cls = 259;
        else if (e.dataBroadcastId == 6) cls = 260;
        else if ((e.streamType == 5 || e.streamType == 13) && e.dataBroadcastId == 11) cls = 261;
        else if (e.streamType == 6 && e.bssdRegistration) cls = 262;
        PidInfoImpl& info = GetPidInfo(stream.pid);
        // Parsed audio and video details belong to the former class and are dropped when it
        // changes. An unchanged class keeps them, so a repeated PMT does not throw them away.
        if (info.streamTypeClass != cls) {
            info.audioInfo.reset();
            info.videoInfo.reset();
            info.streamTypeClass = cls;
        }
        switch (cls) {
        case 1: case 2: case 16: case 27: case 33: case 36: case 50: case 234: video = true; break;
        case 3: case 4: case 15: case 129: case 135: case 230: case 256: case 257: case 262: audio = true; break;
        default: break;
        }
    }
    // Video outranks audio: streams of class 27 and 15 give 1, class 256 alone gives 2, and a
    // program with teletext only gives 0.
    s.contentKind = video ? 1 : audio ? 2 : 0;
}

// ---- NIT, SDT, VCT, MGT ------------------------------------------------------------------------------

void TsInfoImpl::ClearNitActual()
{
    m_delivery = DeliverySystem{};
    m_deliveryTsRate = -1;
    m_networkName.clear();
}

// The old values are cleared first, so anything the new NIT no longer carries does not linger. The
// sections are then read in order and all add to the same fields.
void TsInfoImpl::OnNitActual(const ZqTable& table)
{
    ClearNitActual();
    ForEachSection(table, [&](const std::uint8_t* d, const std::uint8_t* end) {
        const std::int32_t networkLength = ((d[8] & 0x0F) << 8) | d[9];
        const std::uint8_t* p = d + 10;
        // The return leaves only the callback for this section; the next section is still read.
        if (end - p < networkLength) {
            return;
        }
        const std::uint8_t* loopEnd = p + networkLength;
        // A descriptor is entered only if its 2 header bytes and its whole body fit in the loop.
        // This bounds every read of body below and ends the walk at the first cut-off descriptor.
        while (loopEnd - p >= 2 && loopEnd - p - 2 >= p[1]) {
            const std::uint8_t* body = p + 2;
            const std::int32_t length = p[1];
            if (p[0] == 0x40 && m_networkName.empty()) {
                m_networkName = DvbTextToWide(body, length);
            } else if (p[0] == 0x5B && length >= 4) {
                m_networkName = DvbTextToWide(body + 4, std::min<std::int32_t>(body[3], length - 4));
            }
            p += 2 + length;
        }
        p = loopEnd;
        if (end - p < 2) {
            return;
        }
        const std::int32_t tsLoopLength = ((p[0] & 0x0F) << 8) | p[1];
        p += 2;
        // A transport stream loop that claims more than the section holds is cut at end, so the
        // complete entries in it are still used.
        const std::uint8_t* tsEnd = end - p < tsLoopLength ? end : p + tsLoopLength;
        while (tsEnd - p >= 6) {
            const std::int32_t tsid = (p[0] << 8) | p[1];
            const std::int32_t descLength = ((p[4] & 0x0F) << 8) | p[5];
            p += 6;
            if (tsEnd - p < descLength) {
                return;
            }
            const std::uint8_t* dEnd = p + descLength;
            // A NIT lists many streams of the network; only the delivery descriptors of the one
            // being received are decoded.
            if (tsid == m_transportStreamId) {
                const std::uint8_t* q = p;
                while (dEnd - q >= 2 && dEnd - q - 2 >= q[1]) {
                    const std::uint8_t* body = q + 2;
                    const std::uint8_t* bodyEnd = body + q[1];
                    switch (q[0]) {
                    case 0x44: DecodeCableDelivery(body, bodyEnd); break;
                    case 0x43: DecodeSatelliteDelivery(body, bodyEnd); break;
                    case 0x5A: DecodeTerrestrialDelivery(body, bodyEnd); break;
                    case 0x79: DecodeS2Delivery(body, bodyEnd); break;
                    // In the extension descriptor the first body byte is a further tag, 4 for T2
                    // and 5 for SH. The decoders get the bytes after it.
                    case 0x7F:
                        if (bodyEnd - body >= 1 && body[0] == 0x04) {
                            DecodeT2Delivery(body + 1, bodyEnd);
                        } else if (bodyEnd - body >= 1 && body[0] == 0x05) {
                            DecodeShDelivery(body + 1, bodyEnd);
                        }
                        break;
                    default: break;
                    }
                    q = bodyEnd;
                }
            }
            p = dEnd;
        }
    });
}

void TsInfoImpl::ClearSdtNames()
{
    for (auto& [program, s] : m_services) {
        s.serviceType = -1;
        s.name.clear();
        s.providerName.clear();
    }
}

// Names are attached only to services known from the PAT. Others are skipped here and picked up
// when OnPat creates the service and applies the stored SDT again.
void TsInfoImpl::OnSdtActual(const ZqTable& table)
{
    ClearSdtNames();
    ForEachSection(table, [&](const std::uint8_t* d, const std::uint8_t* end) {
        // The service loop starts after the 8-byte header, the 2-byte original_network_id and one
        // reserved byte.
        const std::uint8_t* p = d + 11;
        while (end - p >= 5) {
            const std::int32_t serviceId = (p[0] << 8) | p[1];
            const std::int32_t loopLength = ((p[3] & 0x0F) << 8) | p[4];
            p += 5;
            if (end - p < loopLength) {
                return;
            }
            const std::uint8_t* loopEnd = p + loopLength;
            auto it = m_services.find(serviceId);
            if (it != m_services.end()) {
                ServiceRecord& s = it->second;
                for (const std::uint8_t* q = p; loopEnd - q >= 2 && loopEnd - q - 2 >= q[1]; q += 2 + q[1]) {
                    const std::uint8_t* body = q + 2;
                    const std::int32_t length = q[1];
                    if (q[0] == 0x48 && length >= 2) {
                        s.serviceType = body[0];
                        // The plain service descriptor sets names only while the provider name is
                        // empty, so it does not displace a multilingual one with a provider name;
                        // 0x5D below always overwrites. The service type is taken in either case.
                        if (s.providerName.empty()) {
                            const std::int32_t providerLength = std::min<std::int32_t>(body[1], length - 2);
                            s.providerName = DvbTextToWide(body + 2, providerLength);
                            // at is the position of the name's length byte. With length 8 and a
                            // provider name of 3 bytes, at is 5, the text starts at body + 6 and
                            // at most 2 bytes of it are read, whatever body[5] says.
                            const std::int32_t at = 2 + providerLength;
                            if (at < length) {
                                s.name = DvbTextToWide(body + at + 1, std::min<std::int32_t>(body[at], length - at - 1));
                            }
                        }
                    } else if (q[0] == 0x5D && length >= 4) {
                        const std::int32_t providerLength = std::min<std::int32_t>(body[3], length - 4);
                        s.providerName = DvbTextToWide(body + 4, providerLength);
                        const std::int32_t at = 4 + providerLength;
                        if (at < length) {
                            s.name = DvbTextToWide(body + at + 1, std::min<std::int32_t>(body[at], length - at - 1));
                        }
                    }
                }
            }
            p = loopEnd;
        }
    });
}

// The provider name is left alone, as a VCT does not supply one.
void TsInfoImpl::ClearVctNames()
{
    for (auto& [program, s] : m_services) {
        s.serviceType = -1;
        s.shortName.clear();
        s.name.clear();
    }
}

void TsInfoImpl::OnVct(const ZqTable& table)
{
    ClearVctNames();
    ForEachSection(table, [&](const std::uint8_t* d, const std::uint8_t* end) {
        // Only protocol_version 0 is read. Byte 8 can be read before the size check because
        // ForEachSection guarantees 12 bytes.
        if (d[8] != 0 || end - d < 10) {
            return;
        }
        std::int32_t channels = d[9];
        const std::uint8_t* p = d + 10;
        while (channels-- > 0) {
            // Each channel has 32 fixed bytes followed by its descriptors. If either part does not
            // fit, the rest of the section is given up, as the start of the next channel can't be
            // found; channels read before it keep their names.
            if (end - p < 32) {
                return;
            }
            const std::int32_t program = (p[24] << 8) | p[25];
            const std::int32_t descLength = ((p[30] & 0x03) << 8) | p[31];
            if (end - p - 32 < descLength) {
                return;
            }
            auto it = m_services.find(program);
            if (it != m_services.end()) {
                ServiceRecord& s = it->second;
                s.serviceType = p[27] & 0x3F;
                s.shortName.clear();
                // The short name is seven big-endian UTF-16 units, padded with zeros, so the first
                // zero unit ends it.
                for (std::int32_t i = 0; i < 7; ++i) {
                    const char16_t c = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
                    if (c == 0) {
                        break;
                    }
                    s.shortName.push_back(c);
                }
                const std::uint8_t* q = p + 32;
                const std::uint8_t* qEnd = q + descLength;
                for (; qEnd - q >= 2 && qEnd - q - 2 >= q[1]; q += 2 + q[1]) {
                    // The extended channel name goes to name and leaves shortName as it is. If
                    // there are several such descriptors, the last one counts.
                    if (q[0] == 0xA0) {
                        s.name = FirstAtscString(q + 2, q + 2 + q[1]);
                    }
                }
            }
            p += 32 + descLength;
        }
    });
}

// Notes for each PID which table types the MGT announces there. Types are only added, so those
// from earlier MGTs stay in the list.
void TsInfoImpl::OnMgt(const ZqTable& table)
{
    ForEachSection(table, [&](const std::uint8_t* d, const std::uint8_t* end) {
        if (d[8] != 0 || end - d < 11) {
            return;
        }
        std::int32_t count = (d[9] << 8) | d[10];
        const std::uint8_t* p = d + 11;
        while (count-- > 0 && end - p >= 11) {
            const std::uint16_t type = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
            const std::int32_t pid = ((p[2] & 0x1F) << 8) | p[3];
            const std::int32_t descLength = ((p[9] & 0x0F) << 8) | p[10];
            if (end - p - 11 < descLength) {
                return;
            }
            auto& types = GetPidInfo(pid).mgtTableTypes;
            // One PID may carry several table types, and the same MGT may be handled again, so a
            // type is added only if it is not yet listed.
            if (std::find(types.begin(), types.end(), type) == types.end()) {
                types.push_back(type);
            }
            p += 11 + descLength;
        }
    });
}

// ---- Removal ----------------------------------------------------------------------------------------

void TsInfoImpl::RemoveTable(const TableKey& key)
{
    // The key is read again after the table has been erased, so the caller must pass its own copy
    // and not a reference to the key inside m_tables.
    const std::int32_t cls = ClassifyTable(key);
    switch (cls) {
    case 1: {
        // The program numbers are copied out first, since RemoveService erases from the map being
        // walked.
        std::vector<std::int32_t> programs;
        for (const auto& [program, s] : m_services) {
            programs.push_back(program);
        }
        for (std::int32_t program : programs) {
            RemoveService(program);
        }
        break;
    }
    case 2: ClearCatEmms(); break;
    case 3: {
        auto it = m_services.find(key.ext1);
        if (it != m_services.end()) {
            // Only the contents of the service go. The service and the reference on its PMT PID
            // stay, because the PAT still lists it and a new PMT can fill it again.
            DropPmtReferences(it->second);
            it->second.streams.clear();
            it->second.ecms.clear();
        }
        break;
    }
    case 7: ClearNitActual(); break;
    case 9: ClearSdtNames(); break;
    case 36: case 37: ClearVctNames(); break;
    default: break;
    }
    m_tables.erase(key);
    // tableClasses has 64 bits, so only classes 1 to 63 have a bit that can be cleared; shifting
    // by 64 or more would be undefined. The table is erased before the search so that it does not
    // count itself as another one of its class.
    if (cls != 0 && cls < 64) {
        const bool other = std::any_of(m_tables.begin(), m_tables.end(),
                                       [&](const auto& entry) { return ClassifyTable(entry.first) == cls; });
        if (!other && m_pids[static_cast<std::size_t>(key.pid) & 0x1FFF]) {
            m_pids[static_cast<std::size_t>(key.pid) & 0x1FFF]->tableClasses &= ~(std::uint64_t{1} << cls);
        }
    }
}

}  // namespace ZqapiTs
