/*
 * Builds the User-Agent from the compile-time updater version.
 */
#include "updater/net/user_agent.h"

namespace brindal::updater {

std::string updater_user_agent() {
    return std::string("brindal-updater/") + BRINDAL_UPDATER_VERSION;
}

}  // namespace brindal::updater
