// Child process for the settings tests.
//
//   settings_helper save-loop <file> <size>
//       Rewrites key "data" of section "Big" with <size> copies of one letter,
//       the next letter each time, until killed. Prints "saving" first and
//       "saved" after each completed save.
//   settings_helper as-user <uid|self> load <exeDir> <userDir>
//       Prints the loaded state as "length|fieldIndex1|fieldIndex2|locId".
//   settings_helper as-user <uid> save <exeDir> <userDir> <len> <i1> <i2> [locId]
//       Saves; without locId the stored prefix is kept.
// "as-user" drops to that user and group first when running as root, so that
// permission bits apply as they do for an ordinary user.

#include "FrmVorneth/ini_file.h"
#include "FrmVorneth/settings_store.h"

#include <QCoreApplication>
#include <QStringList>

#include <grp.h>
#include <unistd.h>

#include <cstdio>

using namespace vorneth;

namespace
{

int saveLoop(const QString &path, int size)
{
    std::printf("saving\n");
    std::fflush(stdout);
    IniFile ini(path);
    for (int i = 0;; ++i) {
        ini.WriteString("Big", "data", QString(size, QChar('a' + i % 26)));
        std::printf("saved\n");
        std::fflush(stdout);
    }
}

bool dropTo(uid_t id)
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(id) == 0 && ::setuid(id) == 0;
}

int asUser(const QStringList &args)
{
    if (args.size() < 5 || (args[1] != "self" && !dropTo(args[1].toUInt())))
        return 2;
    SettingsStore store(args[3], args[4]);
    if (args[2] == "load") {
        const StoredState s = store.LoadState();
        std::printf("%s|%d|%d|%s\n", qPrintable(s.length), s.fieldIndex1, s.fieldIndex2, qPrintable(s.locId));
        return 0;
    }
    if (args[2] == "save" && args.size() >= 8) {
        // "keep" for the length or an index keeps the stored value.
        const auto kept = [](const QString &arg) { return arg == u"keep"; };
        std::optional<QString> length, locId;
        std::optional<int> index1, index2;
        if (!kept(args[5]))
            length = args[5];
        if (!kept(args[6]))
            index1 = args[6].toInt();
        if (!kept(args[7]))
            index2 = args[7].toInt();
        if (args.size() > 8)
            locId = args[8];
        store.SaveState(length, index1, index2, locId);
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 3 && args[0] == "save-loop")
            return saveLoop(args[1], args[2].toInt());
        if (!args.isEmpty() && args[0] == "as-user")
            return asUser(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "settings_helper: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "settings_helper: bad arguments\n");
    return 2;
}
