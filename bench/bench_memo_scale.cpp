// The memo's figures at scale: paste, clean-ups, their undo and redo,
// keystrokes and peak memory at 10 MB (default), 100 MB (--megabytes=100) or
// more of mixed text, through the real window (Form1, its handlers and
// counters), each against a floor measured next to it in the same run (the
// handler's two counting passes, the library's clean-up and a copy, the same
// key on a small text), so that the figures hold on any machine.
//
// What makes it hard: a step of a second and its floor of a tenth must be
// timed on a loaded machine, so each is taken several times with its floor
// before or after it in turn, and the median of the ratios kept. With
// --with-bare a careless bare QPlainTextEdit does the same in a child
// process, for reference: at 100 MB it takes minutes a step and never ends
// some (a joined paragraph's layout), so it is killed at a cap, and a capped
// step counts as taking the cap. The memo is reached only through its
// public members (Text, SetText, Length, SetSelection, keys to the memo
// widget).
#include "BareEdit.h"
#include "BenchText.h"
#include "Figures.h"
#include "Qarvo.h"
#include "support/ProcessStatus.h"
#include "text/MemoStore.h"
#include "toolkit/SysUtils.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;
const char *const sizeFlag = "--megabytes=";
const char *const bareFlag = "--bare-child=";
const char *const withBareFlag = "--with-bare";
bool withBare = false;

// The sizes of the text and what the figures hold against: at 100 MB the
// targets of the memo, and linear below it.
struct Scale
{
    std::size_t megabytes = 10;
    std::size_t bytes() const { return megabytes * megabyte; }
    bool large() const { return megabytes >= 100; }
    // An absolute target at 100 MB, for this size.
    double linear(double atHundred) const
    {
        return atHundred * static_cast<double>(megabytes) / 100.0;
    }
    // Steps timed per figure: the median of 15, of 3 at 100 MB and more,
    // where a clean-up takes a tenth of a second and its floor as long. Below
    // 100 MB a step is a millisecond or two, which the load of other builds
    // moves by a tenth: seven pairs left the median of the ratios 0.1 apart
    // from one run to the next.
    int repeats() const { return large() ? 3 : 15; }
};

Scale scale;

// A figure: its absolute target at 100 MB (linear below it) and what the
// bare editor measured for it in docs/memo-engine.md at 10 and 100 MB. The
// ratio target is the absolute target over that bare figure, so a ratio on
// target means the absolute target met on the machine of those figures, while
// the ratio itself, both sides taken in one run, holds on a loaded machine.
// Where the doc has no bare figure (0 here: the bare editor never finished,
// or, for the joining of the pasted text, was not measured), its step is
// stopped at a cap of 20 times the absolute target and held against that cap
// whatever it took (shown beside the figure; at 100 MB Qt gives up laying out
// the joined paragraph and ends that one in some 11 s, at 10 MB it lays it
// out for seconds): the figure is then the memo's time over a fixed cap, the
// absolute target written as a ratio.
struct Target
{
    double atHundred; // seconds, or bytes a byte of text for memory
    double bare10;
    double bare100;
    bool perByte = false; // a limit per byte of text, the same at any size
    // The bare step held against, when not the same step.
    const char *baseline = nullptr;

    double absolute() const { return perByte ? atHundred : scale.linear(atHundred); }
    double bare() const { return scale.large() ? bare100 : bare10; }
    // How long a bare step may take before it is stopped: ten times what the
    // doc measured for it (a second at least, for a loaded machine), or 20
    // times the target where it never finished.
    double cap() const { return bare() > 0 ? std::max(10 * bare(), 1.0) : 20 * absolute(); }
    double ratio() const { return absolute() / (bare() > 0 ? bare() : cap()); }
};

// Doc section 1, "Where the time goes today", bare columns; keystroke
// targets are the frame, 16 ms at 100 MB.
const std::map<std::string, Target> targets = {
    // paste until both counters are right: 2 s / 13.1 s = 0.15 at 100 MB.
    {"paste", {2.0, 0.96, 13.1}},
    // "Удалить пробелы!": 1 s / 7.6 s = 0.13.
    {"clean_blank", {1.0, 0.54, 7.6}},
    // Ctrl+Z / Ctrl+Y of it: 1 s / 9.6 s = 0.10, 1 s / 7.3 s = 0.14.
    {"undo_blank", {1.0, 0.51, 9.6}},
    {"redo_blank", {1.0, 0.54, 7.3}},
    // "Удалить переводы строк!" on the pasted text (not measured bare in the
    // doc; here the bare editor lays the joined paragraph out for seconds at
    // 10 MB and gives up laying it out at 100 MB), and after the blanks went
    // (bare hung in the doc): both held against their cap, 1 s / 20 s.
    {"clean_crlf", {1.0, 0, 0}},
    {"clean_crlf_after_blank", {1.0, 0, 0}},
    // Ctrl+Z / Ctrl+Y of the joining: never reached by the bare editor.
    {"undo_crlf", {1.0, 0, 0}},
    {"redo_crlf", {1.0, 0, 0}},
    // Keystrokes: 16 ms / 358 ms = 0.045 in the middle, 16 / 371 = 0.043
    // right after Ctrl+Home, 16 / 347 = 0.046 right after Ctrl+End. A caret
    // put at the other end by SetSelection is held against the same bare
    // figures as the keys.
    {"key_middle", {0.016, 0.023, 0.358}},
    {"key_after_home", {0.016, 0.022, 0.371}},
    // Ctrl+Home and Ctrl+End themselves, until painted at the other end: no
    // bare figure of their own in the doc (the bare editor moves its caret
    // without counting), so held against the bare keystroke in the middle,
    // measured in the same run: 16 / 358 = 0.045.
    {"key_home", {0.016, 0.023, 0.358, false, "key_middle"}},
    {"key_end", {0.016, 0.023, 0.358, false, "key_middle"}},
    {"key_after_end", {0.016, 0.022, 0.347}},
    {"key_after_select_start", {0.016, 0.022, 0.371}},
    {"key_after_select_end", {0.016, 0.022, 0.347}},
    // A keystroke in the middle of the joined paragraph: never reached bare.
    {"key_joined", {0.016, 0, 0}},
    // Peak memory on top of the empty window, bytes a byte of text: 4 over
    // the bare editor's peak after the paste as this benchmark measures it,
    // 11.3 and 9.8 B/B. That is below the design note's 15.6 and 11.5, as the
    // clipboard's copy here is made before the peak is reset; taking the
    // note's figures would hold the memo to 2.9 and 3.4 B/B instead of 4.
    {"peak", {4.0, 11.3, 9.8, true}},
};

