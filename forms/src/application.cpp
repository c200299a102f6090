#include "forms/application.h"

#include "internal.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopedValueRollback>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace forms {

namespace {
TApplication TheApplication;
}  // namespace

TApplication* const Application = &TheApplication;

void TApplication::Initialize()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        throw std::logic_error("TApplication::Initialize needs a QApplication");
    }
    detail::InstallFontSubstitutes();
    detail::InstallAccessibility();
    // QApplication calls its post routines first thing as it is destroyed,
    // while widgets can still be freed; the forms themselves live in a
    // static object that would outlast it.
    static const bool freesForms = [] {
        qAddPostRoutine([] { Application->FreeForms(); });
        return true;
    }();
    static_cast<void>(freesForms);
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    if (mainForm_ == nullptr) {
        mainForm_ = form.get();
    }
    forms_.push_back(std::move(form));
}

int TApplication::Run()
{
    int status = 0;
    if (mainForm_ != nullptr) {
        mainForm_->setWindowState(detail::StartupWindowState());
        mainForm_->show();
        status = QApplication::exec();
    }
    FreeForms();
    return status;
}

void TApplication::FormClosed(TForm& form)
{
    // Closing the main form ends the program, whatever else is open.
    if (&form == mainForm_) {
        QCoreApplication::exit(0);
    }
}

void TApplication::FreeForms() noexcept
{
    mainForm_ = nullptr;
    // The last created first; each is out of the list while it is freed.
    while (!forms_.empty()) {
        const std::unique_ptr<TForm> form = std::move(forms_.back());
        forms_.pop_back();
    }
}

QString TApplication::Title() const
{
    // Qt resolves the executable through /proc/self/exe, so a symbolic
    // link's own name never shows.
    return ApplicationTitle(QCoreApplication::applicationFilePath());
}

void TApplication::ShowException(const std::exception& error)
{
    detail::ShowBox(QMessageBox::Critical, ExceptionText(QString::fromUtf8(error.what())));
}

int RunProgram(const std::function<int()>& start) noexcept
{
    const auto fail = [](const char* what) {
        const QString program = QCoreApplication::applicationName();
        if (program.isEmpty()) {
            std::fprintf(stderr, "%s\n", what);
        } else {
            std::fprintf(stderr, "%s: %s\n", qPrintable(program), what);
        }
        return EXIT_FAILURE;
    };
    try {
        return start();
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unknown error");
    }
}

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept
{
    // Handlers run one at a time: one that starts while another still runs
    // (from inside a box's event loop, say) is dropped.
    static bool running = false;
    if (!handler || running) {
        return;
    }
    const QScopedValueRollback<bool> busy(running, true);
    try {
        handler(sender);
    } catch (const std::exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException(std::runtime_error("Unknown error"));
    }
}

QString ApplicationTitle(const QString& filePath)
{
    // Cut at the first ".", as baseName cuts (completeBaseName cuts at the
    // last).
    const QString name = QFileInfo(filePath).baseName();
    if (name.isEmpty()) {
        return name;
    }
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString ExceptionText(const QString& message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.') {
        return message;
    }
    return message + u'.';
}

}  // namespace forms
