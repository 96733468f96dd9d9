#include "Vorneth/app_host.h"

#include "Vorneth/display_check.h"

#include <QApplication>

#include <clocale>
#include <mutex>
#include <string>
#include <utility>

namespace vorneth
{

namespace
{

// Ours when the host had none. Never deleted: at process exit Qt's own
// globals may already be gone (deleting it then crashes), and the library is
// never unloaded (linked with -z nodelete), since Qt, whose threads (D-Bus)
// keep running, cannot be unloaded under a live application object.
QApplication *owned = nullptr;

// QApplication keeps references to argc and argv for its whole life.
int argc = 1;
char arg0[] = "vorneth";
char argPlatform[] = "-platform";
char argPlatformName[16] = {};
char *argv[] = {arg0, nullptr, nullptr, nullptr};

std::function<void()> beforeApplication;

} // namespace

QApplication *HostApplication(QString *problem)
{
    // Two first calls at once would each make an application object.
    static std::mutex making;
    const std::lock_guard<std::mutex> lock(making);
    if (QCoreApplication *existing = QCoreApplication::instance()) {
        if (auto *app = qobject_cast<QApplication *>(existing))
            return app;
        *problem = QStringLiteral("the host application is not a QApplication, so no window can be shown");
        return nullptr;
    }
    DisplayChoice display = ChooseDisplay();
    if (!display.usable) {
        *problem = QStringLiteral("no display to show the dialog on: %1").arg(display.problem);
        return nullptr;
    }
    if (!display.platform.isEmpty() && display.platform.size() < qsizetype(sizeof argPlatformName)) {
        qstrncpy(argPlatformName, display.platform.constData(), sizeof argPlatformName);
        argv[1] = argPlatform;
        argv[2] = argPlatformName;
        argc = 3;
    }
    // QApplication sets the C library's locale from the environment
    // (setlocale(LC_ALL, ""), and LC_CTYPE to C.UTF-8 when that is the C or
    // POSIX locale; another encoding, BIG5 say, it leaves). The locale is
    // the host's: a C host that never chose one would find its printf and
    // strtod writing and reading decimal commas after its first ShowSearch.
    // So every category is put back but LC_CTYPE, which Qt needs in UTF-8
    // (Xlib converts the window's title and the keyboard's text by it).
    const char *hostLocale = std::setlocale(LC_ALL, nullptr);
    const std::string savedLocale = hostLocale ? hostLocale : "";
    // Nor is the host a Qt program to the desktop's session manager, which
    // would save it and start it again at the next login as "vorneth".
    QCoreApplication::setAttribute(Qt::AA_DisableSessionManager);
    if (beforeApplication)
        beforeApplication();
    owned = new QApplication(argc, argv);
    display.checkedConnection.reset(); // Qt's own connection is open now
    const char *qtCharacters = std::setlocale(LC_CTYPE, nullptr);
    const std::string savedCharacters = qtCharacters ? qtCharacters : "";
    if (!savedLocale.empty() && std::setlocale(LC_ALL, savedLocale.c_str()) && !savedCharacters.empty())
        std::setlocale(LC_CTYPE, savedCharacters.c_str());
    // Our dialog closing is no reason for the host's process to quit.
    owned->setQuitOnLastWindowClosed(false);
    return owned;
}

void SetBeforeApplicationHook(std::function<void()> hook)
{
    beforeApplication = std::move(hook);
}

bool ApplicationIsOurs()
{
    return owned != nullptr;
}

} // namespace vorneth
