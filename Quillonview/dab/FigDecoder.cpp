#include "Quillonview/dab/FigDecoder.h"

#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/dab/PresentationCalls.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace Dab {

namespace {

// The label character set (byte value -> code point).
constexpr std::uint16_t kEbuLatin[256] = {
    0x0000, 0x0118, 0x012E, 0x0172, 0x0102, 0x0116, 0x010E, 0x0218, 0x021A, 0x010A, 0x000A, 0x000B, 0x0120, 0x0139, 0x017B, 0x0143,
    0x0105, 0x0119, 0x012F, 0x0173, 0x0103, 0x0117, 0x010F, 0x0219, 0x021B, 0x010B, 0x0147, 0x011A, 0x0121, 0x013A, 0x017C, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0142, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x016E, 0x005D, 0x0141, 0x005F,
    0x0104, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00AB, 0x016F, 0x00BB, 0x013D, 0x0126,
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2, 0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0178,
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6, 0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x00FF,
    0x0136, 0x0145, 0x00A9, 0x0122, 0x011E, 0x011B, 0x0148, 0x0151, 0x0150, 0x20AC, 0x00A3, 0x0024, 0x0100, 0x0112, 0x012A, 0x016A,
    0x0137, 0x0146, 0x013B, 0x0123, 0x013C, 0x0130, 0x0144, 0x0171, 0x0170, 0x00BF, 0x013E, 0x00B0, 0x0101, 0x0113, 0x012B, 0x016B,
    0x00C1, 0x00C0, 0x00C9, 0x00C8, 0x00CD, 0x00CC, 0x00D3, 0x00D2, 0x00DA, 0x00D9, 0x0158, 0x010C, 0x0160, 0x017D, 0x00D0, 0x013F,
    0x00C2, 0x00C4, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00D4, 0x00D6, 0x00DB, 0x00DC, 0x0159, 0x010D, 0x0161, 0x017E, 0x0111, 0x0140,
    0x00C3, 0x00C5, 0x00C6, 0x0152, 0x0177, 0x00DD, 0x00D5, 0x00D8, 0x00DE, 0x014A, 0x0154, 0x0106, 0x015A, 0x0179, 0x0164, 0x00F0,
    0x00E3, 0x00E5, 0x00E6, 0x0153, 0x0175, 0x00FD, 0x00F5, 0x00F8, 0x00FE, 0x014B, 0x0155, 0x0107, 0x015B, 0x017A, 0x0165, 0x0127,
};

void TrimTrailingBlanks(std::string& text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
}

std::int32_t ToInt32Decimal(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ' ';
        text += fmt::format("0x{:02X}", bytes[i]);
    }
    return text;
}

std::int32_t ImageOf(const FigItemAttributes& item)
{
    if (item.obsolete)
        return 8;
    if (item.icon && *item.icon == "audio")
        return 13;
    if (item.icon && *item.icon == "data")
        return 17;
    return 6;
}

}  // namespace

std::string EbuLatinToUtf8(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cp = kEbuLatin[bytes[i]];
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | (cp >> 6));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return text;
}

void DecodeLabel(const std::uint8_t* bytes, std::size_t count, std::uint16_t flags, std::string& label, std::string& shortLabel)
{
    std::size_t length = 0;
    while (length < count && bytes[length] != 0)
        ++length;
    std::vector<std::uint8_t> shortBytes;
    for (std::size_t j = 0; j < length && j < 16; ++j) {
        if (flags & (0x8000u >> j))
            shortBytes.push_back(bytes[j]);
    }
    label = EbuLatinToUtf8(bytes, length);
    shortLabel = EbuLatinToUtf8(shortBytes.data(), shortBytes.size());
    TrimTrailingBlanks(label);
    TrimTrailingBlanks(shortLabel);
}

std::int64_t ValueCellToInt64(const ValueCell& cell)
{
    const std::string text = ValueCell::Text(cell);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        throw std::invalid_argument("invalid stoll argument");
    if (errno == ERANGE)
        throw std::out_of_range("stoll argument out of range");
    return value;
}

