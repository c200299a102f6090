// The least Qt Widgets program with a window: one button in it, nothing
// else set but the caption, the place and size of the stored layout. The
// real program's start on Windows is measured against this one: what it
// takes beyond it is what the program's own window costs, its six
// controls, designed font and icon included.

#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setGeometry(185, 105, 840, 118);
    auto* button = new QPushButton(QStringLiteral("Adatok beolvasása"), &window);
    button->setGeometry(56, 8, 113, 25);

    window.show();
    return QApplication::exec();
}
