/*
 * Turns an accepted file and its thumbnail, when there is one, into a catalogue entry; makeEntry
 * first makes the thumbnail in this process.
 */
#include "catalogue/acceptedfile.h"

std::optional<CatalogueEntry> entryFor(const AcceptedFile& file, std::optional<Thumbnail> thumbnail)
{
    if (!thumbnail)
        return std::nullopt;
    return CatalogueEntry { file.path, file.name, std::move(thumbnail->size), std::move(thumbnail->picture) };
}

std::optional<CatalogueEntry> makeEntry(const AcceptedFile& file, bool constrain, const Decoders& decoders)
{
    return entryFor(file, makeThumbnail(file.path, file.isjpeg, constrain, decoders));
}
