/*
 * Turns a named profile in an XML document into a filled CProfile, following its chain of base
 * profiles. A load first lists which source defines which name, then resets a work profile and
 * reads the chain into it from the outermost base to the requested profile, so later values land
 * on top. BodyReader does the element work, passing the override behaviour from parent to child.
 * Errors travel as Exc; those inside a profile body are shown and remembered in a flag, the others
 * end the load. The caller's profile receives the work profile only when the whole chain was read
 * without error.
 */
#include "Quillonview/tr101290/ProfileLoader.h"

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/TempString.h"
#include "platform/os/Paths.h"
#include "platform/os/UserNotifier.h"
#include "platform/os/Utf8.h"
#include "platform/res/Resources.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <vector>

#include <zlib.h>

namespace Tr101290 {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading elements of a parsed document

std::vector<std::int32_t> ChildrenOf(const Markup& doc, std::int32_t node)
{
    std::vector<std::int32_t> children;
    // With a capacity of 0 the document has no node to look at, not even node 0. Index 0 ends the
    // sibling chain, as it is the node above the top-level elements and so is no one's child.
    if (doc.Index().Capacity() == 0)
        return children;
    for (std::int32_t c = doc.Node(node).firstChild; c != 0; c = doc.Node(c).next)
        children.push_back(c);
    return children;
}


// Being noreturn, it may end functions such as ReadOverride and Root that have no return after it.
// The text is copied into the exception, so a temporary TempString can be passed.
[[noreturn]] void Throw(std::u16string_view text)
{
    throw Exc(std::u16string(text));
}

// Signed 32-bit decimal: blanks, an optional sign, the digits up to the first other character;
// no digits give 0, values beyond the range its nearest limit.
std::int32_t ParseInt(std::u16string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    // Holding the value at 2147483648, one past the largest int32, keeps the 64-bit product from
    // overflowing however many digits follow, and still lets a negated value reach -2147483648
    // exactly. "99999999999" gives 2147483647, "-99999999999" gives -2147483648, "12ms" gives 12.
    std::int64_t value = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        value = value * 10 + (s[i] - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            value = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    }
    if (negative)
        value = -value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The body of one profile element onto a profile; every error throws Exc.
class BodyReader {
public:
    // Both references are only borrowed: the document must not be replaced and the profile must
    // stay alive while the reader is in use.
    BodyReader(const Markup& doc, CProfile& profile) : m_doc(doc), m_profile(profile) {}

    void ReadGroup(std::int32_t node, CBasePriority& group, int groupNumber, int inherited);
    void ReadGlobalLogSettings(std::int32_t node, int inherited);

private:
    std::u16string Name(std::int32_t node) const { return m_doc.GetTagNameAt(node); }
    std::u16string Attr(std::int32_t node, const char16_t* name) const { return m_doc.GetAttributeAt(node, name); }
    // An attribute written with an empty value counts as absent, so it leaves the current value
    // alone, or fails Require under replace_existing.
    bool Has(std::int32_t node, const char16_t* name) const { return !Attr(node, name).empty(); }
    void Require(std::int32_t node, const char16_t* attribute, const char16_t* element, int override) const;
    int ReadOverride(std::int32_t node, int inherited) const;
    bool ReadBool(std::int32_t node, const char16_t* name) const;
    std::int32_t ReadInt(std::int32_t node, const char16_t* name) const { return ParseInt(Attr(node, name)); }
    // Sets `value` from the attribute when present.
    void Optional(std::int32_t node, const char16_t* name, std::int32_t& value) const
    {
        if (Has(node, name))
            value = ReadInt(node, name);
    }
    void OptionalBool(std::int32_t node, const char16_t* name, bool& value) const
    {
        if (Has(node, name))
            value = ReadBool(node, name);
    }

    CSelectionRange ReadSimple(std::int32_t node) const;
    CSelectionRange ReadRange(std::int32_t node) const;
    void ReadIndicator(std::int32_t node, CBaseIndicator& indicator, int inherited);
    void ReadLogSettings(std::int32_t node, CIndicatorLogSettings& settings, int inherited);
    void ReadFilter(std::int32_t node, PidFilter& filter, int inherited);
    void ReadRepetitionRule(std::int32_t node, CSectionRepetitionRule& rule, int inherited);
    void ReadLocationRule(std::int32_t node, CSectionLocationRule& rule, int inherited);
    CSectionIdentifier ReadSectionIdentifier(std::int32_t node) const;
    CTableIdentifier ReadTableIdentifier(std::int32_t node) const;
    template <class Identifier>
    Identifier ReadIdentifier(std::int32_t node, const char16_t* element, const char16_t* second) const;
    void ReadTableRules(std::int32_t node, CTableIndicator& indicator, int override);
    void ReadTableRule(std::int32_t node, CTableRepetitionRule& rule, int override);
    void ReadCrcError(std::int32_t node, CCrcError& indicator, int override);
    void ReadPidError(std::int32_t node, CPidError& indicator, int override);
    void ReadUnrefPid(std::int32_t node, CUnrefPid& indicator, int override);
    void ReadLimit(std::int32_t node, CLimitIndicator& indicator, const char16_t* attribute, int override);

    const Markup& m_doc;
    CProfile& m_profile;
};

void BodyReader::Require(std::int32_t node, const char16_t* attribute, const char16_t* element, int override) const
{
    // Under extend_existing a missing attribute means the value already in the profile stays.
    // Under replace_existing that would silently keep an inherited value, so the attribute has to
    // be given.
    if (override == kReplaceExisting && !Has(node, attribute))
        Throw(TempString(u"<%s>: '%s' attribute is required when the override_behavior='replace_existing'", element,
                         attribute));
}

int BodyReader::ReadOverride(std::int32_t node, int inherited) const
{
    // The nearest stated behaviour wins: a LogSettings element without the attribute, in an
    // indicator with replace_existing, in a group with extend_existing, is read as
    // replace_existing.
    const std::u16string value = Attr(node, u"override_behavior");
    if (value.empty())
        return inherited;
    if (value == u"extend_existing")
        return kExtendExisting;
    if (value == u"replace_existing")
        return kReplaceExisting;
    Throw(TempString(u"'%s' is a invalid value for a tOverrideBehavior field", value.c_str()));
}

bool BodyReader::ReadBool(std::int32_t node, const char16_t* name) const
{
    // Only the exact lower-case words pass; "1" or "True" is an error. Callers test for presence
    // first, as an absent attribute would reach the throw too.
    const std::u16string value = Attr(node, name);
    if (value == u"true")
        return true;
    if (value == u"false")
        return false;
    Throw(TempString(u"'%s' is a invalid value for a boolean field", value.c_str()));
}

CSelectionRange BodyReader::ReadSimple(std::int32_t node) const
{
    if (!Has(node, u"value"))
        Throw(u"<SimpleSelection>: missing 'value' attribute");
    // One value is stored as a range of one: "17" gives {17, 17}, so lists hold single values and
    // ranges alike.
    const std::int32_t v = ReadInt(node, u"value");
    return {v, v};
}

CSelectionRange BodyReader::ReadRange(std::int32_t node) const
{
    if (!Has(node, u"min_val"))
        Throw(u"<RangeSelection>: missing 'min_val' attribute");
    if (!Has(node, u"max_val"))
        Throw(u"<RangeSelection>: missing 'max_val' attribute");
    return {ReadInt(node, u"min_val"), ReadInt(node, u"max_val")};
}

// ---- groups and indicators ------------------------------------------------------------------

void BodyReader::ReadGroup(std::int32_t node, CBasePriority& group, int groupNumber, int inherited)
{
    const int override = ReadOverride(node, inherited);
    group.m_override = override;
    Require(node, u"enabled", u"BasePriority", override);
    OptionalBool(node, u"enabled", group.m_enabled);
    // Indicators not mentioned keep the state they have, even under replace_existing: the
    // defaults, or what a base profile set.
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        CBaseIndicator* indicator = nullptr;
        // Only names of this group match, so a PAT_error_2 element under Priority2 is reported as
        // unknown. The group test also ensures that GetIndicator has a member for the number.
        for (int n = 0; n < kIndicatorCount && indicator == nullptr; ++n)
            if (IndicatorGroup(n) == groupNumber && name == IndicatorName(n))
                indicator = group.GetIndicator(n);
        if (indicator == nullptr)
            Throw(TempString(u"<Priority%d>: found unknown element '%s'", groupNumber, name.c_str()));
        ReadIndicator(child, *indicator, override);
    }
}

void BodyReader::ReadIndicator(std::int32_t node, CBaseIndicator& indicator, int inherited)
{
    const int override = ReadOverride(node, inherited);
    indicator.m_override = override;
    Require(node, u"enabled", u"BaseIndicator", override);
    OptionalBool(node, u"enabled", indicator.m_enabled);

    // Log settings first, then at most one filter; the common part ends at anything else.
    const std::vector<std::int32_t> children = ChildrenOf(m_doc, node);
    std::size_t i = 0;
    for (; i < children.size() && Name(children[i]) == u"LogSettings"; ++i)
        ReadLogSettings(children[i], indicator.m_logSettings, override);
    if (i < children.size() && Name(children[i]) == u"Filter")
        ReadFilter(children[i], indicator.m_filter, override);

    // The number decides the concrete type, so each cast must agree with the class that passes
    // this number to its constructor. These indicators return here; the others go on to the
    // section rules if their kind has them.
    switch (indicator.GetNumber()) {
    case kCrcError: ReadCrcError(node, static_cast<CCrcError&>(indicator), override); return;
    case kPidError: ReadPidError(node, static_cast<CPidError&>(indicator), override); return;
    case kUnrefPid: ReadUnrefPid(node, static_cast<CUnrefPid&>(indicator), override); return;
    case kPcrRepetitionError:
    case kPtsError: ReadLimit(node, static_cast<CLimitIndicator&>(indicator), u"max_interval_ms", override); return;
    case kPcrDiscIndError:
        ReadLimit(node, static_cast<CLimitIndicator&>(indicator), u"max_difference_ms", override);
        return;
    case kPcrAccuracyError:
        ReadLimit(node, static_cast<CLimitIndicator&>(indicator), u"max_error_ns", override);
        return;
    case kSiRepetitionError: ReadTableRules(node, static_cast<CTableIndicator&>(indicator), override); return;
    default: break;
    }
    if (indicator.GetKind() == CBaseIndicator::kSection) {
        auto& section = static_cast<CSectionIndicator&>(indicator);
        for (std::int32_t child : children) {
            const std::u16string name = Name(child);
            if (name == u"SectionRepetitionRule")
                ReadRepetitionRule(child, section.m_repetition, override);
            else if (name == u"SectionLocationRule")
                ReadLocationRule(child, section.m_location, override);
        }
    }
}

void BodyReader::ReadLogSettings(std::int32_t node, CIndicatorLogSettings& settings, int inherited)
{
    const int override = ReadOverride(node, inherited);
    settings.m_override = override;
    Require(node, u"max_log_per_10_sec", u"LogSettings", override);
    Require(node, u"max_log_per_60_sec", u"LogSettings", override);
    Require(node, u"only_log_time_and_indicator", u"LogSettings", override);
    Optional(node, u"max_log_per_10_sec", settings.m_maxLogPer10Sec);
    Optional(node, u"max_log_per_60_sec", settings.m_maxLogPer60Sec);
    OptionalBool(node, u"only_log_time_and_indicator", settings.m_onlyLogTimeAndIndicator);
}

void BodyReader::ReadFilter(std::int32_t node, PidFilter& filter, int inherited)
{
    const int override = ReadOverride(node, inherited);
    filter.m_override = override;
    Require(node, u"type", u"Filter", override);
    if (Has(node, u"type")) {
        const std::u16string type = Attr(node, u"type");
        if (type == u"include_filter")
            filter.m_type = PidFilter::kInclude;
        else if (type == u"exclude_filter")
            filter.m_type = PidFilter::kExclude;
        else
            Throw(TempString(u"<Filter>: '%s' is an invalid value for the 'type' attribute", type.c_str()));
    }
    // Emptied before the children are read, so that under replace_existing the list holds just the
    // PIDs written here; under extend_existing they join the existing ones.
    if (override == kReplaceExisting)
        filter.m_pids.Clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        if (name == u"Pid")
            filter.m_pids.Insert(ReadSimple(child));
        else if (name == u"PidRange")
            filter.m_pids.Insert(ReadRange(child));
        else
            Throw(TempString(u"<PidFilter>: found unknown element '%s'", name.c_str()));
    }
}

