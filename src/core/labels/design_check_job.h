#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "utils/background_job.h"
#include "utils/json.h"

class ConfigManager;

// One design check (design_check) on a thread of its own: the check has the
// printing engine render the design, which a large design or a raster engine
// makes slow. The store is read from that thread (every ConfigManager call
// holds the store's lock); the design or text is the job's own copy.
class DesignCheckJob : public BackgroundJob {
    Q_OBJECT
public:
    // design_check::check of a parsed design.
    static std::unique_ptr<DesignCheckJob> for_design(Json design, ConfigManager* config);
    // design_check::check_text of a profile text.
    static std::unique_ptr<DesignCheckJob> for_profile_text(const QString& profile_text, ConfigManager* config);
    ~DesignCheckJob() override { wait(); }

signals:
    // The warnings; `failure` is the text of an error that stopped the check
    // (then there are no warnings), otherwise "". Reaches the job's own
    // thread queued.
    void checked(const QStringList& warnings, const QString& failure);

protected:
    void run() override;

private:
    DesignCheckJob(std::optional<Json> design, const QString& profile_text, ConfigManager* config);

    std::optional<Json> design_;
    QString profile_text_;
    ConfigManager* config_;
};
