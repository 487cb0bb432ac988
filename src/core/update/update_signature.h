#pragma once

#include <QByteArray>
#include <QString>

// Signed update statements. The maker does not sign the installer's bytes
// alone (any installer ever signed would then pass under any version): the
// signature covers one line naming the program, the version the manifest
// announces, the platform and the installer's SHA-256,
//
//     orvella|<version>|<platform>|<sha256 of the installer, lower-case hex>
//
// made with pure Ed25519 (`openssl pkeyutl -sign -rawin`) and published as
// the installer's address + ".sig", as 64 raw bytes or their Base64 text.

// The statement for an announced version, this build's platform and a file's hash.
QByteArray update_statement(const QString& version, const QString& platform, const QByteArray& sha256_hex);

// "" when `version` can stand in a statement (non-empty, printable, no "|"), else why not.
QString statement_version_problem(const QString& version);

// The lower-case hex SHA-256 of a file, read in pieces; empty (and `error`) on failure.
QByteArray file_sha256_hex(const QString& path, QString* error);

// The 64 signature bytes of a ".sig" body; empty when it is neither form.
QByteArray decode_installer_signature(const QByteArray& body);

// True when `signature` is a valid Ed25519 signature by `public_key` (raw 32 bytes) over `statement`.
bool verify_update_statement(const QByteArray& statement, const QByteArray& signature, const QByteArray& public_key,
                             QString* error);
