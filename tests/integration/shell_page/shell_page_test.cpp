// The shell page in a real web view against a stand-in service that answers,
// refuses or stays silent. The stand-in lives on 127.0.0.1, so the pages run
// under the configured policy with its connect-src completed for the
// stand-in's origin; the last test keeps the configured policy as it is.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <vector>

#include "context/app_context.h"
#include "shell_page_view.h"
#include "stand_in_server.h"

namespace brindal::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string& configured_policy() {
    static const std::string policy =
        context::generated_context(context::embedded_asset_table()).config.content_security_policy;
    return policy;
}

constexpr const char* kBodyClass = "document.body ? document.body.className : ''";
constexpr const char* kDetail = "document.getElementById('detail').textContent";
constexpr const char* kRetryDisabled = "String(document.getElementById('retry').disabled)";
constexpr const char* kShownBlock =
    "['waiting', 'offline'].filter(id => getComputedStyle(document.getElementById(id)).display !== "
    "'none').join()";
const std::string kShellUri = "app://localhost/index.html";

// `text` as one query value.
std::string escaped(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

class ShellPage : public ::testing::Test {
protected:
    // A page that is up and has made its first attempt.
    std::unique_ptr<ShellPageView> open(const std::string& app_url, const std::string& policy,
                                        const std::string& query = {}) {
        auto view = std::make_unique<ShellPageView>(app_url, policy, query);
        EXPECT_TRUE(run_until(
            [&] { return view->uri() == kShellUri + query && !view->evaluate(kBodyClass).empty(); }, 10s))
            << "the shell page did not load";
        return view;
    }

    std::unique_ptr<ShellPageView> open_for_stand_in(const std::string& query = {}) {
        return open(service.origin(), with_connect_src(configured_policy(), service.origin()), query);
    }

    void expect_offline(ShellPageView& view, const std::string& detail) {
        EXPECT_EQ("offline", view.evaluate(kBodyClass));
        EXPECT_EQ("offline", view.evaluate(kShownBlock));
        EXPECT_EQ(detail, view.evaluate(kDetail));
        EXPECT_EQ("false", view.evaluate(kRetryDisabled));
    }

    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) {
        return run_until([&] { return service.requests().size() >= count; }, timeout);
    }

    StandInServer service;
};

TEST_F(ShellPage, AnAnsweringServiceIsCheckedThenReplacesThePageInTheHistory) {
    service.listen();
    auto view = open_for_stand_in();
    ASSERT_TRUE(run_until([&] { return view->uri() == service.origin() + "/"; }, 10s)) << view->uri();
    ASSERT_TRUE(run_until([&] { return view->evaluate("document.title") == "Service"; }, 5s));

    auto requests = service.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("no-cors", requests[0].header("Sec-Fetch-Mode"));
    EXPECT_EQ("navigate", requests[1].header("Sec-Fetch-Mode"));
    EXPECT_EQ("/", requests[1].target);
    // Replaced, not pushed: Back cannot land on the connecting screen.
    EXPECT_EQ("1", view->evaluate("String(history.length)"));
}

TEST_F(ShellPage, ARefusalShowsTheOfflineScreenAndComingBackOnlineRetries) {
    auto view = open_for_stand_in();
    ASSERT_TRUE(run_until([&] { return view->evaluate(kBodyClass) == "offline"; }, 5s));
    expect_offline(*view, "Could not reach 127.0.0.1:" + std::to_string(service.port()) + ".");

    // Reachable again, the page waits to be told.
    service.listen();
    run_for(1s);
    EXPECT_TRUE(service.requests().empty());
    view->evaluate("window.dispatchEvent(new Event('online'))");
    ASSERT_TRUE(run_until([&] { return view->uri() == service.origin() + "/"; }, 10s)) << view->uri();
    EXPECT_EQ(2u, service.requests().size());
}

