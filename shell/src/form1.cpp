/*
 * Ties the window's two buttons to the schedule's load and tally, which report back through the
 * view overrides into the same window's controls.
 */
#include "shell/form1.h"

#include "forms/dialogs.h"
#include "schedule/load.h"
#include "schedule/tally.h"

#include <QString>

#include <functional>

QPointer<TForm1> Form1;

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : forms::TForm(parent)
{
    // Creates the controls, so it must run before the handlers are attached.
    setupUi(this);
    Button1->OnClick = std::bind_front(&TForm1::Button1Click, this);
    Button2->OnClick = std::bind_front(&TForm1::Button2Click, this);
}

void TForm1::Button1Click(forms::TObject*)
{
    schedule::LoadSchedule(*this);
}

void TForm1::Button2Click(forms::TObject*)
{
    schedule::ListStationCounts(*this);
}

void TForm1::SetCounter(std::int32_t value)
{
    SpinEdit1->SetValue(value);
}

std::int32_t TForm1::ReadCounter()
{
    // LoadSchedule adds one to this per finished entry and finally compares it with EntryCount:
    // the control itself holds the running count.
    return SpinEdit1->Value();
}

void TForm1::ShowMessage(std::string_view text)
{
    forms::ShowMessage(FromUtf8(text));
}

void TForm1::AppendLine(std::string_view text)
{
    ListBox1->Items.Add(FromUtf8(text));
}
