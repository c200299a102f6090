// A program entry as the real one is written, around forms of its own, for
// the tests of how a program ends. The one argument says how:
//   close         the main form is closed
//   exit N        the event loop is ended with status N
//   throw         the second form's constructor throws a std::exception
//   throw-other   the main form's constructor throws something else
// Every form says on stdout whether it was freed while QApplication still
// existed.
#include "forms/application.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

class TProbeForm : public forms::TForm {
    Q_OBJECT

public:
    TProbeForm() = default;
    TProbeForm(const TProbeForm&) = delete;
    TProbeForm& operator=(const TProbeForm&) = delete;
    ~TProbeForm() override
    {
        // Once QApplication's own destructor has run, only a QCoreApplication
        // is left of it.
        const bool withApplication = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        std::printf("%s\n", withApplication ? "freed with the application" : "freed without it");
        std::fflush(stdout);
    }
};

class TFailingForm : public forms::TForm {
    Q_OBJECT

public:
    TFailingForm() { throw std::runtime_error("no room for the window"); }
};

class TOddlyFailingForm : public forms::TForm {
    Q_OBJECT

public:
    TOddlyFailingForm() { throw 42; }
};

QPointer<TProbeForm> MainForm;
QPointer<TProbeForm> SecondForm;
QPointer<TFailingForm> FailingForm;
QPointer<TOddlyFailingForm> OddForm;

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString how = arguments.value(1);

    return forms::RunProgram([&] {
        forms::Application->Initialize();
        if (how == u"throw-other") {
            forms::Application->CreateForm(OddForm);
        }
        forms::Application->CreateForm(MainForm);
        forms::Application->CreateForm(SecondForm);
        if (how == u"throw") {
            forms::Application->CreateForm(FailingForm);
        }
        if (how == u"exit") {
            QTimer::singleShot(0, [&] { QCoreApplication::exit(arguments.value(2).toInt()); });
        } else {
            QTimer::singleShot(0, [] { MainForm->close(); });
        }
        return forms::Application->Run();
    });
}

#include "entry_probe.moc"
