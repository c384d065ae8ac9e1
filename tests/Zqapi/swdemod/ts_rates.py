#!/usr/bin/env python3
"""Transport-stream rates of single-stream broadcast standards, computed from the standards'
own definitions with exact fractions. Prints one line per case: NAME NUMERATOR DENOMINATOR.

DVB-T   EN 300 744: useful bit rate = data carriers x bits per cell x code rate x 188/204
        / (T_U x (1 + guard)), T_U = FFT size x T, T = 7/64 us at 8 MHz (scaled by 8/B).
DVB-S   EN 300 421: R_S x 2 x code rate x 188/204.
DVB-S2  EN 302 307-1: a PLFRAME of N_ldpc / eta_MOD / 90 slots plus a 90-symbol header, plus one
        36-symbol pilot block after every 16 slots but the last; each frame carries K_bch - 80
        bits of TS (the sync byte is replaced by the CRC-8, so 188 bytes count whole).
J.83    annexes A and C: R_S x log2(M) x 188/204. Annex B: FEC frames of 60 (64-QAM) or 88
        (256-QAM) RS(128,122) blocks of 7-bit symbols plus a 42- or 40-bit sync trailer, carried
        at 6 x 14/15 or 8 x 19/20 bits per QAM symbol.
ATSC    A/53: a data segment of 832 symbols carries one 188-byte packet; one segment in 313 is
        the field sync.
"""
from fractions import Fraction as F

def dvbt(bw_mhz, bits, cr, guard, mode="8k"):
    carriers, fft = {"2k": (1512, 2048), "4k": (3024, 4096), "8k": (6048, 8192)}[mode]
    t = F(7, 64) * F(8, bw_mhz) / 10**6
    tu = fft * t
    return carriers * bits * cr * F(188, 204) / (tu * (1 + guard))

def dvbs(rs, cr):
    return rs * 2 * cr * F(188, 204)

KBCH = {  # (normal, short)
    F(1, 4): (16008, 3072), F(1, 3): (21408, 5232), F(2, 5): (25728, 6312), F(1, 2): (32208, 7032),
    F(3, 5): (38688, 9552), F(2, 3): (43040, 10632), F(3, 4): (48408, 11712), F(4, 5): (51648, 12432),
    F(5, 6): (53840, 13152), F(8, 9): (57472, 14232), F(9, 10): (58192, None),
}

def dvbs2(rs, eta, cr, short, pilots):
    nldpc = 16200 if short else 64800
    kbch = KBCH[cr][1 if short else 0]
    slots = nldpc // eta // 90
    symbols = 90 + slots * 90
    if pilots:
        symbols += 36 * ((slots - 1) // 16)
    return F(rs) * (kbch - 80) / symbols

def j83ac(rs, m):
    return F(rs) * (m.bit_length() - 1) * F(188, 204)

def j83b(rs, m):
    if m == 64:
        frame, data, coded = 60 * 128 * 7 + 42, 60 * 122 * 7, F(6 * 14, 15)
    else:
        frame, data, coded = 88 * 128 * 7 + 40, 88 * 122 * 7, F(8 * 19, 20)
    return F(rs) * coded / frame * data

def atsc(rs, packets=1):
    return F(rs) / 832 * 188 * 8 * packets * F(312, 313)

CASES = {
    "dvbt_8_64qam_23_g14_8k": dvbt(8, 6, F(2, 3), F(1, 4)),
    "dvbt_7_16qam_12_g18_2k": dvbt(7, 4, F(1, 2), F(1, 8), "2k"),
    "dvbt_6_qpsk_78_g132_8k": dvbt(6, 2, F(7, 8), F(1, 32)),
    "dvbt_5_64qam_56_g116_4k": dvbt(5, 6, F(5, 6), F(1, 16), "4k"),
    "dvbt_hier_hp_8_64qam_12_g14": dvbt(8, 2, F(1, 2), F(1, 4)),
    "dvbt_hier_lp_8_64qam_34_g14": dvbt(8, 4, F(3, 4), F(1, 4)),
    "dvbs_27500000_34": dvbs(27500000, F(3, 4)),
    "dvbs_27500000_78": dvbs(27500000, F(7, 8)),
    "dvbs2_qpsk_34_normal_pilots": dvbs2(27500000, 2, F(3, 4), False, True),
    "dvbs2_qpsk_34_normal_nopilots": dvbs2(27500000, 2, F(3, 4), False, False),
    "dvbs2_8psk_23_normal_pilots": dvbs2(30000000, 3, F(2, 3), False, True),
    "dvbs2_16apsk_34_short_nopilots": dvbs2(27500000, 4, F(3, 4), True, False),
    "dvbs2_32apsk_910_normal_pilots": dvbs2(27500000, 5, F(9, 10), False, True),
    "dvbs2_qpsk_14_short_pilots": dvbs2(1000000, 2, F(1, 4), True, True),
    "j83a_64qam": j83ac(6875000, 64),
    "j83a_256qam": j83ac(6875000, 256),
    "j83c_64qam": j83ac(5274000, 64),
    "j83b_64qam": j83b(5056941, 64),
    "j83b_256qam": j83b(5360537, 256),
    "atsc_8vsb": atsc(10762238),
}

if __name__ == "__main__":
    for name, rate in CASES.items():
        print(name, rate.numerator, rate.denominator)
