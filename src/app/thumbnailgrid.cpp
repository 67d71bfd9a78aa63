/*
 * Maps the window's 30 cells onto catalogue entries by the scroll bar's value and keeps them
 * paged. All paging goes through the scroll bar. Wheel and key input only change its value, and
 * its valueChanged signal runs pageRefresh. pageRefresh tells the catalogue which page to keep,
 * hands each cell its picture and starts an idle timer. That timer makes one neighbouring picture
 * per tick until prepareOne reports none left. Cell mouse signals first set the catalogue's
 * clickedpic, then draw the hover strips, set the picture again, or call the openViewer and reveal
 * callbacks.
 */
#include "app/thumbnailgrid.h"

#include "app/scrollrange.h"
#include "app/window1.h"
#include "catalogue/module1.h"
#include "widgets/canvas.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int notch = 120;
constexpr int rowsPerNotch = 2;

// A right-button press is a context click; on macOS a Control-left-click is too. Every other
// button, a middle click included, counts as a plain click and opens the viewer.
bool isContextClick(const QMouseEvent& event)
{
#ifdef Q_OS_MACOS
    // Control-click, which Qt reports with the Meta modifier there.
    if (event.button() == Qt::LeftButton && event.modifiers().testFlag(Qt::MetaModifier))
        return true;
#endif
    return event.button() == Qt::RightButton;
}

} // namespace

ThumbnailGrid::ThumbnailGrid(Window1& window)
    : QObject(&window)
    , m_window(window)
{
    // Every value change refreshes the page, whatever made it. QScrollBar clamps setValue to its
    // range and emits nothing when the value stays the same, so paging past either end does no
    // work.
    connect(window.ScrollBar1, &QScrollBar::valueChanged, this, &ThumbnailGrid::pageRefresh);
    for (int k = 1; k <= Window1::cellCount; ++k) {
        Canvas* cell = window.cell(k);
        // Each lambda captures its own k, so every cell reports its number 1 to 30.
        connect(cell, &Canvas::mouseDown, this, [this, k](QMouseEvent* event) { cellPressed(k, *event); });
        connect(cell, &Canvas::mouseEnter, this, [this, k] { cellEntered(k); });
        connect(cell, &Canvas::mouseExit, this, [this, k] { cellExited(k); });
    }
    // The wheel pages the grid wherever the pointer is in the window, the
    // scroll bar included, so its own wheel handling is replaced; so are its
    // keys (its page step is 20 rows).
    window.installEventFilter(this);
    window.ScrollBar1->installEventFilter(this);
    m_prepare.setInterval(0);
    connect(&m_prepare, &QTimer::timeout, this, [this] {
        // Once prepareOne finds nothing left to make the timer stops; the next pageRefresh starts
        // it again.
        if (!Module1::catalogue().prepareOne())
            m_prepare.stop();
    });
}

// The scroll value counts rows of six. At value 3, cell 1 is entry 19 and cell 30 is entry 48. On
// the last page this can pass the catalogue's count.
int ThumbnailGrid::indexOf(int k) const { return 6 * m_window.ScrollBar1->value() + k; }

void ThumbnailGrid::pageRefresh()
{
    Catalogue& catalogue = Module1::catalogue();
    // keepAround runs first so the page's missing pictures are made together, on several threads.
    // Otherwise each bildscaled call below would unpack its picture alone.
    catalogue.keepAround(indexOf(1), Window1::cellCount);
    for (int k = 1; k <= Window1::cellCount; ++k)
        m_window.cell(k)->setPicture(catalogue.bildscaled(indexOf(k)));
    m_prepare.start();
}

void ThumbnailGrid::applyScrollRange()
{
    const ScrollRange range = scrollRange(Module1::catalogue().x(), m_window.issmaller);
    m_window.ScrollBar1->setEnabled(range.enabled);
    m_window.ScrollBar1->setMaximum(range.maximum);
}

