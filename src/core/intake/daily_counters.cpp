#include "core/intake/daily_counters.h"

#include "utils/config.h"
#include "utils/logger.h"

#include <algorithm>

namespace {
constexpr const char* KEY_JOBS = "istatistik_yazdirilan_is";
constexpr const char* KEY_LABELS = "istatistik_yazdirilan_etiket";
constexpr const char* KEY_DELETED = "istatistik_silinen_dosya";
constexpr const char* KEY_FAILED = "istatistik_hatali_baski";
}  // namespace

void DailyCounters::start_day(const QDate& today) {
    const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
    if (config_->get_text("istatistik_son_gun_tarihi") != day) {
        values_ = IntakeCounters{};
        for (const char* key : {KEY_JOBS, KEY_LABELS, KEY_DELETED, KEY_FAILED}) config_->set(key, 0, false);
        config_->set("istatistik_son_gun_tarihi", day.toStdString());
        log_info(QStringLiteral("[Statistics] Yeni gün algılandı (%1), sayaçlar sıfırlandı.").arg(day));
        return;
    }
    values_.jobs_printed = config_->get_int(KEY_JOBS, 0);
    values_.labels_printed = config_->get_int(KEY_LABELS, 0);
    values_.files_deleted = config_->get_int(KEY_DELETED, 0);
    values_.failed_prints = config_->get_int(KEY_FAILED, 0);
}

void DailyCounters::add_printed_job(long long labels) {
    ++values_.jobs_printed;
    values_.labels_printed += labels;
    config_->set(KEY_JOBS, values_.jobs_printed, false);
    config_->set(KEY_LABELS, values_.labels_printed, false);
    config_->save_config();
}

void DailyCounters::add_failed_print() {
    ++values_.failed_prints;
    config_->set(KEY_FAILED, values_.failed_prints);
}

void DailyCounters::take_back_printed_job(long long labels) {
    values_.jobs_printed = std::max(0LL, values_.jobs_printed - 1);
    values_.labels_printed = std::max(0LL, values_.labels_printed - labels);
    ++values_.failed_prints;
    store();
}

void DailyCounters::add_deleted(long long files) {
    values_.files_deleted += files;
    config_->set(KEY_DELETED, values_.files_deleted);
}

void DailyCounters::reset() {
    values_ = IntakeCounters{};
    for (const char* key : {KEY_JOBS, KEY_LABELS, KEY_DELETED, KEY_FAILED}) config_->set(key, 0);
}

bool DailyCounters::follow_stored() {
    IntakeCounters stored;
    stored.jobs_printed = config_->get_int(KEY_JOBS, values_.jobs_printed);
    stored.labels_printed = config_->get_int(KEY_LABELS, values_.labels_printed);
    stored.files_deleted = config_->get_int(KEY_DELETED, values_.files_deleted);
    stored.failed_prints = config_->get_int(KEY_FAILED, values_.failed_prints);
    if (stored.jobs_printed == values_.jobs_printed && stored.labels_printed == values_.labels_printed &&
        stored.files_deleted == values_.files_deleted && stored.failed_prints == values_.failed_prints)
        return false;
    values_ = stored;
    return true;
}

void DailyCounters::store() {
    config_->set(KEY_JOBS, values_.jobs_printed, false);
    config_->set(KEY_LABELS, values_.labels_printed, false);
    config_->set(KEY_DELETED, values_.files_deleted, false);
    config_->set(KEY_FAILED, values_.failed_prints, false);
    config_->save_config();
}

QString grouped_number(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char('.'));
    return n < 0 ? QStringLiteral("-") + digits : digits;
}
