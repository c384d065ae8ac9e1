/*
 * Checks the alias record and the searches that find one by address, address pair or name. An
 * alias holds a name and a list of URLs, and its first URL may contain two addresses separated by
 * a comma. The address lookups depend on that text being split and parsed, so the tests cover the
 * searches over one shared list and then the splitting, parsing and copying beneath them. Failed
 * searches must leave the caller's result as it was.
 */
#include "Quillonview/foundation/Alias.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace AliasLookupTestLocal {

namespace {

// An address that does not parse is reported as a failure at once, so a mistyped table entry is
// not mistaken for a lookup that found nothing.
IpEndpoint Endpoint(std::u16string_view text)
{
    IpEndpoint e;
    EXPECT_TRUE(IpEndpoint::Parse(text, e)) << std::string(text.begin(), text.end());
    return e;
}

// Builds an alias with several separate URL entries, as opposed to one entry containing a comma.
Alias WithUrls(std::u16string_view name, std::initializer_list<std::u16string_view> urls)
{
    std::vector<Alias::Url> list;
    for (std::u16string_view url : urls)
        list.emplace_back(url);
    return Alias(name, list);
}

const std::vector<Alias>& Aliases()
{
    // Built on the first call and then shared read-only by the lookup tests. The order matters
    // because the first match wins: "Single again" repeats the address of "Single", and "Broken
    // second" occurs twice with different URLs. Moving an entry can change the expected results.
    static const std::vector<Alias> aliases{
        Alias(u"Single", u"udp://239.1.1.1:1234"),
        Alias(u"Pair", u"rtp://239.1.1.1:1234,rtp://239.2.2.2:1234"),
        Alias(u"Broken second", u"udp://239.3.3.3:1000,srt://239.3.3.4:1000"),
        Alias(u"Source specific", u"udp://10.0.0.5@239.4.4.4:5000"),
        Alias(u"Single again", u"  UDP://239.1.1.1:1234  "),
        Alias(u"No URL", std::vector<Alias::Url>{}),
        Alias(u"Not an address", u"hello"),
        Alias(u"Broken second", u"udp://239.3.3.3:1000"),
    };
    return aliases;
}

// ---- lookups by address ---------------------------------------------------------------------------

TEST(AliasLookup, ByEndpoint)
{
    // An address matches an alias only if it is the alias's sole address and agrees in protocol,
    // source, group and port. Half of a pair is not enough, nor is a group address without the
    // source the alias names.
    const struct {
        std::u16string endpoint;
        const char16_t* found;  // null: none
    } cases[] = {
        {u"udp://239.1.1.1:1234", u"Single"},  // the first of two matches wins
        {u"rtp://239.1.1.1:1234", nullptr},    // only the first half of a pair
        {u"udp://239.4.4.4:5000", nullptr},    // the alias names a source address
        {u"udp://10.0.0.5@239.4.4.4:5000", u"Source specific"},
        {u"udp://239.3.3.3:1000", u"Broken second"},  // the later, single-URL alias of that name
        {u"udp://239.1.1.1:1235", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.endpoint.begin(), c.endpoint.end()));
        // Starts with a recognisable name, so a failed lookup that overwrites the result is
        // caught.
        Alias result(u"untouched", u"udp://1.2.3.4:5");
        EXPECT_EQ(FindAliasByEndpoint(Endpoint(c.endpoint), Aliases(), result), c.found != nullptr);
        if (c.found != nullptr) {
            EXPECT_EQ(result.GetName(), c.found);
        } else {
            EXPECT_EQ(result.GetName(), u"untouched");
        }
    }
    // The second half of "Broken second" does not parse: that alias is skipped, not matched.
    Alias result;
    ASSERT_TRUE(FindAliasByEndpoint(Endpoint(u"udp://239.3.3.3:1000"), Aliases(), result));
    // Both candidates carry the same name, so the URL is what shows which of them was returned.
    EXPECT_EQ(result.GetUrls().front().GetUrl(), u"udp://239.3.3.3:1000");
}

