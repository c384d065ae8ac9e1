/*
 * Turns the flat walk of the XML parser into a tree of typed records. ParseMpdDocument loads the
 * text through a DashParser, whose ParseChildren calls itself for each nested element and gets a
 * record for each tag from MakeDashElement. A finished record is offered to its parent, so what
 * the tree keeps is decided by the parent, not here.
 */
#include "Quillonview/ott/manifest/DashParser.h"

#include "Quillonview/foundation/XmlException.h"
#include "Quillonview/ott/manifest/ManifestDocument.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace Ott::Dash {

namespace {

template <class Record>
std::unique_ptr<XmlObject> Make()
{
    // The conversion to the base pointer gives every instantiation the same signature, which lets
    // them share one table.
    return std::make_unique<Record>();
}

using Factory = std::unique_ptr<XmlObject> (*)();

const std::unordered_map<std::u16string, Factory>& ElementTable()
{
    // Built on the first call and shared afterwards; the language makes this initialization safe
    // between threads.
    static const std::unordered_map<std::u16string, Factory> table = {
        {u"Period", &Make<Period>},
        {u"EventStream", &Make<EventStream>},
        {u"Event", &Make<Event>},
        {u"AdaptationSet", &Make<AdaptationSet>},
        {u"ContentComponent", &Make<ContentComponent>},
        {u"Representation", &Make<Representation>},
        {u"SubRepresentation", &Make<SubRepresentation>},
        {u"RepresentationBase", &Make<RepresentationBase>},
        {u"Subset", &Make<Subset>},
        {u"SegmentBase", &Make<SegmentBase>},
        {u"MultipleSegmentBase", &Make<MultipleSegmentBase>},
        {u"URL", &Make<Url>},
        {u"SegmentList", &Make<SegmentList>},
        {u"SegmentURL", &Make<SegmentUrl>},
        {u"SegmentTemplate", &Make<SegmentTemplate>},
        {u"SegmentTimeline", &Make<SegmentTimeline>},
        {u"S", &Make<Segment>},
        {u"BaseURL", &Make<BaseUrl>},
        {u"ProgramInformation", &Make<ProgramInformation>},
        {u"Descriptor", &Make<Descriptor>},
        {u"Metrics", &Make<Metrics>},
        {u"Range", &Make<Range>},
        {u"AssetIdentifier", &Make<AssetIdentifier>},
        {u"Accessibility", &Make<Accessibility>},
        {u"Role", &Make<Role>},
        {u"Rating", &Make<Rating>},
        {u"Viewpoint", &Make<Viewpoint>},
        {u"FramePacking", &Make<FramePacking>},
        {u"AudioChannelConfiguration", &Make<AudioChannelConfiguration>},
        {u"ContentProtection", &Make<ContentProtection>},
        {u"EssentialProperty", &Make<EssentialProperty>},
        {u"SupplementalProperty", &Make<SupplementalProperty>},
        {u"InbandEventStream", &Make<InbandEventStream>},
        {u"Reporting", &Make<Reporting>},
        {u"Initialization", &Make<Initialization>},
        {u"RepresentationIndex", &Make<RepresentationIndex>},
    };
    return table;
}

}  // namespace

std::unique_ptr<XmlObject> MakeDashElement(const std::u16string& tag)
{
    const auto& table = ElementTable();
    const auto it = table.find(tag);
    if (it != table.end())
        return it->second();
    // An unknown tag still gets a record, so its subtree is walked like any other.
    return std::make_unique<XmlObject>(tag);
}

void DashParser::ParseChildren(XmlObject& parent)
{
    if (m_element == 0)
        return;
    // Tested before descending, so a hostile or broken document cannot exhaust the call stack.
    if (m_depth >= kMaxManifestDepth)
        throw XmlException("Error: XML nesting too deep");
    // A leaf returns before the depth is raised, which keeps the increment and decrement paired.
    if (!IntoElement())
        return;
    ++m_depth;
    while (FindElement()) {
        std::unique_ptr<XmlObject> element = MakeDashElement(GetTagName());
        ReadAttributes(*element);
        element->text = GetNodeData(m_element);
        ParseChildren(*element);
        // Must come last: the record is destroyed at the end of this pass, so a parent that keeps
        // it has to copy it, and anything filled in later would be missing.
        parent.CreateChild(*element);
    }
    --m_depth;
    OutOfElement();
}

MPD ParseMpdDocument(std::u16string_view text)
{
    DashParser parser;
    MPD root;
    LoadManifestDocument(parser, text, root);
    // Runs on the complete tree, so the remaining Periods become neighbours for later start and
    // duration lookups.
    std::erase_if(root.m_periods, [](const Period& period) { return HasXlinkHref(period); });
    return root;
}

}  // namespace Ott::Dash
