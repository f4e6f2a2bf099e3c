// The child of the start-up figure (bench_startup): starts one window, either
// the program's own ("ours": the same steps as window/main.cpp) or a bare Qt
// window of the same widget kinds ("bare"), and once the window's first paint
// has been flushed prints the monotonic clock in nanoseconds and ends at once.
// One binary for both, so that both load the same libraries.
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// Waits for the first paint of the window it watches. The paint event comes
// before its flush to the window system, which happens in the same pass, so
// the time is taken from the next turn of the event loop.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(this, &FirstPaint::Done, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void Done()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
        std::fflush(stdout);
        // Nothing of the ending is start-up.
        _exit(0);
    }

    bool seen_ = false;
};

int Ours(char *argv0)
{
    int argc = 1;
    char *argv[] = {argv0, nullptr};
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    FirstPaint watch;
    Form1->installEventFilter(&watch);
    return Application->Run();
}

// What a plain Qt program with this window would do: the same widget kinds
// at the design's places, a fixed size, centred on the screen.
int Bare(char *argv0)
{
    int argc = 1;
    char *argv[] = {argv0, nullptr};
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Демонстрация Qarvo"));
    auto *numbers = new QGroupBox(QStringLiteral("Системы счисления"), &window);
    numbers->setGeometry(8, 8, 153, 201);
    (new QLineEdit(numbers))->setGeometry(16, 28, 121, 21);
    (new QLineEdit(numbers))->setGeometry(16, 68, 121, 21);
    (new QRadioButton(QStringLiteral("Из DEC в BIN"), numbers))->setGeometry(16, 104, 89, 17);
    (new QRadioButton(QStringLiteral("Из BIN в DEC"), numbers))->setGeometry(16, 128, 89, 17);
    (new QPushButton(QStringLiteral("Преобразовать!"), numbers))->setGeometry(16, 160, 97, 25);
    auto *text = new QGroupBox(QStringLiteral("Работа с текстом"), &window);
    text->setGeometry(168, 8, 209, 201);
    (new QPlainTextEdit(text))->setGeometry(8, 16, 185, 73);
    (new QLabel(QStringLiteral("Количество переводов строки:"), text))->setGeometry(8, 96, 157, 13);
    (new QLabel(QStringLiteral("0"), text))->setGeometry(168, 96, 6, 13);
    (new QPushButton(QStringLiteral("Удалить пробелы!"), text))->setGeometry(8, 136, 121, 25);
    (new QPushButton(QStringLiteral("Удалить переводы строк!"), text))
        ->setGeometry(8, 168, 145, 25);
    (new QLabel(QStringLiteral("Количество пробелов:"), text))->setGeometry(8, 112, 113, 13);
    (new QLabel(QStringLiteral("0"), text))->setGeometry(128, 112, 6, 13);
    window.setFixedSize(384, 217);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        window.move(screen->geometry().center() - window.rect().center());
    }
    FirstPaint watch;
    window.installEventFilter(&watch);
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "ours") == 0) {
        return Ours(argv[0]);
    }
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0) {
        return Bare(argv[0]);
    }
    std::fprintf(stderr, "usage: %s ours|bare\n", argv[0]);
    return 2;
}
