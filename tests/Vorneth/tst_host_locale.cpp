// A host without Qt keeps its C locale through ShowSearch: the application
// object the library makes for it must not adopt the environment's locale
// for the whole process (the host's printf and strtod would change under it).
// Run with no session bus, so the dialog stops at its first call after the
// application object exists.

#include "widgets/error_box.h"

#include <QTest>

#include "Vorneth/vorneth.h"

#include <clocale>
#include <cstdlib>

class TestHostLocale : public QObject
{
    Q_OBJECT
private slots:
    void showSearchLeavesTheHostsLocale()
    {
        QStringList errors;
        vorneth::SetErrorBoxHook([&errors](const QString &text) { errors << text; });
        // The environment names a locale other than the one the host runs in.
        unsetenv("LC_ALL");
        setenv("LANG", "C.UTF-8", 1);
        QVERIFY(std::setlocale(LC_ALL, "C"));
        QVERIFY(std::setlocale(LC_NUMERIC, "C.UTF-8")); // a host's own choice, kept as well
        const QByteArray before(std::setlocale(LC_ALL, nullptr));

        for (int run = 0; run < 2; ++run) {
            QCOMPARE(ShowSearch(), 0);
            QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), before);
        }
        // The runs got as far as the session bus, after the application object.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.first().startsWith(u"Cannot connect to the application server"),
                 qPrintable(errors.first()));
        vorneth::SetErrorBoxHook({});
    }
};

QTEST_APPLESS_MAIN(TestHostLocale)
#include "tst_host_locale.moc"
