/*
 * Runs one design check in run and reports its outcome through the checked signal; whether design_
 * holds a value decides between the parsed design and the profile text.
 */
#include "core/labels/design_check_job.h"

#include "core/labels/design_check.h"
#include "utils/error_text.h"

DesignCheckJob::DesignCheckJob(std::optional<Json> design, const QString& profile_text, ConfigManager* config)
    : design_(std::move(design)), profile_text_(profile_text), config_(config) {}

std::unique_ptr<DesignCheckJob> DesignCheckJob::for_design(Json design, ConfigManager* config) {
    // std::make_unique could not reach the private constructor.
    return std::unique_ptr<DesignCheckJob>(new DesignCheckJob(std::move(design), QString(), config));
}

std::unique_ptr<DesignCheckJob> DesignCheckJob::for_profile_text(const QString& profile_text, ConfigManager* config) {
    return std::unique_ptr<DesignCheckJob>(new DesignCheckJob(std::nullopt, profile_text, config));
}

void DesignCheckJob::run() {
    QStringList warnings;
    QString failure;
    try {
        warnings = design_ ? design_check::check(*design_, config_) : design_check::check_text(profile_text_, config_);
    } catch (...) {
        // The assignment did not happen, so `warnings` is still empty, and checked is emitted
        // after a failed check too.
        failure = current_exception_text();
    }
    emit checked(warnings, failure);
}
