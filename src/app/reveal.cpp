/*
 * Shows a file selected in the desktop's file manager by calling the FileManager1 ShowItems method
 * over the session D-Bus. It falls back to opening the containing folder as a URL when there is no
 * bus or the call answers with an error. The call is asynchronous: a watcher receives the answer,
 * falls back on error and deletes itself. failed runs only when the fallback open also reports
 * failure.
 */
#include "app/reveal.h"

#include "common/rawpath.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace Reveal {

namespace {

    void openContainingFolder(const QByteArray& path, const std::function<void()>& failed)
    {
        // Keeps everything before the last slash: "/a/b.jpg" gives "/a", and the max with 1 turns
        // "/b.jpg", whose slash is at 0, into "/".
        const QByteArray folder = path.left(std::max<qsizetype>(1, path.lastIndexOf('/')));
        if (!QDesktopServices::openUrl(QUrl::fromEncoded(RawPath::fileUri(folder))) && failed)
            failed();
    }

} // namespace

void showInFileManager(const QByteArray& path, std::function<void()> failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // With no session bus the fallback runs at once, before this function returns.
    if (!bus.isConnected()) {
        openContainingFolder(path, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // The URI is percent-encoded ASCII, so it carries any name's bytes.
    call << QStringList { QString::fromLatin1(RawPath::fileUri(path)) } << QString();
    // Parented to the application, so a call never answered is still freed at quit.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [path, failed = std::move(failed)](QDBusPendingCallWatcher* answered) {
            if (answered->isError())
                openContainingFolder(path, failed);
            // deleteLater because the watcher is still emitting the signal that runs this lambda.
            answered->deleteLater();
        });
}

} // namespace Reveal
