/*
 * Turns an XML description of FIG layouts into tables in memory and answers look-ups by FIG type
 * and extension or by map name. Load and LoadText share one mutex and one loaded flag, so the
 * first success wins and later calls return at once. LoadDocument reads the sections in a fixed
 * order, because templates copy items out of definitions already stored. LoadItem recurses through
 * groups and loops, and replaces an Include on the spot by copies of the items it names. A
 * malformed document throws, with the tables emptied first.
 */
#include "Quillonview/dab/FicDefinition.h"

#include "Quillonview/foundation/NarrowMarkup.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace Dab {

namespace {

// Calls f with every child element of the current element as the current element, in order.
template <class F>
void ForEachChild(NarrowMarkup& doc, F&& f)
{
    // Each IntoElement is paired with an OutOfElement, so walks can nest. f must leave the
    // document at the element it was given.
    while (doc.FindChildElement(nullptr)) {
        if (!doc.IntoElement())
            break;
        f();
        doc.OutOfElement();
    }
}

// An integer with base detection that must start with a number and fit 32 bits.
std::int32_t ToInt32Strict(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the text choose: "0x1F" gives 31, "010" gives 8 and "10" gives 10. Parsing into
    // 64 bits first lets the range check see values that 32 bits could not hold.
    const long long value = std::strtoll(begin, &end, 0);
    if (end == begin)
        throw std::invalid_argument("invalid stoi argument");
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

// Callers pass digits already matched by a regular expression, so only overflow has to be checked.
// Base 10 is fixed here, so "010" is 10, unlike in ToInt32Strict.
std::int32_t DecimalToInt32(const std::string& digits)
{
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

bool MatchesIfdef(const FigCondition& ifdef, const std::map<std::string, std::int32_t>& args)
{
    const auto found = args.find(ifdef.name);
    return found != args.end() && found->second == ifdef.number;
}

const std::optional<FigCondition>& IfdefOf(const FigItem& item)
{
    // Loops carry no ifdef and yield this empty value; it is static because the returned reference
    // must outlive the call.
    static const std::optional<FigCondition> none;
    if (const auto* field = std::get_if<FigField>(&item.v))
        return field->ifdef;
    if (const auto* group = std::get_if<FigGroup>(&item.v))
        return group->ifdef;
    return none;
}

std::optional<FigCondition> OptionalCondition(NarrowMarkup& doc, const char* attribute,
                                              std::optional<std::int32_t> ownBits)
{
    const std::optional<std::string> text = doc.FindAttribute(attribute);
    if (!text)
        return std::nullopt;
    return ParseCondition(*text, ownBits);
}

// Only the exact text "true" sets the flag. The absent value applies when the attribute is
// missing, so expand defaults to true but expand="yes" gives false.
bool FlagAttribute(NarrowMarkup& doc, const char* attribute, bool absent)
{
    const std::optional<std::string> text = doc.FindAttribute(attribute);
    return text ? *text == "true" : absent;
}

}  // namespace

// Accepts a comparison such as "a/b==3" (name "a/b", number 3) or a bare name, optionally led by
// '!'. The whole text must match, so a blank anywhere is a syntax error.
FigCondition ParseCondition(const std::string& text, std::optional<std::int32_t> ownBits)
{
    static const std::regex comparison("([@A-Za-z0-9_/]+)(==|!=)([0-9]+)");
    static const std::regex test("(!?)([@A-Za-z0-9_/]+)");
    FigCondition condition;
    std::smatch m;
    if (std::regex_match(text, m, comparison)) {
        condition.name = m[1].str();
        condition.number = DecimalToInt32(m[3].str());
        condition.op = m[2].str() == "==" ? ConditionOperator::Equal : ConditionOperator::NotEqual;
        // "this" stands for the field that carries the condition, so its width is stored too. Only
        // a field's "if" supplies one; in an ifdef, or on a key, group or loop item, such a
        // comparison throws.
        if (condition.name == "this") {
            if (!ownBits)
                throw std::logic_error("Attribute 'bits' must be defined for 'this==1'");
            condition.ownBits = ownBits;
        }
        return condition;
    }
    if (!std::regex_match(text, m, test))
        throw std::logic_error(fmt::format("Syntax error in if statement: '{}'", text));
    if (m[1].length() == 0 && m[2].str() == "UsesXpad") {
        condition.op = ConditionOperator::UsesXpad;
        return condition;
    }
    condition.name = m[2].str();
    condition.op = m[1].length() ? ConditionOperator::IsNotSet : ConditionOperator::IsSet;
    return condition;
}

// Splits at single blanks: "a=1 b=2" yields two entries, while a doubled or trailing blank yields
// an empty word, which fails the match and throws. A repeated name keeps its last number.
std::map<std::string, std::int32_t> ParseArgs(const std::string& text)
{
    static const std::regex token("([A-Za-z0-9_/]+)=([0-9]+)");
    std::map<std::string, std::int32_t> args;
    if (text.empty())
        return args;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = text.find(' ', start);
        const std::string word = text.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        std::smatch m;
        if (!std::regex_match(word, m, token))
            throw std::logic_error(fmt::format("Syntax error in args '{}'", text));
        args[m[1].str()] = DecimalToInt32(m[2].str());
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    return args;
}

FicDefinition& FicDefinition::Instance()
{
    static FicDefinition instance;
    return instance;
}

void FicDefinition::Clear()
{
    m_templates.clear();
    m_definitions.clear();
    m_maps.clear();
}

void FicDefinition::Load()
{
    std::lock_guard lock(m_loadMutex);
    // Tested under the lock, so a second caller waits for a running load and then finds the work
    // done.
    if (IsLoaded())
        return;
    NarrowMarkup doc;
    const bool wellFormed = doc.LoadDefinitionResource(NarrowMarkup::kDefinitionResource);
    LoadDocument(doc, wellFormed);
}

void FicDefinition::LoadText(std::string_view xml)
{
    std::lock_guard lock(m_loadMutex);
    if (IsLoaded())
        return;
    NarrowMarkup doc;
    const bool wellFormed = doc.SetDocumentString(xml);
    LoadDocument(doc, wellFormed);
}

void FicDefinition::LoadDocument(NarrowMarkup& doc, bool wellFormed)
{
    Clear();
    try {
        if (!wellFormed)
            throw std::logic_error(fmt::format("Failed to load {}", NarrowMarkup::kDefinitionResource));
        doc.FindElement(nullptr);
        ExpectElement(doc, "DabFicDefinition");
        // The three sections, in order; anything after them is ignored.
        static const char* const kSections[] = {"Definitions", "FigDefinitions", "Maps"};
        // Includes are expanded while they are read, so the definitions must be in place before
        // the FIG templates. Sections are taken by position, then checked by name, so a swapped
        // one throws.
        for (int section = 0; section < 3; ++section) {
            const bool found = doc.FindChildElement(nullptr) && doc.IntoElement();
            if (!found)
                throw std::logic_error(fmt::format("Found <>, expected <{}>", kSections[section]));
            ExpectElement(doc, kSections[section]);
            if (section == 0)
                ForEachChild(doc, [&] { LoadGeneralDefinition(doc); });
            else if (section == 1)
                ForEachChild(doc, [&] { LoadFigTemplate(doc); });
            else
                ForEachChild(doc, [&] { LoadMap(doc); });
            doc.OutOfElement();
        }
    } catch (...) {
        // Drops whatever was read before the failure. The flag is still false at this point, so a
        // later call can load again from scratch.
        Clear();
        throw;
    }
    // Set last and with release order, so a thread that reads the flag with acquire order and sees
    // true also sees the finished tables.
    m_loaded.store(true, std::memory_order_release);
}

void FicDefinition::LoadGeneralDefinition(NarrowMarkup& doc)
{
    ExpectElement(doc, "Definition");
    const std::string name = doc.GetRequiredAttribute("mnem");
    // Items of a definition may include any definition loaded before it, so the entry is filled
    // in a local list and appended once complete.
    GeneralDefinition definition;
    definition.name = name;
    LoadItems(doc, definition.items);
    m_definitions.push_back(std::move(definition));
}

void FicDefinition::LoadFigTemplate(NarrowMarkup& doc)
{
    ExpectElement(doc, "Fig");
    const std::int32_t type = doc.GetRequiredIntAttribute("type");
    const std::int32_t extension = doc.GetRequiredIntAttribute("extension");
    FigTemplate& fig = m_templates[{type, extension}];
    fig.type = type;
    fig.extension = extension;
    // The leading decimal number, whatever the locale ("2.5s" is 2.5 seconds).
    const std::string reptime = doc.GetRequiredAttribute("reptime");
    double seconds = 0.0;
    // from_chars leaves its target untouched when no number leads the text, so such a reptime
    // gives 0 seconds.
    std::from_chars(reptime.data(), reptime.data() + reptime.size(), seconds);
    fig.repetitionTime = seconds;
    fig.tag = doc.GetRequiredAttribute("tag");
    if (doc.HasAttribute("cn"))
        fig.cn = true;
    static const std::map<std::string, FigKind> kKinds = {
        {"Label", FigKind::Label}, {"MCI", FigKind::Mci}, {"SI", FigKind::Si}};
    const auto kind = kKinds.find(doc.GetRequiredAttribute("kind"));
    if (kind == kKinds.end())
        throw std::out_of_range("invalid map<K, T> key");
    fig.kind = kind->second;

    bool inKeys = true;
    bool anyKey = false;
    bool anyItem = false;
    ForEachChild(doc, [&] {
        // Keys must come first. After the first other element a Key goes to LoadItem, which does
        // not know that tag and throws.
        if (inKeys && doc.GetTagName() == "Key") {
            LoadKey(doc, fig);
            anyKey = true;
            return;
        }
        inKeys = false;
        LoadItem(doc, fig.items);
        anyItem = true;
    });
    if (!anyItem)
        throw std::logic_error(fmt::format("Unexpected element '{}'", anyKey ? "Key" : ""));
}

void FicDefinition::LoadKey(NarrowMarkup& doc, FigTemplate& fig)
{
    if (doc.HasAttribute("none"))
        return;
    KeyDefinition key;
    key.pre = doc.GetAttribute("pre");
    key.mid = doc.GetAttribute("mid");
    key.post = doc.GetAttribute("post");
    key.condition = OptionalCondition(doc, "if", std::nullopt);
    ForEachChild(doc, [&] {
        ExpectElement(doc, "SubKey");
        SubKey sub;
        if (auto field = doc.FindAttribute("field"))
            sub.name = *field;
        else if (auto group = doc.FindAttribute("group"))
            sub.name = *group;
        else
            throw std::logic_error("SubKey requires a field or group attribute");
        sub.bits = doc.GetOptionalIntAttribute("bits");
        if (sub.bits && (*sub.bits < 0 || *sub.bits > 63))
            throw std::logic_error(fmt::format("FIG {}: Sub-key '{}' has 'bits' {} outside 0 to 63", fig.tag, sub.name, *sub.bits));
        key.subKeys.push_back(std::move(sub));
    });
    // A lone sub-key may leave out its width, but as soon as there are two, each one must state
    // it; 0 counts as stated.
    if (key.subKeys.size() > 1) {
        for (const SubKey& sub : key.subKeys) {
            if (!sub.bits)
                throw std::logic_error(fmt::format("FIG {}: Sub-key '{}' has no 'bits' attribute", fig.tag, sub.name));
        }
    }
    fig.keyDefinitions.push_back(std::move(key));
}

void FicDefinition::LoadItems(NarrowMarkup& doc, std::vector<FigItem>& items)
{
    ForEachChild(doc, [&] { LoadItem(doc, items); });
}

FigItemAttributes FicDefinition::LoadItemAttributes(NarrowMarkup& doc)
{
    FigItemAttributes a;
    a.mnem = doc.GetAttribute("mnem");
    // Three cases: no attribute leaves bits empty, "remaining" sets only the flag, and a number
    // such as "0x10" gives a width of 16.
    if (const auto bits = doc.FindAttribute("bits")) {
        a.remaining = *bits == "remaining";
        if (!a.remaining) {
            a.bits = static_cast<std::int32_t>(std::strtol(bits->c_str(), nullptr, 0));
            // The bit reader returns at most 57 bits at once; wider or negative widths would
            // read garbage or shift out of range.
            if (*a.bits < 0 || *a.bits > kMaxFieldBits)
                throw std::logic_error(fmt::format("Field '{}': 'bits' {} is outside 0 to {}", a.mnem, *a.bits, kMaxFieldBits));
        }
    }
    a.chars = doc.GetOptionalIntAttribute("chars");
    a.expand = FlagAttribute(doc, "expand", true);
    a.icon = doc.FindAttribute("icon");
    a.mid = doc.FindAttribute("mid");
    a.post = doc.FindAttribute("post");
    a.obsolete = FlagAttribute(doc, "obsolete", false);
    a.pre = doc.GetAttribute("pre");
    a.std = doc.FindAttribute("std").value_or(a.mnem);
    a.expression = doc.FindAttribute("expr");
    a.map = doc.FindAttribute("map");
    // The first match decides: a field with both map and chars is Mapped, and "Rfa" or "Rfu" is
    // Reserved only when it has neither.
    if (a.map)
        a.kind = FieldKind::Mapped;
    else if (a.chars)
        a.kind = FieldKind::Label;
    else if (a.mnem == "Rfa" || a.mnem == "Rfu")
        a.kind = FieldKind::Reserved;
    else
        a.kind = FieldKind::Number;
    if (const auto disp = doc.FindAttribute("disp")) {
        if (*disp == "dec")
            a.display = DisplayType::Dec;
        else if (*disp == "hex")
            a.display = DisplayType::Hex;
        else
            throw std::logic_error(fmt::format("Unknown display type '{}'", *disp));
    }
    return a;
}

void FicDefinition::LoadItem(NarrowMarkup& doc, std::vector<FigItem>& items)
{
    const std::string tag = doc.GetTagName();
    if (tag == "Field" || tag == "Pseudo") {
        FigField field;
        field.a = LoadItemAttributes(doc);
        field.ifdef = OptionalCondition(doc, "ifdef", std::nullopt);
        // Needs field.a to be loaded first, because "this" takes its width from there. With
        // bits="remaining" there is no width, so a comparison with "this" throws.
        field.condition = OptionalCondition(doc, "if", field.a.bits);
        items.push_back(FigItem{std::move(field)});
    } else if (tag == "Group") {
        FigGroup group;
        group.a = LoadItemAttributes(doc);
        group.bytes = doc.FindAttribute("bytes");
        group.concatBits = doc.GetOptionalIntAttribute("concat_bits");
        if (doc.HasAttribute("flat"))
            group.flat = doc.GetAttribute("flat") == "true";
        group.ifdef = OptionalCondition(doc, "ifdef", std::nullopt);
        group.condition = OptionalCondition(doc, "if", std::nullopt);
        LoadItems(doc, group.items);
        items.push_back(FigItem{std::move(group)});
    } else if (tag == "Include") {
        ExpandInclude(doc, items);
    } else if (tag == "Loop") {
        FigLoop loop;
        loop.count = doc.FindAttribute("count");
        loop.bytes = doc.FindAttribute("bytes");
        loop.hdr = doc.FindAttribute("hdr");
        bool inLoopItems = true;
        bool anyItem = false;
        ForEachChild(doc, [&] {
            // LoopItem elements must precede the ordinary items, as keys do in a FIG; a later one
            // reaches LoadItem and throws.
            if (inLoopItems && doc.GetTagName() == "LoopItem") {
                FigLoopItem item;
                item.a = LoadItemAttributes(doc);
                item.condition = OptionalCondition(doc, "if", std::nullopt);
                loop.loopItems.push_back(std::move(item));
                return;
            }
            inLoopItems = false;
            LoadItem(doc, loop.items);
            anyItem = true;
        });
        if (!anyItem)
            throw std::logic_error(fmt::format("Unexpected element '{}'", inLoopItems && !loop.loopItems.empty() ? "LoopItem" : ""));
        items.push_back(FigItem{std::move(loop)});
    } else {
        throw std::logic_error(fmt::format("Unexpected element '{}'", tag));
    }
}

// Definitions are stored only once complete, so one can include earlier ones but never itself, and
// circular includes cannot occur. With equal names the first one loaded is used.
void FicDefinition::ExpandInclude(NarrowMarkup& doc, std::vector<FigItem>& items)
{
    const std::string name = doc.GetAttribute("mnem");
    const GeneralDefinition* definition = nullptr;
    for (const GeneralDefinition& candidate : m_definitions) {
        if (candidate.name == name) {
            definition = &candidate;
            break;
        }
    }
    if (!definition)
        throw std::logic_error(fmt::format("Definition '{}' not found", name));
    const std::map<std::string, std::int32_t> args = ParseArgs(doc.GetAttribute("args"));
    for (const FigItem& item : definition->items) {
        // With args "x=1", an item with ifdef "x==1" is copied, while "x==2" or "y==1" is skipped.
        // Only the definition's top-level items are tested; what lies inside a copied group or
        // loop comes along unchanged.
        const std::optional<FigCondition>& ifdef = IfdefOf(item);
        if (ifdef && !MatchesIfdef(*ifdef, args))
            continue;
        // The copy keeps its ifdef, so an item passed on through a second definition is tested
        // again against the args of that outer Include.
        items.push_back(item);
    }
}

void FicDefinition::LoadMap(NarrowMarkup& doc)
{
    ExpectElement(doc, "Map");
    ValueMap& map = m_maps[doc.GetRequiredAttribute("mnem")];
    const bool join = doc.HasAttribute("multi_value");
    ForEachChild(doc, [&] {
        ExpectElement(doc, "Value");
        const std::int32_t value = ToInt32Strict(doc.GetRequiredAttribute("val"));
        std::string text = doc.GetRequiredAttribute("desc");
        auto found = map.find(value);
        // With multi_value, descriptions "A" and "B" for the same value become "A, B"; without it
        // the later one replaces the earlier.
        if (join && found != map.end())
            found->second += ", " + text;
        else
            map[value] = std::move(text);
    });
}

// Null for an unknown pair. The pointer refers into the table, so it stays valid only until the
// tables are cleared.
const FigTemplate* FicDefinition::FindTemplate(std::int32_t type, std::int32_t extension) const
{
    const auto found = m_templates.find({type, extension});
    return found == m_templates.end() ? nullptr : &found->second;
}

const ValueMap* FicDefinition::FindMap(const std::string& name) const
{
    const auto found = m_maps.find(name);
    return found == m_maps.end() ? nullptr : &found->second;
}

std::string FicDefinition::GetFigTitle(std::int32_t type, std::int32_t extension) const
{
    const FigTemplate* fig = FindTemplate(type, extension);
    return fig ? ToTitleCase(fig->tag) : "Unknown FIG Type/Extension";
}

// Distinguishes two misses: an unknown map gives "Unknown value", while a known map without this
// value gives an empty string.
std::string FicDefinition::GetMapText(const std::string& map, std::int64_t value) const
{
    const ValueMap* found = FindMap(map);
    if (!found)
        return "Unknown value";
    const auto text = found->find(value);
    return text == found->end() ? std::string() : text->second;
}

std::string FicDefinition::ToTitleCase(std::string tag)
{
    bool capitalise = true;
    for (char& c : tag) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The capital stays pending across digits and punctuation until a letter comes, so "2nd"
        // becomes "2Nd". Plain range tests keep the result independent of the locale.
        if (capitalise && ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) {
            if (u >= 'a' && u <= 'z')
                c = static_cast<char>(u - 'a' + 'A');
            capitalise = false;
        }
        if (c == ' ' || c == '-')
            capitalise = true;
    }
    // Undoes the capital inside a title: "data in use" first becomes "Data In Use", then "Data in
    // Use". The blanks in the pattern keep "Index" intact and leave a leading "In" alone.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{" In ", " in "}, {" With ", " with "}}) {
        std::size_t at = 0;
        while ((at = tag.find(from, at)) != std::string::npos) {
            tag.replace(at, from.size(), to);
            at += to.size();
        }
    }
    return tag;
}

}  // namespace Dab
