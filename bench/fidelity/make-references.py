#!/usr/bin/python3
"""Reference pictures for the fidelity measurement.

For every picture file under CORPUS (JPEG, PNG, GIF, TIFF, Photoshop) this
writes two full-size 8-bit sRGB PNGs under OUT, one from ImageMagick and one
from Pillow, each the first frame, turned upright by its EXIF orientation,
converted to sRGB through its embedded ICC profile (a CMYK file without one
through Ghostscript's default CMYK profile, Lab through a Lab profile; a PNG
without a profile or an sRGB chunk through its gAMA and cHRM chunks, by the
arithmetic of the PNG standard, see PngColour) and with any
transparency composited over black, as the thumbnails and the viewer show
it. Then it compares the two and writes OUT/manifest.tsv:

  file  reference  alternative  format  agreement  note

where reference is the ImageMagick picture (Pillow's where ImageMagick reads
nothing), alternative Pillow's where both read the file ("-" otherwise), agreement is the PSNR between the two references in dB ("inf"
where they are equal, "-" where only one reads the file or their sizes
differ) and note says why a file has no reference or only one, and for a
PNG converted through its gAMA and cHRM, their values.

Usage: make-references.py CORPUS OUT [JOBS] [--only LIST]

--only LIST makes the references again for the files LIST names (paths under
CORPUS, one a line) and keeps the other rows of OUT/manifest.tsv as they are.
Needs: imagemagick, python3-pil, python3-numpy, libgs-common (Debian).
"""

import argparse
import io
import math
import os
import struct
import subprocess
import zlib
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


# The colour chunks of a PNG, read as the PNG standard (W3C, second
# edition 2003, sections gAMA, cHRM, sRGB and iCCP, "Decoder gamma handling"
# and annex C) asks a colour-managed decoder to:
#
# * iCCP wins over the others (sRGB, gAMA and cHRM are ignored when it is
#   present and recognised): such a file goes through its profile as every
#   other profile does, ImageMagick's -profile and Pillow's ImageCms.
# * sRGB means the samples are sRGB, whatever gAMA and cHRM say.
# * gAMA is the encoding exponent times 100000: sample = light ^ gamma, so
#   light = sample ^ (100000 / gAMA). cHRM gives the CIE 1931 xy of the white
#   and of the red, green and blue primaries (times 100000); without it they
#   are sRGB's (ITU-R BT.709 primaries, D65 white). Light in those primaries
#   goes to CIE XYZ by the matrix the chromaticities define (each primary's
#   XYZ scaled so that red + green + blue make the white at Y = 1), to D65
#   by a Bradford adaptation where the white differs (the relative
#   colorimetric rendering the viewer's white asks for: white stays white),
#   to linear sRGB by the inverse of sRGB's own matrix, is clipped to 0..1
#   and encoded with sRGB's curve (IEC 61966-2-1). cHRM without gAMA keeps
#   sRGB's curve: the decoder's default for a file that does not say.
# * The sRGB section asks encoders that write sRGB to write gAMA 45455 (and
#   cHRM with sRGB's values) as well, for decoders that do not know the sRGB
#   chunk: a gAMA within 2 % of 45455 with no cHRM or sRGB's chromaticities
#   describes sRGB and is taken as sRGB, not as a pure power law, which
#   differs from sRGB's curve in the shadows. For grey samples only the
#   white point of cHRM counts, and white stays white.
# * A colour chunk that fails its CRC, has the wrong length or comes after
#   PLTE or IDAT is ignored, as the standard allows a decoder to, and
#   so is a second one of a kind; so is an iCCP whose profile does not
#   inflate, a gAMA outside 10000..1000000 (gamma 0.1 to 10, far beyond any
#   display) and a cHRM whose primaries do not enclose its white: damaged
#   chunks, not colours.
#
# ImageMagick 6 and Pillow 9.4 both leave the samples as stored (ImageMagick
# calls a gAMA 1.0 file linear RGB and would convert it the wrong way round),
# so the conversion is done here on their decoded samples, 16 bits where the
# decoder gives them, before the transparency is composited over black.
SRGB_CHROMATICITIES = (0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06)
BRADFORD = np.array([[0.8951, 0.2664, -0.1614],
                     [-0.7502, 1.7135, 0.0367],
                     [0.0389, -0.0685, 1.0296]])


def xyz_of(x, y):
    return np.array([x / y, 1.0, (1.0 - x - y) / y])


