// The demonstration window: its controls, keyboard rules, number conversion
// and error display, on the offscreen platform.
#include "toolkit/FontMetrics.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Control names from a blank-separated list.
QStringList Names(const char *names)
{
    // Expects exactly one blank between names, since split keeps empty parts and two in a row
    // would add an empty name.
    return QString::fromLatin1(names).split(QLatin1Char(' '));
}

// Whether any pixel of the control, as it draws itself now, has the colour.
bool Shows(QWidget *control, const QColor &colour)
{
    // The grab draws the control afresh, whatever the screen shows. RGB32 makes each pixel opaque,
    // so that it can equal colour.rgb(), which is opaque as well.
    const QImage image = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only an exact match counts; a pixel at the edge of a letter, blended from two
            // colours, is passed over.
            if (image.pixel(x, y) == colour.rgb()) {
                return true;
            }
        }
    }
    return false;
}

// A theme whose dialog buttons carry icons, as some desktops' themes do.
class IconButtonsStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    // Answers this one hint itself and leaves the others to the style it wraps, so the rest of the
    // look stays as it was.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

// Each test function, and each data row, gets a new window that init has shown and made active.
// The tests then act through mouse clicks and keys sent to whichever widget has the focus, and
// read the result back from the controls. Error boxes are reached through a hook on Application,
// which runs inside the click or call that raises the error.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void window();
    void initialState();
    void captionsFit();
    void rightToLeft();

    void tabWalk_data();
    void tabWalk();
    void arrows_data();
    void arrows();
    void enterSpaceEscape_data();
    void enterSpaceEscape();

    void selectAllByKeyboard();
    void noSelectAllOnClick();
    void selectAllOnFirstFocus();
    void selectionKeptOnFocusLoss();
    void secondPressWritesNothing();
    void writeIfSame();
    void noNulsInEdits();
    void selectionHiddenWhileUnfocused_data();
    void selectionHiddenWhileUnfocused();

    void accessibleNames_data();
    void accessibleNames();
    void countersAnnounced();

    void conversion_data();
    void conversion();
    void errorBox_data();
    void errorBox();
    void errorBoxPlainOk();
    void errorBoxWraps_data();
    void errorBoxWraps();
    void errorBoxScrolls_data();
    void errorBoxScrolls();
    void errorBoxCopies_data();
    void errorBoxCopies();
    void errorBoxCloses_data();
    void errorBoxCloses();

private:
    // A design value at the scale of the font in use, rounded to the nearest pixel.
    int Scaled(int value) const;
    QWidget *Control(const QString &name) const;
    // Looks at the whole application and not just the form: while an error box is active this is a
    // widget of the box, which is how the same Press serves both.
    static QWidget *Focused() { return QApplication::focusWidget(); }
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void ChooseDecimalToBinary(const String &input);
    // Shows the error box of a message through the error display, runs check
    // on it while it is up and active, then presses OK.
    void WithErrorBox(const String &message, const std::function<void(TErrorBox &)> &check);
    static void CheckFitsScreen(const TErrorBox &box);

    std::unique_ptr<TForm1> form;
};

int TestWindow::Scaled(int value) const
{
    const int textHeight = form->TextHeight();
    // Works out value * textHeight / 13 with doubled terms, so that adding 13 before dividing by
    // 26 rounds halves up. At a text height of 14 the width 384 gives (10752 + 13) / 26 = 414.
    return (value * textHeight * 2 + 13) / 26;
}

QWidget *TestWindow::Control(const QString &name) const
{
    // Some data rows use an empty name for "no control". It is caught here because findChild with
    // a null name matches any child widget. Callers pass the null on to qobject_cast, which
    // returns null in turn.
    return name.isEmpty() ? nullptr : form->findChild<QWidget *>(name);
}

void TestWindow::Press(int key, Qt::KeyboardModifiers modifiers)
{
    // Some widget must have the focus when this is called, as the key is sent to it directly.
    // After a key that moves the focus, the next Press goes to the new widget.
    QTest::keyClick(Focused(), static_cast<Qt::Key>(key), modifiers);
}

// Only sets up the input; the conversion runs when the caller presses Button1.
void TestWindow::ChooseDecimalToBinary(const String &input)
{
    form->RadioButton1->SetChecked(true);
    form->Edit1->SetText(input);
}

void TestWindow::init()
{
    form = std::make_unique<TForm1>();
    form->show();
    // Keys and focus checks depend on the window being active, so no test starts before it is.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
}

