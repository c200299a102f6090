// The least a click on "Adatok beolvasása" can end with: a window with that
// one button, which shows a message box when clicked, made of Qt's own
// widgets with nothing of ours in between. The real program's time from the
// click to its box is measured against this one.
//
// Same caption, place, size and font request as the stored layout; the button
// where the stored layout puts it; the box captioned and worded as the real
// program's outcome message, modal and owned by the window.

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    window.setGeometry(185, 105, 840, 118);

    auto* button = new QPushButton(QStringLiteral("Adatok beolvasása"), &window);
    button->setGeometry(56, 8, 113, 25);
    QObject::connect(button, &QPushButton::clicked, &window, [&window] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("musor"),
                        QStringLiteral("Végig beolvastam!"), QMessageBox::Ok, &window);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });

    window.show();
    return QApplication::exec();
}
