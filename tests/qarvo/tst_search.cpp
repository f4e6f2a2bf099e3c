// The library's pattern search below its C interface: the vector scan and the
// portable one must agree with each other and with a plain reference, on
// every alignment of a text's start and end.
#include "Search.h"

#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Expected
{
    std::size_t count = 0;
    std::string rest;
};

Expected reference(const std::string &text, const std::string &pattern)
{
    Expected expected;
    for (std::size_t i = 0; i < text.size();) {
        if (!pattern.empty() && text.compare(i, pattern.size(), pattern) == 0) {
            ++expected.count;
            i += pattern.size();
        } else {
            expected.rest += text[i++];
        }
    }
    return expected;
}

// The vector scan as the processor runs it (with AVX2 where it has it), the
// same held to SSE2, and the portable one.
constexpr qarvo::Scan allScans[] = {qarvo::Scan::Portable, qarvo::Scan::Vector, qarvo::Scan::Sse2};

// Random bytes that make the pattern's bytes and near-misses frequent, with
// UTF-8 Cyrillic in between.
std::string randomText(std::mt19937 &random, std::size_t size)
{
    static const char alphabet[] = {' ', ' ', '\r', '\n', 'a', 'a', 'b', '\xD0', '\xB4'};
    std::string text(size, ' ');
    for (char &c : text) {
        c = alphabet[random() % sizeof alphabet];
    }
    return text;
}

// One writable page between two unreadable ones, unmapped when it goes;
// usable is null when the system would not give them.
struct GuardedPage
{
    GuardedPage()
    {
        void *mapping =
            mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            return;
        }
        pages = static_cast<char *>(mapping);
        if (mprotect(pages, page, PROT_NONE) == 0 &&
            mprotect(pages + 2 * page, page, PROT_NONE) == 0) {
            usable = pages + page;
        }
    }
    ~GuardedPage()
    {
        if (pages != nullptr) {
            munmap(pages, 3 * page);
        }
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char *pages = nullptr;
    char *usable = nullptr;
};

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void scansAgree_data();
    void scansAgree();
    void largeText();
    void longPatternsAgree_data();
    void longPatternsAgree();
    void textAtPageEdges();
    void nulAtEveryOffset_data();
    void nulAtEveryOffset();
    void resultBufferGrowsAndShrinks();
    void resultPassedBackIn_data();
    void resultPassedBackIn();
};

void TestSearch::scansAgree_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("blank") << QByteArray(" ");
    QTest::newRow("crlf") << QByteArray("\r\n");
    QTest::newRow("lf") << QByteArray("\n");
    QTest::newRow("lead byte") << QByteArray("\xD0");
    QTest::newRow("aa overlaps itself") << QByteArray("aa");
    QTest::newRow("ab") << QByteArray("ab");
    QTest::newRow("blank blank") << QByteArray("  ");
    QTest::newRow("aba") << QByteArray("aba");
    QTest::newRow("two crlf") << QByteArray("\r\n\r\n");
    QTest::newRow("aab") << QByteArray("aab");
    QTest::newRow("baaa") << QByteArray("baaa");
    QTest::newRow("abaab") << QByteArray("abaab");
    QTest::newRow("blank crlf blank") << QByteArray(" \r\n ");
    QTest::newRow("empty") << QByteArray("");
}

void TestSearch::scansAgree()
{
    QFETCH(QByteArray, pattern);
    const std::string p = pattern.toStdString();
    std::mt19937 random(20261218);
    // Each start offset within a block, each length up to five blocks, and
    // after the NUL bytes that would match if they were read as text.
    alignas(16) char storage[128];
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t length = 0; length <= 80; ++length) {
            for (int round = 0; round < 4; ++round) {
                const std::string text = randomText(random, length);
                std::memset(storage, 0, sizeof storage);
                std::memcpy(storage + start, text.data(), length);
                std::memset(storage + start + length + 1, p.empty() ? ' ' : p[0],
                            sizeof storage - start - length - 1);
                const char *at = storage + start;
                const Expected expected = reference(text, p);
                for (const qarvo::Scan scan : allScans) {
                    qarvo::ResultBuffer buffer;
                    QCOMPARE(qarvo::countOccurrences(at, p, scan), expected.count);
                    QCOMPARE(std::string(qarvo::removeOccurrences(at, p, buffer, scan)),
                             expected.rest);
                }
            }
        }
    }
}

void TestSearch::largeText()
{
    // Past the 16 MB from which a removal writes its result past the cache,
    // the runs between occurrences of every length and alignment.
    std::mt19937 random(7);
    const std::string text = randomText(random, (std::size_t{17} << 20) + 13);
    for (const std::string p : {" ", "\r\n", "aa", "ab\r\n"}) {
        const Expected expected = reference(text, p);
        for (const qarvo::Scan scan : allScans) {
            qarvo::ResultBuffer buffer;
            QCOMPARE(qarvo::countOccurrences(text.c_str(), p, scan), expected.count);
            QCOMPARE(std::string(qarvo::removeOccurrences(text.c_str(), p, buffer, scan)),
                     expected.rest);
        }
    }
}

