// The yardstick for a text command's start-up: a Qt core application that
// starts, prints one line and ends.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::puts("^XA^XZ");
    return 0;
}
