#include "shell/form1.h"

#include "forms/dialogs.h"
#include "schedule/load.h"
#include "schedule/tally.h"

#include <QString>

TForm1* Form1 = nullptr;

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What the stored layout may bind to, by name.
const forms::TPublished<TForm1>& Published()
{
    static const forms::TPublished<TForm1> published{
        {
            {"Label1", &TForm1::Label1},
            {"Button1", &TForm1::Button1},
            {"SpinEdit1", &TForm1::SpinEdit1},
            {"Label2", &TForm1::Label2},
            {"Button2", &TForm1::Button2},
            {"ListBox1", &TForm1::ListBox1},
        },
        {
            {"Button1Click", &TForm1::Button1Click},
            {"Button2Click", &TForm1::Button2Click},
        }};
    return published;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : forms::TForm(parent)
{
    ReadLayout(QStringLiteral(":/shell/form1.ui"));
}

bool TForm1::BindField(QStringView name, QWidget& control)
{
    return Published().BindField(*this, name, control);
}

forms::TNotifyEvent TForm1::FindMethod(QStringView name)
{
    return Published().FindMethod(*this, name);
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