std::uint64_t BitStreamReader::ReadBits(std::int32_t n)
{
    if (n <= 0)
        return 0;
    while (m_loaded < n) {
        if (m_current == m_end)
            throw OutOfBounds(m_loaded, n);
        m_accumulator = (m_accumulator << 8) | *m_current++;
        m_loaded += 8;
    }
    m_loaded -= n;
    const std::uint64_t mask = n >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1);
    return (m_accumulator >> m_loaded) & mask;
}

FigDecoder::FigDecoder(Pass pass, const FigDatabase& database, const Ensemble* ensemble)
    : m_database(database), m_ensemble(ensemble), m_pass(pass)
{
}

void FigDecoder::SetRecord(FigRecord& record)
{
    m_record = &record;
    m_template = record.figTemplate;
    m_reader.Reset(record.rawBytes.data(), record.rawBytes.size());
}

void FigDecoder::Decode(FigRecord& record, GenTreeNode* node)
{
    SetRecord(record);
    if (!m_template) {
        if (Presenting() && node)
            AddRawFigData(node);
        m_error = fmt::format("No template found for FIG {}/{}", record.type, record.extension);
        m_ok = false;
        return;
    }
    try {
        DecodeFig(node);
    } catch (const BitStreamReader::OutOfBounds& e) {
        m_error = e.message;
        m_ok = false;
    } catch (const std::logic_error& e) {
        m_error = e.what();
        m_ok = false;
    } catch (const std::exception& e) {
        m_error = std::string("Fatal exception ") + e.what();
        m_ok = false;
    }
    if (!Presenting() && m_ok && !m_template->keyDefinitions.empty()) {
        try {
            ComputeKey();
        } catch (const std::logic_error&) {
            m_ok = false;
        }
    }
}

void FigDecoder::DecodeFig(GenTreeNode* node)
{
    GenTreeNode* parent = node;
    if (Presenting() && node) {
        if (!m_template->keyDefinitions.empty() && m_record->keyDefinition) {
            const KeyDefinition& key = *m_record->keyDefinition;
            FigTreeLine line;
            line.name = ValueCell::Normal(ExpandPresentationString(key.pre));
            line.value = ValueCell::Normal(ExpandPresentationString(key.mid));
            line.detail = ValueCell::Normal(ExpandPresentationString(key.post));
            line.image = 50;
            line.expanded = m_record->type == 0 && m_record->extension == 0;
            parent = AddFigGroupLine(node, line);
        }
        AddRawFigData(parent);
    }
    DecodeItems(m_template->items, parent);
    if (!Presenting())
        m_consumed = m_reader.BytesLoaded();
}

void FigDecoder::DecodeItems(const std::vector<FigItem>& items, GenTreeNode* parent)
{
    for (const FigItem& item : items) {
        if (const auto* field = std::get_if<FigField>(&item.v))
            DecodeField(*field, parent);
        else if (const auto* group = std::get_if<FigGroup>(&item.v))
            DecodeGroup(*group, parent);
        else
            DecodeLoop(std::get<FigLoop>(item.v), parent);
    }
}