// The figure's name at this size.
std::string figureName(const std::string &step)
{
    return "scale_" + step + "_" + std::to_string(scale.megabytes) + "mb";
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What the user waits for after a step: the events it caused processed and
// the box painted.
void finish(QWidget *box)
{
    settle();
    box->repaint();
}

double secondsOf(const std::function<void()> &step, QWidget *box)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    finish(box);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Peak resident memory from here on: the kernel resets VmHWM to the
// current resident size.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The texts of a run, built once: the memo's form (CR LF), the clipboard's
// text, what each clean-up leaves, and their counts.
struct Texts
{
    String original;
    String noBlanks;
    String noLineBreaks;
    String joined; // neither blanks nor line breaks
    QString clipboard;

    void build()
    {
        // In buffers like the memo's (large pages where the system gives
        // them), so that the floors read memory as the memo's text is read.
        const auto like = [](QByteArrayView bytes) {
            String text = MemoStore::Buffer(bytes.size());
            std::memcpy(text.data(), bytes.data(), std::size_t(bytes.size()));
            return text;
        };
        const std::string generated = benchTextWithLongParagraphs(scale.bytes());
        original = like(QByteArrayView(generated.data(), qsizetype(generated.size())));
        noBlanks = like(delSymbols(original.constData(), " "));
        noLineBreaks = like(delSymbols(original.constData(), "\r\n"));
        joined = like(delSymbols(noBlanks.constData(), "\r\n"));
        clipboard = QString::fromUtf8(original);
    }
};

Texts texts;

// ---------------------------------------------------------------------------
// The bare side, in a child process: one scenario, printing
// "start <step>" before and "time <step> <seconds>" after each timed step,
// and "peak <step> <kilobytes>" for memory.

void report(const char *what, const std::string &step, double value)
{
    std::printf("%s %s %.6f\n", what, step.c_str(), value);
    std::fflush(stdout);
}

// A step whose counters do not show expected afterwards is reported wrong,
// and gives no figure.
void bareTimed(const std::string &step, BareEdit &bare, const std::function<void()> &work,
               const QString *expected = nullptr)
{
    report("start", step, 0);
    const double seconds = secondsOf(work, &bare);
    const bool wrong =
        expected != nullptr && (bare.lineBreaks != expected->count(QLatin1Char('\n')) ||
                                bare.blanks != expected->count(QLatin1Char(' ')));
    report(wrong ? "wrong" : "time", step, seconds);
}

void bareClean(BareEdit &bare, QLatin1Char character)
{
    // Careless: the whole text read, cleaned and written back in one edit.
    QString text = bare.toPlainText();
    text.remove(character);
    QTextCursor all(bare.document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
}

void bareLoad(BareEdit &bare, const QString &text)
{
    bare.setPlainText(text);
    finish(&bare);
}

void bareKeys(BareEdit &bare)
{
    const auto put = [&bare](int position) {
        QTextCursor cursor(bare.document());
        cursor.setPosition(position);
        bare.setTextCursor(cursor);
        finish(&bare);
    };
    const auto typeX = [&bare] { QTest::keyClick(&bare, Qt::Key_X); };
    const auto takeBack = [&bare] {
        QTest::keyClick(&bare, Qt::Key_Backspace);
        finish(&bare);
    };
    const int end = bare.document()->characterCount() - 1;
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end / 2);
        bareTimed("key_middle", bare, typeX);
        takeBack();
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end);
        QTest::keyClick(&bare, Qt::Key_Home, Qt::ControlModifier);
        finish(&bare);
        bareTimed("key_after_home", bare, typeX);
        takeBack();
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(0);
        QTest::keyClick(&bare, Qt::Key_End, Qt::ControlModifier);
        finish(&bare);
        bareTimed("key_after_end", bare, typeX);
        takeBack();
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end);
        put(0);
        bareTimed("key_after_select_start", bare, typeX);
        takeBack();
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(0);
        put(end);
        bareTimed("key_after_select_end", bare, typeX);
        takeBack();
    }
}

