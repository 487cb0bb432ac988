#pragma once

#include <QString>

// Why the settings in use for `data_dir` are the defaults standing in for a
// damaged config.json that had no readable backup, as this process found it
// ("" when they are not). Such settings carry the published default password,
// so the store switches the upload server off with them.
QString lost_settings_reason(const QString& data_dir);
