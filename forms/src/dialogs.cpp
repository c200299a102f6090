#include "forms/dialogs.h"

#include "forms/application.h"
#include "forms/form.h"
#include "frame_rule.h"
#include "internal.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <utility>
#include <vector>

namespace forms {

namespace {

TDialogPresenter& Presenter()
{
    static TDialogPresenter presenter;
    return presenter;
}

// A message box centred on the screen rather than over its window, by its
// frame as the window manager draws it. Qt's own placement also guesses a
// frame of 10 by 40 pixels where no window manager draws one, which would
// put it well above the centre.
class TCentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        const QPoint created = geometry().topLeft();
        QMessageBox::showEvent(event);  // gives the box its final size
        if (event->spontaneous() || windowHandle() == nullptr) {
            return;
        }
        const QWidget* active = QApplication::activeWindow();
        const QPointer<QScreen> screen = active != nullptr ? active->screen() : this->screen();
        const QSize inside = size();
        // The box is placed by its inside, of the box's own size. QWidget::move
        // would go by the frame Qt saw at the window system's last report of
        // a move, which may come from before the window manager framed the
        // box, or tell an old size.
        const auto place = [this, screen, inside](const QMargins& frame) {
            const QSize outer = inside.grownBy(frame);
            const QRect area = (screen != nullptr ? screen.data() : this->screen())->availableGeometry();
            const QPoint corner(area.x() + (area.width() - outer.width()) / 2,
                                area.y() + (area.height() - outer.height()) / 2);
            return QRect(corner + QPoint(frame.left(), frame.top()), inside);
        };
        auto* rule = new detail::TFrameRule(*this, place, {created});
        rule->Apply();
    }
};

// Qt tells every message box to assistive technology as an alert. Here only
// a box with the stop or warning icon is one; a box without an icon is a
// plain dialog described by its text, so that a screen reader speaks the
// text with the caption however short the caption is (an alert's text it
// speaks anyway). The role follows the icon each time it is asked for, as
// the interface may be made while the box is still being built.
class TBoxAccessible : public QAccessibleWidget {
public:
    explicit TBoxAccessible(QMessageBox& box) : QAccessibleWidget(&box, QAccessible::Dialog) {}

    QAccessible::Role role() const override
    {
        switch (Box().icon()) {
        case QMessageBox::Critical:
        case QMessageBox::Warning:
            return QAccessible::AlertMessage;
        default:
            return QAccessible::Dialog;
        }
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Description && role() == QAccessible::Dialog) {
            return Box().text();
        }
        return QAccessibleWidget::text(kind);
    }

private:
    const QMessageBox& Box() const { return *static_cast<const QMessageBox*>(object()); }
};

// A dialog whose frame has a title and a close button, nothing else.
constexpr Qt::WindowFlags BoxFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
    Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// The window a box belongs to: the active form, or else the main form.
QWidget* BoxOwner()
{
    if (auto* active = qobject_cast<TForm*>(QApplication::activeWindow())) {
        return active;
    }
    TForm* main = Application->MainForm();
    return main != nullptr && main->isVisible() ? main : nullptr;
}

// While a box is open the program's windows are disabled, as the original
// platform does it: Qt's modality alone keeps pointer and keys away, but
// not assistive technology, which would press buttons behind the box and
// read them as enabled. Each window gets back its focused control.
class TModalScope {
public:
    explicit TModalScope(QMessageBox& box) : active_(qobject_cast<TForm*>(QApplication::activeWindow()))
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<TForm*>(window);
            if (form == nullptr || !form->isVisible() || !form->isEnabled()) {
                continue;
            }
            disabled_.push_back({form, form->focusWidget()});
            form->setEnabled(false);
        }
        // Disabling a window disables the windows it owns as well.
        box.setEnabled(true);
        // The windows come back the moment the box closes, before its
        // caller goes on. The connection goes with the scope, so that a box
        // that outlives the scope no longer reaches it.
        released_ = QObject::connect(&box, &QDialog::finished, &box, [this] { Release(); });
    }
    TModalScope(const TModalScope&) = delete;
    TModalScope& operator=(const TModalScope&) = delete;
    ~TModalScope()
    {
        QObject::disconnect(released_);
        Release();
    }

private:
    struct TDisabled {
        QPointer<TForm> Form;
        QPointer<QWidget> Focus;
    };

    void Release()
    {
        for (const TDisabled& window : std::exchange(disabled_, {})) {
            if (window.Form == nullptr) {
                continue;
            }
            window.Form->setEnabled(true);
            if (window.Focus != nullptr) {
                window.Focus->setFocus(Qt::OtherFocusReason);
            }
        }
        // The window that had the keyboard gets it back: a window manager
        // hands it back as the box goes, a bare X server leaves it nowhere.
        if (active_ != nullptr && active_->isVisible()) {
            active_->activateWindow();
        }
        active_ = nullptr;
    }

    QPointer<TForm> active_;
    std::vector<TDisabled> disabled_;
    QMetaObject::Connection released_;
};

}  // namespace

QAccessibleInterface* detail::BoxAccessible(const QString&, QObject* object)
{
    auto* box = qobject_cast<QMessageBox*>(object);
    return box != nullptr ? new TBoxAccessible(*box) : nullptr;
}

TDialogPresenter SetDialogPresenter(TDialogPresenter presenter)
{
    return std::exchange(Presenter(), std::move(presenter));
}

void PresentDialog(QMessageBox& dialog)
{
    if (Presenter()) {
        Presenter()(dialog);
    } else {
        dialog.exec();
    }
}

void ShowMessage(const QString& text)
{
    detail::ShowBox(QMessageBox::NoIcon, text);
}

void detail::ShowBox(QMessageBox::Icon icon, const QString& text)
{
    detail::InstallAccessibility();
    // The box belongs to its window, so that a window manager or compositor
    // keeps it above it, yet it is modal to the whole application. Its
    // frame offers close only. QMessageBox wraps a long text at no more
    // than half the screen's width.
    TCentredBox box(icon, Application->Title(), text, QMessageBox::Ok, BoxOwner(), BoxFlags);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    TModalScope modal(box);
    PresentDialog(box);
}

}  // namespace forms
