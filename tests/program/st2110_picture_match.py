#!/usr/bin/env python3
"""st2110_picture_match.py SHOT.rgb SHOT_W SHOT_H X Y W H SOURCE.yuv SRC_W SRC_H

Compares the part of a screenshot (raw RGB rows of SHOT_W x SHOT_H pixels) at X,Y of W x H with
the source picture (8-bit UYVY, SRC_W x SRC_H) turned into RGB (BT.601 and BT.709, limited
range; the closer one counts) and scaled to W x H by taking the nearest source pixel. Prints the
mean absolute difference per colour value and the number of distinct colours of the crop, and
exits 0 when the difference is below 12 and the crop is a picture (more than 4 colours).
"""
import sys

import numpy as np


def to_rgb(uyvy, width, height, matrix):
    d = np.frombuffer(uyvy, dtype=np.uint8)[: width * height * 2].reshape(height, width // 2, 4).astype(np.float64)
    u, y0, v, y1 = d[..., 0], d[..., 1], d[..., 2], d[..., 3]
    y = np.empty((height, width))
    y[:, 0::2], y[:, 1::2] = y0, y1
    cb = np.repeat(u, 2, axis=1) - 128.0
    cr = np.repeat(v, 2, axis=1) - 128.0
    yy = (y - 16.0) * 255.0 / 219.0
    kr, kb = (0.299, 0.114) if matrix == 601 else (0.2126, 0.0722)
    kg = 1.0 - kr - kb
    scale = 255.0 / 224.0
    r = yy + 2.0 * (1.0 - kr) * cr * scale
    b = yy + 2.0 * (1.0 - kb) * cb * scale
    g = (yy - kr * r - kb * b) / kg
    return np.clip(np.stack([r, g, b], axis=-1), 0, 255)


def main():
    shot_path, sw, sh, x, y, w, h, source, width, height = sys.argv[1:11]
    sw, sh, x, y, w, h, width, height = map(int, (sw, sh, x, y, w, h, width, height))
    shot = np.frombuffer(open(shot_path, "rb").read(), dtype=np.uint8)[: sw * sh * 3].reshape(sh, sw, 3)
    crop = shot[y:y + h, x:x + w].astype(np.float64)
    if crop.shape[0] != h or crop.shape[1] != w:
        print("the picture's place lies outside the screenshot")
        return 1
    raw = open(source, "rb").read()
    rows = (np.arange(h) * height // h).clip(0, height - 1)
    cols = (np.arange(w) * width // w).clip(0, width - 1)
    best = None
    for matrix in (601, 709):
        ref = to_rgb(raw, width, height, matrix)[rows][:, cols]
        diff = float(np.mean(np.abs(ref - crop)))
        best = diff if best is None else min(best, diff)
    colours = len(np.unique(crop.astype(np.uint8).reshape(-1, 3), axis=0))
    print("mean difference %.2f, %d colours" % (best, colours))
    return 0 if best < 12.0 and colours > 4 else 1


if __name__ == "__main__":
    sys.exit(main())
