/*
 * Adds a firewall rule for a port given as text and tells the user the outcome. add_firewall_rule
 * turns the text into a number and hands it to run_rule, which stops at once when no supported
 * tool is found, runs the rule script directly when the process has administrator rights, and
 * otherwise asks first and runs it elevated. The elevated way can leave a script file behind,
 * deleted only after a wait whose length a test may shorten.
 */
#include "ui/firewall_action.h"

#include "platform/firewall.h"
#include "ui/ui_helpers.h"

#include <QEventLoop>
#include <QTimer>

#include <exception>

namespace {

int g_delete_delay_ms = 2000;

QString success_text(int port) {
    return QStringLiteral("Güvenlik duvarı kuralı başarıyla eklendi!\n\nPort %1 artık dışarıdan erişime açık.").arg(port);
}

// Waits without freezing the window's painting.
void wait_ms(int ms) {
    // A loop of its own keeps timers and repaints going while the caller stands still. Clicks and
    // keys are held back until it ends, so the firewall button cannot be pressed again during the
    // wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void run_rule(int port, QWidget* parent) {
    const platform::FirewallTool tool = platform::detect_firewall_tool();
    if (tool == platform::FirewallTool::None) {
        turkish_info(parent, QStringLiteral("Güvenlik Duvarı"),
                     QStringLiteral("Bu bilgisayarda desteklenen bir güvenlik duvarı aracı (firewalld veya ufw) "
                                    "bulunamadı.\n\nPort %1 için ayrı bir kural gerekmiyor olabilir.")
                         .arg(port));
        return;
    }

    if (platform::has_admin_rights()) {
        const platform::FirewallCommandResult r = platform::run_firewall_script(tool, port);
        if (r.exit_code == 0)
            turkish_info(parent, QStringLiteral("Başarılı"), success_text(port));
        else
            turkish_warning(parent, QStringLiteral("Hata"),
                            QStringLiteral("Güvenlik duvarı kuralı eklenemedi:\n") + QString::fromUtf8(r.error_output.c_str()));
        return;
    }

    const auto answer = turkish_question(parent, QStringLiteral("Yönetici Yetkisi Gerekli"),
                                         QStringLiteral("Güvenlik duvarı kuralı eklemek için yönetici yetkisi gerekiyor.\n\n"
                                                        "Port %1 için izin eklenecek.\n\nDevam etmek istiyor musunuz?")
                                             .arg(port));
    if (answer != QMessageBox::Yes) return;

    const platform::ElevatedFirewallRun run = platform::run_firewall_script_elevated(tool, port);
    switch (run.outcome) {
        case platform::ElevationOutcome::Started:
        case platform::ElevationOutcome::Succeeded:
            turkish_info(parent, QStringLiteral("Başarılı"), success_text(port));
            break;
        case platform::ElevationOutcome::Failed:
            turkish_warning(parent, QStringLiteral("Hata"),
                            QStringLiteral("Güvenlik duvarı kuralı eklenemedi:\n") +
                                QString::fromUtf8(run.error_output.c_str()));
            break;
        case platform::ElevationOutcome::Refused:
            turkish_warning(parent, QStringLiteral("İptal Edildi"),
                            QStringLiteral("Güvenlik duvarı kuralı eklenemedi. İşlem iptal edildi."));
            break;
    }
    // Reached after each outcome, a refusal included, since the switch only breaks. An empty path
    // means there is no file to delete, and then there is no wait either.
    if (!run.script_path.empty()) {
        // The elevated PowerShell reads the script after it started: give it time.
        wait_ms(g_delete_delay_ms);
        platform::remove_firewall_script(run.script_path);
    }
}

}  // namespace

int firewall_port_from_text(const QString& port_text) {
    bool ok = false;
    // " 9000 " gives 9000; an empty text, "80a" or a number too large for int gives 8080. "0" and
    // "70000" are integers and pass unchanged.
    const int port = port_text.trimmed().toInt(&ok);
    return ok ? port : 8080;
}

void add_firewall_rule(const QString& port_text, QWidget* parent) {
    // An exception must not travel on into Qt's event loop, so it ends here as a message box.
    try {
        run_rule(firewall_port_from_text(port_text), parent);
    } catch (const std::exception& e) {
        turkish_error(parent, QStringLiteral("Hata"), QStringLiteral("Beklenmeyen bir hata oluştu:\n") + QString::fromUtf8(e.what()));
    }
}

void set_firewall_script_delete_delay_for_tests(int ms) { g_delete_delay_ms = ms; }
