#pragma once

// The test cluster scripts/pg-cluster.sh starts (scripts/test.sh does):
// VORNETH_TEST_PG_CONNINFO names its SELECT-only reader. Without it a
// PostgreSQL test fails, unless VORNETH_SKIP_PG=1 says to skip it.

#include <QTest>

#define VORNETH_REQUIRE_PG_CLUSTER()                                                                         \
    do {                                                                                                     \
        if (qEnvironmentVariableIsEmpty("VORNETH_TEST_PG_CONNINFO")) {                                       \
            if (qEnvironmentVariable("VORNETH_SKIP_PG") == u"1")                                             \
                QSKIP("VORNETH_SKIP_PG=1: PostgreSQL tests skipped");                                        \
            QFAIL("VORNETH_TEST_PG_CONNINFO is not set: start a cluster with scripts/pg-cluster.sh "         \
                  "(scripts/test.sh does), or set VORNETH_SKIP_PG=1 to skip the PostgreSQL tests");          \
        }                                                                                                    \
    } while (false)

namespace vorneth::test
{

inline QString pgReaderConninfo()
{
    return qEnvironmentVariable("VORNETH_TEST_PG_CONNINFO");
}

} // namespace vorneth::test
