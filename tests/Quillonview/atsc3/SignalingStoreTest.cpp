/*
 * Fills the signalling and stream databases by hand and checks what their lookups return. Keys
 * contain a source address, yet lookups match on destination and port, so one question can fit
 * several entries and the key order decides which one answers. The tests also pin down what
 * happens to null records, which message a missing record throws, and which descriptions a copy
 * shares and which it clones.
 */
#include "Quillonview/atsc3/SignalingStore.h"

#include "Quillonview/foundation/TextConversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace SignalingStoreTestLocal {

using namespace Atsc3;

namespace {

ServiceId Flow(std::uint8_t source, std::uint8_t group, std::uint16_t port)
{
    return ServiceId{Ipv4Address{10, 0, 0, source}, Ipv4Address{239, 0, 0, group}, port};
}

Xml::XmlObject Element(const std::u16string& name, const std::u16string& text = u"")
{
    Xml::XmlObject element;
    element.name = name;
    element.text = text;
    return element;
}

// Counts its destructions, to see which description the store let go.
struct CountedMhas : RawMhasEsInfo {
    // Keeps a pointer to the caller's counter, which must outlive the object because the
    // destructor writes to it.
    explicit CountedMhas(int* destroyed) : destroyed(destroyed) {}
    ~CountedMhas() override { ++*destroyed; }
    int* destroyed;
};

}  // namespace

