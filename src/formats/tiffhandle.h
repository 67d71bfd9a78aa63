#pragma once

#include <tiffio.h>

#include <memory>

// libtiff reading an open file, the first directory loaded. It reads by
// position and never past the length the file had when opened, so several
// handles can read one descriptor side by side, and the descriptor stays
// open for its owner. libtiff's messages for this handle are dropped (a
// damaged file is an ordinary file here, and the program keeps no log); no
// single allocation of libtiff's may exceed largestAllocation, so a
// directory declaring enormous tables fails instead of allocating them.
// One thread at a time per handle.
class TiffHandle {
public:
    static constexpr tmsize_t largestAllocation = tmsize_t(256) * 1024 * 1024;

    // A null handle when libtiff does not take the file.
    static TiffHandle open(int descriptor);

    TiffHandle(TiffHandle&&) noexcept;
    TiffHandle& operator=(TiffHandle&&) noexcept;
    ~TiffHandle();

    TIFF* get() const { return m_tiff.get(); }
    explicit operator bool() const { return m_tiff != nullptr; }

    // Where libtiff reads from; defined with its procedures.
    struct Source;

private:
    TiffHandle();

    struct Closer {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };

    std::unique_ptr<Source> m_source;
    // After m_source, so libtiff is closed while its source still exists.
    std::unique_ptr<TIFF, Closer> m_tiff;
};
