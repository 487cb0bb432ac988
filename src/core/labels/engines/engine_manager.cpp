/*
 * Keeps a table of engines by technology name, filled at construction with the printer-language
 * engines and the raster one, and answers lookups from it. The table owns the engines and hands
 * out plain pointers, so registering over a name destroys the old engine and leaves pointers
 * fetched earlier dangling.
 */
#include "core/labels/engines/engine_manager.h"

#include "core/labels/engines/graphic_engine.h"
#include "core/labels/engines/language_engine.h"
#include "core/labels/engines/language_engines.h"

EngineManager::EngineManager() {
    for (const char* technology : {"zpl", "tspl", "pplb", "ezpl"})
        engines_[technology] = make_language_engine(technology);
    engines_["normal"] = std::make_unique<GraphicEngine>();
}

EngineManager::~EngineManager() = default;

BaseEngine* EngineManager::get_engine(const std::string& technology) const {
    auto it = engines_.find(technology);
    if (it != engines_.end()) return it->second.get();
    auto normal = engines_.find("normal");
    return normal == engines_.end() ? nullptr : normal->second.get();
}

LanguageEngine* EngineManager::language_engine(const std::string& technology) const {
    auto it = engines_.find(technology);
    if (it == engines_.end() || !it->second->is_language_engine()) return nullptr;
    // The unchecked cast relies on is_language_engine() being true only for classes derived from
    // LanguageEngine, which a registered engine must respect.
    return static_cast<LanguageEngine*>(it->second.get());
}

void EngineManager::register_engine(const std::string& technology, std::unique_ptr<BaseEngine> engine) {
    engines_[technology] = std::move(engine);
}

LabelDesign EngineManager::create_json_design(const LabelSettings& settings,
                                              const std::string& /*profile_text*/) const {
    return fallback_design(settings);
}
