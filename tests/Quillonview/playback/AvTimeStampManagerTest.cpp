#include "Quillonview/playback/AvTimeStampManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace AvTimeStampManagerTestLocal {

namespace {

// A manager without its worker, on a clock the test moves (nanoseconds).
struct ManualManager {
    std::atomic<std::int64_t> now{1'000'000'000};
    AvTimeStampManager manager;
    explicit ManualManager(std::size_t storeLimit = AvTimeStampManager::kDefaultStoreLimit)
        : manager(AvTimeStampManager::Options{false, [this] { return now.load(); }, storeLimit})
    {
    }
};

TEST(AvTimeStampManager, IdsStartAtOneAndGrowByOneAcrossMediaAndCallers)
{
    ManualManager m;
    AvTimeStampManagerCallbacks* cb = m.manager.Callbacks();
    const AvTimeStampPtr a = CreateAvTimeStamp(cb, AvTimeStamp::MediaVideo);
    const AvTimeStampPtr b = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaAudio);
    const AvTimeStampPtr c = cb->Create(a, a->sequence, 0, AvTimeStamp::MediaOther);
    EXPECT_EQ(a->sequence, 1);
    EXPECT_EQ(b->sequence, 2);
    EXPECT_EQ(c->sequence, 3);
    EXPECT_EQ(a->mediaType, AvTimeStamp::MediaVideo);
    EXPECT_EQ(b->mediaType, AvTimeStamp::MediaAudio);
    EXPECT_EQ(a->creationTime, 1'000'000'000);  // the manager's clock
    EXPECT_EQ(m.manager.LiveCount(), 3u);
}

TEST(AvTimeStampManager, ADerivedRecordCopiesItsSourceButNotItsNameFlagsOrFirstUnit)
{
    ManualManager m;
    AvTimeStampPtr source = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    source->note = u"VidDec.Pause";
    source->flags = AvTimeStamp::KeyFrame | AvTimeStamp::SampleDiscontinuity;
    source->pts = 90000;
    source->unitFirst = 2;
    source->unitLast = 6;
    source->reason = AvTimeStamp::PES;
    m.now += 5'000'000'000;
    const AvTimeStampPtr derived = m.manager.Create(source, source->sequence, 6, AvTimeStamp::MediaAudio);
    EXPECT_EQ(derived->sequence, 2);
    EXPECT_EQ(derived->parentSequence, source->sequence);
    EXPECT_TRUE(derived->note.empty());
    EXPECT_EQ(derived->flags, 0u);
    EXPECT_EQ(derived->unitFirst, 6);
    EXPECT_EQ(derived->unitLast, 6);
    EXPECT_EQ(derived->pts, 90000);
    EXPECT_EQ(derived->reason, AvTimeStamp::PES);
    EXPECT_EQ(derived->mediaType, AvTimeStamp::MediaVideo);  // copied, the medium is not used
    EXPECT_EQ(derived->creationTime, source->creationTime);
    // The source keeps its own fields.
    EXPECT_EQ(source->note, u"VidDec.Pause");
}

TEST(AvTimeStampManager, StoreAndRetrieveHandARecordToTheNextFilter)
{
    ManualManager m;
    AvTimeStampManagerCallbacks* cb = m.manager.Callbacks();
    AvTimeStampPtr video = CreateAvTimeStamp(cb, AvTimeStamp::MediaVideo);
    AvTimeStampPtr audio = CreateAvTimeStamp(cb, AvTimeStamp::MediaAudio);
    const std::int32_t videoId = video->sequence, audioId = audio->sequence;
    AvTimeStamp* const videoRecord = video.get();
    // A record made without the manager (number 0), filed by a producer nobody reads.
    AvTimeStampPtr local = CreateAvTimeStamp(nullptr, AvTimeStamp::MediaAudio);
    AvTimeStamp* const localRecord = local.get();
    cb->Store(AvTimeStamp::kOtherStore, local);
    cb->Store(AvTimeStamp::kVideoStore, video);
    cb->Store(AvTimeStamp::kOtherStore, audio);
    EXPECT_FALSE(video);  // moved into the store
    EXPECT_EQ(m.manager.StoreSize(0), 1u);

    struct Case {
        AvTimeStamp::TStore store;
        std::int64_t key;
        bool found;
    } cases[] = {
        {AvTimeStamp::kOtherStore, videoId, false},  // the wrong store
        {AvTimeStamp::kVideoStore, videoId, true},
        {AvTimeStamp::kVideoStore, videoId, false},  // taken already
        {AvTimeStamp::kOtherStore, audioId, true},
        {AvTimeStamp::kOtherStore, 0, false},  // no number names no record, not the local one
    };
    for (const Case& c : cases) {
        const AvTimeStampPtr r = cb->Fetch(c.store, c.key, AvTimeStamp::MediaVideo);
        ASSERT_TRUE(r);
        EXPECT_NE(r.get(), localRecord) << "store " << c.store << " key " << c.key;
        EXPECT_EQ(r->sequence == c.key, c.found) << "store " << c.store << " key " << c.key;
        EXPECT_EQ((r->flags & AvTimeStamp::QueueError) != 0, !c.found);
        if (c.key == videoId && c.found) {
            EXPECT_EQ(r.get(), videoRecord);
        }
        if (!c.found) {
            EXPECT_EQ(r->mediaType, AvTimeStamp::MediaVideo);
        }
    }
}

TEST(AvTimeStampManager, AMissCutsTheStoreToItsTwentyNewestMarkedTransferFault)
{
    ManualManager m;
    std::vector<AvTimeStampPtr> kept;
    for (int i = 0; i < 25; ++i) {
        AvTimeStampPtr r = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
        kept.push_back(r);
        m.manager.Store(0, r);
    }
    const AvTimeStampPtr missing = m.manager.Retrieve(0, 9999, AvTimeStamp::MediaAudio);
    EXPECT_EQ(missing->flags, std::uint64_t(AvTimeStamp::QueueError));
    EXPECT_EQ(missing->mediaType, AvTimeStamp::MediaAudio);
    EXPECT_EQ(missing->sequence, 26);
    EXPECT_EQ(m.manager.StoreSize(0), 20u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(kept[std::size_t(i)]->reason, i < 5 ? AvTimeStamp::TransferFault : AvTimeStamp::ReasonNone) << i;
    // The survivors can still be fetched.
    EXPECT_EQ(m.manager.Retrieve(0, kept[5]->sequence, AvTimeStamp::MediaVideo), kept[5]);
}

TEST(AvTimeStampManager, StoresStayBoundedWhenNothingIsEverFetched)
{
    ManualManager m(64);
    std::weak_ptr<AvTimeStamp> oldest;
    for (int i = 0; i < 10'000; ++i) {
        AvTimeStampPtr r = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaAudio);
        if (i == 0)
            oldest = r;
        m.manager.Store(1, r);
    }
    EXPECT_EQ(m.manager.StoreSize(1), 64u);
    ASSERT_FALSE(oldest.expired());  // the live list still holds it until the worker runs
    EXPECT_EQ(oldest.lock()->reason, AvTimeStamp::TransferFault);
    m.manager.RunPass();
    // Everything the store let go of is retired; what it keeps stays live.
    EXPECT_TRUE(oldest.expired());
    EXPECT_EQ(m.manager.LiveCount(), 64u);
    // A store number outside 0 to 9 keeps nothing and gives a marked record back.
    AvTimeStampPtr stray = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    m.manager.Store(10, stray);
    EXPECT_FALSE(stray);
    EXPECT_EQ(m.manager.StoreSize(10), 0u);
    EXPECT_NE(m.manager.Retrieve(-1, 1, AvTimeStamp::MediaVideo)->flags & AvTimeStamp::QueueError, 0u);
}

TEST(AvTimeStampManager, RetiresRecordsOnlyTheManagerHoldsAndTimesOutTheOthers)
{
    ManualManager m;
    AvTimeStampPtr held = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);  // kept by a "filter"
    std::weak_ptr<AvTimeStamp> released = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    std::weak_ptr<AvTimeStamp> behind;
    {
        AvTimeStampPtr r = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
        behind = r;
    }
    struct Step {
        std::int64_t advanceNs;
        bool releaseHeld;
        std::size_t live, timedOut;
        bool heldAlive, behindAlive;
    } steps[] = {
        // The pass stops at the first record still in use and young: nothing behind it goes.
        {0, false, 3, 0, true, true},
        // 15 s exactly is not older than 15 s.
        {15'000'000'000, false, 3, 0, true, true},
        // After 15 s it moves to the timed-out list; the two records behind it are retired.
        {1, false, 0, 1, true, false},
        // Released by its holder: the next pass lets it go.
        {0, true, 0, 0, false, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        m.now += s.advanceNs;
        std::weak_ptr<AvTimeStamp> watch = held;
        if (s.releaseHeld)
            held.reset();
        m.manager.RunPass();
        EXPECT_EQ(m.manager.LiveCount(), s.live) << "step " << n;
        EXPECT_EQ(m.manager.TimedOutCount(), s.timedOut) << "step " << n;
        EXPECT_EQ(!watch.expired(), s.heldAlive) << "step " << n;
        EXPECT_EQ(!behind.expired(), s.behindAlive) << "step " << n;
        ++n;
    }
    EXPECT_TRUE(released.expired());
}

TEST(AvTimeStampManager, DerivedRecordsGoBehindTheirAnchorAndItsLaterUnits)
{
    ManualManager m;
    // Live list: 1 (held), 2 (first 5), 3 (first 1), then a child anchored at 1 with order 3 goes
    // after 1 and after 2 (first 5 > 3), before 3.
    AvTimeStampPtr one = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    AvTimeStampPtr two = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    two->unitFirst = 5;
    AvTimeStampPtr three = m.manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
    three->unitFirst = 1;
    AvTimeStampPtr child = m.manager.Create(one, 1, 3, AvTimeStamp::MediaVideo);
    // Read the order back by releasing all and retiring one at a time from the front: hold all but
    // the front so each pass retires exactly one.
    std::vector<std::pair<std::int32_t, std::weak_ptr<AvTimeStamp>>> watch = {
        {1, one}, {2, two}, {3, three}, {child->sequence, child}};
    std::vector<AvTimeStampPtr> holders = {one, two, three, child};
    one.reset(), two.reset(), three.reset(), child.reset();
    std::vector<std::int32_t> order;
    for (int round = 0; round < 4; ++round) {
        // Release holders one by one; the pass retires the front only when it is free.
        for (std::size_t i = 0; i < holders.size(); ++i) {
            if (!holders[i])
                continue;
            AvTimeStampPtr keep = holders[i];
            holders[i].reset();
            keep.reset();
            const std::size_t before = m.manager.LiveCount();
            m.manager.RunPass();
            if (m.manager.LiveCount() < before) {
                order.push_back(watch[i].first);
                break;
            }
            // Not the front: hold it again (it is still in the live list).
            holders[i] = watch[i].second.lock();
        }
    }
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 4, 3}));
}

