#pragma once
// What the TS library asks of the device library: the transport-stream rate of a set of
// modulation parameters and the ISDB-T parameter record with its layer rates.
//
// Until the device library exists this is our own calculation from the published standards
// (cable QAM per J.83 annex A, DVB-S, DVB-S2 normal frames without pilots, DVB-T non-hierarchical,
// ISDB-T per the 6 MHz multiplex frame). It cannot do: DVB-S2 short frames or pilots, APSK,
// DVB-T hierarchical layers, J.83 annexes B and C, 7 and 8 MHz ISDB-T; those parameters are
// rejected with a result code, as the device library rejects what it does not know.

#include <cstdint>
#include <map>

namespace Zqapi {

// Result codes.
inline constexpr std::int32_t ZQAPI_OK = 0;
inline constexpr std::int32_t ZQAPI_E_INVALID_MODPARS = 0x1000;
inline constexpr std::int32_t ZQAPI_E_INVALID_SYMRATE = 0x1001;
inline constexpr std::int32_t ZQAPI_E_INSUF_LOAD = 0x1022;
inline constexpr std::int32_t ZQAPI_E_INVALID_TSTYPE = 0x1028;
inline constexpr std::int32_t ZQAPI_E_INVALID_RATE = 0x102A;
inline constexpr std::int32_t ZQAPI_E_NO_TSRATE = 0x1037;

// Modulation types.
inline constexpr std::int32_t kModDvbS = 0;
inline constexpr std::int32_t kModQam16 = 4;
inline constexpr std::int32_t kModQam256 = 8;
inline constexpr std::int32_t kModDvbT = 9;
inline constexpr std::int32_t kModIsdbT = 12;
inline constexpr std::int32_t kModDvbS2Qpsk = 32;
inline constexpr std::int32_t kModDvbS2Psk8 = 33;

// The rate in bit/s of 188-byte packets for the parameters; 0 on success, else a result code
// (and rate untouched). Parameter words as the device library encodes them: for QAM parameter 0
// is the J.83 annex (2 = A); for DVB-S and DVB-S2 parameter 0 is the code rate; for DVB-T
// parameter 0 is the code rate and parameter 1 the word guard | interleaver | constellation |
// mode | bandwidth; for ISDB-T parameter 0 is the ISDB-T parameter word.
std::int32_t ModParsToTsRate(std::int32_t& rate, std::int32_t type, std::int32_t par0, std::int32_t par1,
                             std::int32_t par2, std::int64_t symbolRate);

struct IsdbtLayer {
    std::int32_t segments = 0;
    std::int32_t modulation = -1;   // 0 DQPSK, 1 QPSK, 2 16-QAM, 3 64-QAM
    std::int32_t codingRate = -1;   // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
    std::int32_t timeInterleaving = 0;
    std::int32_t bitRate = 0;
};

// ISDB-T transmission parameters. The parameter word holds the total segment count in bits 0-3,
// the mode (1 to 3) in bits 4-5 and the guard interval code (0 1/32 to 3 1/4) in bits 8-9.
struct IsdbtPars {
    std::int32_t TotalSegments() const noexcept { return layers[0].segments + layers[1].segments + layers[2].segments; }
    // Brings the parameter word in line with the fields.
    void Normalise() noexcept;
    // The 204-byte TS rate and, when enabled and valid, the layer rates of 188-byte packets.
    std::int32_t ComputeRates();

    bool enabled = false;
    bool valid = false;
    std::int32_t parameterWord = 0;
    std::int32_t systemIdentifier = 0;
    std::int32_t mode = 0;
    std::int32_t guard = 0;
    std::int32_t partialReception = 0;
    std::int32_t emergencyFlag = 0;
    IsdbtLayer layers[3];
    std::map<std::int32_t, std::int32_t> pidLayers;  // PID -> layer mask (bit 0 A, 1 B, 2 C)
    std::int32_t rate = 0;
};

}  // namespace Zqapi
