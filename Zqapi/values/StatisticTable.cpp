#include "Zqapi/values/StatisticTable.h"

namespace Zqapi {

#define ZQ_STAT(id, type, name, description) {id, type, name, u##name, description, u##description}

const StatisticInfo StatisticTable[kStatisticCount + 1] = {
    ZQ_STAT(3, 3, "BadPckCnt", "Bad packet count"),
    ZQ_STAT(5, 3, "RfLvlChan", "Rf level channel"),
    ZQ_STAT(21, 3, "RfLvlChanQs", "Rf level channel (Quick-scan)"),
    ZQ_STAT(6, 3, "RfLvlNarrow", "Rf level narrowband"),
    ZQ_STAT(22, 3, "RfLvlNarrowQs", "Rf level narrowband (Quick-scan)"),
    ZQ_STAT(8, 3, "RS", "Reed Solomon error count"),
    ZQ_STAT(9, 3, "TempTuner", "Temperature tuner"),
    ZQ_STAT(7, 3, "RfLvlUncalib", "Rf Level uncalibrated (dBmv)"),
    ZQ_STAT(266, 3, "RfLvlUncalibDbm", "Rf Level uncalibrated (dBm)"),
    ZQ_STAT(517, 1, "SpectrumInv", "Spectrum inverted"),
    ZQ_STAT(267, 2, "FreqShift", "Frequency shift Hz"),
    ZQ_STAT(268, 2, "SampRateOffset", "Sample rate offset (ppm)"),
    ZQ_STAT(10, 3, "RelockCnt", "Receiver re-lock count"),
    ZQ_STAT(11, 3, "T2miOvfs", "T2-MI overflow count"),
    ZQ_STAT(31, 3, "Atsc3L1BErrCnt", "ATSC 3.0 L1-Basic CRC error count"),
    ZQ_STAT(32, 3, "Atsc3L1DErrCnt", "ATSC 3.0 L1-Detail CRC error count"),
    ZQ_STAT(12, 3, "T2L1PreErrCnt", "DVB-T2 L1-Pre error count"),
    ZQ_STAT(13, 3, "T2L1PostErrCnt", "DVB-T2 L1-Post error count"),
    ZQ_STAT(14, 3, "C2L1HdrErrCnt", "DVB-C2 L1 preamble header count"),
    ZQ_STAT(15, 3, "C2L1Part2ErrCnt", "DVB-C2 L1-Part 2 error count"),
    ZQ_STAT(16, 3, "C2DSliceDiscCnt", "DVB-C2 Data slice discontinuity count"),
    ZQ_STAT(23, 3, "TempEncoder", "Temperature encoder"),
    ZQ_STAT(24, 3, "VideoStatus", "Input video status"),
    ZQ_STAT(25, 3, "VidFramesCapt", "Video frames captured"),
    ZQ_STAT(26, 3, "VidFramesEnc", "Video frames encoded"),
    ZQ_STAT(27, 3, "VidBytesEnc", "Video bytes encoded"),
    ZQ_STAT(28, 3, "AudSamplesEnc", "Audio samples encoded"),
    ZQ_STAT(29, 3, "AudFramesEnc", "Audio frames encoded"),
    ZQ_STAT(30, 3, "MuxNumBytes", "Number of bytes muxed"),
    ZQ_STAT(1, 3, "Agc1", "First Agc value"),
    ZQ_STAT(2, 3, "Agc2", "Second Agc value"),
    ZQ_STAT(276, 3, "SyntaxErrCnt", "SDI bitstream syntax error count"),
    ZQ_STAT(277, 3, "OverflowErrCnt", "SDI kernel<>api overflow count"),
    ZQ_STAT(33, 3, "LockPerc", "Lock percentage"),
    ZQ_STAT(260, 2, "BerPreVit", "Pre-Viterbi bit error rate"),
    ZQ_STAT(258, 2, "BerPostVit", "Post-Viterbi bit error rate"),
    ZQ_STAT(259, 2, "BerPreRS", "Pre-Reed Solomon bit error rate"),
    ZQ_STAT(261, 3, "CNR", "Carrier to noise ratio"),
    ZQ_STAT(263, 3, "SNR", "Signal to noise ratio"),
    ZQ_STAT(262, 3, "MER", "Modulation error ratio"),
    ZQ_STAT(270, 2, "BerPreLDPC", "Pre-LDPC bit error rate"),
    ZQ_STAT(269, 2, "BerPreBCH", "Pre-BCH bit error rate"),
    ZQ_STAT(264, 2, "PER", "Packet error rate"),
    ZQ_STAT(257, 2, "BerPostLDPC", "Post-LDPC bit error rate"),
    ZQ_STAT(279, 2, "FerPostLDPC", "Post-LDPC frame error rate"),
    ZQ_STAT(256, 2, "BerPostBCH", "Post-BCH bit error rate"),
    ZQ_STAT(271, 3, "LinkMargin", "Link margin"),
    ZQ_STAT(272, 3, "Es/N0", "Es/N0"),
    ZQ_STAT(273, 3, "Eb/N0", "Eb/N0"),
    ZQ_STAT(278, 2, "FerPostBCH", "Post-BCH frame error rate"),
    ZQ_STAT(274, 2, "OccupiedBandwidth", "Occupied Bandwidth"),
    ZQ_STAT(275, 2, "RollOffFactor", "Roll-off factor"),
    ZQ_STAT(34, 3, "MerPlHeaders", "MER DVBS2 Pl headers"),
    ZQ_STAT(512, 1, "Lock", "General Lock"),
    ZQ_STAT(513, 1, "CarrierLock", "Carrier lock"),
    ZQ_STAT(515, 1, "PacketLock", "Packet lock"),
    ZQ_STAT(514, 1, "FECLock", "FEC lock"),
    ZQ_STAT(516, 1, "VitLock", "Viterbi lock"),
    ZQ_STAT(518, 1, "PlHeaderLock", "PL Header Lock"),
    ZQ_STAT(519, 1, "StreamLock", "Stream Locked"),
    ZQ_STAT(781, 17, "A3L1Data", "ATSC 3.0 Layer-1 data"),
    ZQ_STAT(783, 19, "A3TxIdInfo", "ATSC 3.0 transmitter identification information"),
    ZQ_STAT(776, 13, "DAB-Ensemble", "DAB Ensemble information"),
    ZQ_STAT(780, 16, "DAB-TII", "DAB transmitter identifiation information"),
    ZQ_STAT(769, 5, "DVBC2-PlpSigData", "DVB-C2 Layer-1 PLP signalling data"),
    ZQ_STAT(768, 4, "C2L1Part2", "DVB-C2 Layer-1 part2 data"),
    ZQ_STAT(784, 20, "DVBS2-Isi", "DVB-S2 Isi identifiers"),
    ZQ_STAT(785, 21, "S2IsiSig", "DVB-S2 Isi signal data"),
    ZQ_STAT(779, 15, "TPS", "DVB-T TPS information"),
    ZQ_STAT(770, 6, "T2L1Data", "DVB-T2 Layer-1 data"),
    ZQ_STAT(782, 18, "T2-TXID", "DVB-T2 transmitter identifiation information"),
    ZQ_STAT(771, 7, "ISDBT-PARS", "ISDB-T Parameter data"),
    ZQ_STAT(772, 8, "LdpcStats", "LDPC statistics"),
    ZQ_STAT(773, 9, "MaData", "Mode adaptation layer data"),
    ZQ_STAT(774, 10, "MaStats", "Mode adaptation layer statistics"),
    ZQ_STAT(775, 11, "PlpNumBlocks", "Number of FEC blocks info"),
    ZQ_STAT(778, 14, "RsStats", "Reed-Solomon decoder statistics"),
    ZQ_STAT(777, 12, "VitStats", "Viterbi decoder statistics"),
    ZQ_STAT(0, 0, "Undef.", "Undefined"),
};

#undef ZQ_STAT

const StatisticInfo* FindStatistic(std::int32_t id) noexcept
{
    for (const StatisticInfo* row = StatisticTable; row->m_Id != 0; ++row) {
        if (row->m_Id == id)
            return row;
    }
    return nullptr;
}

}  // namespace Zqapi
