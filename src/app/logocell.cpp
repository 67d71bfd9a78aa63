/*
 * Makes the logo cell behave as a hover button: connect() wires a Canvas's enter, exit and press
 * signals to the handlers. Enter and exit pass the highlighted or plain button picture, together
 * with the shared mask, to copyMask and then show that picture. A press opens the website with the
 * desktop's default handler.
 */
#include "app/logocell.h"

#include "resources/resourcepictures.h"
#include "widgets/canvas.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QObject>

namespace LogoCell {

QUrl website() { return QUrl(QStringLiteral("http://www.brightfold.example/")); }

void connect(Canvas* cell)
{
    // The cell is the context object, so these connections end when the cell is destroyed.
    QObject::connect(cell, &Canvas::mouseEnter, cell, [cell] { mouseEnter(*cell); });
    QObject::connect(cell, &Canvas::mouseExit, cell, [cell] { mouseExit(*cell); });
    QObject::connect(cell, &Canvas::mouseDown, cell, [] { mouseDown(); });
}

void mouseEnter(Canvas& cell)
{
    using namespace ResourcePictures;
    copyMask(picture(BrightfoldBButton_Over), picture(BrightfoldBButton_Mask));
    cell.setPicture(picture(BrightfoldBButton_Over));
}

void mouseExit(Canvas& cell)
{
    using namespace ResourcePictures;
    copyMask(picture(BrightfoldBButton), picture(BrightfoldBButton_Mask));
    cell.setPicture(picture(BrightfoldBButton));
}

void mouseDown() { QDesktopServices::openUrl(website()); }

} // namespace LogoCell
