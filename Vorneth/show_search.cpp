// The library's two exports. No C++ exception leaves them: everything is
// caught here, at the C interface.

#include "Vorneth/vorneth.h"

#include "FrmVorneth/form_vorneth.h"
#include "Vorneth/app_host.h"
#include "Vorneth/busy_wait.h"
#include "Vorneth/dialog_globals.h"
#include "Vorneth/locale_text.h"
#include "widgets/error_box.h"
#include "wire/vorneth_error.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QThread>

#include <cstdio>
#include <exception>
#include <list>
#include <memory>

namespace vorneth
{

namespace
{

bool dialogRunning = false;

// GetID's texts for the current SelectedID. A change of the locale's
// encoding adds a text in the new encoding but keeps the older ones (list
// nodes never move), so every pointer handed out stays valid until the next
// confirmation replaces SelectedID.
struct IdBuffer {
    std::list<std::string> texts; // the newest is the one GetID returns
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
// opened from here. A Qt host's own event loop shows it on the application's
// thread. A host without Qt runs no event loop between the dialogs, so a box
// queued for it would come up only inside its next dialog, over a run that
// has nothing wrong: there the message goes to stderr alone.
void refuseFromOtherThread(QApplication *app)
{
    const QString message = QStringLiteral("The vendor search dialog can only be opened on the application's "
                                           "user-interface thread");
    reportOnStderr(message);
    if (!ApplicationIsOurs())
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
    // While a call waits, the window is painted, input is discarded and a
    // long wait shows the wait cursor.
    form->DCOMConnection1.SetWaitGuard(&MakeBusyWait);
    // The server answers FormCreate's queries in its own process; styling
    // and polishing the window fill those waits instead of following them.
    form->DCOMConnection1.SetWaitWork([&form] { return form->PrepareStep(); });
    RunHandler([&form] { form->FormCreate(); });
    form->DCOMConnection1.SetWaitWork({});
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
        if (!idBuffer.valid || idBuffer.source != vorneth::SelectedID) {
            idBuffer.texts.clear();
            idBuffer.texts.push_back(vorneth::ToLocaleEncoding(vorneth::SelectedID));
            idBuffer.source = vorneth::SelectedID;
            idBuffer.codeset = codeset;
            idBuffer.valid = true;
        } else if (idBuffer.codeset != codeset) {
            idBuffer.texts.push_back(vorneth::ToLocaleEncoding(vorneth::SelectedID));
            idBuffer.codeset = codeset;
        }
        return idBuffer.texts.back().c_str();
    } catch (...) {
        return ""; // out of memory: never null
    }
}
