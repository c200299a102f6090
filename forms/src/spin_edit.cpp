#include "forms/spin_edit.h"

#include "forms/beep.h"
#include "internal.h"
#include "runtime/number.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace forms {

std::optional<std::int32_t> WholeNumber(QStringView text)
{
    // Only ASCII can be a digit or a sign; everything else makes no number,
    // and must not turn into one on the way to bytes.
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > 0x7F) {
            return std::nullopt;
        }
        bytes += static_cast<char>(c.unicode());
    }
    return runtime::ParseDecimal(bytes);
}

namespace {

// Sent to a spin edit to show the value set last.
QEvent::Type ShowPendingEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// The counter to assistive technology: a spin box with a value and a text,
// as Qt makes one. Qt keeps its own spin box interface, and the line edit's
// it forwards to, to itself, so this one reads the text from the spin
// edit's line edit. It also tells whether the counter is editable, which
// Qt's leaves out: a screen reader may keep the text of an object that is
// not editable for a while and speak it again after it changed (Orca 48
// does, for two seconds).
class detail::TSpinEditAccessible final : public QAccessibleWidget,
                                          public QAccessibleValueInterface,
                                          public QAccessibleTextInterface,
                                          public QAccessibleEditableTextInterface {
public:
    explicit TSpinEditAccessible(TSpinEdit& spin) : QAccessibleWidget(&spin, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        switch (type) {
        case QAccessible::ValueInterface:
            return static_cast<QAccessibleValueInterface*>(this);
        case QAccessible::TextInterface:
            return static_cast<QAccessibleTextInterface*>(this);
        case QAccessible::EditableTextInterface:
            return static_cast<QAccessibleEditableTextInterface*>(this);
        default:
            return QAccessibleWidget::interface_cast(type);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = Spin().TakesEdits();
        state.readOnly = Spin().isReadOnly();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? Spin().text() : QAccessibleWidget::text(kind);
    }

    // The value, as Qt's spin box interface reads it.
    QVariant currentValue() const override { return Spin().property("value"); }
    QVariant maximumValue() const override { return Spin().property("maximum"); }
    QVariant minimumValue() const override { return Spin().property("minimum"); }
    QVariant minimumStepSize() const override { return Spin().property("stepSize"); }
    void setCurrentValue(const QVariant& value) override
    {
        // AT-SPI and UI Automation both give a double. Only a whole number
        // within 32 bits is a value; anything else would be cut or rounded
        // into one that nobody asked for.
        bool isNumber = false;
        const double number = value.toDouble(&isNumber);
        if (isNumber && std::trunc(number) == number && number >= std::numeric_limits<std::int32_t>::min() &&
            number <= std::numeric_limits<std::int32_t>::max()) {
            Spin().SetUserValue(static_cast<std::int32_t>(number));
        }
    }

    // The text, the line edit's; the edit has one selection at most.
    void selection(int index, int* start, int* end) const override
    {
        *start = *end = 0;
        if (index == 0 && Edit().hasSelectedText()) {
            *start = Edit().selectionStart();
            *end = *start + Edit().selectionLength();
        }
    }
    int selectionCount() const override { return Edit().hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        if (index == 0) {
            Edit().deselect();
        }
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0) {
            Edit().setSelection(start, end - start);
        }
    }
    int cursorPosition() const override { return Edit().cursorPosition(); }
    void setCursorPosition(int position) override { Edit().setCursorPosition(position); }
    QString text(int start, int end) const override { return Edit().text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Edit().text().size()); }
    QRect characterRect(int offset) const override
    {
        // Where the line edit lays its text out: from the left of its
        // contents, which a number this short never scrolls past.
        const QString shown = Edit().text();
        if (offset < 0 || offset >= shown.size()) {
            return {};
        }
        const QFontMetrics metrics(Edit().font());
        const QRect contents = Edit().contentsRect().marginsRemoved(Edit().textMargins());
        const int left = contents.left() + metrics.horizontalAdvance(shown.left(offset));
        const QRect glyph(left, contents.top() + (contents.height() - metrics.height()) / 2,
                          metrics.horizontalAdvance(shown.at(offset)), metrics.height());
        return QRect(Edit().mapToGlobal(glyph.topLeft()), glyph.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Edit().cursorPositionAt(Edit().mapFromGlobal(point));
    }
    void scrollToSubstring(int, int end) override { Edit().setCursorPosition(end); }
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editing the text, under the rules of typing.
    void deleteText(int start, int end) override { Spin().EditText(start, end, {}); }
    void insertText(int offset, const QString& text) override { Spin().EditText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { Spin().EditText(start, end, text); }

private:
    TSpinEdit& Spin() const { return *static_cast<TSpinEdit*>(object()); }
    QLineEdit& Edit() const { return *Spin().edit_; }
};

QAccessibleInterface* detail::SpinEditAccessible(const QString&, QObject* object)
{
    auto* spin = qobject_cast<TSpinEdit*>(object);
    return spin != nullptr ? new TSpinEditAccessible(*spin) : nullptr;
}

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent), edit_(lineEdit())
{
    detail::InstallAccessibility();
    edit_->setText(QStringLiteral("0"));
    // A new text in the edit, whoever put it there, replaces a value still
    // waiting to be shown. Its value is told later, from the event loop,
    // after the edit has told of the text, as Qt's spin box tells of a step:
    // a screen reader that hears of a value reads the text to speak it.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        pending_.reset();
        if (!tellPosted_) {
            tellPosted_ = true;
            QMetaObject::invokeMethod(this, &TSpinEdit::TellValue, Qt::QueuedConnection);
        }
    });
}

