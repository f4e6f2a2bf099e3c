// Pastes from another X program, run on X11 (scripts/with-window.sh): xclip
// owns the clipboard or the primary selection with bytes under one target.
// The owner's UTF8_STRING bytes come exactly as sent, NULs and broken UTF-8
// kept (what no QString could carry), with whether they are library form,
// however the owner splits them into chunks; the memo holds their library
// form after a paste, a middle click too; other offers go through Qt.
#include "text/LibraryForm.h"
#include "toolkit/memo/TMemo.h"
#include "toolkit/textbox/X11SelectionBytes.h"

#include <QClipboard>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Text of every kind the memo takes as it is, long enough that xclip sends it
// in many chunks, each boundary somewhere inside a line.
QByteArray LongLibraryText()
{
    QByteArray line = QByteArrayLiteral("Привет, мир: ёлка \xe2\x82\xac \xf0\x9f\x98\x80 end\r\n");
    QByteArray text;
    while (text.size() < 3 * 1024 * 1024) {
        text += line;
        line.prepend('x');
        if (line.size() > 200) {
            line.remove(0, 150);
        }
    }
    return text;
}

// Two-byte characters and CR LF alone: every odd offset is inside a
// character, so wherever the owner cuts its chunks, some cut splits one.
QByteArray LongTwoByteText()
{
    const QByteArray line = QByteArrayLiteral("ЖжёЁПриветмир\r\n");
    QByteArray text;
    while (text.size() < 3 * 1024 * 1024) {
        text += line;
    }
    return text;
}

} // namespace

class TestX11Selection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void paste_data();
    void paste();
    void ownClipboard();

private:
    // xclip owning the selection with bytes under target, until cleanup.
    void Offer(QClipboard::Mode mode, const QByteArray &target, const QByteArray &bytes);

    std::unique_ptr<QProcess> owner;
    std::unique_ptr<QTemporaryFile> file;
};

void TestX11Selection::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestX11Selection::cleanup()
{
    if (owner) {
        owner->kill();
        owner->waitForFinished();
        owner.reset();
    }
    file.reset();
}

void TestX11Selection::Offer(QClipboard::Mode mode, const QByteArray &target,
                             const QByteArray &bytes)
{
    file = std::make_unique<QTemporaryFile>();
    QVERIFY(file->open());
    QCOMPARE(file->write(bytes), bytes.size());
    file->close();
    const QString selection =
        mode == QClipboard::Clipboard ? QStringLiteral("clipboard") : QStringLiteral("primary");
    owner = std::make_unique<QProcess>();
    owner->start(QStringLiteral("xclip"),
                 {QStringLiteral("-quiet"), QStringLiteral("-selection"), selection,
                  QStringLiteral("-target"), QString::fromLatin1(target), QStringLiteral("-i"),
                  file->fileName()});
    QVERIFY2(owner->waitForStarted(), "xclip is installed (scripts/deps.sh test)");
    // Owned once the target is on offer.
    const auto offered = [&] {
        QProcess targets;
        targets.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), selection, QStringLiteral("-target"),
                       QStringLiteral("TARGETS"), QStringLiteral("-o")});
        targets.waitForFinished();
        return targets.readAllStandardOutput().split('\n').contains(target);
    };
    QTRY_VERIFY_WITH_TIMEOUT(offered(), 10000);
}

