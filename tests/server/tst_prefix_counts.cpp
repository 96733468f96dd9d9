// The prefix list counted from the key's index gives exactly what SQLite's
// own reader gives for the dialog's text: the same columns (names, types,
// widths) and the same rows in the same order, on keys built to break a run
// (NULL, empty, shorter than L, multi-byte, invalid UTF-8, duplicates), for
// every form of the text and lengths 1 to 5; and only the dialog's exact
// text on an indexed, bytewise key is taken. Both it and SQLite's reader read
// one snapshot while another connection commits.

#include "server/result/sealed_result_writer.h"
#include "server/sqlite/prefix_counts.h"
#include "server/sqlite/sqlite_result_reader.h"
#include "tests/common/server_process.h"
#include "wire/result_set.h"

#include <sqlite3.h>

#include <QFile>
#include <QTest>

#include <optional>
#include <random>
#include <stdexcept>

using vorneth::test::ServerProcess;

namespace
{

// Valid characters, and bytes SUBSTR counts in its own way: a continuation
// byte (taken by a multi-byte character before it, a character of its own
// otherwise), a lone lead byte, 0xFF, and NUL (SUBSTR stops there).
const std::vector<std::string> kFragments{
    "A", "B",    "a",    "'",    "\xC3\xA9", "\xE4\xB8\xAD",      "\xF0\x9D\x84\x9E",
    "0", "\x80", "\xBF", "\xC3", "\xFF",     std::string(1, '\0')};

// Step-error callback handed to both the index counting and the plain reader. Throwing keeps a
// failed step from passing as a result that merely ends early.
[[noreturn]] void failedStep(int code)
{
    throw std::runtime_error("step failed: " + std::to_string(code));
}

// A result as text: the columns (name, type, width), then each row's cells.
QStringList describe(bressolan::SqliteResult result)
{
    // Column lines come first, so a difference in name, type or width shows up even when there are
    // no rows.
    QStringList out;
    for (const vorneth::ColumnInfo &c : result.columns)
        out << QStringLiteral("%1:%2:%3").arg(c.name).arg(int(c.type)).arg(c.width);
    // The rows are sealed and read back through ResultSet, so the comparison covers the encoded
    // form and not just the values handed to the writer.
    const bressolan::UniqueFd fd = result.rows.seal();
    const auto rows = vorneth::ResultSet::fromFd(fd.get(), result.columns);
    for (int64_t r = 0; r < rows->rowCount(); ++r) {
        QString line;
        // Cells that are neither NULL nor integers are written as hex, because decoding would turn
        // different invalid bytes into the same replacement character. Key bytes 41 C3 with count
        // 3 give |41c3|3, an empty key gives a bare bar, and NULL gives |<null>.
        for (int c = 0; c < rows->columnCount(); ++c) {
            if (rows->isNull(r, c))
                line += QStringLiteral("|<null>");
            else if (rows->column(c).type == vorneth::FieldType::Integer)
                line += u'|' + QString::number(rows->integer(r, c));
            else
                line +=
                    u'|' + QString::fromLatin1(
                               QByteArray(rows->raw(r, c).data(), qsizetype(rows->raw(r, c).size())).toHex());
        }
        out << line;
    }
    return out;
}

} // namespace