void TestWindow::cleanup()
{
    form.reset();
    // The hooks capture local variables of a test by reference, so none may stay installed once
    // that test has returned.
    Application->SetErrorBoxHook({});
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    // The position within the parent and the size, both in design units, before scaling to the
    // font.
    QTest::addColumn<QRect>("design");
    QTest::addColumn<String>("caption");
    QTest::addColumn<int>("tabOrder"); // within the parent; -1 takes no focus

    const QString window = QStringLiteral("TForm1");
    const QString group1 = QStringLiteral("GroupBox1");
    const QString group2 = QStringLiteral("GroupBox2");
    auto row = [](const char *name, const char *kind, const QString &parent, QRect design,
                  const char *caption, int tabOrder) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << parent
                            << design << String(caption) << tabOrder;
    };
    row("GroupBox1", "TGroupBox", window, {8, 8, 153, 201}, "Системы счисления", -1);
    row("Edit1", "TEdit", group1, {16, 28, 121, 21}, "", 0);
    row("Edit2", "TEdit", group1, {16, 68, 121, 21}, "", 1);
    row("RadioButton1", "TRadioButton", group1, {16, 104, 89, 17}, "Из DEC в BIN", 2);
    row("RadioButton2", "TRadioButton", group1, {16, 128, 89, 17}, "Из BIN в DEC", 3);
    row("Button1", "TButton", group1, {16, 160, 97, 25}, "Преобразовать!", 4);
    row("GroupBox2", "TGroupBox", window, {168, 8, 209, 201}, "Работа с текстом", -1);
    row("Memo1", "TMemo", group2, {8, 16, 185, 73}, "", 0);
    row("Label1", "TLabel", group2, {8, 96, 157, 13}, "Количество переводов строки:", -1);
    row("Label2", "TLabel", group2, {168, 96, 6, 13}, "0", -1);
    row("Label3", "TLabel", group2, {8, 112, 113, 13}, "Количество пробелов:", -1);
    row("Label4", "TLabel", group2, {128, 112, 6, 13}, "0", -1);
    row("Button2", "TButton", group2, {8, 136, 121, 25}, "Удалить пробелы!", 1);
    row("Button3", "TButton", group2, {8, 168, 145, 25}, "Удалить переводы строк!", 2);
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, design);
    QFETCH(String, caption);
    QFETCH(int, tabOrder);

    QWidget *control = Control(name);
    QVERIFY(control != nullptr);
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->parentWidget()->objectName(), parent);

    // Every edge scaled; single-line boxes as high as their font makes them,
    // labels as large as their captions.
    const int textHeight = form->TextHeight();
    // The edges are scaled and the size follows from them. For Button1 at a text height of 14,
    // left 16 becomes 17 and the right edge 113 becomes 122, a width of 105; scaling the 97 by
    // itself would give 104. The 1 is taken off because the corner given to QRect lies inside it.
    QRect expected(QPoint(Scaled(design.left()), Scaled(design.top())),
                   QPoint(Scaled(design.left() + design.width()) - 1,
                          Scaled(design.top() + design.height()) - 1));
    if (kind == QLatin1String("TEdit")) {
        // Replaces the scaled height and keeps the top edge: at a text height of 14 a box is 22
        // pixels high, where scaling the edges of Edit1 would give 23.
        expected.setHeight(textHeight + 8);
    } else if (kind == QLatin1String("TLabel")) {
        // The size comes from the caption alone and the design size is not used; only the scaled
        // top left corner is kept.
        expected.setSize({TextWidth(control->font(), QString::fromUtf8(caption)), textHeight});
    }
    QCOMPARE(control->geometry(), expected);

    // The captions and texts are read through each class's own method, so the class has to be
    // found first. A control of none of these classes would be compared as an empty string.
    String actual;
    if (auto *group = qobject_cast<TGroupBox *>(control)) {
        actual = group->Caption();
    } else if (auto *edit = qobject_cast<TEdit *>(control)) {
        actual = edit->Text();
    } else if (auto *radio = qobject_cast<TRadioButton *>(control)) {
        actual = radio->Caption();
    } else if (auto *button = qobject_cast<TButton *>(control)) {
        actual = button->Caption();
    } else if (auto *memo = qobject_cast<TMemo *>(control)) {
        actual = memo->Text();
    } else if (auto *label = qobject_cast<TLabel *>(control)) {
        actual = label->Caption();
    }
    QCOMPARE(actual, caption);

    // Tab order within the parent, as the focus chain holds it.
    int position = -1;
    int siblings = 0;
    // The focus chain is a ring, so the walk starts behind the form and ends on reaching it again.
    // Widgets of the other group, or inside a control, have another parent and are skipped.
    // Button1 comes fifth among the focusable children of GroupBox1 and gets 4; a label takes no
    // focus and keeps -1.
    for (QWidget *w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) {
        if (w->parentWidget() == control->parentWidget() && w->focusPolicy() != Qt::NoFocus) {
            if (w == control) {
                position = siblings;
            }
            ++siblings;
        }
    }
    QCOMPARE(position, tabOrder);
}

void TestWindow::window()
{
    QCOMPARE(form->Caption(), String("Демонстрация Qarvo"));
    // A normal window with a title and a close box only, of fixed size.
    const Qt::WindowFlags flags = form->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(
        flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
    // The hints are checked one by one as absent, since a window that had the wanted hints and a
    // minimise button besides would pass the check above.
    QVERIFY(!flags.testAnyFlags(Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint));
    QCOMPARE(form->size(), QSize(Scaled(384), Scaled(217)));
    // A least and a greatest size equal to the present one are what keeps the window from being
    // resized.
    QCOMPARE(form->minimumSize(), form->size());
    QCOMPARE(form->maximumSize(), form->size());

    const QString family = form->font().family();
    QVERIFY2(family == QLatin1String("MS Sans Serif") || family == QLatin1String("PT Sans"),
             qPrintable(family));
    QCOMPARE(form->font().pixelSize(), 11);
    if (family == QLatin1String("PT Sans")) {
        // Only for PT Sans is the text height known beforehand; with it the window is 414 x 234
        // pixels.
        QCOMPARE(form->TextHeight(), 14);
    }

    // The program's one icon, 32 x 32.
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(QApplication::windowIcon().availableSizes(), QList<QSize>{QSize(32, 32)});

    // No default button, so Enter presses only the focused one; no caption
    // with an accelerator mark, so no Alt+letter shortcuts.
    for (const QPushButton *button : form->findChildren<QPushButton *>()) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    // Wider than the loop before it: QAbstractButton takes in the radio buttons as well as the
    // push buttons.
    for (const QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        QVERIFY(!button->text().contains(QLatin1Char('&')));
    }
    for (const QGroupBox *group : form->findChildren<QGroupBox *>()) {
        QVERIFY(!group->title().contains(QLatin1Char('&')));
    }
    // No hints.
    for (const QWidget *control : form->findChildren<QWidget *>()) {
        QVERIFY(control->toolTip().isEmpty());
    }
}

void TestWindow::initialState()
{
    QVERIFY(!form->RadioButton1->Checked());
    QVERIFY(!form->RadioButton2->Checked());
    QCOMPARE(form->Edit1->Text(), String());
    QCOMPARE(form->Edit2->Text(), String());
    QCOMPARE(form->Memo1->Text(), String());
    QCOMPARE(form->Label2->Caption(), String("0"));
    QCOMPARE(form->Label4->Caption(), String("0"));
    // The focus is there without any key or click, Edit1 being first in the tab order.
    QCOMPARE(Focused(), form->Edit1);
    QVERIFY(form->Edit2->isReadOnly());
}

void TestWindow::captionsFit()
{
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->objectName()));
    }
    for (const TGroupBox *group : {form->GroupBox1, form->GroupBox2}) {
        QVERIFY(8 + TextWidth(group->font(), group->title()) <= group->width());
    }
    // right() is the last column inside the label, so "less than" means that the two share no
    // pixel. The caption label grows with its text while the counter's place follows the scale, so
    // a wider font could make them meet.
    QVERIFY(form->Label1->geometry().right() < form->Label2->x());
    QVERIFY(form->Label3->geometry().right() < form->Label4->x());
}

