#pragma once

#include <QString>

// The help texts of the settings dialog, shown as a help icon's tooltip and, on a
// click, in the "Yardım" box. They keep "**", "•", "→" and "⚠️" literally.
namespace settings_help {

QString watched_folder();      // İzlenecek Klasör
QString design_profiles();     // Dizayn Profilleri
QString standalone_mode();     // Tek Başına Çalışma Modu
QString end_locking_programs();
QString source_folder();
QString auto_print();
QString delete_minutes();
QString next_day_cleanup();
QString http_server();
QString https();
QString firewall_button();
QString printer();
QString printer_language();
QString resolution();
QString darkness();
QString speed();
QString orientation();
QString preview_fit();
QString turkish_characters();

}  // namespace settings_help
