#include "forms/controls.h"

#include "forms/application.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace forms {

// ---- TLabel -----------------------------------------------------------

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // QWidget's constructor set the parent, and sent ParentChange, before
    // this class's event() could see it.
    if (parent != nullptr) {
        parent->installEventFilter(this);
    }
}

void TLabel::SetCaption(const QString& caption)
{
    setText(caption);
    FitText();
}

bool TLabel::event(QEvent* event)
{
    // Once the parent is shown, QLabel tells of a new size hint (a new
    // text, font or style) only by a layout request to the parent, so the
    // parent is watched for those.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget() != nullptr) {
        parentWidget()->removeEventFilter(this);
    }
    const bool handled = QLabel::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        if (parentWidget() != nullptr) {
            parentWidget()->installEventFilter(this);
        }
        break;
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        FitText();
        break;
    default:
        break;
    }
    return handled;
}

bool TLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::LayoutRequest) {
        FitText();
    }
    return QLabel::eventFilter(watched, event);
}

void TLabel::FitText()
{
    // resize keeps the top-left corner where the layout put it.
    resize(sizeHint());
}

// ---- TButton ----------------------------------------------------------

TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    // Qt makes an auto-default button the default one while it has the
    // focus, and tells assistive technology so. The window has no default
    // button: keyPressEvent takes Enter instead.
    setAutoDefault(false);
    connect(this, &QAbstractButton::clicked, this, &TButton::Click);
}

void TButton::Click()
{
    CallHandler(OnClick, this);
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // A focused button takes Enter as a click, not only Space.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TButton::initStyleOption(QStyleOptionButton* option) const
{
    QPushButton::initStyleOption(option);
    if (hasFocus()) {
        option->features |= QStyleOptionButton::AutoDefaultButton | QStyleOptionButton::DefaultButton;
    }
}

// ---- TListBox ---------------------------------------------------------

namespace {

// Gives every line of a list box its fixed height.
class TItemHeightDelegate : public QStyledItemDelegate {
public:
    explicit TItemHeightDelegate(TListBox& owner) : QStyledItemDelegate(&owner), owner_(owner) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (owner_.ItemHeight() > 0) {
            size.setHeight(owner_.ItemHeight());
        }
        return size;
    }

private:
    TListBox& owner_;
};

}  // namespace

int TListBoxItems::Add(const QString& text)
{
    owner_.addItem(text);
    return owner_.count() - 1;
}

int TListBoxItems::Count() const
{
    return owner_.count();
}

QString TListBoxItems::operator[](int index) const
{
    const QListWidgetItem* line = owner_.item(index);
    return line != nullptr ? line->text() : QString();
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent), Items(*this)
{
    setItemDelegate(new TItemHeightDelegate(*this));
    setUniformItemSizes(true);
}

void TListBox::SetItemHeight(int height)
{
    itemHeight_ = height;
    doItemsLayout();
}

void TListBox::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // Qt tells of the list's focus after this returns, and of a line only
    // when the current line changes. The line that is current on entering
    // is told afterwards, so that a screen reader says where the user is.
    QMetaObject::invokeMethod(this, &TListBox::TellCurrentLine, Qt::QueuedConnection);
}

void TListBox::TellCurrentLine()
{
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    // The row is the line's index among the list's accessible children:
    // a list box hides none of its lines.
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

}  // namespace forms
