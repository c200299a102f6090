#include "forms/application.h"
#include "shell/desktop.h"
#include "shell/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    shell::PrepareForDesktop();
    // Qt takes its own platform options (-platform, -display, ...) from the
    // command line; the program itself reads none.
    QApplication qtApplication(argc, argv);

    return forms::RunProgram([] {
        shell::UseDesktopIdentity();
        forms::Application->Initialize();
        forms::Application->CreateForm(Form1);
        return forms::Application->Run();
    });
}
