/*
 * Turns parsed signalling XML into information-tree lines. AddSignalingFragmentTree chooses a
 * presenter by the name of the root element, and a root it does not recognise goes to
 * AddXmlDocumentNode. The S-TSID presenters pick out the attributes and children they know and
 * leave the rest out. The bundle presenters run through WalkElement instead, which offers
 * attributes and children to handlers and gives whatever they decline a generic line, so
 * unfamiliar content of a user service description stays visible. No state is kept between calls:
 * a presenter adds its own line to the node it receives and passes that line on as the parent of
 * the next level.
 */
#include "Quillonview/atsc3/trees/SignalingPresenters.h"

#include "Quillonview/atsc3/Slt.h"
#include "Quillonview/atsc3/trees/CertificatePresenter.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/infotrees/XmlElementLines.h"

#include <exception>

namespace Atsc3Trees {
namespace {

// Fragments nested deeper than this are cut off: a hostile document cannot exhaust the stack.
constexpr int kMaxSignalingDepth = 64;
// Marks label and value together as the key of an item. It is assigned after the item has been
// built, for generic attribute lines and for generic elements that carry text.
constexpr std::int32_t kAttributeKeyMask = GenTreeItem::KeyLabel | GenTreeItem::KeyValue;

// Element name test without regard to case, used for bundle content and some root names. The
// S-TSID presenters compare element names exactly with == instead, so the two groups differ in
// what they accept.
bool NameIs(const Xml::XmlObject& element, std::u16string_view name)
{
    return EqualsNoCase(element.name, name);
}

// Upper-cases a leading ASCII letter and leaves the rest alone, so "formatId" becomes "FormatId".
// Empty names, digits and letters outside a to z come back unchanged.
std::u16string CapitaliseFirst(std::u16string_view name)
{
    std::u16string out(name);
    // The empty test has to come first, since out[0] is read right after it. The cast is needed
    // because char16_t arithmetic yields an int.
    if (!out.empty() && out[0] >= u'a' && out[0] <= u'z')
        out[0] = static_cast<char16_t>(out[0] - u'a' + u'A');
    return out;
}

// Returns the new line so that the caller can hang further lines below it. An empty value still
// produces a line; callers that want none must test first or use AddAttributeIfSet.
GenTreeNode* AddLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value = {})
{
    return node.AddChild(MakeLabelValueExtraItem(label, value, std::u16string_view{}));
}

// A line with the attribute's value, only when the value is not empty. Names are matched without
// regard to case: the S-TSID lines would be asked for "dport", "formatID" and "srcFecPayloadID"
// exactly, which the standard and every S-TSID on air write "dPort", "formatId" and
// "srcFecPayloadId", so that those lines would never show.
void AddAttributeIfSet(GenTreeNode& node, const Xml::XmlObject& element, std::u16string_view attribute,
                       std::u16string_view label)
{
    // An absent attribute and one that is present but empty both arrive here as an empty string,
    // so neither gets a line.
    const std::u16string value = GetAttributeNoCase(element, attribute);
    if (!value.empty())
        AddLine(node, label, value);
}

// Generic presenter for an element without a dedicated one: its line, then its attributes, then
// its children recursively. Callers start at depth 0 through AddSignalingElementTree.
void AddElementTree(GenTreeNode& node, const Xml::XmlObject& element, int depth)
{
    GenTreeItem item = MakeLabelValueExtraItem(CapitaliseFirst(element.name), std::u16string_view{}, std::u16string_view{});
    // An element with text becomes a "Name:" line with the text as value and both parts marked as
    // key. Without text it stays a bare heading with no colon and the item's default key mask.
    if (!element.text.empty()) {
        item = MakeLabelValueExtraItem(CapitaliseFirst(element.name) + u":", element.text, std::u16string_view{});
        item.m_keyMask = kAttributeKeyMask;
    }
    GenTreeNode* line = node.AddChild(item);
    for (const auto& attribute : element.attributes)
        AddSignalingAttributeLine(*line, attribute);
    // The test comes after the line and its attributes have been added, so an element at depth 64
    // is still shown and only its children are dropped. With the root at depth 0 that makes at
    // most 65 levels.
    if (depth >= kMaxSignalingDepth)
        return;
    for (const auto& child : element.children)
        AddElementTree(*line, child, depth + 1);
}

// ---- S-TSID ----

void AddFdtParameters(GenTreeNode& efdtLine, const Xml::XmlObject& fdt)
{
    // The group line is added before the check for children, so an element without any still shows
    // up as an empty "FDT parameters" heading.
    GenTreeNode* group = AddLine(efdtLine, u"FDT parameters");
    if (fdt.children.empty())
        return;
    // Only the first child is read, whatever its name; later children get no lines. The return
    // above keeps front() from being called on an empty container.
    const Xml::XmlObject& file = fdt.children.front();
    AddAttributeIfSet(*group, file, u"Content-Location", u"File:");
    AddAttributeIfSet(*group, file, u"TOI", u"TOI:");
    AddAttributeIfSet(*group, file, u"Content-Type", u"Content type:");
}

// Children are taken in document order, so several file templates give several lines. A template
// without text and children with other names add nothing.
void AddEfdt(GenTreeNode& flowLine, const Xml::XmlObject& efdt)
{
    GenTreeNode* group = AddLine(flowLine, u"Extended FDT");
    AddAttributeIfSet(*group, efdt, u"version", u"Version:");
    for (const auto& child : efdt.children) {
        if (child.name == u"FileTemplate") {
            if (!child.text.empty())
                AddLine(*group, u"File template:", child.text);
        } else if (child.name == u"FDTParameters" || child.name == u"FDT-Instance") {
            AddFdtParameters(*group, child);
        }
    }
}

void AddPayload(GenTreeNode& flowLine, const Xml::XmlObject& payload)
{
    GenTreeNode* group = AddLine(flowLine, u"Payload");
    AddAttributeIfSet(*group, payload, u"codePoint", u"Code point:");
    AddAttributeIfSet(*group, payload, u"formatId", u"Format ID:");
    AddAttributeIfSet(*group, payload, u"frag", u"Fragmentation:");
    // Read separately because the value is translated rather than shown as written: "0" reads
    // False and "1" reads True. Without the attribute there is no line at all, so absence is not
    // mistaken for False.
    const std::u16string order = GetAttributeNoCase(payload, u"order");
    if (!order.empty())
        group->AddChild(MakeLabelValueExtraItem(u"Ordered:", order == u"0" ? u"False" : u"True"));
    AddAttributeIfSet(*group, payload, u"srcFecPayloadId", u"FEC payload ID:");
}

// Child names are compared exactly, while the attributes are looked up without regard to case.
// Each matching child is added below the same "Source flow" line, in document order.
void AddSrcFlow(GenTreeNode& channelLine, const Xml::XmlObject& flow)
{
    GenTreeNode* group = AddLine(channelLine, u"Source flow");
    AddAttributeIfSet(*group, flow, u"rt", u"Real-time:");
    AddAttributeIfSet(*group, flow, u"minBuffSize", u"Minimun buffer size:");
    for (const auto& child : flow.children) {
        if (child.name == u"EFDT") {
            AddEfdt(*group, child);
        } else if (child.name == u"ContentInfo") {
            if (!child.text.empty())
                AddLine(*group, u"Content info:", child.text);
        } else if (child.name == u"Payload") {
            AddPayload(*group, child);
        }
    }
}

// "bw" in bit/s; a value that is no decimal 32-bit number is shown as written. Its conversion
// error would end the presentation and lose every line after it.
std::u16string BandwidthText(const std::u16string& text)
{
    // ReadStrictDecimal reports bad input by throwing, so the handler stays empty on purpose:
    // control falls through to the return of the original text. A negative number takes the same
    // way out, which also keeps it from being cast to a huge unsigned bit rate.
    try {
        const std::int32_t bps = Atsc3::ReadStrictDecimal(text);
        if (bps >= 0)
            return FormatBitrate(static_cast<std::uint64_t>(bps));
    } catch (const std::exception&) {
    }
    return text;
}

void AddLctChannel(GenTreeNode& sessionLine, const Xml::XmlObject& channel)
{
    // The TSI serves twice: as the value of the channel line, so that channels can be told apart
    // while collapsed, and as a line of its own below. When it is empty the channel line remains,
    // without a value.
    const std::u16string tsi = GetAttributeNoCase(channel, u"tsi");
    GenTreeNode* group = AddLine(sessionLine, u"LCT channel", tsi);
    if (!tsi.empty())
        AddLine(*group, u"TSI:", tsi);
    // Fetched here instead of through AddAttributeIfSet because BandwidthText has to convert the
    // value before it is shown.
    const std::u16string bw = GetAttributeNoCase(channel, u"bw");
    if (!bw.empty())
        AddLine(*group, u"Bandwidth:", BandwidthText(bw));
    AddAttributeIfSet(*group, channel, u"startTime", u"Start time:");
    AddAttributeIfSet(*group, channel, u"endTime", u"End time:");
    for (const auto& child : channel.children)
        if (child.name == u"SrcFlow")
            AddSrcFlow(*group, child);
}

// Middle level of the S-TSID tree: AddStsidTree calls this for each "RS" child, and each "LS"
// child found here goes on to AddLctChannel. Other children are passed over.
void AddRouteSession(GenTreeNode& stsidLine, const Xml::XmlObject& session)
{
    GenTreeNode* group = AddLine(stsidLine, u"ROUTE session");
    AddAttributeIfSet(*group, session, u"bsid", u"Broadcast stream ID:");
    AddAttributeIfSet(*group, session, u"sIpAddr", u"Source IP:");
    AddAttributeIfSet(*group, session, u"dIpAddr", u"Destination IP:");
    AddAttributeIfSet(*group, session, u"dPort", u"Destination port:");
    AddAttributeIfSet(*group, session, u"PLPID", u"PLP ID:");
    for (const auto& child : session.children)
        if (child.name == u"LS")
            AddLctChannel(*group, child);
}

// ---- bundle descriptions ----

// The pattern of every element presenter: the attributes known by name get their own line, all
// others a generic line; the same for the children.
using AttributeHandler = bool (*)(GenTreeNode&, const std::pair<std::u16string, std::u16string>&,
                                  const Xml::XmlObject&);
using ChildHandler = bool (*)(GenTreeNode&, const Xml::XmlObject&);

// A handler returns true when it has added the lines itself; false, or a null handler, leads to
// the generic line. It must therefore add nothing before returning false, or the item would appear
// twice. Attributes always come before children, both in document order.
void WalkElement(GenTreeNode& line, const Xml::XmlObject& element, AttributeHandler attributes, ChildHandler children)
{
    for (const auto& attribute : element.attributes)
        if (!attributes || !attributes(line, attribute, element))
            AddSignalingAttributeLine(line, attribute);
    // A declined child restarts the generic depth count at 0. Total nesting stays bounded all the
    // same, because the dedicated presenters above it go down only a fixed number of levels.
    for (const auto& child : element.children)
        if (!children || !children(line, child))
            AddSignalingElementTree(line, child);
}

// Attribute table entries: name, label.
struct NamedAttribute {
    std::u16string_view name;
    std::u16string_view label;
};

// Looks an attribute up in a small table and reports whether it added a line, which is the result
// WalkElement expects from a handler. N is deduced from the array, so a table can grow without a
// separate count. The first matching entry wins.
template <std::size_t N>
bool AddNamedAttribute(GenTreeNode& line, const std::pair<std::u16string, std::u16string>& attribute,
                       const NamedAttribute (&table)[N])
{
    for (const auto& entry : table) {
        if (EqualsNoCase(attribute.first, entry.name)) {
            AddLine(line, entry.label, attribute.second);
            return true;
        }
    }
    // False hands the attribute back to WalkElement, which then shows it under its own name.
    return false;
}

GenTreeNode* AddFirstLine(GenTreeNode& node, std::u16string_view label, std::u16string_view value = {})
{
    return AddLine(node, label, value);
}

void AddNameElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    GenTreeNode* line = AddFirstLine(node, u"Name:", element.text);
    // The table has static storage, so the lambda below can use it without a capture. That
    // matters: only a lambda without captures converts to the plain function pointer that
    // WalkElement takes. The other presenters with such a table rely on the same thing.
    static constexpr NamedAttribute kNamed[] = {{u"lang", u"Language:"}};
    WalkElement(*line, element,
                [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
                nullptr);
}

void AddServiceLanguageElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    // With both handlers null, every attribute and child gets a generic line below the heading;
    // only the heading itself is specific to this element.
    WalkElement(*AddFirstLine(node, u"Service language:", element.text), element, nullptr, nullptr);
}

void AddServiceDescriptionElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    static constexpr NamedAttribute kNamed[] = {{u"serviceDescrText", u"Description:"},
                                                {u"serviceDescrLang", u"Language:"}};
    WalkElement(*AddFirstLine(node, u"Service description"), element,
                [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
                nullptr);
}

void AddChannelElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    static constexpr NamedAttribute kNamed[] = {{u"serviceGenre", u"Service genre:"},
                                                {u"serviceIcon", u"Service icon:"}};
    WalkElement(
        *AddFirstLine(node, u"Channel"), element,
        [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
        [](GenTreeNode& l, const Xml::XmlObject& child) {
            // A child that is not a service description is declined before anything has been
            // added, so WalkElement can show it generically.
            if (!NameIs(child, u"ServiceDescription"))
                return false;
            AddServiceDescriptionElement(l, child);
            return true;
        });
}

void AddMpuComponentElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    static constexpr NamedAttribute kNamed[] = {
        {u"mmtPackageId", u"Package ID:"},
        {u"contentIdSchemeIdUri", u"Content ID scheme ID URI:"},
        {u"contentIdValue", u"Content ID value:"},
        {u"nextMMTPackageId", u"Next MMT package ID:"},
        {u"nextContentIdSchemeIdUri", u"Next content ID scheme ID URI:"},
        {u"nextContentIdValue", u"Next content ID value:"},
    };
    WalkElement(*AddFirstLine(node, u"MPU component"), element,
                [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
                nullptr);
}

void AddRouteComponentElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    static constexpr NamedAttribute kNamed[] = {
        {u"sTSIDUri", u"S-TSID URI:"},
        {u"apdUri", u"APD URI:"},
        {u"sTSIDDestinationIpAddress", u"S-TSID destination address:"},
        {u"sTSIDDestinationUdpPort", u"S-TSID destination port:"},
        {u"sTSIDSourceIpAddress", u"S-TSID source address:"},
        {u"sTSIDMajorProtocolVersion", u"S-TSID major protocol version:"},
        {u"sTSIDMinorProtocolVersion", u"S-TSID minor protocol version:"},
    };
    WalkElement(*AddFirstLine(node, u"ROUTE component"), element,
                [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
                nullptr);
}

void AddBroadbandComponentElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    static constexpr NamedAttribute kNamed[] = {{u"fullMPDUri", u"Full MPD URI:"}};
    WalkElement(*AddFirstLine(node, u"Broadband component"), element,
                [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddNamedAttribute(l, a, kNamed); },
                nullptr);
}

// Handler for attributes whose values need translating, which a name and label table cannot
// express. It is also the one handler that uses the element argument, because the meaning of a
// role number depends on the component type stored in a neighbouring attribute.
bool AddComponentInfoAttribute(GenTreeNode& line, const std::pair<std::u16string, std::u16string>& attribute,
                               const Xml::XmlObject& element)
{
    const std::u16string& name = attribute.first;
    const std::u16string& value = attribute.second;
    if (EqualsNoCase(name, u"componentType"))
        AddLine(line, u"Component type:", ComponentTypeText(value));
    else if (EqualsNoCase(name, u"componentRole"))
        AddLine(line, u"Component role:", ComponentRoleText(value, Atsc3::GetXmlAttribute(element, u"componentType")));
    else if (EqualsNoCase(name, u"componentProtectedFlag"))
        AddLine(line, u"Component protected flag:", ComponentProtectedText(value));
    else if (EqualsNoCase(name, u"componentId"))
        AddLine(line, u"Component ID:", value);
    else if (EqualsNoCase(name, u"componentName"))
        AddLine(line, u"Component name:", value);
    else
        return false;
    // Reached only when one of the branches above added a line; the final else has already
    // returned false for unknown names.
    return true;
}

void AddComponentInfoElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    WalkElement(*AddFirstLine(node, u"Component info"), element, AddComponentInfoAttribute, nullptr);
}

void AddBasePatternElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    WalkElement(*AddFirstLine(node, u"Base pattern:", element.text), element, nullptr, nullptr);
}

// Shared by the broadcast and unicast branches of AddDeliveryMethodElement, so base patterns look
// the same under both. Other children are declined and shown generically.
bool AddBasePatternChild(GenTreeNode& line, const Xml::XmlObject& child)
{
    if (!NameIs(child, u"BasePattern"))
        return false;
    AddBasePatternElement(line, child);
    return true;
}

void AddDeliveryMethodElement(GenTreeNode& node, const Xml::XmlObject& element)
{
    // Nested walk: the outer handler recognises the two app service elements, and each of them is
    // walked again with AddBasePatternChild. No attribute handler is given at either level, so
    // attributes appear as generic lines.
    WalkElement(*AddFirstLine(node, u"DeliveryMethod"), element, nullptr, [](GenTreeNode& l, const Xml::XmlObject& c) {
        if (NameIs(c, u"BroadcastAppService"))
            WalkElement(*AddFirstLine(l, u"Broadcast app service"), c, nullptr, AddBasePatternChild);
        else if (NameIs(c, u"UnicastAppService"))
            WalkElement(*AddFirstLine(l, u"Unicast app service"), c, nullptr, AddBasePatternChild);
        else
            return false;
        return true;
    });
}

