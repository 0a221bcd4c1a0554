#include "platform/downloads/window_downloads.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "base/diagnostic.h"
#include "base/gobject_ptr.h"
#include "platform/downloads/download_name.h"
#include "platform/window/window_navigation.h"

namespace brindal::platform {

namespace {

constexpr const char* kPrefix = "[download] ";
constexpr const char* kChooserTitle = "Save File";
constexpr const char* kViewKey = "brindal-downloads";
// Where a download is written until it is complete, beside its place.
constexpr const char* kPartTemplate = ".download-XXXXXX.part";

// Whether a save dialog is open: one at a time.
bool g_chooser_open = false;

// What a web view's downloads go by.
struct ViewDownloads {
    DownloadPolicy policy;
    // The user cancelled a save dialog of the view's and has not clicked in
    // it since, nor has the program shown another page in it: a page that
    // starts downloads in a loop would bring the dialog back at once, and a
    // modal dialog keeps the user from the window. A page's own navigations
    // do not count, or one that reloads itself would bring it back.
    bool cancelled = false;
    bool host_load = false;  // the program is loading a page of its own choosing
};

ViewDownloads* view_downloads(WebKitWebView* web_view) {
    return web_view ? static_cast<ViewDownloads*>(g_object_get_data(G_OBJECT(web_view), kViewKey)) : nullptr;
}

struct Job {
    GObjectPtr<WebKitDownload> download;  // until the download finishes
    GObjectPtr<GtkFileChooserNative> chooser;
    std::string part;      // our own file the download writes into
    std::string target;    // the user's choice
    bool replace = false;  // the user confirmed replacing what is at `target`
    bool failed = false;
    bool finished = false;
};

// Jobs not yet released. Only the GUI thread changes it.
std::set<Job*>& live_jobs() {
    static std::set<Job*> jobs;
    return jobs;
}

// WebKit writes a download into a file of its own beside the destination
// and moves it there at the end; a download cut off by the program's exit
// leaves both behind.
void remove_written_files(const std::string& part) {
    g_unlink(part.c_str());
    g_unlink((part + ".wkdownload").c_str());
}

// The program destroys its web views as it ends and does not wait for the
// web engine's answers then: nothing of a download of `web_view` that is
// still being written stays behind.
void on_web_view_destroyed(GtkWidget* web_view, gpointer) {
    const std::set<Job*> jobs = live_jobs();  // a cancel may release its job at once
    for (Job* job : jobs) {
        if (!live_jobs().contains(job) || !job->download || job->part.empty() ||
            webkit_download_get_web_view(job->download.get()) != WEBKIT_WEB_VIEW(web_view))
            continue;
        const std::string part = std::move(job->part);
        job->part.clear();
        remove_written_files(part);
        webkit_download_cancel(job->download.get());
    }
}

void release_if_done(Job* job) {
    if (!job->finished || job->chooser) return;
    live_jobs().erase(job);
    delete job;
}

// Bytes the shown page made itself are no fetch from anywhere; every other
// address is judged as a navigation would be.
bool allowed(WebKitWebView* web_view, const char* uri) {
    auto* view = view_downloads(web_view);
    auto address = serialized_uri(uri);
    if (!view || !address) return false;
    if (address->starts_with("blob:") || address->starts_with("data:") || !view->policy) return true;
    return view->policy(*address, NavigationFrame::Unknown);
}

// The user's download folder; home when there is none (or it is missing).
std::string download_folder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder && *folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
    return g_get_home_dir();
}

std::string errno_text(int number) {
    return std::string(g_strerror(number)) + " (os error " + std::to_string(number) + ")";
}

// Moves the finished download into place; a file that appeared there after
// the user chose the name without replacing is left alone.
bool move_into_place(const Job& job) {
    if (job.replace) return ::rename(job.part.c_str(), job.target.c_str()) == 0;
    if (::renameat2(AT_FDCWD, job.part.c_str(), AT_FDCWD, job.target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without renameat2's flags: link() refuses an existing name too.
    if (::link(job.part.c_str(), job.target.c_str()) != 0) return false;
    ::unlink(job.part.c_str());
    return true;
}

void remove_part(Job& job) {
    if (!job.part.empty()) g_unlink(job.part.c_str());
    job.part.clear();
}

// Takes the place the user chose: a file of our own beside it receives the
// download, so a failure never touches what is at the chosen name.
void start_writing(Job& job, const char* chosen) {
    job.target = chosen;
    // The chooser asked before; it asks about a link that points nowhere too.
    job.replace = g_file_test(chosen, static_cast<GFileTest>(G_FILE_TEST_EXISTS | G_FILE_TEST_IS_SYMLINK));
    g_autofree char* folder = g_path_get_dirname(chosen);
    g_autofree char* part = g_build_filename(folder, kPartTemplate, nullptr);
    int fd = g_mkstemp_full(part, O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
        write_diagnostic(kPrefix, "could not save: " + errno_text(errno));
        webkit_download_cancel(job.download.get());
        return;
    }
    ::close(fd);
    job.part = part;
    g_autofree char* uri = g_filename_to_uri(part, nullptr, nullptr);
    webkit_download_set_allow_overwrite(job.download.get(), TRUE);  // only the file made just now
    webkit_download_set_destination(job.download.get(), uri);
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* job = static_cast<Job*>(data);
    g_chooser_open = false;
    if (!job->finished) {
        g_autofree char* chosen = response == GTK_RESPONSE_ACCEPT
                                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                                      : nullptr;
        if (chosen) {
            start_writing(*job, chosen);
        } else {
            if (auto* view = view_downloads(webkit_download_get_web_view(job->download.get())))
                view->cancelled = true;
            webkit_download_cancel(job->download.get());
        }
    }
    gtk_native_dialog_destroy(dialog);
    job->chooser.reset();  // the dialog
    release_if_done(job);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* job = static_cast<Job*>(data);
    WebKitWebView* web_view = webkit_download_get_web_view(download);
    WebKitURIResponse* response = webkit_download_get_response(download);
    // A redirect may have taken the download elsewhere.
    const char* from = webkit_uri_request_get_uri(webkit_download_get_request(download));
    const char* to = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (!web_view || (to && g_strcmp0(from, to) != 0 && !allowed(web_view, to))) {
        webkit_download_cancel(download);
        return TRUE;
    }
    if (g_chooser_open) {
        write_diagnostic(kPrefix, "refused: another download is waiting for a place to be saved");
        webkit_download_cancel(download);
        return TRUE;
    }
    if (auto* view = view_downloads(web_view); view && view->cancelled) {
        write_diagnostic(kPrefix, "refused: the page started it without a click after a cancelled save");
        webkit_download_cancel(download);
        return TRUE;
    }
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    job->chooser.reset(
        gtk_file_chooser_native_new(kChooserTitle, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(job->chooser.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, download_folder().c_str());
    gtk_file_chooser_set_current_name(chooser, plain_download_name(suggested ? suggested : "").c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(job->chooser.get()), TRUE);
    g_signal_connect(job->chooser.get(), "response", G_CALLBACK(on_chooser_response), job);
    g_chooser_open = true;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(job->chooser.get()));
    return TRUE;  // the destination follows the user's answer
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* job = static_cast<Job*>(data);
    job->failed = true;
    if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
        write_diagnostic(kPrefix, std::string("failed: ") + (error ? error->message : "unknown error"));
    remove_part(*job);
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* job = static_cast<Job*>(data);
    if (!job->failed && !job->part.empty()) {
        if (move_into_place(*job)) {
            job->part.clear();
        } else {
            write_diagnostic(kPrefix, "could not save: " + errno_text(errno));
            remove_part(*job);
        }
    }
    job->finished = true;
    g_signal_handlers_disconnect_by_data(download, job);
    job->download.reset();
    release_if_done(job);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* web_view = webkit_download_get_web_view(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (!web_view || !request || !allowed(web_view, webkit_uri_request_get_uri(request))) {
        webkit_download_cancel(download);
        return;
    }
    auto* job = new Job;
    live_jobs().insert(job);
    job->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* disposition =
        headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!disposition) return false;
    while (*disposition == ' ' || *disposition == '\t') ++disposition;
    return g_ascii_strncasecmp(disposition, "attachment", 10) == 0 &&
           (disposition[10] == '\0' || disposition[10] == ';' || disposition[10] == ' ');
}

// A response the view cannot show, or one its server sends as an
// attachment, is a download; one with no content (204, 205) or an error
// status is none.
gboolean on_decide_response(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    bool has_content = status == 0 || (status >= 200 && status < 300 && status != 204 && status != 205);
    if (!response) return FALSE;
    const bool attachment = is_attachment(response);
    if (!has_content) {
        if (!attachment) return FALSE;
        // The web view's own answer would save it all the same.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (webkit_response_policy_decision_is_mime_type_supported(answer) && !attachment) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

// Ahead of the view's own handler, which takes the event.
gboolean on_button_press(GtkWidget* web_view, GdkEvent*, gpointer) {
    if (auto* view = view_downloads(WEBKIT_WEB_VIEW(web_view))) view->cancelled = false;
    return FALSE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    auto* view = view_downloads(web_view);
    if (event != WEBKIT_LOAD_COMMITTED || !view || !view->host_load) return;
    view->host_load = false;
    view->cancelled = false;
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void note_host_load(WebKitWebView* web_view) {
    if (auto* view = view_downloads(web_view)) view->host_load = true;
}

void connect_web_view_downloads(WebKitWebView* web_view, DownloadPolicy policy) {
    g_object_set_data_full(G_OBJECT(web_view), kViewKey, new ViewDownloads{std::move(policy)},
                           [](gpointer p) { delete static_cast<ViewDownloads*>(p); });
    // After the navigation handlers, which may refuse the response first.
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_response), nullptr);
    g_signal_connect(web_view, "destroy", G_CALLBACK(on_web_view_destroyed), nullptr);
    g_signal_connect(web_view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace brindal::platform