// ---- section rules ---------------------------------------------------------------------------

void BodyReader::ReadRepetitionRule(std::int32_t node, CSectionRepetitionRule& rule, int inherited)
{
    const int override = ReadOverride(node, inherited);
    rule.m_override = override;
    Require(node, u"max_interval_ms", u"SectionRepetitionRule", override);
    Require(node, u"required", u"SectionRepetitionRule", override);
    Optional(node, u"max_interval_ms", rule.m_maxIntervalMs);
    // This attribute is optional even under replace_existing, so its absence has to set -1
    // explicitly; otherwise the base's minimum would stay in a rule meant to replace it.
    if (Has(node, u"min_interval_ms"))
        rule.m_minIntervalMs = ReadInt(node, u"min_interval_ms");
    else if (override == kReplaceExisting)
        rule.m_minIntervalMs = -1;
    OptionalBool(node, u"required", rule.m_required);
    if (override == kReplaceExisting)
        rule.m_identifiers.Clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        if (name == u"Filter")
            ReadFilter(child, rule.m_filter, override);
        else if (name == u"SectionIdentifier")
            rule.m_identifiers.Insert(ReadSectionIdentifier(child));
        else
            Throw(TempString(u"<SectionRepetitionRule>: found unknown element '%s'", name.c_str()));
    }
}

