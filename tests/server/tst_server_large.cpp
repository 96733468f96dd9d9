// A result of 125,000 rows by 50 columns crosses from the real server intact.

#include "tests/common/server_process.h"
#include "tests/server/server_call.h"

#include <sqlite3.h>

#include <QFile>
#include <QTest>

using namespace vorneth::test;

namespace
{
// Fills an SQLite file with a table whose cells are computed from row and column number alone,
// then queries it through a server process and compares the replies with the same formulas. No
// expected data is stored, so a change to a cell formula changes both the table and the check. The
// file is complete and closed before the server starts, and one server process then answers the
// whole run. Qt Test runs the slots in declaration order, so the full table is fetched before the
// smaller results.
constexpr int kRows = 125000;
constexpr int kColumns = 50;
constexpr int kFirstReal = 41; // columns 41..45 are REAL, as in the vendor record
constexpr int kLastReal = 45;

bool isReal(int c)
{
    return c >= kFirstReal && c <= kLastReal;
}
// Every 7th row has NULLs in the columns whose number divides by 3.
bool isNullCell(int r, int c)
{
    // Column 0 is never NULL. Row 3 has NULLs in C3, C6 and so on up to C45, so the REAL columns
    // C42 and C45 get them too.
    return c > 0 && r % 7 == 3 && c % 3 == 0;
}
QString textCell(int r, int c)
{
    return QStringLiteral("r%1c%2").arg(r).arg(c);
}
double realCell(int r, int c)
{
    // Quarters are exact in binary, so the values can be compared with != later: row 3, column 41
    // gives 41.75.
    return r * 0.25 + c;
}

void createBigTable(const QString &path)
{
    sqlite3 *db = nullptr;
    QVERIFY(sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK);
    QStringList defs, marks;
    for (int c = 0; c < kColumns; ++c) {
        // The declared length comes back as the column width, 20 for text and 0 for REAL.
        defs << QStringLiteral("C%1 %2").arg(c).arg(isReal(c) ? "REAL" : "VARCHAR(20)");
        marks << "?";
    }
    // BEGIN puts all the inserts into one transaction; without it each row would be a commit of
    // its own.
    const QByteArray ddl = QStringLiteral("CREATE TABLE BIG (%1); BEGIN;").arg(defs.join(',')).toUtf8();
    QCOMPARE(sqlite3_exec(db, ddl.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    const QByteArray insert = QStringLiteral("INSERT INTO BIG VALUES (%1)").arg(marks.join(',')).toUtf8();
    sqlite3_stmt *stmt = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr), SQLITE_OK);
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (isNullCell(r, c))
                sqlite3_bind_null(stmt, c + 1);
            else if (isReal(c))
                sqlite3_bind_double(stmt, c + 1, realCell(r, c));
            else {
                const QByteArray t = textCell(r, c).toUtf8();
                // SQLite must take its own copy, because t is gone before the step below runs.
                sqlite3_bind_text(stmt, c + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            }
        }
        QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
        // A stepped statement must be reset before its parameters can be bound for the next row.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}
} // namespace

class ServerLargeResult : public QObject
{
    Q_OBJECT
    ServerProcess m_server;

private slots:
    void initTestCase()
    {
        const QString db = ServerProcess::scratchDir() + "/big.db";
        // A table left by an earlier run would make CREATE TABLE fail.
        QFile::remove(db);
        createBigTable(db);
        // A failed check inside createBigTable returns only from that function, so the failure is
        // looked up here before the server starts.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_server.start(db));
    }
    void cleanupTestCase() { m_server.stop(); }

    void wholeTableRoundTrips()
    {
        const ExecuteReply reply = callExecute("DataSetProvider1", "SELECT * FROM BIG");
        QVERIFY2(reply.ok(), qPrintable(reply.errorName + ": " + reply.errorMessage));
        const vorneth::ResultSet &rs = *reply.result;
        QCOMPARE(rs.rowCount(), int64_t(kRows));
        QCOMPARE(rs.columnCount(), kColumns);
        for (int c = 0; c < kColumns; ++c) {
            QCOMPARE(rs.column(c).name, QStringLiteral("C%1").arg(c));
            QCOMPARE(rs.column(c).type, isReal(c) ? vorneth::FieldType::Real : vorneth::FieldType::Text);
            QCOMPARE(rs.column(c).width, isReal(c) ? 0 : 20);
        }
        // Both ends and the middle are sampled; of these rows only 3 and 10 contain NULLs.
        for (int r : {0, 1, 3, 10, 62500, 62501, 99999, kRows - 2, kRows - 1}) {
            for (int c = 0; c < kColumns; ++c) {
                QCOMPARE(rs.isNull(r, c), isNullCell(r, c));
                if (isNullCell(r, c))
                    continue;
                if (isReal(c))
                    QCOMPARE(rs.real(r, c), realCell(r, c));
                else
                    QCOMPARE(rs.text(r, c), textCell(r, c));
            }
        }
    }

    // The server reuses the buffers of one result for the next: a smaller
    // result in another column order, and an empty one, show only their own
    // cells and NULLs.
    void laterResultsKeepToTheirOwnCells()
    {
        const ExecuteReply reply =
            callExecute("DataSetProvider1", "SELECT C3, C42, C1 FROM BIG WHERE rowid % 2 = 0 ORDER BY rowid");
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        const vorneth::ResultSet &rs = *reply.result;
        QCOMPARE(rs.rowCount(), int64_t(kRows / 2));
        const int columns[] = {3, 42, 1};
        for (int64_t i = 0; i < rs.rowCount(); ++i) {
            // Rowids start at 1, so the even ones are the odd rows: i = 1 is rowid 4, row 3, with
            // NULL in C3 and C42 but text in C1.
            const int r = int(i) * 2 + 1; // rowid r + 1
            for (int k = 0; k < 3; ++k) {
                const int c = columns[k];
                if (rs.isNull(i, k) != isNullCell(r, c))
                    QFAIL(qPrintable(QStringLiteral("row %1 column C%2: NULL is %3")
                                         .arg(r)
                                         .arg(c)
                                         .arg(int(rs.isNull(i, k)))));
                if (isNullCell(r, c))
                    continue;
                if (isReal(c) ? rs.real(i, k) != realCell(r, c) : rs.text(i, k) != textCell(r, c))
                    QFAIL(
                        qPrintable(QStringLiteral("row %1 column C%2: %3").arg(r).arg(c).arg(rs.text(i, k))));
            }
        }
        const ExecuteReply empty = callExecute("DataSetProvider1", "SELECT * FROM BIG WHERE 0");
        QVERIFY2(empty.ok(), qPrintable(empty.errorMessage));
        QCOMPARE(empty.result->rowCount(), int64_t(0));
        QCOMPARE(empty.result->columnCount(), kColumns);
    }

    void limitsApplyToLargeTables()
    {
        // Only two rows remain after the skip, so FIRST 3 returns fewer than it asks for.
        const ExecuteReply reply = callExecute("DataSetProvider1", "SELECT FIRST 3 SKIP 124998 C0 FROM BIG");
        QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
        QCOMPARE(renderRows(*reply.result), (QStringList{"r124998c0", "r124999c0"}));
    }
};

QTEST_GUILESS_MAIN(ServerLargeResult)
#include "tst_server_large.moc"
