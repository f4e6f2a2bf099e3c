// The PRIMARY selection of X11, which only a real display has (offscreen
// there is none): run on X11 under a window manager (scripts/with-window.sh).
// A selection made by key in any of the window's text boxes is offered
// there, as one made by mouse is, and as Qt's own editors do; a selection
// the program makes is not.
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QClipboard>
#include <QTest>

#include <memory>

class TestPrimary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyboardSelection_data();
    void keyboardSelection();

private:
    QWidget *Box(const QString &name) const;

    std::unique_ptr<TForm1> form;
};

void TestPrimary::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestPrimary::cleanupTestCase()
{
    form.reset();
}

QWidget *TestPrimary::Box(const QString &name) const
{
    return form->findChild<QWidget *>(name);
}

// In a box holding "one two\r\nthree" with the caret at caret, the keys
// (QKeySequence strings) or the program's own selection; then what PRIMARY
// holds, which was "stale" before.
void TestPrimary::keyboardSelection_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("primary");

    const auto row = [](const char *name, const char *box, int caret, const char *keys,
                        const char *primary) {
        QTest::newRow(name) << QString::fromLatin1(box) << caret << QString::fromLatin1(keys)
                            << QString::fromLatin1(primary);
    };
    for (const char *edit : {"Edit1", "Edit2"}) {
        QTest::addRow("%s: Shift+Left", edit)
            << QString::fromLatin1(edit) << 3 << QStringLiteral("Shift+Left Shift+Left")
            << QStringLiteral("ne");
        QTest::addRow("%s: Shift+Home", edit)
            << QString::fromLatin1(edit) << 3 << QStringLiteral("Shift+Home")
            << QStringLiteral("one");
        QTest::addRow("%s: Ctrl+A", edit)
            << QString::fromLatin1(edit) << 0 << QStringLiteral("Ctrl+A")
            << QStringLiteral("one two three");
        QTest::addRow("%s: a move after it keeps it", edit)
            << QString::fromLatin1(edit) << 4 << QStringLiteral("Shift+End Left")
            << QStringLiteral("two three");
        QTest::addRow("%s: the program's selection", edit)
            << QString::fromLatin1(edit) << 0 << QString() << QStringLiteral("stale");
    }
    row("Memo1: Shift+Right", "Memo1", 4, "Shift+Right Shift+Right", "tw");
    row("Memo1: Shift+End", "Memo1", 4, "Shift+End", "two");
    row("Memo1: Shift+Down", "Memo1", 7, "Shift+Down", "\nthree");
    row("Memo1: Ctrl+Shift+End", "Memo1", 8, "Ctrl+Shift+End", "three");
    row("Memo1: Ctrl+A", "Memo1", 0, "Ctrl+A", "one two\nthree");
    row("Memo1: the program's selection", "Memo1", 0, "", "stale");
}

void TestPrimary::keyboardSelection()
{
    QFETCH(QString, box);
    QFETCH(int, caret);
    QFETCH(QString, keys);
    QFETCH(QString, primary);

    QWidget *widget = Box(box);
    QVERIFY(widget != nullptr);
    form->activateWindow();
    widget->setFocus(Qt::MouseFocusReason);
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    if (auto *memo = qobject_cast<TMemo *>(widget)) {
        memo->SetText("one two\r\nthree");
        memo->SetSelection(caret, caret);
    } else {
        auto *edit = qobject_cast<TEdit *>(widget);
        edit->SetText("one two three");
        edit->setCursorPosition(caret);
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("stale"), QClipboard::Selection);
    if (keys.isEmpty()) {
        if (auto *memo = qobject_cast<TMemo *>(widget)) {
            memo->SetSelection(0, 3);
        } else {
            qobject_cast<TEdit *>(widget)->setSelection(0, 3);
        }
    }
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QTest::keySequence(widget, QKeySequence(key));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), primary);
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestPrimary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_primary.moc"
