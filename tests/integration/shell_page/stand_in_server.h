// A small HTTP/1.1 stand-in for the service on 127.0.0.1, serving on
// threads of its own. Any thread may call it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brindal::testing {

class StandInServer {
public:
    enum class Mode { Answer, Hang };

    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
        std::chrono::steady_clock::time_point time;  // when its head had been read

        std::string header(const std::string& name) const;
    };

    // Takes a port without listening on it: connections are refused until
    // listen().
    StandInServer();
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    uint16_t port() const { return m_port; }
    std::string origin() const;  // "http://127.0.0.1:<port>"

    void listen();
    void set_mode(Mode mode);
    // Answers every request held so far with 200.
    void answer_held();
    std::vector<Request> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    uint16_t m_port = 0;
    int m_socket = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Mode m_mode = Mode::Answer;
    uint64_t m_answer_generation = 0;
    bool m_listening = false;
    bool m_stopping = false;
    std::vector<Request> m_requests;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace brindal::testing
