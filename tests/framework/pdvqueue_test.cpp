// PDV queues against the PDV-side peer, over real sockets in a temporary product root, with a
// forked PDV process where processes matter.
#include "framework/pdvqueue.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/cabecalho_pdv.h"
#include "framework/msgqueue.h"
#include "framework/pdv_reply.h"
#include "framework/signalpipe.h"
#include "framework/modroutines.h"
#include "framework/pdvmask.h"
#include "framework/tracesink.h"
#include "queue_support.h"
#include "runtime/errors.h"
#include "runtime/trace.h"
#include "framework/frontmsg.h"
#include "support/child_process.h"
#include "support/fixed_clock.h"
#include "support/lingering_socket.h"
#include "support/pdvpeer/pdvpeer.h"
#include "support/product_root.h"
#include "support/scoped_env.h"

namespace {

using queuetest::MailslotPath;
using queuetest::QueueGuard;
using queuetest::RawReader;
using queuetest::RawSender;
using queuetest::Tagged;

constexpr int32_t kWait = 5000;

// The audit records and front-end messages the PDV queues emit, from any thread.
class Emitted {
public:
    struct Audit {
        char type;
        std::string data;
    };

    Emitted() {
        EXPECT_EQ(ZV_TraceHandlerControl(&record_.base, kName, ZV_TRACE_ADD | ZV_TRACE_FIRST),
                  ZV_OK);
    }
    ~Emitted() { ZV_TraceHandlerControl(nullptr, kName, ZV_TRACE_REMOVE); }
    Emitted(const Emitted&) = delete;
    Emitted& operator=(const Emitted&) = delete;

    std::vector<Audit> audits(char type) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Audit> found;
        for (const auto& a : audits_)
            if (a.type == type) found.push_back(a);
        return found;
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> hold(lock_);
        return messages_;
    }

private:
    static constexpr const char* kName = "pdvqueue-test";
    struct Record {
        ZV_TRACEHANDLER base;
        Emitted* self;
    };

    static int32_t Handle(ZV_TRACEMSG* head, ZV_TRACEHANDLER* handler) {
        Emitted* self = reinterpret_cast<Record*>(handler)->self;
        const ZV_TRACEREC* sub = head->next;
        if (sub == nullptr) return ZV_OK;
        std::lock_guard<std::mutex> hold(self->lock_);
        if (std::strcmp(sub->tag, TRACE_TAG_GRAVAAUDIT) == 0) {
            const auto* audit = reinterpret_cast<const TRACE_GRAVAAUDIT*>(sub);
            self->audits_.push_back(
                {audit->type, std::string(reinterpret_cast<const char*>(audit->data),
                                          static_cast<size_t>(audit->length))});
        } else if (std::strcmp(sub->tag, TRACE_TAG_ESCREVEMENSAGEM) == 0) {
            self->messages_.push_back(reinterpret_cast<const TRACE_ESCREVEMENSAGEM*>(sub)->text);
        }
        return ZV_OK;
    }

    Record record_{{Handle}, this};
    std::mutex lock_;
    std::vector<Audit> audits_;
    std::vector<std::string> messages_;
};

ZV_BASICO_META Meta(int32_t modulo = 265, const char* build = "producao", int32_t audit = 1) {
    ZV_BASICO_META meta{};
    meta.versao = "6.1.4.7";
    meta.tipo_build = build;
    meta.modo_audit = audit;
    meta.reservado = 30;
    meta.modulo = modulo;
    return meta;
}

