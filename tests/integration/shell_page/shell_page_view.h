// The shell page in a real web view, served as the program serves it: the
// in-app scheme answered by the page server with the given policy, and the
// main window's initialization script. GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "base/gobject_ptr.h"

namespace brindal::testing {

class ShellPageView {
public:
    // Opens app://localhost/index.html (followed by `query`) with
    // window.__BRINDAL_APP_URL__ set to `app_url`, under `policy` (the
    // configured policy text, before the server completes it).
    ShellPageView(std::string app_url, std::string policy, const std::string& query = {});
    ~ShellPageView();
    ShellPageView(const ShellPageView&) = delete;
    ShellPageView& operator=(const ShellPageView&) = delete;

    std::string uri() const;
    // The script's value as text (String(value)); "<error: …>" when it threw.
    std::string evaluate(const std::string& script);
    // The body of an async function, awaited; `url` is its argument.
    std::string call_async(const std::string& body, const std::string& url);

private:
    std::string m_policy;
    GObjectPtr<WebKitWebContext> m_context;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
};

// Runs the main loop until `done` answers true or `timeout` has passed.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void run_for(std::chrono::milliseconds duration);

// `policy` with the sources of its connect-src directive replaced.
std::string with_connect_src(const std::string& policy, const std::string& sources);

}  // namespace brindal::testing
