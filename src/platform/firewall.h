#pragma once

#include <string>

// An inbound firewall rule for the upload server's TCP port. Plain C++17: no Qt
// in this layer. The port is always an integer formatted by this layer, so no
// outside text ever reaches a command line.
namespace platform {

inline constexpr const char* FIREWALL_RULE_NAME = "Orvella HTTP Server";

// The tool that makes the rule: netsh below Windows 10, the PowerShell firewall
// cmdlets from Windows 10 on, firewalld or ufw on Linux.
enum class FirewallTool { None, WindowsNetsh, WindowsPowerShell, Firewalld, Ufw };

// The tool of this computer; None when no firewall tool is installed.
FirewallTool detect_firewall_tool();

// The script that replaces (never duplicates) the rule for `port`: a PowerShell
// script for the Windows tools, a POSIX shell script for the Linux ones; "" for None.
std::string firewall_rule_script(FirewallTool tool, int port);

// Whether this process already has administrator rights (IsUserAnAdmin; root).
bool has_admin_rights();

struct FirewallCommandResult {
    int exit_code = -1;        // 0 = rule in place
    std::string error_output;  // the tool's error output (UTF-8), or why it could not run
};

// Runs the script with the rights this process has, without a console window,
// and waits for it.
FirewallCommandResult run_firewall_script(FirewallTool tool, int port);

enum class ElevationOutcome {
    Started,    // Windows: the elevated script was started; its end is not awaited
    Succeeded,  // Linux: the elevated script ran and succeeded
    Refused,    // the user refused the administrator prompt, or it could not start
    Failed,     // Linux: the elevated script ran and failed (see error_output)
};

struct ElevatedFirewallRun {
    ElevationOutcome outcome = ElevationOutcome::Refused;
    std::string error_output;
    // Windows: the temporary .ps1 that the elevated PowerShell reads; the caller
    // deletes it with remove_firewall_script() a little later. "" elsewhere.
    std::string script_path;
};

// Runs the script through the administrator prompt: ShellExecute "runas" on
// Windows, pkexec on Linux (which waits for the prompt and the script).
ElevatedFirewallRun run_firewall_script_elevated(FirewallTool tool, int port);

// Deletes a temporary script, ignoring failures.
void remove_firewall_script(const std::string& path);

}  // namespace platform
