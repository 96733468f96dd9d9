#include "Vorneth/display_check.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QList>
#include <QPluginLoader>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vorneth
{

namespace
{

// On success *connection holds the open connection (see DisplayChoice).
bool xcbUsable(QString *why, std::shared_ptr<void> *connection)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        *why = QStringLiteral("no X display (DISPLAY is not set)");
        return false;
    }
    // xcb_connect returns an object in an error state rather than null; it
    // must be disconnected either way.
    const std::shared_ptr<xcb_connection_t> opened(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (xcb_connection_has_error(opened.get())) {
        *why = QStringLiteral("cannot connect to the X display \"%1\"").arg(QString::fromLocal8Bit(display));
        return false;
    }
    *connection = opened;
    return true;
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
    // A socket a compositor left behind when it stopped refuses connections.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool listening = false;
    if (size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (!listening)
        *why = QStringLiteral("no Wayland compositor answers at %1").arg(QString::fromLocal8Bit(path));
    return listening;
}

// The folders Qt looks in for platform plugins, before an application exists.
QStringList platformPluginFolders()
{
    QStringList folders;
    for (const QString &dir :
         qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << dir;
    for (const QString &dir : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return folders;
}

// Whether Qt has a plugin for the platform: without one it aborts the
// process. Read from each plugin's metadata, without loading it.
bool pluginInstalled(const QByteArray &platform, QString *why)
{
    const QString name = QString::fromLatin1(platform);
    for (const QString &folder : platformPluginFolders()) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            const QJsonObject meta = QPluginLoader(dir.filePath(file)).metaData();
            for (const QJsonValue key :
                 meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray())
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0)
                    return true;
        }
    }
    *why = QStringLiteral("no Qt platform plugin \"%1\" is installed").arg(name);
    return false;
}

bool platformUsable(const QByteArray &platform, QString *why, std::shared_ptr<void> *connection)
{
    // The display first, so the reason given is the one a user can act on
    // when both are missing.
    if (platform == "offscreen" || platform == "minimal")
        return pluginInstalled(platform, why);
    if (platform == "xcb")
        return xcbUsable(why, connection) && pluginInstalled(platform, why);
    if (platform.startsWith("wayland"))
        return waylandUsable(why) && pluginInstalled(platform, why);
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
        choice.usable = platformUsable("xcb", &choice.problem, &choice.checkedConnection);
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
        if (platformUsable(platform, &why, &choice.checkedConnection)) {
            choice.usable = true;
            return choice;
        }
        choice.checkedConnection.reset();
        problems << why;
    }
    choice.problem = problems.isEmpty() ? QStringLiteral("QT_QPA_PLATFORM names no platform")
                                        : problems.join(QStringLiteral("; "));
    return choice;
}

} // namespace vorneth
