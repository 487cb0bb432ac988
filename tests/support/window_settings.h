#pragma once

#include "utils/config.h"

#include <QString>

// The settings a window test starts from: its own watched folder, the virtual
// printer with the raster engine and the first page, no upload server, no
// standalone intake, no automatic printing, the default table header, and no
// request to the maker's update server (the window asks two seconds after
// start). Not saved: the caller adds its own and saves.
inline void set_window_test_settings(ConfigManager& config, const QString& watched_folder) {
    config.set("izlenen_klasor", watched_folder.toStdString(), false);
    config.set("http_sunucu_aktif", false, false);
    config.set("otomatik_yazdir", false, false);
    config.set("acilista_guncelleme_denetle", false, false);
    config.set("tekli_calisma_modu_aktif", false, false);
    config.set("yazici_adi", "Sanal PDF Yazıcı (Test)", false);
    config.set("yazici_teknolojisi", "normal", false);
    config.set("yazdirma_sayfalari_modu", "first", false);
    config.set("tablo_baslik_durumu", "", false);
}
