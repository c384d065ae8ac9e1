#!/usr/bin/env python3
"""Carrier-ID (DVB-CID) test signals as IQ files, written from the carrier identification standard.

A DVB-CID signal is BPSK at 224 kchip/s: every data bit (differentially encoded) is spread by one
period of a 4096-chip code taken from the 15-stage register x^15 + x + 1. Frames are 244 bits: a
22-bit sync word, then 222 bits scrambled with x^9 + x^5 + 1 that carry two 111-bit halves, each
61 data bits (32 identifier bits, a 5-bit content type, 24 content bits), a CRC-8 and the 42
parity bits of a BCH code over GF(2^7) (the (127, 85) code correcting 6 errors, shortened).

The IQ file holds signed 16-bit little-endian I and Q at 1,792,000 samples per second (8 samples
per chip), 1.0 being full scale.

  cidgen.py iq OUT.iq SCENARIO_JSON   writes the signals a scenario describes
  cidgen.py dump [ID TYPE1 CONTENT1 TYPE2 CONTENT2]...
                                      prints the code, scrambler, sync word, BCH generator, the
                                      encoded halves and the frames as sent (bits) of the frames
                                      given, as JSON

Scenario: {"seconds": S, "noise": SIGMA, "seed": N, "signals": [SIGNAL, ...]} where a signal is
{"freq": HZ, "amp": A, "delay": SAMPLES, "start_bit": B, "frames": [FRAME, ...], "stop": true}:
the signal starts at sample DELAY with bit B of a lead-in frame (a copy of the first frame), then
sends the frames in turn (the last one again and again unless "stop" ends the signal after them
and TAIL bits of the lead-in frame, "tail_bits": TAIL, which let a receiver that holds bits back
finish the last frame).
With "cyclic": true the file plays as an endless loop without a seam: every signal sends its
frames once, in turn and without lead-in, wrapped around the file from sample DELAY on, which
starts with bit B of its frames; "seconds" is then the frames' length (all signals must send as
many frames). "lead_seconds": L puts L seconds before the loop, in which signals marked "once":
true play as plain signals that "stop" within it; a player that loops from the lead's end on (L ×
1,792,000 × 4 bytes into the file) continues every other signal without a seam, the carrier frequency is rounded to a whole number of cycles over the file (less
than 0.12 Hz per frame away), and the frames of each signal must hold an even number of ones as
sent, so that the differentially encoded phase ends where it starts.
With "standard": true a signal has the frame structure the standard sends: every frame of its
list goes out four times in a row, the four copies with one sync word, and the sync word
complemented from one frame to the next (the first frame's copies as the word stands, the second's
complemented, the third's as it stands, ...); the lead-in is the last copy of the frame before the
first (complemented), the tail the start of the frame after the last, and a signal that does not
stop goes on sending its last frame, four copies at a time, the sync word still alternating. A
cyclic signal whose list is odd sends it twice a loop, so that the sync word alternates across the
wrap too. The chips are shaped by a root-raised-cosine filter of roll-off 0.2 ("rolloff": R to
choose another; without "standard" "rolloff" alone shapes the chips of a plain signal). Shaped
chips carry the same power as rectangular chips of the same "amp".
A frame is {"id": "16 hex digits", "type1": T, "content1": "6 hex digits", "type2": T,
"content2": "6 hex digits", "errors1": [bit, ...], "errors2": [bit, ...]}: the errors flip those
bits (0-110) of half 1 or half 2 as sent. With "standard", "copies": [COPY, COPY, COPY, COPY]
gives each of the four copies errors of its own: a COPY is {"errors1": [...], "errors2": [...]},
in place of the frame's.
"""

import json
import sys

import numpy as np

SAMPLE_RATE = 1792000
SAMPLES_PER_CHIP = 8
CODE_CHIPS = 4096
PERIOD = CODE_CHIPS * SAMPLES_PER_CHIP
FRAME_BITS = 244
HALF_BITS = 111
SYNC_BITS = [0, 1, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 1]


