#!/usr/bin/python3
"""Writes a test picture as raw BGRA ("width height\\n" then the rows): the public-domain
astronaut photograph that python3-skimage ships, alone, twice side by side, mirrored or
blurred."""
import sys

import numpy as np
from skimage import data, filters


def main():
    kind, out = sys.argv[1], sys.argv[2]
    rgb = data.astronaut()
    if kind == "two":
        rgb = np.concatenate([rgb, rgb], axis=1)
    elif kind == "mirrored":
        rgb = np.ascontiguousarray(rgb[:, ::-1])
    elif kind == "blurred":
        rgb = (filters.gaussian(rgb, sigma=2, channel_axis=-1) * 255).round().astype(np.uint8)
    h, w = rgb.shape[:2]
    bgra = np.empty((h, w, 4), dtype=np.uint8)
    bgra[..., 0], bgra[..., 1], bgra[..., 2], bgra[..., 3] = rgb[..., 2], rgb[..., 1], rgb[..., 0], 255
    with open(out, "wb") as f:
        f.write(b"%d %d\n" % (w, h))
        f.write(bgra.tobytes())


if __name__ == "__main__":
    main()