void FigDecoder::DecodeField(const FigField& field, GenTreeNode* parent)
{
    const FigItemAttributes& a = field.a;
    if (field.condition && !EvaluateCondition(*field.condition))
        return;
    if (a.kind == FieldKind::Reserved) {
        m_reader.ReadBits(a.bits.value_or(0));
        return;
    }
    if (a.remaining) {
        const std::int64_t count = static_cast<std::int64_t>(m_windowLength) - (m_reader.BytesLoaded() - m_windowStart);
        m_remaining.clear();
        for (std::int64_t i = 0; i < count; ++i)
            m_remaining.push_back(static_cast<std::uint8_t>(m_reader.ReadBits(8)));
        if (Presenting() && parent && !a.pre.empty())
            AddItemNode(ValueCell::Normal(m_remaining.empty() ? std::string("None") : HexBytes(m_remaining)), 0, a, parent);
        return;
    }
    if (a.kind == FieldKind::Label) {
        std::vector<std::uint8_t> bytes;
        const std::int32_t chars = std::max(0, a.chars.value_or(0));
        for (std::int32_t i = 0; i < chars; ++i)
            bytes.push_back(static_cast<std::uint8_t>(m_reader.ReadBits(8)));
        const auto flags = static_cast<std::uint16_t>(m_reader.ReadBits(16));
        DecodeLabel(bytes.data(), bytes.size(), flags, m_record->label, m_record->shortLabel);
        m_record->characterFlags = flags;
        if (Presenting() && parent && !a.pre.empty()) {
            FigTreeLine line;
            line.name = ValueCell::Normal(a.pre);
            line.value = ValueCell::Normal("\"" + m_record->label + "\"");
            AddFigFieldLine(parent, line, true);
            line.name = ValueCell::Normal("Character flags");
            line.value = ValueCell::Normal(fmt::format("0x{:04X}", flags));
            AddFigFieldLine(parent, line, true);
            line.name = ValueCell::Normal("Short label");
            line.value = ValueCell::Normal(m_record->shortLabel);
            AddFigFieldLine(parent, line, true);
        }
        return;
    }
    if (a.bits && !a.expression) {
        std::uint64_t value = 0;
        try {
            value = m_reader.ReadBits(*a.bits);
        } catch (BitStreamReader::OutOfBounds& e) {
            e.message = e.available == 0
                            ? fmt::format("Reading error - Field '{}' could not be read because the FIG has no more available bits.", a.mnem)
                            : fmt::format("Reading error - Attempted to read {}-bit field '{}', but only {} bits are remaining in the FIG data field.",
                                          e.requested, a.mnem, e.available);
            throw;
        }
        m_record->SetValue(a.mnem, m_loopIndex, static_cast<std::int64_t>(value));
    }
    if (Presenting() && parent && !a.pre.empty())
        AddItemNode(GetItemValue(a), 0, a, parent);
}

void FigDecoder::DecodeGroup(const FigGroup& group, GenTreeNode* parent)
{
    const FigItemAttributes& a = group.a;
    if (group.condition && !EvaluateCondition(*group.condition))
        return;
    if (a.bits)
        m_record->SetValue(a.mnem, m_loopIndex, static_cast<std::int64_t>(m_reader.PeekBits(*a.bits)));
    GenTreeNode* childParent = parent;
    if (Presenting() && parent && !a.pre.empty()) {
        ValueCell cell;
        if (group.concatBits)
            cell = ConcatenatedValue(group);
        else if (!a.bits && !a.expression)
            cell = ValueCell::Normal("");
        else
            cell = GetItemValue(a);
        childParent = AddItemNode(cell, group.flat.value_or(false) ? 2 : 1, a, parent);
    }
    if (group.bytes) {
        m_inWindow = true;
        m_windowLength = static_cast<std::int32_t>(m_record->GetFieldValue(*group.bytes, m_loopIndex));
        m_windowStart = static_cast<std::int32_t>(m_reader.BytesLoaded());
    }
    DecodeItems(group.items, childParent);
    m_inWindow = false;
}

ValueCell FigDecoder::ConcatenatedValue(const FigGroup& group)
{
    std::optional<std::int64_t> value;
    std::int32_t total = 0;
    std::int32_t readOffset = 0;  // bits of the children read from the entry so far
    const std::int32_t wanted = *group.concatBits;
    for (const FigItem& item : group.items) {
        const auto* field = std::get_if<FigField>(&item.v);
        if (!field)
            throw std::logic_error("Only fields may be concatenated");
        const std::int32_t bits = field->a.bits.value_or(0);
        std::optional<std::int64_t> contribution;
        if (field->a.expression) {
            const ValueCell cell = EvaluateExpression(*field->a.expression);
            if (cell.IsAvailable())
                contribution = ValueCellToInt64(cell);
        } else {
            // Each child read from the entry follows the previous one (a child given by an
            // expression takes no bits of the entry).
            const BitStreamReader::State saved = m_reader.Save();
            try {
                m_reader.ReadBits(readOffset);
                contribution = static_cast<std::int64_t>(m_reader.ReadBits(bits));
            } catch (...) {
                m_reader.Restore(saved);
                throw;
            }
            m_reader.Restore(saved);
            readOffset += bits;
        }
        if (contribution)
            value = value ? ((bits >= 64 ? 0 : (*value << bits)) | *contribution) : *contribution;
        total += bits;
        if (total == wanted)
            break;
    }
    return ValueCell::Normal(std::to_string(value.value_or(0)));
}

