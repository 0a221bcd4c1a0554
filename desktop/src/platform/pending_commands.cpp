// Stand-in until the page-command channel lands.
#include "platform/page_commands.h"

namespace brindal::platform {
void install_page_commands(const App&, WindowState&) {}
}  // namespace brindal::platform