void BodyReader::ReadLocationRule(std::int32_t node, CSectionLocationRule& rule, int inherited)
{
    const int override = ReadOverride(node, inherited);
    rule.m_override = override;
    Require(node, u"pid", u"SectionLocationRule", override);
    Optional(node, u"pid", rule.m_pid);
    // Without this the identifiers of a replaced rule would also be tied to the new PID.
    if (override == kReplaceExisting)
        rule.m_identifiers.Clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        if (name != u"SectionIdentifier")
            Throw(TempString(u"<SectionLocationRule>: found unknown element '%s'", name.c_str()));
        rule.m_identifiers.Insert(ReadSectionIdentifier(child));
    }
}

// Both identifiers are a table_id (or range) followed, optionally, by a second value (or range):
// the section number of a section identifier, the table type of a table identifier.
template <class Identifier>
Identifier BodyReader::ReadIdentifier(std::int32_t node, const char16_t* element, const char16_t* second) const
{
    Identifier id;
    const std::vector<std::int32_t> children = ChildrenOf(m_doc, node);
    // An element with no children gives an empty name, which matches neither form and ends in the
    // same error as a wrong first child.
    const std::u16string first = children.empty() ? std::u16string() : Name(children[0]);
    if (first == u"TableId")
        id.m_tableId = ReadSimple(children[0]);
    else if (first == u"TableIdRange")
        id.m_tableId = ReadRange(children[0]);
    else
        Throw(TempString(u"<%s>: expected a <TableId> or <TableIdRange> element", element));
    id.m_tableIdGiven = true;
    // With `second` being SectionNum, the child may be named SectionNum or SectionNumRange;
    // m_secondGiven records that it was there at all.
    if (children.size() > 1) {
        const std::u16string name = Name(children[1]);
        if (name == second)
            id.m_second = ReadSimple(children[1]);
        else if (name == std::u16string(second) + u"Range")
            id.m_second = ReadRange(children[1]);
        else
            Throw(TempString(u"<%s>: expected a <%s> or <%sRange> element", element, second, second));
        id.m_secondGiven = true;
    }
    return id;
}

