// The application object: initialises the toolkit, creates the forms, runs
// the message loop, and shows the errors that escape event handlers.
#pragma once

#include "text/String.h"

#include <QApplication>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

class TErrorBox;

class TApplication : public QApplication
{
    Q_OBJECT

public:
    // The program takes no command line of its own; argc and argv go to Qt.
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    // Title and application name from the executable's name, the window icon,
    // and the desktop file name; the forms set their own font.
    void Initialize();

    // Creates a form of class T; the first one created is the main window.
    // The application owns its forms.
    template <class T> void CreateForm(T *&reference)
    {
        auto form = std::make_unique<T>();
        reference = form.get();
        AddForm(std::move(form));
    }

    // Shows the main window and dispatches events until it closes; returns the
    // exit status.
    int Run();

    // The executable's file name without its folder and without everything
    // from its first "." on, every character after the first in lower case.
    String Title() const;
    static String TitleFromPath(const QString &path);

    QWidget *MainForm() const;

    // Runs an event handler; an error escaping it is shown, and event
    // processing goes on.
    static void HandleEvent(const std::function<void()> &handler);

    // Runs what a text box does with one event, or one command of its menu,
    // and returns what run returns (true when run throws). Each edit of a box
    // changes its text, caret, selection and history together or not at all,
    // so an error escaping run has left the box as it was. It is shown as
    // HandleEvent shows it, but only once the outermost such run has
    // returned, so that the error box's modal loop never runs inside an
    // edit; the focus then comes back to the box. An error of a handler run
    // meanwhile (the box's OnChange) waits the same way.
    static bool RunTextBoxEvent(const std::function<bool()> &run);
    // The same for a command of a box's menu, which runs inside the menu's
    // own event: its error is shown once that has returned to the event loop.
    static void RunTextBoxCommand(const std::function<void()> &command);

    // The default error display: a modal box (TErrorBox) with the stop icon
    // and one OK button, titled with the application title, the message, as
    // plain text, with a full stop added when its last character sorts after
    // "."; afterwards the focus is where it was.
    void ShowException(const String &message);
    static String WithFullStop(const String &message);

    // Test seam: when set, it receives the error box, ready to be shown,
    // instead of the box running its own modal loop.
    using ErrorBoxHook = std::function<void(TErrorBox &box)>;
    void SetErrorBoxHook(ErrorBoxHook hook);

private:
    void AddForm(std::unique_ptr<QWidget> form);
    // Shows an error now, or once the text box events running have returned.
    // The exception being handled, reported as its kind wants.
    static void ReportCurrentException();
    static void Report(const String &message);
    static void ReportOutOfMemory();
    static void ShowPendingErrors();

    String title_;
    std::vector<std::unique_ptr<QWidget>> forms_;
    ErrorBoxHook errorBoxHook_;
};

// The one application object.
extern TApplication *Application;
