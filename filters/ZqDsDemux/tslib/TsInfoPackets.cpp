// The packet road of the engine: the per-packet checks, PES collection, section hand-off, PCR
// recording and the ISDB-T trailer of 204-byte packets.
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

namespace ZqapiTs {

namespace {

constexpr std::int32_t kPesLimit = 8192;

bool CollectsPes(std::int32_t c)
{
    switch (c) {
    case 1: case 2: case 3: case 4: case 15: case 17: case 27: case 33: case 36: case 50: case 129: case 135: case 234:
    case 256: case 257: case 258: case 263:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::int64_t WrapPcrDifference(std::int64_t d)
{
    // The remainder keeps the sign of d, so one correction by the modulus is enough. Example: 200
    // after modulus - 100 gives 300 - modulus, which is below minus half and becomes 300.
    d %= kPcrModulus;
    if (d > kPcrModulus / 2) {
        d -= kPcrModulus;
    } else if (d < -kPcrModulus / 2) {
        d += kPcrModulus;
    }
    return d;
}

void TsInfoImpl::ProcessTime(const std::int64_t* time)
{
    if (time != nullptr && *time != NoTime) {
        PeriodicStep(*time);
    }
}

void TsInfoImpl::ProcessPacket(const std::uint8_t* p, std::int32_t length, const std::int64_t* timePtr)
{
    if (p == nullptr || length < 188) {
        return;
    }
    const std::int64_t time = timePtr != nullptr ? *timePtr : NoTime;
    // Runs before the packet is counted, so a packet that arrives after the end of an interval
    // does not add to that interval's rate.
    if (time != NoTime) {
        PeriodicStep(time);
    }
    ++m_stepPackets;
    ++m_totalPackets;
    m_packetLength = length;
    if (p[0] != 0x47) {
        ++m_syncByteErrors;
        ReportIndicator(kSyncByteError, u"Sync_byte not equal to 0x47", 0, TableKey{});
        // Without the sync byte the PID cannot be relied on, so no per-PID state is touched and no
        // packet listener is called.
        return;
    }
    // 13 bits, so 0 to 8191, which keeps the index into the per-PID arrays in range. Bytes 0x41
    // 0x00 give PID 0x0100.
    const std::int32_t pid = ((p[1] & 0x1F) << 8) | p[2];
    PidInfoImpl& info = GetPidInfo(pid);
    info.lastPacketTime = time;

    const std::int32_t afc = (p[3] >> 4) & 3;
    const std::int32_t afLength = (afc & 2) != 0 ? p[4] : 0;
    const bool discontinuity = afLength > 0 && (p[5] & 0x80) != 0;
    const std::int32_t cc = p[3] & 0x0F;

    // Continuity.
    if (info.ccInitialised && pid != 0x1FFF && !discontinuity) {
        std::int32_t expected = -1;
        std::int32_t add = 0;
        // The counter stands still on a packet without payload.
        if ((afc & 1) == 0) {
            if (cc != info.lastCc) {
                expected = info.lastCc;
                add = 1;
            }
        } else if (cc == info.lastCc) {
            // One repeat of a packet is allowed, a second is not: 5, 6, 6 passes, and another 6
            // finds last and previous both 6 and counts as two errors.
            if (cc == info.previousCc) {
                expected = (info.lastCc + 1) & 0xF;
                add = 2;
            }
        } else if (cc != ((info.lastCc + 1) & 0xF)) {
            expected = (info.lastCc + 1) & 0xF;
            add = 1;
        }
        if (add > 0) {
            info.ccErrors += add;
            ReportIndicator(kContinuityCountError,
                            TempString(u"Incorrect continuity-count on PID %d (expected: %d, found: %d)", pid, expected, cc).view(),
                            0, PidKey(pid));
        }
    }
    // Updated even when the discontinuity flag skipped the check, so the next packet is compared
    // with the new count.
    info.previousCc = info.lastCc;
    info.lastCc = cc;
    if (!info.ccInitialised) {
        info.ccInitialised = true;
        // Pretends a normal predecessor (15 for a first count of 0), so that a repeat of the very
        // first packet passes.
        info.previousCc = (cc - 1) & 0xF;
    }

    // Unreferenced PIDs.
    if (pid > 31 && pid != 0x1FFF) {
        if (m_refs[pid][3] > 0 || info.streamTypeClass == 6) {
            EraseUnreferenced(pid);
        } else if (time != NoTime && !m_unreferencedFlag[pid]) {
            // The first packet sets the entry and later ones leave it alone; renewing it each time
            // would keep it from ever growing old.
            SetUnreferenced(pid, time + 500 * kTicksPerMs);
        }
    }
    ++info.packetCounter.count;

    // PCR. Asked whenever PCR_flag is set in an adaptation field of length above 0; a field
    // shorter than 7 bytes holds no PCR, and reading bytes 6 to 11 anyway would record payload
    // bytes as a PCR (and report interval and discontinuity errors the stream does not have).
    if (afLength > 0 && (p[5] & 0x10) != 0 && afLength >= 7) {
        // The 33-bit base and 9-bit extension make one 27 MHz value: base 1 with extension 0 is
        // 300. An extension above 299 is not valid and is held at 299, so the value stays below
        // kPcrModulus.
        const std::int64_t base = (static_cast<std::int64_t>(p[6]) << 25) | (static_cast<std::int64_t>(p[7]) << 17) |
                                  (static_cast<std::int64_t>(p[8]) << 9) | (static_cast<std::int64_t>(p[9]) << 1) | (p[10] >> 7);
        std::int64_t extension = ((p[10] & 1) << 8) | p[11];
        if (extension > 299) {
            extension = 299;
        }
        info.AddPcr(time, base * 300 + extension, m_totalPackets, discontinuity, *this);
    }

    // Counting, continuity and PCR are done by now; the payload of a damaged packet is not used
    // and packet listeners do not get it.
    if ((p[1] & 0x80) != 0) {
        ++m_transportErrors;
        ReportIndicator(kTransportError, TempString(u"Transport_error_indicator on PID %d is set", pid).view(), 0, PidKey(pid));
        return;
    }

    if (length == 188) {
        m_tspCounter = -1;
        m_isdbtLocked = false;
        m_isdbt.valid = false;
    } else {
        FollowIsdbtTrailer(p, length, info, time);
    }

    info.scramblingControl = (p[3] >> 6) & 3;
    if (info.scramblingControl != 0) {
        if (pid == 0) {
            ReportIndicator(kPatError, u"Scrambling_control_field is not 00 for PID 0x0000", 0, PidKey(0));
        } else if (m_refs[pid][3] > 0) {
            ReportIndicator(kPmtError, TempString(u"Scrambling_control_field is not 00 for PMT PID 0x%04X", pid).view(), 0, PidKey(pid));
        }
        // A scrambled packet is what makes a CAT necessary. This starts its 0.5 s watch if it is
        // off; HundredMsCheck switches it off again after a report, so it returns with the next
        // scrambled packet.
        if (m_catDeadline == NoTime && time != NoTime) {
            m_lastCat = time;
            m_catDeadline = time + 500 * kTicksPerMs;
        }
        return;
    }

    // Payload bounds: after the adaptation field, up to byte 188.
    std::int32_t start = 4;
    if ((afc & 2) != 0) {
        // One length byte plus afLength bytes follow the 4-byte header: length 7 puts the payload
        // at 12, length 183 or more leaves none.
        start = afLength + 5 >= 188 ? 188 : 5 + afLength;
    }
    const bool pusi = (p[1] & 0x40) != 0;
    if (CollectsPes(info.streamTypeClass) && start < 188) {
        PesCollectBuffer& buffer = m_pes[pid];
        if (pusi) {
            // A new start ends the PES before it. Bytes that come while the buffer is empty are
            // dropped, so collecting begins at a real start, and at kPesLimit the part gathered so
            // far is handed over.
            PesComplete(pid);
            buffer.Append(p + start, 188 - start, kPesLimit);
        } else if (buffer.length > 0) {
            buffer.Append(p + start, 188 - start, kPesLimit);
            if (buffer.length >= kPesLimit) {
                PesComplete(pid);
            }
        }
    }

    if ((m_refs[pid][3] > 0 || m_refs[pid][4] > 0) && start < 188) {
        if (pusi) {
            // The pointer gives the bytes that still belong to the previous section: with start 4
            // and pointer 10, bytes 5 to 14 finish it and a new one begins at 15.
            const std::int32_t pointer = p[start];
            std::int32_t at = start + 1;
            if (pointer != 0 && at < 188) {
                AddSectionBytes(p + at, 188 - at, pid, false, time);
            }
            at += pointer;
            // Several short sections may follow each other; 0xFF in the place of a table_id means
            // that stuffing fills the rest.
            while (at < 188 && p[at] != 0xFF) {
                const std::int32_t taken = AddSectionBytes(p + at, 188 - at, pid, true, time);
                if (taken <= 0) {
                    break;
                }
                at += taken;
            }
        } else {
            AddSectionBytes(p + start, 188 - start, pid, false, time);
        }
    }

    std::int64_t timeCopy = time;
    for (const auto& l : m_packetListenersAll) {
        l.callback(l.user, p, length, &timeCopy);
    }
    for (const auto& l : m_packetListeners[pid]) {
        l.callback(l.user, p, length, &timeCopy);
    }

    // Left until last, since the reset replaces per-PID state that the code above still refers to.
    if (m_pendingPat) {
        ApplyPendingTsIdChange();
    }
}

void TsInfoImpl::PesComplete(std::int32_t pid)
{
    PesCollectBuffer& buffer = m_pes[pid];
    if (buffer.length == 0) {
        return;
    }
    PidInfoImpl& info = GetPidInfo(pid);
    if (info.lastPtsTime != NoTime && info.lastPacketTime != NoTime && info.lastPacketTime - info.lastPtsTime > 700 * kTicksPerMs) {
        const double gap = static_cast<double>(info.lastPacketTime - info.lastPtsTime) / kTicksPerSecond;
        ReportIndicator(kPtsError, TempString(u"PTS repetition interval is too large for PID %i", pid).view(), gap, PidKey(pid));
        info.lastPtsTime = info.lastPacketTime + 700 * kTicksPerMs;
    }
    info.AnalysePes(buffer);
    for (const auto& l : m_pesListenersAll) {
        l.callback(l.user, pid, buffer.data.get(), buffer.length);
    }
    for (auto [it, end] = m_pesListeners.equal_range(pid); it != end; ++it) {
        it->second.callback(it->second.user, pid, buffer.data.get(), buffer.length);
    }
    // Listeners were given the buffer itself, so they must have copied what they keep before it is
    // cleared here.
    buffer.Clear(false);
}

std::int32_t TsInfoImpl::AddSectionBytes(const std::uint8_t* bytes, std::int32_t count, std::int32_t pid, bool start, std::int64_t time)
{
    std::unique_ptr<RawTableSection>& slot = m_sections[pid];
    if (start) {
        slot = std::make_unique<RawTableSection>();
    } else if (!slot) {
        // Nothing is open, so the bytes are reported as used up and dropped.
        return count;
    }
    const std::int32_t taken = slot->Append(bytes, count);
    if (slot->IsComplete()) {
        slot->time = time;
        const std::int32_t tableId = slot->data[0];
        for (const auto& l : m_sectionListenersAll) {
            l.callback(l.user, pid, tableId, slot.get());
        }
        for (auto [it, end] = m_sectionListeners.equal_range({pid, tableId}); it != end; ++it) {
            it->second.callback(it->second.user, pid, tableId, slot.get());
        }
        // Moves the section out, which leaves the slot null; the listeners above saw it before
        // this check and must not keep the pointer.
        SectionCheck(pid, std::move(slot), time);
    }
    return taken;
}

void TsInfoImpl::ApplyPendingTsIdChange()
{
    // The stream changed under us: start afresh, keeping sync and the packet size, and take the
    // PAT that announced the change as the first table of the new stream.
    std::unique_ptr<ZqTable> pat = std::move(m_pendingPat);
    const TableKey key = m_pendingPatKey;
    const std::int64_t time = m_pendingPatTime;
    const std::int32_t packetLength = m_packetLength;
    ZqTablePat parsed;
    parsed.Parse(pat.get());
    ResetStream(true);
    m_packetLength = packetLength;
    m_transportStreamId = parsed.transportStreamId;
    ScheduleExpiry(key, time);
    const ZqTable& stored = *(m_tables[key] = std::move(pat));
    GetPidInfo(key.pid).tableClasses |= std::uint64_t{1} << 1;
    OnPat(stored);
}

// ---- PCR --------------------------------------------------------------------------------------------

void PidInfoImpl::AddPcr(std::int64_t arrival, std::int64_t pcr, std::uint64_t packetCount, bool discontinuity, TsInfoImpl& engine)
{
    if (!pcrSamples.empty()) {
        const PcrSample& newest = pcrSamples.back();
        TableKey key;
        key.pid = pid;
        const std::int64_t difference = WrapPcrDifference(pcr - newest.pcr);
        // 2700000 ticks of 27 MHz are 100 ms: a step of 3240000 is reported as 120.0 ms. The test
        // after it compares arrival times instead, so late delivery of a sound PCR shows there.
        if (!discontinuity && difference > 2700000) {
            const double ms = static_cast<double>(difference) / 27000.0;
            engine.ReportIndicator(kPcrDiscontinuityIndicatorError,
                                   TempString(u"Un-signalled PCR discontinuity on PID %d (allowed: 100ms, actual: %.1fms)", pid, ms).view(),
                                   ms, key);
        }
        // A sample without an arrival time has nothing to be compared with.
        if (arrival != NoTime && newest.arrival != NoTime && arrival - newest.arrival > 100 * kTicksPerMs) {
            const double ms = static_cast<double>(arrival - newest.arrival) / kTicksPerMs;
            engine.ReportIndicator(kPcrRepetitionError,
                                   TempString(u"Interval between PCRs on PID %d is too long (allowed: 100.0ms, actual: %.1fms)", pid, ms).view(),
                                   ms, key);
        }
    }
    if (discontinuity) {
        // Samples from before a signalled jump belong to another time base, and one line through
        // both would show false errors, so the history starts again with this PCR.
        pcrSamples.clear();
        pcrPeriods = 0;
    }
    ++pcrCounter.count;
    pcrSamples.push_back({arrival, pcr, packetCount});
}

// ---- ISDB-T trailer -----------------------------------------------------------------------------------

void TsInfoImpl::FollowIsdbtTrailer(const std::uint8_t* p, std::int32_t length, PidInfoImpl& info, std::int64_t time)
{
    if (length < 192) {
        return;
    }
    const std::int32_t tmcc = p[188] >> 6;
    const bool frameHead = (p[188] & 0x02) != 0;
    const std::int32_t layer = p[189] >> 4;
    const std::int32_t counter = ((p[190] & 0x1F) << 8) | p[191];
    if (!m_isdbtLocked) {
        // Locking takes two packets: a frame head sets the counter to 0 and the next packet must
        // carry 1. Anything else goes back to -1, the search for a head.
        if (m_tspCounter == -1) {
            if (frameHead) {
                m_tspCounter = 0;
            }
        } else if (counter == m_tspCounter + 1) {
            m_tspCounter = counter;
            m_isdbtLocked = true;
        } else {
            m_tspCounter = -1;
        }
    } else if ((tmcc != 2 && tmcc != 3) || (frameHead ? counter != 0 : counter != m_tspCounter + 1)) {
        // When locked, a head must carry 0 and other packets the last counter plus 1, so a lost
        // packet (5 then 7) drops the lock and marks m_isdbt invalid.
        m_tspCounter = -1;
        m_isdbtLocked = false;
        m_isdbt.valid = false;
    } else {
        m_tspCounter = counter;
    }
    if (!m_isdbtLocked) {
        return;
    }
    // Layers 0 to 3 keep their own time, the information packet of layer 8 uses slot 4, and other
    // values share slot 5.
    switch (layer) {
    case 0: info.layerTimes[0] = time; break;
    case 1: info.layerTimes[1] = time; break;
    case 2: info.layerTimes[2] = time; break;
    case 3: info.layerTimes[3] = time; break;
    case 8:
        info.layerTimes[4] = time;
        DecodeIip(p, length);
        break;
    default: info.layerTimes[5] = time; break;
    }
}

}  // namespace ZqapiTs
