#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

class QMouseEvent;
class QWheelEvent;
class Window1;

// The grid of the main window: cell k (1 to 30, six to a row) at scroll
// value v shows catalogue entry 6 v + k. Paging by the scroll bar or the
// wheel (two rows a notch), the size and name strips while the pointer is
// over a cell, and the press that opens the viewer or, on a context click,
// reveals the file. Every cell event sets clickedpic. Keys page too: Up and
// Down a row, Page Up and Page Down the visible rows, Home and End the first
// and the last page, all through the scroll bar (so its page refresh runs as
// for the wheel), except while the path field has the keyboard, which keeps
// its own keys. Interface thread only.
class ThumbnailGrid : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailGrid(Window1& window);

    // Hands the page's thumbnails to the cells: pictures the catalogue has
    // made already, or makes now for a page not yet made. While the window
    // is idle after it, the catalogue makes the pages before and after.
    void pageRefresh();
    // The scroll bar's range for the catalogue's current count.
    void applyScrollRange();

    // One notch is 120 units of Qt's angle delta; finer wheels and touchpads
    // add up to notches. Positive is away from the user: towards earlier rows.
    void wheel(int angleDeltaY);

    // A key pressed over the window; true when it paged the grid.
    bool key(int key);

    void cellPressed(int k, const QMouseEvent& event);
    void cellEntered(int k);
    void cellExited(int k);

    // What a plain click and a context click do; Window1 sets them.
    std::function<void()> openViewer;
    std::function<void(const QByteArray& path)> reveal;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int indexOf(int k) const;

    Window1& m_window;
    int m_wheelPending = 0;
    // Makes one picture of the neighbouring pages a tick, so input waits
    // for no more than one.
    QTimer m_prepare;
};
