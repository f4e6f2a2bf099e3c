// The memo's figures, measured offscreen through the real form: Form1's Memo1,
// its counters and its clean-up buttons, against what Qt itself cannot avoid
// doing with the same document.
#include "BareEdit.h"
#include "BenchText.h"
#include "Figures.h"
#include "Qarvo.h"
#include "toolkit/SysUtils.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;
const char *const rssChildFlag = "--rss-child=";

// The document text Qt would hold for a text in the memo's form.
QString documentText(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void settle()
{
    QCoreApplication::processEvents();
}

// Writes a text into Memo1 outside the timing, with a caret in its middle,
// where typing costs the most to keep the memo's own copy of the text current.
void load(const std::string &text)
{
    Form1->Memo1->SetText(String(text.data(), static_cast<qsizetype>(text.size())));
    // The write's undo step goes: only the text is measured.
    Form1->Memo1->setUndoRedoEnabled(false);
    Form1->Memo1->setUndoRedoEnabled(true);
    const qsizetype middle = Form1->Memo1->Length() / 2;
    Form1->Memo1->SetSelection(middle, middle);
    settle();
}

// Whether both counters show the figures of the memo's current text: the
// measured work really ran to its end.
bool countersCurrent()
{
    const String text = Form1->Memo1->Text();
    return Form1->Label2->Caption() == IntToStr(countSymbols(text.constData(), "\r\n")) &&
           Form1->Label4->Caption() == IntToStr(countSymbols(text.constData(), " "));
}

// A figure whose measured work went wrong counts as missed.
void checkResult(benchmark::State &state, const char *name, double target, bool right)
{
    if (!right) {
        recordFigure(name, std::numeric_limits<double>::infinity(), target);
        state.SkipWithError("the memo did not end as expected");
    }
}

// joined: the text as one paragraph, its line breaks removed, as after
// "Удалить переводы строк!".
void keystroke(benchmark::State &state, const char *name, std::size_t size, bool joined)
{
    std::string text = benchText(size);
    if (joined) {
        text = delSymbols(text.c_str(), "\r\n");
        size = text.size();
    }
    load(text);
    TMemo *memo = Form1->Memo1;
    bool typed = false;
    measureRatio(state, name, 2.0,
                 {{}, [&] { benchmark::DoNotOptimize(memo->TextBetween(0, memo->Length())); }},
                 {// Each typed character is taken back outside the timing.
                  [&] {
                      if (typed) {
                          QTest::keyClick(memo, Qt::Key_Backspace);
                      }
                  },
                  [&] {
                      QTest::keyClick(memo, Qt::Key_X);
                      typed = true;
                  }});
    checkResult(state, name, 2.0,
                memo->Text().size() == static_cast<qsizetype>(size) + 1 && countersCurrent());
}

void clean(benchmark::State &state, const char *name, TButton *button, const char *pattern)
{
    const std::string text = benchText(10 * megabyte);
    load(text);
    const QString original = documentText(text);
    const QString result = documentText(delSymbols(text.c_str(), pattern));
    BareEdit bare(*Form1->Memo1);
    measureRatio(state, name, 1.5,
                 {[&] {
                      bare.setPlainText(original);
                      settle();
                  },
                  [&] {
                      // What an undoable write of the result costs Qt: the
                      // whole document replaced in one edit block.
                      QTextCursor all(bare.document());
                      all.beginEditBlock();
                      all.select(QTextCursor::Document);
                      all.insertText(result);
                      all.endEditBlock();
                  }},
                 {[&] { load(text); }, [&] { button->click(); }});
    const String expected(delSymbols(text.c_str(), pattern));
    checkResult(state, name, 1.5, Form1->Memo1->Text() == expected && countersCurrent());
}

// Peak memory of a child process of this benchmark, in kilobytes, as the
// child reads it from its own status: the resource usage that wait reports
// would also count this process, whose memory the child shares until it runs
// the program afresh.
long peakKilobytesOf(const char *what)
{
    std::string command = "'";
    command += std::filesystem::read_symlink("/proc/self/exe").string();
    command += "' ";
    command += rssChildFlag;
    command += what;
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return -1;
    }
    long kilobytes = -1;
    if (std::fscanf(child, "%ld", &kilobytes) != 1) {
        kilobytes = -1;
    }
    return pclose(child) == 0 ? kilobytes : -1;
}

// This process's peak resident memory in kilobytes.
long ownPeakKilobytes()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    long kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

void rss(benchmark::State &state)
{
    long bare = 0;
    long memo = 0;
    while (state.KeepRunning()) {
        bare = peakKilobytesOf("bare");
        memo = peakKilobytesOf("memo");
    }
    if (bare <= 0 || memo <= 0) {
        state.SkipWithError("a child process failed");
        return;
    }
    const double ratio = static_cast<double>(memo) / static_cast<double>(bare);
    state.counters["bare_mb"] = static_cast<double>(bare) / 1024;
    state.counters["memo_mb"] = static_cast<double>(memo) / 1024;
    state.counters["ratio"] = ratio;
    recordFigure("rss_10mb", ratio, 1.3);
}

// A child of rss: holds 10 MB in Memo1 of the form, or in a bare
// QPlainTextEdit set up the same way, shown and laid out, then ends.
int rssChild(int argc, char **argv, const std::string &what)
{
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    settle();
    // Both sides take the text in the form they are given it, built from the
    // same generated text, which is gone before the write, as a pasted or
    // cleaned text would be.
    const bool memo = what == "memo";
    String text;
    QString document;
    {
        const std::string generated = benchText(10 * megabyte);
        if (memo) {
            text = String(generated.data(), static_cast<qsizetype>(generated.size()));
        } else {
            document = documentText(generated);
        }
    }
    if (memo) {
        Form1->Memo1->SetText(text);
        text.clear();
        settle();
    } else {
        BareEdit bare(*Form1->Memo1);
        bare.setPlainText(document);
        document.clear();
        settle();
    }
    std::printf("%ld\n", ownPeakKilobytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The figures are measured offscreen, whatever display there is.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc == 2 && std::strncmp(argv[1], rssChildFlag, std::strlen(rssChildFlag)) == 0) {
        return rssChild(argc, argv, argv[1] + std::strlen(rssChildFlag));
    }
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    settle();

    benchmark::RegisterBenchmark("keystroke_1mb", keystroke, "keystroke_1mb", megabyte, false)
        ->UseManualTime()
        ->Iterations(41)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("keystroke_10mb", keystroke, "keystroke_10mb", 10 * megabyte,
                                 false)
        ->UseManualTime()
        ->Iterations(21)
        ->Unit(benchmark::kMillisecond);
    // The memo lays out only the piece of the paragraph in view.
    benchmark::RegisterBenchmark("keystroke_joined_10mb", keystroke, "keystroke_joined_10mb",
                                 10 * megabyte, true)
        ->UseManualTime()
        ->Iterations(21)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("clean_blank_10mb", clean, "clean_blank_10mb", Form1->Button2, " ")
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("clean_crlf_10mb", clean, "clean_crlf_10mb", Form1->Button3,
                                 "\r\n")
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("rss_10mb", rss)->Iterations(1)->Unit(benchmark::kMillisecond);
    return runBenchmarks(argc, argv);
}
