// Hard because of the start-up figure (bench_startup): the window is built
// and first shown without waiting on the window manager, and without laying
// its controls out more than once.
#include "TForm.h"

#include "toolkit/FontMetrics.h"
#include "toolkit/FramePlacement.h"
#include "toolkit/TGroupBox.h"
#include "toolkit/TLabel.h"
#include "toolkit/textbox/TEdit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The text height that the design's places and sizes were drawn for.
constexpr int designTextHeight = 13;

// value * numerator / denominator, rounded to the nearest integer.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator * 2;
    const long long twice = product >= 0 ? product + denominator : product - denominator;
    return static_cast<int>(twice / (2LL * denominator));
}

} // namespace

TForm::TForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    // On X11 the native window is made now, before the controls, and the
    // window manager asked for the frame it will get: the answer comes while
    // the form is built, and the first show reads it without waiting.
    AskForFixedFrame(this);
    RequestFrameExtents(this);
    setFont(WindowFont());
}

String TForm::Caption() const
{
    return windowTitle().toUtf8();
}

int TForm::TextHeight() const
{
    return ScreenTextHeight(font());
}

void TForm::Loaded()
{
    // The design names the font it was drawn in; the font in use is the one
    // this system has.
    setFont(WindowFont());
    const int textHeight = TextHeight();
    ScaleControls(this, textHeight, designTextHeight);
    // Fixed size: no resizing, no maximising.
    setFixedSize(FromScreenPixels(MulDiv(width(), textHeight, designTextHeight)),
                 FromScreenPixels(MulDiv(height(), textHeight, designTextHeight)));
}

void TForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (loadingDesign_ && event->type() == QEvent::FontChange) {
        // The design sets the font it names before it makes the controls:
        // the window font takes its place at once, so that the controls are
        // made in the font they keep and not laid out twice, once in a font
        // this system may not even have (the start-up figure, bench_startup).
        loadingDesign_ = false;
        setFont(WindowFont());
    }
}

void TForm::ScaleControls(QWidget *parent, int numerator, int denominator)
{
    for (QWidget *control : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Each edge is scaled, in pixels of the screen, so neighbours stay flush.
        const QRect design = control->geometry();
        auto scaled = [&](int edge) {
            return FromScreenPixels(MulDiv(edge, numerator, denominator));
        };
        const int left = scaled(design.x());
        const int top = scaled(design.y());
        const int right = scaled(design.x() + design.width());
        const int bottom = scaled(design.y() + design.height());
        control->setGeometry(left, top, right - left, bottom - top);
        if (auto *edit = qobject_cast<TEdit *>(control)) {
            edit->AdjustHeight();
        } else if (auto *label = qobject_cast<TLabel *>(control)) {
            label->AdjustBounds();
        } else if (qobject_cast<TGroupBox *>(control) != nullptr) {
            ScaleControls(control, numerator, denominator);
        }
    }
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!placed_ && isWindow()) {
        placed_ = true;
        PlaceOnScreen(EstimateFrameMargins(this));
    }
}

void TForm::PlaceOnScreen(const QMargins &frame)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // The whole window, frame included, centred on the primary screen, never
    // left of or above its corner.
    const QRect area = screen->geometry();
    const QSize outer = size().grownBy(frame);
    const int left = std::max(area.left(), area.left() + (area.width() - outer.width()) / 2);
    const int top = std::max(area.top(), area.top() + (area.height() - outer.height()) / 2);
    // The client area's place: Qt hands an X11 window manager the position of
    // the client, not of the frame, before the window is framed.
    setGeometry(QRect(QPoint(left + frame.left(), top + frame.top()), size()));
    placedFrame_ = frame;
}

bool TForm::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (!focused_) {
            focused_ = true;
            // The first focus goes to the first control in tab order, as if
            // reached by Tab.
            if (focusWidget() == nullptr) {
                focusNextPrevChild(true);
            }
        }
        break;
    default:
        break;
    }
    const bool result = QWidget::event(event);
    if (placed_ && !frameChecked_) {
        // Once the window manager has framed the window its frame is known;
        // an estimate that was off is mended at the first chance, before the
        // window has been in use.
        const QMargins frame = FrameMargins(this);
        if (!frame.isNull() && frame != placedFrame_) {
            PlaceOnScreen(frame);
        }
        if (!frame.isNull() || focused_) {
            frameChecked_ = true;
        }
    }
    return result;
}
