/*
 * Builds the text that opens the port, one variant per tool, and runs nothing itself; the Linux
 * runners take an empty result as "no tool".
 */
#include "platform/firewall.h"

namespace platform {

std::string firewall_rule_script(FirewallTool tool, int port) {
    const std::string p = std::to_string(port);
    const std::string name = FIREWALL_RULE_NAME;
    switch (tool) {
        // netsh would add a second rule of the same name, so the delete comes first; the ";" lets
        // the add run even when there was nothing to delete. Out-Null exists only in PowerShell.
        case FirewallTool::WindowsNetsh:
            return "netsh advfirewall firewall delete rule name=\"" + name + "\" | Out-Null; " +
                   "netsh advfirewall firewall add rule name=\"" + name +
                   "\" dir=in action=allow protocol=TCP localport=" + p;
        case FirewallTool::WindowsPowerShell:
            return "$r = Get-NetFirewallRule -DisplayName \"" + name + "\" -ErrorAction SilentlyContinue; " +
                   "if ($r) { Remove-NetFirewallRule -DisplayName \"" + name + "\" }; " +
                   "New-NetFirewallRule -DisplayName \"" + name + "\" -Direction Inbound -Protocol TCP -LocalPort " +
                   p + " -Action Allow -Profile Any";
        // The permanent change is tried only after the runtime one succeeded, so either failure
        // reaches the exit code.
        case FirewallTool::Firewalld:
            // Runtime and permanent configuration; adding an open port again is a no-op.
            return "firewall-cmd --add-port=" + p + "/tcp && firewall-cmd --permanent --add-port=" + p + "/tcp";
        case FirewallTool::Ufw:
            // ufw skips a rule that already exists.
            return "ufw allow " + p + "/tcp comment '" + name + "'";
        case FirewallTool::None:
            break;
    }
    return std::string();
}

}  // namespace platform
