#include "forms/application.h"

#include "internal.h"

#include <QApplication>

#include <stdexcept>

namespace forms {

namespace {
TApplication TheApplication;
}  // namespace

TApplication* const Application = &TheApplication;

void TApplication::Initialize()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        throw std::logic_error("TApplication::Initialize needs a QApplication");
    detail::InstallFontSubstitutes();
    detail::InstallFormAccessibility();
}

void TApplication::AddForm(std::unique_ptr<TForm> form, std::function<void()> forget)
{
    if (mainForm_ == nullptr)
        mainForm_ = form.get();
    forms_.push_back({std::move(form), std::move(forget)});
}

void TApplication::Run()
{
    if (mainForm_ != nullptr) {
        mainForm_->show();
        QApplication::exec();
    }
    FreeForms();
}

void TApplication::FormClosed(TForm& form)
{
    // Closing the main form ends the program, whatever else is open.
    if (&form == mainForm_)
        QCoreApplication::exit(0);
}

void TApplication::FreeForms() noexcept
{
    mainForm_ = nullptr;
    while (!forms_.empty()) {
        TOwnedForm owned = std::move(forms_.back());
        forms_.pop_back();
        owned.Form.reset();
        owned.Forget();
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

void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept
{
    if (!handler)
        return;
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
    QString name = filePath.mid(filePath.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString ExceptionText(const QString& message)
{
    if (message.isEmpty() || message.back().unicode() <= u'.')
        return message;
    return message + u'.';
}

}  // namespace forms
