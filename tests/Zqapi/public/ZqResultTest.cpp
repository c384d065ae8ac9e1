/*
 * Checks how result codes map to names, where success ends and failure begins, and the message of
 * the exception built from a code. The name table is approached from three sides: literal numbers
 * next to its gaps, the named constants, and a callback walk whose entries are looked up again by
 * code. Codes without a name share one fixed text, which also ends up inside the exception
 * message, so changing that text affects more than one test.
 */
#include "Zqapi/public/AvFifoErrors.h"
#include "Zqapi/public/ZqResult.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ZqResultTestLocal {

using namespace Zqapi;

namespace {

TEST(ZqResult, NamesAtTheEdgesAndHoles)
{
    // Pairs a gap with its neighbours: 4105 and 4107 have names while 4106 has none. A run of
    // names shifted by one place would show at such an edge.
    const std::pair<ZQAPI_RESULT, const char*> cases[] = {
        {0, "ZQAPI_OK"},
        {5, "ZQAPI_OK_OBSOLETE_FW"},
        {4096, "ZQAPI_E_ATTACHED"},
        {4105, "ZQAPI_E_INVALID_BUF"},
        {4107, "ZQAPI_E_INVALID_FLAGS"},
        {4315, "ZQAPI_E_INVALID_ENC_TYPE"},
        {4317, "ZQAPI_E_NO_ENCODER"},
        {4340, "ZQAPI_E_INVALID_FECTYPE"},
        {4342, "ZQAPI_E_INVALID_VERSION"},
        {4378, "ZQAPI_E_ALREADY_EXCL_ACCESS"},
        {4380, "ZQAPI_E_CPU_NO_AVX2"},
        {6, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4095, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4106, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4316, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4341, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4379, "??? UNKNOWN ZQAPI_RESULT ???"},
        {4381, "??? UNKNOWN ZQAPI_RESULT ???"},
        {0xFFFFFFFFu, "??? UNKNOWN ZQAPI_RESULT ???"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(ZqResultToString(code), name) << code;
}

TEST(ZqResult, ConstantsCarryTheirOwnNames)
{
    // Every constant the code uses is checked against the table, so a miscounted run shows here.
    const std::pair<ZQAPI_RESULT, const char*> cases[] = {
        {ZQAPI_E_BUF_TOO_SMALL, "ZQAPI_E_BUF_TOO_SMALL"},
        {ZQAPI_E_INVALID_MODE, "ZQAPI_E_INVALID_MODE"},
        {ZQAPI_E_INVALID_RATE, "ZQAPI_E_INVALID_RATE"},
        {ZQAPI_E_NOT_ATTACHED, "ZQAPI_E_NOT_ATTACHED"},
        {ZQAPI_E_NOT_FOUND, "ZQAPI_E_NOT_FOUND"},
        {ZQAPI_E_NOT_SUPPORTED, "ZQAPI_E_NOT_SUPPORTED"},
        {ZQAPI_E_INTERNAL, "ZQAPI_E_INTERNAL"},
        {ZQAPI_E_OUT_OF_MEM, "ZQAPI_E_OUT_OF_MEM"},
        {ZQAPI_E_INVALID_J83ANNEX, "ZQAPI_E_INVALID_J83ANNEX"},
        {ZQAPI_E_INVALID_BANDWIDTH, "ZQAPI_E_INVALID_BANDWIDTH"},
        {ZQAPI_E_INVALID_CONSTEL, "ZQAPI_E_INVALID_CONSTEL"},
        {ZQAPI_E_INVALID_GUARD, "ZQAPI_E_INVALID_GUARD"},
        {ZQAPI_E_INVALID_INTERLVNG, "ZQAPI_E_INVALID_INTERLVNG"},
        {ZQAPI_E_INVALID_TRANSMODE, "ZQAPI_E_INVALID_TRANSMODE"},
        {ZQAPI_E_INVALID_ARG, "ZQAPI_E_INVALID_ARG"},
        {ZQAPI_E_NO_LINK, "ZQAPI_E_NO_LINK"},
        {ZQAPI_E_TIMEOUT, "ZQAPI_E_TIMEOUT"},
        {ZQAPI_E_INVALID_PILOTS, "ZQAPI_E_INVALID_PILOTS"},
        {ZQAPI_E_INVALID_NUMSEGM, "ZQAPI_E_INVALID_NUMSEGM"},
        {ZQAPI_E_INVALID_SUBCH, "ZQAPI_E_INVALID_SUBCH"},
        {ZQAPI_E_INVALID_TYPE, "ZQAPI_E_INVALID_TYPE"},
        {ZQAPI_E_INVALID_MODPARS, "ZQAPI_E_INVALID_MODPARS"},
        {ZQAPI_E_INVALID_SYMRATE, "ZQAPI_E_INVALID_SYMRATE"},
        {ZQAPI_E_NOT_INITIALIZED, "ZQAPI_E_NOT_INITIALIZED"},
        {ZQAPI_E_INVALID_MODTYPE, "ZQAPI_E_INVALID_MODTYPE"},
        {ZQAPI_E_INVALID_VIDSTD, "ZQAPI_E_INVALID_VIDSTD"},
        {ZQAPI_E_NOT_IMPLEMENTED, "ZQAPI_E_NOT_IMPLEMENTED"},
        {ZQAPI_E_INVALID_T2PROFILE, "ZQAPI_E_INVALID_T2PROFILE"},
        {ZQAPI_E_INVALID_LINKSTD, "ZQAPI_E_INVALID_LINKSTD"},
        {ZQAPI_E_XML_SYNTAX, "ZQAPI_E_XML_SYNTAX"},
        {ZQAPI_E_XML_ELEM, "ZQAPI_E_XML_ELEM"},
        {ZQAPI_E_CPU_NO_AVX2, "ZQAPI_E_CPU_NO_AVX2"},
    };
    // A constant is covered here only once it has a row above, so a new one needs its own line.
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(ZqResultToString(code), name) << code;
}

TEST(ZqResult, ListHoldsEveryNamedCodeOnceInOrder)
{
    // The callback is a lambda without captures, so the vector reaches it through the void
    // pointer. The cast inside must name exactly the type whose address is passed.
    std::vector<ZqResultName> names;
    const int count = ZqForEachResultName(
        [](const ZqResultName& n, void* c) { static_cast<std::vector<ZqResultName>*>(c)->push_back(n); }, &names);
    // The total is fixed, so adding or removing a named code means changing it here and in the
    // next check.
    EXPECT_EQ(count, 287);
    ASSERT_EQ(names.size(), 287u);
    // Strictly rising codes prove both the order and the absence of duplicates.
    for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(names[i - 1].code, names[i].code);
    for (const ZqResultName& n : names)
        EXPECT_STREQ(ZqResultToString(n.code), n.name);
}

TEST(ZqResult, SuccessIsBelow4096)
{
    EXPECT_TRUE(ZqSuccess(ZQAPI_OK_TAINTED_FW));
    // 4095 has no name and still counts as success: the limit decides, not the table.
    EXPECT_TRUE(ZqSuccess(4095));
    EXPECT_TRUE(ZqFailed(ZQAPI_E_ATTACHED));
    // Needs an unsigned comparison; read as a signed 32-bit number this code would be -1 and pass
    // as success.
    EXPECT_TRUE(ZqFailed(0xFFFFFFFFu));
}

TEST(AvFifoDriverError, MessageIsContextThenBracketedName)
{
    EXPECT_STREQ(AvFifo::DriverError("opening the pipe", ZQAPI_E_NO_LINK).what(), "opening the pipe [ZQAPI_E_NO_LINK]");
    // An empty context keeps the space before the bracket, so the message starts with a blank.
    EXPECT_STREQ(AvFifo::DriverError("", ZQAPI_E_TIMEOUT).what(), " [ZQAPI_E_TIMEOUT]");
    EXPECT_STREQ(AvFifo::DriverError("x", 4106).what(), "x [??? UNKNOWN ZQAPI_RESULT ???]");
    const AvFifo::DriverError original("copy", ZQAPI_E_INTERNAL);
    // Exceptions may be copied while being thrown, so a copy has to keep the full message.
    const AvFifo::DriverError copy = original;
    EXPECT_STREQ(copy.what(), original.what());
    // Handlers that catch std::runtime_error must see the same text through the base reference.
    const std::runtime_error& base = copy;
    EXPECT_STREQ(base.what(), "copy [ZQAPI_E_INTERNAL]");
}

}  // namespace

}  // namespace ZqResultTestLocal
