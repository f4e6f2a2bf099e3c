// The memo's figures at scale: paste, clean-ups, their undo and redo,
// keystrokes and peak memory at 10 MB (default) or 100 MB (--megabytes=100)
// of mixed text, through the real window (Form1, its handlers and counters),
// each against a careless bare QPlainTextEdit doing the same in the same run.
//
// What makes it hard: at 100 MB the bare editor takes minutes a step and
// never ends some (a joined paragraph's layout), so every bare step runs in a
// child process that is killed at a cap; a capped step counts as taking the
// cap, a lower bound of its time. And the memo is reached only through its
// engine-neutral members (Text, SetText, Length, SetSelection, keys to the
// memo widget), so the same figures judge whatever engine is behind it.
#include "BareEdit.h"
#include "BenchText.h"
#include "Figures.h"
#include "support/ProcessStatus.h"
#include "Qarvo.h"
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
    // Keystrokes timed per figure: the median of 7, of 3 at 100 MB where
    // today's memo takes seconds a keystroke in a joined paragraph.
    int repeats() const { return large() ? 3 : 7; }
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
        const std::string generated = benchTextWithLongParagraphs(scale.bytes());
        original = String(generated.data(), static_cast<qsizetype>(generated.size()));
        noBlanks = String(delSymbols(original.constData(), " "));
        noLineBreaks = String(delSymbols(original.constData(), "\r\n"));
        joined = String(delSymbols(noBlanks.constData(), "\r\n"));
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

// Records step's figure: the memo's time over the bare one. A memo that did
// not end as expected, or a bare step with no figure, counts as missed.
void figure(benchmark::State &state, const std::string &step,
            const std::vector<double> &memoSeconds, const BareRun &bare, bool right)
{
    const Target &target = targets.at(step);
    const double cost = median(memoSeconds);
    const std::string against = target.baseline != nullptr ? target.baseline : step;
    const double base = bare.of(against);
    const bool capped = bare.capped.count(against) != 0;
    double ratio = cost / base;
    if (!right || !std::isfinite(ratio)) {
        ratio = std::numeric_limits<double>::infinity();
        state.SkipWithError(
            ("the memo did not end as expected, or no bare figure: " + step).c_str());
    }
    state.counters[step + "_ms"] = cost * 1e3;
    state.counters[step + "_bare_ms"] = base * 1e3;
    state.counters[step + "_bare_capped"] = capped ? 1 : 0;
    const auto measured = bare.seconds.find(against);
    char bareTime[96];
    if (capped) {
        std::snprintf(bareTime, sizeof bareTime, "stopped at its cap, >= %.1f ms", base * 1e3);
    } else if (measured != bare.seconds.end()) {
        std::snprintf(bareTime, sizeof bareTime, "%.1f ms%s", median(measured->second) * 1e3,
                      targets.at(against).bare() == 0 ? ", held against its cap" : "");
    } else {
        std::snprintf(bareTime, sizeof bareTime, "no figure");
    }
    std::printf("# %s: memo %.1f ms, bare %s %s, ratio %.4f, absolute target %.1f ms\n",
                figureName(step).c_str(), cost * 1e3, against.c_str(), bareTime, ratio,
                target.absolute() * 1e3);
    recordFigure(figureName(step), ratio, target.ratio());
}

void putClipboard()
{
    auto *data = new QMimeData;
    data->setText(texts.clipboard);
    QApplication::clipboard()->setMimeData(data);
    settle();
}

void paste(benchmark::State &state)
{
    const BareRun bare = runBare("paste", {"paste"});
    double seconds = 0;
    bool right = false;
    while (state.KeepRunning()) {
        putClipboard();
        withPeak("paste", [&] {
            seconds = memoTimed([] { QTest::keySequence(memo(), QKeySequence::Paste); });
        });
        right = memoShows(texts.original);
        state.SetIterationTime(seconds);
    }
    QApplication::clipboard()->clear();
    figure(state, "paste", {seconds}, bare, right);
    // Memory: the worst scenario of the memo against the bare paste.
    const auto peak = bare.peakKilobytes.find("paste");
    if (peak != bare.peakKilobytes.end()) {
        memoPeaks["bare_paste"] = peak->second;
    }
}

