// Toolkit rules that hold for every control of a kind, apart from the window.
#include "toolkit/FontMetrics.h"
#include "toolkit/TApplication.h"
#include "toolkit/TGroupBox.h"

#include <QImage>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

// Checks two text rules of TApplication and the way TGroupBox draws its caption. The text rules
// are table rows compared with the result of a static call. The drawing test renders the same box
// with and without a caption in every style Qt offers, in both layout directions, and compares the
// two images pixel by pixel, so it needs no stored reference picture.
class TestToolkit : public QObject
{
    Q_OBJECT

private slots:
    void title_data();
    void title();
    void fullStop_data();
    void fullStop();
    void groupBoxDrawing_data();
    void groupBoxDrawing();
};

void TestToolkit::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<String>("title");

    QTest::newRow("installed program")
        << QStringLiteral("/usr/bin/qarvo-demo") << String("qarvo-demo");
    QTest::newRow("first letter kept, rest lowered")
        << QStringLiteral("/opt/QARVO-Demo") << String("Qarvo-demo");
    // The directory has a dot too: the file name is taken first, and only then cut at its first
    // dot.
    QTest::newRow("everything from the first dot cut")
        << QStringLiteral("/a.b/Qarvo.Demo.exe") << String("Qarvo");
    QTest::newRow("one letter") << QStringLiteral("Q") << String("Q");
    QTest::newRow("Cyrillic lowered") << QStringLiteral("ДЕМО") << String("Демо");
}

void TestToolkit::title()
{
    QFETCH(QString, path);
    QFETCH(String, title);

    QCOMPARE(TApplication::TitleFromPath(path), title);
}

void TestToolkit::fullStop_data()
{
    QTest::addColumn<String>("message");
    QTest::addColumn<String>("shown");

    // A full stop follows when the last character sorts after ".".
    QTest::newRow("letter") << String("value") << String("value.");
    QTest::newRow("digit") << String("12") << String("12.");
    // "/" is 0x2F, right after "." at 0x2E, so it is the closest character that still gets a full
    // stop. The quote (0x27), "!" (0x21) and blank (0x20) lie below and get none.
    QTest::newRow("slash sorts after the dot") << String("a/") << String("a/.");
    QTest::newRow("full stop already") << String("done.") << String("done.");
    QTest::newRow("quote sorts before") << String("'12a'") << String("'12a'");
    QTest::newRow("exclamation mark") << String("stop!") << String("stop!");
    QTest::newRow("blank") << String("a ") << String("a ");
    // The last byte of the UTF-8 text is above 0x7F. Compared as a signed char it would be
    // negative and sort before the dot.
    QTest::newRow("Cyrillic letter") << String("ошибка") << String("ошибка.");
    QTest::newRow("empty") << String() << String();
}

void TestToolkit::fullStop()
{
    QFETCH(String, message);
    QFETCH(String, shown);

    QCOMPARE(TApplication::WithFullStop(message), shown);
}

void TestToolkit::groupBoxDrawing_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("rightToLeft");

    // The styles depend on the platform and its plugins, so the number of rows differs between
    // machines.
    for (const QString &style : QStyleFactory::keys()) {
        QTest::newRow(qPrintable(style + QStringLiteral(", left to right"))) << style << false;
        QTest::newRow(qPrintable(style + QStringLiteral(", right to left"))) << style << true;
    }
}

void TestToolkit::groupBoxDrawing()
{
    QFETCH(QString, style);
    QFETCH(bool, rightToLeft);

    // setStyle() does not take ownership. The style is declared out here to outlive both boxes,
    // which die inside the lambda.
    const std::unique_ptr<QStyle> look(QStyleFactory::create(style));
    auto draw = [&](const String &caption) {
        TGroupBox group;
        group.setStyle(look.get());
        group.setFont(WindowFont());
        group.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        group.SetCaption(caption);
        group.resize(153, 201);
        return group.grab().toImage();
    };
    const QImage bare = draw(String());
    const String caption("Системы счисления");
    const QImage titled = draw(caption);

    const QFont font = WindowFont();
    const int textHeight = TextHeight(font);
    // With a text height of 16 the line is at row 7: the background is sampled at row 6, rows 0 to
    // 6 must match it and row 7 must not.
    const int line = textHeight / 2 - 1;
    const QRgb background = bare.pixel(bare.width() / 2, line - 1);
    // The frame's top line lies half a text height less one pixel below the top.
    for (int y = 0; y < line; ++y) {
        QCOMPARE(bare.pixel(bare.width() / 2, y), background);
    }
    QVERIFY(bare.pixel(bare.width() / 2, line) != background);

    // The caption covers the line 8 pixels from its edge, and nothing else
    // differs.
    const int width = TextWidth(font, QString::fromUtf8(caption));
    // In a right-to-left box 153 pixels wide, a caption of 100 pixels starts at 153 - 8 - 100 =
    // 45; left to right it starts at 8.
    const QRect area(rightToLeft ? bare.width() - 8 - width : 8, 0, width, textHeight);
    bool inked = false;
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (!area.contains(x, y)) {
                QCOMPARE(titled.pixel(x, y), bare.pixel(x, y));
            }
        }
    }
    for (int x = area.left(); x <= area.right(); ++x) {
        // This row is one below the frame's line, so a pixel that differs here comes from a letter
        // and not from the line.
        inked = inked || titled.pixel(x, textHeight / 2) != background;
    }
    QVERIFY(inked);
    // On the group's background: between the letters the line does not show.
    bool covered = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        covered = covered || titled.pixel(x, line) == background;
    }
    QVERIFY(covered);
}

QTEST_MAIN(TestToolkit)
#include "tst_toolkit.moc"
