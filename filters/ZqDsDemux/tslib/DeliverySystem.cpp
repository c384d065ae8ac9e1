// Delivery-system descriptors of the NIT actual and the ISDB-T information packet: the tuning
// parameters, the nominal TS rate and the ISDB-T layer parameters.
#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

namespace ZqapiTs {

namespace {

// BCD digits, high nibble first, starting at the top of byte p[0]; -1 when a nibble is above 9.
std::int64_t Bcd(const std::uint8_t* p, std::int32_t digits)
{
    std::int64_t value = 0;
    for (std::int32_t i = 0; i < digits; ++i) {
        // Even digits come from the high nibble, odd ones from the low. An odd digit count
        // therefore leaves the last low nibble unread, which the callers use for another field.
        const std::int32_t nibble = (i % 2 == 0) ? p[i / 2] >> 4 : p[i / 2] & 0x0F;
        if (nibble > 9) {
            return -1;
        }
        value = value * 10 + nibble;
    }
    return value;
}

// Translates the descriptor's inner FEC code to the numbering shared with TerrestrialCodeRate:
// code 4 here and code 3 there both give 4. Unlisted codes give 15.
std::int32_t FecInner(std::int32_t code)
{
    switch (code) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: return 6;
    case 6: return 11;
    case 7: return 10;
    case 8: return 3;
    case 9: return 12;
    default: return 15;
    }
}

std::int32_t TerrestrialCodeRate(std::int32_t code)
{
    switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 6;
    default: return 15;
    }
}

std::uint32_t Be32(const std::uint8_t* p)
{
    // The top byte is widened first because shifting a promoted int by 24 could reach its sign
    // bit; the other three shifts fit in an int.
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

// Fills m_delivery from a cable descriptor whose payload starts at p. Fewer than 11 bytes leave
// everything untouched, since p[10] is the last byte read.
void TsInfoImpl::DecodeCableDelivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p <= 10) {
        return;
    }
    DeliverySystem& d = m_delivery;
    // Digits 03460000 become 3460000, and times 100 that is 346000000 Hz. An invalid digit makes
    // Bcd return -1, so the stored frequency is then -100.
    const std::int64_t frequency = Bcd(p, 8);
    d.frequency = frequency * 100;
    const std::int32_t outer = p[5] & 0x0F;
    d.fecOuter = outer == 1 ? 0 : outer == 2 ? 1 : 2;
    d.modulation = p[6] >= 1 && p[6] <= 5 ? 3 + p[6] : -1;
    // Seven digits fill p[7] to p[9] and the high nibble of p[10]; the low nibble is the inner FEC
    // read below. Digits 0068750 give 6875000 symbols per second.
    const std::int64_t symbols = Bcd(p + 7, 7);
    d.symbolRate = symbols * 100;
    d.fecInner = FecInner(p[10] & 0x0F);
    d.kind = 0;
    std::int32_t rate = 0;
    // Both rates change only when the calculation succeeds; otherwise they keep their earlier
    // values.
    if (Zqapi::ModParsToTsRate(rate, d.modulation, 2, -1, -1, d.symbolRate) == Zqapi::ZQAPI_OK) {
        d.rate = rate;
        m_deliveryTsRate = rate;
    }
}

void TsInfoImpl::DecodeSatelliteDelivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p <= 10) {
        return;
    }
    DeliverySystem& d = m_delivery;
    // The satellite frequency has a coarser unit than the cable one: digits 01175750 give 1175750
    // * 10000 = 11757500000 Hz. The orbital position is in tenths of a degree, so 0192 gives 19.2.
    d.frequency = Bcd(p, 8) * 10000;
    d.orbitalPosition = static_cast<double>(Bcd(p + 4, 4)) / 10.0;
    // p[6] packs five fields from the top: east flag (1 bit), polarization (2), roll-off (2),
    // modulation system (1) and modulation type (2). A clear top bit means west.
    d.west = (p[6] & 0x80) == 0;
    d.polarization = (p[6] >> 5) & 3;
    d.modulationSystem = (p[6] >> 2) & 1;
    // The roll-off bits count only when the modulation system bit is set; otherwise the fixed
    // value 2048 is used. The modulation type is also mapped differently in the two cases, so the
    // system bit must be decoded first.
    if (d.modulationSystem == 1) {
        static constexpr std::int32_t kRollOff[4] = {2048, 1792, 1536, 65280};
        d.rollOff = kRollOff[(p[6] >> 3) & 3];
        const std::int32_t type = p[6] & 3;
        d.modulation = type == 1 ? 32 : type == 2 ? 33 : -1;
    } else {
        d.rollOff = 2048;
        d.modulation = (p[6] & 3) == 1 ? 0 : -1;
    }
    d.symbolRate = Bcd(p + 7, 7) * 100;
    d.fecInner = FecInner(p[10] & 0x0F);
    d.kind = 1;
    std::int32_t rate = 0;
    if (Zqapi::ModParsToTsRate(rate, d.modulation, d.fecInner, 8, -1, d.symbolRate) == Zqapi::ZQAPI_OK) {
        d.rate = rate;
        m_deliveryTsRate = rate;
    }
}