def rgb_to_xyz(chromaticities):
    """The matrix from linear RGB in these primaries to XYZ (white at Y = 1);
    None when the primaries do not enclose the white."""
    wx, wy, rx, ry, gx, gy, bx, by = chromaticities
    if min(wy, ry, gy, by) <= 0 or min(wx, rx, gx, bx) < 0 or max(wx + wy, rx + ry, gx + gy, bx + by) > 1:
        return None
    primaries = np.column_stack([xyz_of(rx, ry), xyz_of(gx, gy), xyz_of(bx, by)])
    try:
        scale = np.linalg.solve(primaries, xyz_of(wx, wy))
    except np.linalg.LinAlgError:
        return None
    if not np.all(np.isfinite(scale)) or np.any(scale <= 1e-6):
        return None
    return primaries * scale


def srgb_encoded(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1 / 2.4) - 0.055)


def srgb_decoded(encoded):
    return np.where(encoded <= 0.04045, encoded / 12.92, np.power((encoded + 0.055) / 1.055, 2.4))


class PngColour:
    """The conversion a PNG's gAMA and cHRM ask for, from decoded samples
    (0..1, rows x columns x 3) to sRGB-encoded values (0..1)."""

    def __init__(self, gamma, chromaticities):
        self.gamma = gamma  # the gAMA value / 100000, None for sRGB's curve
        self.given = chromaticities  # cHRM's values / 100000, None for sRGB's
        self.chromaticities = chromaticities or SRGB_CHROMATICITIES
        wx, wy = self.chromaticities[:2]
        d65 = xyz_of(*SRGB_CHROMATICITIES[:2])
        adaptation = np.linalg.inv(BRADFORD) @ np.diag((BRADFORD @ d65) / (BRADFORD @ xyz_of(wx, wy))) @ BRADFORD
        self.matrix = np.linalg.inv(rgb_to_xyz(SRGB_CHROMATICITIES)) @ adaptation @ rgb_to_xyz(self.chromaticities)

    def describe(self):
        words = ["sRGB curve" if self.gamma is None else f"gAMA {self.gamma:.5f}"]
        if self.given:
            words.append("cHRM " + " ".join(f"{v:.5f}" for v in self.given))
        return ", ".join(words)

    def to_srgb(self, samples):
        samples = np.clip(samples.astype(np.float64), 0.0, 1.0)
        linear = srgb_decoded(samples) if self.gamma is None else np.power(samples, 1.0 / self.gamma)
        return srgb_encoded(linear @ self.matrix.T)


