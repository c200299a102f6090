/*
 * Turns each event handed to Heard into a record in the listening object's All, which Of filters.
 * One pointer joins them: the constructor sets it and the destructor clears it. With two objects
 * alive, only the later one records, and the end of either stops it.
 */
#include "test_support/qt/accessibility_events.h"

#include "listen_for_accessibility.h"

namespace test_support {

namespace {

TAccessibilityEvents* Listening = nullptr;

}  // namespace

void detail::Heard(QAccessibleEvent* event)
{
    // The destructor does not undo ListenForAccessibility, so events can still arrive with no
    // listener.
    if (Listening == nullptr) {
        return;
    }
    TAccessibilityEvent seen;
    seen.Type = event->type();
    seen.Object = event->object();
    seen.Child = event->child();
    if (event->type() == QAccessible::ValueChanged) {
        seen.Value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    }
    // Read during the call, as the object's value may have changed by the time a test looks.
    if (QAccessibleInterface* accessible = event->accessibleInterface()) {
        if (QAccessibleValueInterface* value = accessible->valueInterface()) {
            seen.CurrentValue = value->currentValue();
        }
        seen.Text = accessible->text(QAccessible::Value);
    }
    Listening->All << seen;
}

TAccessibilityEvents::TAccessibilityEvents()
{
    detail::ListenForAccessibility();
    Listening = this;
}

TAccessibilityEvents::~TAccessibilityEvents()
{
    Listening = nullptr;
}

QList<TAccessibilityEvent> TAccessibilityEvents::Of(const QObject* object, QAccessible::Event type) const
{
    QList<TAccessibilityEvent> found;
    for (const TAccessibilityEvent& event : All) {
        if (event.Object == object && event.Type == type) {
            found << event;
        }
    }
    return found;
}

}  // namespace test_support
