#!/usr/bin/env python3
"""The PCR samples of qv-tsdump --pcr against our own reading of the stream (standard library only).

    pcr_samples_peer.py TSDUMP FILE PID [--jitter SEED --write JITTERED.ts] [--exact]
                        [--plot-json OUT.json]

Reads the PCRs of PID in FILE (188-byte packets); with --jitter it first shifts every PCR of the
PID by a seeded whole number of 27 MHz ticks within +-300 ns and writes the stream to JITTERED.ts,
which is then what is analysed. It runs TSDUMP --pcr PID on the stream and checks:
- one sample per PCR of the PID but the first, at the PCR's packet;
- from the PID's 27th PCR on, each accuracy is, within 2 ns, the least-squares residual
  (statistics.linear_regression over packet index and PCR) of that PCR over it and up to 49 PCRs
  before it, the first PCR of the PID never among them;
- each interval is the packet distance at the rate the dump printed, within 1 ms;
- with --exact, every accuracy from the 27th PCR on lies within one 27 MHz tick (37 ns) of 0.
With --plot-json it also writes what the PCR view plots of its own values (accuracy: the
residual truncated toward zero, 0 before the 27th PCR; interval: whole ms of the packet distance
at the printed rate): the bars of the last second and the bin counts of both histograms at their
first ranges. With --match LIST (one accuracy a line, as the program's PCR view got them) they
are taken over the run of samples that LIST is, found in the stream; else over the last 1000.
"""
import json
import random
import statistics
import subprocess
import sys

