#include "tests/FrmVorneth/dialog/dialog_fixture.h"

#include "tools/sample/sample_data.h"
#include "widgets/error_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "Vorneth/vorneth.h"

namespace vorneth::test
{

bool DialogFixture::startServer(const QString &databasePath)
{
    SetErrorBoxHook([this](const QString &text) { m_errors << text; });
    return m_server.start(databasePath);
}

TFormVorneth *DialogFixture::openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *form = qobject_cast<TFormVorneth *>(w);
        if (form && form->isVisible())
            return form;
    }
    return nullptr;
}

int32_t DialogFixture::runDialog(const std::function<void(TFormVorneth &)> &drive, int openTimeoutMs)
{
    bool driven = false;
    // Ends a dialog that drive left open, so the test goes on: at once when a
    // check failed (and returned early), otherwise after a grace period for
    // a closing that drive only started (an application quit is handled
    // later in the dialog's event loop). Started once drive has returned,
    // however long driving took; stopped when ShowSearch returns.
    const auto cancelOpenDialog = [] {
        if (TFormVorneth *still = openDialog()) {
            QTest::qFail("the dialog was still open after the test drove it", __FILE__, __LINE__);
            RunHandler([still] { still->bsSkinButton2Click(); });
        }
    };
    QTimer rescue;
    rescue.setSingleShot(true);
    rescue.setInterval(kPatienceMs);
    QObject::connect(&rescue, &QTimer::timeout, qApp, cancelOpenDialog);
    // A timer, not a posted call: FormCreate's server calls handle posted
    // events while they wait (timers they leave alone), and the dialog opens
    // only once FormCreate is done.
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, qApp, [&] {
        TFormVorneth *form = nullptr;
        const bool opened = QTest::qWaitFor([&] { return (form = openDialog()) != nullptr; }, openTimeoutMs);
        if (!opened) {
            QTest::qFail("the dialog did not open", __FILE__, __LINE__);
            return;
        }
        // As a window manager does for a new modal window.
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form, kPatienceMs))
            QTest::qFail("the dialog did not become the active window", __FILE__, __LINE__);
        driven = true;
        drive(*form);
        if (QTest::currentTestFailed())
            cancelOpenDialog();
        else if (openDialog())
            rescue.start();
    });
    start.start(0);
    const int32_t result = ShowSearch();
    rescue.stop();
    if (!driven && !QTest::currentTestFailed())
        QTest::qFail("ShowSearch returned before the test could drive the dialog", __FILE__, __LINE__);
    return result;
}

QString DialogFixture::emptyDatabase()
{
    const QString path = ServerProcess::scratchDir() + QStringLiteral("/empty.db");
    if (!QFile::exists(path))
        sample::createProviderDatabase(path, {});
    return path;
}

void DialogFixture::click(QWidget *widget, Qt::MouseButton button, QPoint pos)
{
    QTest::mouseClick(widget, button, Qt::NoModifier, pos.isNull() ? widget->rect().center() : pos);
}

void DialogFixture::doubleClick(QWidget *widget, QPoint pos)
{
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, pos.isNull() ? widget->rect().center() : pos);
}

void DialogFixture::typeText(QWidget *widget, const QString &text)
{
    QTest::keyClicks(widget, text);
}

void DialogFixture::pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
}

QString DialogFixture::screenshot(QWidget *widget, const QString &name)
{
    const QString path = QDir(ServerProcess::scratchDir()).filePath(name + QStringLiteral(".png"));
    widget->grab().save(path);
    return path;
}

} // namespace vorneth::test
