#!/usr/bin/env python3
"""dab_pcm_match.py [--left-by BYTE] OURS PEER SKIP RATIO [OTHER...]: whether the 16-bit stereo PCM
in OURS (from byte SKIP on, at RATIO times the peer's rate) plays the sound of PEER (32-bit float
stereo at 48 kHz, the DAB peer decoder's output of the chosen service) and never that of an OTHER
service (the peer's output of the ensemble's other services).

OURS is what the audio device played in real time: before the chosen service it may still play
the service chosen before (what was queued), and when the program is late the device plays
silence (zeros) until sound comes again; when input is lost or the recording loops, the sound
jumps. So OURS is taken in blocks of a tenth of a second, each compared with PEER and the OTHERs
at the alignment that fits it best:
- a block of zeros is a gap, one partly of zeros the edge of one (neither is judged);
- a block is the chosen service's when its difference to PEER is below -75 dBFS (the same decoding
  differs by -84, another service's by -68) and no OTHER fits
  it clearly better (6 dB); it is another service's when an OTHER fits it clearly better than PEER;
  a block that fits none is unmatched (the codecs' restart after a jump spoils a block or two).
Exits 0 when the chosen service's sound plays, at least 2 seconds of it, and from its start on no
block is another service's and no more than two blocks in a row fit none (sound mixed or garbled
fits none for long). How long the device may play silence is the caller's bound (how long it
captures); with --left-by, no block that starts at byte BYTE of OURS or later may be another
service's (the service played before must have stopped by then).

dab_pcm_match.py --sounds FILE BYTES: whether the last BYTES of FILE (16-bit stereo) are sound
without a gap of the device (64 frames of zeros in a row)."""
import sys

import numpy as np

RATE = 48000
BLOCK = RATE // 10
NEEDED = 20             # blocks of the chosen service's sound
UNMATCHED_RUN = 2       # blocks in a row that may fit none
MATCH_DB = -75.0
CLEARLY_DB = 6.0


