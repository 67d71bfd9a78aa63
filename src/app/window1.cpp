/*
 * Builds the main window at a fixed size and places every control at fixed coordinates on a
 * backdrop canvas. It then runs the opening sequence: logo, compact layout for short screens,
 * menus, settings and, when the settings allow, the update timer. Only then does it create the
 * grid and the scan control and wire their callbacks to the viewer, the file manager and the
 * decoder pool. The update timer asks once a second. An answer with no newer version stops it; a
 * newer version keeps it running and swaps the logo on each answer.
 */
#include "app/window1.h"

#include "about/window4.h"
#include "app/logocell.h"
#include "app/menubar1.h"
#include "app/reveal.h"
#include "app/scancontrol.h"
#include "app/thumbnailgrid.h"
#include "catalogue/module1.h"
#include "decoder/decoderpool.h"
#include "decoder/isolateddecoding.h"
#include "resources/resourcepictures.h"
#include "settings/dictionaryviewer.h"
#include "settings/settingsdocument.h"
#include "settings/settingsfields.h"
#include "settings/window3.h"
#include "update/logoblink.h"
#include "update/updatecheck.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"
#include "widgets/customprogress.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

namespace {

// The client area is 728 x 688 pixels.
constexpr int clientWidth = 728;
constexpr int clientHeight = 688;
// The compact layout for screens lower than 1024 pixels drops the bottom row
// of cells: everything below the grid moves up by this much.
constexpr int compactShift = 109;

// The design's font sizes are points of a 72-dpi desktop, where a point is a
// pixel: "12 points" fills a 22-pixel button the way it was drawn.
QFont systemFont(int points, bool bold = false)
{
    QFont font = QGuiApplication::font();
    // A size of 0 keeps the application font's own size; only the weight changes.
    if (points > 0)
        font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

void makeWhite(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

// A positive by moves the widget up.
void moveUp(QWidget* widget, int by) { widget->move(widget->x(), widget->y() - by); }

} // namespace

Window1* Window1::instance()
{
    static Window1* window = nullptr;
    // Created on the first call; every later call returns the same window, whatever screen it is
    // on then.
    if (!window) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen the height falls back to 1024, which keeps the full layout.
        window = new Window1(screen ? screen->geometry().height() : 1024);
    }
    return window;
}

Window1::Window1(int screenHeight, QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Lumigrid v" LUMIGRID_VERSION));
    backdrop = new Canvas(this);
    backdrop->setObjectName(QStringLiteral("Window1Backdrop"));
    backdrop->setPicture(ResourcePictures::picture(ResourcePictures::lgbackground6));
    backdrop->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(backdrop);
    // The layout is fixed: the window takes the client area's size and keeps it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Controls come first: the opening sequence moves them, sets the logo cell's picture and reads
    // the settings from DictionaryViewer1.
    createControls();
    openingSequence(screenHeight);

    // The grid's constructor connects to ScrollBar1 and the cells, so it needs them built. The
    // scan control takes the grid, so the grid is made first.
    grid = new ThumbnailGrid(*this);
    grid->openViewer = [] { Window2::instance()->present(); };
    grid->reveal = [this](const QByteArray& file) { RevealInFinder(file); };
    scanControl = new ScanControl(*this, *grid);
    // entryFor gives no entry when the thumbnail could not be made.
    scanControl->makeEntry = [](const AcceptedFile& file, bool constrain, double ratio) {
        return entryFor(file, makeThumbnailInHelper(DecoderPool::instance(), file.path, file.isjpeg, constrain, ratio));
    };
    // The pool takes calls from any number of threads; with two calls a
    // helper, each helper has the next file while it decodes one.
    scanControl->makeEntryThreads = DecoderPool::instance().fullLoad();
}

void Window1::RevealInFinder(const QByteArray& file)
{
    Reveal::showInFileManager(file, [] { QApplication::beep(); });
}

Window1::~Window1() = default;

int Window1::x() const { return Module1::catalogue().x(); }

void Window1::createControls()
{
    ScrollBar1 = new QScrollBar(Qt::Vertical, backdrop);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    // The bar spans the five rows of cells: they begin at y 14, and the last ends at 14 + 4 × 112
    // + 100 = 562, which is 14 + 548.
    ScrollBar1->setGeometry(692, 14, 16, 548);
    // An empty range until applyScrollRange sets the maximum for the catalogue's count.
    ScrollBar1->setRange(0, 0);
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(20);
    // With tracking on, pages refresh while the thumb is being dragged, not only on release.
    ScrollBar1->setTracking(true);

    for (int k = 1; k <= cellCount; ++k) {
        auto* cell = new Canvas(backdrop);
        cell->setObjectName(QStringLiteral("Canvas%1").arg(k));
        // Cell 8, for example: row 1, column 1, placed at (132, 126); cells are 100 pixels with
        // 12-pixel gaps.
        const int row = (k - 1) / 6;
        const int column = (k - 1) % 6;
        cell->setGeometry(20 + 112 * column, 14 + 112 * row, 100, 100);
        // The array is zero-based; cell(k) subtracts the one.
        cells[k - 1] = cell;
    }

    BevelButton1 = new QPushButton(QStringLiteral("Choose Path"), backdrop);
    BevelButton1->setObjectName(QStringLiteral("BevelButton1"));
    BevelButton1->setGeometry(612, 574, 96, 22);
    BevelButton1->setFont(systemFont(12));

    EditField1 = new QLineEdit(backdrop);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setGeometry(20, 574, 424, 22);
    QPalette fieldPalette = EditField1->palette();
    fieldPalette.setColor(QPalette::Base, Qt::white);
    fieldPalette.setColor(QPalette::Text, Qt::black);
    EditField1->setPalette(fieldPalette);

    StaticText1 = new QLabel(QStringLiteral("0 images"), backdrop);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(195, 634, 344, 41);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFont(systemFont(25));
    makeWhite(StaticText1);

    ProgressBar1 = new CustomProgress(backdrop);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 603, 688, 21);
    ProgressBar1->seccolor = 0xDADADA;
    ProgressBar1->maincolor = 0x3E3E3E;
    ProgressBar1->bordercolor = 0x858585;
    ProgressBar1->maximum = 0;
    ProgressBar1->mode = 1;
    ProgressBar1->direction = 0;
    ProgressBar1->hasborder = true;
    ProgressBar1->backcolor = 0x4C4C4C;
    ProgressBar1->open();

