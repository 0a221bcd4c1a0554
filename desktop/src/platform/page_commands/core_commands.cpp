/*
 * Answers the core commands a page may call once the grant check has passed. run_core_command
 * looks the command name up in a fixed table of handlers. Each handler reads from the App or from
 * the calling Window. The answer helpers pass a failed Result through unchanged and convert a
 * successful one to JSON, optionally through a converter such as size_json or position_json.
 */
#include "platform/page_commands/core_commands.h"

#include <functional>
#include <map>
#include <string_view>

#include "context/app_context.h"

namespace brindal::platform {

namespace {

using Json = nlohmann::json;
using Handler = std::function<Result<Json>(const App&, const Window&)>;

// Comes from a build-time macro, so it is fixed when the program is compiled.
constexpr std::string_view kFrameworkVersion = BRINDAL_PLATFORM_VERSION;

// An error from the window query is returned unchanged. Only a value is passed to convert and
// wrapped in Json.
template <typename T, typename Convert>
Result<Json> answer(Result<T> result, Convert convert) {
    if (!result) return std::move(result).take_error();
    return Json(convert(result.value()));
}

// Needs a T that Json can hold directly, such as a string, bool or double.
template <typename T>
Result<Json> answer(Result<T> result) {
    return answer(std::move(result), [](const T& value) { return value; });
}

// For example, a 1280×720 size becomes {"width":1280,"height":720}.
Json size_json(const PhysicalSize& size) {
    return Json{{"width", size.width}, {"height", size.height}};
}
Json position_json(const PhysicalPosition& position) {
    return Json{{"x", position.x}, {"y", position.y}};
}

// Commands act on the window whose page called; with one grant for one
// window there is no other window a page could name.
const std::map<std::string_view, Handler>& handlers() {
    // Built once, on the first lookup. The keys view string literals, so they stay valid for the
    // life of the program.
    static const std::map<std::string_view, Handler> table = {
        {"plugin:app|version",
         [](const App& app, const Window&) -> Result<Json> { return Json(app.context().config.version); }},
        {"plugin:app|name",
         [](const App& app, const Window&) -> Result<Json> {
             return Json(app.context().config.product_name);
         }},
        {"plugin:app|identifier",
         [](const App& app, const Window&) -> Result<Json> { return Json(app.context().config.identifier); }},
        {"plugin:app|bundle_type",
         [](const App& app, const Window&) -> Result<Json> {
             // A bundle type without a name is answered as JSON null rather than an empty string.
             std::string_view name = bundle_type_name(app.bundle_type());
             return name.empty() ? Json(nullptr) : Json(std::string(name));
         }},
        {"plugin:app|framework_version",
         [](const App&, const Window&) -> Result<Json> { return Json(std::string(kFrameworkVersion)); }},
        {"plugin:app|supports_multiple_windows",
         [](const App&, const Window&) -> Result<Json> { return Json(true); }},
        {"plugin:window|title", [](const App&, const Window& w) { return answer(w.title()); }},
        {"plugin:window|is_visible", [](const App&, const Window& w) { return answer(w.is_visible()); }},
        {"plugin:window|is_focused", [](const App&, const Window& w) { return answer(w.is_focused()); }},
        {"plugin:window|is_maximized", [](const App&, const Window& w) { return answer(w.is_maximized()); }},
        {"plugin:window|is_minimized", [](const App&, const Window& w) { return answer(w.is_minimized()); }},
        {"plugin:window|is_fullscreen",
         [](const App&, const Window& w) { return answer(w.is_fullscreen()); }},
        {"plugin:window|is_decorated", [](const App&, const Window& w) { return answer(w.is_decorated()); }},
        {"plugin:window|is_resizable", [](const App&, const Window& w) { return answer(w.is_resizable()); }},
        {"plugin:window|inner_size",
         [](const App&, const Window& w) { return answer(w.inner_size(), size_json); }},
        {"plugin:window|outer_position",
         [](const App&, const Window& w) { return answer(w.outer_position(), position_json); }},
        {"plugin:window|scale_factor", [](const App&, const Window& w) { return answer(w.scale_factor()); }},
        {"plugin:window|theme",
         [](const App&, const Window& w) {
             // Every theme other than Dark is reported as "light".
             return answer(w.theme(), [](Theme theme) { return theme == Theme::Dark ? "dark" : "light"; });
         }},
        {"plugin:window|available_monitors",
         [](const App&, const Window& w) {
             // Each monitor becomes {"position":{"x","y"},"size":{"width","height"}}, in the order
             // the window reports them.
             return answer(w.available_monitors(), [](const std::vector<MonitorArea>& monitors) {
                 Json list = Json::array();
                 for (const auto& monitor : monitors)
                     list.push_back(
                         {{"position", position_json(monitor.position)}, {"size", size_json(monitor.size)}});
                 return list;
             });
         }},
    };
    return table;
}

}  // namespace

Result<Json> run_core_command(const App& app, const Window& window, const CommandCall& call) {
    auto handler = handlers().find(call.command);
    // The command has already passed the grant check, so a granted name missing from this table
    // still fails here.
    if (handler == handlers().end()) return make_error("Command " + call.command + " is not implemented");
    return handler->second(app, window);
}

}  // namespace brindal::platform
