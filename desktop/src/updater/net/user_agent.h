// The User-Agent of the updater's requests. Pure; any thread.
#pragma once

#include <string>

namespace brindal::updater {

// "brindal-updater/<version of this program>".
std::string updater_user_agent();

}  // namespace brindal::updater