    CheckBox1 = new QCheckBox(QStringLiteral("Scan subdirectories"), backdrop);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(456, 575, 151, 20);
    makeWhite(CheckBox1);

    // On top of the progress bar as its child, so it moves with it.
    StaticText2 = new QLabel(QStringLiteral("Directory: 0 / 0"), ProgressBar1);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(141, 0, 407, 20);
    StaticText2->setAlignment(Qt::AlignCenter);
    // Bold, at the application font's size.
    StaticText2->setFont(systemFont(0, true));
    makeWhite(StaticText2);
    StaticText2->hide();

    Canvas31 = new Canvas(backdrop);
    Canvas31->setObjectName(QStringLiteral("Canvas31"));
    Canvas31->setGeometry(65, 629, 50, 50);
    Canvas31->setToolTip(QStringLiteral("Visit Brightfold Website"));
    LogoCell::connect(Canvas31);

    updatesTimer = new QTimer(this);
    updatesTimer->setObjectName(QStringLiteral("updatesTimer"));
    // One update tick a second.
    updatesTimer->setInterval(1000);
    updateCheck = new UpdateCheck(UpdateCheck::defaultServer(), this);
    connect(updatesTimer, &QTimer::timeout, this, &Window1::updatesTimerAction);
    connect(updateCheck, &UpdateCheck::answered, this, &Window1::updateAnswered);

    DictionaryViewer1 = new DictionaryViewer(backdrop);
    DictionaryViewer1->setObjectName(QStringLiteral("DictionaryViewer1"));
    DictionaryViewer1->setGeometry(740, -19, 100, 100);
    DictionaryViewer1->setFont(systemFont(12));
    DictionaryViewer1->hide();
}

void Window1::openingSequence(int screenHeight)
{
    showLogo();
    adaptToScreen(screenHeight);
    setUpMenus();
    // Settings are loaded before settingsupdates is tested, so the timer start follows the saved
    // switch.
    loadSettings();
    if (settingsupdates)
        updatesTimer->start();
}

void Window1::showLogo()
{
    using namespace ResourcePictures;
    copyMask(picture(BrightfoldBButton), picture(BrightfoldBButton_Mask));
    Canvas31->setPicture(picture(BrightfoldBButton));
}

void Window1::adaptToScreen(int screenHeight)
{
    // Screens 1024 pixels high or more keep the full layout.
    if (screenHeight >= 1024)
        return;
    // Cells 25 to 30 form the sixth row.
    for (int k = 25; k <= cellCount; ++k)
        cell(k)->hide();
    backdrop->setPicture(ResourcePictures::picture(ResourcePictures::lgbackground7));
    // 688 − 109 leaves a client height of 579.
    backdrop->setFixedSize(clientWidth, clientHeight - compactShift);
    moveUp(BevelButton1, compactShift);
    moveUp(CheckBox1, compactShift);
    // The bar shrinks from 548 to 439 pixels.
    ScrollBar1->resize(ScrollBar1->width(), ScrollBar1->height() - compactShift);
    // StaticText2 rides on ProgressBar1.
    for (QWidget* control : { static_cast<QWidget*>(EditField1), static_cast<QWidget*>(StaticText1),
             static_cast<QWidget*>(Canvas31), static_cast<QWidget*>(ProgressBar1) })
        moveUp(control, compactShift);
    // The grid reads issmaller for Page Up and Page Down, and for the scroll range.
    issmaller = true;
}

void Window1::loadSettings()
{
    const SettingsFields fields { this,
        { &settingsjpeg, &settingspng, &settingsgif, &settingsprop, &settingsupdates, &settingstiff, &settingspsd,
            &settingspdf },
        &countsettings };
    SettingsFields::setMainWindow(fields);
    SettingsDocument::load(fields, *DictionaryViewer1);
}

void Window1::setUpMenus()
{
    MenuBar1* menus = MenuBar1::instance();
    setMenuBar(menus);
    connect(menus->FileAboutLumigrid, &QAction::triggered, this, &Window1::showAbout);
    connect(menus->FileSettings, &QAction::triggered, this, &Window1::showSettings);
#ifdef Q_OS_MACOS
    // There the three items live in the application menu and leave this one
    // empty; elsewhere it is the only way to them.
    menus->FileMenu->menuAction()->setVisible(false);
#endif
}

void Window1::showSettings()
{
    Window3* settings = Window3::instance();
    settings->show();
    settings->raise();
    settings->activateWindow();
}

void Window1::showAbout()
{
    Window4* about = Window4::instance();
    about->show();
    about->raise();
    about->activateWindow();
}

void Window1::updatesTimerAction() { updateCheck->start(); }

void Window1::updateAnswered(int published)
{
    // Example: versionnumber 12 and published 13 set the flag. Nothing clears it here, so every
    // later answer swaps the logo again.
    if (versionnumber < published)
        updateavailable = true;
    if (updateavailable)
        LogoBlink::swap(*Canvas31);
    else
        updatesTimer->stop();
}

void Window1::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Ends the event loop, even while other windows of the program are still open.
    QCoreApplication::exit(0);
}