void FigDecoder::DecodeLoop(const FigLoop& loop, GenTreeNode* parent)
{
    // A nested loop numbers its own iterations from 0; the enclosing loop's index comes back
    // after it, so that values of both levels stay apart by iteration.
    const std::int32_t outerIndex = m_loopIndex;
    const bool nested = m_loopDepth > 0;
    ++m_loopDepth;
    struct DepthGuard {
        FigDecoder& d;
        std::int32_t index;
        bool nested;
        ~DepthGuard()
        {
            --d.m_loopDepth;
            if (nested)
                d.m_loopIndex = index;
        }
    } guard{*this, outerIndex, nested};
    // Counts and byte counts of a nested loop belong to the enclosing iteration.
    const std::int32_t countIndex = nested ? outerIndex : 0;

    if (loop.bytes) {
        std::int64_t n = m_record->GetFieldValue(*loop.bytes, countIndex);
        if (*loop.bytes == "LengthFreqList") {
            const std::optional<std::int64_t> rm = m_record->FindValue("Rm", 0);
            if (rm && (*rm == 6 || *rm == 14))
                n -= 1;
        }
        GenTreeNode* node = parent;
        if (Presenting() && parent && loop.hdr) {
            FigTreeLine line;
            line.name = ValueCell::Normal(*loop.hdr);
            line.value = ValueCell::Normal(fmt::format("{} Bytes", n));
            line.expanded = true;
            node = AddFigGroupLine(parent, line);
        }
        m_loopIndex = 0;
        std::int64_t covered = 0;
        while (covered < n && m_loopIndex < kMaxLoopIterations) {
            const std::int64_t before = m_reader.BytesLoaded();
            DecodeLoopIteration(loop, node);
            const std::int64_t used = m_reader.BytesLoaded() - before;
            if (used <= 0)
                break;
            ++m_loopIndex;
            covered += used;
        }
        return;
    }
    if (loop.count) {
        std::int64_t n = m_record->GetFieldValue(*loop.count, countIndex);
        if (*loop.count == "NumTargets")
            n += 1;
        GenTreeNode* node = parent;
        if (Presenting() && parent && loop.hdr) {
            FigTreeLine line;
            line.name = ValueCell::Normal(*loop.hdr);
            line.value = ValueCell::Normal("");
            line.detail = ValueCell::Normal(std::to_string(n));
            line.expanded = true;
            node = AddFigGroupLine(parent, line);
        }
        m_loopIndex = 0;
        if (n <= 0)
            return;
        // The count comes from the broadcast: an iteration that reads nothing ends the loop, and
        // no loop runs more than kMaxLoopIterations times.
        const std::int64_t limit = std::min<std::int64_t>(n, kMaxLoopIterations);
        do {
            const std::int64_t before = m_reader.BitsConsumed();
            DecodeLoopIteration(loop, node);
            ++m_loopIndex;
            if (m_reader.BitsConsumed() == before)
                break;
        } while (m_loopIndex < limit);
        return;
    }
    GenTreeNode* node = parent;
    if (Presenting() && parent && loop.hdr) {
        FigTreeLine line;
        line.name = ValueCell::Normal(*loop.hdr);
        line.expanded = true;
        node = AddFigGroupLine(parent, line);
    }
    m_loopIndex = 0;
    while (m_loopIndex < kMaxLoopIterations) {
        if (m_reader.AtEnd() && m_reader.LoadedBits() == 0)
            break;
        const BitStreamReader::State before = m_reader.Save();
        DecodeLoopIteration(loop, node);
        if (m_reader.Save().current == before.current)
            break;
        ++m_loopIndex;
    }
}

void FigDecoder::DecodeLoopIteration(const FigLoop& loop, GenTreeNode* parent)
{
    GenTreeNode* body = parent;
    if (Presenting() && parent) {
        const FigLoopItem* chosen = nullptr;
        for (const FigLoopItem& item : loop.loopItems) {
            if (!item.condition || EvaluateCondition(*item.condition)) {
                chosen = &item;
                break;
            }
        }
        if (!chosen)
            throw std::logic_error("No applicable loop item found");
        body = AddItemNode(ValueCell::Normal(std::to_string(m_loopIndex + 1)), 1, chosen->a, parent);
    }
    DecodeItems(loop.items, body);
}