void TestWindow::rightToLeft()
{
    // The mark shows only where the system locale writes right to left, and
    // then only in the number-systems group; no control moves.
    const Qt::LayoutDirection marked = QLocale::system().textDirection();
    // Compared with the system's own direction, so the test holds on machines of either kind;
    // where the system writes left to right, both groups are expected to do so.
    QCOMPARE(form->GroupBox1->layoutDirection(), marked);
    for (QWidget *control : QList<QWidget *>{form->Edit1, form->Edit2, form->RadioButton1,
                                             form->RadioButton2, form->Button1}) {
        QCOMPARE(control->layoutDirection(), marked);
    }
    QCOMPARE(form->GroupBox2->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(form->Memo1->layoutDirection(), Qt::LeftToRight);
    // The left edge stays at its design place even when the group is marked right to left; a
    // mirrored layout would have moved it.
    QCOMPARE(form->Edit1->geometry().topLeft(), QPoint(Scaled(16), Scaled(28)));
    QCOMPARE(form->RadioButton1->geometry().topLeft(), QPoint(Scaled(16), Scaled(104)));
}

void TestWindow::tabWalk_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("walk");

    // The walk begins at Edit1 and names each place Tab lands on, ending at Edit1 again. With no
    // radio button chosen, Tab passes over both; otherwise it stops at the chosen one alone.
    QTest::newRow("no radio button chosen")
        << QString() << Names("Edit2 Button1 Memo1 Button2 Button3 Edit1");
    QTest::newRow("RadioButton1 chosen")
        << QStringLiteral("RadioButton1")
        << Names("Edit2 RadioButton1 Button1 Memo1 Button2 Button3 Edit1");
    QTest::newRow("RadioButton2 chosen")
        << QStringLiteral("RadioButton2")
        << Names("Edit2 RadioButton2 Button1 Memo1 Button2 Button3 Edit1");
}

void TestWindow::tabWalk()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, walk);

    // The row without a choice gives a null control here, and both buttons stay unchecked.
    if (auto *radio = qobject_cast<TRadioButton *>(Control(chosen))) {
        radio->SetChecked(true);
    }
    form->Edit1->setFocus(Qt::OtherFocusReason);
    QStringList forward;
    for (int i = 0; i < walk.size(); ++i) {
        Press(Qt::Key_Tab);
        forward << Focused()->objectName();
    }
    QCOMPARE(forward, walk);

    QStringList backward;
    for (int i = 0; i < walk.size(); ++i) {
        Press(Qt::Key_Backtab, Qt::ShiftModifier);
        backward << Focused()->objectName();
    }
    // The way back visits the same places in the opposite order. The walk's last name, Edit1, is
    // left out and put at the end: "Edit2 Button1 Memo1 Button2 Button3 Edit1" becomes "Button3
    // Button2 Memo1 Button1 Edit2 Edit1".
    QStringList reversed(walk.rbegin() + 1, walk.rend());
    reversed << QStringLiteral("Edit1");
    QCOMPARE(backward, reversed);
}

void TestWindow::arrows_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    // Which radio button is checked after the key; an empty string means neither.
    QTest::addColumn<QString>("chosen");

    auto row = [](const char *name, const char *start, int key, const char *focus,
                  const char *chosen) {
        QTest::newRow(name) << QString::fromLatin1(start) << key << QString::fromLatin1(focus)
                            << QString::fromLatin1(chosen);
    };
    // An arrow that lands on a radio button also chooses it, where Tab only passes through.
    // Leaving one, as in the row from RadioButton1 up to Edit2, does not undo the choice.
    row("Button1 Up chooses RadioButton2", "Button1", Qt::Key_Up, "RadioButton2", "RadioButton2");
    row("Button1 Left chooses RadioButton2", "Button1", Qt::Key_Left, "RadioButton2",
        "RadioButton2");
    // The arrows stay within the group: below its last control comes its first, and the focus does
    // not go over to GroupBox2.
    row("Button1 Down wraps to Edit1", "Button1", Qt::Key_Down, "Edit1", "");
    row("Button1 Right wraps to Edit1", "Button1", Qt::Key_Right, "Edit1", "");
    row("RadioButton1 Down chooses RadioButton2", "RadioButton1", Qt::Key_Down, "RadioButton2",
        "RadioButton2");
    row("RadioButton2 Up chooses RadioButton1", "RadioButton2", Qt::Key_Up, "RadioButton1",
        "RadioButton1");
    row("RadioButton1 Up lands on Edit2", "RadioButton1", Qt::Key_Up, "Edit2", "RadioButton1");
    row("RadioButton2 Right to Button1", "RadioButton2", Qt::Key_Right, "Button1", "RadioButton2");
    row("Button3 Down wraps to Memo1", "Button3", Qt::Key_Down, "Memo1", "");
    row("Button3 Up to Button2", "Button3", Qt::Key_Up, "Button2", "");
    row("Button2 Left to Memo1", "Button2", Qt::Key_Left, "Memo1", "");
    // In a text box the arrows belong to the caret, so the focus stays even when the caret has
    // nowhere to go.
    row("Edit1 Down keeps the focus", "Edit1", Qt::Key_Down, "Edit1", "");
    row("Memo1 Up keeps the focus", "Memo1", Qt::Key_Up, "Memo1", "");
}

void TestWindow::arrows()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, chosen);

    QWidget *from = Control(start);
    if (qobject_cast<TRadioButton *>(from) != nullptr) {
        // The click gives the button the focus and chooses it, which the rows that start on a
        // radio button take for granted.
        QTest::mouseClick(from, Qt::LeftButton);
    } else {
        from->setFocus(Qt::OtherFocusReason);
    }
    QCOMPARE(Focused(), from);
    Press(key);
    QCOMPARE(Focused()->objectName(), focus);
    QCOMPARE(form->RadioButton1->Checked(), chosen == QLatin1String("RadioButton1"));
    QCOMPARE(form->RadioButton2->Checked(), chosen == QLatin1String("RadioButton2"));
}

