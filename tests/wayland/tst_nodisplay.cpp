// A session with no display server to talk to: started from a text console
// or over ssh without forwarding, pellora says so and fails, instead of the
// abort and core dump Qt ends with when it finds no display.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class NoDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void saysSoAndFails_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("no platform chosen") << QString();
        QTest::newRow("Wayland chosen") << QStringLiteral("wayland");
        QTest::newRow("X11 chosen") << QStringLiteral("xcb");
        QTest::newRow("either, Wayland first") << QStringLiteral("wayland;xcb");
    }

    void saysSoAndFails()
    {
        QFETCH(QString, platform);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir("runtime"));
        QFile::setPermissions(
            home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home.path());
        env.insert("LANG", "C.UTF-8");
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        if (!platform.isNull())
            env.insert("QT_QPA_PLATFORM", platform);

        QProcess pellora;
        pellora.setProcessEnvironment(env);
        pellora.start(QStringLiteral(PELLORA_PACKAGE_DIR "/pellora"),
            { QStringLiteral(PELLORA_PACKAGE_DIR "/Resources/sample.pdf") });
        QVERIFY(pellora.waitForFinished(20000));
        QCOMPARE(pellora.exitStatus(), QProcess::NormalExit); // no abort, no core dump
        QVERIFY(pellora.exitCode() != 0);
        const QString errors = QString::fromUtf8(pellora.readAllStandardError()).trimmed();
        QVERIFY2(!errors.contains('\n'), qPrintable(errors)); // one line, not Qt's plugin listing
        QVERIFY2(errors.contains("WAYLAND_DISPLAY") && errors.contains(QRegularExpression("\\bDISPLAY\\b")),
            qPrintable(errors));
        QVERIFY(pellora.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