TEST(AvTimeStampManager, TheWorkerRetiresOnItsOwnAndStopsWithTheManager)
{
    std::weak_ptr<AvTimeStamp> watch;
    {
        AvTimeStampManager manager;
        watch = manager.Create(nullptr, 0, 0, AvTimeStamp::MediaVideo);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!watch.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(watch.expired()) << "the worker did not retire an unused record";
    }
}

TEST(AvTimeStampManager, CallbacksAreSafeFromManyThreads)
{
    AvTimeStampManager manager;
    AvTimeStampManagerCallbacks* cb = manager.Callbacks();
    std::vector<std::thread> threads;
    std::atomic<int> queueErrors{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            AvTimeStampChain chain;
            for (int i = 0; i < 500; ++i) {
                chain.current.reset();
                chain.useCount = 0;
                chain.subId = i;
                AvTimeStampPtr first = chain.NextStamp(cb);
                AvTimeStampPtr second = chain.NextStamp(cb);
                const std::int64_t key = second->sequence;
                cb->Store(t % 2, second);
                if (cb->Fetch(t % 2, key, AvTimeStamp::MediaVideo)->flags & AvTimeStamp::QueueError)
                    ++queueErrors;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Two threads share each store, but every record is fetched by its own thread right after
    // it was stored, and a miss never happens.
    EXPECT_EQ(queueErrors.load(), 0);
}

}  // namespace

}  // namespace AvTimeStampManagerTestLocal