int bareChild(int argc, char **argv, const std::string &scenario)
{
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    texts.build();
    BareEdit bare(*Form1->Memo1);
    bare.CountOnChange();
    finish(&bare);
    // What Qt's editor holds for each text: a line break as LF.
    const auto shown = [](const String &text) {
        return QString::fromUtf8(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    };
    const QString document = shown(texts.original);
    const QString noBlanks = shown(texts.noBlanks);
    const QString joined = shown(texts.joined);
    const QString noLineBreaks = shown(texts.noLineBreaks);
    if (scenario == "paste") {
        auto *data = new QMimeData;
        data->setText(texts.clipboard);
        QApplication::clipboard()->setMimeData(data);
        settle();
        const long base = StatusKilobytes("VmRSS");
        resetPeak();
        bareTimed(
            "paste", bare, [&bare] { QTest::keySequence(&bare, QKeySequence::Paste); }, &document);
        report("peak", "paste", static_cast<double>(StatusKilobytes("VmHWM") - base));
    } else if (scenario == "keys") {
        bareLoad(bare, document);
        bareKeys(bare);
    } else if (scenario == "crlf") {
        bareLoad(bare, document);
        bareTimed(
            "clean_crlf", bare, [&bare] { bareClean(bare, QLatin1Char('\n')); }, &noLineBreaks);
    } else if (scenario == "cleanups") {
        bareLoad(bare, document);
        const auto undo = [&bare] { QTest::keyClick(&bare, Qt::Key_Z, Qt::ControlModifier); };
        const auto redo = [&bare] { QTest::keyClick(&bare, Qt::Key_Y, Qt::ControlModifier); };
        bareTimed(
            "clean_blank", bare, [&bare] { bareClean(bare, QLatin1Char(' ')); }, &noBlanks);
        bareTimed("undo_blank", bare, undo, &document);
        bareTimed("redo_blank", bare, redo, &noBlanks);
        bareTimed(
            "clean_crlf_after_blank", bare, [&bare] { bareClean(bare, QLatin1Char('\n')); },
            &joined);
        bareTimed("undo_crlf", bare, undo, &noBlanks);
        bareTimed("redo_crlf", bare, redo, &joined);
        QTextCursor middle(bare.document());
        middle.setPosition((bare.document()->characterCount() - 1) / 2);
        bare.setTextCursor(middle);
        finish(&bare);
        for (int i = 0; i < scale.repeats(); ++i) {
            bareTimed("key_joined", bare, [&bare] { QTest::keyClick(&bare, Qt::Key_X); });
            QTest::keyClick(&bare, Qt::Key_Backspace);
            finish(&bare);
        }
    } else {
        return 2;
    }
    return 0;
}

// The parent's view of a bare scenario: every step's times, and which were
// capped (the child stopped, or never got that far).
struct BareRun
{
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, double> peakKilobytes;
    std::map<std::string, bool> capped;

    // The bare figure of a step: the median of its times, or its cap.
    double of(const std::string &step) const
    {
        if ((capped.count(step) != 0 && capped.at(step)) || targets.at(step).bare() == 0) {
            return targets.at(step).cap();
        }
        const auto found = seconds.find(step);
        return found == seconds.end() ? std::numeric_limits<double>::quiet_NaN()
                                      : median(found->second);
    }
};

// Runs a bare scenario whose timed steps are steps (in order). Each timed
// step may take its cap; what lies between steps (loading 100 MB into Qt's
// document takes a minute) may take setupSeconds. A step over its cap, and
// every step not reached when the child is stopped, is capped.
BareRun runBare(const std::string &scenario, const std::vector<std::string> &steps)
{
    const double setupSeconds = scale.large() ? 600 : 120;
    BareRun run;
    int out[2];
    if (pipe(out) != 0) {
        return run;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string size = sizeFlag + std::to_string(scale.megabytes);
    std::string which = bareFlag + scenario;
    char *args[] = {const_cast<char *>(self.c_str()), size.data(), which.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration<double>(setupSeconds);
    std::string current;
    std::string pending;
    std::vector<std::string> wrong;
    bool stopped = false;
    for (;;) {
        const auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        pollfd wait{out[0], POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(std::ceil(left * 1000))) == 0) {
            kill(child, SIGKILL);
            stopped = true;
            break;
        }
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            char what[16];
            char step[64];
            double value = 0;
            if (std::sscanf(pending.substr(0, end).c_str(), "%15s %63s %lf", what, step, &value) ==
                3) {
                if (std::strcmp(what, "start") == 0) {
                    current = step;
                    deadline =
                        Clock::now() + std::chrono::duration<double>(targets.at(current).cap());
                } else if (std::strcmp(what, "time") == 0 || std::strcmp(what, "wrong") == 0) {
                    run.seconds[step].push_back(value);
                    if (std::strcmp(what, "wrong") == 0) {
                        wrong.push_back(step);
                    }
                    current.clear();
                    deadline = Clock::now() + std::chrono::duration<double>(setupSeconds);
                } else if (std::strcmp(what, "peak") == 0) {
                    run.peakKilobytes[step] = value;
                }
            }
            pending.erase(0, end + 1);
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const bool failed = !stopped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const std::string &step : steps) {
        if (stopped && (step == current || run.seconds.count(step) == 0)) {
            run.capped[step] = true;
        } else if (failed || run.seconds.count(step) == 0) {
            run.seconds.erase(step); // no figure: counted as missed
        }
    }
    for (const std::string &step : wrong) {
        std::printf("# bare %s: the counters did not show the expected text\n", step.c_str());
        run.seconds.erase(step);
    }
    return run;
}

// ---------------------------------------------------------------------------
// The memo's side, in this process, through Form1.

TMemo *memo()
{
    return Form1->Memo1;
}

// The memo empty and without history, as in a window just opened.
void emptyMemo()
{
    memo()->SetText(String());
    memo()->setUndoRedoEnabled(false);
    memo()->setUndoRedoEnabled(true);
    finish(memo());
}

// The text written as a program would, its undo step dropped (only what
// follows is measured), the caret at position.
void loadMemo(const String &text, qsizetype position)
{
    memo()->SetText(text);
    memo()->setUndoRedoEnabled(false);
    memo()->setUndoRedoEnabled(true);
    memo()->SetSelection(position, position);
    finish(memo());
}

bool countersShow(const String &text)
{
    return Form1->Label2->Caption() == IntToStr(countSymbols(text.constData(), "\r\n")) &&
           Form1->Label4->Caption() == IntToStr(countSymbols(text.constData(), " "));
}

// The memo holds text and both counters show its figures.
bool memoShows(const String &text)
{
    return memo()->Text() == text && countersShow(text);
}

// The same, read from the memo's text alone, against the size, a digest and
// the counts of the expected text taken once: for the checks of a paste and
// an undo, made after the keystrokes that follow them. Reading the expected
// copy as well changes what the caches hold for the step timed next: made
// before the first keystroke, it left that one other caches than the
// keystrokes after it find (after an undo 1.16-1.37 against 1.08-1.11), and
// at the end of a paste's round the next round's floor found the clipboard's
// bytes in the caches and the paste did not (0.88-1.02 against 0.66-0.81).
bool memoShowsAsRemembered(const String &text)
{
    struct Remembered
    {
        qsizetype size;
        std::size_t digest;
        String lineBreaks;
        String blanks;
    };
    static std::map<const char *, Remembered> remembered;
    auto found = remembered.find(text.constData());
    if (found == remembered.end()) {
        found = remembered
                    .emplace(text.constData(),
                             Remembered{text.size(), qHash(QByteArrayView(text), 0),
                                        IntToStr(countSymbols(text.constData(), "\r\n")),
                                        IntToStr(countSymbols(text.constData(), " "))})
                    .first;
    }
    const Remembered &expected = found->second;
    const String shown = memo()->Text();
    return shown.size() == expected.size && qHash(QByteArrayView(shown), 0) == expected.digest &&
           Form1->Label2->Caption() == expected.lineBreaks &&
           Form1->Label4->Caption() == expected.blanks;
}

double memoTimed(const std::function<void()> &step)
{
    return secondsOf(step, memo());
}

void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(memo(), static_cast<Qt::Key>(key), modifiers);
}

// Peak memory of the memo's scenarios over the empty window, kilobytes.
std::map<std::string, double> memoPeaks;

// Runs a memo scenario from the empty memo, recording its peak on top of it.
void withPeak(const std::string &scenario, const std::function<void()> &work)
{
    emptyMemo();
    const long base = StatusKilobytes("VmRSS");
    resetPeak();
    work();
    memoPeaks[scenario] = static_cast<double>(StatusKilobytes("VmHWM") - base);
}

// ---------------------------------------------------------------------------
// The floors, measured in the same run on the same bytes, next to each step:
// what no memo can do without, so that a figure holds on any machine.

double secondsOfWork(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// F: the two counting passes the window's handler makes over the text.
double countingFloor(const String &text)
{
    return secondsOfWork([&text] {
        benchmark::DoNotOptimize(countSymbols(text.constData(), "\r\n"));
        benchmark::DoNotOptimize(countSymbols(text.constData(), " "));
    });
}

// The library's own clean-up of the same text, alone, and one copy of its
// result into a buffer like the memo's: the library keeps its result in a
// buffer of its own, which whoever keeps the result must copy. The copy
// includes finding the result's end, which the library does not hand back
// (the memo pays that pass too); the buffer is freed outside the timing, as
// the memo keeps the copy it made.
double deleteFloor(const String &text, const char *pattern)
{
    const char *result = nullptr;
    const double cleaning = secondsOfWork([&] { result = delSymbols(text.constData(), pattern); });
    String copy;
    const double copying = secondsOfWork([&] {
        const std::size_t size = std::strlen(result);
        copy = MemoStore::Buffer(qsizetype(size));
        std::memcpy(copy.data(), result, size);
        benchmark::DoNotOptimize(copy.data());
    });
    return cleaning + copying;
}

// A step's times and, for each, its floor measured next to it (half before,
// half after, in turn): the figure is the median of the ratios.
struct Timings
{
    std::vector<double> seconds;
    std::vector<double> floors;
    bool right = true;

    void add(double cost, double floor)
    {
        seconds.push_back(cost);
        floors.push_back(floor);
    }
};

std::map<std::string, Timings> timings;

// Times step against floor, the floor taken before the step on a figure's
// even calls and after it on its odd ones: counted for each figure, as steps
// timed in pairs (Ctrl+Home, then the key after it) would otherwise always
// find their floor on the same side.
void timeAgainst(const std::string &name, const std::function<void()> &step,
                 const std::function<double()> &floor)
{
    static std::map<std::string, int> calls;
    const bool floorFirst = calls[name]++ % 2 == 0;
    const double before = floorFirst ? floor() : 0;
    const double cost = memoTimed(step);
    const double after = floorFirst ? 0 : floor();
    timings[name].add(cost, floorFirst ? before : after);
}

// Each figure: its target over its floor, and what the floor is.
struct FloorTarget
{
    double target;
    const char *floor;
};

const std::map<std::string, FloorTarget> floorTargets = {
    {"paste", {1.0, "the clipboard's transfer + 10 F"}},
    {"key_after_paste", {1.2, "the keystrokes after it"}},
    {"paste_x11_utf8_string", {1.0, "xclip to xclip + 10 F"}},
    {"paste_x11_charset_utf8", {1.0, "xclip to xclip + 10 F"}},
    {"key_after_undo", {1.2, "the keystrokes after it"}},
    {"key_middle", {1.5, "F + the key on 64 KB"}},
    {"key_joined", {1.5, "F + the key on 64 KB"}},
    {"key_after_home", {1.15, "F + the key on 64 KB"}},
    {"key_after_end", {1.15, "F + the key on 64 KB"}},
    {"key_after_select_start", {1.15, "F + the key on 64 KB"}},
    {"key_after_select_end", {1.15, "F + the key on 64 KB"}},
    {"key_home", {1.15, "F + the key on 64 KB"}},
    {"key_end", {1.15, "F + the key on 64 KB"}},
    {"clean_blank", {1.0, "delSymbols + a copy + 3 F + the click on 64 KB"}},
    {"clean_crlf", {1.0, "delSymbols + a copy + 3 F + the click on 64 KB"}},
    {"clean_crlf_after_blank", {1.0, "delSymbols + a copy + 3 F + the click on 64 KB"}},
    {"undo_blank", {4.0, "F"}},
    {"redo_blank", {4.0, "F"}},
    {"undo_crlf", {4.0, "F"}},
    {"redo_crlf", {4.0, "F"}},
};

void recordFigures()
{
    for (const auto &[step, times] : timings) {
        const FloorTarget &target = floorTargets.at(step);
        std::vector<double> ratios;
        for (std::size_t i = 0; i < times.seconds.size(); ++i) {
            ratios.push_back(times.seconds[i] / times.floors[i]);
        }
        double ratio = median(ratios);
        if (!times.right || !std::isfinite(ratio)) {
            std::printf("# %s: the memo did not end as expected\n", figureName(step).c_str());
            ratio = std::numeric_limits<double>::infinity();
        }
        std::printf("# %s: memo %.1f ms, floor (%s) %.1f ms, ratio %.3f\n",
                    figureName(step).c_str(), median(times.seconds) * 1e3, target.floor,
                    median(times.floors) * 1e3, ratio);
        recordFigure(figureName(step), ratio, target.target);
    }
}

// The clipboard holds the text as UTF-8 bytes, as the memo's own copy and
// other Qt programs offer it; reading them back in this process is the
// transfer.
void putClipboard()
{
    auto *data = new QMimeData;
    data->setData(QStringLiteral("text/plain;charset=utf-8"), texts.original);
    QApplication::clipboard()->setMimeData(data);
    settle();
}

double transferFloor()
{
    return secondsOfWork([] {
        const QMimeData *data = QApplication::clipboard()->mimeData();
        benchmark::DoNotOptimize(data->data(QStringLiteral("text/plain;charset=utf-8")).size());
    });
}

// A typed character at the caret, timed, and taken back outside the timing.
// The counters are checked against what they showed before it (an "x" adds
// neither a line break nor a blank), not counted again: two more passes over
// the text before each of the keystrokes after the first would leave them
// caches the first one does not find.
double typeAndTakeBack(bool &right, qsizetype size)
{
    const String lineBreaks = Form1->Label2->Caption();
    const String blanks = Form1->Label4->Caption();
    const double seconds = memoTimed([] { key(Qt::Key_X); });
    right = right && memo()->Text().size() == size + 1 && Form1->Label2->Caption() == lineBreaks &&
            Form1->Label4->Caption() == blanks;
    key(Qt::Key_Backspace);
    finish(memo());
    return seconds;
}

// The first keystroke after a step against the ones after it, in the same
// place and on the same text.
void firstKeystroke(const std::string &name, qsizetype size)
{
    Timings &figure = timings[name];
    std::vector<double> next;
    // The step's own counters read the text last; the floor the bench may
    // have taken since (copies of the text counted) has pushed it out of the
    // caches, where the keystrokes after the first find it (each follows a
    // Backspace's counting). Read once here, the first finds
    // the text as the step left it: at 10 MB, which the caches of a large
    // processor hold, the figure was 1.12-1.18 without this and 1.03-1.07
    // with it (after an undo; after a paste 1.09-1.13 and 1.05-1.07).
    benchmark::DoNotOptimize(countingFloor(memo()->Text()));
    const double first = typeAndTakeBack(figure.right, size);
    for (int i = 0; i < 3; ++i) {
        next.push_back(typeAndTakeBack(figure.right, size));
    }
    figure.add(first, median(next));
}

void paste(benchmark::State &state)
{
    while (state.KeepRunning()) {
        for (int i = 0; i < scale.repeats(); ++i) {
            putClipboard();
            withPeak("paste", [&] {
                timeAgainst(
                    "paste", [] { QTest::keySequence(memo(), QKeySequence::Paste); },
                    [] { return transferFloor() + 10 * countingFloor(texts.original); });
                // Typing right after it joins its undo step; the text is
                // checked after the keystrokes (each taken back).
                firstKeystroke("key_after_paste", texts.original.size());
                timings["paste"].right =
                    timings["paste"].right && memoShowsAsRemembered(texts.original);
            });
        }
        state.SetIterationTime(median(timings["paste"].seconds));
    }
    QApplication::clipboard()->clear();
}

// What a keystroke costs whatever the text's size (the key's event, the
// layout and paint of the lines in view): the same keys on a small text
// with the same words, whose medians go into the keystrokes' floors.
std::map<std::string, double> smallKeystroke;

// The keystrokes of the figures on text: each step's time goes to record.
void typeAround(const String &text,
                const std::function<void(const char *, const std::function<void()> &)> &record)
{
    loadMemo(text, 0);
    const qsizetype end = memo()->Length();
    const auto put = [](qsizetype position) {
        memo()->SetSelection(position, position);
        finish(memo());
    };
    const auto typeX = [] { key(Qt::Key_X); };
    // Each typed character is taken back outside the timing, and the text
    // checked, so every keystroke starts from the same text.
    const auto takeBack = [&text](const char *step, qsizetype at) {
        Timings &figure = timings[step];
        figure.right = figure.right && memo()->CaretPosition() == at + 1 &&
                       memo()->Text().size() == text.size() + 1 && countersShow(memo()->Text());
        key(Qt::Key_Backspace);
        finish(memo());
    };
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end / 2);
        record("key_middle", typeX);
        takeBack("key_middle", end / 2);
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end);
        record("key_home", [] { key(Qt::Key_Home, Qt::ControlModifier); });
        timings["key_home"].right = timings["key_home"].right && memo()->CaretPosition() == 0;
        record("key_after_home", typeX);
        takeBack("key_after_home", 0);
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(0);
        record("key_end", [] { key(Qt::Key_End, Qt::ControlModifier); });
        timings["key_end"].right = timings["key_end"].right && memo()->CaretPosition() == end;
        record("key_after_end", typeX);
        takeBack("key_after_end", end);
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(end);
        put(0);
        record("key_after_select_start", typeX);
        takeBack("key_after_select_start", 0);
    }
    for (int i = 0; i < scale.repeats(); ++i) {
        put(0);
        put(end);
        record("key_after_select_end", typeX);
        takeBack("key_after_select_end", end);
    }
}

