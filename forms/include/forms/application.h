#pragma once

#include "forms/controls.h"
#include "forms/form.h"

#include <QPointer>
#include <QString>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace forms {

// A form whose constructor failed.
class TCreateFormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's application object: it owns the forms, runs the event
// loop and shows the errors that escape event handlers. Qt's QApplication
// must exist (constructed from main's arguments) before Initialize.
class TApplication {
public:
    TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication() = default;

    // From here on the forms are freed while QApplication still exists,
    // whichever way the program ends: at the latest as it is destroyed.
    void Initialize();

    // Creates a form of the class, owned by the application, and points
    // reference at it; the first form created is the main form. The
    // application does not keep reference: being a QPointer, it reads null
    // once the form is freed, wherever it lives. A constructor that fails
    // leaves reference as it was and throws TCreateFormError.
    template <std::derived_from<TForm> TFormClass>
    void CreateForm(QPointer<TFormClass>& reference)
    {
        std::unique_ptr<TFormClass> form;
        try {
            form = std::make_unique<TFormClass>();
        } catch (const std::exception& error) {
            throw TCreateFormError(std::string("cannot create the form ") + TFormClass::staticMetaObject.className() +
                                   ": " + error.what());
        }
        reference = form.get();
        AddForm(std::move(form));
    }

    // Shows the main form, maximised or minimised when the program was
    // started so, and handles events until the main form is closed; then
    // frees the forms. Returns the event loop's status.
    int Run();

    TForm* MainForm() const noexcept { return mainForm_; }

    // The caption of every message and error box, from the executable's
    // file name.
    QString Title() const;

    // A modal error box with the stop icon, captioned with the title.
    void ShowException(const std::exception& error);

private:
    friend class TForm;

    void AddForm(std::unique_ptr<TForm> form);
    void FormClosed(TForm& form);
    void FreeForms() noexcept;

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
};

extern TApplication* const Application;

// The program entry's frame around Initialize, CreateForm and Run: returns
// what start returns (Run's status). An error that escapes start ends the
// program with a line on stderr and status 1, not with an abort.
int RunProgram(const std::function<int()>& start) noexcept;

// Calls an event handler: the one place where handlers run. An error
// escaping the handler goes to Application->ShowException and stops
// there, so that it never unwinds through Qt's event loop. A call while
// another handler is still running is dropped.
void CallHandler(const TNotifyEvent& handler, TObject* sender) noexcept;

// The title for an executable at filePath: the file name cut at its first
// ".", every character after the first lower-cased.
QString ApplicationTitle(const QString& filePath);

// An error message as the error box shows it: with a closing "." unless
// its last character already sorts at or before "." (".", "!", ",", a
// blank, ...). An empty message stays empty.
QString ExceptionText(const QString& message);

}  // namespace forms
