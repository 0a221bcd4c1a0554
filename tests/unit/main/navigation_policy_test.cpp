#include "main/navigation_policy.h"

#include "main/base_url.h"

#include <gtest/gtest.h>

namespace brindal::app {
namespace {

using V = NavigationVerdict;

struct Case {
    const char* url;
    NavigationVerdict expected;
};

void expect_verdicts(const std::vector<std::string>& trusted, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(classify_navigation(c.url, trusted), c.expected);
    }
}

const std::vector<std::string> kServiceHosts = build_trusted_hosts("https://brindal.ai", "brindal.ai");

TEST(NavigationPolicy, ServiceHostsStayOverHttps) {
    expect_verdicts(kServiceHosts, {
                                       {"https://brindal.ai/chat/42", V::Stay},
                                       {"https://BRINDAL.AI/chat", V::Stay},
                                       {"https://brindal.ai:8443/chat", V::Stay},
                                       {"https://user:secret@brindal.ai/", V::Stay},
                                       {"https://www.brindal.ai/", V::Stay},
                                       {"https://platform.brindal.ai/keys", V::Stay},
                                       {"https://brindal.ai.", V::External},
                                       {"https://api.brindal.ai/", V::External},
                                       {"https://xbrindal.ai/", V::External},
                                       {"https://example.com/", V::External},
                                       {"http://brindal.ai/", V::External},
                                   });
}

TEST(NavigationPolicy, SignInPathOnATrustedHostStartsASignIn) {
    expect_verdicts(kServiceHosts, {
                                       {"https://brindal.ai/sign-in/google", V::SignIn},
                                       {"https://brindal.ai/sign-in/google?next=%2Fchat", V::SignIn},
                                       {"https://brindal.ai/sign-in/google#top", V::SignIn},
                                       {"https://www.brindal.ai/sign-in/google", V::SignIn},
                                       {"https://brindal.ai/sign-in/google/", V::Stay},
                                       {"https://brindal.ai/Sign-In/Google", V::Stay},
                                       {"https://brindal.ai/sign-in", V::Stay},
                                       {"https://example.com/sign-in/google", V::External},
                                   });
}

TEST(NavigationPolicy, IdentityProviderHostsStartASignInOnlyOverHttps) {
    expect_verdicts(kServiceHosts, {
                                       {"https://accounts.google.com/o/oauth2/auth?x=1", V::SignIn},
                                       {"https://accounts.youtube.com/", V::SignIn},
                                       {"https://ACCOUNTS.GOOGLE.COM:443/", V::SignIn},
                                       {"http://accounts.google.com/", V::External},
                                       {"http://accounts.youtube.com/", V::External},
                                       {"https://mail.google.com/", V::External},
                                   });
}

TEST(NavigationPolicy, PlainHttpStaysOnlyOnTrustedLoopbackHosts) {
    expect_verdicts(kServiceHosts, {
                                       {"http://app.localhost/", V::Stay},
                                       {"https://app.localhost/index.html", V::Stay},
                                       {"http://localhost/", V::External},
                                       {"http://localhost:8080/", V::External},
                                       {"http://127.0.0.1/", V::External},
                                       {"http://127.1/", V::External},
                                       {"http://[::1]/", V::External},
                                       {"http://other.localhost/", V::External},
                                   });
    // With the loopback names trusted, "http" stays on them, in every form
    // the parser renders as a listed name.
    expect_verdicts({"127.0.0.1", ".localhost", "[::1]", "localhost"},
                    {
                        {"http://127.1:3000/", V::Stay},
                        {"http://0x7f.0.0.1/", V::Stay},
                        {"http://[0::1]/", V::Stay},
                        {"http://LOCALHOST:8080/", V::Stay},
                        {"http://.localhost/", V::Stay},
                    });
    // A host that ends in the letters of "localhost" without the dot is not
    // loopback, even when trusted.
    std::vector<std::string> glued = build_trusted_hosts("https://xlocalhost", "brindal.ai");
    expect_verdicts(glued, {{"https://xlocalhost/", V::Stay}, {"http://xlocalhost/", V::External}});
}

TEST(NavigationPolicy, InAppSchemeStaysPageMadeAndLocalAddressesDropAndOtherSchemesGoOutside) {
    expect_verdicts(kServiceHosts, {
                                       {"app://localhost/index.html", V::Stay},
                                       {"APP://anything/at/all?x#y", V::Stay},
                                       {"mailto:team@brindal.ai", V::External},
                                       {"tel:+15551234567", V::External},
                                       {"ws://brindal.ai/socket", V::External},
                                       {"zoommtg://zoom.us/join?confno=1", V::External},
                                       {"about:config", V::Drop},
                                       {"data:text/html,<p>hi", V::Drop},
                                       {"DATA:text/plain,x", V::Drop},
                                       {"blob:https://brindal.ai/5d0c3c1e", V::Drop},
                                       {"file:///etc/passwd", V::Drop},
                                       {"FILE://host/share/x", V::Drop},
                                       {"javascript:alert(1)", V::Drop},
                                   });
}

// Frames begin on these: they load nothing, and handing them to the system
// browser would open a blank tab for every embed of the service's page. In
// the main frame they would only blank out the service's page.
TEST(NavigationPolicy, EmptyFrameDocumentsStayInSubFramesAndDropInTheMainFrame) {
    const std::vector<const char*> empty = {"about:blank",     "about:srcdoc",     "about:blank?x=1",
                                            "about:blank#top", "about:srcdoc?a#b", "ABOUT:blank"};
    for (auto frame : {NavigationFrame::Unknown, NavigationFrame::Main, NavigationFrame::Sub}) {
        SCOPED_TRACE(static_cast<int>(frame));
        V expected = frame == NavigationFrame::Main ? V::Drop : V::Stay;
        for (const char* url : empty)
            EXPECT_EQ(expected, classify_navigation(url, kServiceHosts, frame)) << url;
        for (const char* url : {"about:Blank", "about:blank/", "about://blank", "about:blankx",
                                "about:", "about:srcdoc2", "data:text/html,<p>hi"}) {
            EXPECT_EQ(V::Drop, classify_navigation(url, kServiceHosts, frame)) << url;
        }
        EXPECT_EQ(V::External, classify_navigation("mailto:a@b.c", kServiceHosts, frame));
    }
}

TEST(NavigationPolicy, NewWindowsGoToTheBrowserUnlessPageMadeOrLocal) {
    const std::vector<std::pair<const char*, NavigationVerdict>> cases = {
        {"https://brindal.ai/chat", V::External},  // never a second window
        {"https://example.org/", V::External},
        {"mailto:team@brindal.ai", V::External},
        {"tel:+15551234567", V::External},
        {"not a url", V::External},
        {"https://brindal.ai/sign-in/google", V::SignIn},
        {"https://accounts.google.com/", V::SignIn},
        {"app://localhost/index.html", V::Drop},
        {"javascript:1", V::Drop},
        {"data:text/html,x", V::Drop},
        {"blob:https://brindal.ai/x", V::Drop},
        {"file:///etc/passwd", V::Drop},
        {"about:srcdoc", V::Drop},
    };
    for (const auto& [url, verdict] : cases)
        EXPECT_EQ(verdict, classify_new_window(url, kServiceHosts)) << url;
}

TEST(NavigationPolicy, BlobOfATrustedHttpsOriginStaysOnlyInASubFrame) {
    const std::vector<std::pair<const char*, NavigationVerdict>> in_sub_frame = {
        {"blob:https://brindal.ai/5d0c3c1e-8a3b-4b1e-9f0e-2a7c1d9e4b6f", V::Stay},
        {"blob:https://www.brindal.ai/x", V::Stay},
        {"blob:https://platform.brindal.ai/x#frag", V::Stay},
        {"blob:https://BRINDAL.ai/x", V::Stay},
        {"blob:http://brindal.ai/x", V::Drop},
        {"blob:https://example.org/x", V::Drop},
        {"blob:https://eu.brindal.ai/x", V::Drop},
        {"blob:app://localhost/x", V::Drop},
        {"blob:null/x", V::Drop},
        {"blob:", V::Drop},
    };
    for (const auto& [url, verdict] : in_sub_frame) {
        EXPECT_EQ(verdict, classify_navigation(url, kServiceHosts, NavigationFrame::Sub)) << url;
        EXPECT_EQ(V::Drop, classify_navigation(url, kServiceHosts, NavigationFrame::Main)) << url;
        EXPECT_EQ(V::Drop, classify_navigation(url, kServiceHosts, NavigationFrame::Unknown)) << url;
    }
}

TEST(NavigationPolicy, OnlyTheBlankPageOpensNothingInANewWindow) {
    for (const char* url : {"about:blank", "about:blank#x", "about:blank?y"})
        EXPECT_TRUE(is_blank_page(url)) << url;
    for (const char* url : {"about:srcdoc", "about:Blank", "https://brindal.ai/", "", "blank"})
        EXPECT_FALSE(is_blank_page(url)) << url;
}

TEST(NavigationPolicy, TextThatDoesNotParseStays) {
    expect_verdicts(kServiceHosts, {{"", V::Stay},
                                    {"not a url", V::Stay},
                                    {"https://", V::Stay},
                                    {"https://exa mple.com/", V::Stay},
                                    {"http://[::1/", V::Stay}});
}

TEST(NavigationPolicy, LocalHostAloneSendsServicePagesOutside) {
    std::vector<std::string> local_only = build_trusted_hosts("mailto:nobody", "brindal.ai");
    ASSERT_EQ(local_only, std::vector<std::string>{"app.localhost"});
    expect_verdicts(local_only, {
                                    {"https://brindal.ai/", V::External},
                                    {"https://brindal.ai/sign-in/google", V::External},
                                    {"https://accounts.google.com/", V::SignIn},
                                    {"http://app.localhost/", V::Stay},
                                });
}

struct HandOffStep {
    std::chrono::milliseconds at;
    const char* url;
    V verdict;
    UserGesture gesture;
    V expected;
};

// Runs the steps through one limit, in order.
void expect_hand_offs(std::initializer_list<HandOffStep> steps) {
    const auto t0 = HandOffLimit::Clock::time_point{} + std::chrono::seconds(100);
    HandOffLimit limit;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.url);
        EXPECT_EQ(limit_hand_off(step.verdict, step.url, step.gesture, limit, t0 + step.at), step.expected);
    }
}