TEST(AliasLookup, ByEndpointPair)
{
    Alias result;
    EXPECT_TRUE(FindAliasByEndpointPair(Endpoint(u"rtp://239.1.1.1:1234"), Endpoint(u"rtp://239.2.2.2:1234"),
                                        Aliases(), result));
    EXPECT_EQ(result.GetName(), u"Pair");

    // Both halves have to match in the given order. An alias with one address does not match a
    // pair, even when that address is passed twice.
    const struct {
        const char* name;
        std::u16string first, second;
    } misses[] = {
        {"reversed order", u"rtp://239.2.2.2:1234", u"rtp://239.1.1.1:1234"},
        {"single-URL alias", u"udp://239.1.1.1:1234", u"udp://239.1.1.1:1234"},
        {"second does not parse", u"udp://239.3.3.3:1000", u"udp://239.3.3.4:1000"},
        {"other protocol", u"udp://239.1.1.1:1234", u"udp://239.2.2.2:1234"},
    };
    for (const auto& m : misses) {
        Alias untouched(u"untouched", u"");
        EXPECT_FALSE(FindAliasByEndpointPair(Endpoint(m.first), Endpoint(m.second), Aliases(), untouched))
            << m.name;
        EXPECT_EQ(untouched.GetName(), u"untouched") << m.name;
    }
}

// ---- lookups by name --------------------------------------------------------------------------------

TEST(AliasLookup, ByNameIsExact)
{
    // A name lookup does not parse the URLs, so here the first "Broken second" is returned, while
    // the address lookup passes over it.
    Alias result;
    ASSERT_TRUE(FindAliasByName(u"Pair", Aliases(), result));
    EXPECT_EQ(result.GetUrls().front().GetUrl(), u"rtp://239.1.1.1:1234,rtp://239.2.2.2:1234");
    ASSERT_TRUE(FindAliasByName(u"Broken second", Aliases(), result));
    EXPECT_EQ(result.GetUrls().front().GetUrl(), u"udp://239.3.3.3:1000,srt://239.3.3.4:1000")
        << "the first of two aliases with the same name";

    // The names differ from "Pair" by case, a trailing blank, a missing letter and being empty;
    // none of them may match.
    for (const std::u16string name : {u"pair", u"Pair ", u"Pai", u""}) {
        Alias untouched(u"untouched", u"x");
        EXPECT_FALSE(FindAliasByName(name, Aliases(), untouched));
        EXPECT_EQ(untouched.GetName(), u"untouched");
    }
}

// ---- the alias's addresses --------------------------------------------------------------------------