// A request of the PDV side with the routing digits and the given key-value strings.
std::vector<uint8_t> Request(const std::string& routing, std::vector<std::string> fields) {
    pdvpeer::Pedido pedido;
    pedido.terminal = "TERM0001";
    pedido.roteamento = routing;
    pedido.empresa = "EMPR0001";
    pedido.campos = std::move(fields);
    return pdvpeer::MontaPedido(pedido);
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Receive(uint16_t size = 2048) {
    std::string buffer(size, '\x55');
    const uint16_t length = recebe_pdv(buffer.data(), size);
    buffer.resize(length);
    return buffer;
}

class PdvQueue : public ::testing::Test {
protected:
    void SetUp() override { BK_CemTestReset(); }
    void TearDown() override {
        FinalizaComunicacaoPdv();
        BK_CemTestReset();
        ZV_MsgQueueAccountCheckForTest(0, nullptr);
        ZV_MsgQueueRefuseRightsForTest(1);
        ZV_MsgQueueGroupMembersForTest(nullptr);
    }

    // The module's start-up with a PDV process (the peer) already up.
    std::unique_ptr<pdvpeer::Peer> StartWithPeer(const ZV_BASICO_META& meta, bool legacy = false) {
        std::unique_ptr<pdvpeer::Peer> peer;
        EXPECT_EQ(pdvpeer::Peer::Abre(&peer, meta.modulo, legacy), ZV_OK);
        IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
        if (peer) {
            EXPECT_EQ(peer->Conecta(kWait), ZV_OK);
        }
        return peer;
    }

    // The module's side makes the PDV key file at its first masking, as the switch does.
    zvtest::SwitchRole papel_;
    zvtest::ProductRoot root_;
    zvtest::ScopedEnv mask_{BK_CEM_VARIABLE, std::string("pdv-mask-material-of-the-tests")};
};

TEST_F(PdvQueue, QueueNamesCarryTheModuleInBase36) {
    struct Case {
        const char* prefix;
        int32_t module;
        const char* name;
    };
    const Case cases[] = {
        {PDV_FILA_PEDIDOS, 265, "Korvo/queues/pdvwr.7d"},
        {PDV_FILA_RESPOSTAS, 265, "Korvo/queues/pdvrd.7d"},
        {PDV_FILA_PEDIDOS, 35, "Korvo/queues/pdvwr.z"},
        {PDV_FILA_PEDIDOS, 36, "Korvo/queues/pdvwr.10"},
        {PDV_FILA_RESPOSTAS, 1679615, "Korvo/queues/pdvrd.zzzz"},
    };
    for (const auto& c : cases) {
        char name[PDV_NOME_FILA_TAMANHO];
        MontaNomeFilaPdv(name, c.prefix, c.module);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(PdvQueue, RequestAndReplyBetweenProcesses) {
    const std::vector<uint8_t> request = Request("123", {"TIMESTAMP:1700000000", "VALOR:1000"});
    std::string reply(40, 'R');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "123", 3);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pdv = fork();
    if (pdv == 0) {
        // The PDV process: up first, then announce, ask and check the answer.
        close(ready[0]);
        std::unique_ptr<pdvpeer::Peer> peer;
        if (pdvpeer::Peer::Abre(&peer, 265) != ZV_OK) _exit(10);
        if (write(ready[1], "x", 1) != 1) _exit(11);
        if (peer->Conecta(kWait) != ZV_OK) _exit(12);
        if (peer->Anuncia() != ZV_OK) _exit(13);
        if (peer->Envia(request) != ZV_OK) _exit(14);
        const pdvpeer::Resposta answer = peer->Recebe(kWait);
        if (answer.rc != ZV_OK) _exit(15);
        if (answer.roteamento != 123) _exit(16);
        if (Text(answer.mensagem) != reply) _exit(17);
        if (peer->anuncios() != 1) _exit(18);   // the module's announcement at its start
        _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    const ZV_BASICO_META meta = Meta();
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    // The announcement is answered inside recebe_pdv; the request comes out unmasked.
    EXPECT_EQ(Receive(), Text(request));
    std::vector<char> buffer(reply.begin(), reply.end());
    EnviaMensagemPdvLimpa(buffer.data(), static_cast<uint16_t>(buffer.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(40, '\0'));

    int status = 0;
    ASSERT_EQ(waitpid(pdv, &status, 0), pdv);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the PDV process failed at its step "
                                      << WEXITSTATUS(status);
}

// Whether the kernel case can run here: a kernel that refuses descriptors only where this one
// does; an older kernel is this one with the refusal taken away (the test seam).
bool KernelCase(bool refuses) {
    if (!zvtest::KernelCaseRuns(refuses)) return false;
    ZV_MsgQueueRefuseRightsForTest(refuses);
    return true;
}

// A member of the root's group sends a lingering socket (whose close waits while its peer does
// not read), alone or nested in a passed unix socket, to both queues: the module's request
// reader and the PDV's reply reader. The queues' folder is its maker's alone, so the member
// reaches neither socket, on either kind of kernel (on an older kernel, the refusal taken away,
// whoever took the datagram would pay for the release of what it carried). The PDV's next
// request and the module's reply travel as usual. Each read waits for its message; one held by the member's descriptor would give no
// answer within the (generous) safety net, and letting the member go ends the wait.
TEST_F(PdvQueue, AMembersPassedDescriptorHoldsNeitherReader) {
    using zvtest::Passing;
    struct Case {
        const char* name;
        bool kernel_refuses;
        Passing how;
    } cases[] = {
        {"a kernel that refuses descriptors", true, Passing::kAlone},
        {"an older kernel, alone", false, Passing::kAlone},
        {"an older kernel, nested in a unix socket", false, Passing::kNested},
    };
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const ZV_BASICO_META meta = Meta();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!KernelCase(c.kernel_refuses)) continue;
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
        ASSERT_TRUE(peer);
        int held[2] = {-1, -1};
        zvtest::MemberProcess member(zvtest::group_of(root_.path()), [&] {
            const int requests = zvtest::SendLingeringSocket(
                MailslotPath(root_, "Korvo/queues/pdvwr.7d"), &held[0], c.how);
            const int replies = zvtest::SendLingeringSocket(
                MailslotPath(root_, "Korvo/queues/pdvrd.7d"), &held[1], c.how);
            return requests > 1 ? requests : replies > 1 ? 20 + replies : 10 * requests + replies;
        });
        // Refused by both (0).
        EXPECT_EQ(member.Ready(), 0) << "a datagram went out, or a step failed";
        const auto within = [](auto& future) {
            return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        };

        const std::vector<uint8_t> request = Request("123", {"TIMESTAMP:1700000000"});
        std::promise<std::string> asked;
        std::thread module([&] { asked.set_value(Receive()); });
        ASSERT_EQ(peer->Envia(request), ZV_OK);
        auto request_read = asked.get_future();
        const bool module_answered = within(request_read);

        std::promise<pdvpeer::Resposta> replied;
        std::thread pdv([&] { replied.set_value(peer->Recebe(60000)); });
        std::string reply(40, 'R');
        std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "123", 3);
        EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
        auto reply_read = replied.get_future();
        const bool pdv_answered = within(reply_read);
        member.Stop();
        module.join();
        pdv.join();
        ASSERT_TRUE(module_answered) << "the module's request reader was held";
        ASSERT_TRUE(pdv_answered) << "the PDV's reply reader was held";
        EXPECT_EQ(request_read.get(), Text(request));
        const pdvpeer::Resposta answer = reply_read.get();
        EXPECT_EQ(answer.rc, ZV_OK);
        EXPECT_EQ(answer.roteamento, 123);
        EXPECT_EQ(Text(answer.mensagem), reply);
        peer.reset();
        FinalizaComunicacaoPdv();
    }
}

// Members of the root's group flood both queues at once, the module's request reader and the
// PDV's reply reader, four processes side by side: to each queue one with datagrams of 252 pipe
// ends and a lingering connection, one with datagrams of 253 unix sockets each holding a
// lingering connection of its own; the PDV buys and the module answers, a sale after each
// datagram of the floods. The queues' folder is given to the root's group here (an installation
// that widened it) and the kernel lets a socket refuse descriptors: every datagram is refused at
// its send, none reaches the process's table (it never grows by a datagram's worth), every
// request is read and every reply reaches the PDV, and none of the process's opens fails. (On a
// kernel that cannot refuse them no member reaches the folder: the test above.) Every wait has
// a deadline.
TEST_F(PdvQueue, AFloodOfPassedDescriptorsStopsNoSale) {
    constexpr int kFlood = 24;
    constexpr int kNested = 6;
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    queuetest::FileLimit limit(4096);
    ASSERT_EQ(limit.Limit(), 4096u) << "the hard limit is below 4096";
    const ZV_BASICO_META meta = Meta();
    const gid_t group = zvtest::group_of(root_.path());
    struct Case {
        const char* name;
        bool kernel_refuses;
    } cases[] = {
        {"a kernel that refuses descriptors", true},
    };
    using queuetest::Flood;
    using queuetest::FloodingMember;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool kernel_refuses = c.kernel_refuses;
        if (!KernelCase(kernel_refuses)) continue;
        const std::string requests_path = MailslotPath(root_, "Korvo/queues/pdvwr.7d");
        const std::string replies_path = MailslotPath(root_, "Korvo/queues/pdvrd.7d");
        FloodingMember requests(group, requests_path, kFlood);
        FloodingMember replies(group, replies_path, kFlood);
        FloodingMember requests_nested(group, requests_path, kNested, Flood::kNestedSockets);
        FloodingMember replies_nested(group, replies_path, kNested, Flood::kNestedSockets);
        FloodingMember* members[] = {&replies_nested, &requests_nested, &replies, &requests};
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
        ASSERT_TRUE(peer);
        ASSERT_EQ(chmod((root_ / "mailslot/Korvo/queues").c_str(), 01770), 0);
        // A datagram's worth of passed descriptors would show in the table.
        const int ceiling = queuetest::OpenDescriptors() + 64;
        queuetest::TableWatch watch;
        // The module: reads each purchase and answers it with its routing number; a purchase
        // routed 000 ends it.
        std::thread module([&] {
            for (;;) {
                std::string request = Receive();
                if (request.size() >= CABECALHO_PDV_ROTEAMENTO + 3 &&
                    request.compare(CABECALHO_PDV_ROTEAMENTO, 3, "000") == 0)
                    return;
                std::string reply(40, 'R');
                std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO,
                            request.data() + CABECALHO_PDV_ROTEAMENTO, 3);
                EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
            }
        });
        // Whatever fails, the members go first (letting them go ends any wait on their
        // connections), and the module gets the purchase it ends on.
        struct StopsFirst {
            FloodingMember* const* members;
            std::unique_ptr<pdvpeer::Peer>& peer;
            std::thread& module;
            // The member forked last first: it holds a copy of the others' stop pipes.
            ~StopsFirst() {
                for (int m = 0; m < 4; ++m) members[m]->Stop();
                if (peer) peer->Envia(Request("000", {"TIMESTAMP:1700000000"}));
                if (module.joinable()) module.join();
            }
        } stops_first{members, peer, module};
        for (FloodingMember* m : members) m->Go();
        // A sale after each datagram of the request queue's floods, and on until every flood
        // is over before a sale is sent (the PDV reads its reply queue only while it waits for
        // a reply: that sale's wait reads everything the floods left there).
        int answered = 0;
        bool after_floods = false;   // the last sale was sent once every flood was over
        for (int i = 0; i < 1000 && !(i >= kFlood && after_floods); ++i) {
            after_floods = std::all_of(std::begin(members), std::end(members),
                                       [](FloodingMember* m) { return m->Over(); });
            requests_nested.Progress();
            requests.Progress();
            const int routing = 100 + i % 900;
            const std::vector<uint8_t> request =
                Request(std::to_string(routing), {"TIMESTAMP:1700000000"});
            ASSERT_EQ(peer->Envia(request), ZV_OK);
            // Read in a thread of its own: a reader held inside its receive (a lingering
            // connection's last close) is let go only when the members go.
            auto reply = std::async(std::launch::async, [&] { return peer->Recebe(60000); });
            if (reply.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
                ADD_FAILURE() << "a reader was held by the flood at sale " << i;
                for (FloodingMember* m : members) m->Stop();
            }
            const pdvpeer::Resposta answer = reply.get();
            ASSERT_EQ(answer.rc, ZV_OK) << "the reply of sale " << i << " did not come";
            EXPECT_EQ(answer.roteamento, routing);
            ++answered;
        }
        ASSERT_EQ(peer->Envia(Request("000", {"TIMESTAMP:1700000000"})), ZV_OK);
        module.join();
        const int went = kernel_refuses ? 0 : 1;
        EXPECT_EQ(requests.Ready(), went);
        EXPECT_EQ(replies.Ready(), went);
        EXPECT_EQ(requests_nested.Ready(), went);
        EXPECT_EQ(replies_nested.Ready(), went);
        watch.Stop();
        EXPECT_LE(watch.Most(), ceiling) << "passed descriptors reached the process's table";
        EXPECT_FALSE(watch.OpenFailed()) << "an open of the process failed";
        std::printf("sales under floods of both queues (%s): %d; at most %d descriptors open\n",
                    c.name, answered, watch.Most());
        for (FloodingMember* m : members) m->Stop();
        peer.reset();
        FinalizaComunicacaoPdv();
    }
}

