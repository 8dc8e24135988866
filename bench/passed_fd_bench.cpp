// Sales under a flood of a PDV queue, on a kernel that cannot refuse passed descriptors (the
// refusal taken away by the queues' test seam, as on Linux 6.1 and 6.12). The module's request
// reader runs here (IniciaComunicacaoPdv, recebe_pdv, the reply sent back at once); a PDV
// process sends a purchase every --every-ms and waits for its answer; --members processes side by
// side flood the request queue, each round with one kind:
//   none         no flood (the floor);
//   requests     plain datagrams (a tagged chunk, as a request's first);
//   descriptors  datagrams of 253 descriptors (copies of a pipe's end);
//   nested       datagrams of 253 unix sockets, each holding in its queue a loopback TCP
//                connection with unsent data and a 60 s linger (its peer never reads).
// The members are processes of the service's user: besides root and the installation's named
// front-end, the only senders that can reach the socket (the queues' folder keeps every other
// member off it). The reader receives with room for the sender's credentials alone and drops a
// datagram that carried descriptors, whose release runs in the reading thread; there is no relay
// process any more. Per round it prints the purchases sent, those whose send failed, those
// answered, the answers' latency (median, 95th percentile, most) and the most descriptors the
// module's process had open (its table's high-water mark, watched by a thread). Figures only;
// it asserts nothing.
//
//   passed_fd_bench [--seconds S] [--members M] [--every-ms E] [--rounds none,requests,...]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/modulo.h"
#include "framework/msgqueue.h"
#include "framework/pdvmask.h"
#include "framework/pdvqueue.h"
#include "framework/provisioning.h"
#include "runtime/errors.h"
#include "support/lingering_socket.h"
#include "support/pdvpeer/pdvpeer.h"

namespace {

using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
    int count = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') ++count;
        closedir(listing);
    }
    return count - 1;
}

// A flooding member: sends datagrams of its kind to path until it is killed.
[[noreturn]] void Flood(const std::string& kind, const std::string& path) {
    signal(SIGPIPE, SIG_IGN);
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un to{};
    const socklen_t to_length = zvtest::AddressOf(zvtest::Target{path}, &to);
    if (connect(sender, reinterpret_cast<const sockaddr*>(&to), to_length) != 0) _exit(2);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) _exit(3);
    const std::string chunk = std::string{'\xFE', '\xFF', '\xFD', '\x00'} + "descritor";
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, 253) != 0)
        _exit(4);
    std::vector<int> peers;   // the connections' peers, never read; the oldest let go
    for (;;) {
        if (kind == "requests") {
            send(sender, chunk.data(), chunk.size(), 0);
        } else if (kind == "descriptors") {
            zvtest::SendDescriptors(sender, nullptr, 0, std::vector<int>(253, pipe_ends[0]));
        } else {
            std::vector<int> passed, helds;
            for (int k = 0; k < 253; ++k) {
                int held = -1, peer = -1;
                if (zvtest::MakeLingeringConnection(&held, &peer, listener) != 0) break;
                const linger wait{1, 60};
                setsockopt(held, SOL_SOCKET, SO_LINGER, &wait, sizeof wait);
                peers.push_back(peer);
                int nest[2];
                if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, nest) != 0) break;
                zvtest::SendDescriptors(nest[0], nullptr, 0, {held});
                close(nest[0]);
                close(held);
                passed.push_back(nest[1]);
            }
            zvtest::SendDescriptors(sender, nullptr, 0, passed);
            for (const int fd : passed) close(fd);
            // Ports and descriptors run out otherwise: the oldest peers go (their connections
            // then end at once wherever they are).
            while (peers.size() > 6000) {
                close(peers.front());
                peers.erase(peers.begin());
            }
        }
    }
}

struct Round {
    int sent = 0, failed = 0, answered = 0;
    std::vector<double> latency_ms;
    int most_open = 0;
};

// The PDV: a purchase every every_ms for seconds; each answer waited for up to 5 s. Writes
// sent, failed, answered and each latency (ms, as doubles) to out.
[[noreturn]] void Pdv(int go, int out, int seconds, int every_ms) {
    std::unique_ptr<pdvpeer::Peer> peer;
    if (pdvpeer::Peer::Abre(&peer, 265) != ZV_OK) _exit(5);
    char byte = 0;
    if (write(out, &byte, 1) != 1) _exit(6);   // the reply queue is up
    if (read(go, &byte, 1) != 1) _exit(7);
    if (peer->Conecta(10000) != ZV_OK) _exit(8);
    int sent = 0, failed = 0, answered = 0;
    std::vector<double> latency;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; Clock::now() < end; ++i) {
        const auto next = Clock::now() + std::chrono::milliseconds(every_ms);
        pdvpeer::Pedido pedido;
        pedido.terminal = "TERM0001";
        pedido.roteamento = std::to_string(100 + i % 900);
        pedido.empresa = "EMPR0001";
        pedido.campos = {"TIMESTAMP:1700000000", "VALOR:1000"};
        const auto start = Clock::now();
        ++sent;
        if (peer->Envia(pdvpeer::MontaPedido(pedido)) != ZV_OK) {
            ++failed;
        } else {
            for (;;) {
                const pdvpeer::Resposta r = peer->Recebe(5000);
                if (r.rc != ZV_OK) break;
                if (r.roteamento != 100 + i % 900) continue;   // a late answer of one before
                ++answered;
                latency.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                break;
            }
        }
        std::this_thread::sleep_until(next);
    }
    const int head[3] = {sent, failed, answered};
    if (write(out, head, sizeof head) != sizeof head) _exit(9);
    for (const double ms : latency)
        if (write(out, &ms, sizeof ms) != sizeof ms) _exit(10);
    _exit(0);
}

