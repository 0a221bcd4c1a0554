/*
 * Builds what the browser sees after the loopback callback. result_page chooses one heading and
 * one line by outcome and places them between three fixed pieces of HTML, and callback_response
 * wraps that page in a complete HTTP/1.1 response. Every piece is a compile-time constant, so each
 * call only concatenates, and calls share no state.
 */
#include "loopback/result_page.h"

#include <string_view>

namespace brindal::loopback {

namespace {

// Each outcome has one heading and one line; only SignedIn uses the first pair, and every other
// outcome value gets the second.
constexpr std::string_view kSignedInHeading = "You're signed in";
constexpr std::string_view kSignedInLine = "Brindal has it from here. You can close this tab.";
constexpr std::string_view kNotCompletedHeading = "That didn't complete";
constexpr std::string_view kNotCompletedLine = "Nothing was signed in. Try again from the Brindal window.";

// The page up to the heading, between heading and line, and after the line.
constexpr std::string_view kPageHead =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<title>Brindal</title><style>\n"
    ":root{--paper:#09090B;--ink:#F5F7F2;--stone:#A8ADA5;--turmeric:#D6FF4B;color-scheme:dark}\n"
    "html,body{height:100%;margin:0}\n"
    "body{background:var(--paper);color:var(--ink);display:grid;place-items:center;\n"
    "font:400 15px/1.6 -apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,sans-serif;text-align:center}\n"
    "main{max-width:340px;padding:24px}\n"
    "svg{width:40px;height:40px;margin-bottom:18px}\n"
    "h1{font-size:17px;font-weight:500;margin:0 0 6px}\n"
    "p{margin:0;font-size:13.5px;color:var(--stone)}\n"
    "</style></head><body><main>\n"
    "<svg viewBox=\"0 0 100 100\" xmlns=\"http://www.w3.org/2000/svg\" aria-label=\"Brindal\" role=\"img\">\n"
    "<rect x=\"9\" y=\"16\" width=\"82\" height=\"9\" rx=\"4.5\" fill=\"currentColor\"/>\n"
    "<path d=\"M30 29 C30 41, 42 58, 50 70\" stroke=\"currentColor\" stroke-width=\"8.5\" "
    "stroke-linecap=\"round\" fill=\"none\"/>\n"
    "<path d=\"M70 29 C70 41, 58 58, 50 70\" stroke=\"currentColor\" stroke-width=\"8.5\" "
    "stroke-linecap=\"round\" fill=\"none\"/>\n"
    "<path d=\"M50 69 L50 85\" stroke=\"#D6FF4B\" stroke-width=\"10\" stroke-linecap=\"round\" "
    "fill=\"none\"/></svg>\n"
    "<h1>";
// kPageHead ends with an open h1 tag, so the heading sits inside it; this piece closes the heading
// and opens the paragraph that holds the line.
constexpr std::string_view kPageMiddle = "</h1><p>";
constexpr std::string_view kPageTail = "</p></main></body></html>";

}  // namespace

std::string result_page(CallbackOutcome outcome) {
    // The test is for SignedIn alone, so NotCompleted and any other value cast to the enum both
    // get the not-completed text.
    bool signed_in = outcome == CallbackOutcome::SignedIn;
    std::string page;
    page.append(kPageHead);
    page.append(signed_in ? kSignedInHeading : kNotCompletedHeading);
    page.append(kPageMiddle);
    page.append(signed_in ? kSignedInLine : kNotCompletedLine);
    page.append(kPageTail);
    return page;
}

std::string callback_response(CallbackOutcome outcome) {
    std::string page = result_page(outcome);
    // Content-Length is page.size(), a count of bytes rather than characters, so the multi-byte
    // ellipsis-free UTF-8 text and any non-ASCII byte are counted correctly. no-store keeps the
    // page out of caches, Connection: close ends the socket after this reply, and the empty CRLF
    // line ends the header block.
    std::string response =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(page.size()) +
        "\r\n"
        "Cache-Control: no-store\r\n"
        "Connection: close\r\n"
        "\r\n";
    // The body follows the headers directly, so exactly the counted bytes come after the blank
    // line.
    response += page;
    return response;
}

}  // namespace brindal::loopback
