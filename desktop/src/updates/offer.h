// How a found update is offered, and the texts of the check's dialogs.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bundle_type.h"

namespace brindal::updates {

enum class UpdateOffer { Nothing = 0, DownloadPage = 1, Ask = 2, Automatic = 3 };

enum class CheckKind { Background, Interactive };

// Whether `version` differs from the version the user last declined.
bool is_new_version(const std::optional<std::string>& offered_version, std::string_view version);

// Background checks keep quiet about a declined version; a copy of unknown
// kind cannot replace itself, whatever the preference says.
UpdateOffer choose_update_offer(CheckKind kind, bool is_new, BundleType bundle, bool automatic);

// Whether a background offer waits for the main window instead of being
// shown now (the caller then asks whether the window is visible).
bool offer_needs_visible_window(CheckKind kind, UpdateOffer offer);

inline constexpr size_t kMaxReleaseNotesScalars = 400;

// The first 400 scalar values of `notes`, and "…" when there were more.
std::string cut_release_notes(std::string_view notes);
// "\n\nWhat's new:\n" and the trimmed, cut notes; empty for absent notes or
// notes that are only white space.
std::string release_notes_suffix(const std::optional<std::string>& notes);

inline constexpr std::string_view kAlreadyCheckingTitle = "Checking for updates";
inline constexpr std::string_view kAlreadyCheckingMessage =
    "Brindal is already checking. It will say when it is done.";
inline constexpr std::string_view kCheckFailedTitle = "Could not check for updates";
inline constexpr std::string_view kUpToDateTitle = "Brindal is up to date";
inline constexpr std::string_view kOpenDownloadPageButton = "Open download page";
inline constexpr std::string_view kUpdateButton = "Update";
inline constexpr std::string_view kNotNowButton = "Not now";

std::string check_failed_message(std::string_view service_host);
std::string up_to_date_message(std::string_view current);
std::string offer_title(std::string_view version);
std::string download_page_offer_message(std::string_view current, std::string_view service_host,
                                        std::string_view suffix);
std::string ask_offer_message(std::string_view current, std::string_view suffix);
std::string download_page_url(std::string_view service_host);

}  // namespace brindal::updates
