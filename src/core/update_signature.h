#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures over installers. The maker signs the installer file as a
// whole (pure Ed25519, for instance `openssl pkeyutl -sign -rawin`) and
// publishes the 64-byte signature next to it under the installer's address + ".sig",
// either as raw bytes or as Base64 text.

// The 64 signature bytes of a ".sig" body; empty when it is neither form.
QByteArray decode_installer_signature(const QByteArray& body);

// True when `signature` is a valid Ed25519 signature by `public_key` (raw 32
// bytes) over the file's whole content. The file is mapped, not read into memory.
bool verify_installer_signature(const QString& path, const QByteArray& signature, const QByteArray& public_key,
                                QString* error);
