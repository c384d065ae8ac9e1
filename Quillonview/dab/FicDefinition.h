#pragma once
// The FIG definition: the layouts of the Fast Information Groups as a registry of templates,
// general definitions (fragments that templates include) and value maps, loaded once from the
// built-in XML document and never changed afterwards, so that any thread may read it.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class NarrowMarkup;

namespace Dab {

enum class FigKind : std::int32_t { Mci = 0, Si = 1, Label = 2 };
enum class FieldKind : std::int32_t { Number = 0, Label = 1, Mapped = 2, Reserved = 3 };
enum class DisplayType : std::int32_t { Dec = 0, Hex = 1 };
enum class ConditionOperator : std::int32_t { Equal = 0, NotEqual = 1, IsSet = 2, IsNotSet = 3, UsesXpad = 4 };

// Widest field a template may read in one piece (the bit reader's accumulator holds 64 bits).
inline constexpr std::int32_t kMaxFieldBits = 57;

struct FigCondition {
    std::string name;
    std::optional<std::int32_t> ownBits;  // "this": the item's own next bits
    ConditionOperator op = ConditionOperator::IsSet;
    std::int32_t number = 0;
};

struct FigItemAttributes {
    std::string mnem;
    std::optional<std::string> expression;
    std::optional<std::int32_t> bits;
    std::optional<std::int32_t> chars;
    FieldKind kind = FieldKind::Number;
    bool remaining = false;
    std::optional<std::string> icon;
    std::string pre;
    std::optional<std::string> mid;
    std::optional<std::string> post;
    DisplayType display = DisplayType::Dec;
    bool obsolete = false;
    std::string std;
    bool expand = true;
    std::optional<std::string> map;
};

struct FigItem;

struct FigField {
    FigItemAttributes a;
    std::optional<FigCondition> ifdef;
    std::optional<FigCondition> condition;
};

struct FigGroup {
    FigItemAttributes a;
    std::optional<std::string> bytes;
    std::vector<FigItem> items;
    std::optional<bool> flat;
    std::optional<std::int32_t> concatBits;
    std::optional<FigCondition> ifdef;
    std::optional<FigCondition> condition;
};

struct FigLoopItem {
    FigItemAttributes a;
    std::optional<FigCondition> condition;
};

struct FigLoop {
    std::optional<std::string> bytes;
    std::optional<std::string> count;
    std::vector<FigItem> items;
    std::optional<std::string> hdr;
    std::vector<FigLoopItem> loopItems;
};

struct FigItem {
    std::variant<FigField, FigGroup, FigLoop> v;
};

struct SubKey {
    std::string name;
    std::optional<std::int32_t> bits;
};

struct KeyDefinition {
    std::string pre, mid, post;
    std::optional<FigCondition> condition;
    std::vector<SubKey> subKeys;
};

struct FigTemplate {
    std::int32_t type = 0;
    std::int32_t extension = 0;
    std::vector<FigItem> items;
    bool cn = false;
    std::vector<KeyDefinition> keyDefinitions;
    FigKind kind = FigKind::Mci;
    double repetitionTime = 1.0;
    std::string tag;
};

struct GeneralDefinition {
    std::string name;
    std::vector<FigItem> items;
};

using ValueMap = std::map<std::int64_t, std::string>;

class FicDefinition {
public:
    FicDefinition() = default;
    FicDefinition(const FicDefinition&) = delete;
    FicDefinition& operator=(const FicDefinition&) = delete;

    // The process-wide registry, loaded from the built-in document by Load().
    static FicDefinition& Instance();

    // Loads the built-in document unless already loaded; throws std::logic_error family errors
    // (or the resource loader's own) and stays unloaded when it does.
    void Load();
    // Loads a document given as text (the same checks), unless already loaded.
    void LoadText(std::string_view xml);
    bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    const FigTemplate* FindTemplate(std::int32_t type, std::int32_t extension) const;
    const std::map<std::pair<std::int32_t, std::int32_t>, FigTemplate>& Templates() const { return m_templates; }
    const std::vector<GeneralDefinition>& Definitions() const { return m_definitions; }
    const std::map<std::string, ValueMap>& Maps() const { return m_maps; }
    const ValueMap* FindMap(const std::string& name) const;

    // The template's tag in title case, or "Unknown FIG Type/Extension".
    std::string GetFigTitle(std::int32_t type, std::int32_t extension) const;
    // "Unknown value" without such a map, an empty text when the map does not list the value.
    std::string GetMapText(const std::string& map, std::int64_t value) const;
    static std::string ToTitleCase(std::string tag);

private:
    void LoadDocument(NarrowMarkup& doc, bool wellFormed);
    void LoadGeneralDefinition(NarrowMarkup& doc);
    void LoadFigTemplate(NarrowMarkup& doc);
    void LoadKey(NarrowMarkup& doc, FigTemplate& fig);
    void LoadItem(NarrowMarkup& doc, std::vector<FigItem>& items);
    void LoadItems(NarrowMarkup& doc, std::vector<FigItem>& items);
    FigItemAttributes LoadItemAttributes(NarrowMarkup& doc);
    void LoadMap(NarrowMarkup& doc);
    void ExpandInclude(NarrowMarkup& doc, std::vector<FigItem>& items);
    void Clear();

    std::mutex m_loadMutex;
    std::atomic<bool> m_loaded{false};
    std::map<std::pair<std::int32_t, std::int32_t>, FigTemplate> m_templates;
    std::vector<GeneralDefinition> m_definitions;
    std::map<std::string, ValueMap> m_maps;
};

// Parsers of the small syntaxes inside attribute values (exposed for the tests).
FigCondition ParseCondition(const std::string& text, std::optional<std::int32_t> ownBits);
std::map<std::string, std::int32_t> ParseArgs(const std::string& text);

}  // namespace Dab