// The first 64 KB of text, cut at a line break.
String smallPart(const String &text)
{
    const qsizetype cut = text.lastIndexOf("\r\n", 64 * 1024);
    return cut > 0 ? text.left(cut) : text.left(64 * 1024);
}

// Untimed before each step on a small text that goes into a floor: the
// caches as a step on the whole text leaves them. The step's counting passes
// stream the whole text through the caches, so its other work (the key's
// event, the labels, the layout and paint of the lines in view) finds its own
// data gone from the nearer ones; timed on a small text alone, that work
// would find it all there, a state no step at scale runs in.
void streamThroughCaches(const String &text)
{
    countingFloor(text);
}

// The floor of a keystroke on text: F, and what the same key costs on a
// small text.
std::function<double()> keystrokeFloor(const std::string &step)
{
    return [step] { return countingFloor(memo()->Text()) + smallKeystroke[step]; };
}

void keys(benchmark::State &state)
{
    while (state.KeepRunning()) {
        const String small = smallPart(texts.original);
        std::map<std::string, std::vector<double>> smallTimes;
        for (int round = 0; round < 3; ++round) {
            typeAround(small, [&](const char *step, const std::function<void()> &work) {
                streamThroughCaches(texts.original);
                smallTimes[step].push_back(memoTimed(work));
            });
        }
        for (const auto &[step, times] : smallTimes) {
            smallKeystroke[step] = median(times);
        }
        withPeak("keys", [&] {
            typeAround(texts.original, [](const char *step, const std::function<void()> &work) {
                timeAgainst(step, work, keystrokeFloor(step));
            });
        });
        timings["key_middle"].right = timings["key_middle"].right && memoShows(texts.original);
        state.SetIterationTime(median(timings["key_middle"].seconds));
    }
}