// A member of group forked before the sale's threads run, so that no lock another thread held
// at the fork (the allocator's) stays held in the child, which then waits for the abstract names
// to drop a lingering socket into. Drop(names) hands them over and returns once the member has
// sent (or was refused); Ready() is then the member's code, as MemberProcess gives it.
class WaitingMember {
public:
    explicit WaitingMember(gid_t group) {
        if (pipe2(go_, O_CLOEXEC) != 0 || pipe2(forked_, O_CLOEXEC) != 0) return;
        starter_ = std::thread([this, group] {
            member_ = std::make_unique<zvtest::MemberProcess>(group, [this] {
                close(go_[1]);   // the child's copy: the test's close is then the end of file
                const char mark = 1;
                if (write(forked_[1], &mark, 1) != 1) return 19;
                std::string text;
                char buffer[4096];
                ssize_t got;
                while ((got = read(go_[0], buffer, sizeof buffer)) > 0)
                    text.append(buffer, static_cast<size_t>(got));
                std::vector<std::string> names;
                for (size_t at = 0; at < text.size();) {
                    const size_t end = text.find('\n', at);
                    names.push_back(text.substr(at, end - at));
                    at = end == std::string::npos ? text.size() : end + 1;
                }
                int peer = -1;   // the lingering socket's peer, held until the member stops
                return zvtest::SendLingeringSocketToEach(names, &peer);
            });
        });
        char mark = 0;
        if (read(forked_[0], &mark, 1) != 1) mark = 0;
    }
    ~WaitingMember() { Stop(); }
    WaitingMember(const WaitingMember&) = delete;
    WaitingMember& operator=(const WaitingMember&) = delete;

    void Drop(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += name + '\n';
        if (!text.empty()) text.pop_back();
        {
            const std::lock_guard<std::mutex> hold(release_);
            if (go_[1] >= 0) {
                const ssize_t written = write(go_[1], text.data(), text.size());
                (void)written;   // a short write leaves the member fewer names: its code tells
            }
        }
        Release();
        dropped_ = true;
    }
    bool Dropped() const { return dropped_; }
    int Ready() {
        Release();
        return member_ ? member_->Ready() : 101;
    }
    void Stop() {
        Release();
        if (member_) member_->Stop();
        for (int* fd : {&go_[0], &forked_[0], &forked_[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
    }

private:
    // Ends the member's wait for names (with none, it sends nothing) and waits for its send.
    // Drop runs in the module's thread that met the trace, Stop in the test's: one at a time.
    void Release() {
        const std::lock_guard<std::mutex> hold(release_);
        if (go_[1] >= 0) close(go_[1]);
        go_[1] = -1;
        if (starter_.joinable()) starter_.join();
    }

    int go_[2] = {-1, -1};
    int forked_[2] = {-1, -1};
    std::thread starter_;
    std::unique_ptr<zvtest::MemberProcess> member_;
    std::atomic<bool> dropped_{false};
    std::mutex release_;   // guards go_[1] and the join of starter_
};

// A PDV front-end restarts: until the module's next reply closes its writer of the old reply
// socket, that writer is connected to nobody, under a name any local user reads in
// /proc/net/unix. A user of the root's group drops a lingering socket into every such name of
// the module's process before that reply, so before the close. The writer's read
// side was shut from the start (and it refuses descriptors where the kernel can), so nothing
// lands there: the close ends at once, the reply reaches the front-end that came back and its
// next purchase is read, on either kind of kernel.
TEST_F(PdvQueue, AMembersDescriptorInTheReplyWritersNameStallsNoSale) {
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    const ZV_BASICO_META meta = Meta();
    for (const bool kernel_refuses : {true, false}) {
        SCOPED_TRACE(kernel_refuses ? "a kernel that refuses descriptors" : "an older kernel");
        if (!KernelCase(kernel_refuses)) continue;
        WaitingMember member(zvtest::group_of(root_.path()));
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
        ASSERT_TRUE(peer);
        peer.reset();   // the front-end restarts
        ASSERT_EQ(pdvpeer::Peer::Abre(&peer, meta.modulo), ZV_OK);
        ASSERT_EQ(peer->Conecta(kWait), ZV_OK);
        // The member drops into every abstract name of the module's process, among them that
        // of the writer that reaches nobody now, before the reply's send closes that writer.
        member.Drop(zvtest::OwnAbstractNames());
        std::string reply(40, 'R');
        std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "077", 3);
        std::thread module(
            [&] { EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size())); });
        const pdvpeer::Resposta answer = peer->Recebe(60000);
        std::promise<std::string> asked;
        std::thread next([&] { asked.set_value(Receive()); });
        const std::vector<uint8_t> request = Request("078", {"TIMESTAMP:1700000000"});
        const int32_t sent = peer->Envia(request);
        auto request_read = asked.get_future();
        const bool read =
            request_read.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Letting the member go ends any wait on its connection.
        member.Stop();
        if (!read) peer->Envia(request);   // a reader left waiting gets a request to end on
        module.join();
        next.join();
        ASSERT_TRUE(member.Dropped());
        EXPECT_EQ(member.Ready(), 0) << "a descriptor went out (1) or a step failed";
        EXPECT_EQ(answer.rc, ZV_OK) << "the reply did not come: the writer's close was held";
        EXPECT_EQ(Text(answer.mensagem), reply);
        EXPECT_EQ(sent, ZV_OK);
        ASSERT_TRUE(read) << "the next purchase was not read";
        EXPECT_EQ(request_read.get(), Text(request));
        peer.reset();
        FinalizaComunicacaoPdv();
    }
}

// Users the accounts list in a group, for the start's check of the queue folder's group, in
// whatever group the folder has: the member alone, or g_listed users from 50000 up (no account
// of the test machine has them).
int g_listed = 0;
int ListedMembers(uint32_t, uint32_t* uids, int max) {
    if (g_listed == 0 && max >= 1) {
        uids[0] = zvtest::kMemberUid;
        return 1;
    }
    const int count = std::min(g_listed, max);
    for (int i = 0; i < count; ++i) uids[i] = zvtest::free_id(static_cast<uint32_t>(i), zvtest::kFreeIdsMany);
    return count;
}

// The permission bits of path (not followed), 0 when it cannot be looked at.
mode_t ModoDe(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// On every kernel the queues' folder an earlier installation widened (01770, its group listing
// users beyond root, the service and the front-end's) is given its mode back before any of the
// PDV's queues is read there, and that is said once in the message file; nobody is named and
// left to reach the sockets. A folder of its owner alone is left and nothing is said.
TEST_F(PdvQueue, TheStartGivesTheQueuesFolderItsModeBackAndNamesNobodyLeftInIt) {
    struct Case {
        const char* name;
        bool kernel_refuses;
        int listed;   // 0: the member alone
        bool folder_open;   // the queues' folder given to the root's group
    } cases[] = {
        {"a kernel that refuses descriptors", true, 0, true},
        {"an older kernel", false, 0, true},
        {"an older kernel, a group of 250 users", false, 250, true},
        {"an older kernel, the folder its maker's alone", false, 0, false},
    };
    ZV_MsgQueueGroupMembersForTest(ListedMembers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!KernelCase(c.kernel_refuses)) continue;
        g_listed = c.listed;
        const std::string queues = root_ / "mailslot/Korvo/queues";
        zvtest::remove_tree(queues);
        ASSERT_TRUE(std::filesystem::create_directories(queues));
        ASSERT_EQ(chmod(queues.c_str(), c.folder_open ? 01770 : 0700), 0);
        Emitted emitted;
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
        ASSERT_TRUE(peer);
        EXPECT_EQ(ModoDe(queues), 0700u);
        size_t mended = 0;
        for (const auto& m : emitted.messages()) {
            EXPECT_EQ(m.find("usuarios alem"), std::string::npos) << m;
            mended += m.find("modo corrigido para 0700") != std::string::npos;
        }
        EXPECT_EQ(mended, c.folder_open ? 1u : 0u);
        peer.reset();
        FinalizaComunicacaoPdv();
    }
    g_listed = 0;
    ZV_MsgQueueGroupMembersForTest(nullptr);
}

