#!/usr/bin/python3
"""Reference pictures for the fidelity measurement.

For every picture file under CORPUS (JPEG, PNG, GIF, TIFF, Photoshop) this
writes two full-size 8-bit sRGB PNGs under OUT, one from ImageMagick and one
from Pillow, each the first frame, turned upright by its EXIF orientation,
converted to sRGB through its embedded ICC profile (a CMYK file without one
through Ghostscript's default CMYK profile, Lab through a Lab profile) and
with any transparency composited over black, as the thumbnails and the
viewer show it. Then it compares the two and writes OUT/manifest.tsv:

  file  reference  alternative  format  agreement  note

where reference is the ImageMagick picture (Pillow's where ImageMagick reads
nothing), alternative Pillow's where both read the file ("-" otherwise), agreement is the PSNR between the two references in dB ("inf"
where they are equal, "-" where only one reads the file or their sizes
differ) and note says why a file has no reference or only one.

Usage: make-references.py CORPUS OUT [JOBS]
Needs: imagemagick, python3-pil, python3-numpy, libgs-common (Debian).
"""

import io
import math
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from PIL import Image, ImageCms, ImageOps

# The real ImageMagick, not a wrapper that may stand first on PATH.
CONVERT = "/usr/bin/convert-im6.q16"
IDENTIFY = "/usr/bin/identify-im6.q16"
ICC = "/usr/share/color/icc/ghostscript"
SRGB = f"{ICC}/srgb.icc"
CMYK = f"{ICC}/default_cmyk.icc"

EXTENSIONS = {
    ".jpg": "jpeg", ".jpeg": "jpeg", ".png": "png", ".gif": "gif",
    ".tif": "tiff", ".tiff": "tiff", ".psd": "psd", ".psb": "psd",
}

Image.MAX_IMAGE_PIXELS = None

# Files both decoders get wrong, with the file whose reference shows them
# right: ImageMagick 6 and Pillow 9.4 leave the TIFF orientations 5 and 7
# (transpose, transverse) of Pillow's g4_orientation series untransposed,
# and every picture of the series shows the same page.
SAME_AS = {
    "pillow/g4_orientation_5.tif": "pillow/g4_orientation_1.tif",
    "pillow/g4_orientation_7.tif": "pillow/g4_orientation_1.tif",
}


def run(args, timeout=120):
    return subprocess.run(args, capture_output=True, timeout=timeout)


def imagemagick(src, dst):
    """The ImageMagick reference; None or the reason it has none."""
    first = src + "[0]"
    try:
        info = run([IDENTIFY, "-format", "%[colorspace]", first])
        if info.returncode != 0 or not info.stdout:
            return "imagemagick: " + info.stderr.decode(errors="replace").strip().splitlines()[0][:120] \
                if info.stderr else "imagemagick: no picture"
        colorspace = info.stdout.decode().strip()
        # Empty, with a warning on stderr, when the file has no ICC profile.
        profile = run([IDENTIFY, "-format", "%[profile:icc]", first]).stdout.decode(errors="replace").strip()
        args = [CONVERT, "-quiet", first]
        if colorspace in ("RGB", "LinearGray"):
            # ImageMagick calls a PNG with gAMA 1.0 linear and would convert
            # it; the other decoders compared here show its samples as they are.
            args += ["-set", "colorspace", "sRGB" if colorspace == "RGB" else "Gray"]
        if colorspace == "CMYK" and not profile:
            args += ["-profile", CMYK]
        if profile or colorspace == "CMYK":
            args += ["-intent", "Perceptual", "-black-point-compensation", "-profile", SRGB]
        if colorspace == "Lab":
            args += ["-colorspace", "sRGB"]
        args += ["-auto-orient", "-background", "black", "-flatten", "-alpha", "off",
                 "-colorspace", "sRGB", "-depth", "8", "-type", "TrueColor", "PNG24:" + dst]
        out = run(args)
        if out.returncode != 0 or not os.path.exists(dst):
            if os.path.exists(dst):
                os.remove(dst)
            return "imagemagick: " + (out.stderr.decode(errors="replace").strip().splitlines() or ["failed"])[0][:120]
    except subprocess.TimeoutExpired:
        return "imagemagick: time-out"
    return None


def to8(array):
    if array.dtype == np.uint8:
        return array
    if array.dtype in (np.uint16, np.int32, np.uint32):
        # 16-bit samples (Pillow keeps 16-bit grey as 32-bit integers).
        return np.clip((array.astype(np.float64) / 257.0).round(), 0, 255).astype(np.uint8)
    if array.dtype == bool:
        return array.astype(np.uint8) * 255
    return np.clip((array.astype(np.float64) * 255).round(), 0, 255).astype(np.uint8)