std::optional<std::int32_t> TSpinEdit::Pending() const
{
    // A value set waits only until the edit takes a text. SetValue raises
    // the edit's modified flag and QLineEdit lowers it at every setText,
    // even one that leaves the text as it was; a text that changes drops the
    // value through textChanged as well. While the flag stays raised, no
    // text has come since the value was set.
    if (pending_ && edit_->isModified()) {
        return pending_;
    }
    return std::nullopt;
}

std::int32_t TSpinEdit::Value() const
{
    // The value set last until the edit shows it; then the text, read as a
    // whole number.
    if (const std::optional<std::int32_t> pending = Pending()) {
        return *pending;
    }
    return WholeNumber(text()).value_or(minValue_);
}

void TSpinEdit::SetValue(std::int32_t value)
{
    pending_ = Checked(value);
    edit_->setModified(true);
    if (!showPosted_) {
        showPosted_ = true;
        // Shown before anything already queued, such as the rest of the
        // click that set the value.
        QCoreApplication::postEvent(this, new QEvent(ShowPendingEvent()), Qt::HighEventPriority);
    }
}

void TSpinEdit::ShowPending()
{
    const std::optional<std::int32_t> value = Pending();
    pending_.reset();
    if (value) {
        edit_->setText(QString::number(*value));
    }
}

void TSpinEdit::TellValue()
{
    tellPosted_ = false;
    const std::int32_t value = Value();
    if (value == told_) {
        return;
    }
    told_ = value;
    QAccessibleValueChangeEvent change(this, value);
    QAccessible::updateAccessibility(&change);
}

bool TSpinEdit::event(QEvent* event)
{
    if (event->type() == ShowPendingEvent()) {
        showPosted_ = false;
        ShowPending();
        return true;
    }
    switch (event->type()) {
    case QEvent::WindowBlocked:
        // A modal box is about to open over the window: the value must be
        // on the screen, and with accessibility, when the box appears.
        blocked_ = true;
        ShowPending();
        break;
    case QEvent::WindowUnblocked:
        blocked_ = false;
        break;
    default:
        break;
    }
    return QAbstractSpinBox::event(event);
}

bool TSpinEdit::TakesEdits() const
{
    return isEnabled() && !isReadOnly() && !blocked_;
}

void TSpinEdit::SetUserValue(std::int32_t value)
{
    if (TakesEdits()) {
        SetValue(value);
    }
}

void TSpinEdit::EditText(int start, int end, const QString& text)
{
    if (!TakesEdits()) {
        return;
    }
    // Edits the text the user sees, which is the value set last.
    ShowPending();
    if (start < 0 || start > end || end > edit_->text().size()) {
        return;
    }
    // A control character is a key's command to the edit, never a
    // character of its text.
    if (!std::all_of(text.begin(), text.end(), [this](QChar c) { return c.isPrint() && Typeable(c); })) {
        Beep();
        return;
    }
    // Through the edit's own editing, as a key's: undo takes it back.
    edit_->setSelection(start, end - start);
    edit_->insert(text);
}