// The comparison is exact, including case. Any other value depends on the bundle kind: "1" is
// shown as "1" for MMT, while for ROUTE the result is empty and the status line appears without a
// value.
std::u16string ServiceStatusText(const std::u16string& value, bool mmt)
{
    if (value == u"true")
        return u"Active";
    if (value == u"false")
        return u"Inactive";
    return mmt ? value : std::u16string();
}

// Common to both bundle kinds; the flag only affects how an unfamiliar status value is shown. It
// cannot be passed to WalkElement directly because of its bool parameter, so each caller wraps it
// in a lambda that fixes the flag.
bool AddUsdAttribute(GenTreeNode& line, const std::pair<std::u16string, std::u16string>& attribute, bool mmt)
{
    if (EqualsNoCase(attribute.first, u"serviceId")) {
        AddLine(line, u"Service ID:", attribute.second);
        return true;
    }
    if (EqualsNoCase(attribute.first, u"serviceStatus")) {
        AddLine(line, u"Service status:", ServiceStatusText(attribute.second, mmt));
        return true;
    }
    return false;
}

void AddUserServiceDescriptionMmt(GenTreeNode& node, const Xml::XmlObject& element)
{
    WalkElement(
        *AddFirstLine(node, u"User service description"), element,
        [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddUsdAttribute(l, a, true); },
        [](GenTreeNode& l, const Xml::XmlObject& c) {
            // The chain ends in false for unknown names, and each branch before it adds the
            // child's lines exactly once. A new element kind needs a branch before that else;
            // until then it appears as a generic subtree.
            if (NameIs(c, u"Name"))
                AddNameElement(l, c);
            else if (NameIs(c, u"ServiceLanguage"))
                AddServiceLanguageElement(l, c);
            else if (NameIs(c, u"ContentAdvisoryRating") || NameIs(c, u"OtherRatings"))
                AddXmlElementLines(l, c, std::u16string_view{});
            else if (NameIs(c, u"Channel"))
                AddChannelElement(l, c);
            else if (NameIs(c, u"MPUComponent"))
                AddMpuComponentElement(l, c);
            else if (NameIs(c, u"ROUTEComponent"))
                AddRouteComponentElement(l, c);
            else if (NameIs(c, u"BroadbandComponent"))
                AddBroadbandComponentElement(l, c);
            else if (NameIs(c, u"ComponentInfo"))
                AddComponentInfoElement(l, c);
            else
                return false;
            return true;
        });
}