class TestPrefixCounts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString path = ServerProcess::scratchDir() + "/prefix_counts.db";
        QFile::remove(path);
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
        // PROVIDER holds the same key in three columns that differ in what the index offers: K has
        // a bytewise index, PLAIN has none, and FOLDED has one in NOCASE order. In BLOBS, X'41'
        // stays a BLOB, because text affinity does not convert BLOBs.
        QCOMPARE(
            sqlite3_exec(m_db,
                         "CREATE TABLE PROVIDER (ID INTEGER PRIMARY KEY, K VARCHAR(10), PLAIN VARCHAR(10), "
                         "FOLDED VARCHAR(10) COLLATE NOCASE);"
                         "CREATE INDEX IDX_K ON PROVIDER (K); CREATE INDEX IDX_FOLDED ON PROVIDER (FOLDED);"
                         "CREATE TABLE EMPTY (K VARCHAR(10)); CREATE INDEX IDX_EMPTY ON EMPTY (K);"
                         "CREATE TABLE NULLS (K VARCHAR(10)); CREATE INDEX IDX_NULLS ON NULLS (K);"
                         "INSERT INTO NULLS VALUES (NULL), (NULL);"
                         "CREATE TABLE BLOBS (K VARCHAR(10)); CREATE INDEX IDX_BLOBS ON BLOBS (K);"
                         "INSERT INTO BLOBS VALUES ('A'), (X'41'), ('B');"
                         // Numbers are stored as numbers here and sort before every text.
                         "CREATE TABLE NUMBERS (K NUMERIC); CREATE INDEX IDX_NUMBERS ON NUMBERS (K);"
                         "INSERT INTO NUMBERS VALUES (1), ('1a'), (2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        // A fixed seed gives the same keys on every run, so a failure can be repeated.
        std::mt19937 rng(20261224);
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(m_db, "INSERT INTO PROVIDER (K, PLAIN, FOLDED) VALUES (?1, ?1, ?1)", -1,
                                    &insert, nullptr),
                 SQLITE_OK);
        // One transaction spares a commit per row. It stays open past this loop and ends with the
        // COMMIT in the last script below.
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 2000; ++i) {
            // SQLite refuses to bind to a statement that has been stepped and not reset.
            sqlite3_reset(insert);
            std::string key;
            // Draws 0 to 5 fragments; 0 makes the empty key, which must stay distinct from NULL.
            for (int n = int(rng() % 6); n > 0; --n)
                key += kFragments[rng() % kFragments.size()];
            // Rows 0, 13, 26 and so on up to 1989 get NULL, 154 in all. The others are bound with
            // their explicit size, since a key may contain NUL and a length of -1 would cut it
            // there.
            if (i % 13 == 0)
                sqlite3_bind_null(insert, 1);
            else
                sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        }
        sqlite3_finalize(insert);
        // Invalid UTF-8: a lone lead byte, a stray continuation byte, 0xFF.
        QCOMPARE(sqlite3_exec(m_db,
                              "INSERT INTO PROVIDER (K, PLAIN, FOLDED) SELECT k, k, k FROM (SELECT "
                              "CAST(X'41C3' AS TEXT) AS k UNION ALL SELECT CAST(X'4180' AS TEXT) UNION ALL "
                              "SELECT CAST(X'41FF42' AS TEXT) UNION ALL SELECT CAST(X'C3' AS TEXT));"
                              "COMMIT",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    void cleanupTestCase() { sqlite3_close(m_db); }

    void sameResultAsSQLite_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("tail");
        // The tails differ in keyword case and in whether ORDER BY is present. Without it the row
        // order is still compared, against the order SQLite itself produces.
        const char *forms[][2] = {
            {"start-up", " ORDER BY 1"}, {"field change", " Order by 1"}, {"length change", ""}};
        // Three forms at five lengths make 15 cases, with names such as "start-up, L=1".
        for (int l = 1; l <= 5; ++l)
            for (const auto &form : forms)
                QTest::addRow("%s, L=%d", form[0], l) << "PROVIDER" << l << form[1];
        // No keys means no groups, so only the column lines are left to compare.
        QTest::newRow("empty table") << "EMPTY" << 2 << " ORDER BY 1";
        // Both NULL keys fall into one group, a single row with a NULL prefix and a count of 2.
        QTest::newRow("only NULL keys") << "NULLS" << 1 << "";
    }
    void sameResultAsSQLite()
    {
        QFETCH(QString, table);
        QFETCH(int, length);
        QFETCH(QString, tail);
        // %1 fills both lengths, which have to agree for the text to be taken. L=2 on PROVIDER
        // gives SELECT SUBSTR(K,1,2) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,2), then the
        // tail.
        const QByteArray sql =
            QStringLiteral("SELECT SUBSTR(K,1,%1) AS ID,COUNT(*) FROM %2 GROUP BY SUBSTR(K,1,%1)")
                .arg(length)
                .arg(table)
                .toUtf8() +
            tail.toUtf8();
        std::optional<bressolan::SqliteResult> counted =
            bressolan::prefixCountsFromIndex(m_db, sql, failedStep);
        // An empty optional means the text was not recognised; this must be ruled out before the
        // value is dereferenced below.
        QVERIFY2(counted.has_value(), sql.constData());

        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr), SQLITE_OK);
        bressolan::SqliteResult expected = bressolan::readSqliteResult(stmt, failedStep);
        // Finalized before the comparison, because a failing QCOMPARE returns from the function at
        // once.
        sqlite3_finalize(stmt);
        QCOMPARE(describe(std::move(*counted)), describe(std::move(expected)));
    }

    void otherTextsAndKeysAreLeftAlone_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("unindexed key")
            << "SELECT SUBSTR(PLAIN,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(PLAIN,1,1)";
        // The index sorts ab, AC, ad in that order, but SUBSTR's result is grouped bytewise, so
        // the groups a and A would be interleaved along the index.
        QTest::newRow("NOCASE key")
            << "SELECT SUBSTR(FOLDED,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(FOLDED,1,1)";
        // SUBSTR of a BLOB is a BLOB, so 'A' and X'41' form two groups although their bytes are
        // equal.
        QTest::newRow("a BLOB among the keys")
            << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM BLOBS GROUP BY SUBSTR(K,1,1)";
        // The index order is 1, 2, '1a', yet SUBSTR makes '1' of both the first and the last. That
        // group is not one contiguous run, so counting runs would split it.
        QTest::newRow("a key without text affinity")
            << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM NUMBERS GROUP BY SUBSTR(K,1,1)";
        // 4294967297 is 2^32 + 1; cut to 32 bits it would become 1 and pass for a valid length.
        QTest::newRow("length past a 32-bit int")
            << "SELECT SUBSTR(K,1,4294967297) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,4294967297)";
        QTest::newRow("other length in GROUP BY")
            << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,2)";
        QTest::newRow("length not a positive integer")
            << "SELECT SUBSTR(K,1,0) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,0)";
        QTest::newRow("signed length")
            << "SELECT SUBSTR(K,1,-1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,-1)";
        // ORDER BY 2 sorts by count, which is not the order the index yields.
        QTest::newRow("other order")
            << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(K,1,1) ORDER BY 2";
        // The text must match to its very end; a match on the beginning alone would accept this
        // one and drop the second statement.
        QTest::newRow("trailing text") << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY "
                                          "SUBSTR(K,1,1); DELETE FROM PROVIDER";
        QTest::newRow("unknown table")
            << "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM NOSUCH GROUP BY SUBSTR(K,1,1)";
        QTest::newRow("unknown column")
            << "SELECT SUBSTR(NOSUCH,1,1) AS ID,COUNT(*) FROM PROVIDER GROUP BY SUBSTR(NOSUCH,1,1)";
    }
    void otherTextsAndKeysAreLeftAlone()
    {
        QFETCH(QString, sql);
        QVERIFY(!bressolan::prefixCountsFromIndex(m_db, sql.toUtf8(), failedStep).has_value());
    }

    // The index's order is that of the stored encoding; in UTF-16 it is not
    // the UTF-8 byte order the walk's bounds are built in.
    void utf16DatabaseIsLeftAlone()
    {
        const QString path = ServerProcess::scratchDir() + "/prefix_counts_utf16.db";
        QFile::remove(path);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        const int rc = sqlite3_exec(db,
                                    "PRAGMA encoding='UTF-16le'; CREATE TABLE T (K VARCHAR(10));"
                                    "CREATE INDEX IDX_T ON T (K); INSERT INTO T VALUES ('A'), ('\xC3\xA9');",
                                    nullptr, nullptr, nullptr);
        const bool taken =
            bressolan::prefixCountsFromIndex(
                db, "SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM T GROUP BY SUBSTR(K,1,1)", failedStep)
                .has_value();
        // Closed before the checks, which return early on failure. rc is checked first, since a
        // failed set-up could also leave the text untaken and make the test pass for the wrong
        // reason.
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
        QVERIFY(!taken);
    }

    // A result read in several steps reads one snapshot: the prefix counts
    // (several statements) and SQLite's own reader (a second pass over the
    // statement, to convert the whole numbers of a column that also holds a
    // real). A second connection commits part way through the first pass
    // (from the progress handler, in WAL mode so the commit does not wait for
    // the reader), and the result is still the one from before.
    void resultsReadOneSnapshot_data()
    {
        QTest::addColumn<bool>("counted"); // through the prefix counts, else SQLite's reader
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("write");
        QTest::newRow("prefix counts")
            << true
            << QByteArray("SELECT SUBSTR(K,1,1) AS ID,COUNT(*) FROM T GROUP BY SUBSTR(K,1,1) ORDER BY 1")
            << QByteArray("INSERT INTO T SELECT 'A' || K FROM T WHERE K < 'M';"
                          "INSERT INTO T SELECT 'Z' || K FROM T");
        // N's numbers turn into text meanwhile, which a second pass on the
        // new data would convert to 0 under the first pass's Integer.
        QTest::newRow("reader's second pass") << false << QByteArray("SELECT K, M, N FROM U ORDER BY K")
                                              << QByteArray("UPDATE U SET N = 'x' || N");
    }
    void resultsReadOneSnapshot()
    {
        QFETCH(bool, counted);
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, write);
        const QString path = ServerProcess::scratchDir() + "/prefix_counts_wal.db";
        QFile::remove(path);
        sqlite3 *reader = nullptr, *writer = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &reader), SQLITE_OK);
        QCOMPARE(sqlite3_exec(
                     reader,
                     "PRAGMA journal_mode=WAL; CREATE TABLE T (K VARCHAR(10)); CREATE INDEX IDX_T ON T (K);"
                     "CREATE TABLE U (K TEXT, M, N);"
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                     "INSERT INTO T SELECT char(65 + i % 26) || i FROM n;"
                     "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                     "INSERT INTO U SELECT printf('%05d', i), CASE i WHEN 7 THEN 0.5 ELSE i END, i FROM n",
                     nullptr, nullptr, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
        const auto read = [&] {
            if (counted) {
                std::optional<bressolan::SqliteResult> result =
                    bressolan::prefixCountsFromIndex(reader, sql, failedStep);
                return result ? describe(std::move(*result)) : QStringList{"not counted"};
            }
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(reader, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
                return QStringList{"not prepared"};
            QStringList out = describe(bressolan::readSqliteResult(stmt, failedStep));
            sqlite3_finalize(stmt);
            return out;
        };
        const QStringList before = read();

        struct Interruption {
            sqlite3 *writer;
            const char *write;
            int calls = 0;
            int written = SQLITE_ERROR;
        } interruption{writer, write.constData()};
        // Every 100 instructions; the write comes after the first pass has begun.
        sqlite3_progress_handler(
            reader, 100,
            [](void *p) {
                auto *i = static_cast<Interruption *>(p);
                if (++i->calls == 20)
                    i->written = sqlite3_exec(i->writer, i->write, nullptr, nullptr, nullptr);
                return 0;
            },
            &interruption);
        const QStringList during = read();
        sqlite3_progress_handler(reader, 0, nullptr, nullptr);
        const QStringList after = read();
        sqlite3_close(writer);
        sqlite3_close(reader);

        QVERIFY2(interruption.calls > 20, "the reading ended before the write");
        QCOMPARE(interruption.written, SQLITE_OK);
        QVERIFY(after != before);
        QCOMPARE(during, before);
    }

private:
    // Opened in initTestCase() and shared by the tests, which only read from it after that.
    sqlite3 *m_db = nullptr;
};

QTEST_APPLESS_MAIN(TestPrefixCounts)
#include "tst_prefix_counts.moc"