CSectionIdentifier BodyReader::ReadSectionIdentifier(std::int32_t node) const
{
    return ReadIdentifier<CSectionIdentifier>(node, u"SectionIdentifier", u"SectionNum");
}

CTableIdentifier BodyReader::ReadTableIdentifier(std::int32_t node) const
{
    return ReadIdentifier<CTableIdentifier>(node, u"TableIdentifier", u"TableType");
}

// ---- indicators with values of their own -----------------------------------------------------

void BodyReader::ReadTableRules(std::int32_t node, CTableIndicator& indicator, int override)
{
    // The old rules go only when the first new rule has been read, and only once, so the rules of
    // this element gather: {a, b} replaced by c and d ends as {c, d}. With no rule inside, the old
    // ones stay even under replace_existing.
    bool cleared = false;
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        if (Name(child) != u"TableRepetitionRule")
            continue;
        CTableRepetitionRule rule;
        // This first read into an empty rule checks the element and yields the name needed for the
        // lookup.
        ReadTableRule(child, rule, override);
        auto existing = indicator.m_rules.find(rule.m_name);
        if (existing != indicator.m_rules.end()) {
            if (override == kExtendExisting) {
                // Read again on top of the rule of that name, so that what is absent stays.
                CTableRepetitionRule merged = existing->second;
                ReadTableRule(child, merged, override);
                rule = std::move(merged);
            }
            indicator.m_rules.erase(existing);
        }
        if (override == kReplaceExisting && !cleared) {
            indicator.m_rules.clear();
            cleared = true;
        }
        // std::move is only a cast, so m_name is still whole when it is used as the key; the move
        // happens in the assignment.
        indicator.m_rules[rule.m_name] = std::move(rule);
    }
}

