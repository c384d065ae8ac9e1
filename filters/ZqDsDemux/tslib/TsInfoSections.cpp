// Section checks, table assembly and completion, and the repetition rules of each standard.
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

namespace ZqapiTs {

namespace {



// Decides for SectionCheck which table ids have their CRC verified. Ids not listed are passed
// over, among them 0x70, 0x71 and 0x72, the DVB time, running status and stuffing sections, which
// carry no CRC_32 field.
bool CrcChecked(std::int32_t tid, std::uint32_t standard)
{
    if (tid <= 2) {
        return true;
    }
    if (InDvbFamily(standard)) {
        if (tid == 0x40 || tid == 0x42 || tid == 0x46 || tid == 0x4A || tid == 0x4E || tid == 0x4F || tid == 0x73 ||
            (tid >= 0x50 && tid <= 0x6F)) {
            return true;
        }
        // For the rest of the DVB family 0x41 falls through to false.
        if (standard == kStandardDvb && tid == 0x41) {
            return true;
        }
    }
    return false;
}

TableKey Pattern(std::int32_t pid, std::int32_t tableId)
{
    TableKey k;
    k.pid = pid;
    k.tableId = tableId;
    return k;
}

}  // namespace

// Begins the timing anew at the given time. Kept sub rules stay in the map and are restarted in
// turn; otherwise they are dropped, and SectionCheck copies them from the parent rule again as
// sections arrive.
void RepetitionRule::Restart(std::int64_t time)
{
    if (keepSubRules) {
        for (auto& [key, sub] : subRules) {
            sub.Restart(time);
        }
    } else {
        subRules.clear();
    }
    // An armed rule counts from the start itself: started at 0 with a 500 ms gap, a first table
    // completed at 700 ms is late. An unarmed rule has no deadline until a first table has
    // completed, so a table that may be absent is not held to one.
    if (armedAtStart) {
        lastTime = time;
        deadline = time + maxGap;
    } else {
        lastTime = NoTime;
        deadline = NoTime;
    }
}

// Maps a key to a class number, 0 meaning none. TableComplete chooses its handler by this number
// and uses it as a bit position in the 64-bit tableClasses mask, so numbers must stay below 64 and
// any renumbering must be matched in that switch.
std::int32_t TsInfoImpl::ClassifyTable(const TableKey& key) const
{
    const std::int32_t t = key.tableId;
    if (t == 0x00 && key.pid == 0) return 1;
    if (t == 0x01 && key.pid == 1) return 2;
    if (t == 0x02) return 3;
    if (t == 0x03) return 4;
    if (t == 0x80 || t == 0x81) return 6;
    if (InDvbFamily(m_standard)) {
        switch (t) {
        case 0x40: return 7;
        case 0x41: return 8;
        case 0x42: return 9;
        case 0x46: return m_standard == kStandardDvb ? 10 : 24;
        case 0x4A: return 11;
        case 0x4E: return 12;
        case 0x4F: return 14;
        case 0x70: return 16;
        case 0x71: return 17;
        case 0x72: return 18;
        case 0x73: return 19;
        case 0x7E: return 20;
        case 0x7F: return 21;
        default: break;
        }
        if (t >= 0x50 && t <= 0x5F) return 13;
        if (t >= 0x60 && t <= 0x6F) return 15;
    }
    if (m_standard == kStandardIsdb) {
        // The seven ids 0xA0 to 0xA6 become 25 to 31; 0xA3, for instance, gives 25 + 3 = 28.
        if (t >= 0xA0 && t <= 0xA6) return 25 + (t - 0xA0);
        if (t == 0xAA) return 32;
        if (t == 0xB0) return 33;
        if (t == 0xB1) return 34;
    }
    if (m_standard == kStandardAtsc) {
        // 0xC7 to 0xCD become 35 to 41. 0xC7 reaches OnMgt as 35, while 0xC8 and 0xC9 reach OnVct
        // as 36 and 37.
        if (t >= 0xC7 && t <= 0xCD) return 35 + (t - 0xC7);
        if (t == 0xD3) return 42;
        if (t == 0xD4) return 43;
    }
    return 0;
}

// Replaces the whole rule set according to the current standard, discarding the timing held in the
// old rules. A standard outside both branches ends up with no rules.
void TsInfoImpl::BuildRepetitionRules()
{
    m_rules.clear();
    // Returns the stored rule so that a caller can adjust its flags. A pid of -1 stands for any
    // PID, and a low of -1 means that the rule has no table type range.
    auto add = [&](const char* name, std::int32_t pid, std::int32_t tableId, std::int32_t indicator, std::int64_t maxMs,
                   bool armed, std::int32_t low = -1, std::int32_t high = -1) -> RepetitionRule& {
        RepetitionRuleKey key;
        key.pattern = Pattern(pid, tableId);
        key.indicator = indicator;
        key.name = name;
        key.tableTypeLow = low;
        key.tableTypeHigh = high;
        RepetitionRule& r = m_rules[key];
        // maxMs is 64-bit because the product can exceed 32 bits: 60000 ms at 54 MHz is
        // 3,240,000,000 ticks.
        r.maxGap = maxMs * kTicksPerMs;
        r.armedAtStart = armed;
        return r;
    };
    if (InDvbFamily(m_standard)) {
        add("PAT", 0x0000, 0x00, kSiRepetitionError, 500, true);
        add("PMT", -1, 0x02, kSiRepetitionError, 500, true);
        add("NIT Actual", 0x0010, 0x40, kSiRepetitionError, 10000, false);
        add("NIT Other", 0x0010, 0x41, kSiRepetitionError, 10000, false);
        add("BAT", 0x0011, 0x4A, kSiRepetitionError, 10000, false);
        add("SDT Actual", 0x0011, 0x42, kSiRepetitionError, 2000, true);
        add("SDT Other", 0x0011, 0x46, kSiRepetitionError, 10000, false);
        add("EIT P/F Actual", 0x0012, 0x4E, kSiRepetitionError, 2000, true);
        add("EIT P/F Other", 0x0012, 0x4F, kSiRepetitionError, 10000, false);
        for (std::int32_t t = 0x50; t <= 0x51; ++t) add("EITs Actual Day0-7", 0x0012, t, kSiRepetitionError, 10000, false);
        for (std::int32_t t = 0x60; t <= 0x61; ++t) add("EITs Other Day0-7", 0x0012, t, kSiRepetitionError, 30000, false);
        for (std::int32_t t = 0x52; t <= 0x5F; ++t) add("EITs Actual Day8-63", 0x0012, t, kSiRepetitionError, 10000, false);
        for (std::int32_t t = 0x62; t <= 0x6F; ++t) add("EITs Other Day8-63", 0x0012, t, kSiRepetitionError, 30000, false);
        add("TDT", 0x0014, 0x70, kSiRepetitionError, 30000, true);
        add("TOT", 0x0014, 0x73, kSiRepetitionError, 30000, false);
        // The indicator is part of the key, so a table can be watched a second time under its own
        // indicator. TableComplete walks through both rules and reports a late table under each.
        add("SDT Actual", 0x0011, 0x42, kSdtActualError, 2000, true);
        add("SDT Other", 0x0011, 0x46, kSdtOtherError, 10000, false);
        RepetitionRule& eit = add("EIT Actual", 0x0012, 0x4E, kEitActualError, 2000, true);
        // With keepSubRules set, SectionCheck adds no sub rules here, which leaves the maximum gap
        // in TableComplete as the check that this rule gets.
        eit.keepSubRules = true;
        eit.minCheck = false;
        add("RST", 0x0013, 0x71, kRstError, 10000, false).minCheck = false;
        add("TDT", 0x0014, 0x70, kTdtError, 30000, false);
    } else if (m_standard == kStandardAtsc) {
        add("PAT", 0x0000, 0x00, kSiRepetitionError, 500, true);
        add("PMT", -1, 0x02, kSiRepetitionError, 500, true);
        add("MGT", 0x1FFB, 0xC7, kSiRepetitionError, 150, true);
        // These EIT rules share table id 0xCB and have no fixed PID, so the MGT table type is what
        // tells them apart. RuleApplies compares the range with the types recorded for the
        // section's PID.
        add("EIT 0", -1, 0xCB, kSiRepetitionError, 500, true, 0x0100, 0x0100);
        add("EIT 1", -1, 0xCB, kSiRepetitionError, 3000, false, 0x0101, 0x0101);
        add("EIT 2-4", -1, 0xCB, kSiRepetitionError, 60000, false, 0x0102, 0x0104);
        add("EIT 5-127", -1, 0xCB, kSiRepetitionError, 60000, false, 0x0105, 0x017F);
        add("RRT", 0x1FFB, 0xCA, kSiRepetitionError, 60000, true);
        add("STT", 0x1FFB, 0xCD, kSiRepetitionError, 1000, true);
        // The virtual channel tables come on the base PID; the ETT rule watches the PIDs the MGT
        // announces for event text tables (types 0x0200 to 0x027F).
        add("VCT", 0x1FFB, 0xC8, kSiRepetitionError, 400, true);
        add("VCT", 0x1FFB, 0xC9, kSiRepetitionError, 400, true);
        add("ETT", -1, 0xCC, kSiRepetitionError, 60000, false, 0x0200, 0x027F);
    }
}

// Tells whether a rule covers a key; used for both the minimum gap per section and the maximum gap
// per table. A rule with a type range does not apply while the PID has no record or no matching
// MGT type.
bool TsInfoImpl::RuleApplies(const RepetitionRuleKey& rule, const TableKey& key) const
{
    if (!rule.pattern.Matches(key)) {
        return false;
    }
    if (rule.tableTypeLow == -1) {
        return true;
    }
    const PidInfoImpl* info = m_pids[static_cast<std::size_t>(key.pid) & 0x1FFF].get();
    if (info == nullptr) {
        return false;
    }
    // One PID may carry several types, and one match is enough. Type 0x0103 falls within 0x0102 to
    // 0x0104, so it selects "EIT 2-4" and not "EIT 0".
    for (std::uint16_t type : info->mgtTableTypes) {
        if (type >= rule.tableTypeLow && type <= rule.tableTypeHigh) {
            return true;
        }
    }
    return false;
}

// Takes ownership of one section and runs it through the PID checks, the arrival gaps, the CRC
// check and finally table assembly. The gap checks come before assembly because they judge single
// sections; the last missing section leads straight on to TableComplete.
void TsInfoImpl::SectionCheck(std::int32_t pid, std::unique_ptr<RawTableSection> section, std::int64_t time)
{
    TableKey key;
    std::int32_t sectionNumber = 0;
    if (!section->ParseHeader(pid, key, sectionNumber, m_standard)) {
        return;
    }
    const std::int32_t tid = key.tableId;
    // Without a time the gap checks and their bookkeeping are skipped, but table ids, CRC and
    // assembly are still handled.
    const bool timed = time != NoTime;

    // Fixed PIDs.
    if (pid == 0x0000 && tid != 0x00) {
        ReportIndicator(kPatError, u"Section with table_id other than 0x00 found on PID 0x0000", 0, key);
    }
    if (pid == 0x0010) {
        if (tid == 0x40) {
            // The deadline is tested before it is renewed below. A deadline can exist before any
            // NIT has been timed; the report then carries -1.0 instead of a measured gap.
            if (timed && m_nitDeadline != NoTime && m_nitDeadline < time) {
                ReportIndicator(kNitActualError, u"Section with table_id 0x40 do not occur at least every 10s on PID 0x0010",
                                m_lastNit != NoTime ? Seconds(time - m_lastNit) : -1.0, key);
            }
            if (timed && m_lastNit != NoTime && time - m_lastNit < 25 * kTicksPerMs) {
                ReportIndicator(kNitActualError, u"Section with table_id 0x40 do occur more then 25ms on PID 0x0010", 0, key);
            }
            if (timed) {
                m_lastNit = time;
                m_nitDeadline = time + 10 * kTicksPerSecond;
            }
        } else if (tid == 0x41) {
            // Each section number has its own arrival time. The first arrival of a number is only
            // recorded, as there is nothing to compare it with.
            auto it = m_nitOther.find(sectionNumber);
            if (timed && it != m_nitOther.end() && time - it->second > 10 * kTicksPerSecond) {
                ReportIndicator(kNitOtherError,
                                TempString(u"Section with table_id 0x41 and section number %i do not occur at least 10s on PID 0x0010",
                                           sectionNumber).view(),
                                Seconds(time - it->second), key);
            }
            if (timed) {
                m_nitOther[sectionNumber] = time;
            }
        } else if (tid != 0x72) {
            ReportIndicator(kNitActualError, u"Section with table_id other then 0x40, 0x41 or 0x72 found on PID 0x0010", 0, key);
        }
    } else if (pid == 0x0011 && tid != 0x42 && tid != 0x46 && tid != 0x4A && tid != 0x72) {
        ReportIndicator(kSdtActualError, u"Section with table_id other then 0x42, 0x46, 0x4A or 0x72 found on PID 0x0011", 0, key);
    } else if (pid == 0x0012 && (tid < 0x4E || tid > 0x6F) && tid != 0x72) {
        ReportIndicator(kEitActualError, u"Section with table_id other then 0x4E-0x6F or 0x72 found on PID 0x0012", 0, key);
    } else if (pid == 0x0013 && tid != 0x71 && tid != 0x72) {
        ReportIndicator(kRstError, u"Section with table_id other then 0x71 or 0x72 found on PID 0x0013", 0, key);
    } else if (pid == 0x0014 && tid != 0x70 && tid != 0x72 && tid != 0x73) {
        ReportIndicator(kTdtError, u"Section with table_id other then 0x70, 0x72 or 0x73 found on PID 0x0014", 0, key);
    }

    if (pid == 0 && tid == 0x00 && timed) {
        // Compares and then renews, so one long gap gives one report, made when the late section
        // arrives. With the last PAT at 0 the deadline is 500 ms; a section at exactly 500 ms is
        // still in time.
        if (m_patDeadline != NoTime && m_patDeadline < time) {
            TableKey patKey = Pattern(0, 0);
            ReportIndicator(kPatError, u"Sections with table_id 0x00 do not occur at least every 0,5s on PID 0x0000",
                            m_lastPat != NoTime ? Seconds(time - m_lastPat) : 0.0, patKey);
        }
        m_lastPat = time;
        m_patDeadline = time + 500 * kTicksPerMs;
    }
    if (pid == 1 && tid != 0x01) {
        ReportIndicator(kCatError, u"Section with table_id other than 0x01 found on PID 0x0001", 0, key);
    }
    if (pid == 1 && tid == 0x01 && timed) {
        m_lastCat = time;
        m_catDeadline = time + 500 * kTicksPerMs;
    }
    if (tid == 0x02 && timed) {
        // Timed per table key and not per PID, so the key decides which PMT sections are compared
        // with each other.
        auto it = m_pmtTimes.find(key);
        if (it != m_pmtTimes.end() && time - it->second > 500 * kTicksPerMs) {
            ReportIndicator(kPmtError, TempString(u"Sections with table_id 0x02 do not occur at least every 0,5s on PID 0x%04X", pid).view(),
                            Seconds(time - it->second), key);
        }
        m_pmtTimes[key] = time;
    }

    // Repetition rules: the minimum gap per masked key.
    if (timed) {
        for (auto& [ruleKey, rule] : m_rules) {
            if (!RuleApplies(ruleKey, key)) {
                continue;
            }
            // Fields the rule leaves open are set to -1, so keys that differ only there share one
            // sub rule. Under the PMT rule, a section on PID 0x0100 is filed with pid -1 and table
            // id 0x02.
            TableKey masked = key;
            if (ruleKey.pattern.pid == -1) masked.pid = -1;
            if (ruleKey.pattern.tableId == -1) masked.tableId = -1;
            if (ruleKey.pattern.ext1 == -1) masked.ext1 = -1;
            if (ruleKey.pattern.ext2 == -1) masked.ext2 = -1;
            if (ruleKey.pattern.ext3 == -1) masked.ext3 = -1;
            bool early = false;
            auto sub = rule.subRules.find(masked);
            if (rule.perKeySubRules && sub != rule.subRules.end() && sub->second.minCheck && sub->second.lastTime != NoTime) {
                // Must be worked out before lastTime is overwritten below, or the gap would always
                // be zero.
                early = time - sub->second.lastTime < sub->second.minGap;
            }
            if (sub != rule.subRules.end()) {
                sub->second.lastTime = time;
                sub->second.deadline = time + sub->second.maxGap;
            } else if (!rule.keepSubRules) {
                // The new sub rule takes over the parent's gaps, flags, lastTime and deadline as
                // they stand. Its own map is emptied so that copies do not nest.
                RepetitionRule copy = rule;
                copy.subRules.clear();
                rule.subRules.emplace(masked, std::move(copy));
            }
            if (early) {
                ReportIndicator(ruleKey.indicator,
                                TempString(u"%S: Sections with table_id 0x%x do occur more then %ims", ruleKey.name.c_str(), tid,
                                           static_cast<std::int32_t>(rule.minGap / kTicksPerMs)).view(),
                                0, masked);
            }
        }
    }

    if (CrcChecked(tid, m_standard) && !Crc32Mpeg2(section->data.get(), section->length)) {
        ReportIndicator(kCrcError, TempString(u"CRC error detected. PID %d with table_id: 0x%02X", pid, tid).view(), 0, key);
    }

    // A section with current_next_indicator 0 announces a table that is not yet in force. It takes
    // part in the checks above but must not enter assembly, where its version would clear the
    // sections already gathered.
    if (!section->currentNext) {
        return;
    }
    // The lookup creates an empty entry for a new key, which is filled just below.
    std::unique_ptr<RawTable>& table = m_rawTables[key];
    if (!table) {
        table = std::make_unique<RawTable>();
    }
    // Sections of different versions must not be mixed. If version 5 has gathered sections 0 and 1
    // of 0 to 3 when version 6 arrives, both are dropped and gathering begins again with the new
    // section.
    if (table->version != section->version || table->lastSectionNumber != section->lastSectionNumber ||
        sectionNumber > table->lastSectionNumber) {
        table->Clear();
        table->version = section->version;
        table->lastSectionNumber = section->lastSectionNumber;
    }
    // A repeated section number replaces the section stored earlier. The section is moved from
    // here, so its version and last number have to be read before this line.
    table->sections[static_cast<std::size_t>(sectionNumber) & 0xFF] = std::move(section);
    // TableComplete erases this raw entry, which leaves the reference dangling; nothing may use
    // table after the call.
    if (table->IsComplete()) {
        TableComplete(key, time);
    }
}

// Removes a key's pending expiries. m_expiryIndex holds the due times and kinds needed to rebuild
// the exact entries in m_expiry, so the two containers must be changed together.
void TsInfoImpl::DropExpiry(const TableKey& key)
{
    auto it = m_expiryIndex.find(key);
    if (it == m_expiryIndex.end()) {
        return;
    }
    for (const auto& [due, kind] : it->second) {
        m_expiry.erase({due, key, kind});
    }
    m_expiryIndex.erase(it);
}

// Replaces a table's expiries, so each repetition pushes them back. With a time of NoTime the old
// entries are still removed and the table is left without any.
void TsInfoImpl::ScheduleExpiry(const TableKey& key, std::int64_t time)
{
    DropExpiry(key);
    if (time == NoTime) {
        return;
    }
    const std::size_t tid = static_cast<std::size_t>(key.tableId) & 0xFF;
    const std::int64_t timeout = time + m_timeoutDelays[tid];
    const std::int64_t removal = time + m_removalDelays[tid];
    // The last field is the kind, 0 for timeout and 1 for removal, which also keeps the two
    // entries distinct when both delays are equal. At time 1000 with delays of 20 and 60, the
    // entries are due at 1020 and 1060.
    m_expiry.emplace(timeout, key, 0);
    m_expiry.emplace(removal, key, 1);
    m_expiryIndex[key] = {{timeout, 0}, {removal, 1}};
}

// Turns the gathered sections into a stored ZqTable, lets the handler for its class act on it,
// judges the maximum gaps and then tells the listeners. It runs for each completed repetition, not
// just for new versions.
void TsInfoImpl::TableComplete(const TableKey& key, std::int64_t time)
{
    auto raw = m_rawTables.find(key);
    if (raw == m_rawTables.end()) {
        return;
    }
    auto stored = m_tables.find(key);
    // Compared before the stored table is replaced. A table seen for the first time counts as not
    // changed.
    const bool changed = stored != m_tables.end() && !stored->second->Equals(*raw->second);
    ScheduleExpiry(key, time);
    auto snapshot = std::make_unique<ZqTable>(*raw->second, 0);
    snapshot->time = time;
    // Erased only after the snapshot has been built from it. The next repetition then starts with
    // an empty RawTable.
    m_rawTables.erase(raw);

    const std::int32_t cls = ClassifyTable(key);
    // The handlers run before the snapshot is stored, so during these calls m_tables still holds
    // the previous table for this key, if there was one.
    switch (cls) {
    case 1: OnPat(*snapshot); break;
    case 2: OnCat(*snapshot); break;
    case 3: OnPmt(key, *snapshot); break;
    case 7: OnNitActual(*snapshot); break;
    case 9: OnSdtActual(*snapshot); break;
    case 35: OnMgt(*snapshot); break;
    case 36: case 37: OnVct(*snapshot); break;
    default: break;
    }
    // The shift is done in 64 bits because classes go beyond 31; class 35 sets bit 35.
    if (cls != 0 && cls < 64) {
        GetPidInfo(key.pid).tableClasses |= std::uint64_t{1} << cls;
    }
    // The map now owns the table and snapshot is null. The reference lets the listeners below read
    // the stored object.
    const ZqTable& table = *(m_tables[key] = std::move(snapshot));

    if (time != NoTime) {
        for (auto& [ruleKey, rule] : m_rules) {
            if (!RuleApplies(ruleKey, key)) {
                continue;
            }
            // The maximum gap runs between completed tables, while SectionCheck measures the
            // minimum between sections. The time lives in the rule itself, so tables that match
            // the same rule share one deadline.
            if (rule.maxCheck && rule.deadline != NoTime && rule.deadline < time) {
                ReportIndicator(ruleKey.indicator,
                                TempString(u"%S: Sections with table_id 0x%x  on PID %i do not occur at least every %ims",
                                           ruleKey.name.c_str(), key.tableId, key.pid,
                                           static_cast<std::int32_t>(rule.maxGap / kTicksPerMs)).view(),
                                rule.lastTime != NoTime ? Seconds(time - rule.lastTime) : 0.0, key);
            }
            rule.lastTime = time;
            rule.deadline = time + rule.maxGap;
        }
    }
    // Listeners come last, so they are called with the new table already in m_tables and the rules
    // updated.
    for (const auto& [pattern, l] : m_tableListeners) {
        if (pattern.Matches(key)) {
            l.callback(l.user, &key, &table, changed);
        }
    }
}

}  // namespace ZqapiTs