bool FigDecoder::EvaluateCondition(const FigCondition& condition)
{
    std::optional<std::int64_t> value;
    if (condition.ownBits) {
        value = static_cast<std::int64_t>(m_reader.PeekBits(*condition.ownBits));
    } else if (condition.op != ConditionOperator::UsesXpad) {
        value = m_record->FindValue(condition.name, m_loopIndex);
        if (!value)
            value = m_record->FindValue(condition.name, 0);
    }
    switch (condition.op) {
    case ConditionOperator::Equal:
        return value && *value == condition.number;
    case ConditionOperator::NotEqual:
        return value && *value != condition.number;
    case ConditionOperator::IsSet:
        return value && *value != 0;
    case ConditionOperator::IsNotSet:
        return !value || *value == 0;
    case ConditionOperator::UsesXpad:
        return m_database.UsesXpad(*m_record);
    }
    throw std::logic_error("Unexpected condition operator in EvaluateCondition");
}

void FigDecoder::ComputeKey()
{
    const KeyDefinition* chosen = nullptr;
    for (const KeyDefinition& key : m_template->keyDefinitions) {
        if (!key.condition || EvaluateCondition(*key.condition)) {
            chosen = &key;
            break;
        }
    }
    if (!chosen)
        throw std::logic_error("No applicable key definition found");
    m_record->keyDefinition = chosen;
    std::int64_t key = 0;
    for (const SubKey& sub : chosen->subKeys) {
        const std::optional<std::int64_t> value = m_record->FindValue(sub.name, 0);
        if (!value)
            throw std::logic_error(fmt::format("FIG {} Sub-key '{}' cannot be found", m_template->tag, sub.name));
        const std::int32_t bits = sub.bits.value_or(0);
        key = static_cast<std::int64_t>(bits >= 64 ? 0 : (static_cast<std::uint64_t>(key) << bits)) | *value;
    }
    m_record->key = key;
}

ValueCell FigDecoder::GetItemValue(const FigItemAttributes& item)
{
    if (item.bits && !item.expression) {
        const std::optional<std::int64_t> value = m_record->FindValue(item.mnem, m_loopIndex);
        return value ? ValueCell::Normal(std::to_string(*value)) : ValueCell::NotAvailable();
    }
    if (item.expression)
        return EvaluateExpression(*item.expression);
    return ValueCell::NotAvailable();
}

GenTreeNode* FigDecoder::AddItemNode(ValueCell cell, int mode, const FigItemAttributes& item, GenTreeNode* parent)
{
    const ValueCell original = cell;
    if (item.display == DisplayType::Hex)
        cell = ValueCell::Normal(fmt::format("0x{:02X}", ValueCellToInt64(cell)));
    FigTreeLine line;
    line.name = ValueCell::Normal(ExpandPresentationString(item.pre));
    line.value = item.mid ? ValueCell::Normal(ExpandPresentationString(*item.mid)) : cell;
    if (item.obsolete)
        line.detail = ValueCell::Normal("Obsolete field in EN 300 401 V2; was valid in V1}");
    else if (item.kind == FieldKind::Mapped)
        line.detail = ValueCell::Normal(m_database.Definition().GetMapText(*item.map, ToInt32Decimal(ValueCell::Text(original))));
    else if (item.post)
        line.detail = ValueCell::Normal(ExpandPresentationString(*item.post));
    line.image = ImageOf(item);
    if (mode == 0)
        return AddFigFieldLine(parent, line, true);
    line.expanded = item.expand;
    GenTreeNode* node = AddFigGroupLine(parent, line);
    return mode == 1 ? node : parent;
}

void FigDecoder::AddRawFigData(GenTreeNode* node)
{
    FigTreeLine line;
    line.name = ValueCell::Normal("Raw FIG data");
    line.value = ValueCell::Normal("");
    line.detail = ValueCell::Normal(HexBytes(m_record->rawBytes));
    line.image = 17;
    AddFigFieldLine(node, line, false);
}

