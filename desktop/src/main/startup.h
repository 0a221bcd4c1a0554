// The program's entry. Main thread.
#pragma once

namespace brindal::app {

[[noreturn]] void app_main();

}  // namespace brindal::app