// The queues' folder of a front-end's user whose group lists users beyond root, the service and
// that user: the service cannot change it, so the start reads no queue there and fails, saying
// why and what mends it.
TEST_F(PdvQueue, TheStartIsRefusedWhereAFrontEndsQueuesFolderLetsOthersIn) {
    const std::string queues = root_ / "mailslot/Korvo/queues";
    ASSERT_TRUE(std::filesystem::create_directories(queues));
    ASSERT_EQ(chown(queues.c_str(), zvtest::free_id(7, 60000), zvtest::group_of(root_.path())), 0);
    ASSERT_EQ(chmod(queues.c_str(), 01770), 0);
    g_listed = 0;
    ZV_MsgQueueGroupMembersForTest(ListedMembers);
    Emitted emitted;
    const ZV_BASICO_META meta = Meta();
    char causa[384] = "";
    EXPECT_EQ(IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO, causa, sizeof causa),
              ZV_EACCES);
    EXPECT_NE(std::string(causa).find("a pasta mailslot/Korvo/queues deixa outros usuarios "
                                      "alcancar a fila: refaca a instalacao "
                                      "(scripts/install-root.sh, README passo 8)"),
              std::string::npos)
        << causa;
    EXPECT_EQ(ModoDe(queues), 01770u);
    FinalizaComunicacaoPdv();
    ZV_MsgQueueGroupMembersForTest(nullptr);
}

// The layouts of a shared machine: the module runs as a service user of its own, the owner of
// the product root; a member of the root's group (and of the PDV key's, as a back-office user
// is) makes an entry at the request queue's name after the installation made the folders and
// before the first start. Where the installation gives the queue folder to the service alone, or
// to the front-end's user with a group of that user and the service alone, no other member can
// make the entry. Where an older installation gave the service's folder to the key's group, the
// first reader (the PDV process of root here) gives it back its mode (0700) before the member
// comes, so the member cannot make the entry either; given the front-end's folder
// with the root's group instead, the start cannot move the entry and fails, naming the entry and
// its owner. The module is a forked child that drops to the service's uid; a PDV process of
// root is up first.
TEST_F(PdvQueue, AMembersEntryAtTheRequestQueueStopsNoStartInTheInstallationsLayouts) {
    static const uid_t kService = zvtest::free_id(5);
    static const uid_t kFrontEnd = zvtest::free_id(1);
    static const gid_t kKeyGroup = zvtest::free_id(2);
    static const gid_t kFrontEndGroup = zvtest::free_id(3);   // the front-end's user and the service's, alone
    const gid_t root_group = zvtest::group_of(root_.path());
    const std::string queues = root_ / "mailslot/Korvo/queues";
    const std::string entry = queues + "/pdvwr.7d";
    struct Case {
        const char* name;
        uid_t queues_owner;
        gid_t queues_group;   // 0: the root's group (with the owner's queues, mode 0700)
        bool member_makes;    // the member can make the entry
        int start;            // the start's exit code
    } cases[] = {
        {"queues of the service alone", kService, 0, false, 0},
        {"queues of the service, of the key's group", kService, kKeyGroup, false, 0},
        {"queues of the front-end's user, of its group with the service", kFrontEnd,
         kFrontEndGroup, false, 0},
        {"queues of the front-end's user, of the root's group", kFrontEnd, 0, true, 1},
    };
    const std::pair<const char*, int (*)(const std::string&)> entries[] = {
        {"socket",
         [](const std::string& path) {
             const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
             const sockaddr_un address = queuetest::Address(path);
             const int rc = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             close(fd);   // the socket file stays under the name
             return rc;
         }},
        {"plain file",
         [](const std::string& path) {
             const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
             if (fd >= 0) close(fd);
             return fd >= 0 ? 0 : -1;
         }},
    };
    for (const Case& c : cases) {
        for (const auto& [kind, make] : entries) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            // The installation: the root and its queue folders, the service's.
            const std::string top[] = {root_.path(), root_ / "mailslot", root_ / "mailslot/Korvo"};
            for (const std::string& folder : top) {
                mkdir(folder.c_str(), 0750);
                ASSERT_EQ(chown(folder.c_str(), kService, root_group), 0);
                ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
            }
            zvtest::remove_tree(queues);
            ASSERT_EQ(mkdir(queues.c_str(), 01770), 0);
            ASSERT_EQ(chown(queues.c_str(), c.queues_owner,
                            c.queues_group != 0 ? c.queues_group : root_group),
                      0);
            const bool alone = c.queues_owner == kService && c.queues_group == 0;
            ASSERT_EQ(chmod(queues.c_str(), alone ? 0700 : 01770), 0);
            std::unique_ptr<pdvpeer::Peer> peer;
            ASSERT_EQ(pdvpeer::Peer::Abre(&peer, 265), ZV_OK);

            const int made = zvtest::run_in_child([&] {
                const gid_t groups[] = {root_group, kKeyGroup};
                if (setgroups(2, groups) != 0 ||
                    setresgid(root_group, root_group, root_group) != 0 ||
                    setresuid(zvtest::kMemberUid, zvtest::kMemberUid, zvtest::kMemberUid) != 0)
                    return 100;
                return make(entry) == 0 ? 0 : 1;
            });
            ASSERT_EQ(made, c.member_makes ? 0 : 1);

            int output[2];
            ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
            const pid_t module = fork();
            if (module == 0) {
                dup2(output[1], STDERR_FILENO);
                const gid_t groups[] = {root_group, kKeyGroup, kFrontEndGroup};
                if (setgroups(3, groups) != 0 ||
                    setresgid(root_group, root_group, root_group) != 0 ||
                    setresuid(kService, kService, kService) != 0)
                    _exit(100);
                Emitted emitted;
                const ZV_BASICO_META meta = Meta();
                char causa[384];
                if (IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO, causa,
                                                   sizeof causa) != ZV_OK) {
                    std::fprintf(stderr, "%s\n", causa);
                    _exit(1);
                }
                bool told = !c.member_makes;
                for (const auto& m : emitted.messages())
                    told = told || m.find("pdvwr.7d estava tomada pelo " + zvtest::usuario_texto()) !=
                                       std::string::npos;
                // The module's socket holds the name.
                struct stat bound{};
                const bool ours = lstat(entry.c_str(), &bound) == 0 && S_ISSOCK(bound.st_mode) &&
                                  bound.st_uid == kService;
                FinalizaComunicacaoPdv();
                _exit(!told ? 2 : !ours ? 3 : 0);
            }
            close(output[1]);
            std::string said;
            char chunk[1024];
            for (ssize_t n; (n = read(output[0], chunk, sizeof chunk)) > 0;) said.append(chunk, n);
            close(output[0]);
            int status = 0;
            ASSERT_EQ(waitpid(module, &status, 0), module);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.start) << said;
            if (c.start != 0) {
                EXPECT_NE(said.find("Korvo/queues/pdvwr.7d"), std::string::npos) << said;
                EXPECT_NE(said.find("a entrada mailslot/Korvo/queues/pdvwr.7d esta tomada pelo " +
                                    zvtest::usuario_texto()),
                          std::string::npos)
                    << said;
            }
            peer.reset();
        }
    }
}

