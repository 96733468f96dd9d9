/*
 * Talks to the servers through marker files in one folder: hold asks for requests to be kept back,
 * held-N shows that request N arrived, and release-N lets it go. The folder's path travels in an
 * environment variable, which child processes inherit at their start. Waiting therefore means
 * polling the folder.
 */
#include "tests/vendor_data/reply_hold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace vorneth::test
{

namespace
{
const char *const kVariable = "VORNETH_TEST_HOLD_DIR";

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qWarning("cannot create %s", qPrintable(path));
}
} // namespace

ReplyHold::ReplyHold()
{
    static int counter = 0;
    const QString base = qEnvironmentVariable("VORNETH_TEST_TMP", QDir::tempPath());
    m_dir = QStringLiteral("%1/hold-%2-%3").arg(base).arg(QCoreApplication::applicationPid()).arg(++counter);
    // Process numbers are reused, so markers left by an earlier run under the same name must go
    // first.
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
    qputenv(kVariable, m_dir.toUtf8());
}

ReplyHold::~ReplyHold()
{
    releaseAll();
    qunsetenv(kVariable);
}

void ReplyHold::holdRequests(bool on)
{
    if (on)
        touch(m_dir + QStringLiteral("/hold"));
    else
        QFile::remove(m_dir + QStringLiteral("/hold"));
}

bool ReplyHold::held(int n) const
{
    // A held marker may outlast its release, so both files count.
    return QFile::exists(QStringLiteral("%1/held-%2").arg(m_dir).arg(n)) &&
           !QFile::exists(QStringLiteral("%1/release-%2").arg(m_dir).arg(n));
}

int ReplyHold::waitHeld(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QStringList names = QDir(m_dir).entryList({QStringLiteral("held-*")}, QDir::Files);
        for (const QString &name : names) {
            // Skips the five characters of "held-": held-12 gives 12.
            const int n = name.mid(5).toInt();
            if (held(n))
                return n;
        }
        QThread::msleep(2);
    } while (!deadline.hasExpired());
    return 0;
}

void ReplyHold::release(int n)
{
    touch(QStringLiteral("%1/release-%2").arg(m_dir).arg(n));
}

void ReplyHold::releaseAll()
{
    // Holding stops before the folder is listed, to keep new requests from being held after the
    // listing.
    holdRequests(false);
    const QStringList names = QDir(m_dir).entryList({QStringLiteral("held-*")}, QDir::Files);
    for (const QString &name : names)
        release(name.mid(5).toInt());
}

} // namespace vorneth::test