void keys(benchmark::State &state)
{
    const BareRun bare = runBare("keys", {"key_middle", "key_after_home", "key_after_end",
                                          "key_after_select_start", "key_after_select_end"});
    std::map<std::string, std::vector<double>> seconds;
    bool right = true;
    while (state.KeepRunning()) {
        withPeak("keys", [&] {
            loadMemo(texts.original, 0);
            const qsizetype end = memo()->Length();
            const auto put = [](qsizetype position) {
                memo()->SetSelection(position, position);
                finish(memo());
            };
            const auto typeX = [] { key(Qt::Key_X); };
            // Each typed character is taken back outside the timing, and the
            // text checked, so every keystroke starts from the same text.
            const auto takeBack = [&right](const char *step, qsizetype at) {
                right = right && memo()->CaretPosition() == at + 1 &&
                        memo()->Text().size() == texts.original.size() + 1 &&
                        countersShow(memo()->Text());
                if (!right) {
                    std::printf("# %s: the keystroke did not end as expected\n", step);
                }
                key(Qt::Key_Backspace);
                finish(memo());
            };
            for (int i = 0; i < scale.repeats(); ++i) {
                put(end / 2);
                seconds["key_middle"].push_back(memoTimed(typeX));
                takeBack("key_middle", end / 2);
            }
            for (int i = 0; i < scale.repeats(); ++i) {
                put(end);
                seconds["key_home"].push_back(
                    memoTimed([] { key(Qt::Key_Home, Qt::ControlModifier); }));
                right = right && memo()->CaretPosition() == 0;
                seconds["key_after_home"].push_back(memoTimed(typeX));
                takeBack("key_after_home", 0);
            }
            for (int i = 0; i < scale.repeats(); ++i) {
                put(0);
                seconds["key_end"].push_back(
                    memoTimed([] { key(Qt::Key_End, Qt::ControlModifier); }));
                right = right && memo()->CaretPosition() == end;
                seconds["key_after_end"].push_back(memoTimed(typeX));
                takeBack("key_after_end", end);
            }
            for (int i = 0; i < scale.repeats(); ++i) {
                put(end);
                put(0);
                seconds["key_after_select_start"].push_back(memoTimed(typeX));
                takeBack("key_after_select_start", 0);
            }
            for (int i = 0; i < scale.repeats(); ++i) {
                put(0);
                put(end);
                seconds["key_after_select_end"].push_back(memoTimed(typeX));
                takeBack("key_after_select_end", end);
            }
        });
        right = right && memoShows(texts.original);
        state.SetIterationTime(median(seconds["key_middle"]));
    }
    for (const auto &[step, times] : seconds) {
        figure(state, step, times, bare, right);
    }
}

void cleanCrlf(benchmark::State &state)
{
    const BareRun bare = runBare("crlf", {"clean_crlf"});
    double seconds = 0;
    bool right = false;
    while (state.KeepRunning()) {
        withPeak("crlf", [&] {
            loadMemo(texts.original, 0);
            seconds = memoTimed([] { Form1->Button3->click(); });
        });
        right = memoShows(texts.noLineBreaks);
        state.SetIterationTime(seconds);
    }
    figure(state, "clean_crlf", {seconds}, bare, right);
}

