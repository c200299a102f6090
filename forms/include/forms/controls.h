#pragma once

#include "forms/spin_edit.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>

#include <functional>

namespace forms {

// The sender of an event is whatever object raised it.
using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;

// A caption that keeps the size of its text, growing from its designed
// top-left corner, so that no font can clip it.
class TLabel : public QLabel {
    Q_OBJECT
    // Shadows QLabel's text property, so that a caption set through it
    // fits the label at once. The compiled layout calls QLabel::setText
    // instead: that text is fitted when the label is polished, or, if it
    // already is, when events next run.
    Q_PROPERTY(QString text READ text WRITE SetCaption)

public:
    explicit TLabel(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitText();
};

// A push button that Space and Enter press while it has the focus. A
// focused button is drawn as the one Enter presses, but only a button made
// the default one is told to assistive technology as the default.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;

    // What a click does: runs OnClick behind the layer's handler boundary.
    void Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void initStyleOption(QStyleOptionButton* option) const override;
};

class TListBox;

// The lines of a list box, in the order they were added.
class TListBoxItems {
public:
    explicit TListBoxItems(TListBox& owner) noexcept : owner_(owner) {}
    TListBoxItems(const TListBoxItems&) = delete;
    TListBoxItems& operator=(const TListBoxItems&) = delete;

    // Adds the text as the last line; returns its index.
    int Add(const QString& text);
    int Count() const;
    QString operator[](int index) const;

private:
    TListBox& owner_;
};

// A list of lines. Entering it tells assistive technology its current line,
// where it has one, after the list itself.
class TListBox : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)

public:
    explicit TListBox(QWidget* parent = nullptr);

    TListBoxItems Items;

    int ItemHeight() const noexcept { return itemHeight_; }
    void SetItemHeight(int height);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void TellCurrentLine();

    int itemHeight_ = 0;
};

}  // namespace forms
