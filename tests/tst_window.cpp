// The demonstration window: its controls, keyboard rules, number conversion
// and error display, on the offscreen platform.
#include "TApplication.h"
#include "Unit1.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Qt Test calls init() and cleanup() around each test function and around each data row of
// conversion(), so a window built in init() serves one row only and no chosen button or text
// carries over to the next.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initialState();
    void conversion_data();
    void conversion();

private:
    std::unique_ptr<TForm1> form;
};

void TestWindow::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    // QApplication::focusWidget() is null until a window of the application is active, so
    // initialState() could not check the focus without this wait.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void TestWindow::cleanup()
{
    form.reset();
}

void TestWindow::initialState()
{
    QCOMPARE(form->Caption(), String("Демонстрация Qarvo"));
    QVERIFY(!form->RadioButton1->Checked());
    QVERIFY(!form->RadioButton2->Checked());
    QCOMPARE(form->Edit1->Text(), String());
    QCOMPARE(form->Edit2->Text(), String());
    QCOMPARE(form->Memo1->Text(), String());
    QCOMPARE(form->Label2->Caption(), String("0"));
    QCOMPARE(form->Label4->Caption(), String("0"));
    QCOMPARE(QApplication::focusWidget(), form->Edit1);
    QVERIFY(form->Edit2->isReadOnly());
}

void TestWindow::conversion_data()
{
    QTest::addColumn<int>("direction"); // 0 none chosen, 1 RadioButton1, 2 RadioButton2
    QTest::addColumn<String>("input");
    QTest::addColumn<String>("output");

    QTest::newRow("none chosen converts binary to decimal") << 0 << String("1010") << String("10");
    QTest::newRow("binary to decimal") << 2 << String("-101") << String("-5");
    QTest::newRow("binary to decimal, empty") << 2 << String() << String("0");
    QTest::newRow("decimal to binary") << 1 << String("10") << String("1010");
    QTest::newRow("decimal to binary, blanks first") << 1 << String("  42") << String("101010");
    QTest::newRow("decimal to binary, hex") << 1 << String("$1F") << String("11111");
    QTest::newRow("decimal to binary, leading zero") << 1 << String("010") << String("1010");
    QTest::newRow("decimal to binary, zero") << 1 << String("0") << String("0");
    // The result is a sign and a magnitude, not two's complement: 2147483648 is 2^31, a 1 followed
    // by 31 zeros, with the minus in front.
    QTest::newRow("decimal to binary, smallest")
        << 1 << String("-2147483648") << String("-1" + String(31, '0'));
    // Eight F digits fill 32 bits and read as -1, so the leading minus gives 1.
    QTest::newRow("decimal to binary, negated eight F") << 1 << String("-$FFFFFFFF") << String("1");
}

void TestWindow::conversion()
{
    QFETCH(int, direction);
    QFETCH(String, input);
    QFETCH(String, output);

    // Direction 0 clicks neither button and so relies on the fresh form, where both start
    // unchecked.
    if (direction == 1) {
        form->RadioButton1->click();
    } else if (direction == 2) {
        form->RadioButton2->click();
    }
    form->Edit1->SetText(input);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit2->Text(), output);
}

int main(int argc, char *argv[])
{
    // Widgets need a living application object; declared before the test, it is also destroyed
    // after it.
    TApplication application(argc, argv);
    application.Initialize();
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
