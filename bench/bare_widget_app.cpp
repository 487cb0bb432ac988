// The yardstick for the window's start-up: a Qt widget application that shows
// one titled window and runs until it is told to end.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Yalın Pencere"));
    window.resize(1250, 750);
    window.show();
    return app.exec();
}
