#include "forms/application.h"
#include "shell/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Qt takes its own platform options (-platform, -display, ...) from the
    // command line; the program itself reads none.
    QApplication qtApplication(argc, argv);

    forms::Application->Initialize();
    forms::Application->CreateForm(Form1);
    forms::Application->Run();
    return 0;
}