// What a clean-up costs whatever the text's size (the click, the counters'
// labels, the lines in view laid out and painted): the same click on the
// first 64 KB of the same text, a median of 7, in the clean-ups' floors as
// the same key on a small text is in the keystrokes', each after the whole
// text went through the caches.
double smallClick(const String &text, TButton *button)
{
    const String small = smallPart(text);
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        loadMemo(small, 0);
        streamThroughCaches(text);
        times.push_back(memoTimed([button] { button->click(); }));
    }
    return median(times);
}

void cleanCrlf(benchmark::State &state)
{
    while (state.KeepRunning()) {
        const double fixed = smallClick(texts.original, Form1->Button3);
        for (int i = 0; i < scale.repeats(); ++i) {
            withPeak("crlf", [&] {
                loadMemo(texts.original, 0);
                timeAgainst(
                    "clean_crlf", [] { Form1->Button3->click(); },
                    [fixed] {
                        return deleteFloor(texts.original, "\r\n") +
                               3 * countingFloor(texts.original) + fixed;
                    });
            });
            timings["clean_crlf"].right =
                timings["clean_crlf"].right && memoShows(texts.noLineBreaks);
        }
        state.SetIterationTime(median(timings["clean_crlf"].seconds));
    }
}

// Both clean-ups one after the other, each taken back and done again, then
// keystrokes in the one paragraph they leave, and the first keystroke after
// an undo.
void cleanups(benchmark::State &state)
{
    const auto step = [](const char *name, const std::function<void()> &work,
                         const std::function<double()> &floor, const String &expected) {
        timeAgainst(name, work, floor);
        timings[name].right = timings[name].right && memoShows(expected);
    };
    const auto click = [](TButton *button) { return [button] { button->click(); }; };
    const auto undo = [] { key(Qt::Key_Z, Qt::ControlModifier); };
    const auto redo = [] { key(Qt::Key_Y, Qt::ControlModifier); };
    const auto counting = [](const String &text) {
        return [&text] { return countingFloor(text); };
    };
    const auto cleaning = [](const String &text, const char *pattern, double fixed) {
        return [&text, pattern, fixed] {
            return deleteFloor(text, pattern) + 3 * countingFloor(text) + fixed;
        };
    };
    while (state.KeepRunning()) {
        // The keystroke in the middle of a small joined text, for its floor.
        std::vector<double> small;
        loadMemo(smallPart(texts.joined), 0);
        for (int i = 0; i < 7; ++i) {
            memo()->SetSelection(memo()->Length() / 2, memo()->Length() / 2);
            finish(memo());
            streamThroughCaches(texts.joined);
            small.push_back(memoTimed([] { key(Qt::Key_X); }));
            key(Qt::Key_Backspace);
            finish(memo());
        }
        smallKeystroke["key_joined"] = median(small);
        const double blankClick = smallClick(texts.original, Form1->Button2);
        const double crlfClick = smallClick(texts.noBlanks, Form1->Button3);
        for (int i = 0; i < scale.repeats(); ++i) {
            withPeak("cleanups", [&] {
                loadMemo(texts.original, 0);
                step("clean_blank", click(Form1->Button2),
                     cleaning(texts.original, " ", blankClick), texts.noBlanks);
                step("undo_blank", undo, counting(texts.original), texts.original);
                step("redo_blank", redo, counting(texts.noBlanks), texts.noBlanks);
                step("clean_crlf_after_blank", click(Form1->Button3),
                     cleaning(texts.noBlanks, "\r\n", crlfClick), texts.joined);
                step("undo_crlf", undo, counting(texts.noBlanks), texts.noBlanks);
                step("redo_crlf", redo, counting(texts.joined), texts.joined);
                const qsizetype middle = memo()->Length() / 2;
                memo()->SetSelection(middle, middle);
                finish(memo());
                timeAgainst(
                    "key_joined", [] { key(Qt::Key_X); }, keystrokeFloor("key_joined"));
                Timings &joined = timings["key_joined"];
                joined.right = joined.right && memo()->Text().size() == texts.joined.size() + 1 &&
                               countersShow(memo()->Text());
                key(Qt::Key_Backspace);
                finish(memo());
                // Back to the text without blanks (the typing taken back too),
                // and typing in its middle.
                for (int k = 0; k < 3; ++k) {
                    undo();
                    finish(memo());
                }
                const qsizetype half = memo()->Length() / 2;
                memo()->SetSelection(half, half);
                finish(memo());
                firstKeystroke("key_after_undo", texts.noBlanks.size());
                Timings &afterUndo = timings["key_after_undo"];
                afterUndo.right = afterUndo.right && memoShowsAsRemembered(texts.noBlanks);
            });
        }
        state.SetIterationTime(median(timings["clean_blank"].seconds));
    }
}

