#include "loopback/peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file.h"
#include "base/text.h"

namespace brindal::loopback {

namespace {

// A socket table of many thousand connections is still far below this.
constexpr size_t kMaxTableBytes = 64u << 20;

struct Endpoints {
    sockaddr_storage local{};   // of our end
    sockaddr_storage remote{};  // of the peer's end
};

Result<Endpoints> endpoints_of(int fd) {
    Endpoints endpoints;
    socklen_t length = sizeof endpoints.local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoints.local), &length) != 0)
        return text::os_error(errno);
    length = sizeof endpoints.remote;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&endpoints.remote), &length) != 0)
        return text::os_error(errno);
    if (endpoints.local.ss_family != endpoints.remote.ss_family ||
        (endpoints.local.ss_family != AF_INET && endpoints.local.ss_family != AF_INET6))
        return make_error("not an internet socket");
    return endpoints;
}

// Port in network byte order, address bytes as they are stored.
void copy_endpoint(const sockaddr_storage& address, __be16& port, __be32 (&words)[4]) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = v4.sin_port;
        std::memcpy(words, &v4.sin_addr, sizeof v4.sin_addr);
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = v6.sin6_port;
        std::memcpy(words, &v6.sin6_addr, sizeof v6.sin6_addr);
    }
}

// ::ffff:a.b.c.d with the same port.
sockaddr_storage v4_mapped(const sockaddr_storage& address) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    sockaddr_storage mapped{};
    auto& v6 = reinterpret_cast<sockaddr_in6&>(mapped);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4.sin_port;
    v6.sin6_addr.s6_addr[10] = 0xff;
    v6.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&v6.sin6_addr.s6_addr[12], &v4.sin_addr, sizeof v4.sin_addr);
    return mapped;
}

// One exact look-up by the peer socket's own four-tuple: its local end is
// our remote one. None when its process has closed it already: the kernel
// then keeps it without an inode and tells user 0 (or nobody) as its owner.
// NLMSG_OK, whose comparison of the length (unsigned) with `left` (an int)
// clang refuses under -Wsign-compare.
bool reply_fits(const nlmsghdr* reply, int left) {
    return left >= static_cast<int>(sizeof(nlmsghdr)) && reply->nlmsg_len >= sizeof(nlmsghdr) &&
           reply->nlmsg_len <= static_cast<unsigned>(left);
}

Result<std::optional<uid_t>> owner_from_socket_diagnostics(const Endpoints& endpoints) {
    files::FileDescriptor diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return text::os_error(errno);
    timeval timeout{1, 0};
    (void)::setsockopt(diag.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<__u8>(endpoints.remote.ss_family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    copy_endpoint(endpoints.remote, message.request.id.idiag_sport, message.request.id.idiag_src);
    copy_endpoint(endpoints.local, message.request.id.idiag_dport, message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
        return text::os_error(errno);

    alignas(nlmsghdr) char buffer[8192];
    while (true) {
        ssize_t got = ::recv(diag.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return text::os_error(errno);
        int left = static_cast<int>(got);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); reply_fits(reply, left);
             reply = NLMSG_NEXT(reply, left)) {
            if (reply->nlmsg_seq != message.header.nlmsg_seq) continue;
            if (reply->nlmsg_type == NLMSG_ERROR) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
                return text::os_error(failure->error < 0 ? -failure->error : EPROTO);
            }
            if (reply->nlmsg_type == NLMSG_DONE) return make_error("the peer's socket was not found");
            if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            if (found->id.idiag_sport != message.request.id.idiag_sport ||
                found->id.idiag_dport != message.request.id.idiag_dport)
                continue;
            if (found->idiag_inode == 0) return std::optional<uid_t>();
            return std::optional<uid_t>(static_cast<uid_t>(found->idiag_uid));
        }
    }
}

// The kernel prints each 32-bit word of an address as it lies in memory
// ("%08X"), then the port in host order ("%04X").
std::string table_endpoint(const sockaddr_storage& address) {
    __be16 port = 0;
    __be32 words[4] = {};
    copy_endpoint(address, port, words);
    const int word_count = address.ss_family == AF_INET ? 1 : 4;
    std::string text;
    char piece[16];
    for (int i = 0; i < word_count; ++i) {
        std::snprintf(piece, sizeof piece, "%08" PRIX32, static_cast<uint32_t>(words[i]));
        text += piece;
    }
    std::snprintf(piece, sizeof piece, ":%04X", static_cast<unsigned>(ntohs(port)));
    text += piece;
    return text;
}

std::optional<uid_t> parse_uid(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<uid_t>(value);
}

}  // namespace

std::optional<uid_t> socket_owner_in_table(std::string_view table, const sockaddr_storage& local,
                                           const sockaddr_storage& remote) {
    const std::string wanted_local = table_endpoint(local);
    const std::string wanted_remote = table_endpoint(remote);
    while (!table.empty()) {
        size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        auto fields = text::split_unicode_white_space(line);
        if (fields.size() < 10) continue;
        if (fields[1] != wanted_local || fields[2] != wanted_remote) continue;
        // A socket without an inode has been closed by its process; its
        // uid column then says 0 whoever owned it.
        if (fields[9] == "0") return std::nullopt;
        return parse_uid(fields[7]);
    }
    return std::nullopt;
}

Result<uid_t> peer_socket_owner(int fd) {
    auto endpoints = endpoints_of(fd);
    if (!endpoints) return std::move(endpoints).take_error();
    auto diagnosed = owner_from_socket_diagnostics(endpoints.value());
    if (diagnosed) {
        if (!diagnosed.value()) return make_error("the peer's socket is closed");
        return *diagnosed.value();
    }

    // Socket diagnostics can be missing (no module) or filtered away.
    const auto& [local, remote] = endpoints.value();
    const bool v4 = remote.ss_family == AF_INET;
    auto table = files::read_regular_file(v4 ? "/proc/net/tcp" : "/proc/net/tcp6", kMaxTableBytes);
    if (!table) return std::move(table).take_error();
    // The peer's socket: its local end is our remote one.
    auto owner = socket_owner_in_table(table.value(), remote, local);
    if (!owner && v4) {
        // An IPv6 socket that reached us through an IPv4-mapped address is
        // listed only among the IPv6 ones.
        auto table6 = files::read_regular_file("/proc/net/tcp6", kMaxTableBytes);
        if (table6) owner = socket_owner_in_table(table6.value(), v4_mapped(remote), v4_mapped(local));
    }
    if (!owner) return make_error("the peer's socket was not found");
    return *owner;
}

}  // namespace brindal::loopback
