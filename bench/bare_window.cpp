// The program's window built from Qt's own widgets, with nothing of ours
// in between: no stored layout, no form layer, no handlers. Start-up time
// and peak memory of the real program are measured against this one, and
// the time from a click on "Adatok beolvasása" to its box: the least such a
// click can end with is this one's plain message box.
//
// Same caption, place, size and font request as the stored layout, and the
// same six controls in the same creation order and geometry; the box
// captioned and worded as the real program's outcome message, modal and
// owned by the window.

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <climits>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    window.setGeometry(185, 105, 840, 118);

    auto* label1 = new QLabel(QStringLiteral("1.feladat"), &window);
    label1->setGeometry(8, 16, 41, 13);
    auto* label2 = new QLabel(QStringLiteral("2.feladat"), &window);
    label2->setGeometry(192, 16, 41, 13);
    auto* button1 = new QPushButton(QStringLiteral("Adatok beolvasása"), &window);
    button1->setGeometry(56, 8, 113, 25);
    auto* spinEdit1 = new QSpinBox(&window);
    spinEdit1->setRange(INT_MIN, INT_MAX);
    spinEdit1->setGeometry(16, 40, 73, 22);
    auto* button2 = new QPushButton(QStringLiteral("Kilistázás"), &window);
    button2->setGeometry(184, 40, 75, 25);
    auto* listBox1 = new QListWidget(&window);
    listBox1->setGeometry(264, 8, 105, 65);
    QObject::connect(button1, &QPushButton::clicked, &window, [&window] {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("musor"), QStringLiteral("Végig beolvastam!"),
                        QMessageBox::Ok, &window);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });

    window.show();
    return QApplication::exec();
}