ValueCell FigDecoder::EvaluateExpression(const std::string& expression)
{
    static const std::regex mapLookup(R"(([A-Za-z0-9_/]+)\[([A-Za-z0-9_/]+)\])");
    static const std::regex formatted(R"(([A-Za-z0-9_/]+)\{([+-]?[A-Za-z0-9_/]+)\})");
    static const std::regex call(R"(([A-Za-z0-9_/]+)\(([A-Za-z0-9_/]+)\))");
    const std::string inner = expression.size() >= 2 ? expression.substr(1, expression.size() - 2) : std::string();
    std::smatch m;
    if (std::regex_match(inner, m, mapLookup)) {
        const std::optional<std::int64_t> value = m_record->FindValue(m[2].str(), m_loopIndex);
        if (!value)
            return ValueCell::NotAvailable();
        return ValueCell::Normal(m_database.Definition().GetMapText(m[1].str(), static_cast<std::int32_t>(*value)));
    }
    if (inner.find('(') == std::string::npos) {
        std::string name = inner;
        std::optional<std::string> format;
        if (std::regex_match(inner, m, formatted)) {
            name = m[1].str();
            format = m[2].str();
        }
        if (name == "EnsembleEcc") {
            if (m_ensemble && m_ensemble->ecc)
                return ValueCell::Normal(std::to_string(*m_ensemble->ecc));
            return ValueCell::NotAvailable();
        }
        if (name == "LoopIdx")
            return ValueCell::Normal(std::to_string(m_loopIndex + 1));
        const std::optional<std::int64_t> found = m_record->FindValue(name, m_loopIndex);
        if (!found)
            return ValueCell::Normal(expression);
        std::int64_t v = *found;
        if (!format)
            return ValueCell::Normal(std::to_string(v));
        std::string formatText = "{:" + *format + "}";
        if (format->find('X') != std::string::npos) {
            formatText = "0x{:" + *format + "}";
        } else if (format->size() >= 2) {
            if (format->find("+1") != std::string::npos) {
                v += 1;
                formatText = "{}";
            } else if (format->find("-1") != std::string::npos) {
                v -= 1;
                formatText = "{}";
            }
        }
        if (format->find('s') != std::string::npos)
            formatText = v == 1 ? "" : "s";
        return ValueCell::Normal(fmt::format(fmt::runtime(formatText), v));
    }
    if (!std::regex_match(inner, m, call))
        throw std::logic_error(fmt::format("Syntax error in expression '{}'", inner));
    const std::string argument = m[2].str();
    std::int64_t value = 0;
    if (argument == "Key") {
        value = m_record->key;
    } else if (auto v = m_record->FindValue(argument, m_loopIndex)) {
        value = *v;
    } else if (auto v0 = m_record->FindValue(argument, 0)) {
        value = *v0;
    } else {
        throw std::logic_error(fmt::format("Argument field in '{}' not found", inner));
    }
    if (!m_ensemble)
        return ValueCell::NotAvailable();
    return CallPresentationFunction(*m_ensemble, m[1].str(), value);
}

std::string FigDecoder::ExpandPresentationString(const std::string& text)
{
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('@', position);
        if (open == std::string::npos) {
            result.append(text, position, std::string::npos);
            break;
        }
        result.append(text, position, open - position);
        const std::size_t close = text.find('@', open + 1);
        if (close == std::string::npos)
            throw std::logic_error(fmt::format("Syntax error in presentation string '{}'", text));
        result += ValueCell::Text(EvaluateExpression(text.substr(open, close - open + 1)));
        position = close + 1;
    }
    return result;
}

void PresentFig(const FigDatabase& database, FigRecord& record, GenTreeNode* node, const Ensemble* ensemble)
{
    FigDecoder decoder(FigDecoder::Pass::Presentation, database, ensemble);
    decoder.Decode(record, node);
    if (!decoder.Ok() && !decoder.ErrorText().empty() && (record.type < 3 || record.type == 6) && node) {
        FigTreeLine line;
        line.name = ValueCell::Normal("Error");
        line.value = ValueCell::Normal(decoder.ErrorText());
        line.image = 8;
        line.style = 1;
        AddFigFieldLine(node, line, true);
    }
}

}  // namespace Dab
