// Long use of the window: a hundred thousand conversions and ten thousand
// clean-ups through the form leave the process's memory where it stood after
// the first thousand conversions.
#include "Sanitizers.h"
#include "TApplication.h"
#include "TErrorBox.h"
#include "Unit1.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Resident memory of this process in kilobytes (VmRSS of /proc/self/status).
qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void memoryStaysFlat();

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
    // Every clean-up is an undo step that keeps the text it replaced, for as
    // long as the memo lives: memory the user asked to keep, not a leak.
    form->Memo1->setUndoRedoEnabled(false);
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

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestSoak test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soak.moc"