void TsInfoImpl::DecodeTerrestrialDelivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p <= 10) {
        return;
    }
    DeliverySystem& d = m_delivery;
    // The field counts units of 10 Hz and is widened before the multiplication, because the
    // product can exceed 32 bits.
    d.frequency = static_cast<std::int64_t>(Be32(p)) * 10;
    static constexpr std::int32_t kBandwidth[8] = {4, 3, 2, 1, 15, 15, 15, 15};
    d.bandwidth = kBandwidth[p[4] >> 5];
    d.priority = (p[4] >> 4) & 1;
    // These two flags are active low: a clear bit means the feature is in use.
    d.timeSlicing = (p[4] & 0x08) == 0;
    d.mpeFec = (p[4] & 0x04) == 0;
    static constexpr std::int32_t kConstellation[4] = {0x10, 0x20, 0x30, 0xF0};
    d.constellation = kConstellation[p[5] >> 6];
    d.interleaver = (p[5] & 0x20) != 0 ? 0x1000 : 0x2000;
    d.hpCodeRate = TerrestrialCodeRate(p[5] & 7);
    d.lpCodeRate = TerrestrialCodeRate(p[6] >> 5);
    d.guard = 0x100 * (((p[6] >> 3) & 3) + 1);
    static constexpr std::int32_t kMode[4] = {0x10000, 0x30000, 0x20000, 0xF0000};
    d.transmissionMode = kMode[(p[6] >> 1) & 3];
    d.otherFrequency = (p[6] & 1) != 0;
    d.kind = 2;
    std::int32_t rate = 0;
    // Each field occupies its own hex digit, so OR joins them without overlap. Guard 0x100,
    // interleaver 0x2000, constellation 0x30, mode 0x30000 and bandwidth 4 give 0x32134.
    const std::int32_t word = d.guard | d.interleaver | d.constellation | d.transmissionMode | d.bandwidth;
    if (Zqapi::ModParsToTsRate(rate, Zqapi::kModDvbT, d.hpCodeRate, word, -1, -1) == Zqapi::ZQAPI_OK) {
        d.rate = rate;
        m_deliveryTsRate = rate;
    }
}

// Adds the S2 fields to m_delivery and leaves frequency, symbol rate and the rest as they are.
// Both optional fields are reset first, so values from an earlier descriptor do not linger.
void TsInfoImpl::DecodeS2Delivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p < 1) {
        return;
    }
    DeliverySystem& d = m_delivery;
    d.scramblingSequenceIndex = 0;
    d.inputStreamIdentifier = -1;
    std::int32_t at = 1;
    if ((p[0] & 0x80) != 0 && end - p >= 4) {
        // The index has 18 bits: the low two of p[1], then p[2] and p[3].
        d.scramblingSequenceIndex = ((p[1] & 0x03) << 16) | (p[2] << 8) | p[3];
        at = 4;
    }
    if ((p[0] & 0x40) != 0 && end - p > at) {
        d.inputStreamIdentifier = p[at];
    }
    d.s2Seen = true;
    d.kind = 1;
}

