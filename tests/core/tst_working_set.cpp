// The memory trim that runs while a watch waits: what it drops, and that it
// never changes what the program holds.

#include "core/working_set.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace quarn;

namespace {

constexpr size_t kFileBytes = 16 * 1024 * 1024;

// How many pages of [address, address + length) are in memory.
size_t ResidentPages(const void *address, size_t length)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(const_cast<void *>(address), length, resident.data()) != 0)
        return 0;
    size_t count = 0;
    for (unsigned char r : resident)
        count += r & 1;
    return count;
}

unsigned char PatternByte(size_t i)
{
    return static_cast<unsigned char>((i * 131) ^ (i >> 12));
}

// A file on disk (not in memory-backed /tmp, whose pages could not be
// dropped), written out and dropped from the cache.
class PatternFile {
public:
    bool create()
    {
        if (!dir_.isValid())
            return false;
        file_.setFileName(dir_.filePath(QStringLiteral("pattern")));
        if (!file_.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes(qsizetype(kFileBytes), Qt::Uninitialized);
        for (size_t i = 0; i < kFileBytes; ++i)
            bytes[qsizetype(i)] = char(PatternByte(i));
        // Out of the cache as well, so that only what the test touches is in memory.
        return file_.write(bytes) == bytes.size() && file_.flush() && fsync(file_.handle()) == 0 &&
               posix_fadvise(file_.handle(), 0, 0, POSIX_FADV_DONTNEED) == 0;
    }
    int handle() { return file_.handle(); }

private:
    QTemporaryDir dir_{QCoreApplication::applicationDirPath() + QStringLiteral("/trim-XXXXXX")};
    QFile file_;
};

struct Mapped {
    Mapped(int fd, int protection, int flags)
    {
        void *at = mmap(nullptr, kFileBytes, protection, flags, fd, 0);
        data = at == MAP_FAILED ? nullptr : static_cast<unsigned char *>(at);
    }
    ~Mapped()
    {
        if (data)
            munmap(data, kFileBytes);
    }
    unsigned char *data = nullptr;
};

} // namespace

class tst_WorkingSet : public QObject {
    Q_OBJECT

private slots:
    void dropsReadOnlyFilePages();
    void keepsWhatTheProgramHolds();
    void prefetchBringsBackWhatWasInUse();
};

// Program code, libraries and fonts are read-only file mappings: their pages
// go when asked for, and come back unchanged from the file when touched again.
void tst_WorkingSet::dropsReadOnlyFilePages()
{
    PatternFile file;
    QVERIFY(file.create());
    Mapped map(file.handle(), PROT_READ, MAP_PRIVATE);
    QVERIFY(map.data);
    unsigned sum = 0;
    for (size_t i = 0; i < kFileBytes; i += 4096)
        sum += map.data[i];
    QVERIFY(sum > 0);
    const size_t pages = ResidentPages(map.data, kFileBytes);
    QCOMPARE(pages, kFileBytes / 4096);

    TrimWorkingSet(TrimScope::Heap);
    QCOMPARE(ResidentPages(map.data, kFileBytes), pages);

    QVERIFY(TrimWorkingSet(TrimScope::HeapAndFilePages) >= kFileBytes);
    const size_t left = ResidentPages(map.data, kFileBytes);
    if (left == pages)
        QSKIP("this kernel does not page out on request (MADV_PAGEOUT)");
    QVERIFY2(left < pages / 4, qPrintable(QStringLiteral("%1 of %2 pages still resident").arg(left).arg(pages)));

    for (size_t i = 0; i < kFileBytes; ++i)
        if (map.data[i] != PatternByte(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
}

// Heap memory and the changed pages of private and shared writable file
// mappings hold the program's own data: the trim leaves them as they are.
void tst_WorkingSet::keepsWhatTheProgramHolds()
{
    PatternFile privateFile, sharedFile;
    QVERIFY(privateFile.create());
    QVERIFY(sharedFile.create());
    Mapped privateMap(privateFile.handle(), PROT_READ | PROT_WRITE, MAP_PRIVATE);
    Mapped sharedMap(sharedFile.handle(), PROT_READ | PROT_WRITE, MAP_SHARED);
    QVERIFY(privateMap.data && sharedMap.data);
    std::vector<unsigned char> heap(kFileBytes);
    for (size_t i = 0; i < kFileBytes; ++i) {
        heap[i] = PatternByte(i + 7);
        privateMap.data[i] = PatternByte(i + 7);
    }
    sharedMap.data[0] = PatternByte(0) ^ 0xff;
    const size_t privateResident = ResidentPages(privateMap.data, kFileBytes);
    const size_t heapResident = ResidentPages(heap.data(), kFileBytes);

    TrimWorkingSet(TrimScope::HeapAndFilePages);

    QCOMPARE(ResidentPages(privateMap.data, kFileBytes), privateResident);
    QCOMPARE(ResidentPages(heap.data(), kFileBytes), heapResident);
    for (size_t i = 0; i < kFileBytes; ++i)
        if (heap[i] != PatternByte(i + 7) || privateMap.data[i] != PatternByte(i + 7))
            QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    QCOMPARE(sharedMap.data[0], static_cast<unsigned char>(PatternByte(0) ^ 0xff));
}

// Before the next query the pages that were in use come back into memory by
// themselves, and only those: the rest of a library stays on disk.
void tst_WorkingSet::prefetchBringsBackWhatWasInUse()
{
    PatternFile file;
    QVERIFY(file.create());
    Mapped map(file.handle(), PROT_READ, MAP_PRIVATE);
    QVERIFY(map.data);
    // No read-ahead around the pages touched here: only they are in use.
    QCOMPARE(madvise(map.data, kFileBytes, MADV_RANDOM), 0);
    const size_t half = kFileBytes / 2;
    const size_t pages = half / 4096;
    TrimWorkingSet(TrimScope::HeapAndFilePages);
    PrefetchWorkingSet(); // forgets whatever earlier trims dropped
    unsigned sum = 0;
    for (size_t i = 0; i < half; i += 4096)
        sum += map.data[i];
    QVERIFY(sum > 0);
    QCOMPARE(ResidentPages(map.data, half), pages);

    TrimWorkingSet(TrimScope::HeapAndFilePages);
    if (ResidentPages(map.data, half) == pages)
        QSKIP("this kernel does not page out on request (MADV_PAGEOUT)");
    QVERIFY(ResidentPages(map.data + half, half) < pages / 4);

    PrefetchWorkingSet();
    QTRY_COMPARE_WITH_TIMEOUT(ResidentPages(map.data, half), pages, 10000);
    QVERIFY(ResidentPages(map.data + half, half) < pages / 4);
}

QTEST_GUILESS_MAIN(tst_WorkingSet)
#include "tst_working_set.moc"