// Both clean-ups one after the other, each taken back and done again, then
// keystrokes in the one paragraph they leave.
void cleanups(benchmark::State &state)
{
    const std::vector<std::string> steps = {
        "clean_blank", "undo_blank", "redo_blank", "clean_crlf_after_blank",
        "undo_crlf",   "redo_crlf",  "key_joined"};
    const BareRun bare = runBare("cleanups", steps);
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, bool> right;
    while (state.KeepRunning()) {
        withPeak("cleanups", [&] {
            loadMemo(texts.original, 0);
            seconds["clean_blank"].push_back(memoTimed([] { Form1->Button2->click(); }));
            right["clean_blank"] = memoShows(texts.noBlanks);
            seconds["undo_blank"].push_back(memoTimed([] { key(Qt::Key_Z, Qt::ControlModifier); }));
            right["undo_blank"] = memoShows(texts.original);
            seconds["redo_blank"].push_back(memoTimed([] { key(Qt::Key_Y, Qt::ControlModifier); }));
            right["redo_blank"] = memoShows(texts.noBlanks);
            seconds["clean_crlf_after_blank"].push_back(memoTimed([] { Form1->Button3->click(); }));
            right["clean_crlf_after_blank"] = memoShows(texts.joined);
            seconds["undo_crlf"].push_back(memoTimed([] { key(Qt::Key_Z, Qt::ControlModifier); }));
            right["undo_crlf"] = memoShows(texts.noBlanks);
            seconds["redo_crlf"].push_back(memoTimed([] { key(Qt::Key_Y, Qt::ControlModifier); }));
            right["redo_crlf"] = memoShows(texts.joined);
            const qsizetype middle = memo()->Length() / 2;
            memo()->SetSelection(middle, middle);
            finish(memo());
            right["key_joined"] = true;
            for (int i = 0; i < scale.repeats(); ++i) {
                seconds["key_joined"].push_back(memoTimed([] { key(Qt::Key_X); }));
                right["key_joined"] = right["key_joined"] &&
                                      memo()->Text().size() == texts.joined.size() + 1 &&
                                      countersShow(memo()->Text());
                key(Qt::Key_Backspace);
                finish(memo());
            }
        });
        state.SetIterationTime(seconds["clean_blank"].back());
    }
    for (const std::string &step : steps) {
        figure(state, step, seconds[step], bare, right[step]);
    }
}

void peak(benchmark::State &state)
{
    while (state.KeepRunning()) {
        state.SetIterationTime(1e-9);
    }
    const auto bare = memoPeaks.find("bare_paste");
    if (bare == memoPeaks.end() || bare->second <= 0) {
        recordFigure(figureName("peak"), std::numeric_limits<double>::infinity(),
                     targets.at("peak").ratio());
        state.SkipWithError("no bare peak: run the paste first");
        return;
    }
    double worst = 0;
    const double bytes = static_cast<double>(scale.bytes());
    for (const auto &[scenario, kilobytes] : memoPeaks) {
        const double perByte = kilobytes * 1024 / bytes;
        state.counters[scenario + "_B_per_B"] = perByte;
        std::printf("# peak over the empty window, %s: %.0f MB, %.1f B/B\n", scenario.c_str(),
                    kilobytes / 1024, perByte);
        if (scenario != "bare_paste") {
            worst = std::max(worst, kilobytes);
        }
    }
    recordFigure(figureName("peak"), worst / bare->second, targets.at("peak").ratio());
}

} // namespace

int main(int argc, char **argv)
{
    // The figures are measured offscreen, whatever display there is.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string bareScenario;
    // Our own flags go before Google Benchmark sees the command line.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], sizeFlag, std::strlen(sizeFlag)) == 0) {
            scale.megabytes = std::strtoul(argv[i] + std::strlen(sizeFlag), nullptr, 10);
        } else if (std::strncmp(argv[i], bareFlag, std::strlen(bareFlag)) == 0) {
            bareScenario = argv[i] + std::strlen(bareFlag);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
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
    // In this order: the peak figure takes the bare paste's peak.
    for (const auto &[name, run] :
         std::vector<std::pair<std::string, void (*)(benchmark::State &)>>{
             {"scale_paste", paste},
             {"scale_keys", keys},
             {"scale_clean_crlf", cleanCrlf},
             {"scale_cleanups", cleanups},
             {"scale_peak", peak}}) {
        benchmark::RegisterBenchmark((name + size).c_str(), run)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return runBenchmarks(argc, argv);
}
