// Works the real, unchanged musor window from inside its own process, for
// tests that run it on the offscreen platform, where no input device exists:
// loaded with LD_PRELOAD, it hooks into the application's start and then,
// from a polling timer on the event loop,
//   1. finds the main window by its Button1 and clicks it (the load),
//   2. waits for the load's message dialog, checks its text and closes it,
//   3. checks that no second dialog follows and clicks Button2 (the tally),
//   4. waits for the three lines in ListBox1 and closes the main window.
// The program must then end by itself with status 0.
//
// Every failure ends the process at once with a status of its own and a
// line on stderr: 3 for a failed check, 4 when the program quits before the
// last step, 124 when the whole drive takes longer than its time limit
// (a watchdog alarm, which also fires when a handler never returns).
//
// Environment:
//   MUSOR_DRIVE_MESSAGE  the text the load's message must show (UTF-8);
//                        unset: any text
//   MUSOR_DRIVE_COUNTER  the number the counter must show after the load;
//                        unset: not checked
//   MUSOR_DRIVE_TIMEOUT  seconds for the whole drive (default 60)

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum TStep : int { FindWindow, AwaitMessage, AwaitLoadEnd, AwaitList, Closed, StepCount };

constexpr const char* StepNames[StepCount] = {
    "waiting for the main window",
    "waiting for the load's message",
    "waiting for the load to end",
    "waiting for the tally's lines",
    "closed",
};

constexpr int PollMilliseconds = 20;
constexpr unsigned DefaultTimeoutSeconds = 60;

volatile std::sig_atomic_t CurrentStep = FindWindow;

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "drive_window: %s, while %s\n", what.toLocal8Bit().constData(), StepNames[CurrentStep]);
    std::fflush(stderr);
    std::_Exit(3);
}

void Note(const QString& what)
{
    std::fprintf(stderr, "drive_window: %s\n", what.toLocal8Bit().constData());
}

void OnWatchdog(int)
{
    static constexpr char Prefix[] = "drive_window: timed out, while ";
    const char* step = StepNames[CurrentStep];
    // Only async-signal-safe calls here.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, Prefix, sizeof Prefix - 1);
    ignored = ::write(STDERR_FILENO, step, std::strlen(step));
    ignored = ::write(STDERR_FILENO, "\n", 1);
    ::_exit(124);
}

unsigned TimeoutSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("MUSOR_DRIVE_TIMEOUT", &ok);
    return ok && seconds > 0 ? static_cast<unsigned>(seconds) : DefaultTimeoutSeconds;
}

QWidget* FindMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->findChild<QAbstractButton*>(QStringLiteral("Button1"))) {
            return widget;
        }
    }
    return nullptr;
}

QWidget* FindDialog()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QDialog*>(widget)) {
            return widget;
        }
    }
    return nullptr;
}

QStringList TextsOf(QWidget* dialog)
{
    QStringList texts;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        texts << box->text();
    }
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    texts.removeDuplicates();
    return texts;
}

void Dismiss(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        QAbstractButton* button = box->defaultButton();
        if (!button && !box->buttons().isEmpty()) {
            button = box->buttons().constFirst();
        }
        if (button) {
            button->click();
            return;
        }
    }
    if (auto* plain = qobject_cast<QDialog*>(dialog)) {
        plain->accept();
        return;
    }
    dialog->close();
}

template <typename TWidget>
TWidget* Control(QWidget* window, const char* name)
{
    auto* control = window->findChild<TWidget*>(QString::fromLatin1(name));
    if (!control) {
        Fail(QStringLiteral("the main window has no %1 of the expected kind").arg(QLatin1String(name)));
    }
    return control;
}

// Clicks from a posted event, not from inside the timer's slot: the load's
// modal dialog then spins its own event loop, in which the timer goes on.
void ClickLater(QAbstractButton* button)
{
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

QWidget* MainWindow = nullptr;

void Poll()
{
    switch (CurrentStep) {
    case FindWindow:
        MainWindow = FindMainWindow();
        if (MainWindow) {
            Note(QStringLiteral("clicking Button1"));
            ClickLater(Control<QAbstractButton>(MainWindow, "Button1"));
            CurrentStep = AwaitMessage;
        }
        break;
    case AwaitMessage:
        if (QWidget* dialog = FindDialog(); dialog && dialog->isVisible()) {
            const QStringList texts = TextsOf(dialog);
            Note(QStringLiteral("the load's message: %1").arg(texts.join(QStringLiteral(" | "))));
            if (qEnvironmentVariableIsSet("MUSOR_DRIVE_MESSAGE")) {
                const QString expected = qEnvironmentVariable("MUSOR_DRIVE_MESSAGE");
                if (!texts.contains(expected)) {
                    Fail(QStringLiteral("the message is not \"%1\"").arg(expected));
                }
            }
            Dismiss(dialog);
            CurrentStep = AwaitLoadEnd;
        }
        break;
    case AwaitLoadEnd:
        // The handler runs to its end before the next poll, unless it opens
        // another dialog, which is then the one found here.
        if (QWidget* dialog = FindDialog(); dialog && dialog->isVisible()) {
            Fail(QStringLiteral("a second dialog followed the load's message: %1")
                     .arg(TextsOf(dialog).join(QStringLiteral(" | "))));
        }
        if (qEnvironmentVariableIsSet("MUSOR_DRIVE_COUNTER")) {
            const QVariant shown = Control<QWidget>(MainWindow, "SpinEdit1")->property("value");
            const int expected = qEnvironmentVariableIntValue("MUSOR_DRIVE_COUNTER");
            if (!shown.isValid() || shown.toInt() != expected) {
                Fail(QStringLiteral("the counter shows %1, not %2").arg(shown.toString()).arg(expected));
            }
        }
        Note(QStringLiteral("clicking Button2"));
        ClickLater(Control<QAbstractButton>(MainWindow, "Button2"));
        CurrentStep = AwaitList;
        break;
    case AwaitList: {
        auto* list = Control<QAbstractItemView>(MainWindow, "ListBox1");
        const QAbstractItemModel* model = list->model();
        const int rows = model ? model->rowCount() : 0;
        if (rows > 3) {
            Fail(QStringLiteral("ListBox1 has %1 lines, not 3").arg(rows));
        }
        if (rows == 3) {
            QStringList lines;
            for (int row = 0; row < rows; ++row) {
                lines << model->index(row, 0).data().toString();
            }
            Note(QStringLiteral("the tally: %1").arg(lines.join(QStringLiteral(" | "))));
            Note(QStringLiteral("closing the main window"));
            CurrentStep = Closed;
            MainWindow->close();
        }
        break;
    }
    default:
        break;
    }
}

void StartDriving()
{
    std::signal(SIGALRM, OnWatchdog);
    ::alarm(TimeoutSeconds());

    QCoreApplication* app = QCoreApplication::instance();
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        if (CurrentStep != Closed) {
            std::fprintf(stderr, "drive_window: the program quit while %s\n", StepNames[CurrentStep]);
            std::fflush(stderr);
            std::_Exit(4);
        }
        // Shut-down has its own budget; a hang there is still caught.
        ::alarm(TimeoutSeconds());
    });
    auto* timer = new QTimer(app);
    timer->setInterval(PollMilliseconds);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        Poll();
        if (CurrentStep == Closed) {
            timer->stop();
        }
    });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriving)