TEST(ServiceSignalingDatabase, LookupsMatchDestinationAndPortWhateverTheSource)
{
    struct Case {
        const char* what;
        ServiceId stored;
        ServiceId asked;
        bool found;
    };
    // A key whose source is left at 0.0.0.0. It must find entries stored with a source, and be
    // found when asked with one.
    const ServiceId noSource{Ipv4Address{}, Ipv4Address{239, 0, 0, 1}, 5000};
    const Case cases[] = {
        {"same key", Flow(1, 1, 5000), Flow(1, 1, 5000), true},
        {"stored with source, asked without", Flow(1, 1, 5000), noSource, true},
        {"stored without source, asked with", noSource, Flow(9, 1, 5000), true},
        {"other group", Flow(1, 1, 5000), Flow(1, 2, 5000), false},
        {"other port", Flow(1, 1, 5000), Flow(1, 1, 5001), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new database for each case, so that no entry of an earlier case can answer.
        ServiceSignalingDatabase db;
        db.envelopes[c.stored] = Element(u"metadataEnvelope");
        db.otherTables[c.stored][u"Other"] = Element(u"Other");
        // Written straight into the map, since SetMpTable would not store a null record. The check
        // below needs just the number of entries.
        db.mpTables[c.stored][0x20] = nullptr;
        EXPECT_EQ(db.HasEnvelope(c.asked), c.found);
        EXPECT_EQ(db.GetUnknownTable(c.asked, u"Other") != nullptr, c.found);
        EXPECT_EQ(db.GetMpTables(c.asked).size(), c.found ? 1u : 0u);
        EXPECT_EQ(db.GetUnknownTables(c.asked).size(), c.found ? 1u : 0u);
    }
}

TEST(ServiceSignalingDatabase, EntriesThatDifferOnlyInSourceAnswerWithTheLowestSource)
{
    ServiceSignalingDatabase db;
    db.envelopes[Flow(200, 1, 5000)] = Element(u"metadataEnvelope", u"high");
    db.envelopes[Flow(3, 1, 5000)] = Element(u"metadataEnvelope", u"low");
    db.envelopes[Flow(100, 1, 5000)] = Element(u"metadataEnvelope", u"middle");
    // Even a key that is stored exactly gets the entry with the lowest source.
    EXPECT_EQ(db.GetEnvelope(Flow(200, 1, 5000)).text, u"low");
    EXPECT_EQ(db.envelopes.size(), 3u);
}

TEST(ServiceSignalingDatabase, MissingRecordsThrowTheirMessagesAndMpTablesAreOneSharedEmptyMap)
{
    const ServiceSignalingDatabase db;
    const ServiceId id = Flow(1, 1, 5000);
    // The callables capture db and id by reference and run in the loop below, while both still
    // exist.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"No envelope for this service", [&] { db.GetEnvelope(id); }},
        {"No USBD for this service", [&] { db.GetUsbd(id); }},
        {"No S-TSID for this service", [&] { db.GetStsid(id); }},
        {"No MPD for this service", [&] { db.GetMpd(id); }},
    };
    for (const auto& [message, call] : calls) {
        try {
            call();
            ADD_FAILURE() << message << " was not thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    EXPECT_FALSE(db.HasUsbd(id) || db.HasStsid(id) || db.HasMpd(id));
    const MpTableMap& first = db.GetMpTables(id);
    EXPECT_TRUE(first.empty());
    // Two different services give the same address, so the result for a missing service is one
    // lasting empty map and the reference doesn't dangle.
    EXPECT_EQ(&first, &db.GetMpTables(Flow(2, 2, 6000)));
}

TEST(ServiceSignalingDatabase, UnknownTablesByExactNameOrByPredicateInNameOrder)
{
    ServiceSignalingDatabase db;
    const ServiceId id = Flow(1, 1, 5000);
    db.otherTables[id][u"bundleDescriptionMMT"] = Element(u"bundleDescriptionMMT");
    db.otherTables[id][u"Zeta"] = Element(u"Zeta");
    db.otherTables[id][u"Alpha"] = Element(u"Alpha");

    // Lookup by name is case-sensitive: the stored name starts with a small b.
    EXPECT_EQ(db.GetUnknownTable(id, u"BundleDescriptionMMT"), nullptr);
    const Xml::XmlObject* found = db.FindUnknownTable(id, [](const Xml::XmlObject& e) {
        return EqualsNoCase(e.name, u"BundleDescriptionMMT");
    });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, u"bundleDescriptionMMT");
    // Ascending name order: "Alpha" passes first.
    EXPECT_EQ(db.FindUnknownTable(id, [](const Xml::XmlObject&) { return true; })->name, u"Alpha");
    const auto all = db.GetUnknownTables(id);
    // Names sort by character code, so capitals come before small letters: Alpha, Zeta,
    // bundleDescriptionMMT.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, u"Alpha");
    EXPECT_EQ(all[2].name, u"bundleDescriptionMMT");
    // The empty predicate throws when it is called for the first table. The service in the next
    // line has no tables, so nothing is called and the result is null.
    EXPECT_THROW(db.FindUnknownTable(id, nullptr), std::bad_function_call);
    EXPECT_EQ(db.FindUnknownTable(Flow(1, 9, 5000), nullptr), nullptr);
}

TEST(ServiceSignalingDatabase, SetAndClear)
{
    ServiceSignalingDatabase db;
    const ServiceId id = Flow(1, 1, 5000);
    db.SetMpTable(id, 0x20, nullptr);  // a null record is not stored
    EXPECT_TRUE(db.GetMpTables(id).empty());
    db.envelopes[id] = Element(u"metadataEnvelope");
    db.otherTables[id][u"A"] = Element(u"A");
    db.Clear();
    EXPECT_FALSE(db.HasEnvelope(id));
    EXPECT_TRUE(db.GetUnknownTables(id).empty());
}

TEST(StreamDatabase, ReplacingAnMpegHDescriptionDestroysTheOldOneAndCopiesCloneIt)
{
    // Declared before the database, so it is destroyed after it and the destructors still have a
    // valid counter to write to.
    int destroyed = 0;
    StreamDatabase db;
    const StreamKey key{Flow(1, 1, 5000), 35};
    db.SetRawMhasInfo(key, std::make_unique<CountedMhas>(&destroyed));
    EXPECT_EQ(destroyed, 0);
    db.SetRawMhasInfo(key, std::make_unique<CountedMhas>(&destroyed));
    EXPECT_EQ(destroyed, 1);
    // Unlike a null MP table, a null description is stored and counts as an entry.
    db.SetRawMhasInfo(StreamKey{Flow(1, 1, 5000), 36}, nullptr);
    EXPECT_EQ(db.mhasInfos.size(), 2u);

    const StreamDatabase copy(db);
    ASSERT_NE(copy.mhasInfos.at(key), nullptr);
    // The map holds unique pointers, so a copy needs an object of its own. The null entry stays
    // null in the copy.
    EXPECT_NE(copy.mhasInfos.at(key).get(), db.mhasInfos.at(key).get());
    EXPECT_EQ(copy.mhasInfos.at(StreamKey{Flow(1, 1, 5000), 36}), nullptr);
}

TEST(StreamDatabase, AudioLookupIgnoresTheSourceButNotTheStreamId)
{
    StreamDatabase db;
    // Shares ownership with an empty pointer, so nothing is ever deleted through it. The address
    // of db serves as an identity to compare and must not be dereferenced.
    auto info = std::shared_ptr<const AudioEsInfo>(std::shared_ptr<int>(), reinterpret_cast<const AudioEsInfo*>(&db));
    db.SetAudioInfo(StreamKey{Flow(7, 1, 5000), 36}, info);
    // Found although the source differs. The next check changes the stream id alone and finds
    // nothing.
    EXPECT_EQ(db.FindAudioInfo(StreamKey{ServiceId{Ipv4Address{}, Ipv4Address{239, 0, 0, 1}, 5000}, 36}), info);
    EXPECT_EQ(db.FindAudioInfo(StreamKey{Flow(7, 1, 5000), 35}), nullptr);
    const StreamDatabase copy(db);
    EXPECT_EQ(copy.FindAudioInfo(StreamKey{Flow(7, 1, 5000), 36}), info);  // shared, not duplicated
    db.ClearDescriptions();
    EXPECT_EQ(db.FindAudioInfo(StreamKey{Flow(7, 1, 5000), 36}), nullptr);
}

}  // namespace SignalingStoreTestLocal