WINDOW = 50
FIRST_MEASURED = 27  # 1-based number of the PID's first PCR with an accuracy
NS_PER_TICK = 1000.0 / 27.0


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def pcr_packets(data, pid):
    """(packet index, byte offset of the PCR field, PCR in 27 MHz ticks) of the PID's PCRs."""
    found = []
    for index in range(len(data) // 188):
        p = data[index * 188:(index + 1) * 188]
        if p[0] != 0x47 or (((p[1] & 0x1F) << 8) | p[2]) != pid:
            continue
        if not (p[3] & 0x20) or p[4] < 7 or not (p[5] & 0x10):
            continue
        b = p[6:12]
        base = (b[0] << 25) | (b[1] << 17) | (b[2] << 9) | (b[3] << 1) | (b[4] >> 7)
        ext = ((b[4] & 1) << 8) | b[5]
        found.append((index, index * 188 + 6, base * 300 + ext))
    return found


def write_pcr(data, offset, pcr):
    base, ext = divmod(pcr, 300)
    data[offset] = (base >> 25) & 0xFF
    data[offset + 1] = (base >> 17) & 0xFF
    data[offset + 2] = (base >> 9) & 0xFF
    data[offset + 3] = (base >> 1) & 0xFF
    data[offset + 4] = ((base & 1) << 7) | 0x7E | ((ext >> 8) & 1)
    data[offset + 5] = ext & 0xFF


def residual_ns(pcrs, n):
    """The residual of the n-th PCR (0-based) over the fit of it and up to 49 before it, never
    the first PCR of the PID."""
    first = max(1, n - WINDOW + 1)
    x0, y0 = pcrs[first][0], pcrs[first][2]
    xs = [float(pcrs[i][0] - x0) for i in range(first, n + 1)]
    ys = [float(pcrs[i][2] - y0) for i in range(first, n + 1)]
    slope, intercept = statistics.linear_regression(xs, ys)
    return (ys[-1] - (slope * xs[-1] + intercept)) * NS_PER_TICK


def bars(accuracy, interval):
    """The bars of the last second, as the view builds them from its two lists."""
    if len(accuracy) <= 1:
        return []
    total, first = 0, len(interval)
    while first > 0 and total + interval[first - 1] <= 1000:
        total += interval[first - 1]
        first -= 1
    out, x = [], 0
    for i in range(first, len(accuracy)):
        if i != first:
            x += interval[i]
        out.append([x, accuracy[i]])
    return out


def bin_counts(values, minimum, maximum, bins):
    width = abs(minimum) + maximum if minimum < 0 < maximum else abs(maximum) - abs(minimum)
    bin_width = max(1, width // bins)
    counts = [0] * (bins + 1)
    for v in values:
        v = min(max(v, minimum), maximum)
        counts[min(bins, (v - minimum + bin_width // 2) // bin_width)] += 1
    return counts


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    tsdump, path, pid = argv[1], argv[2], int(argv[3], 0)
    options = argv[4:]
    try:
        data = bytearray(open(path, "rb").read())
    except FileNotFoundError:
        print("SKIP: %s not found" % path)
        return 0
    data = bytearray(open(path, "rb").read())
    pcrs = pcr_packets(data, pid)
    if "--jitter" in options:
        rng = random.Random(int(options[options.index("--jitter") + 1]))
        target = options[options.index("--write") + 1]
        for index, offset, pcr in pcrs:
            write_pcr(data, offset, pcr + rng.randint(-8, 8))  # 8 ticks = 296 ns
        with open(target, "wb") as f:
            f.write(data)
        path = target
        pcrs = pcr_packets(data, pid)
    if len(pcrs) < FIRST_MEASURED + 5:
        fail("only %d PCRs on PID %d" % (len(pcrs), pid))

    lines = subprocess.run([tsdump, "--pcr", str(pid), path], check=True, capture_output=True,
                           text=True).stdout.split("\n")
    if not lines[0].startswith("rate "):
        fail("no rate line: %r" % lines[0])
    rate = int(lines[0].split()[1])
    samples = [tuple(int(v) for v in line.split()) for line in lines[1:] if line.strip()]
    if len(samples) != len(pcrs) - 1:
        fail("%d samples for %d PCRs" % (len(samples), len(pcrs)))

    worst_accuracy = worst_interval = 0.0
    largest = 0
    own_accuracy, own_interval = [], []
    for k, (packet, accuracy, interval) in enumerate(samples):
        n = k + 1  # the PCR of this sample, 0-based; the first PCR gives none
        if packet != pcrs[n][0]:
            fail("sample %d is at packet %d, the PCR at %d" % (k, packet, pcrs[n][0]))
        expected_interval = (pcrs[n][0] - pcrs[n - 1][0]) * 188 * 8 / rate * 1000
        own_interval.append(int(expected_interval))
        own_accuracy.append(int(residual_ns(pcrs, n)) if n + 1 >= FIRST_MEASURED else 0)
        worst_interval = max(worst_interval, abs(interval - expected_interval))
        if abs(interval - expected_interval) > 1:
            fail("PCR %d: interval %d ms, the packet distance gives %.3f" % (n + 1, interval, expected_interval))
        if n + 1 < FIRST_MEASURED:
            continue
        expected = residual_ns(pcrs, n)
        worst_accuracy = max(worst_accuracy, abs(accuracy - expected))
        largest = max(largest, abs(accuracy))
        if abs(accuracy - expected) > 2:
            fail("PCR %d: accuracy %d ns, the fit gives %.2f" % (n + 1, accuracy, expected))
        if "--exact" in options and abs(accuracy) > 37:
            fail("PCR %d: accuracy %d ns on a stream without jitter" % (n + 1, accuracy))

    if "--plot-json" in options:
        first, count = max(0, len(samples) - 1000), min(1000, len(samples))
        if "--match" in options:
            wanted = [int(v) for v in open(options[options.index("--match") + 1]).read().split()]
            count = len(wanted)
            starts = [o for o in range(len(samples) - count + 1)
                      if all(abs(samples[o + i][1] - wanted[i]) <= 2 for i in range(count))]
            if len(starts) != 1:
                fail("the %d accuracies to match are found %d times in the stream" % (count, len(starts)))
            first = starts[0]
        accuracy = own_accuracy[first:first + count]
        interval = own_interval[first:first + count]
        with open(options[options.index("--plot-json") + 1], "w") as f:
            json.dump({"bars": bars(accuracy, interval),
                       "accuracy_bins": bin_counts(accuracy, -200, 200, 40),
                       "interval_bins": bin_counts(interval, 0, 120, 40)}, f)
    print("PASS: %d samples at %d bit/s; accuracy within %.2f ns of the fit (largest %d ns), "
          "interval within %.3f ms" % (len(samples), rate, worst_accuracy, largest, worst_interval))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
