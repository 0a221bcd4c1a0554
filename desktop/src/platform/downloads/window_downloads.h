// Downloads of the windows' web views: the user chooses where each one is
// saved, and nothing is written over a file the download did not create
// unless the user confirmed replacing it. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/window/navigation_frame.h"

namespace brindal::platform {

// Whether an address may be fetched in the window: the window's
// navigation handler (which deals with what it refuses itself).
using DownloadPolicy = std::function<bool(const std::string& url, NavigationFrame frame)>;

// Once per web context: every download it starts takes the road above.
void connect_downloads(WebKitWebContext* context);

// A web view's downloads are judged by `policy`; responses the view cannot
// show, and attachments, become downloads. Once the user cancels a save
// dialog, the view's downloads are refused until the user's next click in
// it or until a page that note_host_load announced shows.
void connect_web_view_downloads(WebKitWebView* web_view, DownloadPolicy policy);

// The program, not the page, is loading a page in `web_view`.
void note_host_load(WebKitWebView* web_view);

}  // namespace brindal::platform