# ---- spreading code ------------------------------------------------------------------------------

def code_register_bits(count):
    """s[n+15] = s[n] xor s[n+1] from s[0..14] = 0 1 0 1 0 0 0 0 1 0 0 1 0 0 0."""
    s = [0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0]
    while len(s) < count:
        n = len(s) - 15
        s.append(s[n] ^ s[n + 1])
    return s[:count]


def code_period():
    """Steps the register from its start until it comes back to it."""
    start = code_register_bits(15)
    state = list(start)
    steps = 0
    while True:
        state = state[1:] + [state[0] ^ state[1]]
        steps += 1
        if state == start or steps > 40000:
            return steps


def code_chips():
    return np.array([1.0 - 2.0 * b for b in code_register_bits(CODE_CHIPS)])


# ---- scrambler -----------------------------------------------------------------------------------

def scrambler_sequence(count):
    """x^9 + x^5 + 1 from the register 1 0 0 0 0 0 1 0 0 (element 0 first); feedback enters at 0."""
    reg = [1, 0, 0, 0, 0, 0, 1, 0, 0]
    out = []
    for _ in range(count):
        f = reg[4] ^ reg[8]
        out.append(f)
        reg = [f] + reg[:8]
    return out


# ---- CRC-8 ---------------------------------------------------------------------------------------

def crc8(bits):
    """Polynomial x^8 + x^7 + x^6 + x^4 + x^2 + 1 (0xD5), start 0xFF, most significant bit first."""
    crc = 0xFF
    for b in bits:
        top = (crc >> 7) & 1
        crc = (crc << 1) & 0xFF
        if top ^ b:
            crc ^= 0xD5
    return [(crc >> (7 - i)) & 1 for i in range(8)]


# ---- BCH over GF(2^7) ----------------------------------------------------------------------------

PRIMITIVE = 0b11000001  # x^7 + x^6 + 1
M = 7
N = (1 << M) - 1
T = 6


def gf_tables():
    exp = [0] * (2 * N)
    log = [0] * (N + 1)
    x = 1
    for i in range(N):
        exp[i] = x
        log[x] = i
        x <<= 1
        if x & (1 << M):
            x ^= PRIMITIVE
    for i in range(N, 2 * N):
        exp[i] = exp[i - N]
    return exp, log


def gf_mul(a, b, exp, log):
    if a == 0 or b == 0:
        return 0
    return exp[log[a] + log[b]]


def minimal_polynomial(power, exp, log):
    """The minimal polynomial of alpha^power: the product of (x - alpha^c) over its conjugates."""
    conjugates = []
    c = power % N
    while c not in conjugates:
        conjugates.append(c)
        c = (2 * c) % N
    poly = [1]  # coefficients in GF(2^7), index = power of x
    for c in conjugates:
        root = exp[c]
        nxt = [0] * (len(poly) + 1)
        for i, a in enumerate(poly):
            nxt[i + 1] ^= a
            nxt[i] ^= gf_mul(a, root, exp, log)
        poly = nxt
    assert all(a in (0, 1) for a in poly)
    return tuple(poly)


def poly_mul_gf2(a, b):
    out = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        if x:
            for j, y in enumerate(b):
                out[i + j] ^= y
    return out


def bch_generator():
    """LCM of the minimal polynomials of alpha^1 .. alpha^(2t): index = power of x."""
    exp, log = gf_tables()
    seen = []
    g = [1]
    for power in range(1, 2 * T + 1):
        mp = minimal_polynomial(power, exp, log)
        if mp not in seen:
            seen.append(mp)
            g = poly_mul_gf2(g, list(mp))
    return g


GENERATOR = bch_generator()
PARITY_BITS = len(GENERATOR) - 1  # 42


