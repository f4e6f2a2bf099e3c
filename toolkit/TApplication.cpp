// Hard because of the start-up figure (bench_startup): Initialize runs before
// the window is built, so what it loads is loaded the cheapest way.
#include "TApplication.h"

#include "toolkit/SysUtils.h"
#include "toolkit/TErrorBox.h"

#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

TApplication *Application = nullptr;

namespace {

// Text box events running, nested (RunTextBoxEvent), and the errors waiting
// for the outermost to return. Running out of memory is a flag, so that
// telling of it needs none.
int textBoxEvents = 0;
std::vector<String> pendingErrors;
bool outOfMemoryPending = false;
// While the box says "Out of memory.", a box under it that cannot get memory
// either (to paint, say) says it again only once the box is closed.
bool showingOutOfMemory = false;

// The program's one icon, carried as a resource under this name.
const char iconResource[] = ":/icon";

// Start-up of the window system. When no platform can be opened (no display,
// DISPLAY pointing nowhere), Qt prints several lines and aborts; the program
// says so in one line and exits with status 1 instead. Qt's other start-up
// messages are held back until it is clear which case it is.
namespace startUp {

struct Message
{
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
const char *programName = "";
std::vector<Message> held;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const char *category = context.category != nullptr ? context.category : "";
    if (type == QtFatalMsg) {
        // The platform's own reason (e.g. "could not connect to display :9")
        // comes first; Qt's closing advice fits no user of this program.
        QString reason = text.section(QLatin1Char('\n'), 0, 0);
        for (const Message &message : held) {
            if (message.category.starts_with("qt.qpa")) {
                reason = message.text;
                break;
            }
        }
        std::fprintf(stderr, "%s: cannot open the display: %s\n", programName,
                     reason.trimmed().toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
    held.push_back({type, category, text});
}

bool XDisplayOpens()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

// The window system, unless the user has chosen one with QT_QPA_PLATFORM: X11
// wherever an X display opens (through Xwayland on a Wayland session), so that
// the window manager draws the frame the window asks for and the window is
// centred; Wayland only where no X display opens. Where neither opens, the
// attempt ends in the one-line message.
void choosePlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !XDisplayOpens();
        qputenv("QT_QPA_PLATFORM", wayland ? "wayland" : "xcb");
    }
    // Qt's own Wayland frame asks the compositor for a fixed size that leaves
    // the frame out, so the size the window asks for and the size it has
    // disagree. Without it the two agree; a compositor that draws frames
    // itself still draws one.
    if (qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("wayland")) &&
        !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) {
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    }
}

// Before Qt starts, its two jobs: hold Qt's messages back behind the
// one-line handler, and choose the window system. Returns argc, so that it
// can run in the constructor's initialiser, ahead of QApplication's.
int &HoldMessagesAndChoosePlatform(int &argc, char **argv)
{
    if (argc > 0 && argv[0] != nullptr) {
        const char *slash = std::strrchr(argv[0], '/');
        programName = slash != nullptr ? slash + 1 : argv[0];
    }
    previousHandler = qInstallMessageHandler(handler);
    choosePlatform();
    return argc;
}

// Once Qt has started: the held messages go out, and Qt's handler is back.
void ReleaseMessages()
{
    qInstallMessageHandler(previousHandler);
    for (const Message &message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
}

} // namespace startUp

// The icon, read straight from its XPM text. Loading it by file name has Qt
// look through its image format plugins first, which costs more than the rest
// of Initialize together (the start-up figure, bench_startup).
QIcon ProgramIcon()
{
    QFile file(QString::fromLatin1(iconResource));
    if (file.open(QIODevice::ReadOnly)) {
        // The XPM's lines are the C strings of the file; this one has no
        // escapes in them.
        const QByteArray text = file.readAll();
        std::vector<QByteArray> lines;
        for (qsizetype open = text.indexOf('"'); open >= 0; open = text.indexOf('"', open + 1)) {
            const qsizetype close = text.indexOf('"', open + 1);
            if (close < 0) {
                break;
            }
            lines.push_back(text.mid(open + 1, close - open - 1));
            open = close;
        }
        // Qt reads as many lines as the first one announces (values: width,
        // height, colours, characters a pixel), without a bound.
        int width = 0;
        int height = 0;
        int colours = 0;
        int characters = 0;
        if (lines.empty() ||
            std::sscanf(lines.front().constData(), "%d %d %d %d", &width, &height, &colours,
                        &characters) != 4 ||
            width <= 0 || height <= 0 || colours <= 0 || characters <= 0 ||
            lines.size() != static_cast<std::size_t>(1 + colours + height)) {
            return QIcon(QString::fromLatin1(iconResource));
        }
        std::vector<const char *> xpm;
        xpm.reserve(lines.size());
        for (const QByteArray &line : lines) {
            xpm.push_back(line.constData());
        }
        const QPixmap pixmap(xpm.data());
        if (!pixmap.isNull()) {
            return QIcon(pixmap);
        }
    }
    // Anything else the file might hold: Qt's own loading.
    return QIcon(QString::fromLatin1(iconResource));
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(startUp::HoldMessagesAndChoosePlatform(argc, argv), argv)
{
    startUp::ReleaseMessages();
    Application = this;
}

TApplication::~TApplication()
{
    // Forms go before the toolkit they live in.
    forms_.clear();
    if (Application == this) {
        Application = nullptr;
    }
}

void TApplication::Initialize()
{
    title_ = TitleFromPath(applicationFilePath());
    // The window system's class name for the program's windows.
    setApplicationName(QString::fromUtf8(title_));
    setWindowIcon(ProgramIcon());
    // Lets the desktop match the windows with the installed desktop entry.
    setDesktopFileName(QStringLiteral(QARVO_DESKTOP_ID));
}

String TApplication::TitleFromPath(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size()
                                                     : name.indexOf(QLatin1Char('.')));
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name.toUtf8();
}

String TApplication::Title() const
{
    return title_;
}

QWidget *TApplication::MainForm() const
{
    return forms_.empty() ? nullptr : forms_.front().get();
}

void TApplication::AddForm(std::unique_ptr<QWidget> form)
{
    forms_.push_back(std::move(form));
}

int TApplication::Run()
{
    if (QWidget *form = MainForm()) {
        form->show();
    }
    return exec();
}

void TApplication::ReportCurrentException()
{
    // Called from a catch-all handler: the exception in flight, rethrown to
    // be told apart, so that every guard reports errors alike.
    try {
        throw;
    } catch (const EOutOfMemory &) {
        ReportOutOfMemory();
    } catch (const Exception &error) {
        Report(error.Message());
    } catch (const std::bad_alloc &) {
        ReportOutOfMemory();
    } catch (const std::exception &error) {
        Report(String(error.what()));
    }
}

void TApplication::HandleEvent(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &) {
        ReportCurrentException();
    }
}