bool ReadAll(int fd, void* to, size_t size) {
    auto* at = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t got = read(fd, at, size);
        if (got <= 0) return false;
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

Round RunRound(const std::string& kind, int members, int seconds, int every_ms,
               const std::string& requests) {
    Round round;
    int go[2], out[2];
    if (pipe2(go, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return round;
    const pid_t pdv = fork();
    if (pdv == 0) Pdv(go[0], out[1], seconds, every_ms);
    close(out[1]);
    char byte = 0;
    if (read(out[0], &byte, 1) != 1) return round;
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = "producao";
    meta.modo_audit = 1;
    meta.reservado = 30;
    meta.modulo = 265;
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    std::vector<pid_t> flooders;
    if (kind != "none")
        for (int m = 0; m < members; ++m) {
            const pid_t pid = fork();
            if (pid == 0) Flood(kind, requests);
            flooders.push_back(pid);
        }
    std::atomic<bool> stop{false};
    std::atomic<int> most{0};
    std::thread watch([&] {
        while (!stop.load()) most = std::max(most.load(), OpenDescriptors());
    });
    std::thread module([&] {
        for (;;) {
            std::string buffer(2048, '\0');
            const uint16_t length = recebe_pdv(buffer.data(), 2048);
            if (length < CABECALHO_PDV_ROTEAMENTO + 3) continue;
            if (buffer.compare(CABECALHO_PDV_ROTEAMENTO, 3, "000") == 0) return;
            std::string reply(40, 'R');
            std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO,
                        buffer.data() + CABECALHO_PDV_ROTEAMENTO, 3);
            EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
        }
    });
    if (write(go[1], &byte, 1) != 1) return round;
    int head[3] = {0, 0, 0};
    if (ReadAll(out[0], head, sizeof head)) {
        round.sent = head[0];
        round.failed = head[1];
        round.answered = head[2];
        round.latency_ms.resize(static_cast<size_t>(head[2]));
        ReadAll(out[0], round.latency_ms.data(), round.latency_ms.size() * sizeof(double));
    }
    waitpid(pdv, nullptr, 0);
    for (const pid_t pid : flooders) kill(pid, SIGKILL);
    for (const pid_t pid : flooders) waitpid(pid, nullptr, 0);
    stop = true;
    watch.join();
    round.most_open = most;
    // The module ends on a purchase routed 000 (sent by a writer of this process).
    {
        std::unique_ptr<pdvpeer::Peer> last;
        if (pdvpeer::Peer::Abre(&last, 265) == ZV_OK && last->Conecta(10000) == ZV_OK) {
            pdvpeer::Pedido pedido;
            pedido.terminal = "TERM0001";
            pedido.roteamento = "000";
            pedido.empresa = "EMPR0001";
            pedido.campos = {"TIMESTAMP:1700000000"};
            while (last->Envia(pdvpeer::MontaPedido(pedido)) != ZV_OK) {
            }
        }
    }
    module.join();
    FinalizaComunicacaoPdv();
    close(go[0]);
    close(go[1]);
    close(out[0]);
    return round;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 20, members = 3, every_ms = 100;
    std::string rounds = "none,requests,descriptors,nested";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") seconds = std::atoi(argv[i + 1]);
        else if (flag == "--members") members = std::atoi(argv[i + 1]);
        else if (flag == "--every-ms") every_ms = std::atoi(argv[i + 1]);
        else if (flag == "--rounds") rounds = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown flag %s\n", argv[i]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char root[] = "/tmp/passed-fd-bench-XXXXXX";
    if (mkdtemp(root) == nullptr) return 1;
    setenv("KORVO_DIR", root, 1);
    setenv(BK_CEM_VARIABLE, "pdv-mask-material-of-the-bench", 1);
    // This process is the switch of the benchmark: it makes the PDV key file, as korvessa's
    // start does, before the PDV it forks masks its first request with it.
    ZV_ProvisionSetMaker(true);
    if (BK_CemInicializa() != BK_CEM_OK) {
        std::fprintf(stderr, "passed_fd_bench: the PDV key could not be made in %s\n", root);
        return 1;
    }
    ZV_MsgQueueRefuseRightsForTest(0);
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    const uint64_t limit = files.rlim_cur;
    const std::string requests = std::string(root) + "/mailslot/Korvo/queues/pdvwr.7d";
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("passed_fd_bench: %d s a round, %d members, a purchase every %d ms, file limit "
                "%llu, load average %.2f at the start\n",
                seconds, members, every_ms, static_cast<unsigned long long>(limit), load[0]);
    std::printf("%-12s %6s %6s %8s %9s %9s %9s %9s\n", "flood", "sent", "failed", "answered",
                "median_ms", "p95_ms", "max_ms", "most_open");
    size_t at = 0;
    while (at <= rounds.size()) {
        const size_t comma = std::min(rounds.find(',', at), rounds.size());
        const std::string kind = rounds.substr(at, comma - at);
        at = comma + 1;
        if (kind.empty()) continue;
        const Round r = RunRound(kind, members, seconds, every_ms, requests);
        std::printf("%-12s %6d %6d %8d %9.1f %9.1f %9.1f %9d\n", kind.c_str(), r.sent, r.failed,
                    r.answered, Percentile(r.latency_ms, 0.5), Percentile(r.latency_ms, 0.95),
                    Percentile(r.latency_ms, 1.0), r.most_open);
        std::fflush(stdout);
    }
    getloadavg(load, 1);
    std::printf("load average %.2f at the end\n", load[0]);
    std::string remove = std::string("rm -rf ") + root;
    return std::system(remove.c_str()) == 0 ? 0 : 1;
}
