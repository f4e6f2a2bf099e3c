// Random keys in both text boxes over texts made of the code points that
// trip layouts up (support/HostileText.h), each key checked against a plain
// model of what it must do: Left and Right move unless at the end they lead
// to, Delete and Backspace take something next to the caret unless at that
// end, typing puts in exactly what was typed, and the text, the caret and
// the anchor stay whole (no half of a pair alone, nothing between a pair's
// halves).
#include "support/HostileText.h"
#include "support/TypeText.h"
#include "text/LibraryFormReference.h"
#include "toolkit/memo/TMemo.h"
#include "toolkit/textbox/TEdit.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A box through its public face, positions in UTF-16 units of the text
// shown (a memo's line break one, "\n").
class Box
{
public:
    // The test deletes its box through a Box pointer, so the destructor has to be virtual for the
    // widget inside the derived box to go with it.
    virtual ~Box() = default;
    virtual QWidget *widget() = 0;
    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
    virtual qsizetype caret() const = 0;
    virtual qsizetype anchor() const = 0;
    // The anchor comes first and the caret second. The caret may be the smaller of the two, for a
    // selection made backwards.
    virtual void select(qsizetype anchor, qsizetype caret) = 0;
    virtual bool hasLines() const = 0;
};

class MemoBox : public Box
{
public:
    QWidget *widget() override { return &memo_; }
    // TMemo takes the text in the library's form, so it is converted on the way in; text() reads
    // it back over the whole range, from 0 to Length().
    void setText(const QString &text) override { memo_.SetText(toLibraryText(text)); }
    QString text() const override { return memo_.TextBetween(0, memo_.Length()); }
    qsizetype caret() const override { return memo_.CaretPosition(); }
    qsizetype anchor() const override { return memo_.AnchorPosition(); }
    void select(qsizetype anchor, qsizetype caret) override { memo_.SetSelection(anchor, caret); }
    bool hasLines() const override { return true; }

private:
    TMemo memo_;
};

class EditBox : public Box
{
public:
    QWidget *widget() override { return &edit_; }
    void setText(const QString &text) override { edit_.ResetText(text); }
    QString text() const override { return edit_.TextUtf16(); }
    qsizetype caret() const override { return edit_.cursorPosition(); }
    // Works the anchor out from the selection's start and length: it is the end where the caret is
    // not. A start of 2 and a length of 3 give the anchor 5 when the caret is at 2, and the anchor
    // 2 when the caret is at 5. With nothing selected the two are the same place.
    qsizetype anchor() const override
    {
        if (!edit_.hasSelectedText()) {
            return caret();
        }
        const qsizetype start = edit_.selectionStart();
        return start == caret() ? start + edit_.selectionLength() : start;
    }
    void select(qsizetype anchor, qsizetype caret) override
    {
        // The length carries the direction: anchor 5 and caret 2 give a start of 5 and a length of
        // -3, and the test relies on the caret ending up at 2.
        edit_.setSelection(int(anchor), int(caret - anchor));
    }
    bool hasLines() const override { return false; }

private:
    TEdit edit_;
};

// The first two conditions keep both at - 1 and at inside the string, so either end of the text
// gives false. In "a\U0001F600", of three units, only position 2 is inside a pair.
bool insidePair(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() &&
           text.at(at - 1).isHighSurrogate();
}

} // namespace

class TestCaret : public QObject
{
    Q_OBJECT

private slots:
    void randomKeysKeepToTheModel_data();
    void randomKeysKeepToTheModel();
};

// Two boxes by three seeds make six rows, named like "memo 1". The name in the row also picks the
// class to build, so a new box needs a branch in the test as well.
void TestCaret::randomKeysKeepToTheModel_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("seed");
    for (const QString &box : {u"memo"_s, u"edit"_s}) {
        for (const int seed : {1, 2, 3}) {
            QTest::addRow("%s %d", qPrintable(box), seed) << box << seed;
        }
    }
}

