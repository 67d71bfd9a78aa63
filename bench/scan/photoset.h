#pragma once

#include <QString>

// A set of distinct photographs for the memory a catalogue entry costs:
// crops, at different places and sizes, of the photographs scikit-image
// ships (Debian package python3-skimage), written as JPEG at quality 90 the
// way a camera or an editor would. Made once into the cache folder.
namespace PhotoSet {

// The folder holding scikit-image's sample pictures; empty when it is not
// installed.
QString photographsFolder();

// Makes the set of count files in cacheFolder unless it is there already;
// the folder of the set, or empty when it cannot be made.
QString ensure(const QString& cacheFolder, int count);

} // namespace PhotoSet
