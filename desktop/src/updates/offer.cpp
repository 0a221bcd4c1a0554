/*
 * Pure decisions and texts for offering a found update. They decide whether a version differs from
 * the last declined one, which offer to make, and whether a background offer must wait for a
 * visible window. They also build the dialog messages, with release notes trimmed and cut to a
 * bounded length.
 */
#include "updates/offer.h"

#include "base/text.h"

namespace brindal::updates {

bool is_new_version(const std::optional<std::string>& offered_version, std::string_view version) {
    // With no declined version, every version counts as new; otherwise any difference counts, not
    // only a higher version.
    return !offered_version || *offered_version != version;
}

// Example: an interactive check that finds the declined version on a known bundle with automatic
// updates off gives Ask; the same find in the background gives Nothing.
UpdateOffer choose_update_offer(CheckKind kind, bool is_new, BundleType bundle, bool automatic) {
    if (kind == CheckKind::Background && !is_new) return UpdateOffer::Nothing;
    if (bundle == BundleType::Unknown) return UpdateOffer::DownloadPage;
    return automatic ? UpdateOffer::Automatic : UpdateOffer::Ask;
}

bool offer_needs_visible_window(CheckKind kind, UpdateOffer offer) {
    // Automatic needs no window because it downloads without asking, and Nothing shows nothing at
    // all.
    return kind == CheckKind::Background && (offer == UpdateOffer::DownloadPage || offer == UpdateOffer::Ask);
}

std::string cut_release_notes(std::string_view notes) {
    size_t pos = 0;
    size_t count = 0;
    // The loop counts scalar values, not bytes: 400 three-byte characters stop it with pos at
    // 1200.
    while (pos < notes.size() && count < kMaxReleaseNotesScalars) {
        char32_t c;
        if (!text::decode_utf8(notes, pos, c)) ++pos;  // a stray byte counts as one
        ++count;
    }
    std::string cut(notes.substr(0, pos));
    // The ellipsis is added only when bytes remain, so notes of exactly 400 scalars come back
    // whole.
    if (pos < notes.size()) cut += "…";
    return cut;
}

std::string release_notes_suffix(const std::optional<std::string>& notes) {
    if (!notes) return {};
    // Trimming first keeps leading white space from using up the 400, and keeps blank notes from
    // producing an empty "What's new" heading.
    std::string_view trimmed = text::trim_unicode_white_space(*notes);
    if (trimmed.empty()) return {};
    return "\n\nWhat's new:\n" + cut_release_notes(trimmed);
}

std::string check_failed_message(std::string_view service_host) {
    return "Brindal could not reach " + std::string(service_host) +
           ". Check your internet connection and try again.";
}

std::string up_to_date_message(std::string_view current) {
    return "You have the latest version, " + std::string(current) + ".";
}

std::string offer_title(std::string_view version) {
    return "Brindal " + std::string(version) + " is available";
}

std::string download_page_offer_message(std::string_view current, std::string_view service_host,
                                        std::string_view suffix) {
    return "You have " + std::string(current) +
           ". This copy of Brindal was not installed with the installer, so it cannot replace itself — "
           "download "
           "the new version from " +
           std::string(service_host) + "." + std::string(suffix);
}

std::string ask_offer_message(std::string_view current, std::string_view suffix) {
    return "You have " + std::string(current) + ". Download and install the update now?" +
           std::string(suffix);
}

std::string download_page_url(std::string_view service_host) {
    return "https://" + std::string(service_host) + "/download";
}

}  // namespace brindal::updates