void TestWindow::enterSpaceEscape_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("converts");

    auto row = [](const char *name, const char *start, int key, Qt::KeyboardModifiers modifiers,
                  bool converts) {
        QTest::newRow(name) << QString::fromLatin1(start) << key << modifiers << converts;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    row("Enter in Edit1", "Edit1", Qt::Key_Return, none, false);
    // Keypad Enter is a key of its own and carries KeypadModifier. That modifier must not stop it
    // from pressing a button, while Shift, Ctrl and Alt do stop Enter in the rows below.
    row("keypad Enter in Edit1", "Edit1", Qt::Key_Enter, Qt::KeypadModifier, false);
    row("Enter in Edit2", "Edit2", Qt::Key_Return, none, false);
    row("Enter on RadioButton1", "RadioButton1", Qt::Key_Return, none, false);
    row("Enter on Button1", "Button1", Qt::Key_Return, none, true);
    row("keypad Enter on Button1", "Button1", Qt::Key_Enter, Qt::KeypadModifier, true);
    row("Space on Button1", "Button1", Qt::Key_Space, none, true);
    row("Shift+Enter on Button1", "Button1", Qt::Key_Return, Qt::ShiftModifier, false);
    row("Ctrl+Enter on Button1", "Button1", Qt::Key_Return, Qt::ControlModifier, false);
    row("Alt+Enter on Button1", "Button1", Qt::Key_Return, Qt::AltModifier, false);
    row("Escape on Button1", "Button1", Qt::Key_Escape, none, false);
    row("Escape in Edit1", "Edit1", Qt::Key_Escape, none, false);
    row("Escape in Memo1", "Memo1", Qt::Key_Escape, none, false);
}

void TestWindow::enterSpaceEscape()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, converts);

    ChooseDecimalToBinary("10");
    Control(start)->setFocus(Qt::OtherFocusReason);
    Press(key, modifiers);
    // Edit2 starts empty in a new window, so a text there shows that the key has pressed Button1,
    // and an empty one that it has not.
    QCOMPARE(form->Edit2->Text(), converts ? String("1010") : String());
    // Nothing closes the window or moves the focus.
    QVERIFY(form->isVisible());
    QCOMPARE(Focused()->objectName(), start);
    QCOMPARE(form->Edit1->Text(), String("10"));
}

void TestWindow::selectAllByKeyboard()
{
    form->Edit1->SetText("12345");
    form->Edit2->SetText("1010");
    // A part selected before does not stop Tab from selecting the whole.
    form->Edit2->setSelection(1, 2);
    // Edit1 has the focus since init, so Tab goes to Edit2.
    Press(Qt::Key_Tab);
    QCOMPARE(Focused(), form->Edit2);
    QCOMPARE(form->Edit2->selectedText(), QStringLiteral("1010"));

    form->Edit1->setSelection(0, 1);
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(Focused(), form->Edit1);
    QCOMPARE(form->Edit1->selectedText(), QStringLiteral("12345"));

    form->Edit1->deselect();
    form->Button1->setFocus(Qt::OtherFocusReason);
    // An arrow that wraps round to Edit1 selects its text just as Tab does. The selection was
    // cleared above, so it cannot be left over from the step before.
    Press(Qt::Key_Down);
    QCOMPARE(Focused(), form->Edit1);
    QCOMPARE(form->Edit1->selectedText(), QStringLiteral("12345"));
}

void TestWindow::noSelectAllOnClick()
{
    form->Edit1->SetText("12345");
    // Moves the focus away first, so that it is the click that brings it to Edit1.
    form->Button1->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(form->Edit1, Qt::LeftButton, Qt::NoModifier,
                      QPoint(4, form->Edit1->height() / 2));
    QCOMPARE(Focused(), form->Edit1);
    QVERIFY(!form->Edit1->hasSelectedText());
}

void TestWindow::selectAllOnFirstFocus()
{
    // The window from init has had its first focus already, with an empty box. It is destroyed
    // before the new one is built, so that it cannot keep the focus or be the active window; the
    // text is set before show for the same reason.
    form.reset();
    form = std::make_unique<TForm1>();
    form->Edit1->SetText("77");
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(Focused(), form->Edit1);
    QCOMPARE(form->Edit1->selectedText(), QStringLiteral("77"));
}

void TestWindow::selectionKeptOnFocusLoss()
{
    form->Edit1->SetText("12345");
    form->Edit1->setSelection(1, 3);
    Press(Qt::Key_Tab);
    QCOMPARE(Focused(), form->Edit2);
    // Start 1 and length 3 of "12345" are "234", neither lost nor widened when Tab moves on and
    // selects in the other box.
    QCOMPARE(form->Edit1->selectedText(), QStringLiteral("234"));
}

void TestWindow::secondPressWritesNothing()
{
    ChooseDecimalToBinary("10");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit2->Text(), String("1010"));

    QTest::mouseClick(form->Edit2, Qt::LeftButton);
    form->Edit2->setSelection(1, 2);
    // Made after the first conversion, so a count of 0 means that the second press, whose result
    // is again "1010", did not touch the text.
    QSignalSpy changes(form->Edit2, &TEdit::textChanged);
    // The selection survives both the click on the button and the write of
    // the same result.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(Focused(), form->Button1);
    QCOMPARE(form->Edit2->selectedText(), QStringLiteral("01"));
    QCOMPARE(changes.count(), 0);
}