std::int32_t TSpinEdit::Checked(std::int32_t value) const noexcept
{
    if (!Bounded()) {
        return value;
    }
    return std::clamp(value, std::min(minValue_, maxValue_), std::max(minValue_, maxValue_));
}

std::int32_t TSpinEdit::LowestValue() const noexcept
{
    return Bounded() ? std::min(minValue_, maxValue_) : std::numeric_limits<std::int32_t>::min();
}

std::int32_t TSpinEdit::HighestValue() const noexcept
{
    return Bounded() ? std::max(minValue_, maxValue_) : std::numeric_limits<std::int32_t>::max();
}

void TSpinEdit::stepBy(int steps)
{
    // Steps come from more than the arrows, which a read-only edit turns
    // off: from the Up and Down keys, and from stepUp and stepDown, which
    // anyone may call.
    if (!TakesEdits()) {
        return;
    }
    // Unbounded steps wrap around at the ends of 32 bits, as the original's
    // integer arithmetic does.
    const auto sum = static_cast<std::uint32_t>(Value()) + static_cast<std::uint32_t>(steps);
    SetValue(static_cast<std::int32_t>(sum));
    // A step is the user's, and shown at once: Qt tells assistive
    // technology of an arrow's step as soon as it is taken.
    ShowPending();
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly()) {
        return StepNone;
    }
    return StepUpEnabled | StepDownEnabled;
}

bool TSpinEdit::Typeable(QChar character) const
{
    const char16_t c = character.unicode();
    if (c >= u'0' && c <= u'9') {
        return true;
    }
    if (c == u'+' || c == u'-') {
        return true;
    }
    const QString separator = locale().decimalPoint();
    if (separator.size() == 1 && separator[0] == character) {
        return true;
    }
    // Control characters other than Enter's carriage return: Backspace,
    // Tab, Escape, Delete, and the Ctrl+letter editing keys.
    return (c < 0x20 && c != u'\r') || c == 0x7f;
}

bool TSpinEdit::ActsOnText(const QKeyEvent& event)
{
    if (!event.text().isEmpty()) {
        return true;
    }
    switch (event.key()) {
    // A modifier held alone.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return false;
    default:
        break;
    }
    if (event.key() < Qt::Key_F1 || event.key() > Qt::Key_F35) {
        return true;
    }
    // A function key, unless the platform gives it to one of the edit's
    // commands: X11 makes F14, F16, F18 and F20 undo, copy, paste and cut.
    for (const QKeySequence::StandardKey command : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
                                                    QKeySequence::Copy, QKeySequence::Paste, QKeySequence::SelectAll}) {
        if (event.matches(command)) {
            return true;
        }
    }
    return false;
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    // A key that the edit gives no meaning to leaves a value set waiting
    // for its own showing, so that what the counter shows is what the
    // program showed, whatever else is pressed.
    if (!ActsOnText(*event)) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    // Typing edits the text the user sees, which is the value set last.
    ShowPending();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // One step whatever the modifiers: Qt's own handling would make
        // Ctrl+Up a step of ten.
        stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->ignore();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Beep();
        event->accept();
        return;
    default:
        break;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
    const QString typed = event->text();
    // Ctrl+letter is a control character, whatever text the platform
    // attaches to it; Ctrl+M is the carriage return, as Enter is.
    const bool accepted = control ? event->key() != Qt::Key_M
                                  : std::all_of(typed.begin(), typed.end(), [this](QChar c) { return Typeable(c); });
    if (!accepted) {
        Beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::inputMethodEvent(QInputMethodEvent* event)
{
    ShowPending();
    const QString committed = event->commitString();
    if (!std::all_of(committed.begin(), committed.end(), [this](QChar c) { return Typeable(c); })) {
        Beep();
        event->setCommitString(QString());
    }
    QAbstractSpinBox::inputMethodEvent(event);
}

void TSpinEdit::focusInEvent(QFocusEvent* event)
{
    ShowPending();
    QAbstractSpinBox::focusInEvent(event);
}

void TSpinEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // Copy and select all work on the text shown.
    ShowPending();
    QAbstractSpinBox::contextMenuEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event)
{
    ShowPending();
    const std::int32_t value = Value();
    if (Checked(value) != value) {
        SetValue(value);
    }
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace forms
