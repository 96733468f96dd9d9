// The library's two exports. No C++ exception leaves them: everything is
// caught here, at the C interface.

#include "vorneth.h"

#include "app_host.h"
#include "dialog_globals.h"
#include "error_box.h"
#include "form_vorneth.h"
#include "locale_text.h"
#include "vorneth_error.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QThread>

#include <cstdio>
#include <exception>
#include <memory>

namespace vorneth
{

namespace
{

bool dialogRunning = false;

// GetID's buffer and what it was made from; rebuilt only when SelectedID or
// the locale's encoding changed, so a pointer handed out stays valid until
// the next confirmation.
struct IdBuffer {
    std::string text;
    QString source;
    std::string codeset;
    bool valid = false;
} idBuffer;

void reportOnStderr(const QString &message)
{
    std::fprintf(stderr, "Vorneth: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

// ShowSearch on a thread other than the application's: no box may be
// opened from here; the application's thread shows it when it gets there.
void refuseFromOtherThread(QApplication *app)
{
    const QString message = QStringLiteral("The vendor search dialog can only be opened on the application's "
                                           "user-interface thread");
    reportOnStderr(message);
    QMetaObject::invokeMethod(
        app, [message] { ShowErrorBox(message); }, Qt::QueuedConnection);
}

bool runSearchDialog()
{
    QString problem;
    QApplication *app = HostApplication(&problem);
    if (!app) {
        reportOnStderr(QStringLiteral("cannot open the vendor search dialog: %1").arg(problem));
        return false;
    }
    if (QThread::currentThread() != app->thread()) {
        refuseFromOtherThread(app);
        return false;
    }
    if (dialogRunning) {
        ShowErrorBox(QStringLiteral("The vendor search dialog is already open"));
        return false;
    }
    QScopedValueRollback<bool> running(dialogRunning, true);

    std::unique_ptr<TFormVorneth> form;
    try {
        form = std::make_unique<TFormVorneth>();
    } catch (const VornethError &e) {
        ShowErrorBox(e.message());
        return false;
    }
    RunHandler([&form] { form->FormCreate(); });
    const int result = form->exec();
    return result == QDialog::Accepted && !form->EndedByApplicationQuit();
}

} // namespace

} // namespace vorneth

extern "C" int32_t ShowSearch(void)
{
    try {
        return vorneth::runSearchDialog() ? -1 : 0;
    } catch (const vorneth::VornethError &e) {
        vorneth::reportOnStderr(e.message());
    } catch (const std::exception &e) {
        vorneth::reportOnStderr(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        vorneth::reportOnStderr(QStringLiteral("unexpected error"));
    }
    return 0;
}

extern "C" const char *GetID(void)
{
    using vorneth::idBuffer;
    try {
        const std::string codeset = vorneth::LocaleCodeset();
        if (!idBuffer.valid || idBuffer.source != vorneth::SelectedID || idBuffer.codeset != codeset) {
            idBuffer.text = vorneth::ToLocaleEncoding(vorneth::SelectedID);
            idBuffer.source = vorneth::SelectedID;
            idBuffer.codeset = codeset;
            idBuffer.valid = true;
        }
        return idBuffer.text.c_str();
    } catch (...) {
        return ""; // out of memory: never null
    }
}