void TestWindow::writeIfSame()
{
    TEdit *edit = form->Edit1;
    edit->SetText("12345");
    // A negative length selects backwards: the anchor is at 3 and the caret at 1, with "23"
    // between them. Writing the text anew would move the caret to the end and drop the selection,
    // so both show whether a write took place.
    edit->setSelection(3, -2);
    QSignalSpy texts(edit, &TEdit::textChanged);
    QSignalSpy caret(edit, &TEdit::cursorPositionChanged);
    QSignalSpy selection(edit, &TEdit::selectionChanged);
    edit->SetText("12345");
    QCOMPARE(texts.count(), 0);
    QCOMPARE(caret.count(), 0);
    QCOMPARE(selection.count(), 0);
    QCOMPARE(edit->cursorPosition(), 1);
    QCOMPARE(edit->selectedText(), QStringLiteral("23"));

    // A text that differs is still written, with one signal; the checks before would also pass if
    // SetText did nothing.
    edit->SetText("123456");
    QCOMPARE(texts.count(), 1);

    // A byte order mark at the start is part of the text, kept and compared.
    const String marked = "\xef\xbb\xbf"
                          "12";
    edit->SetText(marked);
    QCOMPARE(edit->Text(), marked);
    QCOMPARE(texts.count(), 2);
    edit->SetText(marked);
    QCOMPARE(texts.count(), 2);
    form->Label2->SetCaption(marked);
    QCOMPARE(form->Label2->Caption(), marked);

    QSignalSpy toggles(form->RadioButton1, &QAbstractButton::toggled);
    // The button is unchecked from the start, so setting the same state again must send no signal.
    form->RadioButton1->SetChecked(false);
    QCOMPARE(toggles.count(), 0);
}

void TestWindow::noNulsInEdits()
{
    // As a paste puts them in.
    form->Edit1->insert(QStringLiteral("1") + QChar(0) + QStringLiteral("0") + QChar(0));
    QCOMPARE(form->Edit1->Text(), String("10"));
    // The caret stands behind the two characters kept, not at 4, where it would be if the NULs had
    // been counted.
    QCOMPARE(form->Edit1->cursorPosition(), 2);

    // The length 4 takes in the NUL. The literal is split because "\001" would be read as a single
    // octal escape and not as a NUL followed by 01.
    form->Edit1->SetText(String("1\0"
                                "01",
                                4));
    QCOMPARE(form->Edit1->Text(), String("101"));
    QSignalSpy changes(form->Edit1, &TEdit::textChanged);
    // The box now holds "101" and is given the same four characters again. No signal may come, so
    // the comparison has to be made with the NULs already taken out.
    form->Edit1->SetText(String("1\0"
                                "01",
                                4));
    QCOMPARE(changes.count(), 0);
}

void TestWindow::selectionHiddenWhileUnfocused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Edit1") << QStringLiteral("Edit1");
    QTest::newRow("Edit2") << QStringLiteral("Edit2");
    QTest::newRow("Memo1") << QStringLiteral("Memo1");
}

void TestWindow::selectionHiddenWhileUnfocused()
{
    QFETCH(QString, name);
    QWidget *box = Control(name);
    auto *edit = qobject_cast<TEdit *>(box);
    auto *memo = qobject_cast<TMemo *>(box);
    QVERIFY(edit != nullptr || memo != nullptr);
    // The colour a selection has by default, taken from the application's palette and not from the
    // box, whose own palette changes while it is unfocused.
    const QColor highlight =
        QApplication::palette(box).color(QPalette::Active, QPalette::Highlight);

    // Selected backwards, from 7 to 2, so that the caret is at the start.
    box->setFocus(Qt::MouseFocusReason);
    int start = 0;
    int length = 0;
    int caret = 0;
    // Brings the two kinds of box to the same three numbers. The memo gives an anchor and a caret
    // in either order, so the start is the smaller and the length the difference: 7 and 2 give
    // start 2 and length 5.
    auto read = [&] {
        if (edit != nullptr) {
            start = edit->selectionStart();
            length = edit->selectionLength();
            caret = edit->cursorPosition();
        } else {
            start = int(std::min(memo->AnchorPosition(), memo->CaretPosition()));
            length = int(std::max(memo->AnchorPosition(), memo->CaretPosition())) - start;
            caret = int(memo->CaretPosition());
        }
    };
    if (edit != nullptr) {
        edit->SetText("12345 67890");
        edit->setSelection(7, -5);
    } else {
        memo->SetText("12345 67890");
        memo->SetSelection(7, 2);
    }
    read();
    QCOMPARE(start, 2);
    QCOMPARE(length, 5);
    QCOMPARE(caret, 2);
    QVERIFY(Shows(box, highlight));

    form->Button1->setFocus(Qt::TabFocusReason);
    QCOMPARE(Focused(), form->Button1);
    QVERIFY(!Shows(box, highlight));
    // The selection is hidden by colour only: the box paints it in its background colour, while
    // the positions read below stay the same.
    QCOMPARE(box->palette().color(QPalette::Active, QPalette::Highlight),
             box->palette().color(QPalette::Active, QPalette::Base));
    read();
    QCOMPARE(start, 2);
    QCOMPARE(length, 5);
    QCOMPARE(caret, 2);

    // Back, as when the window comes to the front again: the same selection,
    // shown again.
    box->setFocus(Qt::ActiveWindowFocusReason);
    QCOMPARE(Focused(), box);
    QVERIFY(Shows(box, highlight));
    read();
    QCOMPARE(start, 2);
    QCOMPARE(length, 5);
    QCOMPARE(caret, 2);
}

void TestWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("announced");

    auto row = [](const char *name, const char *announced) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(announced);
    };
    row("GroupBox1", "Системы счисления");
    row("Edit1", "Число");
    row("Edit2", "Результат");
    row("RadioButton1", "Из DEC в BIN");
    row("RadioButton2", "Из BIN в DEC");
    row("Button1", "Преобразовать!");
    row("GroupBox2", "Работа с текстом");
    row("Memo1", "Текст");
    row("Label1", "Количество переводов строки:");
    // A bare "0" would say nothing by itself and would be the same for both counters, so each
    // one's name joins the caption of the label before it to the number.
    row("Label2", "Количество переводов строки: 0");
    row("Label3", "Количество пробелов:");
    row("Label4", "Количество пробелов: 0");
    row("Button2", "Удалить пробелы!");
    row("Button3", "Удалить переводы строк!");
}

