#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class QKeyEvent;
class QLineEdit;

namespace forms {

namespace detail {
class TSpinEditAccessible;
}  // namespace detail

// A whole-number edit with up and down arrows. Its text is free within the
// typing rules, and reading a text that is no number gives MinValue.
// MinValue equal to MaxValue means no bounds at all. The user changes it,
// by key, pointer or assistive technology, only while it is enabled, not
// read-only and not behind a modal window, and puts in only what typing
// may. Every change of the value shown is told to assistive technology
// once, as a spin box's steps are, whatever made it: a step, typing, a
// value set.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    // The names under which Qt's accessibility reads a spin box's value,
    // and sets it: as the user would, under the user's rules.
    Q_PROPERTY(int value READ Value WRITE SetUserValue USER true)
    Q_PROPERTY(int minimum READ LowestValue)
    Q_PROPERTY(int maximum READ HighestValue)
    Q_PROPERTY(int stepSize READ StepSize)

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    std::int32_t MinValue() const noexcept { return minValue_; }
    void SetMinValue(std::int32_t value) noexcept { minValue_ = value; }
    std::int32_t MaxValue() const noexcept { return maxValue_; }
    void SetMaxValue(std::int32_t value) noexcept { maxValue_ = value; }

    // The number shown; a value set by SetValue reads back at once, even
    // before the edit shows it (see below).
    std::int32_t Value() const;
    // Shows the number. The edit takes the text when events next run, or at
    // once when a modal box blocks the window or the user acts on the edit.
    // A handler that sets the value a thousand times lets nothing repaint
    // in between, so only the last value is laid out and told to assistive
    // technology. A text put into the edit in the meantime, by anyone, wins
    // over the value still waiting.
    void SetValue(std::int32_t value);

    void stepBy(int steps) override;

protected:
    bool event(QEvent* event) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class detail::TSpinEditAccessible;

    // Whether the user's edits are taken now.
    bool TakesEdits() const;
    void SetUserValue(std::int32_t value);
    // Puts text in place of the characters from start to end, as typing
    // does and where typing could: not past the text's ends, and no
    // character that a key would not put in.
    void EditText(int start, int end, const QString& text);
    // The value set and not yet shown, while no text was put in since.
    std::optional<std::int32_t> Pending() const;
    // Puts a value set since into the edit.
    void ShowPending();
    // Tells assistive technology of the value shown, if it is new.
    void TellValue();

    bool Bounded() const noexcept { return minValue_ != maxValue_; }
    std::int32_t Checked(std::int32_t value) const noexcept;
    std::int32_t LowestValue() const noexcept;
    std::int32_t HighestValue() const noexcept;
    static std::int32_t StepSize() noexcept { return 1; }
    bool Typeable(QChar character) const;
    // Whether the key types, steps, moves in or otherwise works on the
    // text: all but a modifier alone and a function key that is none of
    // the edit's commands.
    static bool ActsOnText(const QKeyEvent& event);

    // The spin box's own line edit, which it keeps for its life; read at
    // every set and read of the value.
    QLineEdit* const edit_;
    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 0;
    // The value set, while the edit does not show it yet.
    std::optional<std::int32_t> pending_;
    bool showPosted_ = false;
    // The value assistive technology was last told of, and whether it is
    // to be told again once events run.
    std::int32_t told_ = 0;
    bool tellPosted_ = false;
    // A modal window keeps the pointer and the keys away from this one's,
    // though not assistive technology.
    bool blocked_ = false;
};

// Decimal text with an optional sign, within 32 bits, as a whole number;
// anything else (blanks included) is none.
std::optional<std::int32_t> WholeNumber(QStringView text);

}  // namespace forms
