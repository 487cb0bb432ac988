/*
 * Maps technology names to printing engines and builds a starting label design. The constructor
 * registers four printer languages and the graphic engine under "normal", all given the same
 * configuration pointer. Lookups hand out raw pointers while the map keeps ownership. An unknown
 * name falls back to "normal" in get_engine, whereas language_engine answers it with null.
 */
#include "core/engines/manager.h"

#include "core/engines/ezpl_engine.h"
#include "core/engines/graphic_engine.h"
#include "core/engines/language_engine.h"
#include "core/engines/pplb_engine.h"
#include "core/engines/tspl_engine.h"
#include "core/engines/zpl_engine.h"
#include "utils/config.h"

EngineManager::EngineManager(ConfigManager* config) : config_(config) {
    engines_["zpl"] = std::make_unique<ZPLEngine>(config);
    engines_["tspl"] = std::make_unique<TSPLEngine>(config);
    engines_["pplb"] = std::make_unique<PPLBEngine>(config);
    engines_["ezpl"] = std::make_unique<EZPLEngine>(config);
    engines_["normal"] = std::make_unique<GraphicEngine>(config);
}

EngineManager::~EngineManager() = default;

BaseEngine* EngineManager::get_engine(const std::string& technology) const {
    auto it = engines_.find(technology);
    if (it != engines_.end()) return it->second.get();
    auto normal = engines_.find("normal");
    return normal == engines_.end() ? nullptr : normal->second.get();
}

// The static_cast is unchecked: it holds only while is_language_engine() returns true solely for
// classes derived from LanguageEngine.
LanguageEngine* EngineManager::language_engine(const std::string& technology) const {
    auto it = engines_.find(technology);
    if (it == engines_.end() || !it->second->is_language_engine()) return nullptr;
    return static_cast<LanguageEngine*>(it->second.get());
}

// An engine already registered under this name is destroyed here, so pointers to it from earlier
// lookups become invalid.
void EngineManager::register_engine(const std::string& technology, std::unique_ptr<BaseEngine> engine) {
    engines_[technology] = std::move(engine);
}

LabelDesign EngineManager::create_json_design(const std::string& /*profile_text*/) const {
    Json width = config_ ? config_->get("etiket_genislik_mm", 45) : Json(45);
    Json height = config_ ? config_->get("etiket_yukseklik_mm", 25) : Json(25);
    // A null setting gets the same size as a missing one, so the design carries a usable width and
    // height.
    if (width.is_null()) width = 45;
    if (height.is_null()) height = 25;

    auto text = [](double y, const char* value, double font) {
        Json e = Json::object();
        e["type"] = "text";
        e["x"] = 0.0;
        e["y"] = y;
        e["value"] = value;
        e["font_size_mm"] = font;
        e["align"] = "center";
        e["width_mm"] = 45;
        return e;
    };
    Json barcode = Json::object();
    barcode["type"] = "barcode";
    barcode["x"] = 0.0;
    // The bars span 5.68 to 16.68 mm; a 2 mm caption just below them still ends above the next
    // text at 19.18 mm.
    barcode["y"] = 5.68;
    barcode["value"] = "{barcode}";
    barcode["height_mm"] = 11.0;
    barcode["module_width"] = 2.0;
    barcode["align"] = "center";
    barcode["width_mm"] = 45;
    barcode["show_text"] = true;
    barcode["hri_font_size_mm"] = 2.0;

    Json design = Json::object();
    design["width_mm"] = std::move(width);
    design["height_mm"] = std::move(height);
    design["elements"] = Json::array({text(1.0, "{ad_soyad}", 2.5), text(4.0, "{tarih}", 1.4), barcode,
                                      text(19.18, "{lab_adi}", 2.0), text(21.58, "{dr_adi}", 1.8)});
    return LabelDesign(std::move(design));
}
