#include "shell/desktop.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QTest>

// How the program is tied to its installed desktop entry.
class TDesktopIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void DesktopEntry();
};

void TDesktopIdentityTest::initTestCase()
{
    shell::UseDesktopIdentity();
}

void TDesktopIdentityTest::DesktopEntry()
{
    QFile entry(QStringLiteral(MUSOR_DESKTOP_FILE));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0) {
            keys.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    // The entry is installed under this name, the app id on Wayland.
    QCOMPARE(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"), QFileInfo(entry).fileName());
    QCOMPARE(keys.value(QStringLiteral("Icon")), QGuiApplication::desktopFileName());
    // Qt's X11 window class is the program's name.
    QCOMPARE(keys.value(QStringLiteral("StartupWMClass")), QStringLiteral(MUSOR_PROGRAM_NAME));
}

QTEST_MAIN(TDesktopIdentityTest)
#include "desktop_identity_posix_test.moc"
