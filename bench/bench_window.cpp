// The number group's figures, measured offscreen through the real form: the
// error box for a huge bad input, and typing into Edit1 when it holds a huge
// text.
#include "Figures.h"
#include "toolkit/TApplication.h"
#include "toolkit/TErrorBox.h"
#include "window/Unit1.h"

#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

void Settle()
{
    QCoreApplication::processEvents();
}

// A click on "Преобразовать!" with a bad decimal input of a megabyte, until
// its error box is up and painted; the box is then closed outside the timing.
// The baseline is the same with another bad input: one of 20,000 characters
// for error_box_1mb_over_full, a box the same size showing as many lines, so
// that only what grows with the message's length counts: its target, 3.0,
// leaves room for this machine's noise (up to 2.2 seen) and fails a box that
// builds or lays out the whole message before it is up. A short one for
// error_box_1mb, a reference without a target: it also counts what a box of
// the widest size with a scroll bar and a screenful of lines costs over a
// one-line box, which any box pays (error_box_screenful_bare).
void ErrorBox(benchmark::State &state, const std::string &name, const String &shortInput,
              std::optional<double> target)
{
    const String longInput = String(1'000'000, '1') + 'a';
    Form1->RadioButton1->SetChecked(true);
    qsizetype shownLength = 0;
    TErrorBox *open = nullptr;
    Application->SetErrorBoxHook([&](TErrorBox &box) {
        box.show();
        box.repaint();
        Settle();
        shownLength = box.Text().size();
        open = &box;
    });
    const auto click = [&] {
        Form1->Button1->click();
        // The box lives in the display's frame; the time to close it is not
        // the time to show it, but it goes once the hook returns.
        open = nullptr;
    };
    const Timed baseline{[&] {
                             Form1->Edit1->SetText(shortInput);
                             Settle();
                         },
                         click};
    const Timed measured{[&] {
                             Form1->Edit1->SetText(longInput);
                             Settle();
                         },
                         click};
    if (target) {
        measureRatio(state, name, *target, baseline, measured);
    } else {
        measureReference(state, name, baseline, measured);
    }
    Application->SetErrorBoxHook({});
    // The whole message came up: the input, its quotes and text, and the full stop.
    const qsizetype expected =
        longInput.size() + qsizetype(sizeof "'' is not a valid integer value.") - 1;
    if (shownLength != expected || Form1->Edit1->Text() != longInput) {
        if (target) {
            recordFigure(name, std::numeric_limits<double>::infinity(), *target);
        }
        state.SkipWithError("the box did not show the whole message");
    }
}

// For reference: Qt's own message box with about what the widest box shows
// (2,400 characters of words) against the same with the one-line message of
// 12a. A box-full of text costs several times a one-line box in any box,
// which is why error_box_1mb, over the one-line box, has no target.
void BareMessageBox(benchmark::State &state)
{
    const auto show = [](const QString &text) {
        return Timed{{}, [text] {
                         QMessageBox box(QMessageBox::Critical, QStringLiteral("bench_window"),
                                         text, QMessageBox::Ok, Form1);
                         box.show();
                         box.repaint();
                         Settle();
                     }};
    };
    measureReference(state, "error_box_screenful_bare",
                     show(QStringLiteral("'12a' is not a valid integer value.")),
                     show(QStringLiteral("12345 ").repeated(400)));
}

// One character typed at the end of Edit1, the edit repainted, and its text
// read back, with 10 MB in it, against the same with Edit1 empty. The target:
// a keystroke into an empty edit costs some 0.2 ms here, and a keystroke that
// is to feel immediate must stay within about 100 ms whatever the edit holds,
// so at most 500 times the empty one. Work linear in the text at memory speed
// (a copy of it for Text()) fits in that; shaping all of it for display does
// not.
void EditKeystroke(benchmark::State &state)
{
    constexpr double target = 500;
    constexpr qsizetype size = qsizetype{10} << 20;
    TEdit *edit = Form1->Edit1;
    const String big(size, '7');
    String read;
    const auto setUp = [&](const String &text) {
        return [&, text] {
            edit->SetText(text);
            edit->setFocus();
            edit->end(false);
            Settle();
        };
    };
    const auto type = [&] {
        QTest::keyClick(edit, Qt::Key_1);
        Settle();
        read = edit->Text();
    };
    measureRatio(state, "edit1_keystroke_10mb", target, {setUp(String()), type},
                 {setUp(big), type});
    if (read != big + '1') {
        recordFigure("edit1_keystroke_10mb", std::numeric_limits<double>::infinity(), target);
        state.SkipWithError("the edit did not end as expected");
    }
    edit->SetText(String());
}

} // namespace

int main(int argc, char **argv)
{
    // The figures are measured offscreen, whatever display there is.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    Settle();

    benchmark::RegisterBenchmark("error_box_1mb", ErrorBox, "error_box_1mb", String("12a"),
                                 std::nullopt)
        ->UseManualTime()
        ->Iterations(21)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("error_box_1mb_over_full", ErrorBox, "error_box_1mb_over_full",
                                 String(20'000, '1') + 'a', 3.0)
        ->UseManualTime()
        ->Iterations(21)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("error_box_screenful_bare", BareMessageBox)
        ->UseManualTime()
        ->Iterations(21)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("edit1_keystroke_10mb", EditKeystroke)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    return runBenchmarks(argc, argv);
}