TEST_F(PdvQueue, PeerToolTalksToTheModule) {
    // The module's masking makes the PDV key file there, which the tool then reads.
    ASSERT_EQ(mkdir((root_ / "config").c_str(), 0750), 0);
    // The tool is a PDV process of its own: its output (and what it says of a failure) is read
    // through a pipe.
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const char* argv[] = {KORVO_PDVPEER_TOOL, "--routing", "123", "--terminal", "TERM0001",
                          "--timeout", "5000", "TIMESTAMP:1700000000", nullptr};
    pid_t tool = 0;
    ASSERT_EQ(posix_spawn(&tool, KORVO_PDVPEER_TOOL, &actions, nullptr,
                          const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);

    // The module's side, in a child of its own with a generous bound: a tool that sends nothing
    // (one that could not arm the PDV key, and so ended) would leave the module waiting for good,
    // for the tool's reply queue or for its request; the bound ends the child and the test fails
    // with what the tool printed.
    constexpr int kBoundMs = 60000;
    const int module = zvtest::run_in_child_within(
        [&] {
            const ZV_BASICO_META meta = Meta();
            IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
            const std::string request = Receive();
            if (request.size() < CABECALHO_PDV_TAMANHO) return 1;
            if (request.substr(CABECALHO_PDV_ROTEAMENTO, 3) != "123") return 2;
            if (request.substr(CABECALHO_PDV_TAMANHO) != std::string("TIMESTAMP:1700000000", 21))
                return 3;
            std::string reply(40, 'R');
            std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO,
                        request.data() + CABECALHO_PDV_ROTEAMENTO, 3);
            EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
            FinalizaComunicacaoPdv();
            return 0;
        },
        kBoundMs);
    if (module == -1) kill(tool, SIGKILL);

    std::string printed;
    char chunk[4096];
    for (ssize_t n; (n = read(output[0], chunk, sizeof(chunk))) > 0;) printed.append(chunk, n);
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_NE(module, -1) << "the module got no request from the peer tool within " << kBoundMs
                          << " ms; the tool printed:\n"
                          << printed;
    EXPECT_EQ(module, 0) << "1: a short request; 2: its routing; 3: its text; 200+: a signal";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("reply 1: routing 123, 40 bytes"), std::string::npos) << printed;
    EXPECT_NE(printed.find("announcements from the module: 1"), std::string::npos) << printed;
}

TEST_F(PdvQueue, ReplyOnTheWireIsMaskedBehindTheRoutingNumber) {
    RawReader wire(MailslotPath(root_, "Korvo/queues/pdvrd.7d"));
    const ZV_BASICO_META meta = Meta();
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    std::string reply(30, '0');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "123", 3);
    EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));

    const auto chunks = wire.Drain();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], Tagged(0xFC, "")) << "the announcement at start";
    ASSERT_EQ(chunks[1].size(), 4u + 2u + reply.size());
    EXPECT_EQ(chunks[1].substr(0, 4), Tagged(0xFA, ""));
    std::string payload = chunks[1].substr(4);
    EXPECT_NE(payload.substr(2), reply) << "masked on the wire";
    BK_CemDesmascara(payload.data(), static_cast<int32_t>(payload.size()));
    EXPECT_EQ(payload, std::string("\x7B\x00", 2) + reply);
}

TEST_F(PdvQueue, LongestReplyKeepsItsLength) {
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    std::string reply(65535, 'L');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "999", 3);
    std::thread module([&] { EnviaMensagemPdv(reply.data(), 65535); });
    const pdvpeer::Resposta answer = peer->Recebe(kWait);
    module.join();
    EXPECT_EQ(answer.rc, ZV_OK);
    EXPECT_EQ(answer.roteamento, 999);
    EXPECT_EQ(answer.mensagem.size(), 65535u);
    EXPECT_TRUE(Text(answer.mensagem) == reply);
}

TEST_F(PdvQueue, RequestsAreAuditedByTheAuditMode) {
    struct Case {
        int32_t audit_mode;
        size_t audited;
    };
    const std::vector<uint8_t> request = Request("001", {"CAMPO:0123456"});   // 44 bytes
    ASSERT_EQ(request.size(), 44u);
    for (const Case& c : {Case{1, 30}, Case{3, 44}, Case{5, 44}, Case{0, 30}}) {
        SCOPED_TRACE(c.audit_mode);
        Emitted emitted;
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta(265, "producao", c.audit_mode));
        ASSERT_TRUE(peer);
        ASSERT_EQ(peer->Envia(request), ZV_OK);
        EXPECT_EQ(Receive(), Text(request));
        const auto audits = emitted.audits('2');
        ASSERT_EQ(audits.size(), 1u);
        EXPECT_EQ(audits[0].data, Text(request).substr(0, c.audited));

        std::string reply(35, 'A');
        EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
        const auto replies = emitted.audits('1');
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].data, reply) << "the reply is audited before the prefix and the mask";
        EXPECT_EQ(peer->Recebe(kWait).rc, ZV_OK);
        peer.reset();
        FinalizaComunicacaoPdv();
    }
}

TEST_F(PdvQueue, ShortRequestIsAuditedOverAZeroedHeader) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->Envia(std::vector<uint8_t>{'a', 'b', 'c'}), ZV_OK);
    EXPECT_EQ(Receive(), "abc");
    const auto audits = emitted.audits('2');
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].data, std::string("abc") + std::string(27, '\0'));
}

TEST_F(PdvQueue, BadReadsAreLoggedAndSkipped) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    // Too long for the reader's buffer, then a chunk that breaks the framing, then a request.
    ASSERT_EQ(peer->Envia(std::vector<uint8_t>(3000, 'x')), ZV_OK);
    {
        RawSender raw(MailslotPath(root_, "Korvo/queues/pdvwr.7d"));
        raw.Send("\xFE\xFF\xFE\xFA broken");
    }
    const std::vector<uint8_t> request = Request("002", {"TIMESTAMP:1"});
    ASSERT_EQ(peer->Envia(request), ZV_OK);
    EXPECT_EQ(Receive(2048), Text(request));
    const auto messages = emitted.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Erro - ZV_MsgQueueRead retornou 90");
    EXPECT_EQ(messages[1], "Erro - ZV_MsgQueueRead retornou 74");
}

// A member floods the request queue with datagrams that break the framing: the read error is
// told once in the message file, however many came; the first one after the interval tells how
// many were held back. The slots grow by one line an interval, not one a datagram; the audit
// has each.
TEST_F(PdvQueue, AFloodOfBadDatagramsIsToldOnceAnIntervalWithItsCount) {
    constexpr int kFlood = 1000;
    zvtest::FixedClock clock(zvtest::local_time(2030, 1, 2));
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    const std::string queue = MailslotPath(root_, "Korvo/queues/pdvwr.7d");
    // From a thread of its own: the kernel holds a few hundred datagrams at most, and the reader
    // takes them only while this thread waits in recebe_pdv.
    const auto flood = [&](int count, const std::vector<uint8_t>& after) {
        return std::thread([&peer, queue, count, after] {
            RawSender raw(queue);
            for (int i = 0; i < count; ++i) raw.Send("\xFE\xFF\xFE\xFA broken");
            EXPECT_EQ(peer->Envia(after), ZV_OK);
        });
    };
    const std::vector<uint8_t> first = Request("002", {"TIMESTAMP:1"});
    std::thread sender = flood(kFlood, first);
    EXPECT_EQ(Receive(2048), Text(first));   // every bad datagram came before it
    sender.join();
    const std::string told = "Erro - ZV_MsgQueueRead retornou 74";
    EXPECT_EQ(emitted.messages(), std::vector<std::string>{told});
    auto lines = emitted.audits(0);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFlood));
    for (const auto& line : lines) EXPECT_EQ(line.data, told);

    clock.advance(RESUMO_INTERVALO_S);
    const std::vector<uint8_t> second = Request("003", {"TIMESTAMP:2"});
    sender = flood(1, second);
    EXPECT_EQ(Receive(2048), Text(second));
    sender.join();
    const std::string summary = told + " (mais " + std::to_string(kFlood - 1) +
                                " vezes nos 60 s anteriores)";
    EXPECT_EQ(emitted.messages(), (std::vector<std::string>{told, summary}));
    lines = emitted.audits(0);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kFlood + 1));
    EXPECT_EQ(lines.back().data, told);
}

