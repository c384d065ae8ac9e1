#pragma once
// A simulated receiver port that plays an ETI-NI recording as a DAB demodulator port delivers it
// (IQ demodulator and sample-rate converter blocks, the 1.7 MHz low-pass table, locking at freqHz),
// for the tests of DAB reception in the device library and in the program.

#include "Zqapi/values/ZqDemodPars.h"
#include "platform/devices/SimCatalogue.h"

#include <cstdint>
#include <string>

namespace SimDabPortTest {

inline Platform::Devices::SimPortConfig SimDabPort(const std::string& eti, std::int64_t freqHz)
{
    constexpr int kCapAdvanced = 37, kCapIq = 203, kCapDab = 193;
    Platform::Devices::SimPortConfig dab;
    dab.m_Caps = {52, 89, 80, kCapAdvanced, kCapIq, kCapDab};
    dab.m_Io = {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}};
    dab.m_Properties = {{"MOD_FREQ_ABSMAX", 862}, {"MOD_FREQ_ABSMIN", 50}, {"MOD_FREQ_MAX", 858},
                        {"MOD_FREQ_MIN", 51},     {"REGISTERS_IQD", 1},    {"REGISTERS_SRC", 1}};
    dab.m_Tables = {{"DEMOD_LPF_SCALEFACTOR", {{1700000, 20000}}}, {"DEMOD_LPF_1700000HZ", {{0, 5}, {1, 6}}}};
    dab.m_Input.m_TsFile = eti;
    dab.m_Input.m_Baseband = true;
    dab.m_Input.m_RateBps = 16000000;
    dab.m_Input.m_Loop = true;
    dab.m_Demod.m_Present = true;
    dab.m_Demod.m_FreqHz = freqHz;
    dab.m_Demod.m_ModType = Zqapi::ZQ_MOD_IQ;
    dab.m_Demod.m_Pars = "<ZqDemodPars mod=\"15\"><Iq bw=\"1700000\"/></ZqDemodPars>";
    return dab;
}

}  // namespace SimDabPortTest