def bch_parity(message):
    """Systematic parity: the remainder of message(x) * x^42 by the generator, highest power first."""
    reg = list(message) + [0] * PARITY_BITS
    g = GENERATOR[::-1]  # highest power first
    for i in range(len(message)):
        if reg[i]:
            for j, gb in enumerate(g):
                reg[i + j] ^= gb
    return reg[len(message):]


# ---- frames --------------------------------------------------------------------------------------

def to_bits(value, width):
    return [(value >> (width - 1 - i)) & 1 for i in range(width)]


def encode_half(ident32, ctype, content):
    data = to_bits(ident32, 32) + to_bits(ctype, 5) + to_bits(content, 24)
    protected = data + crc8(data)
    return protected + bch_parity(protected)


def frame_halves(frame):
    ident = int(frame["id"], 16)
    h1 = encode_half(ident >> 32, int(frame.get("type1", 0)), int(str(frame.get("content1", "0")), 16))
    h2 = encode_half(ident & 0xFFFFFFFF, int(frame.get("type2", 0)), int(str(frame.get("content2", "0")), 16))
    for b in frame.get("errors1", []):
        h1[b] ^= 1
    for b in frame.get("errors2", []):
        h2[b] ^= 1
    return h1, h2


def frame_bits(frame, complemented=False):
    h1, h2 = frame_halves(frame)
    payload = h1 + h2
    scr = scrambler_sequence(len(payload))
    sync = [1 - b for b in SYNC_BITS] if complemented else SYNC_BITS
    return sync + [b ^ s for b, s in zip(payload, scr)]


COPIES = 4  # a frame of the standard's structure goes out this many times in a row


def frame_copy(frame, k):
    """Copy k of a frame as sent: the frame with the errors of its k-th "copies" entry, if any."""
    copies = frame.get("copies", [])
    if k >= len(copies):
        return frame
    out = dict(frame)
    out["errors1"] = list(copies[k].get("errors1", []))
    out["errors2"] = list(copies[k].get("errors2", []))
    return out


def sent_frames(signal, repeat_list=1):
    """The frames as they go out, the list `repeat_list` times over: with the standard's structure
    each frame four times with one sync word, complemented on every other frame (the first frame's
    copies as the word stands), else each once. Pairs (frame, complemented)."""
    frames = list(signal["frames"]) * repeat_list
    if signal.get("standard", False):
        return [(frame_copy(f, k), g % 2 == 1) for g, f in enumerate(frames) for k in range(COPIES)]
    return [(f, False) for f in frames]


def signal_bits(signal, total_bits):
    standard = signal.get("standard", False)
    sent = sent_frames(signal)
    lead = dict(signal["frames"][0])
    lead["errors1"] = []
    lead["errors2"] = []
    lead.pop("copies", None)
    # The lead-in is the last copy of the frame before the first one, so its sync word is the
    # complement of the first frame's; the tail starts the frame after the last one, whose sync
    # word is the complement of the last frame's.
    groups = len(signal["frames"])
    bits = frame_bits(lead, standard)[int(signal.get("start_bit", 0)):]
    for f, complemented in sent:
        bits += frame_bits(f, complemented)
    if signal.get("stop", False):
        bits += frame_bits(lead, standard and groups % 2 == 1)[:int(signal.get("tail_bits", 0))]
    else:
        # The last frame again and again: a plain signal sends it alone, a standard one four
        # copies at a time with the sync word alternating from the last frame's on.
        repeat = []
        if standard:
            last = sent[-COPIES:]
            for flip in (True, False):
                for f, complemented in last:
                    repeat += frame_bits(f, complemented != flip)
        else:
            repeat = frame_bits(*sent[-1])
        while len(bits) < total_bits:
            bits += repeat
    return bits[:total_bits]


def loop_frames(signal):
    """The frames of one loop of a cyclic signal: its list once, or twice when it has the
    standard's structure and an odd number of frames (the sync word must alternate across the
    wrap)."""
    twice = signal.get("standard", False) and len(signal["frames"]) % 2 == 1
    return sent_frames(signal, 2 if twice else 1)


