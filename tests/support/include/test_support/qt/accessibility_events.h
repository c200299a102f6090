#pragma once

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace test_support {

// One accessibility event, as a bridge to assistive technology receives it,
// with what a screen reader would read of its object at that moment.
struct TAccessibilityEvent {
    QAccessible::Event Type = QAccessible::InvalidEvent;
    QPointer<QObject> Object;
    int Child = -1;         // the child the event is about, -1 for the object itself
    QVariant Value;         // a value change's value
    QVariant CurrentValue;  // the value interface's, where the object has one
    QString Text;           // the object's value text
};

// The accessibility events the program sends while one of these lives, as
// assistive technology would receive them, on Linux and on Windows.
class TAccessibilityEvents {
public:
    TAccessibilityEvents();
    ~TAccessibilityEvents();
    TAccessibilityEvents(const TAccessibilityEvents&) = delete;
    TAccessibilityEvents& operator=(const TAccessibilityEvents&) = delete;

    // The events of that type about the object or its children, in order.
    QList<TAccessibilityEvent> Of(const QObject* object, QAccessible::Event type) const;

    QList<TAccessibilityEvent> All;
};

}  // namespace test_support