TEST_F(ShellPage, SilenceShowsTheOfflineScreenAfterTenSecondsAndALateAnswerChangesNothing) {
    service.set_mode(StandInServer::Mode::Hang);
    service.listen();
    // The page's limit starts after this: measured from here, ten seconds
    // hold on a machine of any speed.
    auto opened_at = Clock::now();
    auto view = open_for_stand_in();
    ASSERT_TRUE(wait_for_requests(1, 30s));

    // While it waits, "online" starts nothing.
    run_for(1s);
    view->evaluate("window.dispatchEvent(new Event('online'))");
    run_for(1s);
    EXPECT_EQ(1u, service.requests().size());
    EXPECT_EQ("waiting", view->evaluate(kBodyClass));
    EXPECT_EQ("waiting", view->evaluate(kShownBlock));
    EXPECT_EQ("true", view->evaluate(kRetryDisabled));

    // The time-out guards against a hang only.
    ASSERT_TRUE(run_until([&] { return view->evaluate(kBodyClass) == "offline"; }, 90s));
    EXPECT_GE(Clock::now() - opened_at, 9900ms);
    expect_offline(*view, "Could not reach 127.0.0.1:" + std::to_string(service.port()) + ".");

    service.answer_held();
    run_for(2s);
    EXPECT_EQ(kShellUri, view->uri());
    EXPECT_EQ("offline", view->evaluate(kBodyClass));
    EXPECT_EQ(1u, service.requests().size());

    // "Try again" starts a fresh attempt at once.
    view->evaluate("document.getElementById('retry').click()");
    EXPECT_EQ("waiting", view->evaluate(kBodyClass));
    EXPECT_EQ("", view->evaluate(kDetail));
    EXPECT_EQ("true", view->evaluate(kRetryDisabled));
    EXPECT_TRUE(wait_for_requests(2, 30s));
}

TEST_F(ShellPage, OpenedOfflineItWaitsForTryAgainThenComesBackToTheServiceAddressItWasGiven) {
    service.listen();
    const std::string unreachable = "Could not reach 127.0.0.1:" + std::to_string(service.port()) + ".";
    struct Case {
        std::string query;
        std::string detail;
        std::string arrives;  // path of the forward
    };
    const std::string next = service.origin() + "/next?a=1";
    const Case cases[] = {
        {"?offline=stopped", "The page stopped working.", "/"},
        {"?offline&return=" + escaped(next), unreachable, "/next?a=1"},
        {"?offline=stopped&return=" + escaped(next), "The page stopped working.", "/next?a=1"},
        // Only the service itself is come back to.
        {"?offline&return=" + escaped("http://127.0.0.2:" + std::to_string(service.port()) + "/next"),
         unreachable, "/"},
        {"?offline&return=" + escaped("javascript:alert(1)"), unreachable, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        size_t before = service.requests().size();
        auto view = open_for_stand_in(c.query);
        expect_offline(*view, c.detail);
        run_for(500ms);
        EXPECT_EQ(before, service.requests().size());

        view->evaluate("document.getElementById('retry').click()");
        ASSERT_TRUE(run_until([&] { return view->evaluate("document.title") == "Service"; }, 10s));
        auto all = service.requests();
        std::vector<StandInServer::Request> requests(all.begin() + static_cast<long>(before), all.end());
        ASSERT_EQ(2u, requests.size());
        EXPECT_EQ("no-cors", requests[0].header("Sec-Fetch-Mode"));
        EXPECT_EQ("/", requests[0].target);
        EXPECT_EQ(c.arrives, requests[1].target);
    }

    // Checking at once, it forwards there too.
    auto view = open_for_stand_in("?return=" + escaped(next));
    ASSERT_TRUE(run_until([&] { return view->uri() == next; }, 10s)) << view->uri();
}

TEST_F(ShellPage, ThePolicyRefusesAFetchToAnyOriginItDoesNotName) {
    // The configured policy names only the service: the stand-in on loopback
    // is another origin, and the page's own check is refused.
    {
        service.listen();
        auto view = open(service.origin(), configured_policy());
        ASSERT_TRUE(run_until([&] { return view->evaluate(kBodyClass) == "offline"; }, 5s));
        expect_offline(*view, "Could not reach 127.0.0.1:" + std::to_string(service.port()) + ".");
        EXPECT_TRUE(service.requests().empty());
    }

    // Completed for the stand-in, it still refuses another port.
    StandInServer other;
    other.listen();
    service.set_mode(StandInServer::Mode::Hang);
    auto view = open_for_stand_in();
    ASSERT_TRUE(wait_for_requests(1, 5s));
    constexpr const char* kFetch =
        "return await fetch(url, {mode: 'no-cors', cache: 'no-store'}).then(() => 'answered', () => "
        "'refused');";
    EXPECT_EQ("refused", view->call_async(kFetch, other.origin() + "/"));
    EXPECT_TRUE(other.requests().empty());
    // The same call reaches the origin the policy names.
    view->call_async("fetch(url, {mode: 'no-cors'}); return 'sent';", service.origin() + "/named");
    ASSERT_TRUE(wait_for_requests(2, 5s));
    EXPECT_EQ("/named", service.requests()[1].target);
}

}  // namespace
}  // namespace brindal::testing