TEST(Alias, SplitsItsFirstUrlAtTheFirstComma)
{
    // Only the first comma separates, so "a,b,c" gives "a" and "b,c". Blanks stay with their half,
    // and later URL entries are ignored even if they contain a comma.
    const struct {
        const char* name;
        Alias alias;
        std::u16string first, second;
    } cases[] = {
        {"single", Alias(u"a", u"udp://239.1.1.1:1"), u"udp://239.1.1.1:1", u""},
        {"pair, blanks kept", Alias(u"a", u"udp://1.1.1.1:1, udp://2.2.2.2:2"), u"udp://1.1.1.1:1",
         u" udp://2.2.2.2:2"},
        {"three parts", Alias(u"a", u"a,b,c"), u"a", u"b,c"},
        {"trailing comma", Alias(u"a", u"udp://1.1.1.1:1,"), u"udp://1.1.1.1:1", u""},
        {"no URL", Alias(u"a", std::vector<Alias::Url>{}), u"", u""},
        {"only the first entry", WithUrls(u"a", {u"first", u"second,third"}), u"first", u""},
    };
    for (const auto& c : cases) {
        // Old contents must be replaced in both outputs, with empty text where there is no URL or
        // no second half.
        std::u16string first = u"old", second = u"old";
        c.alias.SplitUrl(first, second);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
}

TEST(Alias, EndpointsOfTheFirstUrl)
{
    IpEndpoint first, second;
    // Starts as true, so the result does not depend on a value that happened to be right. The
    // later calls reuse the same variables.
    bool hasSecond = true;
    // The blank after the comma survives the split but does not stop the second address from
    // parsing.
    EXPECT_TRUE(Alias(u"a", u"udp://1.1.1.1:1, rtp://2.2.2.2:2").GetEndpoints(first, second, hasSecond));
    EXPECT_TRUE(hasSecond);
    EXPECT_EQ(first, Endpoint(u"udp://1.1.1.1:1"));
    EXPECT_EQ(second, Endpoint(u"rtp://2.2.2.2:2"));

    // Nothing follows the comma, so this counts as a single address and succeeds.
    EXPECT_TRUE(Alias(u"a", u"udp://1.1.1.1:1,").GetEndpoints(first, second, hasSecond));
    EXPECT_FALSE(hasSecond);
    EXPECT_FALSE(Alias(u"a", u"udp://1.1.1.1:1,bad").GetEndpoints(first, second, hasSecond));
    // The flag says that a second text was present, not that it parsed: with "bad" the call fails
    // but the flag is true.
    EXPECT_TRUE(hasSecond);
    EXPECT_FALSE(Alias(u"a", u"bad,udp://1.1.1.1:1").GetEndpoints(first, second, hasSecond));
    EXPECT_FALSE(Alias(u"a", std::vector<Alias::Url>{}).GetEndpoints(first, second, hasSecond));
    EXPECT_FALSE(hasSecond);
}

// ---- the record ---------------------------------------------------------------------------------------

TEST(Alias, RecordCopiesNamesAndUrls)
{
    const Alias empty;
    EXPECT_EQ(empty.GetName(), u"");
    // A default alias already has its name attribute, although the name is empty.
    EXPECT_TRUE(empty.HasAttribute(u"name"));
    EXPECT_TRUE(empty.GetUrls().empty());
    // The constructor trims white space around the URL.
    EXPECT_EQ(Alias::Url(u" \t udp://1.1.1.1:1 \r\n").GetUrl(), u"udp://1.1.1.1:1");

    Alias source = WithUrls(u"Studio", {u"udp://1.1.1.1:1", u"udp://2.2.2.2:2"});
    source.SetTextAttribute(u"comment", u"kept");
    Alias copy;
    copy = source;
    EXPECT_EQ(copy.GetName(), u"Studio");
    EXPECT_EQ(copy.GetAttribute(u"comment"), u"kept");
    ASSERT_EQ(copy.GetUrls().size(), 2u);
    EXPECT_EQ(copy.GetUrls()[1].GetUrl(), u"udp://2.2.2.2:2");
    // Assignment to itself must keep both URLs; an assignment that cleared its list before copying
    // would lose them.
    Alias& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetUrls().size(), 2u);

    // Written as one "name" attribute, whatever the index, and its URLs as children.
    EXPECT_EQ(copy.GetElementName(), u"FriendlyName");
    // The extra "comment" attribute can be read back by name but is not among the attributes
    // listed for writing, so the count stays 1.
    EXPECT_EQ(copy.GetAttributeCount(), 1);
    EXPECT_EQ(copy.GetAttributeName(5), u"name");
    EXPECT_EQ(copy.GetAttributeValue(0), u"Studio");
    ASSERT_EQ(copy.GetChildCount(), 2);
    EXPECT_EQ(copy.GetChild(1)->GetText(), u"udp://2.2.2.2:2");
    EXPECT_EQ(copy.GetChild(1)->GetElementName(), u"Url");
    // An index past the last child gives null, not an error.
    EXPECT_EQ(copy.GetChild(2), nullptr);
}

TEST(Alias, KeepsOnlyUrlChildren)
{
    Alias alias(u"a", std::vector<Alias::Url>{});
    // Text arriving through a child element keeps its surrounding blanks, unlike text given to the
    // Url constructor.
    XmlObject url(u"Url");
    url.text = u"  udp://1.1.1.1:1  ";
    alias.CreateChild(url);
    // Element names are compared with case, so "url" is ignored just like an unrelated element.
    alias.CreateChild(XmlObject(u"url"));
    alias.CreateChild(XmlObject(u"FriendlyName"));
    ASSERT_EQ(alias.GetUrls().size(), 1u);
    EXPECT_EQ(alias.GetUrls().front().GetUrl(), u"  udp://1.1.1.1:1  ") << "parsed text is taken as it is";
}

TEST(Alias, IdentityIsNameAndFirstUrl)
{
    // Later URLs do not take part in the comparison, whereas the case of the name does.
    EXPECT_TRUE(WithUrls(u"a", {u"u1", u"x"}) == WithUrls(u"a", {u"u1", u"y"}));
    EXPECT_FALSE(Alias(u"a", u"u1") == Alias(u"A", u"u1"));
    EXPECT_FALSE(Alias(u"a", u"u1") == Alias(u"a", u"u2"));
    // An alias without URLs is unequal even to itself, so a search based on == cannot find it. It
    // also differs from an alias of the same name whose URL is empty text.
    const Alias none(u"a", std::vector<Alias::Url>{});
    EXPECT_FALSE(none == none);
    EXPECT_FALSE(none == Alias(u"a", u""));
}

}  // namespace

}  // namespace AliasLookupTestLocal
