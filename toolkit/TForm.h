// A top-level window built from a stored definition (a Qt Designer form).
#pragma once

#include "text/String.h"
#include "toolkit/TApplication.h"

#include <QWidget>

class TForm : public QWidget
{
    Q_OBJECT

public:
    explicit TForm(QWidget *parent = nullptr);

    String Caption() const;

    // The height of the text "0" in the window's font, in pixels of the
    // screen; the design's places and sizes were drawn for 13.
    int TextHeight() const;

protected:
    // Builds the controls from the design at its places and sizes, then fits
    // them to the font in use.
    template <class Design> void LoadDesign(Design &design)
    {
        loadingDesign_ = true;
        design.setupUi(this);
        loadingDesign_ = false;
        Loaded();
    }

    // Connects a control's event to a handler of the form. The handler gets
    // the control as sender; an error escaping it goes to the application's
    // error display, and the message loop goes on.
    template <class Control, class Form>
    void Bind(Control *control, void (Control::*event)(QObject *), void (Form::*handler)(QObject *))
    {
        auto *form = static_cast<Form *>(this);
        connect(control, event, this, [form, handler](QObject *sender) {
            TApplication::HandleEvent([form, handler, sender] { (form->*handler)(sender); });
        });
    }

    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Loaded();
    void ScaleControls(QWidget *parent, int numerator, int denominator);
    void PlaceOnScreen(const QMargins &frame);

    bool loadingDesign_ = false;
    bool placed_ = false;
    bool frameChecked_ = false;
    bool focused_ = false;
    QMargins placedFrame_;
};
