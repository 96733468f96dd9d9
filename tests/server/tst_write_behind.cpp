// The write-behind thread of the result writer: chunks land where their
// pieces say, a failed write is reported to its own batch only, a chunk
// larger than the queue's bound still goes, and an abandoned batch writes
// only what it had handed over.

#include "server/result/write_behind.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using bressolan::WriteBehind;

namespace
{

std::vector<uint8_t> chunk(size_t bytes, uint8_t fill)
{
    return std::vector<uint8_t>(bytes, fill);
}

std::vector<uint8_t> readBack(int fd, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    if (pread(fd, out.data(), bytes, 0) != ssize_t(bytes))
        out.clear();
    return out;
}

} // namespace

class TestWriteBehind : public QObject
{
    Q_OBJECT
private slots:
    // Two chunks, each split into pieces that land out of order, through a
    // queue bound smaller than one chunk: all of it is written, in place.
    void piecesLandWhereTheySay()
    {
        bressolan::PageBufferPool pool(size_t(1) << 20);
        WriteBehind writes(&pool, 16);
        const int fd = memfd_create("write-behind-test", MFD_CLOEXEC);
        QVERIFY(fd >= 0);
        WriteBehind::Batch batch;
        std::vector<uint8_t> first = chunk(8192, 'a'), second = chunk(4096, 'b');
        QCOMPARE(writes.submit(batch, fd, std::move(first), {{8192, 4096, 4096}, {0, 0, 4096}}), 0);
        QCOMPARE(writes.submit(batch, fd, std::move(second), {{4096, 0, 4096}}), 0);
        QCOMPARE(writes.finish(batch), 0);

        std::vector<uint8_t> expected = chunk(4096, 'a');
        expected.resize(8192, 'b');
        expected.resize(12288, 'a');
        QVERIFY(readBack(fd, 12288) == expected);
        close(fd);
    }

    // A write that fails (here into a descriptor open for reading only) is
    // the batch's error at finish(), and at every later hand-over of that
    // batch (a submit that fills one, or finish); another batch on the same
    // thread writes as before.
    void aFailedWriteIsItsBatchsError()
    {
        bressolan::PageBufferPool pool(size_t(1) << 20);
        WriteBehind writes(&pool, size_t(1) << 20);
        const int fd = memfd_create("write-behind-test", MFD_CLOEXEC);
        QVERIFY(fd >= 0);
        const int readOnly =
            open(qPrintable(QStringLiteral("/proc/self/fd/%1").arg(fd)), O_RDONLY | O_CLOEXEC);
        QVERIFY(readOnly >= 0);

        WriteBehind::Batch failing;
        QCOMPARE(writes.submit(failing, readOnly, chunk(4096, 'x'), {{0, 0, 4096}}), 0);
        QCOMPARE(writes.finish(failing), EBADF);
        QCOMPARE(writes.submit(failing, fd, chunk(WriteBehind::kHandOverBytes, 'y'), {{4096, 0, 4096}}),
                 EBADF);
        QCOMPARE(writes.submit(failing, fd, chunk(4096, 'y'), {{4096, 0, 4096}}), 0); // held, not handed over
        QCOMPARE(writes.finish(failing), EBADF);

        WriteBehind::Batch good;
        QCOMPARE(writes.finish(good), 0); // nothing submitted: nothing to wait for
        QCOMPARE(writes.submit(good, fd, chunk(4096, 'z'), {{0, 0, 4096}}), 0);
        QCOMPARE(writes.finish(good), 0);
        QVERIFY(readBack(fd, 4096) == chunk(4096, 'z'));
        QCOMPARE(lseek(fd, 0, SEEK_END), off_t(4096)); // the refused chunks were never written
        close(readOnly);
        close(fd);
    }

    // A dropped result's batch: the chunks handed over are written before
    // abandon() returns (they write into its file, which is closed after),
    // the ones it still held never are.
    void anAbandonedBatchWritesOnlyWhatWasHandedOver()
    {
        bressolan::PageBufferPool pool(size_t(4) << 20);
        WriteBehind writes(&pool, size_t(4) << 20);
        const int fd = memfd_create("write-behind-test", MFD_CLOEXEC);
        QVERIFY(fd >= 0);
        WriteBehind::Batch batch;
        // A hand-over's worth: queued at once.
        QCOMPARE(writes.submit(batch, fd, chunk(WriteBehind::kHandOverBytes, 'h'),
                               {{0, 0, WriteBehind::kHandOverBytes}}),
                 0);
        QCOMPARE(writes.submit(batch, fd, chunk(4096, 'k'), {{WriteBehind::kHandOverBytes, 0, 4096}}), 0);
        writes.abandon(batch);
        QVERIFY(readBack(fd, WriteBehind::kHandOverBytes) == chunk(WriteBehind::kHandOverBytes, 'h'));
        QCOMPARE(lseek(fd, 0, SEEK_END), off_t(WriteBehind::kHandOverBytes));
        QCOMPARE(writes.finish(batch), 0); // nothing left of it
        close(fd);
    }
};

QTEST_GUILESS_MAIN(TestWriteBehind)
#include "tst_write_behind.moc"