// The installation gives the PDV key file a group of the users it names for the front-ends and
// the back office. A member of the root's group outside it sends requests in a PDV's name and,
// before the switch's decline, answers the PDV "00 TRANSACAO APROVADA" in the switch's name:
// the switch's reader drops the requests and tells the member once, summarised; the PDV takes
// only the switch's reply. The queues' folder is given to the root's group here, so that the
// readers' own checks are what refuses them. A user whose account lists the key's group is
// refused as well (the accounts are the test's: no account of the machine is changed); root's
// request is read. Each sender is a forked child that drops to its uid.
const gid_t kGrupoChave = zvtest::free_id(1);
const uid_t kUsuarioDaChave = zvtest::free_id(4);
int ContaDaChave(uint32_t uid, uint32_t gid) {
    return uid == kUsuarioDaChave && gid == kGrupoChave;
}

// Sends bytes masked to queue vezes times as user uid, running with group grupo (the key's or the
// root's) besides the root's group grupo_raiz, in a forked child: 0, or the failing step.
int EnviaComoMembro(uid_t uid, gid_t grupo, gid_t grupo_raiz, const char* fila, int vezes,
                    std::vector<uint8_t> bytes) {
    return zvtest::run_in_child([&] {
        const gid_t grupos[] = {grupo_raiz, grupo};
        if (setgroups(2, grupos) != 0 || setresgid(grupo, grupo, grupo) != 0 ||
            setresuid(uid, uid, uid) != 0)
            return 100;
        ZV_MsgQueue* q = nullptr;
        if (ZV_MsgQueueOpen(&q, fila, ZV_MSGQUEUE_MAILSLOT | ZV_MSGQUEUE_TAGGED) != ZV_OK)
            return 1;
        BK_CemMascara(bytes.data(), static_cast<int32_t>(bytes.size()));
        int rc = 0;
        for (int i = 0; i < vezes && rc == 0; ++i)
            if (ZV_MsgQueueWrite(q, bytes.data(), static_cast<uint32_t>(bytes.size())) != ZV_OK)
                rc = 2;
        ZV_MsgQueueClose(q);
        return rc;
    });
}

TEST_F(PdvQueue, OnlyRootTheServiceAndTheFrontEndSendRequestsAndOnlyTheSwitchAnswers) {
    ZV_MsgQueueAccountCheckForTest(0, ContaDaChave);
    zvtest::FixedClock clock(zvtest::local_time(2030, 1, 2));
    Emitted emitted;
    const gid_t grupo_raiz = zvtest::group_of(root_.path());
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);
    ASSERT_EQ(mkdir((root_ / "config").c_str(), 0750), 0);
    ASSERT_EQ(BK_CemInicializa(), BK_CEM_OK);   // writes the PDV key file
    const std::string chave = root_ / "config/pdvmask.ini";
    ASSERT_EQ(chown(chave.c_str(), static_cast<uid_t>(-1), kGrupoChave), 0);
    ASSERT_EQ(chmod(chave.c_str(), 0640), 0);
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    // An installation that gave the queues' folder to the root's group: the readers' checks.
    ASSERT_EQ(chmod((root_ / "mailslot/Korvo/queues").c_str(), 01770), 0);

    const auto envia_como_membro = [&](uid_t uid, gid_t grupo, const char* fila, int vezes,
                                       std::vector<uint8_t> bytes) {
        return EnviaComoMembro(uid, grupo, grupo_raiz, fila, vezes, std::move(bytes));
    };
    const std::vector<uint8_t> forjado = Request("123", {"TIMESTAMP:1", "VALOR:1"});
    ASSERT_EQ(envia_como_membro(zvtest::kMemberUid, grupo_raiz, "Korvo/queues/pdvwr.7d", 3,
                                forjado), 0);
    std::string aprovada(40, ' ');
    std::memcpy(aprovada.data() + CABECALHO_PDV_ROTEAMENTO, "123", 3);
    aprovada.replace(30, 10, "00 APROVAD");
    std::vector<uint8_t> resposta_forjada = {123, 0};
    resposta_forjada.insert(resposta_forjada.end(), aprovada.begin(), aprovada.end());
    ASSERT_EQ(envia_como_membro(zvtest::kMemberUid, grupo_raiz, "Korvo/queues/pdvrd.7d", 1,
                                resposta_forjada), 0);
    // A user of the PDV key's group sends no request either: the back office's decisions come by
    // the spool, not by the queue.
    const std::vector<uint8_t> da_chave = Request("123", {"TIMESTAMP:3", "VALOR:3"});
    ASSERT_EQ(
        envia_como_membro(kUsuarioDaChave, kGrupoChave, "Korvo/queues/pdvwr.7d", 1, da_chave), 0);
    const std::vector<uint8_t> pedido = Request("123", {"TIMESTAMP:2", "VALOR:2"});
    ASSERT_EQ(envia_como_membro(0, grupo_raiz, "Korvo/queues/pdvwr.7d", 1, pedido), 0);

    // The four forged requests came first: dropped, told once a sender.
    EXPECT_EQ(Receive(), Text(pedido));
    const auto mensagens = emitted.messages();
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0].rfind(
                  "Erro - fila Korvo/queues/pdvwr.7d recusou uma mensagem do " + zvtest::usuario_texto(), 0),
              0u)
        << mensagens[0];
    EXPECT_EQ(mensagens[1].rfind("Erro - fila Korvo/queues/pdvwr.7d recusou uma mensagem do " +
                                     zvtest::usuario_texto(kUsuarioDaChave),
                                 0),
              0u)
        << mensagens[1];
    EXPECT_TRUE(emitted.audits('2').size() == 1u) << "only the request taken is audited";

    std::string recusada(40, ' ');
    std::memcpy(recusada.data() + CABECALHO_PDV_ROTEAMENTO, "123", 3);
    recusada.replace(30, 10, "05 RECUSAD");
    EnviaMensagemPdv(recusada.data(), static_cast<uint16_t>(recusada.size()));
    const pdvpeer::Resposta resposta = peer->Recebe(kWait);
    EXPECT_EQ(resposta.rc, ZV_OK);
    EXPECT_EQ(resposta.roteamento, 123);
    EXPECT_EQ(Text(resposta.mensagem), recusada);
}

TEST_F(PdvQueue, ReplyReachesAPdvThatCameBack) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    peer.reset();   // the PDV process goes away
    std::string reply(30, 'B');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    const auto start = std::chrono::steady_clock::now();
    std::thread module([&] { EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size())); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(pdvpeer::Peer::Abre(&peer, 265), ZV_OK);   // it is back within the tries
    const pdvpeer::Resposta answer = peer->Recebe(kWait);
    module.join();
    EXPECT_EQ(answer.rc, ZV_OK);
    EXPECT_EQ(answer.roteamento, 42);
    EXPECT_EQ(Text(answer.mensagem), reply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Delivered: the tries that met no queue say nothing.
    for (const std::string& m : emitted.messages())
        EXPECT_EQ(m.find("DosWriteQueue"), std::string::npos) << m;
}

// The messages of the PDV queues that say a send failed.
std::vector<std::string> WriteFailures(Emitted& emitted) {
    std::vector<std::string> found;
    for (const std::string& m : emitted.messages())
        if (m.find("DosWriteQueue") != std::string::npos) found.push_back(m);
    return found;
}

// A front-end ends and another one makes the reply queue anew: the module's next message goes
// to the new queue at its first try, and no failure is said (the writer of the old queue is
// known stale before it writes, not by a failed write), on either kind of kernel.
TEST_F(PdvQueue, AReplyGoesToAQueueMadeAnewAtItsFirstTry) {
    const ZV_BASICO_META meta = Meta();
    for (const bool kernel_refuses : {true, false}) {
        SCOPED_TRACE(kernel_refuses ? "a kernel that refuses descriptors" : "an older kernel");
        if (!KernelCase(kernel_refuses)) continue;
        Emitted emitted;
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
        ASSERT_TRUE(peer);
        peer.reset();   // the front-end ends
        ASSERT_EQ(pdvpeer::Peer::Abre(&peer, meta.modulo), ZV_OK);   // another one is up
        std::string reply(40, 'N');
        std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
        std::vector<uint8_t> wire(2 + reply.size());
        wire[0] = 42;
        std::memcpy(wire.data() + 2, reply.data(), reply.size());
        BK_CemMascara(wire.data(), static_cast<int32_t>(wire.size()));
        EXPECT_EQ(EnviaPdvQueue(wire.data(), static_cast<uint32_t>(wire.size()), 0), ZV_OK);
        const pdvpeer::Resposta answer = peer->Recebe(kWait);
        EXPECT_EQ(answer.rc, ZV_OK);
        EXPECT_EQ(answer.roteamento, 42);
        EXPECT_EQ(Text(answer.mensagem), reply);
        EXPECT_TRUE(WriteFailures(emitted).empty()) << WriteFailures(emitted)[0];
        peer.reset();
        FinalizaComunicacaoPdv();
    }
}

