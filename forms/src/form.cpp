#include "forms/form.h"

#include "forms/application.h"
#include "internal.h"

#include <QAccessibleWidget>

#include <QCloseEvent>
#include <QEvent>
#include <QFile>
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

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window) {}

bool TForm::BindField(QStringView, QWidget&)
{
    return false;
}

TNotifyEvent TForm::FindMethod(QStringView)
{
    return {};
}

void TForm::ReadLayout(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TLayoutError("cannot open the layout " + path.toStdString());
    ReadLayout(file, path);
}

void TForm::SetDesignedBounds(const QRect& outer)
{
    designedBounds_ = outer;
    frameFitted_ = false;
    // A window's position is that of its frame.
    move(outer.topLeft());
    resize(outer.size());
}

bool TForm::event(QEvent* event)
{
    if (event->type() == QEvent::Show && !frameFitted_ && windowHandle() != nullptr)
        windowHandle()->installEventFilter(this);
    return QWidget::event(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && !frameFitted_)
        FitFrame();
    return QWidget::eventFilter(watched, event);
}

void TForm::FitFrame()
{
    // By the first expose the window manager has put its frame around the
    // window; without one the margins are nil and the size stays.
    frameFitted_ = true;
    windowHandle()->removeEventFilter(this);
    const QMargins frame = windowHandle()->frameMargins();
    if (!frame.isNull())
        resize(designedBounds_.size().shrunkBy(frame));
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Application->FormClosed(*this);
}

}  // namespace forms
