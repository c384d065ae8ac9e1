/*
 * Checks the time stamp records that accompany media samples: their defaults, their log texts, and
 * how chains and callbacks create them. A chain hands out its own record first and makes a new one
 * for each later request. With callbacks the new record comes from the manager and names its
 * parent; without them it is a plain local record. FakeManager stands in for the manager,
 * numbering records from 1 and keeping the position each one was asked to follow.
 */
#include "filters/common/AvTimeStamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace AvTimeStampTestLocal {

namespace {

TEST(AvTimeStamp, ADefaultRecordHasNoTimesAndItsNameAndIsCreatedNow)
{
    // The clock is read before and after the record is made, so its creation time can be checked
    // as a range without waiting.
    const std::int64_t before = AvSteadyNanoseconds();
    const AvTimeStamp r;
    EXPECT_EQ(r.dts, NoTime);
    EXPECT_EQ(r.pts, NoTime);
    EXPECT_EQ(r.pcrTime, NoTime);
    // The sentinel is the smallest 64-bit value, so 0 and ordinary negative times remain valid
    // times.
    EXPECT_EQ(NoTime, std::int64_t(0x8000000000000000ull));
    EXPECT_STREQ(r.name, "MediaSample");
    EXPECT_EQ(std::strlen(r.name), 11u);  // 12 characters with the terminating zero
    EXPECT_TRUE(r.note.empty());
    EXPECT_EQ(r.parentSequence, -1);
    EXPECT_EQ(r.sequence, 0);
    EXPECT_EQ(r.mediaType, AvTimeStamp::MediaNone);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.sampleTime, 0);
    EXPECT_EQ(r.reason, AvTimeStamp::ReasonNone);
    EXPECT_GE(r.creationTime, before);
    EXPECT_LE(r.creationTime, AvSteadyNanoseconds());
}

TEST(AvTimeStamp, ReasonAndFlagTextsAsTheLogWritesThem)
{
    // Texts are compared to the letter, including the blank at the end of "ConvertFrame Failed ".
    // A value without a text, such as 200, gives an empty string, not null.
    struct {
        AvTimeStamp::TReason reason;
        const char* text;
    } reasons[] = {
        {AvTimeStamp::ReasonNone, ""},          {AvTimeStamp::Ts, "Ts"},
        {AvTimeStamp::TransferFault, "TransferFault"}, {AvTimeStamp::DroppedPuOlder, "Dropped PU Older"},
        {AvTimeStamp::ConvertFrameFailed, "ConvertFrame Failed "}, {AvTimeStamp::BlackDrame, "BlackDrame"},
        {AvTimeStamp::TReason_end, "TReason_end"}, {AvTimeStamp::TReason(200), ""},
    };
    for (const auto& c : reasons)
        EXPECT_STREQ(AvTimeStamp::ReasonText(c.reason), c.text) << int(c.reason);
    EXPECT_STREQ(AvTimeStamp::FlagText(AvTimeStamp::QueueError), "QueueError");
    EXPECT_STREQ(AvTimeStamp::FlagText(0x2000), "");
    // The unknown bit 0x4000 is left out and leaves no stray separator behind.
    EXPECT_EQ(AvTimeStamp::FlagsText(AvTimeStamp::SampleDiscontinuity | AvTimeStamp::KeyFrame | 0x4000),
              "SampleDiscontinuity|KeyFrame");
}

// Callbacks that number records the way the manager does and remember how they were asked.
struct FakeManager {
    std::int32_t next = 1;
    std::vector<std::int32_t> afterSequences;
    AvTimeStampManagerCallbacks callbacks;
    // The callback captures this, so a FakeManager must stay where it was built: a copy's callback
    // would still write to the first object.
    FakeManager()
    {
        callbacks.Create = [this](AvTimeStampPtr parent, std::int32_t after, std::int32_t, AvTimeStamp::TMediaType type) {
            afterSequences.push_back(after);
            // A child starts as a copy of its parent and so keeps the parent's media type; the
            // type argument counts only for a record without a parent.
            AvTimeStampPtr r = parent ? std::make_shared<AvTimeStamp>(*parent) : std::make_shared<AvTimeStamp>(type);
            if (parent) {
                r->parentSequence = parent->sequence;
                r->unitFirst = r->unitLast;
            }
            r->sequence = next++;
            return r;
        };
    }
};

