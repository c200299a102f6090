#include "test_support/qt/accessibility_events.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QtPlugin>

namespace test_support {

namespace {

TAccessibilityEvents* Listening = nullptr;

class TEventBridge final : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}

    void notifyAccessibilityUpdate(QAccessibleEvent* event) override
    {
        if (Listening == nullptr)
            return;
        TAccessibilityEvent seen;
        seen.Type = event->type();
        seen.Object = event->object();
        seen.Child = event->child();
        if (event->type() == QAccessible::ValueChanged)
            seen.Value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
        if (QAccessibleInterface* accessible = event->accessibleInterface()) {
            if (QAccessibleValueInterface* value = accessible->valueInterface())
                seen.CurrentValue = value->currentValue();
            seen.Text = accessible->text(QAccessible::Value);
        }
        Listening->All << seen;
    }
};

}  // namespace

}  // namespace test_support

class TTestEventBridgePlugin final : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "accessibility_events.json")

public:
    QAccessibleBridge* create(const QString&) override
    {
        // Qt keeps its bridges to the end, in a list it frees without them.
        static QAccessibleBridge* const bridge = new test_support::TEventBridge;
        return bridge;
    }
};

Q_IMPORT_PLUGIN(TTestEventBridgePlugin)

namespace test_support {

TAccessibilityEvents::TAccessibilityEvents()
{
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
        if (event.Object == object && event.Type == type)
            found << event;
    }
    return found;
}

}  // namespace test_support

#include "accessibility_events.moc"
