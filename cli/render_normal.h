#pragma once

#include <QString>

#include <optional>

class ConfigManager;

// orvella-cli render --tech normal: the raster engine's one-bit picture of one
// record as PNG (to `output_path`, or standard output when empty). The design
// is loaded as printing loads it. Returns the process exit code.
using NormalRenderer = int (*)(ConfigManager& config, const QString& design_path, const QString& record_path,
                               const QString& records_path, std::optional<int> dpi, const QString& output_path);

// The raster renderer is linked only into the full tool, where it registers
// itself; the text-only front hands drawing commands over before they get here.
NormalRenderer& normal_renderer();