void BodyReader::ReadTableRule(std::int32_t node, CTableRepetitionRule& rule, int override)
{
    // Unlike the checks made with Require, these hold under extend_existing too: the name finds
    // the rule to merge with, and the interval must be repeated even when only another value
    // changes.
    if (!Has(node, u"name"))
        Throw(u"<TableRepetitionRule>: missing 'name' attribute");
    if (!Has(node, u"max_interval_ms"))
        Throw(u"<TableRepetitionRule>: missing 'max_interval_ms' attribute");
    rule.m_name = Attr(node, u"name");
    rule.m_maxIntervalMs = ReadInt(node, u"max_interval_ms");
    Optional(node, u"min_interval_ms", rule.m_minIntervalMs);
    OptionalBool(node, u"required", rule.m_required);

    const std::vector<std::int32_t> children = ChildrenOf(m_doc, node);
    std::size_t i = 0;
    if (i < children.size() && Name(children[i]) == u"Filter")
        ReadFilter(children[i++], rule.m_filter, override);
    if (i >= children.size())
        Throw(u"<TableRepetitionRule>: missing 'TableIdentifier' element");
    const std::u16string name = Name(children[i]);
    if (name != u"TableIdentifier")
        Throw(TempString(u"<TableRepetitionRule>: found unknown element '%s'", name.c_str()));
    rule.m_identifiers.Insert(ReadTableIdentifier(children[i]));
}

void BodyReader::ReadCrcError(std::int32_t node, CCrcError& indicator, int override)
{
    if (override == kReplaceExisting)
        indicator.m_identifiers.Clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        // LogSettings and Filter belong to the common part read by ReadIndicator and must be let
        // through here; other unknown names are an error.
        const std::u16string name = Name(child);
        if (name == u"SectionIdentifier")
            indicator.m_identifiers.Insert(ReadSectionIdentifier(child));
        else if (name != u"LogSettings" && name != u"Filter")
            Throw(TempString(u"<CRC_error>: found unknown element '%s'", name.c_str()));
    }
}

void BodyReader::ReadPidError(std::int32_t node, CPidError& indicator, int override)
{
    Require(node, u"time_out_ms", u"PID_error", override);
    Optional(node, u"time_out_ms", indicator.m_timeOutMs);
    if (override == kReplaceExisting)
        indicator.m_streamTypeTimeOuts.clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        if (name == u"StreamTypeTimeOut") {
            if (!Has(child, u"stream_type"))
                Throw(u"<StreamTypeTimeOut>: missing 'stream_type' attribute");
            if (!Has(child, u"time_out_ms"))
                Throw(u"<StreamTypeTimeOut>: missing 'time_out_ms' attribute");
            CStreamTypeTimeOut t;
            t.m_streamType = ReadInt(child, u"stream_type");
            t.m_timeOutMs = ReadInt(child, u"time_out_ms");
            // Keyed by stream type, so a later entry for the same type replaces the earlier one,
            // whether that came from this element or from a base. A base's time-outs {3: 500, 27:
            // 1000} extended with 2000 for type 27 become {3: 500, 27: 2000}.
            indicator.m_streamTypeTimeOuts[t.m_streamType] = t;
        } else if (name != u"LogSettings" && name != u"Filter") {
            Throw(TempString(u"<PID_error>: found unknown element '%s'", name.c_str()));
        }
    }
}

void BodyReader::ReadUnrefPid(std::int32_t node, CUnrefPid& indicator, int override)
{
    Require(node, u"time_out_ms", u"Unreferenced_PID", override);
    Optional(node, u"time_out_ms", indicator.m_timeOutMs);
    if (override == kReplaceExisting)
        indicator.m_excluded.Clear();
    for (std::int32_t child : ChildrenOf(m_doc, node)) {
        const std::u16string name = Name(child);
        if (name == u"ExcludedPid")
            indicator.m_excluded.Insert(ReadSimple(child));
        else if (name == u"ExcludedPidRange")
            indicator.m_excluded.Insert(ReadRange(child));
        else if (name != u"LogSettings" && name != u"Filter")
            Throw(TempString(u"<Unreferenced_PID>: found unknown element '%s'", name.c_str()));
    }
}

void BodyReader::ReadLimit(std::int32_t node, CLimitIndicator& indicator, const char16_t* attribute, int override)
{
    // The indicator's own element name goes into the message, since four indicators share this
    // reader.
    Require(node, attribute, IndicatorName(static_cast<int>(indicator.GetNumber())), override);
    Optional(node, attribute, indicator.m_limit);
}

