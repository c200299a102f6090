#pragma once

#include "forms/controls.h"
#include "forms/form.h"
#include "schedule/views.h"

#include <QStringView>
#include <QWidget>

#include <cstdint>
#include <string_view>

// The program's only window. Its controls and the bindings of its two
// handlers come from the stored layout form1.ui; the tasks themselves are
// the schedule's, which reach the window only through the two views.
class TForm1 : public forms::TForm, public schedule::TLoadView, public schedule::TTallyView {
    Q_OBJECT

public:
    forms::TLabel* Label1 = nullptr;
    forms::TButton* Button1 = nullptr;
    forms::TSpinEdit* SpinEdit1 = nullptr;
    forms::TLabel* Label2 = nullptr;
    forms::TButton* Button2 = nullptr;
    forms::TListBox* ListBox1 = nullptr;

    explicit TForm1(QWidget* parent = nullptr);

    // "Adatok beolvasása": loads "musor.txt", counting in SpinEdit1.
    void Button1Click(forms::TObject* sender);
    // "Kilistázás": appends the per-station counts to ListBox1.
    void Button2Click(forms::TObject* sender);

    void SetCounter(std::int32_t value) override;
    std::int32_t ReadCounter() override;
    void ShowMessage(std::string_view text) override;
    void AppendLine(std::string_view text) override;

protected:
    bool BindField(QStringView name, QWidget& control) override;
    forms::TNotifyEvent FindMethod(QStringView name) override;
};

extern TForm1* Form1;
