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
    // A parent given here came before event() was this class's.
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
    // The parent is watched for the layout requests that QLabel sends it
    // whenever its text, or anything else its size hint depends on, changes
    // once the parent is shown.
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
    // Qt would make an auto-default button the default one whenever it has
    // the focus, and tell assistive technology so, though the window has no
    // default button: Enter is taken here instead.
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
    // Qt tells of the list's own focus after this, and of a line only as the
    // current one changes: the line that is current on entering follows.
    QMetaObject::invokeMethod(this, &TListBox::TellCurrentLine, Qt::QueuedConnection);
}

void TListBox::TellCurrentLine()
{
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid()) {
        return;
    }
    // A list's lines are its accessible children in their order, none
    // hidden.
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

}  // namespace forms