def png_colour(path):
    """A PngColour for a PNG whose gAMA or cHRM ask for a conversion; None
    for every other file (no PNG, an ICC profile or the sRGB chunk, sRGB's
    values, no colour chunks)."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        return None
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    chunks = {}
    grey = False
    position = 8
    while position + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        crc = data[position + 8 + length:position + 12 + length]
        if len(body) != length or len(crc) != 4:
            break
        if kind in (b"PLTE", b"IDAT", b"IEND"):
            break
        intact = zlib.crc32(data[position + 4:position + 8 + length]) == struct.unpack(">I", crc)[0]
        if kind == b"IHDR" and intact and length == 13:
            grey = body[9] in (0, 4)
        elif intact and kind in (b"iCCP", b"sRGB", b"gAMA", b"cHRM") and kind not in chunks:
            chunks[kind] = body
        position += 12 + length
    if b"iCCP" in chunks:
        body = chunks[b"iCCP"]
        name_end = body.find(b"\0")
        if 1 <= name_end <= 79 and len(body) > name_end + 2 and body[name_end + 1] == 0:
            try:
                if zlib.decompress(body[name_end + 2:]):
                    return None
            except zlib.error:
                pass
    if len(chunks.get(b"sRGB", b"")) == 1:
        return None
    gamma = None
    if len(chunks.get(b"gAMA", b"")) == 4:
        value = struct.unpack(">I", chunks[b"gAMA"])[0]
        if 10000 <= value <= 1000000:
            gamma = value / 100000
    chromaticities = None
    if len(chunks.get(b"cHRM", b"")) == 32:
        chromaticities = tuple(v / 100000 for v in struct.unpack(">8I", chunks[b"cHRM"]))
        if rgb_to_xyz(chromaticities) is None:
            chromaticities = None
    if gamma is None and chromaticities is None:
        return None
    gamma_of_srgb = gamma is None or abs(gamma - 0.45455) <= 0.02 * 0.45455
    if grey and chromaticities is not None:
        # Grey keeps only the white, which the adaptation makes D65's white.
        chromaticities = None
    primaries_of_srgb = chromaticities is None or all(
        abs(a - b) <= 0.001 for a, b in zip(chromaticities, SRGB_CHROMATICITIES))
    if gamma_of_srgb and primaries_of_srgb:
        return None
    return PngColour(gamma, chromaticities)


def run(args, timeout=120):
    return subprocess.run(args, capture_output=True, timeout=timeout)


def first_line(output, fallback):
    lines = output.decode(errors="replace").strip().splitlines()
    return (lines[0] if lines else fallback)[:120]


def imagemagick_samples(src):
    """ImageMagick's decode of the first frame, upright, as 16-bit RGBA
    samples as stored (0..1 floats, rows x columns x 4), or the reason it
    has none."""
    # -set colorspace sRGB: ImageMagick calls a PNG with gAMA 1.0 linear and
    # would convert it on the way out.
    out = run([CONVERT, "-quiet", src + "[0]", "-set", "colorspace", "sRGB", "-auto-orient", "-alpha", "set",
               "-depth", "16", "-type", "TrueColorAlpha", "PAM:-"])
    end = out.stdout.find(b"ENDHDR\n")
    if out.returncode != 0 or end < 0:
        return first_line(out.stderr, "failed")
    header = dict(line.split(b" ", 1) for line in out.stdout[:end].split(b"\n")[1:] if b" " in line)
    width, height, depth = int(header[b"WIDTH"]), int(header[b"HEIGHT"]), int(header[b"DEPTH"])
    pixels = np.frombuffer(out.stdout[end + 7:], dtype=">u2")
    if depth != 4 or int(header[b"MAXVAL"]) != 65535 or pixels.size != width * height * 4:
        return "unexpected PAM"
    return pixels.reshape(height, width, 4).astype(np.float64) / 65535.0


def save_over_black(rgb, alpha, dst):
    """sRGB-encoded values and alpha (0..1) composited over black, 8 bits."""
    if alpha is not None:
        rgb = rgb * alpha[..., None]
    Image.fromarray(np.clip((rgb * 255.0).round(), 0, 255).astype(np.uint8), "RGB").save(dst)


def imagemagick(src, dst, colour):
    """The ImageMagick reference; None or the reason it has none."""
    first = src + "[0]"
    try:
        info = run([IDENTIFY, "-format", "%[colorspace]", first])
        if info.returncode != 0 or not info.stdout:
            return "imagemagick: " + info.stderr.decode(errors="replace").strip().splitlines()[0][:120] \
                if info.stderr else "imagemagick: no picture"
        if colour is not None:
            samples = imagemagick_samples(src)
            if isinstance(samples, str):
                return "imagemagick: " + samples
            save_over_black(colour.to_srgb(samples[..., :3]), samples[..., 3], dst)
            return None
        colorspace = info.stdout.decode().strip()
        # The names of the profiles the file holds: "icc" for an embedded ICC
        # profile, whether or not it has a description.
        profiles = run([IDENTIFY, "-format", "%[profiles]", first]).stdout.decode(errors="replace").strip()
        profile = "icc" in profiles.split(",")

        def convert(with_profile):
            args = [CONVERT, "-quiet", first]
            if colorspace in ("RGB", "LinearGray"):
                # ImageMagick calls a PNG with gAMA 1.0 linear and would
                # convert it; such a file comes here only when its ICC
                # profile or sRGB chunk is what counts (png_colour).
                args += ["-set", "colorspace", "sRGB" if colorspace == "RGB" else "Gray"]
            if colorspace == "CMYK" and not with_profile:
                args += ["-profile", CMYK]
            if with_profile or colorspace == "CMYK":
                args += ["-intent", "Perceptual", "-black-point-compensation", "-profile", SRGB]
            if colorspace == "Lab":
                args += ["-colorspace", "sRGB"]
            args += ["-auto-orient", "-background", "black", "-flatten", "-alpha", "off",
                     "-colorspace", "sRGB", "-depth", "8", "-type", "TrueColor", "PNG24:" + dst]
            out = run(args)
            if out.returncode != 0 or not os.path.exists(dst):
                if os.path.exists(dst):
                    os.remove(dst)
                return first_line(out.stderr, "failed")
            return None

        error = convert(profile)
        if error and profile:
            # A profile ImageMagick cannot use (damaged, of another colour
            # model) leaves the samples as they are, as it does for Pillow.
            error = convert(False)
        if error:
            return "imagemagick: " + error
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


def pillow(src, dst, colour):
    try:
        with Image.open(src) as image:
            image.load()
            image = ImageOps.exif_transpose(image)
            icc = image.info.get("icc_profile")
            mode = image.mode
            alpha = None
            deep = None  # 16-bit grey as 0..1, for the PNG colour conversion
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
                samples = np.asarray(image)
                if colour is not None and samples.dtype != np.float32:
                    deep = np.clip(samples.astype(np.float64) / 65535.0, 0.0, 1.0)
                image = Image.fromarray(to8(samples), "L")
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
            elif icc and mode in ("RGB", "L") and colour is None:
                try:
                    image = ImageCms.profileToProfile(image, ImageCms.ImageCmsProfile(io.BytesIO(icc)), srgb,
                                                      outputMode="RGB")
                except ImageCms.PyCMSError:
                    pass
            if image.mode != "RGB":
                image = image.convert("RGB")
            if colour is not None:
                samples = np.repeat(deep[..., None], 3, axis=-1) if deep is not None \
                    else np.asarray(image).astype(np.float64) / 255.0
                save_over_black(colour.to_srgb(samples),
                                None if alpha is None else alpha.astype(np.float64) / 255.0, dst)
                return None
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
    for stale in (im_dst, pil_dst):
        if os.path.exists(stale):
            os.remove(stale)
    colour = png_colour(src) if EXTENSIONS[os.path.splitext(src)[1].lower()] == "png" else None
    notes = [n for n in (imagemagick(src, im_dst, colour), pillow(src, pil_dst, colour)) if n]
    has_im, has_pil = os.path.exists(im_dst), os.path.exists(pil_dst)
    agreement = "-"
    if has_im and has_pil:
        with Image.open(im_dst) as a, Image.open(pil_dst) as b:
            value = psnr(np.asarray(a.convert("RGB")), np.asarray(b.convert("RGB")))
        if value is None:
            notes.append("sizes differ")
        else:
            agreement = "inf" if math.isinf(value) else f"{value:.2f}"
    if colour is not None:
        notes.append(colour.describe() + " to sRGB")
    reference = im_dst if has_im else pil_dst if has_pil else "-"
    alternative = pil_dst if has_im and has_pil else "-"
    return relative, reference, alternative, "; ".join(notes), agreement


def main():
    parser = argparse.ArgumentParser(description="Reference pictures for the fidelity measurement.")
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("jobs", nargs="?", type=int, default=2)
    parser.add_argument("--only", metavar="LIST",
                        help="make the references of the files named in LIST again, keep the other rows")
    arguments = parser.parse_args()
    corpus, out = os.path.abspath(arguments.corpus), os.path.abspath(arguments.out)
    files = []
    for root, _, names in os.walk(corpus):
        for name in sorted(names):
            if os.path.splitext(name)[1].lower() in EXTENSIONS:
                path = os.path.join(root, name)
                files.append((path, os.path.relpath(path, corpus), out))
    files.sort()
    manifest_path = os.path.join(out, "manifest.tsv")
    kept = {}
    if arguments.only:
        with open(arguments.only) as listing:
            wanted = {line.strip() for line in listing if line.strip() and not line.startswith("#")}
        with open(manifest_path) as manifest:
            next(manifest)
            for line in manifest:
                relative = os.path.relpath(line.split("\t", 1)[0], corpus)
                if relative not in wanted:
                    kept[relative] = line
        files = [job for job in files if job[1] in wanted]
    os.makedirs(out, exist_ok=True)
    rows = {}
    with ProcessPoolExecutor(arguments.jobs) as pool:
        for relative, reference, alternative, note, agreement in pool.map(one, files, chunksize=4):
            format_ = EXTENSIONS[os.path.splitext(relative)[1].lower()]
            if relative in SAME_AS:
                reference = os.path.join(out, "im", SAME_AS[relative] + ".png")
                alternative, agreement, note = "-", "-", "reference: " + SAME_AS[relative]
            rows[relative] = (f"{os.path.join(corpus, relative)}\t{reference}\t{alternative}\t{format_}\t"
                              f"{agreement}\t{note}\n")
    rows.update(kept)
    with open(manifest_path + ".new", "w") as manifest:
        manifest.write("file\treference\talternative\tformat\tagreement\tnote\n")
        for relative in sorted(rows):
            manifest.write(rows[relative])
    os.replace(manifest_path + ".new", manifest_path)


if __name__ == "__main__":
    main()
