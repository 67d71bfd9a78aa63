#include "viewer/changepicture.h"

#include "catalogue/module1.h"
#include "catalogue/typefilter.h"
#include "common/rawpath.h"
#include "viewer/pictureloader.h"
#include "viewer/screenplacement.h"
#include "viewer/window2.h"
#include "widgets/canvas.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace Module1 {

namespace {

    std::function<void()>& missingFileAlert()
    {
        static std::function<void()> alert;
        return alert;
    }

    void showMissingFileAlert(QWidget* parent)
    {
        if (missingFileAlert()) {
            missingFileAlert()();
            return;
        }
        QMessageBox box(
            QMessageBox::NoIcon, QString(), QStringLiteral("This file doesn't exist anymore"), QMessageBox::Ok, parent);
        box.exec();
    }

    // The type filter's verdict on the name, which chose the decoder of the
    // picture's thumbnail and so chooses the viewer's.
    bool hasJpegName(const QByteArray& path)
    {
        bool isjpeg = false;
        typeFilter(
            QFile::decodeName(RawPath::fileName(path)), TypeSettings { true, true, true, true, true, true }, isjpeg);
        return isjpeg;
    }

    struct Screen {
        QSize logical;
        qreal ratio = 1;
    };

    // The main screen, read at every call: a change of resolution or scale
    // shows from the next picture on.
    Screen mainScreen()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return {};
        return { screen->geometry().size(), screen->devicePixelRatio() };
    }

    PictureLoader::Target targetFor(const QByteArray& path, const Screen& screen)
    {
        return { { path, deviceScreenSize(screen.logical, screen.ratio), screen.ratio }, screen.logical,
            hasJpegName(path) };
    }

    // The pictures the user may step to next: two ahead in the direction of
    // travel, one behind.
    std::vector<PictureLoader::Target> neighbours(int index, int travel, const Screen& screen)
    {
        const Catalogue& catalogue = Module1::catalogue();
        std::vector<PictureLoader::Target> targets;
        for (const int step : { travel, 2 * travel, -travel }) {
            const int at = index + step;
            if (at < 1 || at > catalogue.x())
                continue;
            const QByteArray path = catalogue.bildfile(at);
            if (!path.isEmpty())
                targets.push_back(targetFor(path, screen));
        }
        return targets;
    }

    // The loader answers only for the picture the user is on, and forgets it
    // when the viewer closes, so an answer finds the viewer open.
    void place(const PictureLoader::Target& target, const QImage& picture)
    {
        if (!Window2::isOpen())
            return;
        Window2* viewer = Window2::instance();
        viewer->Canvas1->setPicture(picture);
        viewer->Canvas1->setGeometry(placeOnScreen(target.logicalScreen, target.key.ratio, picture.size()));
    }

    void alert()
    {
        if (Window2::isOpen())
            showMissingFileAlert(Window2::instance());
    }

    PictureLoader& loader()
    {
        static PictureLoader& loader = []() -> PictureLoader& {
            PictureLoader& instance = PictureLoader::instance();
            QObject::connect(&instance, &PictureLoader::ready, &instance, &place);
            QObject::connect(&instance, &PictureLoader::failed, &instance, &alert);
            return instance;
        }();
        return loader;
    }

} // namespace

void setMissingFileAlert(std::function<void()> alert) { missingFileAlert() = std::move(alert); }

void changepicture()
{
    const Screen screen = mainScreen();
    Window2* viewer = Window2::instance();
    const Catalogue& catalogue = Module1::catalogue();
    const QByteArray path = catalogue.bildfile(catalogue.clickedpic);
    if (path.isEmpty()) {
        viewer->close();
        return;
    }
    loader().show(targetFor(path, screen), neighbours(catalogue.clickedpic, viewer->travel(), screen));
}

} // namespace Module1
