/*
 * Checks a byte cursor that throws its own exception type at the end of its buffer, keeps its
 * position when it does, and treats a negative size as empty.
 */
#include "Quillonview/foundation/BytePtr.h"

#include <gtest/gtest.h>

namespace BytePtrTestLocal {

namespace {

TEST(BytePtr, ReadsBytesInOrderThenThrowsWithoutMoving)
{
    const std::uint8_t bytes[] = {0xFF, 0x4F, 0x01};
    // The array holds a third byte, so the exception must come from the given size of 2.
    BytePtr p(bytes, 2);
    EXPECT_EQ(p.ReadByte(), 0xFF);
    EXPECT_EQ(p.ReadByte(), 0x4F);
    try {
        p.ReadByte();
        FAIL() << "no exception";
    } catch (const BytePtr::OutOfRange& e) {
        EXPECT_STREQ(e.what(), "OutOfRange: BytePtr tried to read beyond its buffer.");
    }
    EXPECT_EQ(p.Position(), 2);
}

TEST(BytePtr, IsAStandardExceptionAndCopiesAsOne)
{
    BytePtr empty(nullptr, -5);
    EXPECT_EQ(empty.Size(), 0);
    try {
        empty.ReadByte();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        const auto* outOfRange = dynamic_cast<const BytePtr::OutOfRange*>(&e);
        // dynamic_cast gives null for another exception type, so this has to stop the test before
        // the dereference below.
        ASSERT_NE(outOfRange, nullptr);
        const BytePtr::OutOfRange copy = *outOfRange;
        EXPECT_STREQ(copy.what(), "OutOfRange: BytePtr tried to read beyond its buffer.");
    }
}

}  // namespace

}  // namespace BytePtrTestLocal
