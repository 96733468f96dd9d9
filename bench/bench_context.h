#pragma once

// What every benchmark section gets: the database under test, the anchors on
// it, the report, and the server (its trace tells the server's own time).

#include "bench/inprocess_baselines.h"
#include "bench/report.h"

#include "tests/common/server_process.h"

#include <QString>
#include <QStringList>

namespace vorneth::bench
{

struct BenchContext {
    QString database; // the SQLite file the anchors read
    QString label;    // "1M", for headings
    int64_t tableRows = 0;
    RawSqlite *raw = nullptr;
    QtModelAnchor *qt = nullptr;
    test::ServerProcess *server = nullptr;
    Report *report = nullptr;
    bool quick = false; // fewer rounds (smoke runs)
};

// The dialog's vendor query for prefix P of length L on key K.
QString vendorQuery(const QString &key, int length, const QString &prefix);

// The server's own time of the last request it traced, in ms (0 if none).
double lastServerMs(const test::ServerProcess &server);

void benchPrefixMove(BenchContext &ctx, const QList<QStringList> &extraServers);
void benchPrefixList(BenchContext &ctx);
void benchTransferAndMemory(BenchContext &ctx);
void benchTypeAhead(BenchContext &ctx);
void benchGrid(BenchContext &ctx);
void benchOpenToReady(BenchContext &ctx);
// The server's reader and writer in-process, with and without write-behind.
void benchServerWriter(BenchContext &ctx);

} // namespace vorneth::bench
