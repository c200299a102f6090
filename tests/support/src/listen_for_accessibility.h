#pragma once

class QAccessibleEvent;

namespace test_support::detail {

// Where each platform's Qt lets a test hear what would go to assistive
// technology (listen_for_accessibility_*.cpp): from the first call on,
// every event is handed to Heard.
void ListenForAccessibility();
void Heard(QAccessibleEvent* event);

}  // namespace test_support::detail