void TestWindow::accessibleNames()
{
    QFETCH(QString, name);
    QFETCH(QString, announced);

    // Qt owns the interface it returns and keeps it for as long as the widget lives, so it is not
    // deleted here.
    QAccessibleInterface *control = QAccessible::queryAccessibleInterface(Control(name));
    QVERIFY(control != nullptr);
    QCOMPARE(control->text(QAccessible::Name), announced);

    // Each control is heard by a name of its own.
    QStringList names;
    for (const QString &other :
         Names("GroupBox1 Edit1 Edit2 RadioButton1 RadioButton2 Button1 "
               "GroupBox2 Memo1 Label1 Label2 Label3 Label4 Button2 Button3")) {
        names << QAccessible::queryAccessibleInterface(Control(other))->text(QAccessible::Name);
    }
    QCOMPARE(names.size(), 14);
    // The name is looked for among the fourteen; exactly one match means that the control has it
    // and no other control shares it.
    QCOMPARE(names.count(announced), 1);
}

void TestWindow::countersAnnounced()
{
    form->Memo1->SetText("a b\r\nc d e\r\n");
    // The text has two line breaks and three blanks, one in "a b" and two in "c d e". The names
    // must follow the captions as they change, not keep the 0 they began with.
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Label2)->text(QAccessible::Name),
             QStringLiteral("Количество переводов строки: 2"));
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Label4)->text(QAccessible::Name),
             QStringLiteral("Количество пробелов: 3"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QCOMPARE(QAccessible::queryAccessibleInterface(form->Label2)->text(QAccessible::Name),
             QStringLiteral("Количество переводов строки: 0"));
}

void TestWindow::conversion_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<String>("input");
    QTest::addColumn<String>("output");

    const QString decimal = QStringLiteral("RadioButton1");
    const QString binary = QStringLiteral("RadioButton2");
    // With neither button chosen, "1010" is read as binary and gives 10; read as decimal it would
    // give a much longer number.
    QTest::newRow("none chosen converts binary to decimal")
        << QString() << String("1010") << String("10");
    QTest::newRow("binary to decimal") << binary << String("-101") << String("-5");
    QTest::newRow("binary to decimal, empty") << binary << String() << String("0");
    // Unlike decimal input, binary input is not rejected for characters that do not belong there:
    // this one gives 1.
    QTest::newRow("binary to decimal, not checked") << binary << String(" 12a") << String("1");
    QTest::newRow("decimal to binary") << decimal << String("10") << String("1010");
    QTest::newRow("decimal to binary, blanks first")
        << decimal << String("  42") << String("101010");
    QTest::newRow("decimal to binary, dollar hex") << decimal << String("$1F") << String("11111");
    QTest::newRow("decimal to binary, 0x hex") << decimal << String("0x1f") << String("11111");
    // A leading zero does not mean octal: "010" is ten, 1010 in binary, where octal would give
    // 1000.
    QTest::newRow("decimal to binary, leading zero") << decimal << String("010") << String("1010");
    QTest::newRow("decimal to binary, zero") << decimal << String("0") << String("0");
    // The least 32-bit number, whose magnitude is 2 to the power 31: a 1 with 31 zeros, behind a
    // minus sign.
    QTest::newRow("decimal to binary, smallest")
        << decimal << String("-2147483648") << String("-1" + String(31, '0'));
    // Eight F fill all 32 bits and stand for -1; the minus sign in front turns that into 1.
    QTest::newRow("decimal to binary, negated eight F")
        << decimal << String("-$FFFFFFFF") << String("1");
    // Nine digits, but the first is a zero and adds nothing, so the value still fits in 32 bits
    // and is -1. The output is a sign and a magnitude, not 32 ones.
    QTest::newRow("decimal to binary, leading hex zero")
        << decimal << String("$0FFFFFFFF") << String("-1");
}

void TestWindow::conversion()
{
    QFETCH(QString, chosen);
    QFETCH(String, input);
    QFETCH(String, output);

    if (auto *radio = qobject_cast<TRadioButton *>(Control(chosen))) {
        QTest::mouseClick(radio, Qt::LeftButton);
        QVERIFY(radio->Checked());
    }
    form->Edit1->SetText(input);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit2->Text(), output);
}

void TestWindow::errorBox_data()
{
    QTest::addColumn<String>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("letter") << String("12a")
                            << QStringLiteral("'12a' is not a valid integer value.");
    // Blanks before a number are accepted, as a conversion row shows, but one behind it is an
    // error.
    QTest::newRow("trailing blank")
        << String("42 ") << QStringLiteral("'42 ' is not a valid integer value.");
    QTest::newRow("empty") << String() << QStringLiteral("'' is not a valid integer value.");
    // One more than the greatest signed 32-bit number, 2147483647.
    QTest::newRow("too large") << String("2147483648")
                               << QStringLiteral("'2147483648' is not a valid integer value.");
    QTest::newRow("blank after sign")
        << String("- 5") << QStringLiteral("'- 5' is not a valid integer value.");
    QTest::newRow("nine hex digits")
        << String("$123456789") << QStringLiteral("'$123456789' is not a valid integer value.");
    // Catches a message that is used as a format string or shown as rich text; either would change
    // these characters.
    QTest::newRow("percent and markup")
        << String("%s <b>%d</b>") << QStringLiteral("'%s <b>%d</b>' is not a valid integer value.");
}

