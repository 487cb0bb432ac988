/*
 * Keeps the day's four print statistics in memory and writes them through to the configuration.
 * start_day decides once whether the stored numbers still belong to today; after that the add
 * methods change memory first and copy the new totals out. Where several keys change together they
 * are set without saving and followed by one save, so the file is not written once per key.
 * follow_stored goes the other way and lets numbers changed in the configuration replace those in
 * memory.
 */
#include "core/intake/daily_counters.h"

#include "utils/config.h"
#include "utils/logger.h"

#include <algorithm>

namespace {
// The keys that are zeroed together; a further counter needs its key here as well as in start_day,
// follow_stored and store.
constexpr SettingKey<long long> ALL_KEYS[] = {Settings::printed_jobs_today, Settings::printed_labels_today,
                                              Settings::deleted_files_today, Settings::failed_prints_today};
}  // namespace

void DailyCounters::start_day(const QDate& today) {
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    // The day is compared as text, so a date earlier than the stored one, such as after the clock
    // was set back, also counts as a new day.
    if (config_->value(Settings::statistics_day) != day) {
        values_ = IntakeCounters{};
        // The zeros are set unsaved and the day after them, so the new date is not saved beside
        // yesterday's numbers.
        for (const auto key : ALL_KEYS) config_->set_value(key, 0, false);
        config_->set_value(Settings::statistics_day, day);
        log_info(QStringLiteral("[Statistics] Yeni gün algılandı (%1), sayaçlar sıfırlandı.").arg(day));
        return;
    }
    values_.jobs_printed = config_->value(Settings::printed_jobs_today);
    values_.labels_printed = config_->value(Settings::printed_labels_today);
    values_.files_deleted = config_->value(Settings::deleted_files_today);
    values_.failed_prints = config_->value(Settings::failed_prints_today);
}

void DailyCounters::add_printed_job(long long labels) {
    ++values_.jobs_printed;
    values_.labels_printed += labels;
    config_->set_value(Settings::printed_jobs_today, values_.jobs_printed, false);
    config_->set_value(Settings::printed_labels_today, values_.labels_printed, false);
    config_->save_config();
}

void DailyCounters::add_failed_print() {
    ++values_.failed_prints;
    config_->set_value(Settings::failed_prints_today, values_.failed_prints);
}

void DailyCounters::take_back_printed_job(long long labels) {
    // Both totals stop at zero because a reset may lie between the print and its failure: with 3
    // labels counted, taking back 5 gives 0, not -2.
    values_.jobs_printed = std::max(0LL, values_.jobs_printed - 1);
    values_.labels_printed = std::max(0LL, values_.labels_printed - labels);
    ++values_.failed_prints;
    store();
}

void DailyCounters::add_deleted(long long files) {
    values_.files_deleted += files;
    config_->set_value(Settings::deleted_files_today, values_.files_deleted);
}

void DailyCounters::reset() {
    values_ = IntakeCounters{};
    for (const auto key : ALL_KEYS) config_->set_value(key, 0);
}

bool DailyCounters::follow_stored() {
    IntakeCounters stored;
    stored.jobs_printed = config_->value(Settings::printed_jobs_today);
    stored.labels_printed = config_->value(Settings::printed_labels_today);
    stored.files_deleted = config_->value(Settings::deleted_files_today);
    stored.failed_prints = config_->value(Settings::failed_prints_today);
    // Equal numbers return false, which spares the caller an announcement of unchanged counters.
    if (stored.jobs_printed == values_.jobs_printed && stored.labels_printed == values_.labels_printed &&
        stored.files_deleted == values_.files_deleted && stored.failed_prints == values_.failed_prints)
        return false;
    values_ = stored;
    return true;
}

void DailyCounters::store() {
    config_->set_value(Settings::printed_jobs_today, values_.jobs_printed, false);
    config_->set_value(Settings::printed_labels_today, values_.labels_printed, false);
    config_->set_value(Settings::deleted_files_today, values_.files_deleted, false);
    config_->set_value(Settings::failed_prints_today, values_.failed_prints, false);
    config_->save_config();
}

QString grouped_number(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    // Works from the right so that inserted stops do not shift the places still to come: 1200000
    // has 7 digits, so i is 4 ("1200.000"), then 1 ("1.200.000"). Stopping above 0 keeps 100000
    // from getting a leading stop.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char('.'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}
