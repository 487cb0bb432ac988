#pragma once

#include <string>

// Hands a downloaded, already verified installer over to the system. The
// program exits right after the launch, so the installer is started through a
// small bridge file that waits one second, starts it without waiting for it,
// and removes itself.
namespace platform {

// What the operating system's own code-signature check said about a file.
enum class CodeSignature {
    Trusted,        // signed, chain trusted, signer is the expected publisher
    Rejected,       // unsigned, broken, untrusted or signed by someone else
    NotApplicable,  // the system has no signature for this kind of file (Linux)
};

// Windows: Authenticode (WinVerifyTrust) plus the signer's name compared with
// `expected_publisher`. Linux: NotApplicable. `error` gets the reason of a rejection.
CodeSignature check_code_signature(const std::string& path, const std::string& expected_publisher,
                                   std::string* error);

// File name of the bridge written next to the installer.
std::string installer_bridge_name();

// The bridge file's text for an installer path (Windows: the batch file, in
// code page 1254; Linux: a POSIX shell script, UTF-8). Empty with `error` set
// when the path cannot be written in the bridge's encoding.
std::string installer_bridge_text(const std::string& installer_path, std::string* error);

// Writes the bridge next to the installer and starts it detached, without a
// console window, not waiting for it. On success `bridge_path` names the file.
bool launch_installer_detached(const std::string& installer_path, std::string* bridge_path, std::string* error);

}  // namespace platform