void TestSearch::longPatternsAgree_data()
{
    // Texts built of a unit repeated, the pattern planted at random places
    // (next to each other, overlapping one another, at the very end) and a
    // few bytes changed: the filter's candidates fall at every offset of its
    // 32-position rounds and of the 64-byte lines checked for the NUL, and
    // near the text's end. Periodic texts make the filter pass nearly
    // everywhere, so that the scan hands over to the two-way search midway.
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("pattern");
    const QByteArray words("ab \xD0\xB4\xD0\xB0 cd\r\n");
    QTest::newRow("3 bytes") << words << QByteArray("ab ");
    QTest::newRow("3 bytes, all alike") << QByteArray("a") << QByteArray("aaa");
    QTest::newRow("4 bytes") << words << QByteArray("\xD0\xB4\xD0\xB0");
    QTest::newRow("10 bytes, overlapping itself") << words << QByteArray("\r\nab \r\nab ");
    QTest::newRow("10 bytes, periodic text") << QByteArray("a") << QByteArray("aaaaaaaaab");
    QTest::newRow("12 bytes, filter gives up") << QByteArray("ab") << QByteArray("abababababaa");
    QTest::newRow("64 bytes") << words << words.repeated(7).left(64);
    QTest::newRow("65 bytes, failing past the first 64")
        << words << words.repeated(7).left(64) + QByteArray("x");
    QTest::newRow("300 bytes, periodic, filter gives up")
        << QByteArray("ab") << QByteArray("ab").repeated(149) + QByteArray("aa");
    QTest::newRow("600 bytes, rare byte in the middle")
        << QByteArray("a") << QByteArray(300, 'a') + QByteArray("b") + QByteArray(299, 'a');
}

void TestSearch::longPatternsAgree()
{
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, pattern);
    const std::string p = pattern.toStdString();
    std::mt19937 random(20261219);
    for (int round = 0; round < 300; ++round) {
        const std::size_t size = random() % (round < 250 ? 700 : 20000);
        std::string text = unit.repeated(static_cast<int>(size / unit.size() + 1)).toStdString();
        text.resize(size);
        for (std::size_t plants = random() % 6; plants > 0 && text.size() >= p.size(); --plants) {
            const std::size_t at = random() % 3 == 0 ? text.size() - p.size()
                                                     : random() % (text.size() - p.size() + 1);
            text.replace(at, p.size(), p);
        }
        for (std::size_t changes = random() % 3; changes > 0 && !text.empty(); --changes) {
            text[random() % text.size()] = "ab\n"[random() % 3];
        }
        const Expected expected = reference(text, p);
        // Each start within a line of 64 bytes.
        std::vector<char> storage(text.size() + 128);
        const std::size_t start = static_cast<std::size_t>(round) % 64;
        char *at =
            storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) + start;
        std::memcpy(at, text.c_str(), text.size() + 1);
        for (const qarvo::Scan scan : allScans) {
            qarvo::ResultBuffer buffer;
            QCOMPARE(qarvo::countOccurrences(at, p, scan), expected.count);
            QCOMPARE(std::string(qarvo::removeOccurrences(at, p, buffer, scan)), expected.rest);
        }
    }
}

void TestSearch::textAtPageEdges()
{
    // A text that starts right after an unreadable page, and one whose NUL is
    // the last byte before another: the scan reads nothing outside the pages
    // that hold the text.
    const GuardedPage guarded;
    QVERIFY(guarded.usable != nullptr);
    const std::size_t page = guarded.page;
    char *usable = guarded.usable;
    std::mt19937 random(3);
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
          std::size_t{100}, std::size_t{200}, std::size_t{1000}}) {
        const std::string text = randomText(random, length);
        for (char *at : {usable, usable + page - length - 1}) {
            std::memcpy(at, text.c_str(), length + 1);
            // The pattern of three bytes and more ends the text too, and
            // its filter compares bytes up to 31 positions further.
            const std::string last = text.substr(length - std::min<std::size_t>(length, 20));
            for (const std::string p : {" ", "\r\n", "aa", "aab", "\r\n a b", last.c_str()}) {
                const Expected expected = reference(text, p);
                for (const qarvo::Scan scan : allScans) {
                    qarvo::ResultBuffer buffer;
                    QCOMPARE(qarvo::countOccurrences(at, p, scan), expected.count);
                    QCOMPARE(std::string(qarvo::removeOccurrences(at, p, buffer, scan)),
                             expected.rest);
                }
            }
        }
    }
}

