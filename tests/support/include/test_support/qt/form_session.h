#pragma once

#include "forms/application.h"
#include "test_support/scratch_directory.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <string_view>

namespace test_support {

// A form of the program open for a whole test program, created as the
// program creates it, with a scratch folder as the current one (where the
// tests put musor.txt). At the end the form is closed through the
// application's own run, so that it is freed as the program frees it, and
// the previous current folder comes back.
template <class TFormClass>
class TFormSession {
public:
    TFormSession(QPointer<TFormClass>& form, std::string_view prefix) : scratch_(prefix)
    {
        forms::Application->Initialize();
        forms::Application->CreateForm(form);
        form_ = form;
        form->show();
    }
    TFormSession(const TFormSession&) = delete;
    TFormSession& operator=(const TFormSession&) = delete;
    ~TFormSession()
    {
        if (form_ != nullptr) {
            QTimer::singleShot(0, form_, [form = form_] { form->close(); });
            forms::Application->Run();
        }
    }

private:
    TScratchCurrentDirectory scratch_;
    QPointer<TFormClass> form_;
};

// Shows the form as the active window, as a window manager would make it;
// on a bare X server none does.
inline bool ShowActive(QWidget& form)
{
    form.show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}

// Makes the schedule file of the current folder a copy of a fixture, or
// takes it away for an empty name; a folder of that name as well.
inline void UseScheduleFile(const QString& fixture)
{
    QFile::remove(QStringLiteral("musor.txt"));
    QDir().rmdir(QStringLiteral("musor.txt"));
    if (!fixture.isEmpty()) {
        QVERIFY(QFile::copy(QStringLiteral(MUSOR_FIXTURE_DIR "/") + fixture, QStringLiteral("musor.txt")));
    }
}

}  // namespace test_support
