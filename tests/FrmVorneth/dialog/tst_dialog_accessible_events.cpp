// What assistive tools are told while the dialog is used by keys: the focus
// events a screen reader follows come from the control that has the focus,
// never from a grid that only follows its data set. Qt sends accessibility
// events only while an assistive-technology bus is there: the test runs on
// a private X server and answers the bus's address itself (org.a11y.Bus on
// the test's own session bus), and records the events through Qt's update
// handler instead of sending them on.

#include "tests/FrmVorneth/dialog/dialog_fixture.h"
#include "tests/common/private_x_server.h"
#include "widgets/db_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <cstdlib>

using namespace vorneth;
using namespace vorneth::test;

namespace
{

// The address of the assistive-technology bus, asked by Qt's bridge: the
// session bus itself, where nobody listens for the events.
class AssistiveBus : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != u"GetAddress")
            return false;
        connection.send(message.createReply(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
        return true;
    }
};

// The names of the controls focus events came from since the last clear
// (the nearest named widget: a grid for its cells).
QStringList focusEvents;

QString nameOf(QObject *object)
{
    while (object && (object->objectName().isEmpty() || object->objectName().startsWith(u"qt_")))
        object = object->parent();
    return object ? object->objectName() : QStringLiteral("?");
}

void record(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::Focus)
        focusEvents << nameOf(event->object());
}

vorneth::test::PrivateXServer *xServer = nullptr;

} // namespace

class TestDialogAccessibleEvents : public DialogFixture
{
    Q_OBJECT
    AssistiveBus m_bus;

private slots:
    void initTestCase();
    // Each opening starts from no settings file: the one before saved its
    // length and field.
    void init()
    {
        QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/FormVorneth.ini"));
    }
    void focusEventsComeFromTheFocus_data();
    void focusEventsComeFromTheFocus();
};

void TestDialogAccessibleEvents::initTestCase()
{
    if (!xServer)
        QSKIP("no private X server (Xvfb) to run on");
    QVERIFY(startServer());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &m_bus));
    QVERIFY(bus.registerService(QStringLiteral("org.a11y.Bus")));
    QAccessible::installUpdateHandler(record);
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), kPatienceMs);
}

void TestDialogAccessibleEvents::focusEventsComeFromTheFocus_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("typed"); // typed into the control, or else:
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("expected");
    const int none = Qt::NoModifier;
    QTest::newRow("a length step") << "dxSpinEdit1" << QString() << int(Qt::Key_Up) << none << QStringList();
    QTest::newRow("a field chosen in the list box")
        << "bsSkinComboBox1" << QString() << int(Qt::Key_Down) << none << QStringList();
    QTest::newRow("type-ahead to the second vendor")
        << "SearchEdit1" << QStringLiteral("<the second vendor's ID>") << 0 << none << QStringList();
    QTest::newRow("a row down in the prefix list")
        << "DBGrid1" << QString() << int(Qt::Key_Down) << none << QStringList{"DBGrid1"};
    QTest::newRow("the next page") << "bsSkinComboBox1" << QString() << int(Qt::Key_Tab)
                                   << int(Qt::ControlModifier) << QStringList{"bsSkinComboBox2"};
}

void TestDialogAccessibleEvents::focusEventsComeFromTheFocus()
{
    QFETCH(QString, from);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, expected);
    QStringList seen;
    runDialog([&](TFormVorneth &form) {
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget *start = form.findChild<QWidget *>(from);
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason); // as by Tab: an edit's text selected
        QTRY_COMPARE(nameOf(QApplication::focusWidget()), from);
        const int row = form.bsSkinDBGrid1->currentIndex().row();
        focusEvents.clear();
        if (!typed.isEmpty()) {
            const QString id = form.bsSkinDBGrid1->model()->index(row + 1, 0).data().toString();
            QVERIFY(!id.isEmpty());
            QTest::keyClicks(QApplication::focusWidget(), id);
            QCOMPARE(form.bsSkinDBGrid1->currentIndex().row(), row + 1); // the grid did move
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QApplication::processEvents();
        seen = focusEvents;
        form.close();
    });
    QCOMPARE(seen, expected);
    QCOMPARE(errors(), QStringList());
}

int main(int argc, char **argv)
{
    // On a private X server, where Qt's bridge to assistive tools runs.
    PrivateXServer x;
    const QByteArray display = x.start();
    if (!display.isEmpty()) {
        xServer = &x;
        qputenv("DISPLAY", display);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }
    QApplication app(argc, argv);
    TestDialogAccessibleEvents test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialog_accessible_events.moc"
