/*
 * Models a DASH manifest as a tree of records nested by value, from the MPD through Periods,
 * AdaptationSets and Representations down to segment information. The parser fills a record with
 * its attributes, text and children and then offers it to its parent's CreateChild, so a subtree
 * is built from the leaves upward. Getters ask the XmlObject base for an attribute by name and
 * keep no typed copy, so a caller must test for kAbsent or empty text before computing with a
 * result. Members that are single objects exist even when the document had no such element, which
 * is what IsPresent tells apart.
 */
#pragma once
// The element records of an MPEG-DASH media presentation description. Every record is an
// XmlObject with a fixed element name, declared attributes with a value kind each, and the typed
// children it keeps (chosen in CreateChild by the child's element name, compared exactly). The
// records hold what the document says: no schema defaults, no inheritance between levels (the
// timeline applies those). Absent values read as empty text, all ones or false.

#include "Quillonview/foundation/XmlObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ott::Dash {

// Stands for a numeric attribute the document did not give. It is the largest 64-bit value, so
// adding to it wraps round: compare with kAbsent and pick a default first, as the template code
// does when an absent startNumber becomes 1.
inline constexpr std::uint64_t kAbsent = ~std::uint64_t{0};

// ---- URL-type elements ----------------------------------------------------------------------------

class Url : public XmlObject {
public:
    Url();
    // Lets a derived record pass its own element name and attribute declarations while keeping the
    // layout of a Url.
    Url(std::u16string elementName, XmlAttributeDecls decls);
    void CreateChild(const XmlObject&) override {}
};

// Adds no fields to Url, so it can be stored in a Url member without losing anything to slicing.
class Initialization : public Url {
public:
    Initialization();
};

class RepresentationIndex : public Url {
public:
    RepresentationIndex();
};

// The URL is the element text.
class BaseUrl : public XmlObject {
public:
    BaseUrl();
    void CreateChild(const XmlObject&) override {}
};

class SegmentUrl : public XmlObject {
public:
    SegmentUrl();
    void CreateChild(const XmlObject&) override {}
};

// One S entry of a segment timeline.
class Segment : public XmlObject {
public:
    Segment();
    void CreateChild(const XmlObject&) override {}
    // In timescale units. For an entry without t this is kAbsent, and the timeline code then
    // starts the entry where the previous one ended.
    std::uint64_t GetT() const { return GetNumberAttribute(u"t"); }
    // All ones when absent or negative (-1 converts to all ones).
    std::uint64_t GetR() const { return GetNumberAttribute(u"r"); }
};

class SegmentTimeline : public XmlObject {
public:
    SegmentTimeline();
    void CreateChild(const XmlObject& child) override;
    // Order matters: an entry's start can depend on the end of the one before it, and segment
    // numbers are counted through the whole list.
    std::vector<Segment> m_segments;
};

class SegmentBase : public XmlObject {
public:
    SegmentBase();
    void CreateChild(const XmlObject& child) override;
    // Ticks per second for the times given with it. The timeline code reads an absent or zero
    // timescale as 1, so a duration of 4 then means 4 seconds.
    std::uint64_t GetTimescale() const { return GetNumberAttribute(u"timescale"); }
    // In timescale units: the media time that falls on the start of the Period. With timescale
    // 1000 and an offset of 5000, media time 7000 plays 2 seconds into the Period.
    std::uint64_t GetPresentationTimeOffset() const { return GetNumberAttribute(u"presentationTimeOffset"); }

    Url m_initialization;
    Url m_representationIndex;

protected:
    // Protected, so that only a derived record can take another element name than the one the
    // default constructor sets.
    SegmentBase(std::u16string elementName, XmlAttributeDecls decls);
};

class MultipleSegmentBase : public SegmentBase {
public:
    MultipleSegmentBase();
    void CreateChild(const XmlObject& child) override;
    // In timescale units, one length for all segments. The timeline code uses it only when no
    // level gives a segment timeline, and refuses a template that has neither.
    std::uint64_t GetDuration() const { return GetNumberAttribute(u"duration"); }
    // Number of the first segment; the timeline code takes 1 when it is absent.
    std::uint64_t GetStartNumber() const { return GetNumberAttribute(u"startNumber"); }

    // A non-empty timeline takes precedence over the duration attribute when segments are worked
    // out.
    SegmentTimeline m_segmentTimeline;
    Url m_bitstreamSwitching;

protected:
    MultipleSegmentBase(std::u16string elementName, XmlAttributeDecls decls);
};