def load_ours(path, skip, ratio):
    with open(path, "rb") as f:
        f.seek(skip // 4 * 4)
        raw = np.frombuffer(f.read(), dtype="<i2")
    raw = raw[: len(raw) // 2 * 2].reshape(-1, 2).astype(np.float64)
    return [raw[phase::ratio] for phase in range(ratio)]


def load_peer(path):
    p = np.fromfile(path, dtype="<f4")
    return p[: len(p) // 2 * 2].reshape(-1, 2).astype(np.float64) * 32768.0


class Reference:
    """A peer's sound, for the best-fitting alignment of a block (sum of squared differences over
    both channels at every offset, by correlation through the FFT)."""

    def __init__(self, pcm):
        self.pcm = pcm
        self.size = len(pcm)
        self.n = 1 << int(np.ceil(np.log2(self.size + BLOCK)))
        self.spectra = [np.fft.rfft(pcm[:, ch], self.n) for ch in (0, 1)]
        self.energy = np.concatenate([[0.0], np.cumsum((pcm ** 2).sum(axis=1))])

    def difference_db(self, block, block_spectra):
        count = self.size - BLOCK
        corr = sum(np.fft.irfft(np.conj(block_spectra[ch]) * self.spectra[ch], self.n)[:count] for ch in (0, 1))
        ssd = (block ** 2).sum() + self.energy[BLOCK:BLOCK + count] - self.energy[:count] - 2.0 * corr
        best = max(float(ssd.min()), 1e-9)
        return 10.0 * np.log10(best / (2 * BLOCK * 32768.0 ** 2))


def spectra_of(block, n):
    return [np.fft.rfft(block[:, ch], n) for ch in (0, 1)]


def has_gap(frames):
    """Whether FRAMES hold a gap the device filled: 64 frames of zeros in a row (the sound itself
    is not that quiet)."""
    zero = np.all(frames == 0, axis=1)
    return bool(zero.sum() >= 64 and np.convolve(zero, np.ones(64), "valid").max() >= 64)


def segments(phases):
    """Runs of blocks between gaps: (first block, block count); the device's rate phase stays
    the same within one (the output is not opened anew there)."""
    frames = phases[0]
    count = len(frames) // BLOCK
    kinds = []
    for b in range(count):
        zero = np.all(frames[b * BLOCK:(b + 1) * BLOCK] == 0, axis=1)
        if zero.all():
            kinds.append(".")
        elif has_gap(frames[b * BLOCK:(b + 1) * BLOCK]):
            kinds.append("|")
        else:
            kinds.append("s")
    runs, b = [], 0
    while b < count:
        if kinds[b] != "s":
            b += 1
            continue
        e = b
        while e < count and kinds[e] == "s":
            e += 1
        runs.append((b, e - b))
        b = e
    return kinds, runs


def classify(phases, chosen, others):
    """One letter a block: '.' gap, '|' gap edge, 'C' chosen, 'O' other service, '?' none; and
    the chosen service's difference for each 'C'. Each reference is compared at the phase of the
    device's rate that fits it best in the run of sound."""
    letters, runs = segments(phases)
    fits = []
    references = [chosen] + others
    for first, count in runs:
        # Five blocks spread over the run: the phase that fits one of them best (the run may
        # hold the service played before and then the chosen one).
        probes = sorted({(first + count * k // 5) * BLOCK for k in range(5)})

        def fit(r, ph):
            return min(r.difference_db(phases[ph][at:at + BLOCK], spectra_of(phases[ph][at:at + BLOCK], r.n))
                       for at in probes if len(phases[ph][at:at + BLOCK]) == BLOCK)
        phase_of = [min(range(len(phases)), key=lambda ph: fit(r, ph)) for r in references]
        for b in range(first, first + count):
            diffs = []
            for r, ph in zip(references, phase_of):
                block = phases[ph][b * BLOCK:(b + 1) * BLOCK]
                diffs.append(r.difference_db(block, spectra_of(block, r.n)) if len(block) == BLOCK else 0.0)
            ours, best_other = diffs[0], min(diffs[1:], default=0.0)
            if best_other < ours - CLEARLY_DB:
                letters[b] = "O"
            elif ours < MATCH_DB:
                letters[b] = "C"
                fits.append(ours)
            else:
                letters[b] = "?"
    return "".join(letters), fits


def judge(letters, left_by=None):
    """The reason OURS fails, or None. left_by: the first block from which on no block may be
    another service's."""
    if left_by is not None and "O" in letters[left_by:]:
        late = letters.index("O", left_by)
        return "another service's sound plays %.1f s after the switch, %.1f s past its bound" % (
            late / 10, (late - left_by) / 10)
    start = letters.find("C")
    if start < 0:
        return "the chosen service's sound never plays"
    played = letters[start:]
    if "O" in played:
        return "another service's sound plays %.1f s after the switch" % ((start + played.index("O")) / 10)
    run = "?" * (UNMATCHED_RUN + 1)
    if run in played:
        return "sound that is no service's plays %.1f s after the switch" % ((start + played.index(run)) / 10)
    if played.count("C") < NEEDED:
        return "only %.1f s of the chosen service's sound" % (played.count("C") / 10)
    return None


def sounds(path, size):
    with open(path, "rb") as f:
        f.seek(0, 2)
        length = f.tell() // 4 * 4
        if length < size:
            return 1
        f.seek(length - size // 4 * 4)
        raw = np.frombuffer(f.read(size // 4 * 4), dtype="<i2").reshape(-1, 2)
    return 1 if has_gap(raw) else 0


def main():
    if sys.argv[1] == "--sounds":
        return sounds(sys.argv[2], int(sys.argv[3]))
    args = sys.argv[1:]
    left_by_byte = None
    if args[0] == "--left-by":
        left_by_byte = int(args[1])
        args = args[2:]
    ratio = int(args[3])
    skip = int(args[2])
    phases = load_ours(args[0], skip, ratio)
    chosen = Reference(load_peer(args[1]))
    others = [Reference(load_peer(p)) for p in args[4:]]
    # The first block that starts at the bound or after it.
    block_bytes = BLOCK * ratio * 4
    left_by = None if left_by_byte is None else max(0, -(-(left_by_byte - skip // 4 * 4) // block_bytes))
    if chosen.size < 2 * BLOCK:
        print("too little peer sound: %d frames" % chosen.size)
        return 1
    letters, fits = classify(phases, chosen, others)
    print("blocks of 0.1 s after the switch (. gap, | gap edge, C chosen service, O another, ? none):")
    for at in range(0, len(letters), 100):
        print("  %5.1f s  %s" % (at / 10, letters[at:at + 100]))
    if fits:
        print("chosen service: %d blocks, difference %.1f to %.1f dBFS; gaps: %d blocks" %
              (len(fits), min(fits), max(fits), letters.count(".")))
    if left_by is not None:
        print("the service before must have stopped by %.1f s" % (left_by / 10))
    reason = judge(letters, left_by)
    if reason:
        print(reason)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
