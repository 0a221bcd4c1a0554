#pragma once
#include <mutex>
#include <optional>
#include <string>
#include "platform/app.h"
namespace brindal::app {
struct PendingSignIn { std::mutex mutex; std::optional<std::string> pending_state; };
void start_sign_in(const platform::App& app);
}