def differential_symbols(bits):
    """Each data bit 1 turns the carrier phase over; symbol +1 for phase 0, -1 for phase 1."""
    phase = 0
    out = np.empty(len(bits))
    for i, b in enumerate(bits):
        phase ^= b
        out[i] = 1.0 - 2.0 * phase
    return out


def cyclic_bits(signal):
    """One loop of the frames, rotated to start with bit START_BIT; refused when the loop would show a
    seam."""
    bits = []
    for f, complemented in loop_frames(signal):
        bits += frame_bits(f, complemented)
    if sum(bits) % 2:
        raise SystemExit("cidgen.py: a cyclic signal's frames must hold an even number of ones")
    start = int(signal.get("start_bit", 0)) % len(bits)
    return bits[start:] + bits[:start]


# ---- chip shaping --------------------------------------------------------------------------------

RRC_SPAN_CHIPS = 8  # the pulse reaches this many chips either side


def rrc_taps(rolloff):
    """Root-raised-cosine pulse at 8 samples per chip, scaled to the energy of a rectangular chip."""
    t = np.arange(-RRC_SPAN_CHIPS * SAMPLES_PER_CHIP, RRC_SPAN_CHIPS * SAMPLES_PER_CHIP + 1) / SAMPLES_PER_CHIP
    b = float(rolloff)
    h = np.empty(len(t))
    for i, x in enumerate(t):
        if abs(x) < 1e-12:
            h[i] = 1.0 + b * (4.0 / np.pi - 1.0)
        elif b > 0 and abs(abs(x) - 1.0 / (4.0 * b)) < 1e-9:
            h[i] = b / np.sqrt(2.0) * ((1 + 2 / np.pi) * np.sin(np.pi / (4 * b)) +
                                       (1 - 2 / np.pi) * np.cos(np.pi / (4 * b)))
        else:
            h[i] = (np.sin(np.pi * x * (1 - b)) + 4 * b * x * np.cos(np.pi * x * (1 + b))) / \
                   (np.pi * x * (1 - (4 * b * x) ** 2))
    return h * np.sqrt(SAMPLES_PER_CHIP / np.sum(h * h))


