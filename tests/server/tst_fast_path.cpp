// The vendor query's fast path: the rewritten text returns the same rows as
// the dialog's text on keys built to break a range (NULL, shorter than L,
// multi-byte, quotes, 0xFF bytes, invalid UTF-8, duplicates), an index serves
// it, only the dialog's exact form on a bytewise text column is touched, and
// the server runs it.

#include "server/sql/vendor_query_fast_path.h"
#include "tests/common/server_process.h"
#include "tests/server/server_call.h"

#include <sqlite3.h>

#include <QFile>
#include <QTest>

#include <algorithm>
#include <random>

using namespace vorneth::test;
using bressolan::vendorQueryFastPath;

namespace
{

// Key fragments: ASCII on both sides of quotes, 2-, 3- and 4-byte UTF-8, and
// the highest valid code point (whose last byte is 0xBF).
const std::vector<std::string> kFragments{
    "A", "B", "a", "'", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF", "0"};

// A row as text: every cell, NULL written apart from any text.
using Row = std::vector<std::string>;

std::vector<Row> query(sqlite3 *db, const QByteArray &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        qWarning("%s: %s", sql.constData(), sqlite3_errmsg(db));
        return {{"<error>"}};
    }
    std::vector<Row> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row.push_back(t ? "v:" + std::string(t, size_t(sqlite3_column_bytes(stmt, c))) : "<null>");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Identical as far as ORDER BY K fixes it: the same keys in the same order,
// and the same rows under each key (in any order among themselves).
bool sameAnswer(std::vector<Row> a, std::vector<Row> b, int keyColumn)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i][size_t(keyColumn)] != b[i][size_t(keyColumn)])
            return false;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

QByteArray dialogText(const char *key, int length, const std::string &prefix)
{
    std::string literal;
    for (char c : prefix)
        literal += c == '\'' ? std::string("''") : std::string(1, c);
    return QByteArray("SELECT * FROM PROVIDER WHERE substr(") + key + ",1," + QByteArray::number(length) +
           ") = '" + QByteArray::fromStdString(literal) + "' ORDER BY " + key;
}

} // namespace

