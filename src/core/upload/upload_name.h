#pragma once

#include "core/upload/net/upload_file.h"

#include <QString>

// The largest stored file name, in UTF-8 bytes: what common file systems take.
constexpr int MAX_STORED_NAME_BYTES = static_cast<int>(UploadFile::MAX_NAME_BYTES);

// The name under which an upload called `client_name` is stored: ASCII letters,
// digits, "_", "." and "-" only, no Windows device name, with fallbacks for
// names that sanitise away, and never longer than MAX_STORED_NAME_BYTES (a
// longer name loses the end of its stem, not its extension). `now_seconds` names
// the last-resort "upload_{s}.pdf".
QString make_stored_upload_name(const QString& client_name, long long now_seconds);