// ---------------------------------------------------------------------------
// The wrap of the joined paragraph (64 M characters at 100 MB): the first
// jump to its far end after it changed finds the line starts from the last
// ones the change left standing, the later ones only a block's worth.
// Absolute targets, linear below 100 MB for the first (the wrap walks the
// paragraph), a frame for the later ones.

void joinedJumps(benchmark::State &state)
{
    while (state.KeepRunning()) {
        std::vector<double> written;
        std::vector<double> first;
        std::vector<double> later;
        std::vector<double> keyAtEnd;
        bool right = true;
        qsizetype end = 0;
        for (int i = 0; i < scale.repeats(); ++i) {
            // Written whole, as the clean-up writes it: no line start of it
            // is known yet.
            loadMemo(texts.noBlanks, 0);
            loadMemo(texts.joined, 0);
            end = memo()->Length();
            written.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
            right = right && memo()->CaretPosition() == end;
        }
        for (int i = 0; i < scale.repeats(); ++i) {
            // A change at the start, taken back: the re-wrap meets the old
            // lines again, or leaves the rest to be found at the jump.
            memo()->SetSelection(1, 1);
            finish(memo());
            key(Qt::Key_X);
            key(Qt::Key_Backspace);
            finish(memo());
            first.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
            right = right && memo()->CaretPosition() == end;
            memoTimed([] { key(Qt::Key_Home, Qt::ControlModifier); });
            later.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
            keyAtEnd.push_back(memoTimed([] { key(Qt::Key_X); }));
            key(Qt::Key_Backspace);
            finish(memo());
            right = right && memo()->Text() == texts.joined;
        }
        const auto put = [right](const char *step, const std::vector<double> &times,
                                 double target) {
            std::printf("# %s: %.1f ms%s\n", figureName(step).c_str(), median(times) * 1e3,
                        right ? "" : " (the memo did not end as expected)");
            recordFigure(figureName(step), right ? median(times) : 1e9, target);
        };
        put("jump_joined_written", written, scale.linear(0.5));
        put("jump_joined_first", first, scale.linear(0.5));
        put("jump_joined_later", later, 0.016);
        put("key_joined_end", keyAtEnd, 0.016);
        // The paragraph the line-break clean-up alone leaves: prose, its
        // blanks kept, one paragraph of the whole text. Its target is set at
        // 100 MB; below it the first jump is for reference.
        std::vector<double> prose;
        std::vector<double> proseLater;
        bool proseRight = true;
        for (int i = 0; i < scale.repeats(); ++i) {
            loadMemo(texts.original, 0);
            loadMemo(texts.noLineBreaks, 0);
            const qsizetype proseEnd = memo()->Length();
            prose.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
            proseRight = proseRight && memo()->CaretPosition() == proseEnd;
            memoTimed([] { key(Qt::Key_Home, Qt::ControlModifier); });
            proseLater.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
            proseRight = proseRight && memo()->CaretPosition() == proseEnd;
        }
        const auto putProse = [proseRight](const char *step, const std::vector<double> &times,
                                           double target, bool reference) {
            std::printf("# %s: %.1f ms%s\n", figureName(step).c_str(), median(times) * 1e3,
                        proseRight ? "" : " (the memo did not end as expected)");
            const double seconds = proseRight ? median(times) : 1e9;
            if (reference) {
                recordReference(figureName(step), seconds);
            } else {
                recordFigure(figureName(step), seconds, target);
            }
        };
        putProse("jump_prose_written", prose, 0.5, !scale.large());
        putProse("jump_prose_later", proseLater, 0.016, false);
        // Text of other scripts, of the same size, its line breaks removed
        // and written whole after the text with them, each one paragraph:
        // Chinese and Japanese (ideographs, kana and punctuation; at 100 MB
        // some 35 M characters), Korean (Hangul words and single blanks,
        // some 42 M), and right to left Hebrew, and Arabic words drawn
        // Zipf-like from a vocabulary.
        const auto farJumps = [](const std::string &generated, const char *written,
                                 const char *later) {
            const String broken = String(generated.data(), qsizetype(generated.size()));
            const String paragraph = String(delSymbols(broken.constData(), "\r\n"));
            std::vector<double> first;
            std::vector<double> again;
            bool right = true;
            for (int i = 0; i < scale.repeats(); ++i) {
                loadMemo(broken, 0);
                loadMemo(paragraph, 0);
                const qsizetype end = memo()->Length();
                first.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
                right = right && memo()->CaretPosition() == end;
                memoTimed([] { key(Qt::Key_Home, Qt::ControlModifier); });
                again.push_back(memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
                right = right && memo()->CaretPosition() == end;
            }
            for (const auto &[step, times] :
                 {std::pair{written, &first}, std::pair{later, &again}}) {
                std::printf("# %s: %.1f ms%s\n", figureName(step).c_str(), median(*times) * 1e3,
                            right ? "" : " (the memo did not end as expected)");
                const double seconds = right ? median(*times) : 1e9;
                if (times == &first && !scale.large()) {
                    recordReference(figureName(step), seconds);
                } else {
                    recordFigure(figureName(step), seconds, times == &first ? 0.5 : 0.016);
                }
            }
        };
        farJumps(benchCjkText(scale.bytes()), "jump_cjk_written", "jump_cjk_later");
        farJumps(benchKoreanText(scale.bytes()), "jump_korean_written", "jump_korean_later");
        farJumps(hebrewText(scale.bytes()), "jump_hebrew_written", "jump_hebrew_later");
        farJumps(arabicText(scale.bytes()), "jump_arabic_written", "jump_arabic_later");
        loadMemo(texts.original, 0);
        state.SetIterationTime(median(first));
    }
}

// A whole session as a user has it: paste, both clean-ups, undo, redo,
// typing; its peak is the figure scale_session_peak.
void session(benchmark::State &state)
{
    while (state.KeepRunning()) {
        putClipboard();
        withPeak("session", [] {
            QTest::keySequence(memo(), QKeySequence::Paste);
            finish(memo());
            Form1->Button2->click();
            finish(memo());
            Form1->Button3->click();
            finish(memo());
            key(Qt::Key_Z, Qt::ControlModifier);
            finish(memo());
            key(Qt::Key_Y, Qt::ControlModifier);
            finish(memo());
            for (int i = 0; i < 3; ++i) {
                key(Qt::Key_X);
                finish(memo());
            }
        });
        QApplication::clipboard()->clear();
        state.SetIterationTime(1e-9);
    }
    // Done again, the joining leaves the caret at the start, as it did.
    if (!memoShows("xxx" + texts.joined)) {
        memoPeaks["session"] = std::numeric_limits<double>::infinity();
    }
}

void peak(benchmark::State &state)
{
    while (state.KeepRunning()) {
        state.SetIterationTime(1e-9);
    }
    double worst = 0;
    const double bytes = static_cast<double>(scale.bytes());
    for (const auto &[scenario, kilobytes] : memoPeaks) {
        const double perByte = kilobytes * 1024 / bytes;
        state.counters[scenario + "_B_per_B"] = perByte;
        std::printf("# peak over the empty window, %s: %.0f MB, %.2f B/B\n", scenario.c_str(),
                    kilobytes / 1024, perByte);
        if (scenario != "bare_paste") {
            worst = std::max(worst, perByte);
        }
    }
    const auto found = memoPeaks.find("session");
    recordFigure(figureName("session_peak"),
                 found == memoPeaks.end() ? std::numeric_limits<double>::infinity()
                                          : found->second * 1024 / bytes,
                 4.0);
    recordFigure(figureName("peak"), worst, 4.0);
    recordFigures();
}

// ---------------------------------------------------------------------------
// Through X, asked for with --through-x on a display (scripts/with-window.sh
// gives one): a paste of the text another X program owns, offered as xclip
// offers it, against the transfer of the same bytes to another such program
// (xclip reading it into /dev/null) + 10 F, measured next to it.

const char *const throughXFlag = "--through-x";
bool throughX = false;

// Runs a program, its output thrown away; its pid, or -1.
pid_t spawnQuiet(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

bool runQuiet(const std::vector<std::string> &arguments)
{
    const pid_t child = spawnQuiet(arguments);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A text as an X program offers it: the bytes in a file for xclip, under one
// target, and what the memo holds after pasting them.
struct XOffer
{
    std::string step;
    std::string target;
    std::string file;
};

// xclip owning the clipboard with the file's bytes under the target, in the
// foreground so that it can be stopped; its pid once the offer is seen.
pid_t offerThroughX(const XOffer &offer)
{
    const pid_t owner = spawnQuiet(
        {"xclip", "-quiet", "-selection", "clipboard", "-target", offer.target, "-i", offer.file});
    for (int i = 0; owner > 0 && i < 500; ++i) {
        if (runQuiet({"sh", "-c",
                      "xclip -selection clipboard -o -target TARGETS | grep -qxF \"$0\"",
                      offer.target})) {
            settle();
            return owner;
        }
        usleep(10000);
    }
    return -1;
}

void stopOwner(pid_t owner)
{
    if (owner > 0) {
        kill(owner, SIGTERM);
        waitpid(owner, nullptr, 0);
    }
    settle();
}

double xTransferFloor(const XOffer &offer)
{
    return secondsOfWork([&offer] {
        runQuiet({"xclip", "-selection", "clipboard", "-target", offer.target, "-o"});
    });
}

void pasteThroughX(benchmark::State &state)
{
    const std::string folder = std::filesystem::temp_directory_path() / "bench_memo_scale_x";
    std::filesystem::create_directories(folder);
    const auto write = [&folder](const std::string &name, const String &bytes) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    };
    // As the memo writes a line break, and as most X programs do.
    const std::string crlf = write("crlf.txt", texts.original);
    const std::string lf = write("lf.txt", String(texts.original).replace("\r\n", "\n"));
    const std::vector<XOffer> offers = {
        {"paste_x11_utf8_string", "UTF8_STRING", crlf},
        {"paste_x11_utf8_string_lf", "UTF8_STRING", lf},
        {"paste_x11_charset_utf8", "text/plain;charset=utf-8", crlf},
    };
    while (state.KeepRunning()) {
        for (const XOffer &offer : offers) {
            // More than the other figures take: the transfer between two
            // processes varies the most on a loaded machine.
            for (int i = 0; i < scale.repeats() + 4; ++i) {
                emptyMemo();
                const pid_t owner = offerThroughX(offer);
                Timings &figure = timings[offer.step];
                figure.right = figure.right && owner > 0;
                timeAgainst(
                    offer.step, [] { QTest::keySequence(memo(), QKeySequence::Paste); },
                    [&offer] {
                        return xTransferFloor(offer) + 10 * countingFloor(texts.original);
                    });
                figure.right = figure.right && memoShows(texts.original);
                stopOwner(owner);
            }
        }
        state.SetIterationTime(median(timings[offers.front().step].seconds));
    }
    emptyMemo();
    std::filesystem::remove_all(folder);
}

void xFigures(benchmark::State &state)
{
    while (state.KeepRunning()) {
        state.SetIterationTime(1e-9);
    }
    // LF alone: every line break rewritten on the way in, a step no floor
    // here holds, so shown for reference.
    const auto lf = timings.find("paste_x11_utf8_string_lf");
    if (lf != timings.end()) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < lf->second.seconds.size(); ++i) {
            ratios.push_back(lf->second.seconds[i] / lf->second.floors[i]);
        }
        const double ratio =
            lf->second.right ? median(ratios) : std::numeric_limits<double>::infinity();
        std::printf("# %s: memo %.1f ms, floor (xclip to xclip + 10 F) %.1f ms, ratio %.3f\n",
                    figureName(lf->first).c_str(), median(lf->second.seconds) * 1e3,
                    median(lf->second.floors) * 1e3, ratio);
        recordReference(figureName(lf->first), ratio);
        timings.erase(lf);
    }
    recordFigures();
}

