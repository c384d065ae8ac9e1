/*
 * Maps the names of markup character references to code points through a hash table that is built
 * once, on the first search or count, and only read afterwards. Names are hashed with their case
 * folded, so every spelling of a name leads to one bucket, which is then searched by name. The
 * order inside a bucket matters: insertion puts a capitalised name ahead of its lower-case twin,
 * and the search lets an exact match win and otherwise takes the first match that ignores case.
 */
#include "Quillonview/foundation/MarkupEntities.h"

#include "Quillonview/foundation/WideString.h"

#include <array>
#include <vector>

namespace {

struct Entity {
    const char* name;
    std::uint32_t codePoint;
};

// ISO 8859-1 characters 160 to 255, in code order.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Symbols, Greek letters and the special characters.
constexpr Entity kOtherEntities[] = {
    {"fnof", 402},      {"Alpha", 913},    {"Beta", 914},     {"Gamma", 915},    {"Delta", 916},
    {"Epsilon", 917},   {"Zeta", 918},     {"Eta", 919},      {"Theta", 920},    {"Iota", 921},
    {"Kappa", 922},     {"Lambda", 923},   {"Mu", 924},       {"Nu", 925},       {"Xi", 926},
    {"Omicron", 927},   {"Pi", 928},       {"Rho", 929},      {"Sigma", 931},    {"Tau", 932},
    {"Upsilon", 933},   {"Phi", 934},      {"Chi", 935},      {"Psi", 936},      {"Omega", 937},
    {"alpha", 945},     {"beta", 946},     {"gamma", 947},    {"delta", 948},    {"epsilon", 949},
    {"zeta", 950},      {"eta", 951},      {"theta", 952},    {"iota", 953},     {"kappa", 954},
    {"lambda", 955},    {"mu", 956},       {"nu", 957},       {"xi", 958},       {"omicron", 959},
    {"pi", 960},        {"rho", 961},      {"sigmaf", 962},   {"sigma", 963},    {"tau", 964},
    {"upsilon", 965},   {"phi", 966},      {"chi", 967},      {"psi", 968},      {"omega", 969},
    {"thetasym", 977},  {"upsih", 978},    {"piv", 982},      {"bull", 8226},    {"hellip", 8230},
    {"prime", 8242},    {"Prime", 8243},   {"oline", 8254},   {"frasl", 8260},   {"weierp", 8472},
    {"image", 8465},    {"real", 8476},    {"trade", 8482},   {"alefsym", 8501}, {"larr", 8592},
    {"uarr", 8593},     {"rarr", 8594},    {"darr", 8595},    {"harr", 8596},    {"crarr", 8629},
    {"lArr", 8656},     {"uArr", 8657},    {"rArr", 8658},    {"dArr", 8659},    {"hArr", 8660},
    {"forall", 8704},   {"part", 8706},    {"exist", 8707},   {"empty", 8709},   {"nabla", 8711},
    {"isin", 8712},     {"notin", 8713},   {"ni", 8715},      {"prod", 8719},    {"sum", 8721},
    {"minus", 8722},    {"lowast", 8727},  {"radic", 8730},   {"prop", 8733},    {"infin", 8734},
    {"ang", 8736},      {"and", 8743},     {"or", 8744},      {"cap", 8745},     {"cup", 8746},
    {"int", 8747},      {"there4", 8756},  {"sim", 8764},     {"cong", 8773},    {"asymp", 8776},
    {"ne", 8800},       {"equiv", 8801},   {"le", 8804},      {"ge", 8805},      {"sub", 8834},
    {"sup", 8835},      {"nsub", 8836},    {"sube", 8838},    {"supe", 8839},    {"oplus", 8853},
    {"otimes", 8855},   {"perp", 8869},    {"sdot", 8901},    {"lceil", 8968},   {"rceil", 8969},
    {"lfloor", 8970},   {"rfloor", 8971},  {"lang", 9001},    {"rang", 9002},    {"loz", 9674},
    {"spades", 9824},   {"clubs", 9827},   {"hearts", 9829},  {"diams", 9830},   {"quot", 34},
    {"amp", 38},        {"lt", 60},        {"gt", 62},        {"OElig", 338},    {"oelig", 339},
    {"Scaron", 352},    {"scaron", 353},   {"Yuml", 376},     {"circ", 710},     {"tilde", 732},
    {"ensp", 8194},     {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},    {"zwj", 8205},
    {"lrm", 8206},      {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},   {"lsquo", 8216},
    {"rsquo", 8217},    {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},   {"bdquo", 8222},
    {"dagger", 8224},   {"Dagger", 8225},  {"permil", 8240},  {"lsaquo", 8249},  {"rsaquo", 8250},
    {"euro", 8364},     {"apos", 39}};

// Insertion and lookup both go through BucketOf, so another non-zero value changes only how long
// the buckets get.
constexpr std::size_t kBucketCount = 130;

char Lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Adds up the lower-cased bytes, so "lt" and "LT" both give 108 + 116 = 224 and bucket 224 % 130 =
// 94. Names made of the same letters collide, which is why a bucket has to be searched by name.
std::size_t BucketOf(std::string_view name) noexcept
{
    std::uint32_t sum = 0;
    for (char c : name)
        sum += static_cast<unsigned char>(Lower(c));
    return sum % kBucketCount;
}


struct EntityTable {
    // Within a bucket, of a pair that differs only in case the capital member comes first.
    std::array<std::vector<Entity>, kBucketCount> buckets;
    std::size_t count = 0;

    // A name with a capital first letter goes in front of the first entry that equals it but for
    // case; other names go to the end. Dagger, listed after dagger, is thus put ahead of it, while
    // omega, listed after Omega, is simply appended. Only the first letter is tested, so lArr
    // stays behind larr.
    void Add(Entity e)
    {
        auto& bucket = buckets[BucketOf(e.name)];
        auto at = bucket.end();
        for (auto it = bucket.begin(); it != bucket.end(); ++it)
            if (WideText::EqualsNoCaseAscii(it->name, e.name) && e.name[0] >= 'A' && e.name[0] <= 'Z') {
                at = it;
                break;
            }
        bucket.insert(at, e);
        ++count;
    }

    EntityTable()
    {
        // The position gives the code: eacute has index 73 and becomes 160 + 73 = 233. A name left
        // out or added in the middle would shift those after it.
        for (std::uint32_t i = 0; i < 96; ++i)
            Add({kLatin1Names[i], 160 + i});
        for (const Entity& e : kOtherEntities)
            Add(e);
    }
};

const EntityTable& Table()
{
    // Built on the first call; the language guarantees a single initialisation even when several
    // threads arrive here together.
    static const EntityTable table;
    return table;
}

}  // namespace

std::uint32_t FindMarkupEntity(std::string_view name) noexcept
{
    if (name.empty())
        return 0;
    const auto& bucket = Table().buckets[BucketOf(name)];
    // No entry has code point 0, so 0 can mean "no match yet" here and "not found" in the result.
    std::uint32_t folded = 0;
    for (const Entity& e : bucket) {
        if (name == e.name)
            return e.codePoint;
        // Keeps the first such match but goes on, as the exact spelling may follow: omega meets
        // Omega (937) first and then returns 969. OMEGA has no exact entry and ends with 937.
        if (folded == 0 && WideText::EqualsNoCaseAscii(name, e.name))
            folded = e.codePoint;
    }
    return folded;
}

std::size_t MarkupEntityCount() noexcept
{
    return Table().count;
}
