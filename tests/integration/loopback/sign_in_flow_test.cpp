/*
 * Integration tests that drive start_sign_in through a SignInHost whose hooks run real listener
 * threads and loopback sockets, while recording the browser addresses, GUI tasks and loaded
 * addresses. A test starts sign-ins with start(), which reads the state token and port back from
 * the recorded browser address. It then sends callbacks and calls wait_for_hand_overs as a barrier
 * before running the queued GUI tasks and checking what was loaded. The test thread and the
 * detached listener threads share m_mutex and m_changed. TearDown stops the pending listener and
 * waits for the running count to reach zero before it checks the stderr captured since SetUp.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "main/sign_in_core.h"
#include "test_client.h"

using namespace brindal;
using namespace brindal::app;
using namespace brindal::loopback::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kBaseUrl = "https://brindal.test";
// Each ignored reply writes this line once; for example, the flood test expects 65 of them: 64
// guesses plus the late real callback.
constexpr std::string_view kIgnoredLine = "[auth] ignoring a sign-in reply that was not asked for\n";
const std::string kSignedInResponse = fixture_response("signed-in.http");
const std::string kNotCompletedResponse = fixture_response("not-completed.http");

// Left as empty state and port 0 when start() saw no new browser address.
struct StartedSignIn {
    std::string state;
    uint16_t port = 0;
};

// Every descriptor from the lowest free one up is beyond the limit after
// this; `saved` is the limit to put back.
void lower_descriptor_limit_to_lowest_free(rlimit& saved) {
    // open returns the lowest free descriptor number, so a soft limit equal to it makes every
    // further open fail with EMFILE. For example, with descriptors 0 to 6 in use, open gives 7 and
    // the limit becomes 7.
    int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    // ASSERT in a void helper returns only from the helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

// start_sign_in with real listener threads and sockets; the browser and the
// GUI event loop are recorded.
class SignInFlow : public ::testing::Test {
protected:
    void SetUp() override { ::testing::internal::CaptureStderr(); }
    void TearDown() override {
        // The program never stops its listener; the fixture's state goes with the test.
        if (m_pending.listener) m_pending.listener->stop();
        wait_for_listeners(0);
        // A test that called take_stderr has checked its log itself; otherwise any stderr output
        // fails the test.
        if (!m_stderr_taken) {
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
    }

    SignInHost host() {
        SignInHost host;
        host.pending = &m_pending;
        host.base_url = [] { return std::string(kBaseUrl); };
        host.open_listener = [] { return loopback::open_listener(); };
        // m_listeners_running falls when a body returns, while m_listeners_started never falls, so
        // tests can check that many sign-ins shared one listener.
        host.spawn_listener = [this](std::function<void()> body) {
            std::lock_guard lock(m_mutex);
            ++m_listeners_running;
            ++m_listeners_started;
            std::thread([this, body = std::move(body)] {
                body();
                // Notify under the lock: the fixture may go the moment the count reaches zero.
                std::lock_guard lock(m_mutex);
                --m_listeners_running;
                m_changed.notify_all();
            }).detach();
        };
        host.open_browser = [this](const std::string& address) -> Result<void> {
            // The callback is sent from inside the opener, before the address is recorded and
            // before start_sign_in returns. This tests a browser that answers before the opener
            // finishes.
            if (m_browser_calls_back_at_once) {
                auto [state, port] = state_and_port(address);
                m_answer_at_once = callback(port, "quick", state);
            }
            std::lock_guard lock(m_mutex);
            m_browser.push_back(address);
            // The address is recorded before the error is returned, so browser_count also counts a
            // failed opening.
            if (m_browser_error) return make_error(*m_browser_error);
            return success();
        };
        host.post_to_gui = [this](std::function<void()> task) -> Result<void> {
            std::lock_guard lock(m_mutex);
            // Simulates an event loop that refuses tasks by returning an error instead of queueing
            // the task.
            if (m_gui_gone) return make_error("the event loop no longer takes tasks");
            m_gui_tasks.push_back(std::move(task));
            return success();
        };
        host.load_completion = [this](const std::string& address) { m_loaded.push_back(address); };
        // Tests lower this wait to make a sign-in expire.
        host.callback_wait = 60s;
        return host;
    }

    static StartedSignIn state_and_port(const std::string& address) {
        StartedSignIn started;
        // The state lies between "&state=" and "&port=". port_at - 6 is where "&port=" begins. For
        // "...&state=ab&port=5000", the substring length is that position minus state_at, which is
        // 2.
        size_t state_at = address.find("&state=") + 7;
        size_t port_at = address.find("&port=") + 6;
        started.state = address.substr(state_at, port_at - 6 - state_at);
        started.port = static_cast<uint16_t>(std::stoul(address.substr(port_at)));
        // Rebuilding the whole address pins the parameter order and rules out extra parameters.
        EXPECT_EQ(address, std::string(kBaseUrl) + "/auth/link?provider=google&state=" + started.state +
                               "&port=" + std::to_string(started.port));
        return started;
    }

    // Starts a sign-in and reads its state token and port back from the
    // address the browser was given.
    StartedSignIn start(const SignInHost& sign_in_host) {
        size_t opened_before = browser_count();
        start_sign_in(sign_in_host);
        std::lock_guard lock(m_mutex);
        // No new address means start_sign_in gave up before opening the browser, for example when
        // the socket could not open.
        if (m_browser.size() == opened_before) return {};
        return state_and_port(m_browser.back());
    }

    std::string callback(uint16_t port, std::string_view token, std::string_view state) {
        // Token and state go into the query unescaped, so tests pass tokens that are already
        // encoded, such as "a+b%2Bc%2F".
        return send_request(port, "GET /callback?token=" + std::string(token) + "&state=" +
                                      std::string(state) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }

    // The listener serves one connection at a time and hands each over
    // before it takes the next: once this request is answered, every
    // callback answered before it has been handed over. A request that is
    // no callback leaves the pending sign-in as it was.
    void wait_for_hand_overs(uint16_t port) {
        // The favicon request is answered with the not-completed page.
        EXPECT_EQ(send_request(port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                  kNotCompletedResponse);
    }

    static void wait_for_descriptor_count(size_t expected) {
        // Polls for up to 10 s because the listener closes its end of a connection shortly after
        // the client sees it close.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             open_descriptor_count() != expected && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(open_descriptor_count(), expected);
    }

    void wait_for_listeners(int still_running) {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, 30s, [&] { return m_listeners_running <= still_running; }));
    }

    // Runs what was posted to the "GUI thread" and returns the addresses loaded.
    std::vector<std::string> run_gui_tasks() {
        // The tasks are swapped out under the lock and run unlocked, so a task or a listener
        // thread that posts meanwhile need not wait on m_mutex. Tasks posted during the run land
        // in the next batch.
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_gui_tasks);
        }
        for (auto& task : tasks) task();
        // Clearing m_loaded makes each call report only what its own batch loaded.
        return std::exchange(m_loaded, {});
    }

    std::optional<std::string> pending() {
        // The lock is PendingSignIn's own mutex, on the same object that host.pending points to.
        std::lock_guard lock(m_pending.mutex);
        return m_pending.pending_state;
    }

    std::string take_stderr() {
        m_stderr_taken = true;
        return ::testing::internal::GetCapturedStderr();
    }

    size_t browser_count() {
        std::lock_guard lock(m_mutex);
        return m_browser.size();
    }

    PendingSignIn m_pending;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex and signalled through m_changed.
    int m_listeners_running = 0;
    int m_listeners_started = 0;
    std::vector<std::string> m_browser;
    std::optional<std::string> m_browser_error;
    bool m_browser_calls_back_at_once = false;
    std::string m_answer_at_once;
    bool m_gui_gone = false;
    std::vector<std::function<void()>> m_gui_tasks;
    std::vector<std::string> m_loaded;
    bool m_stderr_taken = false;
};

TEST_F(SignInFlow, EverySignInUsesOnePortAndOnlyTheNewestCompletes) {
    auto first = start(host());
    auto second = start(host());
    // Every sign-in shares one port and one listener; the second start replaces the pending state.
    EXPECT_EQ(first.port, second.port);
    EXPECT_NE(first.state, second.state);
    EXPECT_EQ(pending(), second.state);
    EXPECT_EQ(m_listeners_started, 1);

    // The first sign-in's tab comes back late: answered, and nothing loaded.
    EXPECT_EQ(callback(first.port, "late", first.state), kSignedInResponse);
    wait_for_hand_overs(first.port);
    EXPECT_TRUE(run_gui_tasks().empty());
    EXPECT_EQ(pending(), second.state);

    EXPECT_EQ(callback(second.port, "a+b%2Bc%2F", second.state), kSignedInResponse);
    wait_for_hand_overs(second.port);
    // The '+' in the callback decodes to a space, so the completion address re-encodes the token
    // as "a%20b%2Bc%2F".
    EXPECT_EQ(run_gui_tasks(),
              std::vector<std::string>{std::string(kBaseUrl) + "/auth/enter?token=a%20b%2Bc%2F"});
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(take_stderr(), kIgnoredLine);
}

TEST_F(SignInFlow, ManySignInsHoldOneSocketAndOneThread) {
    auto first = start(host());
    size_t descriptors = open_descriptor_count();
    // 200 more starts leave the port, the listener count and the descriptor count unchanged, and
    // the list of ended states stays capped at kEndedSignInsKept.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(start(host()).port, first.port);
    EXPECT_EQ(m_listeners_started, 1);
    wait_for_descriptor_count(descriptors);
    std::lock_guard lock(m_pending.mutex);
    EXPECT_EQ(m_pending.ended_states.size(), kEndedSignInsKept);
}

TEST_F(SignInFlow, ABrowserThatComesBackBeforeTheOpenerReturnsCompletes) {
    m_browser_calls_back_at_once = true;
    auto started = start(host());
    wait_for_hand_overs(started.port);
    EXPECT_EQ(m_answer_at_once, kSignedInResponse);
    EXPECT_EQ(run_gui_tasks(), std::vector<std::string>{std::string(kBaseUrl) + "/auth/enter?token=quick"});
}

TEST_F(SignInFlow, AWrongStateEndsThePendingSignInAndLoadsNothing) {
    auto started = start(host());
    // A state of 32 zeros matches no sign-in, yet it still gets the signed-in page and ends the
    // pending sign-in.
    EXPECT_EQ(callback(started.port, "tok", std::string(32, '0')), kSignedInResponse);
    wait_for_hand_overs(started.port);
    EXPECT_EQ(pending(), std::nullopt);
    // The right token afterwards comes too late.
    EXPECT_EQ(callback(started.port, "tok", started.state), kSignedInResponse);
    wait_for_hand_overs(started.port);
    EXPECT_TRUE(run_gui_tasks().empty());
    EXPECT_EQ(take_stderr(), std::string(kIgnoredLine) + std::string(kIgnoredLine));
}

TEST_F(SignInFlow, ABrowserThatCannotOpenLeavesNothingToComplete) {
    m_browser_error = "xdg-open: not found";
    auto started = start(host());
    // When the opener fails, the listener has still started, but nothing is left pending and the
    // callback is ignored.
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(m_listeners_started, 1);

    EXPECT_EQ(callback(started.port, "tok", started.state), kSignedInResponse);
    wait_for_hand_overs(started.port);
    EXPECT_TRUE(run_gui_tasks().empty());
    EXPECT_EQ(take_stderr(),
              "[auth] could not open the browser: xdg-open: not found\n" + std::string(kIgnoredLine));
}

TEST_F(SignInFlow, ASocketThatCannotOpenAbandonsOnlyThatSignIn) {
    rlimit saved{};
    ASSERT_NO_FATAL_FAILURE(lower_descriptor_limit_to_lowest_free(saved));
    start_sign_in(host());
    // The limit is restored right after start_sign_in, before any assertion, so the later steps
    // and TearDown have descriptors again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(browser_count(), 0u);
    EXPECT_EQ(m_listeners_started, 0);
    EXPECT_EQ(pending(), std::nullopt);

    auto later = start(host());
    EXPECT_EQ(callback(later.port, "tok", later.state), kSignedInResponse);
    wait_for_hand_overs(later.port);
    EXPECT_EQ(run_gui_tasks(), std::vector<std::string>{std::string(kBaseUrl) + "/auth/enter?token=tok"});
    EXPECT_EQ(take_stderr(), "[auth] could not open a loopback port: Too many open files (os error 24)\n");
}

TEST_F(SignInFlow, AListenerShortOfDescriptorsKeepsWaitingAndStillCompletes) {
    auto started = start(host());
    // The client's socket exists before the limit drops to the lowest free
    // descriptor, so it can connect while the listener cannot accept.
    int client = open_client_socket();
    ASSERT_GE(client, 0);
    rlimit saved{};
    ASSERT_NO_FATAL_FAILURE(lower_descriptor_limit_to_lowest_free(saved));
    const bool connected = connect_socket(client, started.port);
    // Several accepts fail for want of a descriptor meanwhile.
    std::this_thread::sleep_for(600ms);
    // The limit is restored before asserting the connection, so a failed assertion cannot leave it
    // lowered.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(connected);

    EXPECT_EQ(pending(), started.state);
    send_bytes(client, "GET /callback?token=tok&state=" + started.state + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(read_until_closed(client), kSignedInResponse);
    ::close(client);
    wait_for_hand_overs(started.port);
    EXPECT_EQ(run_gui_tasks(), std::vector<std::string>{std::string(kBaseUrl) + "/auth/enter?token=tok"});
}

TEST_F(SignInFlow, ASignInThatRunsOutOfTimeEndsButItsPortStillAnswers) {
    auto quick = host();
    quick.callback_wait = 200ms;
    auto expired = start(quick);
    // Sleeping twice the 200 ms wait lets the sign-in expire; the port still answers its late
    // callback.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(callback(expired.port, "late", expired.state), kSignedInResponse);
    wait_for_hand_overs(expired.port);
    EXPECT_TRUE(run_gui_tasks().empty());

    // One that ran out of time unanswered, then was replaced: its late
    // callback leaves the newer one pending.
    auto unanswered = start(quick);
    std::this_thread::sleep_for(400ms);
    auto newer = start(host());
    EXPECT_EQ(callback(unanswered.port, "late", unanswered.state), kSignedInResponse);
    // The port is shared, so waiting on newer.port also covers the callback sent to
    // unanswered.port.
    wait_for_hand_overs(newer.port);
    EXPECT_EQ(pending(), newer.state);
    EXPECT_EQ(callback(newer.port, "tok", newer.state), kSignedInResponse);
    wait_for_hand_overs(newer.port);
    EXPECT_EQ(run_gui_tasks(), std::vector<std::string>{std::string(kBaseUrl) + "/auth/enter?token=tok"});
    EXPECT_EQ(take_stderr(), std::string(kIgnoredLine) + std::string(kIgnoredLine));
}

TEST_F(SignInFlow, ACompletionIsDroppedSilentlyWhenTheEventLoopHasEnded) {
    m_gui_gone = true;
    auto started = start(host());
    EXPECT_EQ(callback(started.port, "tok", started.state), kSignedInResponse);
    wait_for_hand_overs(started.port);
    EXPECT_TRUE(run_gui_tasks().empty());
    // The completion is dropped, yet the pending sign-in is still cleared, and TearDown's check
    // confirms that nothing was logged.
    EXPECT_EQ(pending(), std::nullopt);
}

TEST_F(SignInFlow, AFloodOfGuessesLoadsNothingAndLeaksNoDescriptor) {
    auto started = start(host());
    size_t descriptors = open_descriptor_count();
    std::vector<int> clients;
    for (int i = 0; i < 64; ++i) {
        int fd = connect_to(started.port);
        if (fd >= 0) clients.push_back(fd);
    }
    EXPECT_EQ(clients.size(), 64u);
    for (int fd : clients)
        send_bytes(fd, "GET /callback?token=t&state=" + new_sign_in_state() + " HTTP/1.1\r\n\r\n");
    size_t answered = 0;
    for (int fd : clients) {
        if (read_until_closed(fd) == kSignedInResponse) ++answered;
        ::close(fd);
    }
    wait_for_hand_overs(started.port);
    EXPECT_EQ(answered, 64u);
    // The first guess ended the sign-in, so its own callback is too late.
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(callback(started.port, "tok", started.state), kSignedInResponse);
    wait_for_hand_overs(started.port);
    EXPECT_TRUE(run_gui_tasks().empty());
    // The last connection closes on the listener's side just after the client saw its end.
    wait_for_descriptor_count(descriptors);
    std::string lines;
    for (int i = 0; i < 65; ++i) lines += kIgnoredLine;
    EXPECT_EQ(take_stderr(), lines);
}

}  // namespace
