#include "forms/application.h"
#include "shell/desktop.h"
#include "shell/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // GNOME's platform theme brings up GTK, which would register the
    // process on the accessibility bus a second time, holding no window: a
    // screen reader would find two programs of that name, one of them
    // empty. The window is known through Qt's own registration alone.
    qputenv("NO_AT_BRIDGE", "1");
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