void TestX11Selection::paste_data()
{
    QTest::addColumn<QClipboard::Mode>("mode");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("offered");
    // What X11SelectionBytes::Read gives, when it gives anything.
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("libraryForm");
    QTest::addColumn<QByteArray>("pasted");

    const QByteArray mixed = QByteArrayLiteral("Привет\r\nмир\nNUL:\0 end\rlast");
    const QByteArray mixedPasted = QByteArrayLiteral("Привет\r\nмир\r\nNUL: end\r\nlast");
    const QByteArray broken = QByteArrayLiteral("a\xff\xc3 b\xe2\x80\xa8");
    const QByteArray brokenPasted = QByteArrayLiteral("a\xef\xbf\xbd\xef\xbf\xbd b\r\n");
    const QByteArray long_ = LongLibraryText();
    QByteArray longLf = long_;
    longLf.replace("\r\n", "\n");
    QByteArray longFaultAtEnd = long_ + "\n";

    QTest::newRow("line breaks of each kind, NUL")
        << QClipboard::Clipboard << QByteArray("UTF8_STRING") << mixed << true << false
        << mixedPasted;
    QTest::newRow("broken UTF-8, U+2028") << QClipboard::Clipboard << QByteArray("UTF8_STRING")
                                          << broken << true << false << brokenPasted;
    QTest::newRow("library form") << QClipboard::Clipboard << QByteArray("UTF8_STRING")
                                  << QByteArray("Привет\r\nмир") << true << true
                                  << QByteArray("Привет\r\nмир");
    QTest::newRow("library form, in chunks")
        << QClipboard::Clipboard << QByteArray("UTF8_STRING") << long_ << true << true << long_;
    const QByteArray twoByte = LongTwoByteText();
    QTest::newRow("library form, chunks cut inside characters")
        << QClipboard::Clipboard << QByteArray("UTF8_STRING") << twoByte << true << true << twoByte;
    QTest::newRow("LF alone, in chunks")
        << QClipboard::Clipboard << QByteArray("UTF8_STRING") << longLf << true << false << long_;
    QTest::newRow("in chunks, a lone LF last")
        << QClipboard::Clipboard << QByteArray("UTF8_STRING") << longFaultAtEnd << true << false
        << QByteArray(long_ + "\r\n");
    QTest::newRow("primary selection, middle click")
        << QClipboard::Selection << QByteArray("UTF8_STRING") << mixed << true << false
        << mixedPasted;
    QTest::newRow("primary selection, in chunks")
        << QClipboard::Selection << QByteArray("UTF8_STRING") << long_ << true << true << long_;
    // Offers Read leaves to Qt: the bytes Qt gives as they are, and Latin-1.
    QTest::newRow("text/plain;charset=utf-8")
        << QClipboard::Clipboard << QByteArray("text/plain;charset=utf-8") << mixed << false
        << false << mixedPasted;
    QTest::newRow("STRING, Latin-1")
        << QClipboard::Clipboard << QByteArray("STRING") << QByteArray("caf\xe9\n") << false
        << false << QByteArray("caf\xc3\xa9\r\n");
}

void TestX11Selection::paste()
{
    QFETCH(QClipboard::Mode, mode);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, offered);
    QFETCH(bool, read);
    QFETCH(bool, libraryForm);
    QFETCH(QByteArray, pasted);
    Offer(mode, target, offered);

    const std::optional<X11SelectionBytes::Bytes> bytes = X11SelectionBytes::Read(mode);
    QCOMPARE(bytes.has_value(), read);
    if (bytes) {
        QCOMPARE(NormaliseToLibraryForm(offered), pasted);
        QCOMPARE(bytes->bytes, offered);
        QCOMPARE(bytes->libraryForm, libraryForm);
        QCOMPARE(IsLibraryForm(offered), libraryForm);
    }

    TMemo memo;
    memo.resize(400, 300);
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    if (mode == QClipboard::Clipboard) {
        memo.paste();
    } else {
        QTest::mouseClick(&memo, Qt::MiddleButton, {}, QPoint(20, 20));
    }
    QCOMPARE(memo.Text(), pasted);
    // The bytes the store took as its own: taken back, done again, and the
    // owner's text as pasteable as before.
    memo.undo();
    QCOMPARE(memo.Text(), QByteArray());
    memo.redo();
    QCOMPARE(memo.Text(), pasted);
    memo.undo();
    if (mode == QClipboard::Clipboard) {
        memo.paste();
    } else {
        QTest::mouseClick(&memo, Qt::MiddleButton, {}, QPoint(20, 20));
    }
    QCOMPARE(memo.Text(), pasted);
}

void TestX11Selection::ownClipboard()
{
    // What this program copied is Qt's to give: nothing is asked of X. Qt
    // takes the selection with the time of the window's last event.
    TMemo memo;
    memo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&memo));
    QTest::mouseClick(&memo, Qt::LeftButton);
    QGuiApplication::clipboard()->setText(QStringLiteral("own\ntext"));
    QTRY_VERIFY(QGuiApplication::clipboard()->ownsClipboard());
    QVERIFY(!X11SelectionBytes::Read(QClipboard::Clipboard).has_value());
    memo.paste();
    QCOMPARE(memo.Text(), QByteArray("own\r\ntext"));
}

QTEST_MAIN(TestX11Selection)
#include "tst_x11selection.moc"