// The ROUTE form recognises fewer children than the MMT form: names and delivery methods. Anything
// else, a "Channel" element for instance, is shown as a generic subtree here.
void AddUserServiceDescriptionRoute(GenTreeNode& node, const Xml::XmlObject& element)
{
    WalkElement(
        *AddFirstLine(node, u"User service description"), element,
        [](GenTreeNode& l, const auto& a, const Xml::XmlObject&) { return AddUsdAttribute(l, a, false); },
        [](GenTreeNode& l, const Xml::XmlObject& c) {
            if (NameIs(c, u"Name"))
                AddNameElement(l, c);
            else if (NameIs(c, u"DeliveryMethod"))
                AddDeliveryMethodElement(l, c);
            else
                return false;
            return true;
        });
}

// Adds the heading and sends each user service description to the presenter passed as a function
// pointer, the one thing besides the label in which the two bundle kinds differ. Other children of
// the root get the generic subtree.
void AddBundle(GenTreeNode& node, const Xml::XmlObject& root, std::u16string_view label,
               void (*usd)(GenTreeNode&, const Xml::XmlObject&))
{
    GenTreeNode* line = node.AddChild(MakeLabelPairItem(label, std::u16string_view{}, std::u16string_view{}));
    for (const auto& child : root.children) {
        if (NameIs(child, u"UserServiceDescription"))
            usd(*line, child);
        else
            AddSignalingElementTree(*line, child);
    }
}

}  // namespace

// Returns a copy of the first attribute, in document order, whose name matches. An empty result
// means either that there is none or that its value is empty; callers cannot tell the two apart.
std::u16string GetAttributeNoCase(const Xml::XmlObject& element, std::u16string_view name)
{
    for (const auto& [n, v] : element.attributes)
        if (EqualsNoCase(n, name))
            return v;
    return {};
}

// Generic attribute line: "version" with the value "3" becomes "Version:" and "3". Unlike
// AddAttributeIfSet it also shows an attribute with an empty value, so nothing written in the
// document is lost.
void AddSignalingAttributeLine(GenTreeNode& node, const std::pair<std::u16string, std::u16string>& attribute)
{
    GenTreeItem item = MakeLabelValueExtraItem(CapitaliseFirst(attribute.first) + u":", attribute.second,
                                               std::u16string_view{});
    item.m_keyMask = kAttributeKeyMask;
    node.AddChild(item);
}

void AddSignalingElementTree(GenTreeNode& node, const Xml::XmlObject& element)
{
    AddElementTree(node, element, 0);
}

// Returns the heading so that the caller can add more below it. Children with a name other than
// exactly "item" are skipped.
GenTreeNode* AddMetadataEnvelopeTree(GenTreeNode& node, const Xml::XmlObject& envelope)
{
    GenTreeNode* heading = node.AddChild(MakeLabelPairItem(u"Envelope", std::u16string_view{}, std::u16string_view{}));
    for (const auto& item : envelope.children) {
        if (item.name != u"item")
            continue;
        const std::u16string uri = Atsc3::GetXmlAttribute(item, u"metadataURI");
        GenTreeNode* file = AddLine(*heading, u"File:", uri);
        // The URI is repeated below the file line, whose value already shows it. These lines are
        // added without testing for an empty value, so an item always has the same three lines
        // below it.
        AddLine(*file, u"Filename:", uri);
        AddLine(*file, u"Version:", Atsc3::GetXmlAttribute(item, u"version"));
        AddLine(*file, u"Content type:", Atsc3::GetXmlAttribute(item, u"contentType"));
    }
    return heading;
}

// Top of the S-TSID tree. The returned heading exists even when the document has no "RS" element,
// so a caller can rely on having a line to add to.
GenTreeNode* AddStsidTree(GenTreeNode& node, const Xml::XmlObject& stsid)
{
    GenTreeNode* heading = node.AddChild(MakeLabelPairItem(u"S-TSID", std::u16string_view{}, std::u16string_view{}));
    AddAttributeIfSet(*heading, stsid, u"serviceId", u"Service ID:");
    for (const auto& child : stsid.children)
        if (child.name == u"RS")
            AddRouteSession(*heading, child);
    return heading;
}

