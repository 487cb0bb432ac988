#pragma once

#include <QString>

class QWidget;

// The port of the firewall rule: the integer in the port field as typed (no range
// test), 8080 when the field holds no integer.
int firewall_port_from_text(const QString& port_text);

// The action behind the settings dialog's firewall button: creates (or replaces)
// the inbound rule "Orvella HTTP Server" for the port in `port_text`, asking for
// administrator rights when needed. Every outcome ends in one message box parented
// to `parent`. Runs on the GUI thread and blocks it while the rule is made.
void add_firewall_rule(const QString& port_text, QWidget* parent);

// Test hook: the wait before the temporary script is deleted (2000 ms normally).
void set_firewall_script_delete_delay_for_tests(int ms);
