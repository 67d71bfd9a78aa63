#pragma once

#include "catalogue/catalogue.h"

#include <QByteArray>

// One visible step of a scan, in the order the window must show them. The
// scan worker hands them to the interface thread, which alone touches the
// catalogue and the controls.
struct ScanStep {
    enum class Kind {
        Start, // empty the catalogue, scroll to 0, blank the cells; path shows the chosen folder
        FolderStart, // folder folderNumber of the foldersKnown so far begins, with itemCount items; its status shows
                     // when subdirectories
        Item, // the progress bar rises by count, one per item examined
        PathShown, // a folder was found: path
        Entry, // entry is ready to append
        End, // the walk finished without being cancelled
    };
    Kind kind = Kind::Start;
    QByteArray path;
    int folderNumber = 0; // one-based, in walk order
    int foldersKnown = 0; // folders found so far, this one included
    bool subdirectories = false;
    int itemCount = 0;
    int count = 1;
    CatalogueEntry entry;
};
