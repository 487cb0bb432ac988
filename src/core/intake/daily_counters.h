#pragma once

#include "core/intake/intake_state.h"

#include <QDate>

class ConfigManager;

// The day's four counters and their mirror in the configuration
// (istatistik_yazdirilan_is, _etiket, _silinen_dosya, _hatali_baski; the day
// in istatistik_son_gun_tarihi). Every change is stored at once, so a restart
// on the same day shows the same numbers.
class DailyCounters {
public:
    explicit DailyCounters(ConfigManager* config) : config_(config) {}

    // At start-up: a new day zeroes the counters and records the day; the same
    // day takes the stored numbers.
    void start_day(const QDate& today);

    const IntakeCounters& values() const { return values_; }

    // One job that printed `labels` labels.
    void add_printed_job(long long labels);
    void add_failed_print();
    // A delivered job the printer did not complete: its labels count as a
    // failed print instead of printed ones (never below zero).
    void take_back_printed_job(long long labels);
    void add_deleted(long long files);
    // All four back to 0, each key stored and saved.
    void reset();
    // Takes the four stored numbers when any of them differs from the ones in
    // memory (another process, or an edit of config.json); true when it did.
    bool follow_stored();
    // Writes the four numbers without saving, then saves once.
    void store();

private:
    ConfigManager* config_;
    IntakeCounters values_;
};

// A counter as the status bar shows it: groups of three digits joined by
// full stops (1200000 -> "1.200.000").
QString grouped_number(long long n);
