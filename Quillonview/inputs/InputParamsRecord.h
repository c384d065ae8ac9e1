#pragma once
// The tuning record sent with WM_APP+0x1D (and, in its default state, with WM_APP+0x3E). The
// sender owns it; the input side copies what it keeps.

#include "Quillonview/inputs/PcapSelection.h"

#include <cstdint>

// The IP part: where a network stream is received.
struct IpParams {
    uint32_t destination = 0;
    uint32_t destination2 = 0;
    uint32_t source = 0;
    uint32_t source2 = 0;
    int32_t port = 0;
    int32_t port2 = 0;
    int32_t protocol = 0;
    int32_t vlanId = -1;
    int32_t vlanId2 = -1;
    int32_t ipMode = -1;          // 0 normal, 2 seamless
    int32_t atsc3InputMode = 1;   // 0 ALP, 1 ROUTE/MMT, 2 STLTP
    int32_t stltpBandwidth = -1;
    int32_t ttaFlag = 0;
    int32_t extra = 0;
};

// The RF part: what a demodulating port tunes to.
struct RfParams {
    int32_t standard = -1;
    int32_t constellation = -1;
    int64_t frequency = -1;       // Hz
    int32_t bandwidth = -1;
    int32_t isdbtSegments = -1;
    int32_t isdbtSubChannel = -1;
    int32_t symbolRate = -1;
    int32_t symbolRateAuto = 0;
    int32_t antennaPower = 0;
    int32_t isi = 0;
    int32_t plp = 0;
    int32_t spectralInversion = 1;  // 1 auto, 2 inverted, 3 not inverted
    bool rfLevelAvailable = false;  // written back by the input side
    bool merAvailable = false;      // written back by the input side
    int32_t lnbEnable = 0;
    int32_t lnbHorizontal = 0;
    int32_t lnbTone = 0;
    int32_t ttaFlag = 0;
};

struct InputParamsRecord {
    enum Kind : int32_t { kIp = 1, kRf = 2, kFile = 3, kCapture = 4 };
    int32_t kind = 0;
    IpParams ip;
    RfParams rf;
    int32_t fileValue = -1;       // the file part: the wanted rate in bit/s, below 1 for the probed one
    PcapSelection pcap;           // the capture part: the flow (and DEPI session) to replay
};
