/*
 * Gives capability numbers their names and their primary or subordinate rank, and answers queries
 * for card-level properties. The list of names and a few hand-written groups are merged at compile
 * time into one constant table indexed by capability number. The name lookups scan or index that
 * table, and the port probe uses its ranks and groups to decide which reported bits to keep.
 * Property queries use a separate small table of fixed values, with a general answer for
 * capability names it does not hold. The tables are constant, so the functions can be called in
 * any order.
 */
#include "Zqapi/public/CapabilityTable.h"

#include "Zqapi/public/ZqResult.h"

#include <initializer_list>

namespace Zqapi {

namespace {

struct NamedCap {
    int number;
    const char* name;
};

// 161 TX_HW8CH and 175 CM are named although the capability set's own list of names passes over
// them: this table is where capabilities get their names (the set's text form, the "CAP_" device
// properties and the name lookups all read it), so it holds, and a port reporting either bit shows
// it by name.
constexpr NamedCap kNames[] = {
    {27, "AUTOBFGEN"}, {28, "BW"}, {29, "DMATESTMODE"}, {30, "FAILSAFE"}, {31, "FRACMODE"}, {32, "GENLOCKED"},
    {33, "GENREF"}, {34, "SWS2APSK"}, {35, "ANTPWR"}, {36, "LNB"}, {37, "RX_ADV"}, {38, "RX_ADV_A3"},
    {39, "RX_ADV_BASIC"}, {40, "RX_ADV_T2"}, {41, "RX_AUTO_SPECINV"}, {42, "RX_AUTO_SYMRATE"},
    {43, "RX_MAN_SYMRATE"}, {44, "LBAND"}, {45, "VHF"}, {46, "UHF"}, {47, "FW_ASI"}, {48, "FW_SDI"},
    {49, "HDMI1_4"}, {50, "HDMI2_0"}, {51, "DISABLED"}, {52, "INPUT"}, {53, "INTINPUT"}, {54, "INTOUTPUT"},
    {55, "MONITOR"}, {56, "OUTPUT"}, {57, "SHAREDANT"}, {58, "DBLBUF"}, {59, "LOOPS2L3"}, {60, "LOOPS2TS"},
    {61, "LOOPTHR"}, {62, "ASIPOL"}, {63, "AVFIFO"}, {64, "GENREFSLAVE"}, {65, "HUFFMAN"}, {66, "IPPAIR"},
    {67, "L3MODE"}, {68, "MATRIX"}, {69, "MATRIX2"}, {70, "PTP"}, {71, "QUADLINK"}, {72, "RAWASI"},
    {73, "SDI10BNBO"}, {74, "SDITIME"}, {75, "SFP10G"}, {76, "SFP25G"}, {77, "ST2110"}, {78, "TIMESTAMP64"},
    {79, "TRPMODE"}, {80, "TS"}, {81, "TXONTIME"}, {82, "VIRTUAL"}, {83, "12GSDI"}, {84, "3GSDI"},
    {85, "6GSDI"}, {86, "ASI"}, {87, "AVENC"}, {88, "MORVIKST"}, {89, "DEMOD"}, {90, "GPSTIME"},
    {91, "HDMI"}, {92, "HDSDI"}, {93, "IFADC"}, {94, "IP"}, {95, "MOD"}, {96, "PHASENOISE"},
    {97, "RS422"}, {98, "SDIRX"}, {99, "SDI"}, {100, "SPI"}, {101, "SPISDI"}, {102, "2160P50"},
    {103, "2160P50B"}, {104, "2160P59_94"}, {105, "2160P59_94B"}, {106, "2160P60"}, {107, "2160P60B"},
    {108, "1080P50"}, {109, "1080P50B"}, {110, "1080P59_94"}, {111, "1080P59_94B"}, {112, "1080P60"},
    {113, "1080P60B"}, {114, "2160P23_98"}, {115, "2160P24"}, {116, "2160P25"}, {117, "2160P29_97"},
    {118, "2160P30"}, {119, "1080I50"}, {120, "1080I59_94"}, {121, "1080I60"}, {122, "1080P23_98"},
    {123, "1080P24"}, {124, "1080P25"}, {125, "1080P29_97"}, {126, "1080P30"}, {127, "1080PSF23_98"},
    {128, "1080PSF24"}, {129, "1080PSF25"}, {130, "1080PSF29_97"}, {131, "1080PSF30"}, {132, "720P23_98"},
    {133, "720P24"}, {134, "720P25"}, {135, "720P29_97"}, {136, "720P30"}, {137, "720P50"},
    {138, "720P59_94"}, {139, "720P60"}, {140, "525I59_94"}, {141, "625I50"}, {142, "SPI525I59_94"},
    {143, "SPI625I50"}, {144, "SCALE_12GTO3G"}, {145, "SCALE_BYPASS"}, {146, "MODHQ"}, {147, "LOWPWR"},
    {148, "TX_ATSC"}, {149, "TX_ATSC3"}, {150, "TX_CMMB"}, {151, "TX_DAB"}, {152, "TX_DRM"}, {153, "TX_DTMB"},
    {154, "TX_DVBC2"}, {155, "TX_DVBS"}, {156, "TX_DVBS2"}, {157, "TX_DVBS2X"}, {158, "TX_DVBT"},
    {159, "TX_DVBT2"}, {161, "TX_HW8CH"}, {162, "TX_IQ"}, {163, "TX_ISDBS"}, {164, "TX_ISDBS3"},
    {165, "TX_ISDBT"}, {166, "TX_ISDBTMM"}, {167, "TX_MH"}, {168, "TX_QAMA"}, {169, "TX_QAMB"},
    {170, "TX_QAMC"}, {171, "TX_SWMC"}, {172, "TX_T2MI"}, {173, "TX_T2SPLP"}, {174, "ADJLVL"}, {175, "CM"},
    {176, "CW"}, {177, "DIGIQ"}, {178, "DVBCID"}, {179, "IF"}, {180, "MUTE"}, {181, "ROLLOFF"},
    {182, "S2APSK"}, {183, "SNR"}, {184, "SNR_GAUSSIAN"}, {185, "TX_16MHZ"}, {186, "TX_SFN"},
    {187, "RFCLKEXT"}, {188, "RFCLKINT"}, {189, "RX_ATSC"}, {190, "RX_ATSC3"}, {191, "RX_ATSC3_KOREAN"},
    {192, "RX_CMMB"}, {193, "RX_DAB"}, {194, "RX_DTMB"}, {195, "RX_DVBC2"}, {196, "RX_CID"}, {197, "RX_DVBS"},
    {198, "RX_DVBS2"}, {199, "RX_DVBS2_MIS"}, {200, "RX_DVBT"}, {201, "RX_DVBT2"}, {203, "RX_IQ"},
    {204, "RX_ISDBS"}, {205, "RX_ISDBT"}, {206, "RX_ISDBT_1_3"}, {207, "RX_MH"}, {208, "RX_QAMA"},
    {209, "RX_QAMB"}, {210, "RX_QAMC"}, {211, "RX_T2MI"}, {212, "SPICLKEXT"}, {213, "SPICLKINT"},
    {214, "SPIFIXEDCLK"}, {215, "SPIDVBMODE"}, {216, "SPISER8B"}, {217, "SPISER10B"}, {218, "SPILVDS1"},
    {219, "SPILVDS2"}, {220, "SPILVTTL"}, {221, "EXTTSRATE"}, {222, "EXTRATIO"}, {223, "INTTSRATE"},
    {224, "LOCK2INP"}, {225, "TODREF_INTERNAL"}, {226, "TODREF_STEADYCLOCK"}, {227, "ENC_H264"},
    {228, "ENC_MP2V"}};

constexpr ZqCapSet Caps(std::initializer_list<int> caps)
{
    ZqCapSet set;
    for (int c : caps)
        set |= ZqCapSet(c);
    return set;
}

// Both ends are included; a first above last gives an empty set.
constexpr ZqCapSet CapRange(int first, int last)
{
    ZqCapSet set;
    for (int c = first; c <= last; ++c)
        set |= ZqCapSet(c);
    return set;
}

// Numbers that count only under a primary capability. Each of them must also appear in a group set
// in BuildTable, or ProbePortCaps could never report it.
constexpr bool IsSubValue(int n) { return (n >= 57 && n <= 61) || (n >= 102 && n <= 143); }

constexpr std::array<CapabilityInfo, kCapabilityCount> BuildTable()
{
    std::array<CapabilityInfo, kCapabilityCount> table{};
    for (const NamedCap& c : kNames) {
        // The number is the index, so the order of the rows in kNames does not matter. Numbers
        // without a row, such as 160 and 202, are not touched here, which is why the lookups test
        // m_Name for null.
        table[c.number].m_Name = c.name;
        table[c.number].m_IsPrimary = !IsSubValue(c.number);
    }
    // Groups 52 to 56 list their own number too, which changes nothing in the probe because a
    // found primary is added anyway. 58 to 61 stand under both 54 and 56, so either of those is
    // enough to keep them.
    table[52].m_SubCaps = Caps({52, 57});
    table[53].m_SubCaps = Caps({53});
    table[54].m_SubCaps = Caps({54, 58, 59, 60, 61});
    table[55].m_SubCaps = Caps({55});
    table[56].m_SubCaps = Caps({56, 58, 59, 60, 61});
    table[83].m_SubCaps = CapRange(102, 107);
    table[84].m_SubCaps = CapRange(108, 113);
    table[85].m_SubCaps = CapRange(114, 118);
    table[92].m_SubCaps = CapRange(119, 139);
    table[99].m_SubCaps = Caps({140, 141});
    table[101].m_SubCaps = Caps({142, 143});
    return table;
}

}  // namespace

// Being constinit, the table is ready before any dynamic initialisation runs, so initialisers of
// other static objects can read it. A row in kNames with a number outside the table fails to
// compile.
constinit const std::array<CapabilityInfo, kCapabilityCount> CapabilityTable = BuildTable();

// Keeps the primary capabilities among the answers, and a subordinate one only if a primary that
// lists it was answered as well. With answers 84, 108 and 119 the result is 84 and 108: 84 covers
// 108 to 113, while 119 needs 92.
ZqCapSet ProbePortCaps(const ZqCapSet& answers) noexcept
{
    ZqCapSet found;
    ZqCapSet underFound;
    for (int n = 0; n < kCapabilityCount; ++n) {
        const CapabilityInfo& info = CapabilityTable[static_cast<std::size_t>(n)];
        if (!info.m_IsPrimary || !answers.Has(n))
            continue;
        found |= ZqCapSet(n);
        underFound |= info.m_SubCaps;
    }
    // The groups say what may be present, not what is, so they are cut down to the bits actually
    // answered. This has to wait until the loop has gathered the groups of all found primaries.
    return found | (answers & underFound);
}

int CapabilityFromName(std::string_view name) noexcept
{
    for (int n = 0; n < kCapabilityCount; ++n) {
        // The null test must come first, since comparing a string_view with a null pointer is
        // undefined. Names are stored without the "CAP_" prefix: "ASI" gives 86, "CAP_ASI" gives
        // -1.
        if (CapabilityTable[n].m_Name && name == CapabilityTable[n].m_Name)
            return n;
    }
    return -1;
}

// Adds the prefix that CapabilityFromName does not accept: 86 becomes "CAP_ASI". A number out of
// range or without a name gives an empty string.
std::string CapabilityPropertyName(int cap)
{
    if (cap < 0 || cap >= kCapabilityCount || !CapabilityTable[cap].m_Name)
        return {};
    return std::string("CAP_") + CapabilityTable[cap].m_Name;
}

// The array size has to grow with each added row, since surplus initialisers do not compile.
constinit const std::array<NicProperty, 7> NicPropertyTable = {{
    {"PORT_COUNT", 1, 1, -1},
    {"REF_CLK_FREQ", 54000000, 6, -1},
    {"CAP_IP", 1, 0, 0},
    {"CAP_INTTSRATE", 1, 0, 0},
    {"CAP_TS", 1, 0, 0},
    {"CAP_TRPMODE", 1, 0, 0},
    {"CAP_TX_T2MI", 1, 0, 0},
}};

std::uint32_t QueryNicProperty(std::string_view name, std::int32_t port, std::int32_t type, std::int64_t& value)
{
    for (const NicProperty& p : NicPropertyTable) {
        // A row for another port counts as no match, so a listed "CAP_" name asked for on a
        // different port goes on to the general answer below.
        if (name != p.m_Name || port != p.m_Port)
            continue;
        // The type is checked only once name and port match; on a mismatch value is left as it
        // was.
        if (p.m_Type != type)
            return ZQAPI_E_INVALID_TYPE;
        value = p.m_Value;
        return ZQAPI_OK;
    }
    // Any other name with this prefix, known or not, reads as 0 with success, whatever type was
    // asked for. Remaining names are not found and leave value unchanged.
    if (name.starts_with("CAP_")) {
        value = 0;
        return ZQAPI_OK;
    }
    return ZQAPI_E_NOT_FOUND;
}

}  // namespace Zqapi
