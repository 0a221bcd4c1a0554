// Pure text rules of the menu layer: mnemonics and accelerator names. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindal::platform {

// Turns the menu layer's mnemonic marker into GTK's: "&x" becomes "_x",
// "&&" a literal "&", and a literal "_" is doubled so GTK shows it as is.
std::string to_gtk_mnemonic(std::string_view text);

}  // namespace brindal::platform