TEST(AvTimeStampChain, WithoutCallbacksTheFirstStampIsTheChainsAndLaterOnesAreLocalRecords)
{
    AvTimeStampChain chain;
    chain.subId = 3;
    // The chain has no record yet, so this call creates one and keeps it as current. The sub id 3
    // becomes its last unit.
    const AvTimeStampPtr first = chain.NextStamp(nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, chain.current);
    EXPECT_EQ(first->mediaType, AvTimeStamp::MediaOther);
    EXPECT_EQ(first->sequence, 0);
    EXPECT_EQ(first->unitLast, 3);
    EXPECT_EQ(chain.useCount, 1);

    chain.subId = 4;
    const AvTimeStampPtr second = chain.NextStamp(nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->mediaType, AvTimeStamp::MediaOther);
    EXPECT_EQ(second->parentSequence, -1);  // a local record knows no parent
    EXPECT_EQ(second->unitFirst, 4);
    EXPECT_EQ(second->unitLast, 4);
    EXPECT_EQ(chain.useCount, 2);
    // A count of 2 shows that the second record holds no reference to the first, so a long chain
    // does not keep old records alive.
    EXPECT_EQ(first.use_count(), 2);  // the chain and `first`: the child keeps no parent
}

TEST(AvTimeStampChain, WithCallbacksChildrenFollowTheLastStampOfTheChain)
{
    FakeManager manager;
    AvTimeStampChain chain;
    // This creation asks for position 0 and takes sequence 1. The first step below hands out this
    // same record without calling Create, so the last position noted is still 0.
    chain.current = CreateAvTimeStamp(&manager.callbacks, AvTimeStamp::MediaVideo);  // sequence 1
    chain.current->unitLast = 5;
    chain.subId = 2;  // below the record's last unit: kept at 5

    struct Step {
        std::int32_t subId;
        std::int32_t sequence, parent, first, last, after;
    } steps[] = {
        {2, 1, -1, 0, 5, 0},  // the chain's own record
        {6, 2, 1, 6, 6, 1},   // child of 1, placed after 1
        {7, 3, 1, 7, 7, 2},   // child of 1, placed after 2
    };
    // The steps depend on each other. Both children have the chain's record 1 as parent, but each
    // is placed after the stamp handed out just before it, which lastSequence carries on: 1, then
    // 2.
    for (const Step& s : steps) {
        chain.subId = s.subId;
        const AvTimeStampPtr r = chain.NextStamp(&manager.callbacks);
        EXPECT_EQ(r->sequence, s.sequence);
        EXPECT_EQ(r->parentSequence, s.parent);
        EXPECT_EQ(r->unitFirst, s.first);
        EXPECT_EQ(r->unitLast, s.last);
        EXPECT_EQ(r->mediaType, AvTimeStamp::MediaVideo);
        EXPECT_EQ(chain.lastSequence, s.sequence);
        EXPECT_EQ(manager.afterSequences.back(), s.after);
    }
}

TEST(AvTimeStampCreate, WithoutCallbacksTheParentIsOnlyReleased)
{
    auto parent = std::make_shared<AvTimeStamp>(AvTimeStamp::MediaAudio);
    parent->sequence = 9;
    // The weak pointer watches the parent without keeping it alive. The parent must be moved into
    // the call, since a reference left here would stop it from expiring.
    std::weak_ptr<AvTimeStamp> watch = parent;
    const AvTimeStampPtr r = CreateAvTimeStampWithParent(nullptr, std::move(parent), 9, 1, AvTimeStamp::MediaVideo);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(r->mediaType, AvTimeStamp::MediaVideo);
    EXPECT_EQ(r->parentSequence, -1);
    EXPECT_EQ(CreateAvTimeStamp(nullptr, AvTimeStamp::MediaAudio)->mediaType, AvTimeStamp::MediaAudio);
}

TEST(AvTimeStampCallbacks, AnEmptyMemberRaisesBadFunctionCall)
{
    AvTimeStampManagerCallbacks empty;
    // The pointer is not null, so the local path for missing callbacks is not taken; calling the
    // empty std::function then throws.
    EXPECT_THROW(CreateAvTimeStamp(&empty, AvTimeStamp::MediaVideo), std::bad_function_call);
}

}  // namespace

}  // namespace AvTimeStampTestLocal