// A random walk of 150 texts with 80 steps each. A step reads the text, caret and anchor, does one
// action, checks that the three are whole, then compares them with what the model allows for that
// action. The draws come from one seeded generator, so a failing row fails again at the same step,
// and adding or removing a draw changes every step after it.
void TestCaret::randomKeysKeepToTheModel()
{
    QFETCH(QString, box);
    QFETCH(int, seed);
    // Both branches name unique_ptr<Box>, because pointers to the two derived classes would have
    // no common type for the conditional.
    const std::unique_ptr<Box> under =
        box == u"memo"_s ? std::unique_ptr<Box>(new MemoBox) : std::unique_ptr<Box>(new EditBox);
    QWidget *widget = under->widget();
    widget->resize(185, under->hasLines() ? 73 : 21);
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
    widget->setFocus();

    // pieces make up the texts that are set, typed is what the keyboard may enter. The plain ones
    // stand in both.
    QStringList pieces = {u"a"_s, u"b "_s, u" "_s};
    QStringList typed = pieces;
    for (const HostilePiece &piece : hostilePieces()) {
        pieces.append(piece.text);
        // Typing takes no control characters, and the memo makes line
        // breaks of the separators.
        const QChar::Category category = QChar::category(piece.text.at(0).unicode());
        // Only the first UTF-16 unit is looked at. A piece that opens with a surrogate pair has
        // the surrogate category there, so it stays among those typed.
        if (category != QChar::Other_Control && category != QChar::Separator_Line &&
            category != QChar::Separator_Paragraph) {
            typed.append(piece.text);
        }
    }
    if (under->hasLines()) {
        pieces.append(u"\n"_s);
    }
    // The generator goes in by reference, as a copy would hand out the same numbers again. The
    // list must not be empty; the three plain pieces see to that.
    const auto any = [](QRandomGenerator &random, const QStringList &from) {
        return from.at(random.bounded(int(from.size())));
    };

    // Actions stands last to count the others: bounded(int(Actions)) gives 0 to 10, Left to Undo.
    // A new action goes before it.
    enum Action
    {
        Left,
        Right,
        Home,
        End,
        Delete,
        Backspace,
        Type,
        Return,
        Vertical,
        Place,
        Undo,
        Actions
    };
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int round = 0; round < 150; ++round) {
        QString text;
        // The upper bound is left out, so a text has 1 to 13 pieces.
        for (int i = random.bounded(1, 14); i > 0; --i) {
            text += any(random, pieces);
        }
        under->setText(text);
        for (int step = 0; step < 80; ++step) {
            const QString before = under->text();
            const qsizetype length = before.size();
            const qsizetype caret = under->caret();
            const qsizetype anchor = under->anchor();
            const qsizetype start = std::min(caret, anchor);
            const qsizetype end = std::max(caret, anchor);
            const auto action = Action(random.bounded(int(Actions)));
            Qt::KeyboardModifiers modifiers;
            // Both modifiers are drawn whatever the action is; the cases below pass on only those
            // they can use.
            if (random.bounded(3) == 0) {
                modifiers |= Qt::ShiftModifier;
            }
            if (random.bounded(4) == 0) {
                modifiers |= Qt::ControlModifier;
            }
            const bool shift = modifiers & Qt::ShiftModifier;
            const bool control = modifiers & Qt::ControlModifier;
            QString entered;
            // Enough to rebuild a failing step by hand. The text is written as the hex of its
            // UTF-16 bytes, since many of its characters would not show in a log; on a
            // little-endian machine "A" reads 4100. The last two numbers are the anchor and the
            // caret before the key.
            const QByteArray where =
                QStringLiteral("round %1 step %2 action %3 in %4 at %5-%6")
                    .arg(round)
                    .arg(step)
                    .arg(int(action))
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char *>(before.utf16()),
                                   before.size() * 2)
                            .toHex()))
                    .arg(anchor)
                    .arg(caret)
                    .toLatin1();
            switch (action) {
            case Left:
            case Right:
                QTest::keyClick(widget, action == Left ? Qt::Key_Left : Qt::Key_Right, modifiers);
                break;
            case Home:
            case End:
                QTest::keyClick(widget, action == Home ? Qt::Key_Home : Qt::Key_End,
                                modifiers & Qt::ShiftModifier);
                break;
            case Delete:
            case Backspace:
                // Shift is left out, because Shift+Delete is a key for cutting.
                QTest::keyClick(widget, action == Delete ? Qt::Key_Delete : Qt::Key_Backspace,
                                modifiers & Qt::ControlModifier);
                break;
            case Type:
                entered = any(random, typed);
                typeText(widget, entered);
                break;
            case Return:
                // In a box without lines nothing is pressed and entered stays empty, so the step
                // falls through to the check that the text has not changed.
                if (under->hasLines()) {
                    entered = u"\n"_s;
                    QTest::keyClick(widget, Qt::Key_Return);
                }
                break;
            case Vertical:
                if (under->hasLines()) {
                    QTest::keyClick(widget, random.bounded(2) ? Qt::Key_Up : Qt::Key_Down,
                                    modifiers & Qt::ShiftModifier);
                }
                break;
            case Place: {
                // Anywhere, a pair's middle too, as a program may put it.
                const auto place = [&] { return qsizetype(random.bounded(int(length) + 1)); };
                // Half of the time the anchor is the old caret, otherwise it is a random place
                // too. If either lands inside a pair, the checks below demand that the box has
                // moved it out.
                under->select(random.bounded(2) ? place() : caret, place());
                break;
            }
            case Undo:
                // The model keeps no history, so after this only the checks for wholeness apply.
                QTest::keySequence(widget,
                                   random.bounded(2) ? QKeySequence::Undo : QKeySequence::Redo);
                break;
            // Never drawn; it is here so that the switch names every value of the enum.
            case Actions:
                break;
            }

            const QString after = under->text();
            const qsizetype now = under->caret();
            QVERIFY2(after.isValidUtf16(), where.constData());
            QVERIFY2(now >= 0 && now <= after.size(), where.constData());
            QVERIFY2(under->anchor() >= 0 && under->anchor() <= after.size(), where.constData());
            QVERIFY2(!insidePair(after, now) && !insidePair(after, under->anchor()),
                     where.constData());

            if (action == Left || action == Right) {
                QVERIFY2(after == before, where.constData());
                // The model does not say which end, only that the selection is gone and the caret
                // is at one of its two ends.
                if (!shift && !control && start != end) {
                    // A selection ends at one of its ends.
                    QVERIFY2(now == under->anchor() && (now == start || now == end),
                             where.constData());
                } else if (shift) {
                    QVERIFY2(under->anchor() == anchor, where.constData());
                }
                // An empty text is left out, as no key can move there. A plain key that only ended
                // a selection is left out as well, since its caret may rightly stay where it was.
                if ((shift || control || start == end) && length > 0) {
                    if (caret > 0 && caret < length) {
                        // Any change will do: in right-to-left text Left raises the position, so
                        // the direction cannot be told from the key.
                        QVERIFY2(now != caret, where.constData());
                    } else if (now == caret) {
                        // At the end this key leads to: the other key leads in.
                        under->select(caret, caret);
                        QTest::keyClick(widget, action == Left ? Qt::Key_Right : Qt::Key_Left);
                        QVERIFY2(under->caret() != caret, where.constData());
                        // The probe has moved the caret, so the selection the step began with is
                        // put back.
                        under->select(anchor, caret);
                    }
                }
            } else if ((action == Delete || action == Backspace) && start != end) {
                // Both keys do the same with a selection, with Ctrl or without: "abcd" with 1 to 3
                // selected becomes "ad", the caret at 1.
                QVERIFY2(after == before.left(start) + before.mid(end), where.constData());
                QVERIFY2(now == start, where.constData());
            } else if (action == Delete) {
                // How much goes is read from the shrinkage and not foretold, as it may be a
                // character, a cluster or a word. The model only fixes that it stood right after
                // the caret: "ab cd" at 0 with Ctrl gives "cd", so taken is 3.
                const qsizetype taken = length - after.size();
                QVERIFY2(caret == length ? taken == 0 : taken > 0, where.constData());
                QVERIFY2(after == before.left(caret) + before.mid(caret + taken),
                         where.constData());
                QVERIFY2(now == caret, where.constData());
            } else if (action == Backspace) {
                // The mirror of Delete: what goes stood right before the caret, which moves back
                // by as much. "ab cd" at 5 with Ctrl gives "ab ", so taken is 2 and the caret is
                // at 3.
                const qsizetype taken = length - after.size();
                QVERIFY2(caret == 0 ? taken == 0 : taken > 0, where.constData());
                QVERIFY2(after == before.left(caret - taken) + before.mid(caret),
                         where.constData());
                QVERIFY2(now == caret - taken, where.constData());
            } else if (!entered.isEmpty()) {
                // Typing and Return share this check; a selection is replaced, and the caret ends
                // up behind the new text.
                QVERIFY2(after == before.left(start) + entered + before.mid(end),
                         where.constData());
                QVERIFY2(now == start + entered.size(), where.constData());
            } else if (action != Undo) {
                // Left for Home, End, the vertical keys, placing the caret, and Return where there
                // are no lines: none of them may touch the text.
                QVERIFY2(after == before, where.constData());
            }
        }
    }
}

QTEST_MAIN(TestCaret)
#include "tst_caret.moc"
