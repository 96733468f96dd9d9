// ShowSearch on a session bus where the application server cannot be
// started, or with no session bus that can be reached: the dialog does not open, the
// reason is shown once in the error box, ShowSearch returns 0, and the next
// call behaves the same (nothing half-built is left behind).

#include "widgets/error_box.h"

#include <QApplication>
#include <QTest>

#include "Vorneth/vorneth.h"

class TestNoServer : public QObject
{
    Q_OBJECT
    QStringList errors;

private slots:
    void initTestCase()
    {
        vorneth::SetErrorBoxHook([this](const QString &text) { errors << text; });
    }
    void init() { errors.clear(); }

    // Run twice by ctest: on a bus that cannot start the server, and with no
    // reachable bus; VORNETH_EXPECT_ERROR holds how the error text begins.
    void dialogCannotOpen()
    {
        const QString expected = qEnvironmentVariable("VORNETH_EXPECT_ERROR");
        QVERIFY(!expected.isEmpty());
        for (int run = 0; run < 2; ++run) {
            QCOMPARE(ShowSearch(), 0);
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(expected), qPrintable(errors.first()));
            QVERIFY(errors.first().endsWith(u'.'));
            QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(),
                                 QApplication::topLevelWidgets().end(),
                                 [](QWidget *w) { return w->isVisible(); }));
            QCOMPARE(QByteArray(GetID()), QByteArray());
            errors.clear();
        }
    }
};

QTEST_MAIN(TestNoServer)
#include "tst_no_server.moc"
