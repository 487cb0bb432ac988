/*
 * Makes a temporary folder tree and points the data, home and XDG variables of the whole process
 * at it. Child processes started later inherit them. The tree is deleted with the object, so it
 * must outlive everything that uses these paths.
 */
#include "test_env.h"

#include <QDir>
#include <QtGlobal>

TestEnvironment::TestEnvironment() : root_(std::make_unique<QTemporaryDir>()) {
    root_->setAutoRemove(true);
    QDir(root_->path()).mkpath("data");
    QDir(root_->path()).mkpath("home/Documents");
    QDir(root_->path()).mkpath("tmp");
    qputenv("ORVELLA_DATA_DIR", dataDir().toUtf8());
    qputenv("HOME", homeDir().toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (homeDir() + "/Documents").toUtf8());
    qputenv("XDG_CONFIG_HOME", (homeDir() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (homeDir() + "/.local/share").toUtf8());
}

TestEnvironment::~TestEnvironment() = default;

QString TestEnvironment::dataDir() const { return root_->path() + "/data"; }
QString TestEnvironment::homeDir() const { return root_->path() + "/home"; }
QString TestEnvironment::path(const QString& relative) const { return root_->path() + "/" + relative; }

// QStringLiteral accepts only literals, so this macro and the two program paths below must expand
// to quoted strings.
QString TestEnvironment::testDataPath(const QString& name) {
    return QStringLiteral(ORVELLA_TEST_DATA_DIR) + "/" + name;
}
QString TestEnvironment::cliPath() { return QStringLiteral(ORVELLA_CLI_PATH); }
QString TestEnvironment::guiPath() { return QStringLiteral(ORVELLA_GUI_PATH); }
