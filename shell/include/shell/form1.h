#pragma once

#include "forms/controls.h"
#include "forms/form.h"
#include "schedule/views.h"
#include "ui_form1.h"

#include <QPointer>

#include <cstdint>
#include <string_view>

// The program's only window. Its controls are those of the stored layout
// form1.ui, whose fields Label1 ... ListBox1 it takes from the class uic
// makes of it; the tasks themselves are the schedule's, which reach the
// window only through the two views.
class TForm1 : public forms::TForm, public Ui::TForm1, public schedule::TLoadView, public schedule::TTallyView {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // "Adatok beolvasása": loads "musor.txt", counting in SpinEdit1.
    void Button1Click(forms::TObject* sender);
    // "Kilistázás": appends the per-station counts to ListBox1.
    void Button2Click(forms::TObject* sender);

    void SetCounter(std::int32_t value) override;
    std::int32_t ReadCounter() override;
    void ShowMessage(std::string_view text) override;
    void AppendLine(std::string_view text) override;
};

// The one window, once the application has created it; null before and
// once it is freed.
extern QPointer<TForm1> Form1;