void BodyReader::ReadGlobalLogSettings(std::int32_t node, int inherited)
{
    CGlobalLogSettings& s = m_profile.m_globalLogSettings;
    const int override = ReadOverride(node, inherited);
    s.m_override = override;
    Require(node, u"max_file_size_MB", u"GlobalLogSettings", override);
    Require(node, u"max_num_files", u"GlobalLogSettings", override);
    Require(node, u"switch_file_every_X_hours", u"GlobalLogSettings", override);
    Require(node, u"only_log_time_and_indicator", u"GlobalLogSettings", override);
    // Values outside the range stop the load instead of being clamped. ParseInt returns 0 for text
    // without digits, so "ten" is refused here as well.
    if (Has(node, u"max_file_size_MB")) {
        const std::int32_t v = ReadInt(node, u"max_file_size_MB");
        if (v < 1 || v > 1024)
            Throw(u"<GlobalLogSettings>: 'max_file_size_MB' attribute value out of range (valid range: 1 - 1024)");
        s.m_maxFileSizeMb = v;
    }
    if (Has(node, u"max_num_files")) {
        const std::int32_t v = ReadInt(node, u"max_num_files");
        if (v < 1 || v > 16)
            Throw(u"<GlobalLogSettings>: 'max_num_files' attribute value out of range (valid range: 1 - 16)");
        s.m_maxNumFiles = v;
    }
    if (Has(node, u"switch_file_every_X_hours")) {
        const std::int32_t v = ReadInt(node, u"switch_file_every_X_hours");
        if (v != 0 && v != 1 && v != 2 && v != 4 && v != 8 && v != 24)
            Throw(u"<GlobalLogSettings>: 'switch_file_every_X_hours' attribute valueout of range (valid: 0, 1, 2, 4, "
                  u"8 or 24)");
        s.m_switchFileEveryXHours = v;
    }
    OptionalBool(node, u"only_log_time_and_indicator", s.m_onlyLogTimeAndIndicator);
}

bool HasXmlExtension(const std::filesystem::path& p)
{
    // The bytes go through unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a non-ASCII name can produce. ".XML" and ".Xml" both match.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".xml";
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The loader

CProfileLoader::CProfileLoader()
    : m_document(std::make_unique<Markup>()),
      m_folders{Platform::GetProgramFolder() / "Profiles", Platform::GetDataSubfolder(Platform::DataSubfolder::Profiles, false)},
      m_errorSink([](std::u16string_view text) {
          Platform::ShowUserMessage(text, u"Quillonview", Platform::UserMessageKind::Error);
      })
{
}

CProfileLoader::~CProfileLoader() = default;

void CProfileLoader::ShowError(std::u16string_view text)
{
    // `text` need not end in a null, so it is copied for %s. Both temporaries live until the sink
    // returns, so a sink that keeps the text must copy it.
    if (m_errorSink)
        m_errorSink(TempString(u"Fatal error in profile\n\n'%s'", std::u16string(text).c_str()).view());
}

// Parses one source into m_document, replacing what was there; node numbers taken before the call
// are no longer valid. An empty path means the built-in document, stored as a zlib stream in the
// resources. Failures to find, read or parse the source throw Exc.
void CProfileLoader::LoadSource(const std::u16string& path)
{
    std::string bytes;
    if (path.empty()) {
        const Platform::Resource* found = Platform::FindResource("ZIP", m_resourceId);
        if (found == nullptr)
            Throw(TempString(u"Can't find XML template resource '%s'", TempString(u"#%d", m_resourceId).c_str()));
        if (found->data == nullptr)
            Throw(u"Can't load XML template resource");
        // uncompress takes the room available in `length` and returns the real size there. A
        // document larger than kMaxDocumentSize does not fit and fails instead of growing the
        // buffer; the second resize cuts off the unused end.
        bytes.resize(kMaxDocumentSize);
        uLongf length = static_cast<uLongf>(kMaxDocumentSize);
        if (::uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length, found->data,
                         static_cast<uLong>(found->size)) != Z_OK)
            Throw(u"Failed to uncompress XML template resource");
        bytes.resize(length);
    } else {
        std::FILE* file = std::fopen(Platform::Utf16ToUtf8(path).c_str(), "rb");
        if (file == nullptr)
            Throw(TempString(u"Can't open '%s'", path.c_str()));
        // A file is read whole, but no larger than the built-in document may grow: a profile file
        // holds a few kilobytes, and a huge file put in a profile folder by mistake would otherwise
        // be held whole in memory on the thread that loads it.
        bool ok = true;
        char buffer[16384];
        std::size_t n = 0;
        // The size is tested after each block, so the text held passes the limit by at most one
        // buffer of 16384 bytes.
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && ok) {
            bytes.append(buffer, n);
            ok = bytes.size() <= kMaxDocumentSize;
        }
        // ferror has to be asked before fclose, and the file is closed before the throw so that
        // the handle is not left open. An empty file counts as a read error.
        ok = ok && !std::ferror(file) && !bytes.empty();
        std::fclose(file);
        if (!ok)
            Throw(TempString(u"Read error for '%s'", path.c_str()));
    }
    std::u16string text = Platform::Utf8ToUtf16(bytes);
    // A byte order mark in the file arrives as this one UTF-16 unit and is dropped before parsing.
    if (!text.empty() && text[0] == 0xFEFF)
        text.erase(0, 1);
    if (!m_document->SetDocumentString(text)) {
        if (path.empty())
            Throw(TempString(u"XML syntax error in build-in profiles '%d'", m_resourceId));
        Throw(TempString(u"XML syntax error in '%s'", path.c_str()));
    }
    // Attributes are read from an element position; the reading never moves it.
    if (m_document->Index().Capacity() > 0)
        m_document->SetPosition(0, m_document->Node(0).firstChild, 0);
}

