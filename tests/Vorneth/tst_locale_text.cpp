// GetID hands the confirmed ID over in the process's locale encoding: UTF-8
// normally, Big5 in a zh_TW.Big5 locale, '?' for what the encoding lacks.

#include "Vorneth/dialog_globals.h"
#include "Vorneth/locale_text.h"
#include "tests/common/server_process.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include "Vorneth/vorneth.h"

#include <clocale>
#include <cstdlib>

using namespace vorneth;

class TestLocaleText : public QObject
{
    Q_OBJECT
    bool big5Available = false;

private slots:
    void initTestCase()
    {
        // A zh_TW.Big5 locale of our own, so the test needs no system setup.
        const QString dir = test::ServerProcess::scratchDir() + QStringLiteral("/locales");
        QDir().mkpath(dir);
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), QStringLiteral("zh_TW"), QStringLiteral("-f"),
                         QStringLiteral("BIG5"), dir + QStringLiteral("/zh_TW.Big5")});
        big5Available = localedef.waitForFinished(60000) && localedef.exitCode() == 0;
        // Through Qt's call, which holds the lock the test library's watchdog
        // thread reads the environment under.
        qputenv("LOCPATH", QFile::encodeName(dir));
    }
    void cleanup() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

    void encodes_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8") << QByteArray("C.UTF-8") << QStringLiteral("廠商A01") << QByteArray("廠商A01");
        QTest::newRow("Big5") << QByteArray("zh_TW.Big5") << QStringLiteral("廠商A01")
                              << QByteArray("\xbc\x74\xb0\xd3"
                                            "A01");
        QTest::newRow("Big5 lacks the character")
            << QByteArray("zh_TW.Big5") << QStringLiteral("A\u00e9\U0001F600B") << QByteArray("A??B");
        QTest::newRow("empty") << QByteArray("zh_TW.Big5") << QString() << QByteArray();
    }

    void encodes()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        if (locale.contains("Big5") && !big5Available)
            QSKIP("localedef could not build zh_TW.Big5");
        QVERIFY(std::setlocale(LC_CTYPE, locale.constData()));
        QCOMPARE(QByteArray::fromStdString(ToLocaleEncoding(text)), bytes);

        SelectedID = text;
        const char *id = GetID();
        QCOMPARE(QByteArray(id), bytes);
        QCOMPARE(GetID(), id); // the same buffer until SelectedID changes
    }

    // A host that switches its locale between calls gets the ID in the new
    // encoding, and the pointer it already holds still reads the old text.
    void earlierPointerOutlivesLocaleChange()
    {
        if (!big5Available)
            QSKIP("localedef could not build zh_TW.Big5");
        SelectedID = QStringLiteral("廠商A01");
        QVERIFY(std::setlocale(LC_CTYPE, "C.UTF-8"));
        const char *utf8 = GetID();
        QVERIFY(std::setlocale(LC_CTYPE, "zh_TW.Big5"));
        const char *big5 = GetID();
        QCOMPARE(QByteArray(big5), QByteArray("\xbc\x74\xb0\xd3"
                                              "A01"));
        QCOMPARE(QByteArray(utf8), QByteArray("廠商A01"));
        QVERIFY(std::setlocale(LC_CTYPE, "C.UTF-8"));
        QCOMPARE(QByteArray(GetID()), QByteArray("廠商A01"));
        QCOMPARE(QByteArray(big5), QByteArray("\xbc\x74\xb0\xd3"
                                              "A01"));
    }
};

QTEST_GUILESS_MAIN(TestLocaleText)
#include "tst_locale_text.moc"