// The wire form of a reply (its routing number in front, masked), as EnviaMensagemPdv sends it.
std::vector<uint8_t> ReplyOnTheWire(const std::string& reply, uint8_t routing) {
    std::vector<uint8_t> wire(2 + reply.size());
    wire[0] = routing;
    std::memcpy(wire.data() + 2, reply.data(), reply.size());
    BK_CemMascara(wire.data(), static_cast<int32_t>(wire.size()));
    return wire;
}

// The old front-end's socket still lives (a process of the front-end holds it) while another
// front-end made the reply queue anew (the old one's name went): the reply goes to the new
// queue, which the look at the queue's name before each try finds (the write to the old
// socket would succeed: its reader is alive).
TEST_F(PdvQueue, AReplyGoesToTheQueueMadeAnewWhileTheOldFrontEndsSocketLives) {
    const ZV_BASICO_META meta = Meta();
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> old = StartWithPeer(meta);
    ASSERT_TRUE(old);
    ASSERT_EQ(unlink(MailslotPath(root_, "Korvo/queues/pdvrd.7d").c_str()), 0);
    std::unique_ptr<pdvpeer::Peer> fresh;
    ASSERT_EQ(pdvpeer::Peer::Abre(&fresh, meta.modulo), ZV_OK);
    std::string reply(40, 'V');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    const std::vector<uint8_t> wire = ReplyOnTheWire(reply, 42);
    EXPECT_EQ(EnviaPdvQueue(wire.data(), static_cast<uint32_t>(wire.size()), 0), ZV_OK);
    const pdvpeer::Resposta answer = fresh->Recebe(kWait);
    EXPECT_EQ(answer.rc, ZV_OK);
    EXPECT_EQ(Text(answer.mensagem), reply);
    EXPECT_TRUE(WriteFailures(emitted).empty()) << WriteFailures(emitted)[0];
}

// The front-end of the look at the reply queue's name, ended and replaced before the write (a
// test step between the two): the write meets the ended reader and is made again at once on
// the queue opened anew, in the same try.
std::unique_ptr<pdvpeer::Peer>* g_front_end_to_replace = nullptr;
void ReplaceTheFrontEnd() {
    g_front_end_to_replace->reset();
    pdvpeer::Peer::Abre(g_front_end_to_replace, 265);
}

TEST_F(PdvQueue, AReplyWhoseFrontEndEndedAfterTheLookIsWrittenAgainInTheSameTry) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    std::string reply(40, 'W');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
    const std::vector<uint8_t> wire = ReplyOnTheWire(reply, 42);
    g_front_end_to_replace = &peer;
    EnviaPdvQueueAntesDaEscritaParaTeste(ReplaceTheFrontEnd);
    const int32_t rc = EnviaPdvQueue(wire.data(), static_cast<uint32_t>(wire.size()), 0);
    EnviaPdvQueueAntesDaEscritaParaTeste(nullptr);
    ASSERT_TRUE(peer) << "the new front-end could not make its queue";
    EXPECT_EQ(rc, ZV_OK);
    const pdvpeer::Resposta answer = peer->Recebe(kWait);
    EXPECT_EQ(answer.rc, ZV_OK);
    EXPECT_EQ(Text(answer.mensagem), reply);
}

int NoGroupMembers(uint32_t, uint32_t*, int) { return 0; }

// The installation gave the queues' folder to the front-end's user and a group of its own
// (01770); a member of the root's group is put in that group after the start (its account is
// not listed, as the start saw it). While the front-end is between two lives the member binds
// and removes a socket at the reply queue's name in a loop: no reply reaches the member's
// sockets, no try counts one delivered, and a reply sent with its tries is said once as not
// delivered; on either kind of kernel.
TEST_F(PdvQueue, AMemberBindingTheReplyQueuesNameInALoopGetsNoReply) {
    const ZV_BASICO_META meta = Meta();
    ZV_MsgQueueGroupMembersForTest(NoGroupMembers);
    const std::string name = MailslotPath(root_, "Korvo/queues/pdvrd.7d");
    const std::string folder = name.substr(0, name.rfind('/'));
    const gid_t group = zvtest::group_of(root_.path());
    ASSERT_EQ(chmod(root_.path().c_str(), 0750), 0);   // the group passes the root
    for (const bool kernel_refuses : {true, false}) {
        SCOPED_TRACE(kernel_refuses ? "a kernel that refuses descriptors" : "an older kernel");
        if (!KernelCase(kernel_refuses)) continue;
        Emitted emitted;
        std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
        ASSERT_TRUE(peer);
        ASSERT_EQ(chown(folder.c_str(), zvtest::free_id(7, 60000), group), 0);
        ASSERT_EQ(chmod(folder.c_str(), 01770), 0);
        peer.reset();   // the front-end ends
        queuetest::MemberSocket member(group, name, true);
        ASSERT_EQ(member.Ready(), 0);
        std::string reply(40, 'M');
        std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
        const std::vector<uint8_t> wire = ReplyOnTheWire(reply, 42);
        int delivered = 0;
        for (int i = 0; i < 5000; ++i)
            delivered += EnviaPdvQueue(wire.data(), static_cast<uint32_t>(wire.size()), 0) == ZV_OK;
        EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
        EXPECT_EQ(member.Received(), 0);
        EXPECT_EQ(delivered, 0);
        const std::vector<std::string> said = WriteFailures(emitted);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find("nao entregue"), std::string::npos) << said[0];
        // The member's socket is refused at many of the tries: told in the member's share of
        // the summary, once in the interval, never a line a try.
        size_t refusals = 0;
        for (const std::string& m : emitted.messages())
            refusals += m.find("recusada: ") != std::string::npos;
        EXPECT_LE(refusals, 1u);
        FinalizaComunicacaoPdv();
        ASSERT_EQ(chown(folder.c_str(), geteuid(), group), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    }
}

// A reply no front-end takes within the tries (none made the reply queue again) is said once,
// naming its NSU and terminal, so that the operator can tell which sale's answer the till
// never saw.
TEST_F(PdvQueue, AReplyNoFrontEndTakesIsSaidOnceWithItsNsu) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    peer.reset();   // the front-end ends and none comes back
    std::vector<uint8_t> reply(256, 0);
    pdvpeer::Pedido cabecalho;
    cabecalho.terminal = "TERM0042";
    cabecalho.roteamento = "042";
    const std::vector<uint8_t> header = pdvpeer::MontaPedido(cabecalho);
    std::memcpy(reply.data(), header.data(), CABECALHO_PDV_TAMANHO);
    int32_t at = CABECALHO_PDV_TAMANHO;
    at += MontaCampoResposta(reply.data() + at, 'D', "APROVADA", 8);
    at += MontaCampoResposta(reply.data() + at, 'Z', "12161234560265", 14);
    EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(at));
    const std::vector<std::string> said = WriteFailures(emitted);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("NSU 123456"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("TERM0042"), std::string::npos) << said[0];
    EXPECT_EQ(said[0].rfind("Erro - DosWriteQueue ", 0), 0u) << said[0];
}

// The stop and a reply's tries, in a child each (the stop flag stays set in its process): the
// front-end is between two lives (a socket file its ended reader left holds the reply queue's
// name: every try meets it, the look before each connect counts the tries). A reply whose first
// try comes after the stop is tried once and said; one under way when the stop comes keeps its
// tries, and reaches the front-end that comes back at its third try, nothing said; one under way
// whose tries each wait (a front-end alive that reads nothing) tries past the stop only within
// the span the tries give a front-end to come back, then is said once.
struct ParadaCaso {
    const char* nome;
    int parada_na_tentativa;   // 0: before the first try
    int volta_na_tentativa;    // 0: no front-end comes back
    int espera_da_tentativa_ms;
};