// Throws rather than returning 0, so callers can use the result without a test. Other top-level
// elements before the root are passed over.
std::int32_t CProfileLoader::Root() const
{
    if (m_document->Index().Capacity() > 0) {
        for (std::int32_t c = m_document->Node(0).firstChild; c != 0; c = m_document->Node(c).next)
            if (m_document->GetTagNameAt(c) == u"Tr101290Config")
                return c;
    }
    Throw(u"Cannot find the <Tr101290Config> element");
}

// Maps each profile name to the source that defines it. The first definition wins: the built-in
// document, then the folders in their order, and within a folder the files sorted by path. Sources
// are scanned for names only; the profile bodies are not read here.
void CProfileLoader::BuildDirectory()
{
    m_directory.clear();
    // LoadSource writes to m_document, so the current document is set aside and a fresh one used
    // for the scan. Every Exc is caught below, so the restore at the end is reached even when a
    // source is faulty.
    std::unique_ptr<Markup> kept = std::move(m_document);
    m_document = std::make_unique<Markup>();

    // Adds the profile names of the loaded document; a name already listed ends the source.
    auto collect = [&](const std::u16string& path, bool stopAtDuplicate) {
        for (std::int32_t child : ChildrenOf(*m_document, Root())) {
            if (m_document->GetTagNameAt(child) != u"Profile")
                continue;
            const std::u16string name = m_document->GetAttributeAt(child, u"name");
            if (name.empty())
                Throw(u"<Profile>: missing 'name' attribute");
            // Built-in duplicates are skipped and the scan goes on. A duplicate in a file throws,
            // which drops the remaining names of that file: with A known, a file listing B, A, C
            // adds B only.
            if (m_directory.count(name) != 0) {
                if (stopAtDuplicate)
                    Throw(TempString(u"A profile with the name '%s' has already been defined", name.c_str()));
                continue;
            }
            m_directory.emplace(name, path);
        }
    };

    try {
        LoadSource(u"");
        collect(u"", false);
    } catch (const Exc&) {
        // A built-in document that cannot be read lists nothing.
    }
    for (const std::filesystem::path& folder : m_folders) {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // With the error_code forms a missing or unreadable folder ends the loop without an
        // exception, and the sources found elsewhere still count.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (HasXmlExtension(it->path()))
                files.push_back(it->path());
        }
        // The listing order of a directory is not defined here: names keep it repeatable.
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files) {
            try {
                const std::u16string path = Platform::Utf8ToUtf16(file.string());
                LoadSource(path);
                collect(path, true);
            } catch (const Exc&) {
                // Left out without a message; the names added before the error stay.
            }
        }
    }
    m_document = std::move(kept);
}

// Checks that a source loads, has the root element and names each profile; bodies, base profiles
// and duplicate names are not examined. `error` is written only on failure. The current document
// is put back on both outcomes, and the directory is not touched.
bool CProfileLoader::CheckSource(const std::u16string& path, std::u16string& error)
{
    std::unique_ptr<Markup> kept = std::move(m_document);
    m_document = std::make_unique<Markup>();
    bool ok = true;
    try {
        LoadSource(path);
        for (std::int32_t child : ChildrenOf(*m_document, Root()))
            if (m_document->GetTagNameAt(child) == u"Profile" && m_document->GetAttributeAt(child, u"name").empty())
                Throw(u"<Profile>: missing 'name' attribute");
    } catch (const Exc& e) {
        error = e.Text();
        ok = false;
    }
    m_document = std::move(kept);
    return ok;
}

std::vector<std::u16string> CProfileLoader::GetProfileNames() const
{
    std::vector<std::u16string> names;
    for (const auto& entry : m_directory)
        names.push_back(entry.first);
    return names;
}

