/*
 * Checks what the main window (Window1) does with the settings document when it is built against a
 * SettingsFixture. The cases cover four things: the hidden dictionary viewer, a first run that
 * writes the defaults, a second run that reads them back, and a five-key document being migrated.
 * A further case has the settings window change the main window's fields and the document. Switch
 * states are compared as strings built by switches().
 */
#include "settingsfixture.h"

#include "app/window1.h"
#include "settings/dictionaryviewer.h"
#include "settings/settingsdocument.h"
#include "settings/window3.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Packs the eight atomic switches into a string, one '1' or '0' per field, in the order jpeg, png,
// gif, prop, updates, tiff, psd, pdf. For example, 11010000 means jpeg, png and prop are on.
QString switches(const Window1& window)
{
    QString text;
    for (const std::atomic<bool>* field :
        { &window.settingsjpeg, &window.settingspng, &window.settingsgif, &window.settingsprop, &window.settingsupdates,
            &window.settingstiff, &window.settingspsd, &window.settingspdf })
        text += field->load() ? u'1' : u'0';
    return text;
}

} // namespace

// The main window's opening sequence loads the settings, and the settings
// window reaches the main window's fields.
class TestMainWindowSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hiddenList()
    {
        SettingsFixture fixture;
        Window1 window(1024);
        QCOMPARE(window.DictionaryViewer1->geometry(), QRect(740, -19, 100, 100));
        QVERIFY(window.DictionaryViewer1->isHidden());
        QCOMPARE(window.DictionaryViewer1->font().pixelSize(), 12);
    }

    void firstAndSecondRun()
    {
        SettingsFixture fixture;
        {
            // The inner scope destroys this first window before the document is checked and a
            // second window is built, so the second constructor starts from the file the first run
            // left.
            Window1 window(1024);
            QCOMPARE(switches(window), QStringLiteral("11010000"));
            // On a first run the defaults are written rather than read, so countsettings stays 0;
            // the second window reads all eight rows and counts 8.
            QCOMPARE(window.countsettings, 0);
            QVERIFY(!window.updatesTimer->isActive());
        }
        QCOMPARE(fixture.document(), documentFor("11010000"));
        Window1 window(1024);
        QCOMPARE(window.countsettings, 8);
        QCOMPARE(window.DictionaryViewer1->rowCount(), 8);
        QCOMPARE(switches(window), QStringLiteral("11010000"));
    }

    void migrationWithUpdatesArmsTheTimer()
    {
        SettingsFixture fixture;
        fixture.setDocument(
            "<plist version=\"1.0\"><dict><key>jpeg</key><false/><key>png</key><true/>"
            "<key>gif</key><true/><key>constrain</key><false/><key>updates</key><true/></dict></plist>");
        Window1 window(1024);
        QCOMPARE(window.countsettings, 5);
        // Trace: png, gif and updates are true in the document, jpeg and constrain are false, and
        // the absent tiff, psd and pdf read as off, giving 01101000.
        QCOMPARE(switches(window), QStringLiteral("01101000"));
        QCOMPARE(fixture.document(), documentFor("01101000"));
        // The document has updates on, so loading it arms the updates timer; the first-run
        // defaults have updates off and leave the timer idle.
        QVERIFY(window.updatesTimer->isActive());
        window.updatesTimer->stop();
    }

    void settingsWindowChangesTheMainWindow()
    {
        SettingsFixture fixture;
        Window1 window(1024);
        // Window3::instance() works on this main window's fields, so ticking CheckBox3 (GIF) and
        // clicking Save turns settingsgif on and rewrites the document as 11110000.
        Window3* settings = Window3::instance();
        QCOMPARE(settings->CheckBox1->isChecked(), true);
        settings->CheckBox3->setChecked(true);
        settings->BevelButton2->click();
        QVERIFY(window.settingsgif);
        QCOMPARE(fixture.document(), documentFor("11110000"));
    }
};

QTEST_MAIN(TestMainWindowSettings)
#include "test_mainwindowsettings.moc"