// The bare editor, asked for with --with-bare: each of its steps as a
// reference against the memo's, which it trails by far.
void bareReferences(benchmark::State &state)
{
    while (state.KeepRunning()) {
        state.SetIterationTime(1e-9);
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> scenarios = {
        {"paste", {"paste"}},
        {"keys",
         {"key_middle", "key_after_home", "key_after_end", "key_after_select_start",
          "key_after_select_end"}},
        {"crlf", {"clean_crlf"}},
        {"cleanups",
         {"clean_blank", "undo_blank", "redo_blank", "clean_crlf_after_blank", "undo_crlf",
          "redo_crlf", "key_joined"}}};
    for (const auto &[scenario, steps] : scenarios) {
        const BareRun bare = runBare(scenario, steps);
        for (const std::string &step : steps) {
            const double base = bare.of(step);
            const double memo = median(timings[step].seconds);
            std::printf("# %s: memo %.1f ms, bare %s%.1f ms\n", figureName(step).c_str(),
                        memo * 1e3, bare.capped.count(step) != 0 ? ">= " : "", base * 1e3);
            recordReference(figureName(step) + "_over_bare", memo / base);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string bareScenario;
    // Our own flags go before Google Benchmark sees the command line.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], throughXFlag) == 0) {
            throughX = true;
        } else if (std::strncmp(argv[i], sizeFlag, std::strlen(sizeFlag)) == 0) {
            scale.megabytes = std::strtoul(argv[i] + std::strlen(sizeFlag), nullptr, 10);
        } else if (std::strcmp(argv[i], withBareFlag) == 0) {
            withBare = true;
        } else if (std::strncmp(argv[i], bareFlag, std::strlen(bareFlag)) == 0) {
            bareScenario = argv[i] + std::strlen(bareFlag);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // The figures are measured offscreen, whatever display there is, but for
    // those through X.
    if (!throughX) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (scale.megabytes == 0) {
        std::fprintf(stderr, "--megabytes= takes a whole number of megabytes\n");
        return 2;
    }
    if (!bareScenario.empty()) {
        return bareChild(argc, argv, bareScenario);
    }
    TApplication application(argc, argv);
    application.Initialize();
    application.CreateForm(Form1);
    Form1->show();
    Form1->Memo1->setFocus();
    settle();
    texts.build();

    const std::string size = "_" + std::to_string(scale.megabytes) + "mb";
    // In this order: the peak figure takes every scenario's peak, the bare
    // references the memo's times.
    std::vector<std::pair<std::string, void (*)(benchmark::State &)>> runs = {
        {"scale_paste", paste},
        {"scale_keys", keys},
        {"scale_clean_crlf", cleanCrlf},
        {"scale_cleanups", cleanups},
        {"scale_session", session},
        {"scale_peak", peak},
        {"scale_joined_jumps", joinedJumps}};
    if (withBare) {
        runs.emplace_back("scale_bare", bareReferences);
    }
    if (throughX) {
        runs = {{"scale_paste_x11", pasteThroughX}, {"scale_x11_figures", xFigures}};
    }
    for (const auto &[name, run] : runs) {
        benchmark::RegisterBenchmark((name + size).c_str(), run)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return runBenchmarks(argc, argv);
}
