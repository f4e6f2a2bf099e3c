// Long use of the window: a hundred thousand conversions and ten thousand
// clean-ups through the form leave the process's memory where it stood after
// the first thousand conversions; hundreds of clean-ups, undos and edits of a
// megabyte in the memo, or a hundred clean-ups never taken back, keep it
// within a bound.
#include "support/ProcessStatus.h"
#include "support/Sanitizers.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QClipboard>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Resident memory of this process in kilobytes (VmRSS of /proc/self/status).
qint64 residentKilobytes()
{
    return StatusKilobytes("VmRSS");
}

// About a megabyte of words, blanks and line breaks.
String memoText()
{
    String line;
    for (int word = 0; word < 12; ++word) {
        line += word % 2 == 0 ? "слово " : "word ";
    }
    line += "\r\n";
    return line.repeated(1'000'000 / int(line.size()));
}

// Resident memory after warmUp cycles, and the most it took at any time in
// the cycles after, not only at the end.
struct Growth
{
    qint64 afterWarmUp;
    qint64 most;

    qint64 grown() const { return most - afterWarmUp; }
};

Growth watchCycles(int warmUp, int cycles, const std::function<void(int)> &cycle)
{
    for (int i = 0; i < warmUp; ++i) {
        cycle(i);
    }
    Growth growth{residentKilobytes(), 0};
    growth.most = growth.afterWarmUp;
    for (int i = warmUp; i < cycles; ++i) {
        cycle(i);
        growth.most = std::max(growth.most, residentKilobytes());
    }
    qInfo("resident memory after %d cycles: %lld kB, at most %lld kB in the %d after", warmUp,
          growth.afterWarmUp, growth.most, cycles - warmUp);
    return growth;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void memoryStaysFlat();
    void memoWithHistoryStaysFlat();
    void memoWithFullHistoryStaysFlat();

private:
    // One round: a thousand conversions, both ways, a few of them failing,
    // and a hundred clean-ups of each kind.
    void round(int number);

    std::unique_ptr<TForm1> form;
    int errorBoxes = 0;
};

void TestSoak::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Application->SetErrorBoxHook([this](TErrorBox &) { ++errorBoxes; });
}

void TestSoak::cleanup()
{
    Application->SetErrorBoxHook({});
    form.reset();
}

void TestSoak::round(int number)
{
    for (int i = 0; i < 1000; ++i) {
        const int value = number * 1000 + i;
        if (i % 2 == 0) {
            form->RadioButton1->click();
            // One conversion in two hundred fails and goes to the error display.
            form->Edit1->SetText(i % 100 == 0 ? String("12a") : String::number(value - 50000));
        } else {
            form->RadioButton2->click();
            form->Edit1->SetText(String::number(value, 2));
        }
        form->Button1->click();
    }
    for (int i = 0; i < 100; ++i) {
        form->Memo1->SetText("line " + String::number(number) + " \r\nand " + String::number(i) +
                             " more\r\n");
        (i % 2 == 0 ? form->Button2 : form->Button3)->click();
    }
    // Whatever the window deferred (deletions, repaints) happens here.
    QCoreApplication::processEvents();
}

void TestSoak::memoryStaysFlat()
{
    // Here the memo's history, which the other test bounds, stays out of it.
    form->Memo1->setUndoRedoEnabled(false);
    constexpr int rounds = 100;
    round(0);
    const qint64 afterFirstThousand = residentKilobytes();
    QVERIFY(afterFirstThousand > 0);
    for (int number = 1; number < rounds; ++number) {
        round(number);
    }
    const qint64 atEnd = residentKilobytes();

    // The window still works as at the start.
    QCOMPARE(errorBoxes, rounds * 10);
    QCOMPARE(form->Edit2->Text(), String::number(rounds * 1000 - 1));
    QCOMPARE(form->Memo1->Text(), String("line 99 and 99 more"));
    QCOMPARE(form->Label2->Caption(), String("0"));
    QCOMPARE(form->Label4->Caption(), String("4"));

    qInfo("resident memory after the first thousand conversions: %lld kB, at the end: %lld kB",
          afterFirstThousand, atEnd);
    if (underAddressSanitizer) {
        // AddressSanitizer holds freed memory back on purpose (its quarantine),
        // so resident memory says nothing there; LeakSanitizer checks leaks.
        return;
    }
    // A leak of a single small allocation per conversion would add several
    // megabytes over the run.
    constexpr qint64 boundKilobytes = 1024;
    QVERIFY2(atEnd - afterFirstThousand <= boundKilobytes,
             qPrintable(QStringLiteral("memory grew by %1 kB").arg(atEnd - afterFirstThousand)));
}

