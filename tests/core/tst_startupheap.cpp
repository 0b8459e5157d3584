#include "core/StartupHeap.h"

#include <QFile>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

std::uintptr_t heapEnd()
{
    return reinterpret_cast<std::uintptr_t>(sbrk(0));
}

std::uintptr_t addressOf(const void *block)
{
    return reinterpret_cast<std::uintptr_t>(block);
}

// The kernel's flags of the mapping that holds the address ("hg": huge pages advised).
QByteArray flagsOfMappingAt(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        if (dash > 0 && space > dash && !line.startsWith("VmFlags")) {
            bool ok1 = false, ok2 = false;
            const auto from = line.left(dash).toULongLong(&ok1, 16);
            const auto to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = at >= from && at < to;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line.mid(8).simplified();
    }
    return {};
}

} // namespace

class TestStartupHeap : public QObject
{
    Q_OBJECT

private slots:
    void reserveThenRelease();
};

// The start-up blocks of every thread come from one heap whose start is advised for
// huge pages, its top is not (a sparse block there would be resident whole), and after
// the first frame what the heap no longer uses goes back.
void TestStartupHeap::reserveThenRelease()
{
#ifndef KAVREL_STARTUP_HEAP
    QSKIP("glibc's allocator on Linux only");
#else
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        QSKIP("the kernel has no transparent huge pages");
    StartupHeap::reserve();
    QVERIFY(StartupHeap::reservedBytes() >= 64LL << 20);
    const std::uintptr_t reserveEnd = heapEnd();

    // A picture-sized block and a block of another thread: both inside the reserve.
    void *picture = std::malloc(1 << 20);
    void *fromThread = nullptr;
    std::thread other([&fromThread] { fromThread = std::malloc(4096); });
    other.join();
    QVERIFY(picture && fromThread);
    QVERIFY(addressOf(picture) < reserveEnd && addressOf(fromThread) < reserveEnd);
    QVERIFY2(flagsOfMappingAt(picture).split(' ').contains("hg"), flagsOfMappingAt(picture).constData());
    QVERIFY2(flagsOfMappingAt(fromThread).split(' ').contains("hg"), flagsOfMappingAt(fromThread).constData());
    std::free(fromThread);
    const auto *top = reinterpret_cast<const char *>(reserveEnd) - 4096;
    QVERIFY2(!flagsOfMappingAt(top).split(' ').contains("hg"), flagsOfMappingAt(top).constData());

    // Until the release the heap keeps its reserve when blocks go.
    std::free(picture);
    QCOMPARE(heapEnd(), reserveEnd);

    StartupHeap::release();
    QCOMPARE(StartupHeap::reservedBytes(), 0);
    void *last = std::malloc(1 << 20);
    *static_cast<volatile char *>(last) = 0;
    std::free(last);
    QVERIFY(heapEnd() < reserveEnd - (32 << 20));
#endif
}

QTEST_GUILESS_MAIN(TestStartupHeap)
#include "tst_startupheap.moc"
