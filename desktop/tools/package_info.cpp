// Prints the compiled-in application context's identity as key=value lines
// for the packaging scripts. Single-threaded build-time tool.
#include <cctype>
#include <iostream>
#include <string>

#include "base/build_config.h"
#include "context/app_context.h"

int main() {
    using namespace brindal;
    const context::AppContext app = context::generated_context(context::AssetTable{});
    std::string package;
    // The package name is the product name lowercased byte by byte; the cast to unsigned char
    // keeps bytes above 0x7F from reaching tolower as negative values.
    for (char c : app.config.product_name)
        package += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each line is key=value with no quoting or escaping, so the scripts read everything after the
    // first equals sign up to the newline as the value.
    std::cout << "package=" << package << '\n'
              << "product_name=" << app.config.product_name << '\n'
              << "version=" << app.package.version.to_string() << '\n'
              << "release=" << app.config.package_release << '\n'
              << "identifier=" << app.config.identifier << '\n'
              << "executable=" << app.package.package_name << '\n'
              << "description=" << app.package.description << '\n'
              << "authors=" << app.package.authors << '\n'
              << "service_host=" << build_config::kServiceHost << '\n'
              << "company_host=" << build_config::kCompanyHost << '\n';
    return 0;
}
