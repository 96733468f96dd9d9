// ShowSearch when the application server runs but has no database (the
// installed server before anyone configured one): the error box shows the
// server's text, which names the setting and the files it looked for; the
// dialog opens with what FormCreate got done (nothing), and cancelling it
// returns 0 with no vendor chosen.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "widgets/error_box.h"
#include "widgets/skin_button.h"
#include "widgets/skin_combo_box.h"

#include <QDir>
#include <QTest>

#include "Vorneth/vorneth.h"

using namespace vorneth;
using namespace vorneth::test;

class TestUnconfiguredServer : public DialogFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SetErrorBoxHook([this](const QString &text) { m_errors << text; });
        const QString root = ServerProcess::scratchDir();
        QVERIFY(QDir().mkpath(root + "/system") && QDir().mkpath(root + "/home"));
        QVERIFY(m_server.startInstalled(root + "/system", root + "/home"));
    }

    void errorBoxShowsWhatToConfigure()
    {
        const QString root = ServerProcess::scratchDir();
        QStringList seenWhileOpen;
        const int32_t result = runDialog([&](TFormVorneth &form) {
            seenWhileOpen = errors();
            QCOMPARE(form.ClientDataSet1.Active(), false);
            QCOMPARE(form.bsSkinComboBox1->count(), 0);
            click(form.bsSkinButton2);
        });
        QCOMPARE(result, 0);
        QCOMPARE(QByteArray(GetID()), QByteArray());
        QCOMPARE(seenWhileOpen.size(), 1); // shown before the window, once
        const QString text = seenWhileOpen.first();
        for (const QString &part : {QString("No database is configured"), QString("'database'"),
                                    root + "/system/tarniq-bressolan.conf",
                                    root + "/home/tarniq-bressolan.conf", QString("--database")})
            QVERIFY2(text.contains(part), qPrintable(text));
        QVERIFY(text.endsWith(u'.'));
        QCOMPARE(errors(), seenWhileOpen);
    }
};

QTEST_MAIN(TestUnconfiguredServer)
#include "tst_unconfigured_server.moc"
