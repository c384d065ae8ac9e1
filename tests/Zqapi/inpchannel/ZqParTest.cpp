// The demodulator parameter value: the id table, typed access and copies by type.

#include "Zqapi/inpchannel/ZqPar.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace ZqParTestLocal {
namespace {

using namespace Zqapi;

TEST(ZqPar, TableGivesEachIdItsTypeAndTexts)
{
    struct Row {
        std::int32_t id;
        std::int32_t type;
        const char* name;
        const char* description;
    };
    // The texts are compared exactly, spaces and capitals included, so a changed name or
    // description in the table needs the same change here.
    const Row rows[] = {
        {1, ZQAPI_PAR_TYPE_INT, "DemodThreads", "Number of threads"},
        {2, ZQAPI_PAR_TYPE_INT, "LdpcMax", "LDPC maximum"},
        {3, ZQAPI_PAR_TYPE_INT, "LdpcAvg", "LDPC avg Limit"},
        {4, ZQAPI_PAR_TYPE_INT, "NumFfeTaps", "Number of ATSC Feed Forward Equalizer taps"},
        {5, ZQAPI_PAR_TYPE_INT, "NumDfeTaps", "Number of ATSC Decision Feedback Equalize taps"},
        {6, ZQAPI_PAR_TYPE_INT, "Clock sync delay", "ATSC delay for sample rate offset acquisition"},
        {7, ZQAPI_PAR_TYPE_BOOL, "EnaMerMeasurement", "Enable MER calculation"},
        {8, ZQAPI_PAR_TYPE_BOOL, "EnaQamSpecInversion", "Enable QAM spectral inversion"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const ZqParInfo* info = ZqParFind(row.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_ValueType, row.type);
        EXPECT_STREQ(info->m_Name, row.name);
        EXPECT_STREQ(info->m_Description, row.description);
        // The wide texts say the same.
        const std::u16string wide(info->m_NameW);
        // Narrowing each 16-bit unit to a char loses nothing here, because the expected names are
        // plain ASCII.
        EXPECT_EQ(std::string(wide.begin(), wide.end()), row.name);

        ZqPar p;
        ASSERT_EQ(p.SetId(row.id), ZQAPI_OK);
        EXPECT_EQ(p.m_ParId, row.id);
        EXPECT_EQ(p.m_ValueType, row.type);
    }
    // The table ends at an entry with id 0, which is why 0 can never be a parameter's id. The
    // count leaves that entry out, so a ninth parameter fails this check until it has a row above.
    const ZqParInfo* end = ZqParTable();
    while (end->m_Id != 0) ++end;
    EXPECT_EQ(end - ZqParTable(), 8);
}

TEST(ZqPar, UnknownIdLeavesAClearedParameter)
{
    ZqPar p;
    // Id, type, value, extra ids and result are first moved away from their defaults, so that the
    // failed SetId below has something to clear.
    ASSERT_EQ(p.SetId(ZQAPI_PAR_LDPC_MAX), ZQAPI_OK);
    ASSERT_EQ(p.SetValueInt(12), ZQAPI_OK);
    p.m_XtraIds[0] = 3;
    p.m_Result = ZQAPI_E_INTERNAL;
    // The ids are the table's end marker, the first number past its last entry, and a negative
    // one.
    for (std::int32_t id : {0, 9, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(p.SetId(id), ZQAPI_E_NOT_FOUND);
        EXPECT_EQ(p.m_ParId, 0);
        EXPECT_EQ(p.m_ValueType, ZQAPI_PAR_TYPE_NONE);
        EXPECT_EQ(p.m_XtraIds[0], -1);
        EXPECT_EQ(p.m_Result, ZQAPI_OK);
        std::int32_t v = 5;
        EXPECT_EQ(p.GetValueInt(v), ZQAPI_E_INVALID_TYPE);
        // A refused read leaves the caller's variable as it was.
        EXPECT_EQ(v, 5);
    }
}

TEST(ZqPar, TypedAccessFollowsTheValueType)
{
    ZqPar ldpc;
    ASSERT_EQ(ldpc.SetId(ZQAPI_PAR_LDPC_MAX), ZQAPI_OK);
    ZqPar mer;
    ASSERT_EQ(mer.SetId(ZQAPI_PAR_ENA_MER_MEASUREMENT), ZQAPI_OK);

    EXPECT_EQ(ldpc.SetValueInt(4), ZQAPI_OK);
    std::int32_t i = 0;
    EXPECT_EQ(ldpc.GetValueInt(i), ZQAPI_OK);
    EXPECT_EQ(i, 4);
    bool b = false;
    EXPECT_EQ(ldpc.GetValueBool(b), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(ldpc.SetValueBool(true), ZQAPI_E_INVALID_TYPE);

    EXPECT_EQ(mer.SetValueInt(4), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(mer.SetValueBool(true), ZQAPI_OK);
    EXPECT_EQ(mer.GetValueBool(b), ZQAPI_OK);
    EXPECT_TRUE(b);
    EXPECT_EQ(mer.GetValueInt(i), ZQAPI_E_INVALID_TYPE);

    // A double parameter takes an int converted.
    ZqPar dbl;
    // The type is set directly because none of the ids in the table has the double type.
    dbl.m_ValueType = ZQAPI_PAR_TYPE_DOUBLE;
    EXPECT_EQ(dbl.SetValueInt(-7), ZQAPI_OK);
    // An exact comparison is fine, since a double holds small whole numbers such as -7 without
    // rounding.
    EXPECT_EQ(dbl.m_Value.m_ValueDouble, -7.0);
}

TEST(ZqPar, CopiesCarryTheValueOfTheirType)
{
    ZqPar src;
    src.m_ValueType = ZQAPI_PAR_TYPE_DOUBLE;
    src.m_Value.m_ValueDouble = 2.5;
    src.m_ParId = 42;
    src.m_XtraIds[3] = 9;
    src.m_Result = ZQAPI_E_NOT_FOUND;
    // The copy constructor must take the type along with the value, or the 2.5 could not be read
    // back as a double.
    ZqPar copy(src);
    EXPECT_EQ(copy.m_ParId, 42);
    EXPECT_EQ(copy.m_XtraIds[3], 9);
    EXPECT_EQ(copy.m_Result, ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(copy.m_Value.m_ValueDouble, 2.5);

    ZqPar threads;
    ASSERT_EQ(threads.SetId(ZQAPI_PAR_DEMOD_THREADS), ZQAPI_OK);
    ASSERT_EQ(threads.SetValueInt(6), ZQAPI_OK);
    // The target held a double until now. GetValueInt succeeds only if the assignment replaces the
    // type as well as the value.
    copy = threads;
    std::int32_t v = 0;
    EXPECT_EQ(copy.GetValueInt(v), ZQAPI_OK);
    EXPECT_EQ(v, 6);
    QvTest::AssignToItself(copy);  // changes nothing
    EXPECT_EQ(copy.GetValueInt(v), ZQAPI_OK);
    EXPECT_EQ(v, 6);
}

}  // namespace
}  // namespace ZqParTestLocal