const ParadaCaso* g_parada = nullptr;
int g_tentativas = 0;
std::unique_ptr<pdvpeer::Peer>* g_de_volta = nullptr;

void PedeFim() {
    BK_SignalEnvia(3);
    AguardaControle(0);
}

void ContaTentativa(const char* path) {
    ++g_tentativas;
    if (g_tentativas == g_parada->parada_na_tentativa) PedeFim();
    if (g_tentativas == g_parada->volta_na_tentativa) {
        unlink(path);
        if (pdvpeer::Peer::Abre(g_de_volta, 265) != ZV_OK) _exit(90);
    }
    if (g_parada->espera_da_tentativa_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_parada->espera_da_tentativa_ms));
}

TEST_F(PdvQueue, AReplyUnderWayWhenTheStopComesKeepsItsTriesWithinABound) {
    const ParadaCaso casos[] = {
        {"the stop before its first try", 0, 0, 0},
        {"the stop after its first try, the front-end back at the third", 1, 3, 0},
        {"the stop after its first try, every try waiting", 1, 0, 400},
    };
    const ZV_BASICO_META meta = Meta();
    const std::string nome = MailslotPath(root_, "Korvo/queues/pdvrd.7d");
    for (const ParadaCaso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int rc = zvtest::run_in_child_within([&] {
            if (BK_SignalInicializa("pdvqueue-teste") != ZV_OK) return 80;
            Emitted emitted;
            std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(meta);
            if (!peer) return 81;
            peer.reset();   // the front-end ends; the socket file of its reader stays
            const sockaddr_un endereco = queuetest::Address(nome);
            const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&endereco),
                               sizeof endereco) != 0)
                return 82;
            close(fd);
            g_parada = &c;
            g_tentativas = 0;
            g_de_volta = &peer;
            ZV_MsgQueueBeforeConnectForTest(ContaTentativa);
            if (c.parada_na_tentativa == 0) PedeFim();
            std::string reply(40, 'P');
            std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "042", 3);
            const auto inicio = std::chrono::steady_clock::now();
            EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
            const auto levou = std::chrono::steady_clock::now() - inicio;
            ZV_MsgQueueBeforeConnectForTest(nullptr);
            const size_t ditas = WriteFailures(emitted).size();
            if (c.parada_na_tentativa == 0) return g_tentativas == 1 && ditas == 1 ? 0 : 10;
            if (c.volta_na_tentativa != 0) {
                if (!peer) return 11;
                const pdvpeer::Resposta answer = peer->Recebe(kWait);
                return answer.rc == ZV_OK && Text(answer.mensagem) == reply && ditas == 0 ? 0 : 12;
            }
            // Tries waiting 400 ms, 200 ms apart: about seven past the stop within the 4 s the
            // tries give a front-end to come back, not the nineteen left (more than 11 s).
            if (ditas != 1) return 13;
            if (g_tentativas < 4 || g_tentativas > 9) return 14;
            return levou < std::chrono::milliseconds(PDV_TENTATIVAS * PDV_ESPERA_TENTATIVA_MS +
                                                     2000)
                       ? 0
                       : 15;
        });
        EXPECT_EQ(rc, 0) << "10: not tried once and said; 11/12: not delivered to the front-end "
                            "back, or said; 13: not said once; 14: tries past the stop beyond "
                            "the bound or too few; 15: too long; 8x: set-up";
    }
}

// While no PDV has made its reply queue, the wait calls the caller's periodic work after each
// try (the module's day turn, held messages and counts go on with no till up); a front-end that
// makes its queue then ends the wait. In a child: the request queue's name is the process's.
TEST_F(PdvQueue, TheWaitForAReplyQueueLetsTheCallersPeriodicWorkGoOn) {
    const ZV_BASICO_META meta = Meta();
    const int rc = zvtest::run_in_child_within([&] {
        if (CriaFilaPedidosPdv(&meta, ZV_BASICO_META_TAMANHO) != ZV_OK) return 1;
        static int chamadas = 0;
        static std::unique_ptr<pdvpeer::Peer> frente;
        void (*periodicas)() = [] {
            if (++chamadas == 3 && pdvpeer::Peer::Abre(&frente, 265) != ZV_OK) _exit(2);
        };
        if (AbreFilaRespostasPdv(periodicas) != ZV_OK) return 3;
        return chamadas >= 3 ? 0 : 4;
    });
    EXPECT_EQ(rc, 0) << "1: no request queue; 2: no reply queue made; 3: the wait failed; 4: the "
                        "work was not called; otherwise the wait never ended";
}

// A front-end that announces itself before it makes its reply queue: the announcement's answer
// has nowhere to go and is said once, and the request reader, which sends it, reads the
// front-end's request at once instead of trying that answer again (twenty tries, 4 s, on the
// reader's thread). The front-end's queue, made after its announcement, gets the reply.
TEST_F(PdvQueue, AnAnnouncementBeforeTheReplyQueueHoldsNoRequest) {
    Emitted emitted;
    std::unique_ptr<pdvpeer::Peer> peer = StartWithPeer(Meta());
    ASSERT_TRUE(peer);
    peer.reset();   // the front-end ends
    pdvpeer::Peer::Prepara(&peer, 265);
    ASSERT_EQ(peer->Conecta(kWait), ZV_OK);
    ASSERT_EQ(peer->Anuncia(), ZV_OK);
    const std::vector<uint8_t> request = Request("043", {"TIMESTAMP:1700000000"});
    ASSERT_EQ(peer->Envia(request), ZV_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Receive(), Text(request));
    // Far inside the twenty tries' 4 s, whatever the machine's load.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    const std::vector<std::string> said = WriteFailures(emitted);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("anuncio"), std::string::npos) << said[0];
    ASSERT_EQ(peer->CriaRespostas(), ZV_OK);
    std::string reply(40, 'A');
    std::memcpy(reply.data() + CABECALHO_PDV_ROTEAMENTO, "043", 3);
    EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
    const pdvpeer::Resposta answer = peer->Recebe(kWait);
    EXPECT_EQ(answer.rc, ZV_OK);
    EXPECT_EQ(Text(answer.mensagem), reply);
    EXPECT_EQ(WriteFailures(emitted).size(), 1u);
}

TEST_F(PdvQueue, LegacyBuildUsesTheLegacyFraming) {
    RawReader wire(MailslotPath(root_, "Korvo/queues/pdvrd.7d"));
    const ZV_BASICO_META meta = Meta(265, "legado");
    IniciaComunicacaoPdv_Forbidden(&meta, ZV_BASICO_META_TAMANHO);
    EXPECT_TRUE(wire.Drain().empty()) << "no announcement goes out on a legacy queue";

    // A long request in legacy chunks joins on the request queue (flags 3).
    QueueGuard writer;
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "Korvo/queues/pdvwr.7d", 0x05), ZV_OK);
    std::vector<uint8_t> request = Request("007", {std::string(20000, 'K')});
    std::vector<uint8_t> masked = request;
    BK_CemMascara(masked.data(), static_cast<int32_t>(masked.size()));
    std::thread pdv([&] {
        EXPECT_EQ(ZV_MsgQueueWrite(writer.q, masked.data(), static_cast<uint32_t>(masked.size())),
                  ZV_OK);
    });
    std::string buffer(30000, '\0');
    const uint16_t length = recebe_pdv(buffer.data(), 30000);
    pdv.join();
    EXPECT_EQ(buffer.substr(0, length), Text(request));

    // A long reply goes out in legacy chunks (flags 5): FF FF continuation, then the rest.
    std::string reply(20000, 'r');
    EnviaMensagemPdv(reply.data(), static_cast<uint16_t>(reply.size()));
    const auto chunks = wire.Drain();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 16384u);
    EXPECT_EQ(chunks[0].substr(0, 2), "\xFF\xFF");
}

TEST(PdvQueueStart, WrongMetaSizeEndsTheProcess) {
    const ZV_BASICO_META meta = Meta();
    EXPECT_EXIT(IniciaComunicacaoPdv_Forbidden(&meta, 68), testing::ExitedWithCode(1),
                "ZV_BASICO_META");
}

}  // namespace
