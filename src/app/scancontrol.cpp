/*
 * Connects the main window's folder button, subdirectory checkbox and drag-and-drop to Thread1
 * scan workers, and applies the steps they send back to the window and the catalogue. Whether a
 * scan runs is read from the button caption, which startScan sets to Cancel and which cancel or an
 * End step sets back. Each scan increments a generation counter that its apply callback captures,
 * so batches from a replaced or cancelled worker are ignored. Workers stay in m_workers until
 * their finished signal retires and deletes them, or until stopWorkers stops and deletes them all.
 */
#include "app/scancontrol.h"

#include "app/thread1.h"
#include "app/thumbnailgrid.h"
#include "app/window1.h"
#include "catalogue/module1.h"
#include "common/rawpath.h"
#include "common/textcompare.h"
#include "formats/thumbnailgeometry.h"
#include "widgets/canvas.h"
#include "widgets/customprogress.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The caption also marks the idle state: scanning() compares the button text against it.
const QString choosePath = QStringLiteral("Choose Path");

// The decoder threads' memory holds the space of the pictures they made and
// let go; once a scan is over nothing needs it, and the catalogue, kept
// compressed, is what stays.
void returnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}
const QString cancelCaption = QStringLiteral("Cancel");

// The one local folder a drag carries, or nothing.
QByteArray droppedFolder(const QMimeData* data)
{
    // No URLs, or more than one, means nothing is accepted.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QByteArray path = RawPath::fromUrl(data->urls().constFirst());
    struct stat status { };
    // Only an existing directory passes; an empty path, a missing one or a file gives nothing.
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return {};
    return path;
}

} // namespace

