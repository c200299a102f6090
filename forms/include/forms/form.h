#pragma once

#include "forms/controls.h"

#include <QIODevice>
#include <QRect>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace forms {

// A stored layout that cannot be read or does not fit its form.
class TLayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLayoutReader;

// The base of the program's windows. A form builds itself from its stored
// layout (a Qt Designer .ui file, usually a resource): the layout's
// controls are created as its children and bound to the form's published
// fields by object name, and its connections to published handlers by
// name.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);

protected:
    void ReadLayout(const QString& path);
    void ReadLayout(QIODevice& source, const QString& sourceName);

    // The published fields: stores control in the field of that name and
    // returns true, or returns false when the form has no such field.
    virtual bool BindField(QStringView name, QWidget& control);
    // The published handler of that name, or an empty one.
    virtual TNotifyEvent FindMethod(QStringView name);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TLayoutReader;

    // The designed place and outer size: the size includes the frame the
    // window manager draws, which is known only once the window is shown.
    void SetDesignedBounds(const QRect& outer);
    void FitFrame();

    QRect designedBounds_;
    bool frameFitted_ = true;
};

// A form class's published fields and handlers, as tables of member
// pointers, for its BindField and FindMethod.
template <class TOwner>
class TPublished {
public:
    using TMethod = void (TOwner::*)(TObject* sender);
    using TFieldPointer =
        std::variant<TLabel* TOwner::*, TButton* TOwner::*, TSpinEdit* TOwner::*, TListBox* TOwner::*>;

    struct TFieldEntry {
        std::string_view Name;
        TFieldPointer Field;
    };
    struct TMethodEntry {
        std::string_view Name;
        TMethod Method;
    };

    TPublished(std::initializer_list<TFieldEntry> fields, std::initializer_list<TMethodEntry> methods)
        : fields_(fields), methods_(methods)
    {
    }

    bool BindField(TOwner& owner, QStringView name, QWidget& control) const
    {
        for (const auto& entry : fields_) {
            if (QLatin1StringView(entry.Name.data(), static_cast<qsizetype>(entry.Name.size())) != name)
                continue;
            std::visit(
                [&](auto field) {
                    using TControl = std::remove_pointer_t<std::remove_reference_t<decltype(owner.*field)>>;
                    auto* typed = qobject_cast<TControl*>(&control);
                    if (typed == nullptr)
                        throw TLayoutError("control " + name.toString().toStdString() + " is a " +
                                           control.metaObject()->className() + ", not a " +
                                           TControl::staticMetaObject.className());
                    owner.*field = typed;
                },
                entry.Field);
            return true;
        }
        return false;
    }

    TNotifyEvent FindMethod(TOwner& owner, QStringView name) const
    {
        for (const auto& entry : methods_) {
            if (QLatin1StringView(entry.Name.data(), static_cast<qsizetype>(entry.Name.size())) == name)
                return [&owner, method = entry.Method](TObject* sender) { (owner.*method)(sender); };
        }
        return {};
    }

private:
    std::vector<TFieldEntry> fields_;
    std::vector<TMethodEntry> methods_;
};

}  // namespace forms
