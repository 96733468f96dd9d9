// A host whose application object is a QCoreApplication (no widgets):
// ShowSearch refuses with a clear message instead of failing inside Qt.

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include "Vorneth/vorneth.h"

#include <cstdio>
#include <unistd.h>

class TestCoreHost : public QObject
{
    Q_OBJECT
private slots:
    void showSearchRefuses()
    {
        QTemporaryFile capture;
        QVERIFY(capture.open());
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(capture.handle(), STDERR_FILENO);
        const int32_t result = ShowSearch();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);

        QCOMPARE(result, 0);
        QFile read(capture.fileName());
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QByteArray text = read.readAll();
        QVERIFY2(text.contains("not a QApplication"), text.constData());
        QCOMPARE(GetID(), "");
    }
};

QTEST_GUILESS_MAIN(TestCoreHost)
#include "tst_core_host.moc"