class FastPathTest : public QObject
{
    Q_OBJECT
    QString m_path;
    sqlite3 *m_db = nullptr;
    std::vector<std::string> m_prefixes; // every prefix worth asking for

private slots:
    void initTestCase()
    {
        m_path = ServerProcess::scratchDir() + "/fast_path.db";
        QFile::remove(m_path);
        QCOMPARE(sqlite3_open(QFile::encodeName(m_path).constData(), &m_db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(m_db,
                         "CREATE TABLE PROVIDER (ID INTEGER PRIMARY KEY, K VARCHAR(10), PLAIN VARCHAR(10), "
                         "FOLDED VARCHAR(10) COLLATE NOCASE, NUM INTEGER, PAYLOAD TEXT);"
                         "CREATE INDEX IDX_K ON PROVIDER (K); CREATE INDEX IDX_FOLDED ON PROVIDER (FOLDED);"
                         "CREATE VIEW VENDORS AS SELECT * FROM PROVIDER;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

        // Keys of 0 to 4 fragments, drawn from a small pool so many repeat.
        std::mt19937 rng(20240611);
        std::vector<std::string> pool;
        for (int i = 0; i < 120; ++i) {
            std::string key;
            for (int n = int(rng() % 5); n > 0; --n)
                key += kFragments[rng() % kFragments.size()];
            pool.push_back(key);
        }
        sqlite3_stmt *insert = nullptr;
        QCOMPARE(sqlite3_prepare_v2(m_db,
                                    "INSERT INTO PROVIDER (K, PLAIN, FOLDED, NUM, PAYLOAD) "
                                    "VALUES (?1, ?1, ?1, ?2, ?3)",
                                    -1, &insert, nullptr),
                 SQLITE_OK);
        sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < 3000; ++i) {
            sqlite3_reset(insert);
            if (i % 17 == 0)
                sqlite3_bind_null(insert, 1);
            else
                sqlite3_bind_text(insert, 1, pool[rng() % pool.size()].c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 2, int(rng() % 300));
            sqlite3_bind_text(insert, 3, ("row " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        }
        sqlite3_finalize(insert);
        // Bytes a range must get right that no valid UTF-8 key has: 0xFF at the
        // end, a lone lead byte, a stray continuation byte; and NUL bytes,
        // where substr stops, so 'A' || NUL || 'B' has the prefix 'A' at
        // every length.
        QCOMPARE(sqlite3_exec(
                     m_db,
                     "INSERT INTO PROVIDER (K, PLAIN, FOLDED) SELECT k, k, k FROM (SELECT "
                     "CAST(X'41FF' AS TEXT) AS k UNION ALL SELECT CAST(X'41FFFF' AS TEXT) UNION ALL SELECT "
                     "CAST(X'41C3' AS TEXT) UNION ALL SELECT CAST(X'4180' AS TEXT) UNION ALL SELECT "
                     "CAST(X'42' AS TEXT) UNION ALL SELECT CAST(X'410042' AS TEXT) UNION ALL SELECT "
                     "CAST(X'4100' AS TEXT) UNION ALL SELECT CAST(X'41420043' AS TEXT));"
                     "COMMIT",
                     nullptr, nullptr, nullptr),
                 SQLITE_OK);

        // Every prefix the data holds at lengths 1 to 4, plus ones it does not:
        // empty, absent, quotes only, ending in 0xFF bytes, longer than any L.
        for (int l = 1; l <= 4; ++l)
            for (const Row &r : query(m_db, "SELECT DISTINCT substr(K,1," + QByteArray::number(l) +
                                                ") FROM PROVIDER WHERE K IS NOT NULL"))
                m_prefixes.push_back(r[0].substr(2));
        for (const std::string &extra :
             {std::string(), std::string("zz"), std::string("''"), std::string("A\xFF"), std::string("\xFF"),
              std::string("A\xC3"), std::string("AAAAA")})
            m_prefixes.push_back(extra);
        std::sort(m_prefixes.begin(), m_prefixes.end());
        m_prefixes.erase(std::unique(m_prefixes.begin(), m_prefixes.end()), m_prefixes.end());
        QVERIFY2(m_prefixes.size() > 100, qPrintable(QString::number(m_prefixes.size())));
    }

    void cleanupTestCase() { sqlite3_close(m_db); }

    // Every prefix at every length, on an indexed and an unindexed column.
    void sameRowsAsTheDialogsText()
    {
        int nonEmpty = 0;
        for (const char *key : {"K", "PLAIN"}) {
            for (int length = 1; length <= 4; ++length) {
                for (const std::string &prefix : m_prefixes) {
                    const QByteArray original = dialogText(key, length, prefix);
                    const std::optional<QByteArray> fast = vendorQueryFastPath(m_db, original);
                    QVERIFY2(fast, original.constData());
                    const std::vector<Row> expected = query(m_db, original);
                    nonEmpty += !expected.empty();
                    QVERIFY2(sameAnswer(expected, query(m_db, *fast), 2 - (key[0] == 'K')),
                             (original + "\n  vs " + *fast).constData());
                }
            }
        }
        QVERIFY(nonEmpty > 300); // the comparison saw real results, not just empty ones
    }

    void indexServesTheRewrittenText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("full prefix") << dialogText("K", 2, "A\xC3\xA9");
        QTest::newRow("shorter than L") << dialogText("K", 4, "A'");
        QTest::newRow("quote only") << dialogText("K", 1, "'");
    }
    void indexServesTheRewrittenText()
    {
        QFETCH(QByteArray, text);
        const std::optional<QByteArray> fast = vendorQueryFastPath(m_db, text);
        QVERIFY(fast);
        const std::vector<Row> plan = query(m_db, "EXPLAIN QUERY PLAN " + *fast);
        QVERIFY(!plan.empty());
        QVERIFY2(QByteArray::fromStdString(plan[0].back()).contains("SEARCH PROVIDER USING INDEX IDX_K (K"),
                 plan[0].back().c_str());
    }

    void otherTextsAndColumnsAreLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("NOCASE column") << dialogText("FOLDED", 1, "a");
        QTest::newRow("integer column") << dialogText("NUM", 1, "1");
        QTest::newRow("rowid alias") << dialogText("ID", 1, "1");
        QTest::newRow("unknown column") << dialogText("NOPE", 1, "a");
        QTest::newRow("view") << QByteArray("SELECT * FROM VENDORS WHERE substr(K,1,1) = 'A' ORDER BY K");
        QTest::newRow("other order") << QByteArray(
            "SELECT * FROM PROVIDER WHERE substr(K,1,1) = 'A' ORDER BY PLAIN");
        QTest::newRow("descending") << QByteArray(
            "SELECT * FROM PROVIDER WHERE substr(K,1,1) = 'A' ORDER BY K DESC");
        QTest::newRow("start 2") << QByteArray("SELECT * FROM PROVIDER WHERE substr(K,2,1) = 'A' ORDER BY K");
        QTest::newRow("length 0") << QByteArray("SELECT * FROM PROVIDER WHERE substr(K,1,0) = '' ORDER BY K");
        QTest::newRow("more conditions")
            << QByteArray("SELECT * FROM PROVIDER WHERE substr(K,1,1) = 'A' OR 1 ORDER BY K");
        QTest::newRow("unterminated")
            << QByteArray("SELECT * FROM PROVIDER WHERE substr(K,1,1) = 'A ORDER BY K");
        QTest::newRow("upper-case SUBSTR")
            << QByteArray("SELECT * FROM PROVIDER WHERE SUBSTR(K,1,1) = 'A' ORDER BY K");
    }
    void otherTextsAndColumnsAreLeftAlone()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!vendorQueryFastPath(m_db, text));
    }

    // The server runs the fast path and answers with the dialog's rows.
    void serverAnswersAsWritten()
    {
        ServerProcess server;
        QVERIFY(server.start(m_path));
        for (const std::string &prefix :
             {std::string("A"), std::string("A'"), std::string("\xC3\xA9"), std::string()}) {
            const QByteArray text = dialogText("K", 2, prefix);
            const ExecuteReply reply =
                callExecute(QStringLiteral("DataSetProvider1"), QString::fromUtf8(text));
            QVERIFY2(reply.ok(), qPrintable(reply.errorMessage));
            QCOMPARE(reply.result->rowCount(), int64_t(query(m_db, text).size()));
            // In K order, as the dialog's text asks.
            for (int64_t r = 1; r < reply.result->rowCount(); ++r)
                QVERIFY(reply.result->raw(r - 1, 1) <= reply.result->raw(r, 1));
        }
    }
};

QTEST_GUILESS_MAIN(FastPathTest)
#include "tst_fast_path.moc"
