// The clean-up buttons when the process runs short of address space: a
// clean-up that cannot be completed leaves the memo as it was, says so in the
// error box, and never crashes. The test lowers its own address-space limit
// (RLIMIT_AS) to a little above what it already uses.
#include "support/ProcessStatus.h"
#include "support/Sanitizers.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QTest>

#include <memory>

namespace {

// Address space of this process in kilobytes (VmSize of /proc/self/status).
qint64 addressSpaceKilobytes()
{
    return StatusKilobytes("VmSize");
}

} // namespace

class TestMemoryLimit : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cleanUpShortOfMemory_data();
    void cleanUpShortOfMemory();

private:
    std::unique_ptr<TForm1> form;
    QStringList errorTexts;
};

void TestMemoryLimit::init()
{
    if (underAddressSanitizer) {
        QSKIP("AddressSanitizer reserves terabytes of address space up front");
    }
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    errorTexts.clear();
    Application->SetErrorBoxHook([this](TErrorBox &box) { errorTexts << box.Text(); });
}

void TestMemoryLimit::cleanup()
{
    Application->SetErrorBoxHook({});
    form.reset();
}

void TestMemoryLimit::cleanUpShortOfMemory_data()
{
    // The memo's text, and the room above what the process uses once the text
    // is in. Joining a text into one paragraph takes about twice its size at
    // the peak (the library's result and the memo's one copy of it; the undo
    // step keeps the old text as it was), and once the library's buffer is
    // there, which it keeps, about the text's size: 10 MB some 20 MB, then
    // some 10 MB; 50 MB some 100 MB.
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<qint64>("headroomKilobytes");
    QTest::addColumn<bool>("completes");

    QTest::newRow("10 MB, 2 MB of room") << 10 << qint64{2'000} << false;
    QTest::newRow("10 MB, 5 MB of room") << 10 << qint64{5'000} << false;
    QTest::newRow("10 MB, 20 MB of room") << 10 << qint64{20'000} << true;
    QTest::newRow("50 MB, 10 MB of room") << 50 << qint64{10'000} << false;
    QTest::newRow("50 MB, 50 MB of room") << 50 << qint64{50'000} << false;
    QTest::newRow("10 MB, 3 GB of room") << 10 << qint64{3'000'000} << true;
    QTest::newRow("50 MB, 400 MB of room") << 50 << qint64{400'000} << true;
}

void TestMemoryLimit::cleanUpShortOfMemory()
{
    QFETCH(int, megabytes);
    QFETCH(qint64, headroomKilobytes);
    QFETCH(bool, completes);

    const String line = String("abcd ").repeated(199) + "abcd\r\n";
    const int lines = megabytes * 1'000'000 / int(line.size());
    const String text = line.repeated(lines);
    const String joined = String("abcd ").repeated(199).append("abcd").repeated(lines);
    form->Memo1->SetText(text);
    QCoreApplication::processEvents();
    QCOMPARE(form->Label2->Caption(), String::number(lines));

    {
        const AddressSpaceLimit limit(addressSpaceKilobytes() + headroomKilobytes);
        QVERIFY(limit.isSet());
        form->Button3->click();

        QCoreApplication::processEvents();
    }
    if (completes) {
        QVERIFY(errorTexts.isEmpty());
        QVERIFY(form->Memo1->Text() == joined);
        QCOMPARE(form->Label2->Caption(), String("0"));
        return;
    }
    // The memo as it was, and the user told why nothing happened.
    QCOMPARE(errorTexts, QStringList{QStringLiteral("Out of memory.")});
    QVERIFY(form->Memo1->Text() == text);
    QCOMPARE(form->Label2->Caption(), String::number(lines));
    // And the memo still works, with the room it needs.
    if (megabytes > 10) {
        return;
    }
    form->Button3->click();
    QVERIFY(form->Memo1->Text() == joined);
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestMemoryLimit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory_limit.moc"