def shaped_chips(m0, m1, chip_value, taps):
    """Samples m0 .. m1-1 (counted from the signal's start) of the chip stream chip_value(c) shaped
    by the taps (an odd number, centred on each chip's first sample)."""
    half = len(taps) // 2
    lo, hi = m0 - half, m1 + half
    c0 = -((-lo) // SAMPLES_PER_CHIP)
    c1 = (hi - 1) // SAMPLES_PER_CHIP
    impulses = np.zeros(hi - lo)
    if c1 >= c0:
        c = np.arange(c0, c1 + 1, dtype=np.int64)
        impulses[c * SAMPLES_PER_CHIP - lo] = chip_value(c)
    return np.convolve(impulses, taps, mode="valid")


# ---- IQ ------------------------------------------------------------------------------------------

def write_iq(path, scenario):
    cyclic = bool(scenario.get("cyclic", False))
    lead = 0
    if cyclic:
        counts = {len(loop_frames(s)) for s in scenario["signals"] if not s.get("once", False)}
        if len(counts) != 1:
            raise SystemExit("cidgen.py: the signals of a cyclic scenario must send as many frames")
        loop = counts.pop() * FRAME_BITS * PERIOD
        lead = int(round(float(scenario.get("lead_seconds", 0.0)) * SAMPLE_RATE))
        total = lead + loop
    else:
        total = int(round(float(scenario["seconds"]) * SAMPLE_RATE))
        loop = total
    rng = np.random.default_rng(int(scenario.get("seed", 1)))
    noise = float(scenario.get("noise", 0.0))
    chips = code_chips()
    signals = []
    for s in scenario["signals"]:
        delay = int(s.get("delay", 0))
        freq = float(s["freq"])
        periodic = cyclic and not s.get("once", False)
        if periodic:
            symbols = differential_symbols(cyclic_bits(s))
            freq = round(freq * loop / SAMPLE_RATE) * SAMPLE_RATE / loop
        else:
            if cyclic and not s.get("stop", False):
                raise SystemExit("cidgen.py: a signal sent once in a cyclic scenario must stop")
            nbits = max(0, (total - delay) // PERIOD + 1)
            symbols = differential_symbols(signal_bits(s, nbits))
            if cyclic and delay + len(symbols) * PERIOD > lead:
                raise SystemExit("cidgen.py: a signal sent once must end within the lead")
        rolloff = s.get("rolloff", 0.2 if s.get("standard", False) else None)
        taps = None if rolloff is None else rrc_taps(rolloff)
        signals.append((freq, float(s["amp"]), delay, symbols, rng.uniform(0, 2 * np.pi), taps, periodic))
    chunk = 1 << 20
    with open(path, "wb") as out:
        for start in range(0, total, chunk):
            n = np.arange(start, min(total, start + chunk), dtype=np.int64)
            iq = noise * (rng.standard_normal(len(n)) + 1j * rng.standard_normal(len(n)))
            for freq, amp, delay, symbols, phase0, taps, periodic in signals:
                # A periodic signal repeats every LOOP samples: the carrier holds whole cycles over
                # the loop and the chips count from DELAY modulo the loop.
                carrier = np.exp(1j * (2 * np.pi * freq * n / SAMPLE_RATE + phase0))
                if taps is not None:
                    chip_count = len(symbols) * CODE_CHIPS

                    def chip_value(c, symbols=symbols, chip_count=chip_count, periodic=periodic):
                        if periodic:
                            c = c % chip_count
                        on = (c >= 0) & (c < chip_count)
                        cc = np.where(on, c, 0)
                        return np.where(on, symbols[cc // CODE_CHIPS] * chips[cc % CODE_CHIPS], 0.0)
                    m0 = n[0] - delay
                    iq = iq + amp * shaped_chips(m0, m0 + len(n), chip_value, taps) * carrier
                    continue
                m = (n - delay) % loop if periodic else n - delay
                on = (m >= 0) & (m // PERIOD < len(symbols))
                mm = np.where(on, m, 0)
                value = symbols[mm // PERIOD] * chips[(mm // SAMPLES_PER_CHIP) % CODE_CHIPS]
                iq = iq + np.where(on, amp * value, 0.0) * carrier
            pair = np.empty(2 * len(n))
            pair[0::2] = iq.real
            pair[1::2] = iq.imag
            np.clip(np.round(pair * 32767.0), -32768, 32767).astype("<i2").tofile(out)


def dump(args):
    frames = []
    for i in range(0, len(args) - 4, 5):
        frames.append({"id": args[i], "type1": int(args[i + 1]), "content1": args[i + 2],
                       "type2": int(args[i + 3]), "content2": args[i + 4]})
    halves = []
    for f in frames:
        for h in frame_halves(f):
            halves.append("".join(str(b) for b in h))
    scr = scrambler_sequence(1100)
    period = next(p for p in range(1, 1000) if scr[p:p + 100] == scr[:100])
    print(json.dumps({
        "code_bits": "".join(str(b) for b in code_register_bits(64)),
        "code_period": code_period(),
        "scrambler": "".join(str(b) for b in scr[:64]),
        "scrambler_period": period,
        "sync": "".join(str(b) for b in SYNC_BITS),
        "generator": "".join(str(b) for b in GENERATOR),
        "halves": halves,
        "frame0": "".join(str(b) for b in frame_bits(frames[0])) if frames else "",
        "frames": ["".join(str(b) for b in frame_bits(f)) for f in frames],
    }))


def main(argv):
    if len(argv) >= 3 and argv[0] == "iq":
        write_iq(argv[1], json.loads(argv[2]))
        return 0
    if argv and argv[0] == "dump":
        dump(argv[1:])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