TEST(HandOffLimit, WithoutAGestureOnlyPlainSchemesAndOneASecondGoToTheDesktop) {
    using namespace std::chrono_literals;
    expect_hand_offs({
        {0ms, "https://example.org/a", V::External, UserGesture::Absent, V::External},
        {10ms, "https://example.org/b", V::External, UserGesture::Absent, V::Drop},
        {20ms, "https://brindal.ai/sign-in/google", V::SignIn, UserGesture::Absent, V::Drop},
        {999ms, "mailto:someone@example.org", V::External, UserGesture::Absent, V::Drop},
        {1000ms, "https://brindal.ai/sign-in/google", V::SignIn, UserGesture::Absent, V::SignIn},
        {1500ms, "tel:+15551234", V::External, UserGesture::Absent, V::Drop},
        // Other schemes need a click, however long the pause.
        {5000ms, "smb://host/share", V::External, UserGesture::Absent, V::Drop},
        {5000ms, "ssh://host", V::External, UserGesture::Absent, V::Drop},
        {5000ms, "ghelp:gnome-terminal", V::External, UserGesture::Absent, V::Drop},
        {5000ms, "not a url", V::External, UserGesture::Absent, V::Drop},
        {5000ms, "tel:+15551234", V::External, UserGesture::Absent, V::External},
        {7000ms, "mailto:someone@example.org", V::External, UserGesture::Absent, V::External},
        // What stays in the window or is dropped anyway is not counted.
        {9000ms, "https://brindal.ai/chat", V::Stay, UserGesture::Absent, V::Stay},
        {9000ms, "data:text/plain,x", V::Drop, UserGesture::Absent, V::Drop},
        {9000ms, "http://example.org/", V::External, UserGesture::Absent, V::External},
    });
}

