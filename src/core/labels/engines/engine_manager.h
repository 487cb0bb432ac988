#pragma once

#include "core/labels/engines/base_engine.h"
#include "core/labels/label_design.h"

#include <map>
#include <memory>
#include <string>

class LanguageEngine;

// Owns one engine per PrinterTechnology ("zpl", "tspl", "pplb", "ezpl",
// "normal"). The engines hold no settings: every render is given its own.
class EngineManager {
public:
    EngineManager();
    ~EngineManager();
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;

    // The engine of a technology; names are case-sensitive and any unknown name
    // gives the raster engine ("normal").
    BaseEngine* get_engine(const std::string& technology) const;
    // The printer-language engine of a technology, nullptr for "normal" and
    // unknown names.
    LanguageEngine* language_engine(const std::string& technology) const;

    // The fixed five-element design used for a profile text that is not a JSON
    // design; the text itself is not read. Label size from `settings`.
    LabelDesign create_json_design(const LabelSettings& settings,
                                   const std::string& profile_text = std::string()) const;

    // Adds or replaces the engine of a technology.
    void register_engine(const std::string& technology, std::unique_ptr<BaseEngine> engine);

private:
    std::map<std::string, std::unique_ptr<BaseEngine>> engines_;
};