bool TApplication::RunTextBoxEvent(const std::function<bool()> &run)
{
    bool taken = true;
    ++textBoxEvents;
    try {
        taken = run();
    } catch (const std::exception &) {
        ReportCurrentException();
    }
    if (--textBoxEvents == 0) {
        ShowPendingErrors();
    }
    return taken;
}

void TApplication::RunTextBoxCommand(const std::function<void()> &command)
{
    // Held, so that the box's modal loop does not run inside the menu's
    // event, which deletes the menu.
    ++textBoxEvents;
    RunTextBoxEvent([&command] {
        command();
        return true;
    });
    if (--textBoxEvents == 0 && (outOfMemoryPending || !pendingErrors.empty())) {
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (textBoxEvents == 0) {
                    ShowPendingErrors();
                }
            },
            Qt::QueuedConnection);
    }
}

void TApplication::Report(const String &message)
{
    if (textBoxEvents == 0) {
        if (Application != nullptr) {
            Application->ShowException(message);
        } else {
            qCritical("%s", message.constData());
        }
        return;
    }
    try {
        pendingErrors.push_back(message);
    } catch (const std::bad_alloc &) {
        outOfMemoryPending = true;
    }
}

void TApplication::ReportOutOfMemory()
{
    outOfMemoryPending = true;
    if (textBoxEvents == 0) {
        ShowPendingErrors();
    }
}

void TApplication::ShowPendingErrors()
{
    std::vector<String> errors;
    errors.swap(pendingErrors);
    for (const String &message : errors) {
        Report(message);
    }
    if (!std::exchange(outOfMemoryPending, false) || showingOutOfMemory) {
        return;
    }
    showingOutOfMemory = true;
    const String message = EOutOfMemory().Message();
    if (Application != nullptr) {
        Application->ShowException(message);
    } else {
        qCritical("%s", message.constData());
    }
    showingOutOfMemory = false;
}

String TApplication::WithFullStop(const String &message)
{
    if (!message.isEmpty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}

void TApplication::ShowException(const String &message)
{
    const QPointer<QWidget> focus = focusWidget();
    QWidget *window = activeWindow() != nullptr ? activeWindow() : MainForm();
    TErrorBox box(QString::fromUtf8(title_), QString::fromUtf8(WithFullStop(message)), window);
    if (errorBoxHook_) {
        errorBoxHook_(box);
    } else {
        box.exec();
    }
    if (focus != nullptr) {
        focus->activateWindow();
        focus->setFocus(Qt::ActiveWindowFocusReason);
    }
}

void TApplication::SetErrorBoxHook(ErrorBoxHook hook)
{
    errorBoxHook_ = std::move(hook);
}
