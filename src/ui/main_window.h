#pragma once

#include <QMainWindow>

// The program's main window. This first version is an empty frame; the file
// table, services and timers grow into it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};