void TestSearch::nulAtEveryOffset_data()
{
    // The filter reads its far byte's lines whole and checks them for the
    // NUL: texts right after an unreadable page and right before one, of
    // every length up to some lines, so that the NUL falls at every offset
    // of a line and the text starts at every offset of one. Each text is the
    // pattern and a byte repeated, so that the filter passes up to the NUL,
    // where the last copy is cut short.
    QTest::addColumn<QByteArray>("pattern");
    QTest::newRow("3 bytes") << QByteArray("ab ");
    QTest::newRow("10 bytes") << QByteArray(" \xD0\xB4\xD0\xB0 \xD0\xBD\xD0\xB5");
    QTest::newRow("70 bytes, filter bytes 69 apart")
        << QByteArray("q") + QByteArray(68, 'a') + QByteArray("z");
    QTest::newRow("300 bytes, filter bytes 255 apart") << QByteArray(20, 'a') + QByteArray("q") +
                                                              QByteArray(254, 'a') +
                                                              QByteArray("z") + QByteArray(24, 'a');
}

void TestSearch::nulAtEveryOffset()
{
    QFETCH(QByteArray, pattern);
    const std::string p = pattern.toStdString();
    const GuardedPage guarded;
    QVERIFY(guarded.usable != nullptr);
    const std::size_t page = guarded.page;
    char *usable = guarded.usable;
    const std::size_t longest = 2 * p.size() + 320;
    std::string repeated;
    while (repeated.size() < longest) {
        repeated += p + "x";
    }
    for (std::size_t length = 0; length <= longest; ++length) {
        const std::string text = repeated.substr(0, length);
        const Expected expected = reference(text, p);
        for (char *at : {usable, usable + page - length - 1}) {
            std::memcpy(at, text.c_str(), length + 1);
            for (const qarvo::Scan scan : allScans) {
                qarvo::ResultBuffer buffer;
                QCOMPARE(qarvo::countOccurrences(at, p, scan), expected.count);
                QCOMPARE(std::string(qarvo::removeOccurrences(at, p, buffer, scan)), expected.rest);
            }
        }
    }
}

void TestSearch::resultBufferGrowsAndShrinks()
{
    // One buffer through a small, a huge and again a small result: the huge
    // one outgrows the buffer midway, each result is right, and the huge
    // one's memory goes once a far smaller one follows.
    std::mt19937 random(11);
    const std::string huge = randomText(random, std::size_t{8} << 20);
    const std::string hugeRest = reference(huge, " ").rest;
    qarvo::ResultBuffer buffer;
    for (const qarvo::Scan scan : allScans) {
        QCOMPARE(std::string(qarvo::removeOccurrences("a b", " ", buffer, scan)), "ab");
        QCOMPARE(std::string(qarvo::removeOccurrences(huge.c_str(), " ", buffer, scan)), hugeRest);
        QVERIFY(buffer.capacity() > hugeRest.size());
        QCOMPARE(std::string(qarvo::removeOccurrences("c\r\nd", "\r\n", buffer, scan)), "cd");
        QVERIFY(buffer.capacity() < hugeRest.size() / 4);
    }
}

void TestSearch::resultPassedBackIn_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("afterHuge");
    QTest::newRow("blank, then crlf") << QByteArray(" ") << QByteArray("\r\n") << false;
    QTest::newRow("crlf, then blank") << QByteArray("\r\n") << QByteArray(" ") << false;
    QTest::newRow("three bytes") << QByteArray("a\r\n") << QByteArray("b a") << false;
    // The huge text leaves a large buffer, the next result shrinks it to its
    // size, and the call after that must grow it while reading from it.
    QTest::newRow("blank, then crlf, buffer shrunk")
        << QByteArray(" ") << QByteArray("\r\n") << true;
    QTest::newRow("three bytes, buffer shrunk") << QByteArray("a\r\n") << QByteArray("b a") << true;
}

void TestSearch::resultPassedBackIn()
{
    // A result, or the rest of one, handed straight back as the text.
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, afterHuge);
    const std::string p1 = first.toStdString();
    const std::string p2 = second.toStdString();
    std::mt19937 random(5);
    const std::string huge = randomText(random, std::size_t{4} << 20);
    for (const qarvo::Scan scan : allScans) {
        for (const std::size_t size :
             {std::size_t{6}, std::size_t{40}, std::size_t{1000}, std::size_t{3} << 20}) {
            const std::string text = randomText(random, size);
            const std::string once = reference(text, p1).rest;
            const std::string twice = reference(once, p2).rest;
            qarvo::ResultBuffer buffer;
            if (afterHuge) {
                qarvo::removeOccurrences(huge.c_str(), "", buffer, scan);
            }
            const char *result = qarvo::removeOccurrences(text.c_str(), p1, buffer, scan);
            QCOMPARE(std::string(result), once);
            result = qarvo::removeOccurrences(result, p2, buffer, scan);
            QCOMPARE(std::string(result), twice);
            if (twice.size() > 3) {
                QCOMPARE(std::string(qarvo::removeOccurrences(result + 3, p1, buffer, scan)),
                         reference(twice.substr(3), p1).rest);
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestSearch)
#include "tst_search.moc"