void TestWindow::errorBox()
{
    QFETCH(String, input);
    QFETCH(QString, message);

    // Leaves "1010" in Edit2 from a conversion that worked, so that the end of the test can tell
    // that a failed one keeps the old result.
    ChooseDecimalToBinary("10");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit2->Text(), String("1010"));
    form->Memo1->SetText("a b");
    form->Edit1->SetText(input);

    int shown = 0;
    // Runs within the click on Button1 further down. It shows the box itself and ends by pressing
    // OK, so the click returns only after these checks.
    Application->SetErrorBoxHook([&](TErrorBox &box) {
        ++shown;
        const int iconSize = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        // Compared as images, pixel by pixel, as two QPixmap objects cannot be compared directly.
        QCOMPARE(
            box.IconLabel()->pixmap().toImage(),
            box.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize).toImage());
        QCOMPARE(box.windowTitle(), QStringLiteral("tst_window"));
        QCOMPARE(box.Text(), message);
        // Shown as it stands, never read as markup.
        QCOMPARE(box.TextView()->toPlainText(), message);
        const QList<QPushButton *> buttons = box.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.front(), box.OkButton());
        QCOMPARE(box.OkButton()->text(), QStringLiteral("OK"));
        QVERIFY(box.isModal());
        // The box takes the focus while it is up, as a real one does.
        box.show();
        box.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &box);
        QVERIFY(!form->isAncestorOf(Focused()));
        box.OkButton()->click();
    });
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(shown, 1);

    // Afterwards the window is active, the focus where it was, every text as before.
    QTRY_COMPARE(QApplication::activeWindow(), form.get());
    QCOMPARE(Focused(), form->Button1);
    QCOMPARE(form->Edit1->Text(), input);
    QCOMPARE(form->Edit2->Text(), String("1010"));
    QCOMPARE(form->Memo1->Text(), String("a b"));
    QVERIFY(form->RadioButton1->Checked());
}

void TestWindow::errorBoxPlainOk()
{
    // Kept to build the base of the test's style and to put the old style back by name afterwards.
    const QString original = QApplication::style()->name();
    // A fresh base style is made because the proxy takes ownership of it, and setStyle deletes the
    // style it replaces. Wrapping the one in use would leave the proxy with a deleted base.
    QApplication::setStyle(new IconButtonsStyle(QStyleFactory::create(original)));
    // The theme does put icons on dialog buttons.
    const QDialogButtonBox probe(QDialogButtonBox::Ok);
    // Without this the test could pass for the wrong reason: if the theme gave no icons, the box's
    // button would have none either.
    QVERIFY(!probe.button(QDialogButtonBox::Ok)->icon().isNull());

    int shown = 0;
    Application->SetErrorBoxHook([&](TErrorBox &box) {
        ++shown;
        box.show();
        QVERIFY(!box.IconLabel()->pixmap().isNull());
        QVERIFY(box.OkButton()->icon().isNull());
        box.OkButton()->click();
    });
    ChooseDecimalToBinary("x");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // Put back before the count is checked, because a failing QCOMPARE returns at once and would
    // leave the icon theme to the tests that follow.
    QApplication::setStyle(original);
    QCOMPARE(shown, 1);
}

// A null message raises the error through the window, by pressing Button1 on the input the caller
// has set; any other is handed straight to the application. A check that fails returns from the
// function it stands in, which here is the callback, so OK is still pressed after it.
void TestWindow::WithErrorBox(const String &message, const std::function<void(TErrorBox &)> &check)
{
    int shown = 0;
    Application->SetErrorBoxHook([&](TErrorBox &box) {
        ++shown;
        box.show();
        box.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &box);
        check(box);
        box.OkButton()->click();
    });
    // Asks for null and not for empty, so an empty but non-null message would still go to
    // ShowException.
    if (message.isNull()) {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    } else {
        Application->ShowException(message);
    }
    QCOMPARE(shown, 1);
}

void TestWindow::CheckFitsScreen(const TErrorBox &box)
{
    const QRect area = box.screen()->availableGeometry();
    // Two thirds in whole pixels: on a screen with 800 available, the box may be 533 wide.
    QVERIFY2(box.width() <= area.width() * 2 / 3,
             qPrintable(QStringLiteral("%1 of %2").arg(box.width()).arg(area.width())));
    QVERIFY(box.height() <= area.height());
    // frameGeometry includes the title bar and borders, so a box whose contents fit can still fail
    // here.
    QVERIFY(area.contains(box.frameGeometry()));
    // The button is in the box, whole.
    QVERIFY(box.OkButton()->isVisible());
    QVERIFY(box.rect().contains(box.OkButton()->geometry()));
}

void TestWindow::errorBoxWraps_data()
{
    QTest::addColumn<String>("input");

    // Has no blank between the digits, so the line can only be broken inside the number. The
    // letter at the end makes it invalid input.
    QTest::newRow("250 digits and a letter") << String(250, '7') + 'a';
    QTest::newRow("words") << String("one two three four five six seven ").repeated(20) + 'x';
    QTest::newRow("letters with marks") << String("\xd0\xb8\xcc\x86\xd0\xb5\xcc\x88").repeated(300);
    QTest::newRow("right to left") << String("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d").repeated(200);
    QTest::newRow("short") << String("12a");
}

void TestWindow::errorBoxWraps()
{
    QFETCH(String, input);

    ChooseDecimalToBinary(input);
    const QString message =
        QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromUtf8(input));
    // The null message selects the way through Button1, so the box shows the error for the input
    // set above.
    WithErrorBox(String(), [&](TErrorBox &box) {
        CheckFitsScreen(box);
        TErrorText *text = box.TextView();
        QCOMPARE(text->toPlainText(), message);
        QVERIFY(!text->verticalScrollBar()->isVisible());
        // Every character is laid out on a line within the box.
        const qreal width = text->viewport()->width();
        QTextDocument *document = text->document();
        int laidOut = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // Called for its effect: it makes the document lay the block out. The result is not
            // needed, but without the call the block could still have no lines to look at.
            document->documentLayout()->blockBoundingRect(block);
            const QTextLayout *lines = block.layout();
            QVERIFY(lines->lineCount() > 0);
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // naturalTextWidth is the room the characters really take, not the width the line
                // was given, so text running past the edge is noticed.
                QVERIFY2(line.x() >= 0 && line.x() + line.naturalTextWidth() <= width,
                         qPrintable(QStringLiteral("line %1: %2 + %3 > %4")
                                        .arg(i)
                                        .arg(line.x())
                                        .arg(line.naturalTextWidth())
                                        .arg(width)));
                laidOut += line.textLength();
            }
        }
        // The whole text is in view, its end too.
        QCOMPARE(text->verticalScrollBar()->maximum(), 0);
        text->moveCursor(QTextCursor::End);
        QVERIFY(text->viewport()->rect().contains(text->cursorRect()));
        // The lines together hold each character of the message once. For 250 digits and a letter
        // that is 251 characters, 2 quotes and the 30 that follow them, 283.
        QCOMPARE(laidOut, message.size());
    });
    QCOMPARE(form->Edit1->Text(), input);
}

