// The server alone: the SQLite backend's reader and result writer run
// in-process on the text the server runs for a prefix move, once with every
// write on the reading thread and once with the write-behind thread, beside
// the raw SQLite anchor on the same text; and the whole backend as the
// server runs it (its connection's settings, the checks of the text, the
// fast path), given the dialog's text. No bus, no client: what the server's
// own time is made of, and what the write-behind thread costs in processor
// time.

#include "bench/bench_context.h"
#include "bench/measure.h"

#include "server/result/page_buffer.h"
#include "server/result/write_behind.h"
#include "server/service/server_config.h"
#include "server/sql/sql_dialect.h"
#include "server/sqlite/sqlite_backend.h"
#include "server/sqlite/sqlite_result_reader.h"

#include <sqlite3.h>

#include <QFile>

#include <memory>
#include <stdexcept>

namespace vorneth::bench
{

namespace
{

// The backend's way of reading a result, minus its checks of the text:
// prepare, read every row into a sealed file, and keep the file until the
// untimed step closes it (the client frees a result's pages, not the server).
class ServerReader
{
public:
    explicit ServerReader(const QString &database)
    {
        if (sqlite3_open_v2(QFile::encodeName(database).constData(), &m_db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open the sample database");
    }
    ~ServerReader() { sqlite3_close(m_db); }
    ServerReader(const ServerReader &) = delete;
    ServerReader &operator=(const ServerReader &) = delete;

    void read(const QByteArray &sql, bressolan::WriteBehind *writeBehind)
    {
        sqlite3_stmt *raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(raw, &sqlite3_finalize);
        bressolan::SqliteResult result = bressolan::readSqliteResult(
            statement.get(), [this](int) { throw std::runtime_error(sqlite3_errmsg(m_db)); }, &m_pool, 0,
            writeBehind);
        m_kept = result.rows.seal();
    }
    void dropResult() { m_kept = bressolan::UniqueFd(); }
    bressolan::PageBufferPool &pool() { return m_pool; }

private:
    sqlite3 *m_db = nullptr;
    // As the backend keeps them.
    bressolan::PageBufferPool m_pool{size_t(32) << 20};
    bressolan::UniqueFd m_kept;
};

} // namespace

void benchServerWriter(BenchContext &ctx)
{
    struct Case {
        QString prefix;
        int length;
    };
    ServerReader reader(ctx.database);
    bressolan::WriteBehind writeBehind(&reader.pool(), size_t(8) << 20);
    // The backend with the server's default settings.
    const bressolan::ServerConfig defaults;
    bressolan::SqliteBackend backend(bressolan::SqliteSettings{ctx.database, defaults.queryTimeoutMs,
                                                               uint64_t(defaults.maxResultMb) << 20});
    bressolan::UniqueFd backendResult;
    QList<QStringList> rows;
    for (const Case &c :
         {Case{QStringLiteral("A43"), 3}, Case{QStringLiteral("A4"), 2}, Case{QStringLiteral("A"), 1}}) {
        const QString dialogText = vendorQuery(QStringLiteral("PROVIDER_ID"), c.length, c.prefix);
        const QString plan = ctx.raw->serverText(dialogText);
        const bressolan::Command command = bressolan::parseCommand(dialogText, bressolan::Dialect::sqlite());
        const QByteArray sql = plan.toUtf8();
        Samples hereCpu, behindCpu;
        const auto timedCpu = [](Samples &cpu, const std::function<void()> &run) {
            const double t0 = processCpuMs();
            run();
            cpu.ms.push_back(processCpuMs() - t0);
        };
        int64_t resultRows = 0;
        const auto s = interleaved({[&] { resultRows = ctx.raw->run(plan).rows; },
                                    [&] { timedCpu(hereCpu, [&] { reader.read(sql, nullptr); }); },
                                    [&] { timedCpu(behindCpu, [&] { reader.read(sql, &writeBehind); }); },
                                    [&] { backendResult = backend.executeSealed(command).rows; }},
                                   ctx.quick ? Rounds{1, 1, 0} : Rounds{7, 9, 6000}, [&] {
                                       reader.dropResult();
                                       backendResult = bressolan::UniqueFd();
                                   });
        const double raw = s[0].median(), here = s[1].median(), behind = s[2].median(), whole = s[3].median();
        rows << QStringList{QStringLiteral("`%1` (L=%2)").arg(c.prefix).arg(c.length),
                            QString::number(resultRows),
                            Report::ms(raw),
                            Report::ms(here),
                            Report::ms(behind),
                            Report::ratio(here, raw),
                            Report::ratio(behind, raw),
                            Report::ratio(behind, here),
                            Report::ms(hereCpu.median()),
                            Report::ms(behindCpu.median()),
                            Report::ms(whole),
                            Report::ratio(whole, raw),
                            QString::number(s[0].ms.size())};
    }
    ctx.report->heading(
        QStringLiteral("Server alone: reading and writing a prefix move's result, %1 vendors (median)")
            .arg(ctx.label));
    ctx.report->line(QStringLiteral("The SQLite backend's reader and result writer in this process on the "
                                    "server's text, every write on the "
                                    "reading thread or full chunks written by the "
                                    "write-behind thread, beside raw SQLite on "
                                    "the same text; the sealed file is closed outside the timing. Processor "
                                    "time counts every thread of the "
                                    "process. The backend is the SQLite backend as the server runs it, given "
                                    "the dialog's text (its checks, "
                                    "its fast path, its connection's settings), without the bus."));
    ctx.report->table({QStringLiteral("prefix"), QStringLiteral("rows"), QStringLiteral("raw SQLite"),
                       QStringLiteral("writes on the reading thread"), QStringLiteral("with write-behind"),
                       QStringLiteral("reading thread ÷ raw"), QStringLiteral("write-behind ÷ raw"),
                       QStringLiteral("write-behind ÷ reading thread"),
                       QStringLiteral("processor time, reading thread"),
                       QStringLiteral("processor time, write-behind"), QStringLiteral("the backend"),
                       QStringLiteral("the backend ÷ raw"), QStringLiteral("rounds")},
                      rows);
}

} // namespace vorneth::bench