TEST(HandOffLimit, AGestureHandsOverOneAddressAndTheRestOfItsBurstCountsAsWithoutOne) {
    using namespace std::chrono_literals;
    const auto Yes = UserGesture::Present;
    const auto No = UserGesture::Absent;
    expect_hand_offs({
        // One click's window.open() calls, links and sign-ins.
        {0ms, "smb://host/one", V::External, Yes, V::External},
        {10ms, "smb://host/two", V::External, Yes, V::Drop},
        {20ms, "https://example.org/tab", V::External, Yes, V::Drop},
        {30ms, "https://brindal.ai/sign-in/google", V::SignIn, Yes, V::Drop},
        {40ms, "https://brindal.ai/chat", V::Stay, Yes, V::Stay},
        {990ms, "https://example.org/late", V::External, No, V::Drop},
        // A second later the burst is over: plain addresses one a second again.
        {1000ms, "ssh://host", V::External, No, V::Drop},
        {1000ms, "https://example.org/after", V::External, No, V::External},
        // A hand-off without a gesture does not hold the next click back.
        {1100ms, "smb://host/clicked", V::External, Yes, V::External},
        // An address dropped anyway uses up no click.
        {4000ms, "data:text/plain,x", V::Drop, Yes, V::Drop},
        {4000ms, "ssh://host", V::External, Yes, V::External},
        {7000ms, "https://example.org/clicked", V::External, Yes, V::External},
    });
}

}  // namespace
}  // namespace brindal::app
