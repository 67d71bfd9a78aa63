/*
 * Walks the chosen folder breadth first, with a queue of folders that grows as items are examined.
 * walk lists each folder, posts a FolderStart step and one Item step per item, and examine stats
 * items that are not plain files, queues new subfolders by device and inode, and sends accepted
 * files to the decoding stage or posts their entries. run brackets the walk with Start and End
 * steps. A false from post, giveWay, the folder-end wait or decode stops everything, and then no
 * End step is posted.
 */
#include "catalogue/folderscan.h"

#include "catalogue/acceptedfile.h"
#include "catalogue/folderlisting.h"
#include "catalogue/typefilter.h"
#include "common/rawpath.h"
#include "common/textcompare.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using FolderIdentity = std::pair<dev_t, ino_t>;

// Sets identity only when path names a directory; a failed stat or another kind of item returns
// false and leaves identity as it was.
bool identify(const QByteArray& path, FolderIdentity& identity)
{
    struct stat status { };
    if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    identity = { status.st_dev, status.st_ino };
    return true;
}

// Folders at the root of the file system that hold other volumes (mounted
// disks, network shares, removable media) or the kernel's own files. A scan
// of the whole disk leaves them out; a scan started in one walks it.
bool excludedAtRoot(const QString& name)
{
    for (const char16_t* excluded : { u"Volumes", u"automount", u"proc", u"sys", u"dev", u"run", u"media", u"mnt" }) {
        if (sameText(name, QStringView(excluded)))
            return true;
    }
    return false;
}

} // namespace

struct FolderScan::Walk {
    std::vector<QByteArray> folders;
    std::set<FolderIdentity> known;
    FolderIdentity root {};
    bool rootKnown = false;
};

FolderScan::FolderScan(
    QByteArray chosenFolder, const ScanSwitches& switches, Post post, GiveWay giveWay, MakeEntry makeEntry)
    : m_chosen(std::move(chosenFolder))
    , m_switches(switches)
    , m_post(std::move(post))
    , m_giveWay(std::move(giveWay))
    , m_makeEntry(std::move(makeEntry))
{
}

FolderScan::FolderScan(QByteArray chosenFolder, const ScanSwitches& switches, Post post, GiveWay giveWay, Decode decode)
    : m_chosen(std::move(chosenFolder))
    , m_switches(switches)
    , m_post(std::move(post))
    , m_giveWay(std::move(giveWay))
    , m_decode(std::move(decode))
{
}

void FolderScan::run()
{
    ScanStep start;
    start.kind = ScanStep::Kind::Start;
    start.path = m_chosen;
    if (!m_post(std::move(start)))
        return;
    // False means the scan was stopped, so no End step follows.
    if (!walk())
        return;
    ScanStep end;
    end.kind = ScanStep::Kind::End;
    m_post(std::move(end));
}

bool FolderScan::walk()
{
    // The chosen folder is read first; when it is empty or unreadable, run posts End straight
    // after Start, with no FolderStart.
    std::vector<ListedItem> items = listFolder(m_chosen);
    if (items.empty())
        return true;

    Walk walk;
    walk.folders.push_back(m_chosen);
    FolderIdentity chosen {};
    // Recording the chosen folder keeps a link back to it from being queued; if stat fails, it
    // goes unrecorded.
    if (identify(m_chosen, chosen))
        walk.known.insert(chosen);
    // If the root cannot be stat'd, rootKnown is false and no folder is treated as the root, so
    // nothing is excluded.
    walk.rootKnown = identify(m_fileSystemRoot, walk.root);

    // The size is read on every pass because examine appends to folders during the loop; d runs
    // from 1 and doubles as the folder number.
    for (size_t d = 1; d <= walk.folders.size(); ++d) {
        // A copy, not a reference: push_back in examine may reallocate folders.
        const QByteArray folder = walk.folders[d - 1];
        if (d > 1)
            items = listFolder(folder);
        FolderIdentity identity {};
        const bool folderIsRoot = walk.rootKnown && identify(folder, identity) && identity == walk.root;

        ScanStep start;
        start.kind = ScanStep::Kind::FolderStart;
        start.path = folder;
        start.folderNumber = int(d);
        // The count of folders queued so far, which rises as the walk goes on.
        start.foldersKnown = int(walk.folders.size());
        start.subdirectories = m_switches.subdirectories.load();
        start.itemCount = int(items.size());
        if (!m_post(std::move(start)))
            return false;

        for (const ListedItem& item : items) {
            ScanStep step;
            step.kind = ScanStep::Kind::Item;
            if (!m_post(std::move(step)) || !examine(walk, folder, folderIsRoot, item) || !m_giveWay())
                return false;
        }
        if (m_folderEnd && !m_folderEnd())
            return false;
        // Read only after a folder is done, so with the box unticked only the chosen folder is
        // walked, and unticking it mid-walk lets the current folder finish; returning true still
        // posts End.
        if (!m_switches.subdirectories.load())
            return true;
        if (!m_giveWay())
            return false;
    }
    return true;
}

bool FolderScan::examine(Walk& walk, const QByteArray& folder, bool folderIsRoot, const ListedItem& item)
{
    // The switches are read again for each item, so a change takes effect from the next item.
    const TypeSettings types { m_switches.jpeg.load(), m_switches.png.load(), m_switches.gif.load(),
        m_switches.tiff.load(), m_switches.psd.load(), m_switches.pdf.load() };
    const QString name = RawPath::display(item.name);
    const bool accepted = typeFilter(name, types, m_isjpeg);
    // A file the types leave out needs nothing more: no path, no look.
    if (item.kind == ListedItem::Kind::file && !accepted)
        return true;
    const QByteArray path = RawPath::join(folder, item.name);

    bool isFolder = item.kind == ListedItem::Kind::folder;
    FolderIdentity identity {};
    if (item.kind != ListedItem::Kind::file) {
        struct stat status { };
        // An item of unknown kind that fails stat stays a non-folder and may still be accepted.
        if (::stat(path.constData(), &status) != 0) {
            // Vanished since the folder was read, or a link to nothing.
            if (isFolder)
                return true;
        } else {
            isFolder = S_ISDIR(status.st_mode);
            identity = { status.st_dev, status.st_ino };
        }
    }

    if (isFolder) {
        ScanStep shown;
        shown.kind = ScanStep::Kind::PathShown;
        shown.path = path;
        if (!m_post(std::move(shown)))
            return false;
        const bool auslassen = folderIsRoot && excludedAtRoot(name);
        // insert reports false for a device and inode seen before, so each folder is queued at
        // most once; PathShown was posted either way.
        if (!auslassen && walk.known.insert(identity).second)
            walk.folders.push_back(path);
    }

    if (accepted) {
        const bool constrain = m_switches.constrain.load();
        // The decoding stage posts its own entries, so no Entry step is posted here.
        if (m_decode)
            return m_decode({ path, name, m_isjpeg }, constrain);
        std::optional<CatalogueEntry> entry = m_makeEntry({ path, name, m_isjpeg }, constrain);
        // No entry means the file could not be made into one; nothing is posted and the walk goes
        // on.
        if (entry) {
            ScanStep ready;
            ready.kind = ScanStep::Kind::Entry;
            ready.entry = std::move(*entry);
            if (!m_post(std::move(ready)))
                return false;
        }
    }
    return true;
}