class SegmentTemplate : public MultipleSegmentBase {
public:
    SegmentTemplate();
    // A template rather than a finished URL: identifiers such as $Number$ or $Time$ are replaced
    // for each segment, after the text has been joined to the base URL.
    std::u16string GetMedia() const { return GetAttribute(u"media"); }
    std::u16string GetIndex() const { return GetAttribute(u"index"); }
    // Also a template, expanded with number and time set to 0. It is an attribute and separate
    // from m_initialization, which holds a child element.
    std::u16string GetInitialization() const { return GetAttribute(u"initialization"); }
};

// Keeps only its SegmentURL children.
class SegmentList : public MultipleSegmentBase {
public:
    SegmentList();
    void CreateChild(const XmlObject& child) override;
    std::vector<SegmentUrl> m_segmentUrls;
};

// ---- descriptors -----------------------------------------------------------------------------------

// schemeIdUri, value and id; child elements are not kept.
class Descriptor : public XmlObject {
public:
    Descriptor();
    // The macro below relies on the empty default: its classes pass a name and no declarations of
    // their own.
    explicit Descriptor(std::u16string elementName, XmlAttributeDecls decls = {});
    void CreateChild(const XmlObject&) override {}
};

// The # operator turns the argument into a string and ## puts the u prefix on it, so Role yields
// u"Role" as a UTF-16 literal. Class name and element name therefore cannot drift apart, and an
// element whose name is not a valid C++ identifier cannot be declared this way.
#define QV_DASH_DESCRIPTOR(Name)                       \
    class Name : public Descriptor {                   \
    public:                                            \
        Name() : Descriptor(u## #Name) {}              \
    };
// Each of these names also has an entry in the parser's element table. A descriptor added here
// without one would be parsed as a plain XmlObject instead of its own class.
QV_DASH_DESCRIPTOR(AssetIdentifier)
QV_DASH_DESCRIPTOR(Accessibility)
QV_DASH_DESCRIPTOR(Role)
QV_DASH_DESCRIPTOR(Rating)
QV_DASH_DESCRIPTOR(Viewpoint)
QV_DASH_DESCRIPTOR(FramePacking)
QV_DASH_DESCRIPTOR(AudioChannelConfiguration)
QV_DASH_DESCRIPTOR(ContentProtection)
QV_DASH_DESCRIPTOR(EssentialProperty)
QV_DASH_DESCRIPTOR(SupplementalProperty)
QV_DASH_DESCRIPTOR(InbandEventStream)
QV_DASH_DESCRIPTOR(Reporting)
#undef QV_DASH_DESCRIPTOR

// ---- adaptation sets and representations ---------------------------------------------------------

// What adaptation sets, representations and sub-representations share.
class RepresentationBase : public XmlObject {
public:
    RepresentationBase();
    void CreateChild(const XmlObject& child) override;

    std::u16string GetProfiles() const { return GetAttribute(u"profiles"); }
    std::uint64_t GetWidth() const { return GetNumberAttribute(u"width"); }
    std::uint64_t GetHeight() const { return GetNumberAttribute(u"height"); }
    std::u16string GetSar() const { return GetAttribute(u"sar"); }
    // Kept as text because DASH allows a fraction such as 30000/1001, which an integer attribute
    // could not hold.
    std::u16string GetFrameRate() const { return GetAttribute(u"frameRate"); }
    std::u16string GetAudioSamplingRate() const { return GetAttribute(u"audioSamplingRate"); }
    std::u16string GetMimeType() const { return GetAttribute(u"mimeType"); }
    std::u16string GetSegmentProfiles() const { return GetAttribute(u"segmentProfiles"); }
    std::u16string GetCodecs() const { return GetAttribute(u"codecs"); }
    std::u16string GetMaximumSapPeriod() const { return GetAttribute(u"maximumSAPPeriod"); }
    std::u16string GetStartWithSap() const { return GetAttribute(u"startWithSAP"); }
    std::u16string GetMaxPlayoutRate() const { return GetAttribute(u"maxPlayoutRate"); }
    std::uint64_t GetCodingDependency() const { return GetNumberAttribute(u"codingDependency"); }
    std::u16string GetScanType() const { return GetAttribute(u"scanType"); }
    // Replaces $Bandwidth$ when the segment and initialization URLs are built.
    std::uint64_t GetBandwidth() const { return GetNumberAttribute(u"bandwidth"); }

    std::vector<FramePacking> m_framePackings;
    std::vector<AudioChannelConfiguration> m_audioChannelConfigurations;
    std::vector<ContentProtection> m_contentProtections;
    std::vector<EssentialProperty> m_essentialProperties;
    std::vector<SupplementalProperty> m_supplementalProperties;
    std::vector<InbandEventStream> m_inbandEventStreams;

protected:
    // The derived declarations come first, the common ones follow.
    RepresentationBase(std::u16string elementName, XmlAttributeDecls decls);
};

class ContentComponent : public XmlObject {
public:
    ContentComponent();
    void CreateChild(const XmlObject&) override {}
    std::vector<Descriptor> m_accessibilities;
    std::vector<Descriptor> m_roles;
    std::vector<Descriptor> m_ratings;
    std::vector<Descriptor> m_viewpoints;
};

class SubRepresentation : public RepresentationBase {
public:
    SubRepresentation();
    void CreateChild(const XmlObject&) override {}
};

class Representation : public RepresentationBase {
public:
    Representation();
    void CreateChild(const XmlObject& child) override;

    // Text, and the key under which DashTimeline keeps its generators. Representations in
    // different Periods that share an id therefore feed one and the same segment list.
    std::u16string GetId() const { return GetAttribute(u"id"); }
    std::uint64_t GetQualityRanking() const { return GetNumberAttribute(u"qualityRanking"); }
    std::u16string GetDependencyId() const { return GetAttribute(u"dependencyId"); }
    std::u16string GetMediaStreamStructureId() const { return GetAttribute(u"mediaStreamStructureId"); }

    std::vector<BaseUrl> m_baseUrls;
    std::vector<SubRepresentation> m_subRepresentations;
    // Check with IsPresent before use. DashTimeline turns to it only when no SegmentTemplate
    // applies to the Representation.
    SegmentBase m_segmentBase;
    SegmentList m_segmentList;
    SegmentTemplate m_segmentTemplate;
};

class AdaptationSet : public RepresentationBase {
public:
    AdaptationSet();
    void CreateChild(const XmlObject& child) override;

    // A number here, while the id of a Representation is text.
    std::uint64_t GetId() const { return GetNumberAttribute(u"id"); }
    std::uint64_t GetGroup() const { return GetNumberAttribute(u"group"); }
    std::u16string GetLang() const { return GetAttribute(u"lang"); }
    std::u16string GetContentType() const { return GetAttribute(u"contentType"); }
    std::u16string GetPar() const { return GetAttribute(u"par"); }
    std::uint64_t GetMinBandwidth() const { return GetNumberAttribute(u"minBandwidth"); }
    std::uint64_t GetMaxBandwidth() const { return GetNumberAttribute(u"maxBandwidth"); }
    std::uint64_t GetMinWidth() const { return GetNumberAttribute(u"minWidth"); }
    std::uint64_t GetMaxWidth() const { return GetNumberAttribute(u"maxWidth"); }
    std::uint64_t GetMinHeight() const { return GetNumberAttribute(u"minHeight"); }
    std::uint64_t GetMaxHeight() const { return GetNumberAttribute(u"maxHeight"); }
    std::u16string GetMinFrameRate() const { return GetAttribute(u"minFrameRate"); }
    std::u16string GetMaxFrameRate() const { return GetAttribute(u"maxFrameRate"); }
    bool GetSegmentAlignment() const { return GetBoolAttribute(u"segmentAlignment"); }
    std::uint64_t GetSubsegmentAlignment() const { return GetNumberAttribute(u"subsegmentAlignment"); }
    std::uint64_t GetSubsegmentStartsWithSap() const { return GetNumberAttribute(u"subsegmentStartsWithSAP"); }
    bool GetBitstreamSwitching() const { return GetBoolAttribute(u"bitstreamSwitching"); }

    // These four lists hold the base type. The named descriptor classes add no fields, so a Role
    // stored as a Descriptor loses nothing but its static type.
    std::vector<Descriptor> m_accessibilities;
    std::vector<Descriptor> m_roles;
    std::vector<Descriptor> m_ratings;
    std::vector<Descriptor> m_viewpoints;
    std::vector<ContentComponent> m_contentComponents;
    std::vector<BaseUrl> m_baseUrls;
    SegmentBase m_segmentBase;
    SegmentList m_segmentList;
    // Supplies the template values that a Representation leaves out, and itself falls back on the
    // Period's template for what it lacks.
    SegmentTemplate m_segmentTemplate;
    std::vector<Representation> m_representations;
};

// ---- the upper levels ------------------------------------------------------------------------------

class Range : public XmlObject {
public:
    Range();
    void CreateChild(const XmlObject&) override {}
};

class Event : public XmlObject {
public:
    Event();
    void CreateChild(const XmlObject&) override {}
};

class Subset : public XmlObject {
public:
    Subset();
    void CreateChild(const XmlObject&) override {}
};

// The URL is the element text.
class Location : public XmlObject {
public:
    Location();
    void CreateChild(const XmlObject&) override {}
};

class EventStream : public XmlObject {
public:
    EventStream();
    void CreateChild(const XmlObject& child) override;
    std::vector<Event> m_events;
};

class Metrics : public XmlObject {
public:
    Metrics();
    void CreateChild(const XmlObject& child) override;
    std::vector<Descriptor> m_reportings;
    std::vector<Range> m_ranges;
};

class ProgramInformation : public XmlObject {
public:
    ProgramInformation();
    void CreateChild(const XmlObject& child) override;
    // Plain XmlObjects have no fixed element name, so the three names must be given here.
    XmlObject m_title{u"Title"};
    XmlObject m_source{u"Source"};
    XmlObject m_copyright{u"Copyright"};
};

class Period : public XmlObject {
public:
    Period();
    // Keeps AdaptationSet, BaseURL, SegmentList, SegmentTemplate, AssetIdentifier, EventStream and
    // Subset children in their members; every other child in the generic child list.
    void CreateChild(const XmlObject& child) override;

    std::u16string GetId() const { return GetAttribute(u"id"); }
    // ISO 8601 duration text such as PT30S, converted only when the timeline needs it. Empty means
    // not given, and the start is then derived from the previous Period.
    std::u16string GetStart() const { return GetAttribute(u"start"); }
    std::u16string GetDuration() const { return GetAttribute(u"duration"); }
    // Returned as text, unlike the flag of the same name on AdaptationSet. PeriodsEqual compares
    // it literally, so "true" and "1" count as different.
    std::u16string GetBitstreamSwitching() const { return GetAttribute(u"bitstreamSwitching"); }

    // Copies of the sets whose mimeType, or the mimeType of one of whose Representations,
    // contains `word` (case-sensitive), in document order.
    std::vector<AdaptationSet> GetAdaptationSets(const std::u16string& word) const;
    // Matches by substring, so a set with mimeType "video/mp4" is found. The whole set, with its
    // Representations, is copied on each call, so changes to the result do not reach the Period.
    std::vector<AdaptationSet> GetVideoAdaptationSets() const { return GetAdaptationSets(u"video"); }
    std::vector<AdaptationSet> GetAudioAdaptationSets() const { return GetAdaptationSets(u"audio"); }

    // ResolveBaseUrls uses only the first entry; further ones are kept but not tried as
    // alternatives there.
    std::vector<BaseUrl> m_baseUrls;
    SegmentList m_segmentList;
    SegmentTemplate m_segmentTemplate;
    AssetIdentifier m_assetIdentifier;
    std::vector<EventStream> m_eventStreams;
    std::vector<AdaptationSet> m_adaptationSets;
    std::vector<Subset> m_subsets;
};

class MPD : public XmlObject {
public:
    MPD();
    void CreateChild(const XmlObject& child) override;

    std::u16string GetType() const { return GetAttribute(u"type"); }
    // ISO 8601 date and time. The timeline adds it to presentation times to get the wall clock of
    // a segment.
    std::u16string GetAvailabilityStartTime() const { return GetAttribute(u"availabilityStartTime"); }
    std::u16string GetMediaPresentationDuration() const { return GetAttribute(u"mediaPresentationDuration"); }
    std::u16string GetMinimumUpdatePeriod() const { return GetAttribute(u"minimumUpdatePeriod"); }
    std::u16string GetMinBufferTime() const { return GetAttribute(u"minBufferTime"); }
    // How far back from the live edge entries stay on offer. When it is absent the timeline does
    // not trim its list by this window.
    std::u16string GetTimeShiftBufferDepth() const { return GetAttribute(u"timeShiftBufferDepth"); }
    // Exact comparison: an absent type reads as empty text and so counts as static.
    bool IsDynamic() const { return GetType() == u"dynamic"; }

    // Neighbours matter here: a Period without a start takes it from the one before, and one
    // without a duration takes it from the start of the one after.
    std::vector<Period> m_periods;
    std::vector<ProgramInformation> m_programInformation;
    // GetMpdBaseUrl resolves the first entry against the address of the manifest.
    std::vector<BaseUrl> m_baseUrls;
    std::vector<Location> m_locations;
    std::vector<Metrics> m_metrics;
    // When this MPD was parsed and taken into use (100 ns since 1970 UTC); 0 when never.
    std::int64_t m_parseTime = 0;
};

// True when an element names remote content.
bool HasXlinkHref(const XmlObject& element);

// True when the element was in the document: parsed records carry at least their declared text
// attributes, a record that was never filled has none.
bool IsPresent(const XmlObject& element);

}  // namespace Ott::Dash
