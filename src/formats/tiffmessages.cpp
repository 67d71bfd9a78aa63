/*
 * Once per process, runs a throwaway ImageMagick read of a minimal TIFF through libvips. The read
 * is bracketed by saving and restoring libtiff's global error and warning handlers.
 */
#include "formats/tiffmessages.h"

#include <tiffio.h>
#include <vips/vips8>

#include <mutex>

void keepTiffMessagesFromImageMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        vips_init("lumigrid");
        // TIFFSetErrorHandler returns the previous handler. Setting it straight back reads the
        // current one without changing it.
        const TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
        TIFFSetErrorHandler(error);
        const TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
        TIFFSetWarningHandler(warning);
        // The smallest TIFF header: ImageMagick loads its TIFF coder to
        // read it, and gives up.
        static const char header[] = "II*\0\x08\0\0\0\0\0";
        VipsBlob* blob = vips_blob_new(nullptr, header, sizeof header);
        // The read is expected to fail. Its exception and libvips's error buffer are discarded,
        // and the blob reference is released.
        try {
            vips::VImage::magickload_buffer(blob);
        } catch (const std::exception&) {
        }
        vips_area_unref(VIPS_AREA(blob));
        vips_error_clear();
        // Whatever ImageMagick put in place during the read is replaced by the saved handlers.
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    });
}
