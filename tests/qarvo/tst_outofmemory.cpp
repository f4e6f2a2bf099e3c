// The library when memory cannot be had: this program replaces the C
// allocator with one that fails every request of a thread while that thread
// says so, including the requests the C and C++ runtimes make for the library
// (the C++ runtime's registration of a thread's destructors among them).
// delSymbols must then hand the caller's text back unchanged, never abort,
// and countSymbols must still count right, for any pattern.
#include "Qarvo.h"

#include <QByteArray>
#include <QTest>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#    define QARVO_OWN_ALLOCATOR 0 // the sanitizers bring their own
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#        define QARVO_OWN_ALLOCATOR 0
#    endif
#endif
#if !defined(QARVO_OWN_ALLOCATOR)
#    define QARVO_OWN_ALLOCATOR 1
#endif

namespace {

thread_local bool failing = false;

// Allocations fail on this thread while the object lives.
struct NoMemory
{
    NoMemory() { failing = true; }
    ~NoMemory() { failing = false; }
    NoMemory(const NoMemory &) = delete;
    NoMemory &operator=(const NoMemory &) = delete;
};

// Runs work on a thread of its own, one that has never called the library.
template <typename Work> void onNewThread(Work work)
{
    std::thread thread(work);
    thread.join();
}

} // namespace

#if QARVO_OWN_ALLOCATOR
// glibc's allocator under its other names; free stays glibc's own.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);

void *malloc(std::size_t size)
{
    if (failing) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size)
{
    if (failing) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

void *realloc(void *block, std::size_t size)
{
    if (failing) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(block, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (failing) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    return aligned_alloc(alignment, size);
}

int posix_memalign(void **result, std::size_t alignment, std::size_t size)
{
    if (failing) {
        return ENOMEM;
    }
    void *block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}
}
#endif

class TestOutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstCallOnThread_data();
    void firstCallOnThread();
    void bufferCannotGrow_data();
    void bufferCannotGrow();
    void resultPassedBackIn();
    void resultHasRoom();
    void countNeedsNoMemory();
};

void TestOutOfMemory::initTestCase()
{
#if !QARVO_OWN_ALLOCATOR
    QSKIP("the sanitizers replace the allocator themselves");
#endif
    // The switch works: with it on, nothing can be had.
    bool failed = false;
    onNewThread([&failed] {
        const NoMemory none;
        void *block = std::malloc(16);
        failed = block == nullptr;
        std::free(block);
    });
    QVERIFY(failed);
}

void TestOutOfMemory::firstCallOnThread_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("blank") << QByteArray("a b c") << QByteArray(" ");
    QTest::newRow("line break") << QByteArray("a\r\nb") << QByteArray("\r\n");
    QTest::newRow("long pattern") << QByteArray("xabcabcx") << QByteArray("abc");
    QTest::newRow("empty pattern") << QByteArray("a b") << QByteArray("");
    QTest::newRow("empty text") << QByteArray("") << QByteArray(" ");
}

void TestOutOfMemory::firstCallOnThread()
{
    // The caller's own text comes back, unchanged.
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    const QByteArray before = text;
    const char *result = nullptr;
    onNewThread([&] {
        const NoMemory none;
        result = ::delSymbols(text.constData(), pattern.constData());
    });
    QCOMPARE(static_cast<const void *>(result), static_cast<const void *>(text.constData()));
    QCOMPARE(text, before);
}

void TestOutOfMemory::bufferCannotGrow_data()
{
    // Each way of removing: the vector scan of one byte, and the scan of a
    // long pattern, which grows the buffer from inside its pass.
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("blank") << QByteArray(" ") << QByteArray("ab\r\n");
    QTest::newRow("long pattern") << QByteArray("b\r\n") << QByteArray("a ");
}

void TestOutOfMemory::bufferCannotGrow()
{
    // A thread whose buffer holds a small result gets a large text back as
    // it was, and the next call with memory works again.
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, rest);
    const QByteArray large = QByteArray("a b\r\n").repeated(100000);
    std::string small;
    const char *failed = nullptr;
    std::string afterwards;
    onNewThread([&] {
        small = ::delSymbols("x y", " ");
        {
            const NoMemory none;
            failed = ::delSymbols(large.constData(), pattern.constData());
        }
        afterwards = ::delSymbols(large.constData(), pattern.constData());
    });
    QCOMPARE(small, std::string("xy"));
    QCOMPARE(static_cast<const void *>(failed), static_cast<const void *>(large.constData()));
    QCOMPARE(afterwards, rest.repeated(100000).toStdString());
}

void TestOutOfMemory::resultPassedBackIn()
{
    // A result passed back in while nothing can be had: that result comes
    // back, intact.
    bool same = false;
    std::string copy;
    onNewThread([&] {
        const char *first = ::delSymbols("a b\r\nc d", " ");
        const char *second = nullptr;
        {
            const NoMemory none;
            second = ::delSymbols(first, "\r\n");
        }
        same = second == first;
        copy = second;
    });
    QVERIFY(same);
    QCOMPARE(copy, std::string("ab\r\ncd"));
}

void TestOutOfMemory::resultHasRoom()
{
    // A buffer with room for the result needs no memory, whatever the pattern.
    const QByteArray text = QByteArray("xaabaabaaaby").repeated(1000);
    const char *patterns[] = {" ", "\r\n", "aab"};
    std::string results[3];
    onNewThread([&] {
        ::delSymbols(text.constData(), " ");
        for (int i = 0; i < 3; ++i) {
            const char *result = nullptr;
            {
                const NoMemory none;
                result = ::delSymbols(text.constData(), patterns[i]);
            }
            results[i] = result;
        }
    });
    QCOMPARE(results[0], text.toStdString());
    QCOMPARE(results[1], text.toStdString());
    QCOMPARE(results[2], QByteArray("xay").repeated(1000).toStdString());
}

void TestOutOfMemory::countNeedsNoMemory()
{
    const QByteArray text = QByteArray("ab").repeated(50000) + "c";
    const QByteArray pattern = QByteArray("ab").repeated(1000) + "c";
    int counts[3] = {-1, -1, -1};
    onNewThread([&] {
        const NoMemory none;
        counts[0] = ::countSymbols(text.constData(), pattern.constData());
        counts[1] = ::countSymbols(text.constData(), "ab");
        counts[2] = ::countSymbols(text.constData(), "bab");
    });
    QCOMPARE(counts[0], 1);
    QCOMPARE(counts[1], 50000);
    QCOMPARE(counts[2], 25000);
}

QTEST_APPLESS_MAIN(TestOutOfMemory)
#include "tst_outofmemory.moc"