// The call order matters: the directory must exist before ReadSource looks names up, and the work
// profile must be reset before the chain writes to it. On a reported failure `profile` changes
// only in its valid flag.
bool CProfileLoader::LoadProfile(std::u16string_view name, CProfile& profile)
{
    m_bodyFailed = false;
    // An earlier load that threw may have left names here; uncleared, they would look like a loop
    // in the base chain.
    m_reading.clear();
    m_override = kExtendExisting;
    try {
        // Scanned afresh for each load, so files added or removed since the last one are seen.
        BuildDirectory();
        m_work.SetDefaults();
        ReadSource(std::u16string(name));
    } catch (const Exc& e) {
        ShowError(e.Text());
        profile.m_valid = false;
        return false;
    }
    if (m_bodyFailed) {
        // The error box was shown by the body reader. Half a profile is not applied: every
        // indicator after the error would go unmonitored while the profile looked loaded.
        profile.m_valid = false;
        return false;
    }
    // SetDefaults left the valid flag of m_work false, so it is set on the copy. The assignment
    // also binds the copied indicators to the groups in `profile`.
    profile = m_work;
    profile.m_valid = true;
    return true;
}

void CProfileLoader::ReadSource(const std::u16string& name)
{
    const auto found = m_directory.find(name);
    // A name no source defines (a profile file removed since it was chosen, a base misspelt) is
    // an error the operator sees: taken silently it would switch every indicator off and still
    // answer success.
    if (found == m_directory.end())
        Throw(TempString(u"Cannot find the profile '%s'", name.c_str()));
    // m_reading holds the names from the requested profile to the current base. With A based on B
    // and B on A it is {A, B} when A comes up again, and the load stops instead of recursing
    // without end.
    if (std::find(m_reading.begin(), m_reading.end(), name) != m_reading.end())
        Throw(TempString(u"The base profiles of '%s' lead back to '%s'", m_reading.front().c_str(), name.c_str()));
    m_reading.push_back(name);
    LoadSource(found->second);
    ParseProfile(name);
    m_reading.pop_back();
}

// Together with ReadSource this recurses through the bases: for A based on B, B's body is applied
// first and A's after it, so A's values win.
void CProfileLoader::ParseProfile(const std::u16string& name)
{
    for (std::int32_t child : ChildrenOf(*m_document, Root())) {
        if (m_document->GetTagNameAt(child) != u"Profile")
            continue;
        const std::u16string profileName = m_document->GetAttributeAt(child, u"name");
        if (profileName.empty())
            Throw(u"<Profile>: missing 'name' attribute");
        if (profileName != name)
            continue;
        const std::u16string base = m_document->GetAttributeAt(child, u"base_profile");
        if (!base.empty()) {
            // The base is read into the same work profile first, from its own source.
            std::unique_ptr<Markup> kept = std::move(m_document);
            // ReadSource loads over m_document, yet `child` is a node number of the current one,
            // so that one is kept aside and restored before the body is read. This holds even when
            // the base comes from the same file.
            m_document = std::make_unique<Markup>();
            ReadSource(base);
            m_document = std::move(kept);
        }
        // Set after the base was read, because reading it wrote its own names here.
        m_work.m_name = name;
        m_work.m_baseProfileName = base;
        ParseProfileBody(child);
        return;
    }
}

// Catches its own errors, so a faulty base body does not stop the profiles built on it from being
// read. Each faulty body in the chain reports its first error, and m_bodyFailed makes LoadProfile
// refuse the result.
bool CProfileLoader::ParseProfileBody(std::int32_t profile)
{
    try {
        BodyReader reader(*m_document, m_work);
        const std::vector<std::int32_t> children = ChildrenOf(*m_document, profile);
        std::size_t i = 0;
        // Each element is searched among the siblings after the previous one.
        auto find = [&](const char16_t* tag) -> std::int32_t {
            // Siblings with other names are skipped for good, so the order Priority1, Priority2,
            // Priority3, GlobalLogSettings is required: with Priority2 written first, the search
            // for Priority1 passes it and the next search fails.
            for (; i < children.size(); ++i)
                if (m_document->GetTagNameAt(children[i]) == tag)
                    return children[i++];
            return 0;
        };
        CBasePriority* groups[3] = {&m_work.m_priority1, &m_work.m_priority2, &m_work.m_priority3};
        for (int g = 1; g <= 3; ++g) {
            const std::int32_t node = find(TempString(u"Priority%d", g));
            if (node == 0)
                Throw(TempString(u"Could not find a <Priority%d> element", g));
            // Each group starts from extend_existing, so a profile that states no
            // override_behavior changes only what it writes and keeps the rest of its base.
            reader.ReadGroup(node, *groups[g - 1], g, kExtendExisting);
        }
        // Unlike the groups, this element may be absent; the log settings of the work profile then
        // stay as they are.
        if (const std::int32_t node = find(u"GlobalLogSettings"))
            reader.ReadGlobalLogSettings(node, kExtendExisting);
    } catch (const Exc& e) {
        ShowError(e.Text());
        m_bodyFailed = true;
        return false;
    }
    return true;
}

} // namespace Tr101290