void ThumbnailGrid::wheel(int angleDeltaY)
{
    if (angleDeltaY == 0)
        return;
    // Turning the wheel back drops what was gathered the other way.
    if (m_wheelPending != 0 && (angleDeltaY > 0) != (m_wheelPending > 0))
        m_wheelPending = 0;
    // Deltas add up across events. Three deltas of 50 make 150: one notch, rows -2, and 30 carried
    // to the next event. A delta of -240 from zero gives rows +4.
    m_wheelPending += angleDeltaY;
    int rows = 0;
    while (m_wheelPending >= notch) {
        rows -= rowsPerNotch;
        m_wheelPending -= notch;
    }
    while (m_wheelPending <= -notch) {
        rows += rowsPerNotch;
        m_wheelPending += notch;
    }
    // setValue clamps at the ends; the leftover stays in m_wheelPending either way.
    if (rows != 0)
        m_window.ScrollBar1->setValue(m_window.ScrollBar1->value() + rows);
}

bool ThumbnailGrid::key(int key)
{
    QScrollBar& bar = *m_window.ScrollBar1;
    // The compact layout hides the sixth row of cells, leaving 4 visible rows instead of 5.
    const int visibleRows = m_window.issmaller ? 4 : 5;
    switch (key) {
    case Qt::Key_Up:
        bar.setValue(bar.value() - 1);
        return true;
    case Qt::Key_Down:
        bar.setValue(bar.value() + 1);
        return true;
    case Qt::Key_PageUp:
        bar.setValue(bar.value() - visibleRows);
        return true;
    case Qt::Key_PageDown:
        bar.setValue(bar.value() + visibleRows);
        return true;
    case Qt::Key_Home:
        bar.setValue(bar.minimum());
        return true;
    case Qt::Key_End:
        // The maximum is whatever applyScrollRange last set.
        bar.setValue(bar.maximum());
        return true;
    default:
        // Unhandled keys return false, so eventFilter passes them on.
        return false;
    }
}

void ThumbnailGrid::cellPressed(int k, const QMouseEvent& event)
{
    Catalogue& catalogue = Module1::catalogue();
    catalogue.clickedpic = indexOf(k);
    // An empty cell, past the catalogue's end, does nothing more.
    if (!m_window.cell(k)->hasPicture())
        return;
    if (isContextClick(event)) {
        // Both callbacks are checked, so nothing happens before Window1 sets them.
        if (reveal)
            reveal(catalogue.bildfile(catalogue.clickedpic));
    } else if (openViewer) {
        openViewer();
    }
}

void ThumbnailGrid::cellEntered(int k)
{
    Catalogue& catalogue = Module1::catalogue();
    catalogue.clickedpic = indexOf(k);
    Canvas* cell = m_window.cell(k);
    if (!cell->hasPicture())
        return;
    const QString size = catalogue.bildsize(catalogue.clickedpic);
    const QString name = catalogue.bildname(catalogue.clickedpic);
    // The strings are captured by value, fixed as they were on entry. Both strips are 13 pixels
    // high on the 100 x 100 cell. The name is elided to 96 pixels, leaving 2 on each side.
    cell->setOverlay([size, name](QPainter& painter) {
        painter.fillRect(0, 0, 100, 13, Qt::black);
        painter.fillRect(0, 87, 100, 13, Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(QPoint(2, 10), size);
        painter.drawText(QPoint(2, 98), QFontMetrics(painter.font()).elidedText(name, Qt::ElideRight, 96));
    });
}

void ThumbnailGrid::cellExited(int k)
{
    Catalogue& catalogue = Module1::catalogue();
    catalogue.clickedpic = indexOf(k);
    if (catalogue.clickedpic <= catalogue.x())
        m_window.cell(k)->setPicture(catalogue.bildscaled(catalogue.clickedpic));
}

bool ThumbnailGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && (watched == &m_window || watched == m_window.ScrollBar1)) {
        wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        // Consuming the event keeps the scroll bar from scrolling by itself as well.
        return true;
    }
    // Keys the path field leaves alone reach the window too; while it has
    // the keyboard, none of them pages.
    if (event->type() == QEvent::KeyPress && (watched == &m_window || watched == m_window.ScrollBar1)
        && m_window.focusWidget() != m_window.EditField1) {
        const auto* press = static_cast<QKeyEvent*>(event);
        // Keypad arrows carry KeypadModifier, so they page like the plain ones. Any other modifier
        // lets the key through.
        if (press->modifiers() == Qt::NoModifier || press->modifiers() == Qt::KeypadModifier)
            return key(press->key());
    }
    return QObject::eventFilter(watched, event);
}
