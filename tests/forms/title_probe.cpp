// Prints the application title of this very executable, whatever name it
// was started under.
#include "forms/application.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    forms::Application->Initialize();
    std::fputs(forms::Application->Title().toUtf8().constData(), stdout);
    return 0;
}
