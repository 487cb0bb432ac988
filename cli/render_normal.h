#pragma once

#include <QString>

#include <optional>

class ConfigManager;

// orvella-cli render --tech normal: the raster engine's one-bit picture of one
// record as PNG (to `output_path`, or standard output when empty). The design
// is loaded as printing loads it. Returns the process exit code.
int render_normal_png(ConfigManager& config, const QString& design_path, const QString& record_path,
                      const QString& records_path, std::optional<int> dpi, const QString& output_path);
