#!/usr/bin/python3
"""Pictures for the fidelity corpus whose colours are not sRGB's, over the
samples of Pillow's Tests/images/hopper.png (128 x 128 RGB) as they are
stored:

* gamma-0.55-adobe-a.png, and its 48 x 48 crop gamma-0.55-adobe-a-small.png:
  gAMA 0.55 and a cHRM of the Adobe RGB (1998) primaries with the white of
  CIE illuminant A (x 0.4476, y 0.4074). Against the reference, a decoder
  that ignored cHRM measures about 24 dB, one that kept the primaries but not
  the white (no adaptation to D65) 27 dB, one that ignored gAMA 22 dB: each
  is a failure. The whole picture (38 KB) is read by the program's own PNG
  reader, the crop (7 KB, under the small-file size) by Qt's.
* hopper-adobe.tif: uncompressed strips with an embedded ICC profile made
  here with Little CMS (Adobe RGB (1998) primaries, D65 white, gamma
  563/256); ignoring it measures about 28 dB.

Usage: make-colour-pictures.py HOPPER_PNG FOLDER
Needs: python3-pil, python3-numpy, liblcms2-2 (Debian).
"""

import ctypes
import os
import struct
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, rgb):
    height, width, _ = rgb.shape
    raw = b"".join(b"\0" + rgb[y].tobytes() for y in range(height))
    chromaticities = struct.pack(">8I", 44760, 40740, 64000, 33000, 21000, 71000, 15000, 6000)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"gAMA", struct.pack(">I", 55000)))
        out.write(chunk(b"cHRM", chromaticities))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]


class Primaries(ctypes.Structure):
    _fields_ = [("red", XyY), ("green", XyY), ("blue", XyY)]


def adobe_profile():
    """A matrix-shaper ICC profile: Adobe RGB (1998) primaries, D65, gamma 563/256."""
    lcms = ctypes.CDLL("liblcms2.so.2")
    lcms.cmsBuildGamma.restype = ctypes.c_void_p
    lcms.cmsBuildGamma.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [ctypes.POINTER(XyY), ctypes.POINTER(Primaries), ctypes.c_void_p * 3]
    lcms.cmsSaveProfileToFile.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lcms.cmsCloseProfile.argtypes = [ctypes.c_void_p]
    lcms.cmsFreeToneCurve.argtypes = [ctypes.c_void_p]
    curve = lcms.cmsBuildGamma(None, 563 / 256)
    white = XyY(0.3127, 0.3290, 1.0)
    primaries = Primaries(XyY(0.64, 0.33, 1.0), XyY(0.21, 0.71, 1.0), XyY(0.15, 0.06, 1.0))
    profile = lcms.cmsCreateRGBProfile(ctypes.byref(white), ctypes.byref(primaries),
                                       (ctypes.c_void_p * 3)(curve, curve, curve))
    lcms.cmsMLUalloc.restype = ctypes.c_void_p
    lcms.cmsMLUalloc.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lcms.cmsMLUsetASCII.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    lcms.cmsWriteTag.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
    lcms.cmsMLUfree.argtypes = [ctypes.c_void_p]
    description = lcms.cmsMLUalloc(None, 1)
    lcms.cmsMLUsetASCII(description, b"en", b"US", b"Adobe RGB (1998) primaries, gamma 563/256")
    lcms.cmsWriteTag(profile, 0x64657363, description)  # 'desc'
    lcms.cmsMLUfree(description)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "adobe.icc")
        lcms.cmsSaveProfileToFile(profile, path.encode())
        with open(path, "rb") as file:
            data = file.read()
    lcms.cmsCloseProfile(profile)
    lcms.cmsFreeToneCurve(curve)
    return data


def main():
    hopper_png, folder = sys.argv[1], sys.argv[2]
    hopper = np.asarray(Image.open(hopper_png).convert("RGB"))
    write_png(os.path.join(folder, "gamma-0.55-adobe-a.png"), hopper)
    write_png(os.path.join(folder, "gamma-0.55-adobe-a-small.png"), np.ascontiguousarray(hopper[32:80, 40:88]))
    Image.fromarray(hopper, "RGB").save(os.path.join(folder, "hopper-adobe.tif"), compression=None,
                                        icc_profile=adobe_profile())


if __name__ == "__main__":
    main()
