#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private data directory and home folder for one test process, so that no
// test ever touches the real configuration, log or printed-labels folder.
// Construct it before anything that reads the data directory.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString dataDir() const;   // ORVELLA_DATA_DIR
    QString homeDir() const;   // HOME (the printed-labels folder lives below it)
    QString path(const QString& relative) const;  // below the temporary root

    static QString testDataPath(const QString& name);  // tests/data/<name>
    static QString cliPath();
    static QString guiPath();

private:
    std::unique_ptr<QTemporaryDir> root_;
};
