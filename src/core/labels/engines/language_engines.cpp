/*
 * Picks a printer-language engine by its technology name and builds a fixed label design in code.
 * Neither function keeps state: a call makes a new object that belongs to the caller. The design
 * is assembled as plain JSON and handed to the LabelDesign constructor, so it passes the same
 * checks as one read from text.
 */
#include "core/labels/engines/language_engines.h"

#include "core/labels/engines/ezpl_engine.h"
#include "core/labels/engines/pplb_engine.h"
#include "core/labels/engines/tspl_engine.h"
#include "core/labels/engines/zpl_engine.h"

std::unique_ptr<LanguageEngine> make_language_engine(const std::string& technology) {
    // Names are compared exactly, so "ZPL" in capitals ends at nullptr.
    if (technology == "zpl") return std::make_unique<ZPLEngine>();
    if (technology == "tspl") return std::make_unique<TSPLEngine>();
    if (technology == "pplb") return std::make_unique<PPLBEngine>();
    if (technology == "ezpl") return std::make_unique<EZPLEngine>();
    return nullptr;
}

LabelDesign fallback_design(const LabelSettings& settings) {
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
    // The bars run from 5.68 to 16.68 mm, which leaves 2.5 mm for the caption before the next text
    // at 19.18.
    barcode["y"] = 5.68;
    barcode["value"] = "{barcode}";
    barcode["height_mm"] = 11.0;
    barcode["module_width"] = 2.0;
    barcode["align"] = "center";
    barcode["width_mm"] = 45;
    barcode["show_text"] = true;
    barcode["hri_font_size_mm"] = 2.0;

    Json design = Json::object();
    design["width_mm"] = settings.width_mm;
    design["height_mm"] = settings.height_mm;
    design["elements"] = Json::array({text(1.0, "{ad_soyad}", 2.5), text(4.0, "{tarih}", 1.4), barcode,
                                      text(19.18, "{lab_adi}", 2.0), text(21.58, "{dr_adi}", 1.8)});
    return LabelDesign(std::move(design));
}
