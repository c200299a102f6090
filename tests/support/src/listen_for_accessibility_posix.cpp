#include "listen_for_accessibility.h"

#include <QAccessibleBridge>
#include <QAccessibleBridgePlugin>
#include <QtPlugin>

// Qt on Linux passes every event to the bridges it has loaded, whether
// assistive technology listens or not: the test program links one in, as
// the static plugin that Qt loads.

namespace {

class TEventBridge final : public QAccessibleBridge {
public:
    void setRootObject(QAccessibleInterface*) override {}
    void notifyAccessibilityUpdate(QAccessibleEvent* event) override { test_support::detail::Heard(event); }
};

}  // namespace

class TTestEventBridgePlugin final : public QAccessibleBridgePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QAccessibleBridgeFactoryInterface_iid FILE "accessibility_events.json")

public:
    QAccessibleBridge* create(const QString&) override
    {
        // Qt keeps its bridges to the end, in a list it frees without them.
        static QAccessibleBridge* const bridge = new TEventBridge;
        return bridge;
    }
};

Q_IMPORT_PLUGIN(TTestEventBridgePlugin)

void test_support::detail::ListenForAccessibility() {}

#include "listen_for_accessibility_posix.moc"