void TestWindow::errorBoxScrolls_data()
{
    QTest::addColumn<String>("message");

    QTest::newRow("a megabyte without a break") << String(1'000'000, '5');
    String lines;
    // Each line ends with CR LF and carries its number, so the end of the text differs from its
    // other parts and shows whether the last line has arrived.
    for (int i = 0; i < 3000; ++i) {
        lines += "line " + String::number(i) + "\r\n";
    }
    QTest::newRow("three thousand lines") << lines + "end";
    QTest::newRow("half a million line breaks") << String("\r\n").repeated(500'000) + "end";
}

void TestWindow::errorBoxScrolls()
{
    QFETCH(String, message);

    // Compared with the full stop in place, as that is how the box shows a message that lacks one.
    const QString shown = QString::fromUtf8(TApplication::WithFullStop(message));
    WithErrorBox(message, [&](TErrorBox &box) {
        CheckFitsScreen(box);
        QCOMPARE(box.Text(), shown);
        QScrollBar *bar = box.TextView()->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        // The end of the message can be scrolled into view, the button stays;
        // the box takes in the rest of a long message after it is up.
        QTRY_VERIFY(box.TextView()->Filled());
        box.TextView()->moveCursor(QTextCursor::End);
        box.TextView()->ensureCursorVisible();
        // Lets pending scrolling and layout happen before the caret's place is read.
        QCoreApplication::processEvents();
        const QRect caret = box.TextView()->cursorRect();
        QVERIFY(box.TextView()->viewport()->rect().contains(caret));
        const auto withoutBreaks = [](QString text) {
            return text.remove(QLatin1Char('\r'))
                .remove(QLatin1Char('\n'))
                .remove(QChar(0x200b)) // stands for the CR of a CR LF
                .right(8);
        };
        QCOMPARE(withoutBreaks(box.TextView()->toPlainText()), withoutBreaks(shown));
        // Checked a second time because the box has taken in more text since the first check, and
        // must not have grown past the screen.
        CheckFitsScreen(box);
    });
}

void TestWindow::errorBoxCopies_data()
{
    QTest::addColumn<String>("message");

    QTest::newRow("short") << String("'12a' is not a valid integer value");
    QTest::newRow("line breaks of every kind") << String("one\r\ntwo\nthree\rfour\xe2\x80\xa9"
                                                         "five\xe2\x80\xa8six");
    // Takes up more than three pieces with digits and then goes on with characters of two QChars
    // each, so what is copied has to be put together again from several pieces without losing or
    // splitting one.
    QTest::newRow("longer than a piece")
        << String(TErrorText::pieceLength * 3 + 7, '1') + " and " +
               String("\xf0\x9f\x98\x80").repeated(TErrorText::pieceLength) + " end";
    // The length 12 takes in the NUL, at which a plain literal would end. The literal is split
    // because c and d are hexadecimal digits and would be read into the escapes before them.
    QTest::newRow("what a document keeps for itself") << String("a\0b\xef\xb7\x90"
                                                                "c\xef\xb7\x91"
                                                                "d\t",
                                                                12);
}

void TestWindow::errorBoxCopies()
{
    QFETCH(String, message);

    const QString shown = QString::fromUtf8(TApplication::WithFullStop(message));
    QClipboard *clipboard = QGuiApplication::clipboard();
    WithErrorBox(message, [&](TErrorBox &box) {
        QCOMPARE(box.Text(), shown);
        // Ctrl+C with the focus on the button: the whole box.
        QCOMPARE(Focused(), box.OkButton());
        // Emptied before the copy, so that a text left from an earlier step cannot pass for this
        // one.
        clipboard->clear();
        Press(Qt::Key_C, Qt::ControlModifier);
        const QString rule(27, QLatin1Char('-'));
        // Title, message and button caption each stand between two rules, and the last rule ends
        // with a line feed too.
        QCOMPARE(clipboard->text(), rule + QLatin1Char('\n') + QStringLiteral("tst_window\n") +
                                        rule + QLatin1Char('\n') + shown + QLatin1Char('\n') +
                                        rule + QStringLiteral("\nOK\n") + rule + QLatin1Char('\n'));
        // In the text, with nothing selected, the same.
        box.TextView()->setFocus();
        clipboard->clear();
        Press(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(clipboard->text().startsWith(rule));
        // The whole text selected: the message, every character as it is.
        Press(Qt::Key_A, Qt::ControlModifier);
        Press(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), shown);
        // A part of it, across lines and pieces.
        QTextCursor part = box.TextView()->textCursor();
        // After Ctrl+A the caret is at the end, so its position is the length of the text. Moving
        // it to 2 and then to two short of the end, with the anchor kept, leaves out two
        // characters on each side, which is what mid(2, size - 4) gives.
        const int end = part.position();
        part.setPosition(2);
        part.setPosition(end - 2, QTextCursor::KeepAnchor);
        box.TextView()->setTextCursor(part);
        Press(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), shown.mid(2, shown.size() - 4));
    });
}

void TestWindow::errorBoxCloses_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inText"); // the focus in the message rather than on OK

    QTest::newRow("Enter") << int(Qt::Key_Return) << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter in the text") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape in the text") << int(Qt::Key_Escape) << true;
}

void TestWindow::errorBoxCloses()
{
    QFETCH(int, key);
    QFETCH(bool, inText);

    // Goes through ShowException directly, so the box looks the same in each row and only the key
    // and the focus differ.
    WithErrorBox("'12a' is not a valid integer value", [&](TErrorBox &box) {
        if (inText) {
            box.TextView()->setFocus();
        }
        Press(key);
        // The key alone has closed the box, as OK is pressed only after this check returns.
        QVERIFY(!box.isVisible());
        QCOMPARE(box.TextView()->toPlainText(),
                 QStringLiteral("'12a' is not a valid integer value."));
        box.show(); // for WithErrorBox to close it again
    });
}

// The window under test is gone by the time application is destroyed, since cleanup resets it
// after each test; widgets must not outlive the application object.
int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
