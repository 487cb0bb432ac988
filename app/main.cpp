#include "ui/main_window.h"
#include "utils/logger.h"

#include <QApplication>

int main(int argc, char** argv) {
    log_info(QStringLiteral("Uygulama başlatılıyor..."));
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
