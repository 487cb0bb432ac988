#pragma once

#include "core/upload/net/upload_server.h"

#include <QString>

#include <optional>

// The upload server's own TLS identity: an EC P-256 key and a self-signed
// certificate for this computer's name, kept in the data folder. They are made
// on first use and reused afterwards, so that a client that pinned the
// certificate (or its public key) keeps trusting the server.
//
// The key file is readable by its owner only and is only ever created, never
// replaced; the certificate is always made from that key. A damaged file is
// never overwritten: it is renamed aside (kept for recovery) and logged, and a
// new one takes its place.
class ServerCertificate {
public:
    static constexpr const char* CERTIFICATE_FILE = "http_sunucu.crt";
    static constexpr const char* KEY_FILE = "http_sunucu.key";
    static constexpr int VALID_DAYS = 3650;

    struct Identity {
        UploadTls pem;
        QString fingerprint;     // SHA-256 of the certificate, "AB:CD:..."
        QString public_key_pin;  // "sha256//<base64>", as curl's --pinnedpubkey takes it
    };

    static QString certificate_path();
    static QString key_path();

    // The identity in the data folder, made when there is none (or what there is
    // cannot serve). Nothing, with a Turkish reason in `error`, when the files
    // cannot be read or written. Safe to call from any thread.
    static std::optional<Identity> load_or_create(QString* error = nullptr);

    // "AB:CD:..." of a PEM certificate; empty when it does not parse.
    static QString fingerprint(const std::string& certificate_pem);
};
