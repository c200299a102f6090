#include "forms/form.h"

#include "forms/application.h"
#include "internal.h"

#include <QAccessibleWidget>

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace forms {

// Qt sees a plain top-level widget as a "filler"; to assistive technology a
// form is a window, known by its caption.
QAccessibleInterface* detail::FormAccessible(const QString&, QObject* object)
{
    auto* form = qobject_cast<TForm*>(object);
    if (form == nullptr || !form->isWindow()) {
        return nullptr;
    }
    return new QAccessibleWidget(form, QAccessible::Window);
}

void detail::InstallAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(FormAccessible);
        QAccessible::installFactory(SpinEditAccessible);
        QAccessible::installFactory(BoxAccessible);
        return true;
    }();
    static_cast<void>(installed);
}

void detail::InstallFontSubstitutes()
{
    static const bool installed = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), detail::MsSansSerifStandIns());
        return true;
    }();
    static_cast<void>(installed);
}

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    detail::InstallFontSubstitutes();
    detail::KeepActivationOnScreen();
}

bool TForm::event(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        KeepFontInPixels();
    }
    if (!framed_ && detail::IsFrameMoment(*this, *event)) {
        KeepDesignedFrame();
    }
    return QWidget::event(event);
}

void TForm::KeepFontInPixels()
{
    // Setting the font again sends another FontChange, which then finds it
    // in pixels.
    const QFont designed = font();
    if (!testAttribute(Qt::WA_SetFont) || designed.pointSizeF() <= 0) {
        return;
    }
    QFont pixels = designed;
    pixels.setPixelSize(qRound(designed.pointSizeF() * 96 / 72.0));
    // A bitmap font comes in a few sizes and is drawn at the nearest, which
    // cuts captions laid out for the designed size. Where the system's font
    // of that name lacks the size, or the system has no such font, the
    // stand-ins take its place: those the system has, where it has any, for
    // Qt looks for a family the system lacks through all of its fonts.
    const QString family = designed.family();
    if (!QFontDatabase::hasFamily(family) || QFontInfo(pixels).pixelSize() != pixels.pixelSize()) {
        const QStringList standIns = QFont::substitutes(family);
        QStringList present = standIns;
        present.removeIf([](const QString& standIn) { return !QFontDatabase::hasFamily(standIn); });
        pixels.setFamilies(present.isEmpty() ? standIns : present);
    }
    setFont(pixels);
}

void TForm::setVisible(bool visible)
{
    // Shown for the first time: its native window is made next.
    if (visible && !framed_ && designed_.isNull() && !testAttribute(Qt::WA_WState_Created)) {
        designed_ = QRect(pos(), size());
        detail::PlaceForFrame(*this, designed_, Room());
    }
    QWidget::setVisible(visible);
}

QSize TForm::Room() const
{
    // Never so small that a control is cut: a frame may tell of more than
    // it shows (a title bar's shadow).
    const QRect controls = childrenRect();
    return {controls.right() + 1, controls.bottom() + 1};
}

void TForm::KeepDesignedFrame()
{
    framed_ = true;
    detail::KeepOuterRect(*this, designed_.isNull() ? QRect(pos(), size()) : designed_, Room());
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        Application->FormClosed(*this);
    }
}

}  // namespace forms
