#include "Vorneth/display_check.h"

#include <QList>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/stat.h>

namespace vorneth
{

namespace
{

bool xcbUsable(QString *why)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        *why = QStringLiteral("no X display (DISPLAY is not set)");
        return false;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    if (!ok)
        *why = QStringLiteral("cannot connect to the X display \"%1\"").arg(QString::fromLocal8Bit(display));
    return ok;
}

bool waylandUsable(QString *why)
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            *why = QStringLiteral("no Wayland display (XDG_RUNTIME_DIR is not set)");
            return false;
        }
        path = runtime + '/' + name;
    }
    struct stat info {
    };
    if (::stat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        *why = QStringLiteral("no Wayland display at %1").arg(QString::fromLocal8Bit(path));
        return false;
    }
    return true;
}

bool platformUsable(const QByteArray &platform, QString *why)
{
    if (platform == "offscreen" || platform == "minimal")
        return true;
    if (platform == "xcb")
        return xcbUsable(why);
    if (platform.startsWith("wayland"))
        return waylandUsable(why);
    *why =
        QStringLiteral("the display platform \"%1\" cannot be checked").arg(QString::fromLocal8Bit(platform));
    return false;
}

} // namespace

DisplayChoice ChooseDisplay()
{
    DisplayChoice choice;
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM").trimmed();
    if (requested.isEmpty()) {
        // Qt's own choice without the variable may be Wayland, whose plugin
        // need not be installed: ask for X explicitly.
        choice.usable = xcbUsable(&choice.problem);
        if (choice.usable)
            choice.platform = "xcb";
        return choice;
    }
    QStringList problems;
    for (const QByteArray &entry : requested.split(';')) {
        const QByteArray platform = entry.split(':').first().trimmed(); // "name:options"
        if (platform.isEmpty())
            continue;
        QString why;
        if (platformUsable(platform, &why)) {
            choice.usable = true;
            return choice;
        }
        problems << why;
    }
    choice.problem = problems.isEmpty() ? QStringLiteral("QT_QPA_PLATFORM names no platform")
                                        : problems.join(QStringLiteral("; "));
    return choice;
}

} // namespace vorneth
