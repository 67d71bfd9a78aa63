#pragma once

#include "catalogue/catalogue.h"
#include "formats/imagedecoders.h"
#include "formats/thumbnailmaker.h"

#include <optional>

// A file the type filter accepted.
struct AcceptedFile {
    QByteArray path; // absolute path bytes
    QString name; // as the folder lists it, for display
    bool isjpeg = false;
};

// The catalogue entry of an accepted file whose thumbnail was made; nothing
// without a thumbnail.
std::optional<CatalogueEntry> entryFor(const AcceptedFile& file, std::optional<Thumbnail> thumbnail);

// Decoding, the stage from an accepted file to a catalogue entry, in this
// process: the entry holds the full pixel size, the name, the thumbnail and
// the path. May run on any thread.
std::optional<CatalogueEntry> makeEntry(const AcceptedFile& file, bool constrain, const Decoders& decoders);