void AddBundleDescriptionMmtTree(GenTreeNode& node, const Xml::XmlObject& root)
{
    AddBundle(node, root, u"Bundle Description MMT", AddUserServiceDescriptionMmt);
}

void AddBundleDescriptionRouteTree(GenTreeNode& node, const Xml::XmlObject& root)
{
    AddBundle(node, root, u"Bundle Description ROUTE", AddUserServiceDescriptionRoute);
}

// Compares the text itself rather than a parsed number, so any input has a result and nothing is
// thrown. An unlisted value is kept in the output: "3" gives "ATSC reserved (3)".
std::u16string ComponentTypeText(std::u16string_view value)
{
    if (value == u"0")
        return u"Audio";
    if (value == u"1")
        return u"Video";
    if (value == u"2")
        return u"Closed caption";
    return u"ATSC reserved (" + std::u16string(value) + u")";
}

std::u16string AudioComponentRoleText(std::int32_t number)
{
    static constexpr std::u16string_view kRoles[] = {u"Complete main", u"Music and effects", u"Dialog",
                                                    u"Commentary",    u"Visually impaired", u"Hearing impaired",
                                                    u"Voice-over"};
    // The range test protects the array access: the table has seven entries, for roles 0 to 6.
    // Role 2 gives "Dialog", 7 to 254 are reserved, and 255 or a negative number falls through to
    // "Unknown".
    if (number >= 0 && number <= 6)
        return std::u16string(kRoles[number]);
    if (number >= 7 && number <= 254)
        return u"ATSC reserved";
    return u"Unknown";
}

// The same role number reads differently for each component type: role "1" is "Music and effects"
// for type "0", reserved for type "1" and "Easy reader" for type "2".
std::u16string ComponentRoleText(std::u16string_view role, std::u16string_view type)
{
    std::int32_t r = 0;
    std::int32_t t = 0;
    // Both numbers are needed, so one try block covers them: if either text does not convert, the
    // answer is "Unknown", and the exception does not reach the tree building, where it would cut
    // off the remaining lines.
    try {
        r = Atsc3::ReadStrictDecimal(role);
        t = Atsc3::ReadStrictDecimal(type);
    } catch (const std::exception&) {
        return u"Unknown";
    }
    switch (t) {
    case 0:
        return AudioComponentRoleText(r);
    case 1:
        if (r == 0)
            return u"Primary video";
        // Role 0 was dealt with above, so this leaves 1 to 254 as reserved and everything else,
        // such as 255 or a negative number, as unknown.
        return r >= 1 && r <= 254 ? u"ATSC reserved" : u"Unknown";
    case 2:
        if (r == 0)
            return u"Normal";
        if (r == 1)
            return u"Easy reader";
        return r >= 2 && r <= 254 ? u"ATSC reserved" : u"Unknown";
    default:
        return u"Unknown";
    }
}

// Case is ignored here, so "TRUE" also reads "Encrypted". Any other text is returned as written
// rather than being forced into one of the two states.
std::u16string ComponentProtectedText(std::u16string_view value)
{
    if (EqualsNoCase(value, u"false"))
        return u"Unencrypted";
    if (EqualsNoCase(value, u"true"))
        return u"Encrypted";
    return std::u16string(value);
}

// Entry point for a whole fragment; exactly one branch runs. The bundle and envelope names match
// in any case, while "S-TSID" and "CertificationData" must match exactly, so a different spelling
// of those two ends in the generic document view.
void AddSignalingFragmentTree(GenTreeNode& node, const Xml::XmlObject& root)
{
    if (NameIs(root, u"BundleDescriptionROUTE"))
        AddBundleDescriptionRouteTree(node, root);
    else if (NameIs(root, u"BundleDescriptionMMT"))
        AddBundleDescriptionMmtTree(node, root);
    else if (NameIs(root, u"MetadataEnvelope"))
        AddMetadataEnvelopeTree(node, root);
    else if (root.name == u"S-TSID")
        AddStsidTree(node, root);
    else if (root.name == u"CertificationData")
        AddCertificationDataTree(node, root);
    else
        AddXmlDocumentNode(node, root);
}

}  // namespace Atsc3Trees