def pillow(src, dst):
    try:
        with Image.open(src) as image:
            image.load()
            image = ImageOps.exif_transpose(image)
            icc = image.info.get("icc_profile")
            mode = image.mode
            alpha = None
            if "transparency" in image.info and mode in ("L", "RGB", "I", "I;16", "I;16B"):
                # A tRNS colour key: Pillow keeps it aside rather than in an
                # alpha channel.
                key = image.info["transparency"]
                samples = np.asarray(image)
                if mode == "RGB":
                    # Of a 16-bit file Pillow keeps the high bytes, the key stays 16-bit.
                    if max(key) > 255:
                        key = tuple(k >> 8 for k in key)
                    alpha = np.where(np.all(samples == np.array(key, dtype=samples.dtype), axis=-1), 0, 255)
                else:
                    alpha = np.where(samples == key, 0, 255)
                alpha = alpha.astype(np.uint8)
            if mode in ("P", "PA"):
                image = image.convert("RGBA")
                mode = "RGBA"
            if mode in ("LA", "La", "RGBa"):
                image = image.convert("RGBA")
                mode = "RGBA"
            if mode == "RGBA":
                alpha = np.asarray(image.getchannel("A"))
                image = image.convert("RGB")
                mode = "RGB"
            if mode.startswith("I") or mode == "F":
                image = Image.fromarray(to8(np.asarray(image)), "L")
                mode = "L"
            if mode == "1":
                image = image.convert("L")
                mode = "L"
            srgb = ImageCms.createProfile("sRGB")
            if mode == "CMYK":
                source = ImageCms.ImageCmsProfile(io.BytesIO(icc)) if icc else ImageCms.getOpenProfile(CMYK)
                image = ImageCms.profileToProfile(image, source, srgb, outputMode="RGB")
            elif mode == "LAB":
                image = ImageCms.profileToProfile(image, ImageCms.createProfile("LAB"), srgb, outputMode="RGB")
            elif mode == "YCbCr":
                image = image.convert("RGB")
            elif icc and mode in ("RGB", "L"):
                try:
                    image = ImageCms.profileToProfile(image, ImageCms.ImageCmsProfile(io.BytesIO(icc)), srgb,
                                                      outputMode="RGB")
                except ImageCms.PyCMSError:
                    pass
            if image.mode != "RGB":
                image = image.convert("RGB")
            if alpha is not None:
                rgb = np.asarray(image).astype(np.float64)
                rgb = (rgb * alpha[..., None].astype(np.float64) / 255.0).round().astype(np.uint8)
                image = Image.fromarray(rgb, "RGB")
            image.save(dst)
    except Exception as error:  # any failure is just "no Pillow reference"
        if os.path.exists(dst):
            os.remove(dst)
        return "pillow: " + (type(error).__name__ + " " + str(error))[:120].replace("\t", " ").replace("\n", " ")
    return None


def psnr(a, b):
    if a.shape != b.shape:
        return None
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return math.inf if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def one(job):
    src, relative, out = job
    im_dst = os.path.join(out, "im", relative + ".png")
    pil_dst = os.path.join(out, "pil", relative + ".png")
    os.makedirs(os.path.dirname(im_dst), exist_ok=True)
    os.makedirs(os.path.dirname(pil_dst), exist_ok=True)
    notes = [n for n in (imagemagick(src, im_dst), pillow(src, pil_dst)) if n]
    has_im, has_pil = os.path.exists(im_dst), os.path.exists(pil_dst)
    agreement = "-"
    if has_im and has_pil:
        with Image.open(im_dst) as a, Image.open(pil_dst) as b:
            value = psnr(np.asarray(a.convert("RGB")), np.asarray(b.convert("RGB")))
        if value is None:
            notes.append("sizes differ")
        else:
            agreement = "inf" if math.isinf(value) else f"{value:.2f}"
    reference = im_dst if has_im else pil_dst if has_pil else "-"
    alternative = pil_dst if has_im and has_pil else "-"
    return relative, reference, alternative, "; ".join(notes), agreement


def main():
    corpus, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    files = []
    for root, _, names in os.walk(corpus):
        for name in sorted(names):
            if os.path.splitext(name)[1].lower() in EXTENSIONS:
                path = os.path.join(root, name)
                files.append((path, os.path.relpath(path, corpus), out))
    files.sort()
    os.makedirs(out, exist_ok=True)
    with ProcessPoolExecutor(jobs) as pool, open(os.path.join(out, "manifest.tsv"), "w") as manifest:
        manifest.write("file\treference\talternative\tformat\tagreement\tnote\n")
        for relative, reference, alternative, note, agreement in pool.map(one, files, chunksize=4):
            format_ = EXTENSIONS[os.path.splitext(relative)[1].lower()]
            if relative in SAME_AS:
                reference = os.path.join(out, "im", SAME_AS[relative] + ".png")
                alternative, agreement, note = "-", "-", "reference: " + SAME_AS[relative]
            manifest.write(f"{os.path.join(corpus, relative)}\t{reference}\t{alternative}\t{format_}\t{agreement}\t{note}\n")
            manifest.flush()


if __name__ == "__main__":
    main()