// Builds a separate T2 record and attaches it to m_delivery at the end, replacing any earlier one.
// Fewer than 5 bytes change nothing; a cell list that is cut short still keeps the cells read so
// far.
void TsInfoImpl::DecodeT2Delivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p <= 4) {
        return;
    }
    auto t2 = std::make_unique<T2DeliveryRecord>();
    t2->plpId = p[0];
    t2->t2SystemId = (p[1] << 8) | p[2];
    const std::int32_t sm = p[3] >> 6;
    t2->sisoMiso = sm == 0 ? 0 : sm == 1 ? 1 : 2;
    static constexpr std::int32_t kBandwidth[16] = {4, 3, 2, 1, 5, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    t2->bandwidth = kBandwidth[(p[3] >> 2) & 0xF];
    static constexpr std::int32_t kGuard[8] = {1, 2, 4, 6, 0, 5, 3, -1};
    t2->guardInterval = kGuard[p[4] >> 5];
    static constexpr std::int32_t kMode[8] = {1, 3, 2, 0, 4, 5, -1, -1};
    t2->transmissionMode = kMode[(p[4] >> 2) & 7];
    t2->otherFrequency = (p[4] & 0x02) != 0;
    t2->tfs = (p[4] & 0x01) != 0;
    const std::uint8_t* q = p + 5;
    // The smallest cell with a single frequency takes 7 bytes: id 2, frequency 4 and subcell loop
    // length 1.
    while (end - q > 6) {
        T2Cell& cell = t2->cells.emplace_back();
        cell.cellId = (q[0] << 8) | q[1];
        q += 2;
        if (t2->tfs) {
            const std::int32_t loop = q[0];
            ++q;
            // A loop length that runs past the descriptor is clamped to its end, so the inner
            // reads stay within the data.
            const std::uint8_t* loopEnd = end - q < loop ? end : q + loop;
            while (loopEnd - q >= 4) {
                cell.frequencies.push_back(static_cast<std::int64_t>(Be32(q)) * 10);
                q += 4;
            }
            // Continues from the declared end of the loop, not from the last entry. A length of 10
            // holds two frequencies, and the 2 spare bytes are skipped.
            q = loopEnd;
        } else {
            if (end - q < 4) {
                break;
            }
            cell.frequencies.push_back(static_cast<std::int64_t>(Be32(q)) * 10);
            q += 4;
        }
        if (end - q < 1) {
            break;
        }
        const std::int32_t subLoop = q[0];
        ++q;
        const std::uint8_t* subEnd = end - q < subLoop ? end : q + subLoop;
        while (subEnd - q >= 5) {
            cell.subcells.push_back({q[0], static_cast<std::int64_t>(Be32(q + 1)) * 10});
            q += 5;
        }
        q = subEnd;
    }
    m_delivery.t2 = std::move(t2);
    m_delivery.kind = 3;
}

void TsInfoImpl::DecodeShDelivery(const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p < 1) {
        return;
    }
    auto sh = std::make_unique<ShDeliveryRecord>();
    sh->diversityMode = p[0] >> 4;
    const std::uint8_t* q = p + 1;
    // Codes 9 and 5 share the value 5, and codes 12 to 15 collapse to 12; the rest pass through.
    auto codeRate = [](std::int32_t v) { return v > 11 ? 12 : v == 9 ? 5 : v; };
    while (end - q >= 3) {
        ShModulation m;
        m.ofdm = (q[0] & 0x80) != 0;
        m.interleaverPresence = (q[0] & 0x40) != 0;
        m.interleaverType0 = (q[0] & 0x20) == 0;
        // Two bytes are read as one 16-bit word whose layout depends on the ofdm bit. The shifts
        // below count from its low end.
        const std::uint32_t fields = (static_cast<std::uint32_t>(q[1]) << 8) | q[2];
        if (m.ofdm) {
            const std::int32_t bw = static_cast<std::int32_t>(fields >> 13);
            m.bandwidth = bw <= 4 ? bw : 5;
            m.priority = (fields >> 12) & 1;
            m.constellationAndHierarchy = (fields >> 9) & 7;
            m.codeRate = codeRate(static_cast<std::int32_t>((fields >> 5) & 0xF));
            m.guardInterval = (fields >> 3) & 3;
            m.transmissionMode = (fields >> 1) & 3;
            m.commonFrequency = fields & 1;
        } else {
            m.polarization = fields >> 14;
            m.rollOff = (fields >> 12) & 3;
            m.modulationMode = (fields >> 10) & 3;
            m.codeRate = codeRate(static_cast<std::int32_t>((fields >> 6) & 0xF));
            m.symbolRate = (fields >> 1) & 0x1F;
        }
        q += 3;
        if (m.interleaverPresence) {
            if (m.interleaverType0) {
                // common_multiplier 6, nof_late_taps 6, nof_slices 6, slice_distance 8,
                // non_late_increments 6: 32 bits.
                if (end - q < 4) {
                    // Leaving the loop here drops the current modulation, because it is stored
                    // only after its interleaver part has been read in full.
                    break;
                }
                const std::uint32_t v = Be32(q);
                m.commonMultiplier = v >> 26;
                m.nofLateTaps = (v >> 20) & 0x3F;
                m.nofSlices = (v >> 14) & 0x3F;
                m.sliceDistance = (v >> 6) & 0xFF;
                m.nonLateIncrements = v & 0x3F;
                q += 4;
            } else {
                if (end - q < 1) {
                    break;
                }
                m.commonMultiplier = q[0] >> 2;
                q += 1;
            }
        }
        sh->modulations.push_back(m);
    }
    m_delivery.sh = std::move(sh);
    m_delivery.kind = 4;
}

