#pragma once

#include "forms/application.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace test_support {

// Runs the application until its main form closes, as the program entry
// does. A loop still running after the limit is ended, only so that a
// failing test cannot hang; false then.
inline bool RunApplicationWithin(std::chrono::milliseconds limit)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(limit);
    forms::Application->Run();
    return !timedOut;
}

}  // namespace test_support
