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
- a block of zeros is a gap, one partly of zeros the edge of one, and so is a last block that the
  capture does not fill at the phase compared (none of them is judged);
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
import ctypes
import sys

import numpy as np

RATE = 48000
BLOCK = RATE // 10
NEEDED = 20             # blocks of the chosen service's sound
UNMATCHED_RUN = 2       # blocks in a row that may fit none
MATCH_DB = -75.0
CLEARLY_DB = 6.0


def keep_freed_memory():
    """Every comparison makes temporaries of a few megabytes (the FFT's input and output); left to
    itself the C library hands each back to the system and maps it afresh the next time, and page
    faults take more time than the comparison. Allocations up to 32 MB come from the heap, which
    is kept."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallopt(-3, 32 << 20)     # M_MMAP_THRESHOLD
        libc.mallopt(-1, 1 << 30)      # M_TRIM_THRESHOLD
    except (OSError, AttributeError):
        pass


def load_ours(path, skip, ratio):
    """OURS from byte SKIP on as 16-bit frames, one view a phase of the device's rate (converted
    block by block: a long capture at four times the rate would be hundreds of megabytes as
    floating point)."""
    with open(path, "rb") as f:
        f.seek(skip // 4 * 4)
        raw = np.frombuffer(f.read(), dtype="<i2")
    raw = raw[: len(raw) // 2 * 2].reshape(-1, 2)
    return [raw[phase::ratio] for phase in range(ratio)]


def load_peer(path):
    p = np.fromfile(path, dtype="<f4")
    return p[: len(p) // 2 * 2].reshape(-1, 2).astype(np.float64) * 32768.0


# The correlation of a block with a peer's sound at every offset runs through transforms of this
# many frames of the peer's sound, each overlapping the next by a block less one (the offsets each
# gives in full): a transform stays in the processor's caches, where one of the whole peer sound
# for every block would touch tens of megabytes.
FFT_SIZE = 1 << 15
LAGS_PER_PIECE = FFT_SIZE - BLOCK + 1


class Reference:
    """A peer's sound, for the best-fitting alignment of a block (sum of squared differences over
    both channels at every offset, by correlation through the FFT, piece by piece of the peer's
    sound)."""

    def __init__(self, pcm):
        self.size = len(pcm)
        self.count = max(self.size - BLOCK, 0)     # the offsets compared
        pieces = -(-self.count // LAGS_PER_PIECE)
        padded = np.zeros(((pieces - 1) * LAGS_PER_PIECE + FFT_SIZE, 2)) if pieces else np.zeros((0, 2))
        used = min(self.size, len(padded))
        padded[:used] = pcm[:used]
        starts = np.arange(pieces) * LAGS_PER_PIECE
        windows = padded[starts[:, None] + np.arange(FFT_SIZE)[None, :]] if pieces else np.zeros((0, FFT_SIZE, 2))
        self.spectra = [np.fft.rfft(windows[:, :, ch], axis=1) for ch in (0, 1)]
        energy = np.concatenate([[0.0], np.cumsum((pcm ** 2).sum(axis=1))])
        # The peer's energy under the block at every offset, a row a piece; offsets past the
        # last one compared never fit.
        window_energy = np.full(pieces * LAGS_PER_PIECE, np.inf)
        window_energy[: self.count] = energy[BLOCK:BLOCK + self.count] - energy[: self.count]
        self.window_energy = window_energy.reshape(pieces, LAGS_PER_PIECE)
        self.product = np.empty_like(self.spectra[0])
        self.scratch = np.empty_like(self.spectra[0])

    def difference_db(self, block_energy, block_conjugates):
        """The block's difference in dBFS at the offset that fits best; the block given by its
        energy and the conjugates of its channels' spectra. A peer's sound shorter than a block
        fits none."""
        if self.count == 0:
            return 0.0
        np.multiply(block_conjugates[0], self.spectra[0], out=self.product)
        np.multiply(block_conjugates[1], self.spectra[1], out=self.scratch)
        self.product += self.scratch
        corr = np.fft.irfft(self.product, FFT_SIZE, axis=1)[:, :LAGS_PER_PIECE]
        corr *= -2.0
        corr += self.window_energy
        best = max(float(corr.min()) + block_energy, 1e-9)
        return 10.0 * np.log10(best / (2 * BLOCK * 32768.0 ** 2))


def block_of(frames, at):
    """(energy, conjugates of the channels' spectra) of the block of FRAMES (one phase of OURS)
    at frame AT, or None when it is short: a block is transformed once, whatever the references
    it is compared with."""
    block = frames[at:at + BLOCK]
    if len(block) != BLOCK:
        return None
    block = block.astype(np.float64)
    return (block ** 2).sum(), [np.conj(np.fft.rfft(block[:, ch], FFT_SIZE)) for ch in (0, 1)]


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
        # Each block is transformed, and compared with each reference, once: a probe's results
        # serve again when the run's blocks are judged; a judged block's transform is dropped.
        blocks = {(ph, at): block_of(phases[ph], at) for ph in range(len(phases)) for at in probes}
        known = {}

        def difference(i, ph, at, block):
            if (i, ph, at) not in known:
                known[(i, ph, at)] = references[i].difference_db(*block)
            return known[(i, ph, at)]

        def fit(i, ph):
            return min(difference(i, ph, at, blocks[(ph, at)]) for at in probes if blocks[(ph, at)] is not None)
        phase_of = [min(range(len(phases)), key=lambda ph: fit(i, ph)) for i in range(len(references))]
        for b in range(first, first + count):
            at = b * BLOCK
            for ph in set(phase_of):
                if (ph, at) not in blocks:
                    blocks[(ph, at)] = block_of(phases[ph], at)
            # The capture may end within the last block at a later phase of the device's rate (a
            # phase past 0 holds a frame less when the capture is not a whole number of the rate's
            # periods): a block that some compared phase does not fill is not judged.
            short = any(blocks[(ph, at)] is None for ph in set(phase_of))
            diffs = [] if short else [difference(i, ph, at, blocks[(ph, at)]) for i, ph in enumerate(phase_of)]
            for ph in set(phase_of):
                if at not in probes:
                    del blocks[(ph, at)]
            if short:
                letters[b] = "|"
                continue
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
    keep_freed_memory()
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