void TestSoak::memoWithHistoryStaysFlat()
{
    const String text = memoText();
    TMemo *memo = form->Memo1;
    memo->SetText(text);
    memo->setFocus();
    const QString pasted = QStringLiteral("вставка ").repeated(12'500); // 100,000 characters
    const auto cycle = [&](int i) {
        // A clean-up taken back; joining the lines into one paragraph costs
        // Qt's layout the most, so it comes less often.
        (i % 10 == 5 ? form->Button3 : form->Button2)->click();
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        // Typing at the end, deleted again.
        memo->SetSelection(memo->Length(), memo->Length());
        QTest::keyClicks(memo, QStringLiteral("abc"));
        for (int k = 0; k < 3; ++k) {
            QTest::keyClick(memo, Qt::Key_Backspace);
        }
        // Now and then a paste, taken back.
        if (i % 10 == 0) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        }
        QCoreApplication::processEvents();
    };
    const Growth growth = watchCycles(20, underAddressSanitizer ? 60 : 300, cycle);

    // Every step was taken back, and the last clean-up can still be.
    QVERIFY(memo->Text() == text);
    form->Button3->click();
    QCOMPARE(form->Label2->Caption(), String("0"));
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(memo->Text() == text);

    if (underAddressSanitizer) {
        return; // its quarantine holds freed memory back
    }
    // The history holds at most MemoUndo::historyLimit bytes of text (here
    // more than four times the text's size), the oldest steps going first;
    // here the typing after each Ctrl+Z drops the clean-up's step, so it
    // holds far less. The store holds the one text and its checkpoints, so
    // nothing else grows with the cycles. The bound allows the
    // whole history and a few megabytes of the allocator's slack; a run
    // measured some 5 MB.
    constexpr qint64 boundKilobytes = 20 * 1024;
    QVERIFY2(growth.grown() <= boundKilobytes,
             qPrintable(QStringLiteral("memory grew by %1 kB").arg(growth.grown())));
}

void TestSoak::memoWithFullHistoryStaysFlat()
{
    // Steps that are never taken back: each cycle a clean-up, then the text
    // pasted back over it, two steps of about two megabytes each, so the
    // history is at its bound after a few cycles and from then on drops its
    // oldest steps.
    const String text = memoText();
    TMemo *memo = form->Memo1;
    memo->SetText(text);
    memo->setFocus();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    const auto cycle = [&](int /*i*/) {
        form->Button2->click();
        memo->selectAll();
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
    };
    const Growth growth = watchCycles(10, underAddressSanitizer ? 20 : 100, cycle);

    // The newest steps still undo, in order.
    QVERIFY(memo->Text() == text);
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->Label4->Caption(), String("0"));
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(memo->Text() == text);

    if (underAddressSanitizer) {
        return; // its quarantine holds freed memory back
    }
    // Already full after the warm-up, the history holds no more later: what
    // the steps it drops held goes back to the system. A few megabytes of
    // the allocator's slack.
    constexpr qint64 boundKilobytes = 8 * 1024;
    QVERIFY2(growth.grown() <= boundKilobytes,
             qPrintable(QStringLiteral("memory grew by %1 kB").arg(growth.grown())));
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
