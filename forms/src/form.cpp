#include "forms/form.h"

#include "forms/application.h"
#include "frame_rule.h"
#include "internal.h"

#include <QAccessibleWidget>

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QWindow>

namespace forms {

namespace {

// Qt sees a plain top-level widget as a "filler"; to assistive technology a
// form is a window, known by its caption.
QAccessibleInterface* FormAccessible(const QString&, QObject* object)
{
    auto* form = qobject_cast<TForm*>(object);
    if (form == nullptr || !form->isWindow())
        return nullptr;
    return new QAccessibleWidget(form, QAccessible::Window);
}

}  // namespace

void detail::InstallFormAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(FormAccessible);
        return true;
    }();
    static_cast<void>(installed);
}

void detail::InstallFontSubstitutes()
{
    static const bool installed = [] {
        // Liberation Sans and Arimo share Arial's widths, close to those of
        // the designed font at its 8 points.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Arial")});
        return true;
    }();
    static_cast<void>(installed);
}

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    detail::InstallFontSubstitutes();
}

bool TForm::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        KeepFontInPixels();
        break;
    case QEvent::Show:
        if (!shownOnce_ && windowHandle() != nullptr) {
            shownOnce_ = true;
            KeepDesignedFrame();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TForm::KeepFontInPixels()
{
    // Setting the font again sends another FontChange, which then finds it
    // in pixels.
    const QFont designed = font();
    if (!testAttribute(Qt::WA_SetFont) || designed.pointSizeF() <= 0)
        return;
    QFont pixels = designed;
    pixels.setPixelSize(qRound(designed.pointSizeF() * 96 / 72.0));
    setFont(pixels);
}

void TForm::KeepDesignedFrame()
{
    // The place and size the form has when it is first shown are those of
    // its frame; its inside is what the frame leaves.
    const QRect designed(pos(), size());
    // Never so small that a control is cut: a frame may tell of more than
    // it shows (a title bar's shadow).
    const QRect controls = childrenRect();
    const QSize room(controls.right() + 1, controls.bottom() + 1);
    new detail::TFrameRule(*this, [designed, room](const QMargins& frame) {
        return QRect(designed.topLeft() + QPoint(frame.left(), frame.top()),
                     designed.size().shrunkBy(frame).expandedTo(room));
    });
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Application->FormClosed(*this);
}

}  // namespace forms
