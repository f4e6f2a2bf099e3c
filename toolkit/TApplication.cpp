#include "TApplication.h"

#include "SysUtils.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

TApplication *Application = nullptr;

namespace {

// The program's one icon, carried as a resource under this name.
const char iconResource[] = ":/icon";

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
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
    setWindowIcon(QIcon(QString::fromLatin1(iconResource)));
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

void TApplication::HandleEvent(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Exception &error) {
        Application->ShowException(error.Message());
    } catch (const std::exception &error) {
        Application->ShowException(String(error.what()));
    }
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
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(title_),
                    QString::fromUtf8(WithFullStop(message)), QMessageBox::Ok, window);
    // The message is shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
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