ScanControl::ScanControl(Window1& window, ThumbnailGrid& grid)
    : QObject(&window)
    , m_window(window)
    , m_grid(grid)
{
    // The default chooser; a dismissed dialog yields an empty path, which buttonAction ignores.
    chooseFolder = [this] { return RawPath::fromUrl(QFileDialog::getExistingDirectoryUrl(&m_window)); };
    // Read once here, then kept current by the toggled connection below.
    m_subdirectories = window.CheckBox1->isChecked();
    connect(window.CheckBox1, &QCheckBox::toggled, this, [this](bool ticked) { m_subdirectories = ticked; });
    connect(window.BevelButton1, &QPushButton::clicked, this, &ScanControl::buttonAction);
    // A worker still running when the application object goes away would
    // abort the program instead of ending it with exit code 0.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ScanControl::stopWorkers);
    // The window's drag events reach eventFilter below through this filter.
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

// Any worker still held is stopped and deleted with the controller.
ScanControl::~ScanControl() { stopWorkers(); }

bool ScanControl::scanning() const { return !sameText(m_window.BevelButton1->text(), choosePath); }

void ScanControl::buttonAction()
{
    if (scanning()) {
        cancel();
        return;
    }
    // Without a chooser, or when it returns empty, the button does nothing.
    const QByteArray folder = chooseFolder ? chooseFolder() : QByteArray();
    if (!folder.isEmpty())
        startScan(folder);
}

void ScanControl::startScan(const QByteArray& folder)
{
    // The old worker is only told to stop; it stays in m_workers until its finished signal retires
    // it.
    if (m_current)
        m_current->stop();
    m_window.f = RawPath::display(folder);
    // Scan A gets generation 1; if scan B then starts, the counter becomes 2 and A's later batches
    // see 1 ≠ 2 and are dropped.
    const unsigned generation = ++m_generation;
    const ScanSwitches switches { m_subdirectories, m_window.settingsjpeg, m_window.settingspng, m_window.settingsgif,
        m_window.settingstiff, m_window.settingspsd, m_window.settingspdf, m_window.settingsprop };
    // A window moved to another screen keeps the thumbnails it has; the
    // next scan makes them for the screen it is on then.
    const double ratio = thumbnailRatio(m_window.devicePixelRatio());
    FolderScan::MakeEntry stage;
    // With no makeEntry the stage stays empty and is passed on as it is.
    if (makeEntry)
        stage = [make = makeEntry, ratio](
                    const AcceptedFile& file, bool constrain) { return make(file, constrain, ratio); };
    auto* worker = new Thread1(
        folder, switches, this,
        [this, generation](std::vector<ScanStep>& steps) {
            if (generation == m_generation)
                apply(steps);
        },
        std::move(stage), makeEntryThreads);
    // Runs on this object's thread, so a worker is deleted only after its run has ended.
    connect(worker, &QThread::finished, this, [this, worker] { retire(worker); });
    m_workers.push_back(worker);
    m_current = worker;
    worker->start();
    // From here on scanning() is true.
    m_window.BevelButton1->setText(cancelCaption);
}

void ScanControl::cancel()
{
    // Also invalidates any batch already queued, including its End step.
    ++m_generation;
    if (m_current)
        m_current->stop();
    m_current = nullptr;
    // Sets the bar to its maximum, so the bar shows as full.
    m_window.ProgressBar1->setvalue(float(m_window.ProgressBar1->maximum));
    m_window.BevelButton1->setText(choosePath);
}

void ScanControl::retire(Thread1* worker)
{
    const auto found = std::find(m_workers.begin(), m_workers.end(), worker);
    // A worker already deleted by stopWorkers is not found again, so it is never deleted twice.
    if (found == m_workers.end())
        return;
    m_workers.erase(found);
    if (m_current == worker)
        m_current = nullptr;
    delete worker;
}

void ScanControl::stopWorkers()
{
    ++m_generation;
    // All workers are told to stop before any is deleted, so they wind down together rather than
    // one after another.
    for (Thread1* worker : m_workers)
        worker->stop();
    for (Thread1* worker : m_workers)
        delete worker;
    m_workers.clear();
    m_current = nullptr;
}

void ScanControl::apply(std::vector<ScanStep>& steps)
{
    Catalogue& catalogue = Module1::catalogue();
    CustomProgress& bar = *m_window.ProgressBar1;
    // The steps of one batch are applied before anything is painted, so a
    // text that several of them change is set once, to its last value.
    const QByteArray* shownPath = nullptr;
    bool appended = false;
    bool stepped = false;
    // Applies the deferred text, bar and scroll changes once per flush.
    const auto showPending = [&] {
        if (stepped)
            bar.update();
        if (shownPath)
            m_window.EditField1->setText(RawPath::display(*shownPath));
        if (appended) {
            m_window.StaticText1->setText(QStringLiteral("%1 images").arg(catalogue.x()));
            m_grid.applyScrollRange();
        }
        shownPath = nullptr;
        appended = false;
        stepped = false;
    };
    for (ScanStep& step : steps) {
        switch (step.kind) {
        case ScanStep::Kind::Start:
            // A Start clears the count, the catalogue, the scroll position and every cell,
            // numbered from 1 to cellCount.
            m_window.n = 0;
            catalogue.empty();
            m_window.ScrollBar1->setValue(0);
            for (int k = 1; k <= Window1::cellCount; ++k)
                m_window.cell(k)->setPicture(QImage());
            shownPath = &step.path;
            break;
        case ScanStep::Kind::FolderStart:
            m_window.f = RawPath::display(step.path);
            if (step.subdirectories) {
                // For the third of seven known folders this reads "Directory: 3 / 7".
                m_window.dirstring = QStringLiteral("Directory: %1 / %2").arg(step.folderNumber).arg(step.foldersKnown);
                m_window.StaticText2->setText(m_window.dirstring);
                m_window.StaticText2->show();
            } else {
                m_window.StaticText2->hide();
            }
            m_window.n = step.itemCount;
            bar.setvalue(0);
            // The bar restarts for each folder, with that folder's item count as its maximum.
            bar.maximum = step.itemCount;
            break;
        case ScanStep::Kind::Item:
            // Raises the value by step.count, one at a time; the repaint waits for showPending.
            for (int i = 0; i < step.count; ++i)
                bar.setvalue(bar.value + 1);
            stepped = true;
            break;
        case ScanStep::Kind::PathShown:
            shownPath = &step.path;
            break;
        case ScanStep::Kind::Entry: {
            catalogue.append(std::move(step.entry));
            // x is the new 1-based count, so the entry goes to cell x; entries past cellCount
            // appear only by scrolling.
            const int x = catalogue.x();
            if (x <= Window1::cellCount)
                m_window.cell(x)->setPicture(catalogue.bildscaled(x));
            appended = true;
            break;
        }
        case ScanStep::Kind::End:
            // Pending changes are applied first so the final texts below are not overwritten.
            showPending();
            m_grid.applyScrollRange();
            m_window.StaticText1->setText(QStringLiteral("%1 images").arg(catalogue.x()));
            m_window.BevelButton1->setText(choosePath);
            m_window.StaticText2->setText(QStringLiteral("done"));
            // Clearing m_current here keeps a later cancel from stopping a worker that has already
            // finished.
            m_current = nullptr;
            returnFreedMemory();
            break;
        }
    }
    // Flushes batches that carry no End step.
    showPending();
}

bool ScanControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_window) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            // A drag is accepted only while idle and only for exactly one local folder; returning
            // true keeps the window from handling it.
            if (!scanning() && !droppedFolder(drag->mimeData()).isEmpty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QByteArray folder = droppedFolder(drop->mimeData());
            // A drop during a scan is swallowed without starting anything.
            if (!scanning() && !folder.isEmpty()) {
                drop->acceptProposedAction();
                startScan(folder);
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