// Reads the ISDB-T parameters from a 204-byte packet. The result counts only when valid ends up
// true, so the flag is cleared before the length check and a short packet invalidates earlier
// parameters too.
void TsInfoImpl::DecodeIip(const std::uint8_t* packet, std::int32_t length)
{
    m_isdbt.valid = false;
    if (length < 204) {
        return;
    }
    try {
        // Starts after the 4-byte packet header. The fields below take 40 bits and the three
        // layers 13 bits each, 79 in all.
        BitReader r(packet + 4, 200);
        r.ReadBits(16);
        r.ReadBits(1);
        r.ReadBits(3);
        r.ReadBits(4);
        const std::int32_t mode = static_cast<std::int32_t>(r.ReadBits(2));
        const std::int32_t guard = static_cast<std::int32_t>(r.ReadBits(2));
        r.ReadBits(4);
        const std::int32_t system = static_cast<std::int32_t>(r.ReadBits(2));
        r.ReadBits(4);
        const std::int32_t emergency = static_cast<std::int32_t>(r.ReadBits(1));
        const std::int32_t partial = static_cast<std::int32_t>(r.ReadBits(1));
        // Layers are collected locally, so m_isdbt receives no new parameters until the last read
        // has succeeded.
        Zqapi::IsdbtLayer layers[3];
        for (Zqapi::IsdbtLayer& l : layers) {
            const std::int32_t modulation = static_cast<std::int32_t>(r.ReadBits(3));
            l.modulation = modulation <= 3 ? modulation : -1;
            const std::int32_t coding = static_cast<std::int32_t>(r.ReadBits(3));
            l.codingRate = coding <= 4 ? coding : -1;
            l.timeInterleaving = static_cast<std::int32_t>(r.ReadBits(3));
            const std::int32_t segments = static_cast<std::int32_t>(r.ReadBits(4));
            // Segment code 15 marks an unused layer and counts as no segments.
            l.segments = segments == 15 ? 0 : segments;
        }
        m_isdbt.mode = mode;
        m_isdbt.guard = guard;
        m_isdbt.emergencyFlag = emergency;
        m_isdbt.partialReception = partial;
        for (int i = 0; i < 3; ++i) {
            // The packet carries no bit rate, so the one already held for the layer is saved
            // across the whole-struct copy.
            const auto pidLayers = m_isdbt.layers[i].bitRate;
            m_isdbt.layers[i] = layers[i];
            m_isdbt.layers[i].bitRate = pidLayers;
        }
        const std::int32_t total = m_isdbt.TotalSegments();
        // The total comes from m_isdbt, so the layers must be stored before it is taken. System 0
        // accepts any total, system 1 needs exactly 1 segment and system 2 exactly 3.
        if (system == 0 || (system == 1 && total == 1) || (system == 2 && total == 3)) {
            m_isdbt.systemIdentifier = system;
            m_isdbt.valid = true;
        }
    } catch (const InvalidBitIdxExc&) {
        m_isdbt.valid = false;
    }
}

std::int32_t TsInfoImpl::GetIsdbtPars(Zqapi::IsdbtPars& out)
{
    if (!m_isdbtLocked || !m_isdbt.valid) {
        return Zqapi::ZQAPI_E_INSUF_LOAD;
    }
    const std::int64_t minute = 60 * kTicksPerSecond;
    // Stops before PID 8191, which is reserved for null packets.
    for (std::int32_t pid = 0; pid < 8191; ++pid) {
        const PidInfoImpl* info = m_pids[pid].get();
        if (info == nullptr) {
            continue;
        }
        std::int32_t mask = 0;
        for (int layer = 0; layer < 3; ++layer) {
            // Layer times are stored from index 1, while mask bits start at 0. A PID seen within
            // the last minute on layers 0 and 2 gets mask 1 | 4 = 5.
            const std::int64_t t = info->layerTimes[layer + 1];
            if (t != NoTime && m_now != NoTime && m_now - t < minute) {
                mask |= 1 << layer;
            }
        }
        if (mask > 0) {
            m_isdbt.pidLayers.emplace(pid, mask);
        }
    }
    // The enabled flag is set just for the two calls below and cleared on both exits, so the copy
    // handed out has it false. On failure out is not written.
    m_isdbt.enabled = true;
    // Only the low 4 bits take the segment total; the other bits of the word are kept.
    m_isdbt.parameterWord = (m_isdbt.parameterWord & ~0xF) | (m_isdbt.TotalSegments() & 0xF);
    m_isdbt.Normalise();
    if (m_isdbt.ComputeRates() != Zqapi::ZQAPI_OK) {
        m_isdbt.enabled = false;
        return Zqapi::ZQAPI_E_INVALID_TSTYPE;
    }
    m_isdbt.enabled = false;
    out = m_isdbt;
    return 0;
}

}  // namespace ZqapiTs
