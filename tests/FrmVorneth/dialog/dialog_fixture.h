#pragma once

// Base of the dialog tests: a real application server on a fixture or the
// sample database, the error box hooked so nothing blocks, and a way to run
// the real ShowSearch while the test drives the modal dialog from inside its
// event loop with real key and mouse events.
//
// Usage, in a Qt Test slot of a class derived from DialogFixture:
//     const int32_t result = runDialog([&](TFormVorneth &form) {
//         click(form.bsSkinButton1);
//     });
// runDialog fails the test (and cancels the dialog) when the dialog does
// not open, or is still open after drive returned (after a grace period
// unless drive already failed).

#include "FrmVorneth/form_vorneth.h"
#include "tests/common/server_process.h"

#include <QObject>
#include <QPoint>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vorneth::test
{

// How long a test waits for what the window system, a timer or the server
// does before it fails: long enough that no load on the machine comes near
// it, since only a failing test waits that long.
constexpr int kPatienceMs = 30000;

class DialogFixture : public QObject
{
    Q_OBJECT
public:
    // Starts the server on databasePath (the sample database by default) and
    // hooks the error box. Call from initTestCase() or init().
    bool startServer(const QString &databasePath = ServerProcess::sampleDatabase());
    ServerProcess &server() { return m_server; }

    // Texts the error box was asked to show since the last clear.
    const QStringList &errors() const { return m_errors; }
    void clearErrors() { m_errors.clear(); }

    // Runs ShowSearch; drive is called once the dialog is visible.
    int32_t runDialog(const std::function<void(TFormVorneth &)> &drive, int openTimeoutMs = 20000);

    // The dialog that is open now, or null.
    static TFormVorneth *openDialog();

    // Writes a SQLite vendor database with an empty PROVIDER table into the
    // scratch directory and returns its path.
    static QString emptyDatabase();

    // Real events through QTest. click with no position clicks the centre.
    static void click(QWidget *widget, Qt::MouseButton button = Qt::LeftButton, QPoint pos = QPoint());
    static void doubleClick(QWidget *widget, QPoint pos = QPoint());
    static void typeText(QWidget *widget, const QString &text);
    static void pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Saves widget->grab() as <scratch>/<name>.png and returns the path.
    static QString screenshot(QWidget *widget, const QString &name);

protected:
    ServerProcess m_server;
    QStringList m_errors;
};

} // namespace vorneth::test
