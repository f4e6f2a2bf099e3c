// The window on a dense screen: run on X11 under a window manager
// (scripts/with-window.sh), with the screen scaled by QT_SCALE_FACTOR or by an
// Xft.dpi resource, and QARVO_TEST_SCALE saying by how much. The window's
// size on the screen follows the font: 8 points at the screen's resolution,
// whole pixels of the screen; every place scaled by the height of its text
// "0" over 13. Every caption fits its control.
#include "toolkit/FontMetrics.h"
#include "toolkit/TApplication.h"
#include "window/Unit1.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

class TestDensity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowSize();
    void captionsFit();

private:
    // The window's size in pixels of the screen, as the X server has it.
    QSize ScreenSize() const;

    qreal scale = 1;
    std::unique_ptr<TForm1> form;
};

void TestDensity::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    bool ok = false;
    scale = qEnvironmentVariable("QARVO_TEST_SCALE").toDouble(&ok);
    QVERIFY2(ok, "QARVO_TEST_SCALE names the scale the screen is set to");
    // The setting took: Qt draws each device-independent pixel as that many.
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), scale);

    form = std::make_unique<TForm1>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
}

void TestDensity::cleanupTestCase()
{
    form.reset();
}

QSize TestDensity::ScreenSize() const
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(form->winId())),
        nullptr);
    if (reply == nullptr) {
        return {};
    }
    const QSize size(reply->width, reply->height);
    std::free(reply);
    return size;
}

void TestDensity::windowSize()
{
    // The rule worked out on its own: the font's height in whole pixels of
    // the screen, the text height of that font, the client area scaled by it.
    QFont font(form->font().family());
    font.setPixelSize(static_cast<int>(std::lround(11 * scale)));
    const int textHeight = QFontMetrics(font).height();
    QCOMPARE(form->TextHeight(), textHeight);
    const QSize expected((384 * textHeight * 2 + 13) / 26, (217 * textHeight * 2 + 13) / 26);

    // Qt places windows in whole device-independent pixels, which at a
    // fractional scale land within a pixel of the screen's.
    const QSize actual = ScreenSize();
    qInfo("scale %.2f: text height %d, window %dx%d on the screen, rule %dx%d", scale, textHeight,
          actual.width(), actual.height(), expected.width(), expected.height());
    QVERIFY(std::abs(actual.width() - expected.width()) <= 1);
    QVERIFY(std::abs(actual.height() - expected.height()) <= 1);
    QCOMPARE(form->minimumSize(), form->size());
    QCOMPARE(form->maximumSize(), form->size());
}

void TestDensity::captionsFit()
{
    for (QAbstractButton *button : form->findChildren<QAbstractButton *>()) {
        QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->objectName()));
        QVERIFY2(button->fontMetrics().height() <= button->height(),
                 qPrintable(button->objectName()));
    }
    for (const TGroupBox *group : {form->GroupBox1, form->GroupBox2}) {
        QVERIFY(8 + TextWidth(group->font(), group->title()) <= group->width());
    }
    for (const TEdit *edit : {form->Edit1, form->Edit2}) {
        QVERIFY2(edit->minimumSizeHint().height() <= edit->height(),
                 qPrintable(edit->objectName()));
    }
    QVERIFY(form->Label1->geometry().right() < form->Label2->x());
    QVERIFY(form->Label3->geometry().right() < form->Label4->x());
    // Nothing sticks out of its group, no group out of the window.
    for (const TGroupBox *group : {form->GroupBox1, form->GroupBox2}) {
        QVERIFY(form->rect().contains(group->geometry()));
        for (const QWidget *control : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(group->rect().contains(control->geometry()),
                     qPrintable(control->objectName()));
        }
    }
}

int main(int argc, char *argv[])
{
    TApplication application(argc, argv);
    application.Initialize();
    TestDensity test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_density.moc"
