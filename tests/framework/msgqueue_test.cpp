// Message queues between real sockets in a temporary product root, with forked writers where
// processes matter.
#include "framework/msgqueue.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "queue_support.h"
#include "runtime/errors.h"
#include "support/child_process.h"
#include "support/fuse_bound.h"
#include "support/fuse_holder.h"
#include "support/lingering_socket.h"
#include "support/nome_privado.h"
#include "support/product_root.h"
#include "support/sem_openat2.h"
#include "support/sink_capture.h"

namespace {

using queuetest::MailslotPath;
using queuetest::Pattern;
using queuetest::QueueGuard;
using queuetest::ReadOne;
using queuetest::ReadResult;

constexpr const char* kName = "Korvo/queues/test";

mode_t ModeOf(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode;
}

// A tagged reader and a writer of it in a temporary product root.
class TaggedQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
    }

    zvtest::ProductRoot root;
    QueueGuard reader, writer;
};

TEST(MsgQueue, NamesMapToSocketsUnderTheProductRoot) {
    zvtest::ProductRoot root;
    struct Case {
        const char* name;
        uint32_t flags;
        std::string path;
    };
    const Case cases[] = {
        {"Korvo/queues/pdvwr.7d", 0x41, root / "mailslot/Korvo/queues/pdvwr.7d"},
        {"Korvo\\queues\\legado", 0x03, root / "mailslot/Korvo/queues/legado"},
        {"a/b", 0x00, root / "pipe/pranoxa:a:b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueueGuard reader;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, c.name, c.flags), ZV_OK);
        const mode_t mode = ModeOf(c.path);
        EXPECT_TRUE(S_ISSOCK(mode));
        EXPECT_EQ(mode & 0777, 0660u);
        const std::string folder = c.path.substr(0, c.path.rfind('/'));
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << "the queue's folder is its maker's alone";
        reader.Close();
        EXPECT_EQ(ModeOf(c.path), 0u) << "the reader removes its socket";
    }
}

// A member of the group can swap the reader's fresh socket file for something else before its
// mode is set: the mode must not go to what the swap put there.
TEST(MsgQueue, TheSocketModeIsNotGivenToWhatWasSwappedInAfterTheBind) {
    zvtest::ProductRoot root;
    static std::string victim;
    victim = root / "provisioning.ini";
    struct Case {
        const char* name;
        void (*swap)(const char* path);
    } cases[] = {
        {"symbolic link",
         [](const char* path) {
             unlink(path);
             ASSERT_EQ(symlink(victim.c_str(), path), 0);
         }},
        {"second link of a file of ours",
         [](const char* path) {
             unlink(path);
             ASSERT_EQ(link(victim.c_str(), path), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::put_file(victim, "keys");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        ZV_MsgQueueAfterBindForTest(c.swap);
        ZV_MsgQueue* q = nullptr;
        EXPECT_EQ(ZV_MsgQueueCreate(&q, kName, 0x41), ZV_EACCES);
        ZV_MsgQueueAfterBindForTest(nullptr);
        EXPECT_EQ(q, nullptr);
        EXPECT_EQ(ModeOf(victim) & 07777, 0600u);
        EXPECT_EQ(zvtest::file_bytes(victim), "keys");
    }
    // Without a swap the reader starts.
    QueueGuard reader;
    EXPECT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
}

TEST(MsgQueue, SocketsLieBelowTheCurrentDirectoryOnceItIsTheRoot) {
    zvtest::ProductRoot root{{.chdir = true}};
    setenv("KORVO_DIR", "/nonexistent", 1);   // put back by the root's destructor
    ZV_MsgQueue* reader = nullptr;
    EXPECT_EQ(ZV_MsgQueueCreate(&reader, kName, 0x41), ZV_OK);
    EXPECT_TRUE(S_ISSOCK(ModeOf(MailslotPath(root, kName))));
    EXPECT_EQ(ZV_MsgQueueClose(reader), reader != nullptr ? ZV_OK : ZV_EINVAL);
}

TEST(MsgQueue, BadNamesAreRefused) {
    zvtest::ProductRoot root;
    const std::string mailslot51(51, 'm');   // "\\.\mailslot\" and 51 characters: 64
    const std::string pipe47(47, 'p');       // "\\.\pipe\pranoxa:" and 47 characters: 64
    const std::string mailslot52 = mailslot51 + "x";
    const std::string pipe48 = pipe47 + "x";
    struct Case {
        const char* what;
        const char* name;
        uint32_t flags;
        int32_t rc;
    };
    const Case cases[] = {
        {"null name", nullptr, 0x41, ZV_EINVAL},
        {"colon", "Korvo:queues", 0x41, ZV_EINVAL},
        {"star", "Korvo/*", 0x41, ZV_EINVAL},
        {"quote", "a\"b", 0x00, ZV_EINVAL},
        {"64-character mailslot", mailslot51.c_str(), 0x41, ZV_OK},
        {"65-character mailslot", mailslot52.c_str(), 0x41, ZV_EINVAL},
        {"64-character pipe", pipe47.c_str(), 0x00, ZV_OK},
        {"65-character pipe", pipe48.c_str(), 0x00, ZV_EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueueGuard reader, writer;
        reader.q = writer.q = reinterpret_cast<ZV_MsgQueue*>(&root);   // must be cleared
        const int32_t created = ZV_MsgQueueCreate(&reader.q, c.name, c.flags);
        const int32_t opened = ZV_MsgQueueOpen(&writer.q, c.name, c.flags);
        EXPECT_EQ(created, c.rc);
        EXPECT_EQ(opened, c.rc) << "a good name reaches its reader";
        if (created != ZV_OK) {
            EXPECT_EQ(reader.q, nullptr);
        }
        if (opened != ZV_OK) {
            EXPECT_EQ(writer.q, nullptr);
        }
    }
    EXPECT_EQ(ZV_MsgQueueCreate(nullptr, kName, 0x41), ZV_EINVAL);
}

TEST(MsgQueue, PathTooLongForASocketAddress) {
    zvtest::ProductRoot root;
    const std::string deep = root / std::string(80, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    setenv("KORVO_DIR", deep.c_str(), 1);   // put back by the root's destructor
    ZV_MsgQueue* q = nullptr;
    EXPECT_EQ(ZV_MsgQueueCreate(&q, kName, 0x41), ZV_ENAMETOOLONG);
    EXPECT_EQ(ZV_MsgQueueOpen(&q, kName, 0x41), ZV_ENAMETOOLONG);
    EXPECT_EQ(q, nullptr);
}

TEST(MsgQueue, CallsOnTheWrongSideAreRefused) {
    zvtest::ProductRoot root;
    QueueGuard tagged_reader, tagged_writer, plain_reader, plain_writer;
    ASSERT_EQ(ZV_MsgQueueCreate(&tagged_reader.q, "t", 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueOpen(&tagged_writer.q, "t", 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueCreate(&plain_reader.q, "p", 0x03), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueOpen(&plain_writer.q, "p", 0x05), ZV_OK);
    char buffer[16];
    uint32_t length = 0;
    struct Case {
        const char* what;
        int32_t rc;
        int32_t expected;
    };
    const Case cases[] = {
        {"read on a writer", ZV_MsgQueueRead(tagged_writer.q, buffer, sizeof(buffer), &length),
         ZV_EOPNOTSUPP},
        {"write on a reader", ZV_MsgQueueWrite(tagged_reader.q, "x", 1), ZV_EOPNOTSUPP},
        {"oob on a reader", ZV_MsgQueueWriteOob(tagged_reader.q, nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO),
         ZV_EOPNOTSUPP},
        {"wake on a writer", ZV_MsgQueueWakeup(tagged_writer.q), ZV_ENOSYS},
        {"oob on a legacy writer",
         ZV_MsgQueueWriteOob(plain_writer.q, nullptr, 0, ZV_MSGQUEUE_OOB_RESPOSTA), ZV_ENOSYS},
        {"oob kind 100", ZV_MsgQueueWriteOob(tagged_writer.q, nullptr, 0, 100), ZV_EINVAL},
        {"oob kind 100, legacy", ZV_MsgQueueWriteOob(plain_writer.q, nullptr, 0, 100), ZV_EINVAL},
        {"null queue read", ZV_MsgQueueRead(nullptr, buffer, sizeof(buffer), &length), ZV_EINVAL},
        {"null queue close", ZV_MsgQueueClose(nullptr), ZV_EINVAL},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.what;
}

TEST(MsgQueue, OpenNeedsALiveReader) {
    zvtest::ProductRoot root;
    ZV_MsgQueue* q = nullptr;
    EXPECT_EQ(ZV_MsgQueueOpen(&q, kName, 0x41), ZV_ENOENT);
    EXPECT_EQ(q, nullptr);

    // A reader that dies without closing leaves its socket file: still no reader.
    const pid_t child = fork();
    if (child == 0) {
        ZV_MsgQueue* dead = nullptr;
        _exit(ZV_MsgQueueCreate(&dead, kName, 0x41) == ZV_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(S_ISSOCK(ModeOf(MailslotPath(root, kName))));
    EXPECT_EQ(ZV_MsgQueueOpen(&q, kName, 0x41), ZV_ENOENT);

    // A new reader replaces the stale socket; a second live reader is refused.
    QueueGuard reader, writer;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueCreate(&q, kName, 0x41), ZV_EEXIST);
    EXPECT_EQ(q, nullptr);
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "alive", 5), ZV_OK);
    const auto got = ReadOne(reader.q);
    EXPECT_EQ(got.rc, ZV_OK);
    EXPECT_EQ(got.bytes, "alive");
}

TEST_F(TaggedQueue, WakeEndsABlockedReadOrTheNextOne) {
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ZV_MsgQueueWakeup(reader.q);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto blocked = ReadOne(reader.q);
    waker.join();
    EXPECT_EQ(blocked.rc, ZV_EINTR);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));

    // Armed before the read (twice): the read returns at once, and only once.
    ASSERT_EQ(ZV_MsgQueueWakeup(reader.q), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWakeup(reader.q), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).rc, ZV_EINTR);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "m", 1), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).rc, ZV_OK);
}

TEST_F(TaggedQueue, FirstReadOfAnIdleQueueWaitsForAMessage) {
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "late", 4), ZV_OK);
    });
    const auto got = ReadOne(reader.q);
    late.join();
    EXPECT_EQ(got.rc, ZV_OK);
    EXPECT_EQ(got.bytes, "late");
}

TEST(MsgQueue, MessagesTravelWhole) {
    struct Case {
        uint32_t reader_flags, writer_flags;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {0x41, 0x41, {0, 1, 16380, 16381, 100000, 300000}},
        // An empty message has no bytes to put in an untagged chunk: nothing is sent.
        {0x03, 0x05, {1, 2, 16384, 16385, 20000, 100000}},
        {0x01, 0x01, {1, 16384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.reader_flags << "/" << c.writer_flags);
        zvtest::ProductRoot root;
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, c.reader_flags), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, c.writer_flags), ZV_OK);
        std::thread sender([&] {
            for (size_t i = 0; i < c.sizes.size(); ++i) {
                const std::string m = Pattern(c.sizes[i], static_cast<uint32_t>(i));
                EXPECT_EQ(ZV_MsgQueueWrite(writer.q, m.data(), m.size()), ZV_OK);
            }
        });
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const auto got = ReadOne(reader.q, 1u << 21);
            EXPECT_EQ(got.rc, ZV_OK);
            EXPECT_EQ(got.length, c.sizes[i]);
            EXPECT_TRUE(got.bytes == Pattern(c.sizes[i], static_cast<uint32_t>(i))) << i;
        }
        sender.join();
    }
}

TEST_F(TaggedQueue, MessageLongerThanTheBufferIsLost) {
    const std::string big = Pattern(3000, 1);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, big.data(), big.size()), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "next", 4), ZV_OK);
    const auto lost = ReadOne(reader.q, 2048);
    EXPECT_EQ(lost.rc, ZV_EMSGSIZE);
    EXPECT_EQ(lost.length, 2048u);
    const auto next = ReadOne(reader.q, 2048);
    EXPECT_EQ(next.rc, ZV_OK);
    EXPECT_EQ(next.bytes, "next");
}

TEST_F(TaggedQueue, OutOfBandMessages) {
    ASSERT_EQ(ZV_MsgQueueWriteOob(writer.q, nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWriteOob(writer.q, nullptr, 0, ZV_MSGQUEUE_OOB_RESPOSTA), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "order", 5), ZV_OK);
    const auto announcement = ReadOne(reader.q);
    EXPECT_EQ(announcement.rc, ZV_NEGREQUEST);
    EXPECT_EQ(announcement.length, 0u);
    const auto ordinary = ReadOne(reader.q);   // the answer is dropped inside this read
    EXPECT_EQ(ordinary.rc, ZV_OK);
    EXPECT_EQ(ordinary.bytes, "order");
}

TEST_F(TaggedQueue, WriteFailsOnceTheReaderIsGone) {
    reader.Close();
    EXPECT_NE(ZV_MsgQueueWrite(writer.q, "x", 1), ZV_OK);
    // A new reader under the same name is a new queue: the old writer does not reach it.
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    EXPECT_NE(ZV_MsgQueueWrite(writer.q, "x", 1), ZV_OK);
    writer.Close();
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "again", 5), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "again");
}

// A writer tells, before it sends, whether the queue's name still refers to the reader it
// reached: not once the reader ended, nor once another reader made the queue anew (which the
// old writer would not reach), and again once it opened the queue anew; a reader has no such
// look.
TEST_F(TaggedQueue, AWriterTellsWhenTheQueueWasMadeAnew) {
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(writer.q), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(reader.q), ZV_EOPNOTSUPP);
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(nullptr), ZV_EINVAL);
    // A second name keeps the ended reader's socket file, so that the new one gets another
    // inode (a file system may give a freed number again at once).
    const std::string path = queuetest::MailslotPath(root, kName);
    ASSERT_EQ(link(path.c_str(), (path + ".kept").c_str()), 0);
    reader.Close();
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(writer.q), ZV_ESTALE);
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(writer.q), ZV_ESTALE);
    writer.Close();
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(writer.q), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "now", 3), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "now");
}

// A front-end's queues' folder is its user's: where its reader's socket was, that user may put a
// mount whose server never answers (a FUSE mount of its own) or a link to another socket. A
// writer looks at the queue's name beneath the folder, never across that mount nor through that
// link, both before each message (ZV_MsgQueueWriterCurrent) and when it opens the queue: the
// name holds no reader, and the server is asked nothing, also where the system refuses openat2.
TEST_F(TaggedQueue, AWriterNeverLooksAcrossAMountOrThroughALinkAtTheQueuesName) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting needs root";
    }
    // While the reader is there, the look finds its socket on either system.
    EXPECT_EQ(ZV_MsgQueueWriterCurrent(writer.q), ZV_OK);
    EXPECT_EQ(zvtest::run_in_child([&] {
                  if (!zvtest::RecusaOpenat2()) return 100;
                  return ZV_MsgQueueWriterCurrent(writer.q) == ZV_OK ? 0 : 1;
              }),
              0);
    const std::string path = queuetest::MailslotPath(root, kName);
    reader.Close();
    // What a writer makes of the name now: its look and a new open.
    const auto looks = [this](bool sem_openat2) {
        if (sem_openat2 && !zvtest::RecusaOpenat2()) return 100;
        if (ZV_MsgQueueWriterCurrent(writer.q) != ZV_ESTALE) return 1;
        ZV_MsgQueue* other = nullptr;
        const int32_t rc = ZV_MsgQueueOpen(&other, kName, 0x41);
        if (other != nullptr) ZV_MsgQueueClose(other);
        return rc == ZV_ENOENT ? 0 : 2;
    };
    // A link to another queue's live reader.
    QueueGuard elsewhere;
    ASSERT_EQ(ZV_MsgQueueCreate(&elsewhere.q, "Korvo/queues/outra", 0x41), ZV_OK);
    ASSERT_EQ(symlink(queuetest::MailslotPath(root, "Korvo/queues/outra").c_str(), path.c_str()),
              0);
    for (const bool sem_openat2 : {false, true}) {
        SCOPED_TRACE(sem_openat2 ? "a link, a system that refuses openat2" : "a link");
        EXPECT_EQ(zvtest::run_in_child([&] { return looks(sem_openat2); }), 0);
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    for (const bool sem_openat2 : {false, true}) {
        SCOPED_TRACE(sem_openat2 ? "a mount, a system that refuses openat2" : "a mount");
        auto fuse = zvtest::FuseHolder::At(path, zvtest::FuseHolder::Holds::kEverything);
        if (!fuse.Ready()) {
            GTEST_SKIP() << "no FUSE here";
        }
        int child = -1;
        const zvtest::FuseWatch watch = zvtest::RunBesideFuse(
            {&fuse}, [&] { child = zvtest::run_in_child([&] { return looks(sem_openat2); }); });
        EXPECT_TRUE(watch.ended) << "the writer asked the FUSE server " << watch.asked.size()
                                 << " time(s)";
        EXPECT_EQ(child, 0);
    }
}

// A reader that stops taking messages (a service's end): every later send fails at the writer
// with ZV_EPIPE, whoever opened the queue and whenever, while what the queue took before is read
// whole and in order; then ZV_ESHUTDOWN, without a wait. The name stays the reader's.
TEST_F(TaggedQueue, AStoppedReaderRefusesEveryLaterSendAndGivesWhatItTookBefore) {
    const std::string longer = Pattern(40000, 3);   // three chunks
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "one", 3), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, longer.data(), uint32_t(longer.size())), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWriteOob(writer.q, nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueShutdown(reader.q, 100), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueWrite(writer.q, "late", 4), ZV_EPIPE);
    EXPECT_EQ(ZV_MsgQueueWriteOob(writer.q, nullptr, 0, ZV_MSGQUEUE_OOB_ANUNCIO), ZV_EPIPE);
    {
        QueueGuard later;
        ASSERT_EQ(ZV_MsgQueueOpen(&later.q, kName, 0x41), ZV_OK);
        EXPECT_EQ(ZV_MsgQueueWrite(later.q, "later", 5), ZV_EPIPE);
        QueueGuard other;
        EXPECT_EQ(ZV_MsgQueueCreate(&other.q, kName, 0x41), ZV_EEXIST);
    }
    EXPECT_EQ(ReadOne(reader.q).bytes, "one");
    const auto got = ReadOne(reader.q);
    EXPECT_EQ(got.rc, ZV_OK);
    EXPECT_TRUE(got.bytes == longer) << got.length;
    EXPECT_EQ(ReadOne(reader.q).rc, ZV_NEGREQUEST);
    EXPECT_EQ(ReadOne(reader.q).rc, ZV_ESHUTDOWN);   // a waiting read does not wait
    char buffer[64];
    uint32_t length = 0;
    EXPECT_EQ(ZV_MsgQueueReadNow(reader.q, buffer, sizeof buffer, &length), ZV_ESHUTDOWN);
    EXPECT_EQ(ZV_MsgQueueShutdown(writer.q, 1), ZV_EOPNOTSUPP);
}

// A writer waiting for room in a full queue when the reader stops is refused (ZV_EPIPE) once the
// reader makes room, never taken: only what the queue held at the stop is read.
TEST_F(TaggedQueue, AWriterWaitingForRoomWhenTheReaderStopsIsRefused) {
    // Nobody reads: the kernel's queue fills until a write waits out its time-out.
    int held = 0;
    int32_t rc;
    while ((rc = ZV_MsgQueueWrite(writer.q, "f", 1)) == ZV_OK) ++held;
    ASSERT_EQ(rc, ZV_ETIMEDOUT);
    ASSERT_GT(held, 0);
    QueueGuard waiting;
    ASSERT_EQ(ZV_MsgQueueOpen(&waiting.q, kName, 0x41), ZV_OK);
    int32_t waited = -1;
    std::thread sender([&] { waited = ZV_MsgQueueWrite(waiting.q, "w", 1); });
    ASSERT_EQ(ZV_MsgQueueShutdown(reader.q, 1000), ZV_OK);
    int read = 0;
    ReadResult got;
    while ((got = ReadOne(reader.q)).rc == ZV_OK) {
        EXPECT_EQ(got.bytes, "f");
        ++read;
    }
    sender.join();
    EXPECT_EQ(got.rc, ZV_ESHUTDOWN);
    EXPECT_EQ(read, held);
    EXPECT_EQ(waited, ZV_EPIPE);
}

// A stopped reader receives at most its bound of datagrams, whatever each holds: a chunk of a
// longer message, an out-of-band answer the read drops, a datagram that breaks the framing.
// Past the bound its reads end (ZV_ESHUTDOWN) though more wait.
TEST(MsgQueue, AStoppedReaderReceivesABoundedNumberOfDatagramsOfAnyKind) {
    struct Case {
        const char* name;
        std::function<void(ZV_MsgQueue* writer, const std::string& path)> send;
        uint32_t limit;
        std::vector<int32_t> reads;   // the results, the last ZV_ESHUTDOWN
    };
    const std::string longer = Pattern(40000, 9);   // three chunks
    const Case cases[] = {
        {"a message of three chunks",
         [&](ZV_MsgQueue* w, const std::string&) {
             ASSERT_EQ(ZV_MsgQueueWrite(w, longer.data(), uint32_t(longer.size())), ZV_OK);
         },
         3, {ZV_OK, ZV_ESHUTDOWN}},
        {"out-of-band answers",
         [](ZV_MsgQueue* w, const std::string&) {
             for (int i = 0; i < 4; ++i)
                 ASSERT_EQ(ZV_MsgQueueWriteOob(w, nullptr, 0, ZV_MSGQUEUE_OOB_RESPOSTA), ZV_OK);
         },
         3, {ZV_ESHUTDOWN}},
        {"datagrams that break the framing",
         [](ZV_MsgQueue*, const std::string& path) {
             queuetest::RawSender raw(path);
             raw.Send("abc");
             raw.Send("abc");
         },
         2, {ZV_EBADMSG, ZV_EBADMSG, ZV_ESHUTDOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ProductRoot root;
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kName, 0x41), ZV_OK);
        c.send(writer.q, MailslotPath(root, kName));
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "after the bound", 15), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueShutdown(reader.q, c.limit), ZV_OK);
        std::vector<int32_t> results;
        for (;;) {
            results.push_back(ReadOne(reader.q).rc);
            if (results.back() == ZV_ESHUTDOWN || results.size() > c.reads.size()) break;
        }
        EXPECT_EQ(results, c.reads);
    }
}

TEST_F(TaggedQueue, FailedLongWriteSendsNothingMoreOfItsMessage) {
    // Nobody reads: the kernel's queue fills and a chunk times out in the middle of the message.
    const std::string big = Pattern(2u << 20, 5);
    EXPECT_EQ(ZV_MsgQueueWrite(writer.q, big.data(), big.size()), ZV_ETIMEDOUT);
    std::thread late_reader([&] {
        const auto got = ReadOne(reader.q);
        EXPECT_EQ(got.rc, ZV_OK);
        EXPECT_TRUE(got.bytes == "small")
            << "the stale chunks must not be joined to it: " << got.length << " bytes";
    });
    EXPECT_EQ(ZV_MsgQueueWrite(writer.q, "small", 5), ZV_OK);
    late_reader.join();
}

// What a forked writer of TwoWriterProcessesSendLongMessagesAtOnce saw: its exit status and the
// line it wrote about a failed open, write or close ("" when all went well).
struct WriterOutcome {
    int status = -1;
    std::string report;
};

// Writes the messages of seeds 100 * writer + i (i < count, size bytes each) to the queue from a
// forked child and returns its pid. Before each message the child reads one byte from go_fd, so
// it sends only when the reader has made room; the end of go_fd means the reader stopped (the
// child closes the earlier writers' go ends, not_mine, so that theirs can end too). report_fd
// gets one line naming the step that failed, its code and how long it took (a send time-out
// says the reader took no chunk of it in time).
pid_t ForkWriter(int report_fd, int go_fd, const std::vector<int>& not_mine, int writer,
                 int count, size_t size) {
    const pid_t child = fork();
    if (child != 0) return child;
    for (int fd : not_mine) close(fd);
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    const auto start = Clock::now();
    ZV_MsgQueue* q = nullptr;
    if (const int32_t rc = ZV_MsgQueueOpen(&q, kName, 0x41); rc != ZV_OK) {
        dprintf(report_fd, "writer %d: open failed with %d", writer, rc);
        _exit(1);
    }
    for (int i = 0; i < count; ++i) {
        char go = 0;
        if (read(go_fd, &go, 1) != 1) {
            dprintf(report_fd, "writer %d: the reader stopped before message %d", writer, i + 1);
            _exit(4);
        }
        const std::string m = Pattern(size, static_cast<uint32_t>(100 * writer + i));
        const auto before = Clock::now();
        if (const int32_t rc = ZV_MsgQueueWrite(q, m.data(), m.size()); rc != ZV_OK) {
            dprintf(report_fd,
                    "writer %d: write %d of %d failed with %d after %lld ms (%lld ms since the "
                    "writer started)",
                    writer, i + 1, count, rc, ms(Clock::now() - before),
                    ms(Clock::now() - start));
            _exit(2);
        }
    }
    if (const int32_t rc = ZV_MsgQueueClose(q); rc != ZV_OK) {
        dprintf(report_fd, "writer %d: close failed with %d", writer, rc);
        _exit(3);
    }
    _exit(0);
}

// Datagrams the kernel queues on a datagram socket before a sender waits for the reader.
int DatagramQueueDepth() {
    int depth = 0;
    if (FILE* f = std::fopen("/proc/sys/net/unix/max_dgram_qlen", "r")) {
        if (std::fscanf(f, "%d", &depth) != 1) depth = 0;
        std::fclose(f);
    }
    return depth;
}

// Two writers' chunks interleave on the reader's socket and every message comes out whole, once,
// in its writer's order. Each writer has at most one message in flight, sent when the reader
// has taken its previous one, so the socket's queue holds every chunk in flight and no send
// waits for the reader, however slowly the reader runs.
TEST(MsgQueue, TwoWriterProcessesSendLongMessagesAtOnce) {
    zvtest::ProductRoot root;
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kName, 0x41), ZV_OK);
    constexpr int kWriters = 2;
    constexpr int kMessages = 12;
    constexpr size_t kSize = 70000;
    constexpr uint32_t kPerChunk = ZV_MSGQUEUE_CHUNK - 4;   // a tagged chunk's 4-byte header
    constexpr int kChunks = static_cast<int>((kSize + kPerChunk - 1) / kPerChunk);
    ASSERT_GE(DatagramQueueDepth(), kWriters * kChunks)
        << "the socket queue cannot hold one message of each writer";
    std::map<std::string, uint32_t> expected;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kMessages; ++i) {
            const auto seed = static_cast<uint32_t>(100 * w + i);
            expected.emplace(Pattern(kSize, seed), seed);
        }
    std::vector<pid_t> children;
    std::vector<int> reports;
    std::vector<int> goes;
    for (int w = 0; w < kWriters; ++w) {
        int report[2];
        int go[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go), 0);
        children.push_back(ForkWriter(report[1], go[0], goes, w, kMessages, kSize));
        close(report[1]);
        close(go[0]);
        reports.push_back(report[0]);
        goes.push_back(go[1]);
    }
    // A writer that ended cannot take the byte: its status tells why.
    const auto let_send = [&](int w) { send(goes[w], "g", 1, MSG_NOSIGNAL); };
    // A writer that fails wakes the read that would wait for its message forever.
    std::vector<WriterOutcome> outcomes(kWriters);
    std::thread watcher([&] {
        for (int w = 0; w < kWriters; ++w) {
            waitpid(children[w], &outcomes[w].status, 0);
            if (!WIFEXITED(outcomes[w].status) || WEXITSTATUS(outcomes[w].status) != 0)
                ZV_MsgQueueWakeup(reader.q);
        }
    });
    for (int w = 0; w < kWriters; ++w) let_send(w);
    std::set<uint32_t> seen;
    std::vector<int> next(kWriters, 0);   // the index each writer sends next
    for (int n = 0; n < kWriters * kMessages; ++n) {
        const auto got = ReadOne(reader.q, 1u << 17);
        if (got.rc != ZV_OK) {
            ADD_FAILURE() << "read " << n << " gave " << got.rc;
            break;
        }
        EXPECT_EQ(got.length, kSize);
        const auto found = expected.find(got.bytes);
        if (found == expected.end() || !seen.insert(found->second).second) {
            ADD_FAILURE() << "message " << n << " is not one that was sent, or came twice";
            break;
        }
        const int w = static_cast<int>(found->second / 100);
        const int i = static_cast<int>(found->second % 100);
        EXPECT_EQ(i, next[w]) << "writer " << w << "'s messages came out of order";
        next[w] = i + 1;
        if (next[w] < kMessages) let_send(w);
    }
    for (int fd : goes) close(fd);   // a writer still waiting for room ends
    watcher.join();
    for (int w = 0; w < kWriters; ++w) {
        char line[256];
        const ssize_t got = read(reports[w], line, sizeof line);
        if (got > 0) outcomes[w].report.assign(line, static_cast<size_t>(got));
        close(reports[w]);
        EXPECT_TRUE(WIFEXITED(outcomes[w].status) && WEXITSTATUS(outcomes[w].status) == 0)
            << "writer " << w << " ended with status " << outcomes[w].status << ": "
            << outcomes[w].report;
    }
    EXPECT_EQ(seen.size(), expected.size());
}

TEST(MsgQueue, PipeQueues) {
    zvtest::ProductRoot root;
    const std::string long_message = Pattern(3000, 8);
    {
        SCOPED_TRACE("plain pipe");
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, "a/b", 0x00), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "a/b", 0x00), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "one", 3), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, long_message.data(), long_message.size()), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "three", 5), ZV_OK);
        EXPECT_EQ(ReadOne(reader.q).bytes, "one");
        const auto lost = ReadOne(reader.q, 1024);
        EXPECT_EQ(lost.rc, ZV_EMSGSIZE);
        EXPECT_EQ(lost.length, 1024u);
        EXPECT_EQ(ReadOne(reader.q).bytes, "three");
        // The client goes away: the reader says so once and then serves the next client.
        writer.Close();
        EXPECT_EQ(ReadOne(reader.q).rc, ZV_EPIPE);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "a/b", 0x00), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "four", 4), ZV_OK);
        EXPECT_EQ(ReadOne(reader.q).bytes, "four");
    }
    {
        SCOPED_TRACE("stream pipe");
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, "a/c", ZV_MSGQUEUE_STREAM), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "a/c", ZV_MSGQUEUE_STREAM), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, long_message.data(), long_message.size()), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "after", 5), ZV_OK);
        std::string joined;
        for (int32_t expected : {ZV_EMSGSIZE, ZV_EMSGSIZE, ZV_OK}) {
            const auto piece = ReadOne(reader.q, 1024);
            EXPECT_EQ(piece.rc, expected);
            joined += piece.bytes;
        }
        EXPECT_EQ(joined, long_message);
        EXPECT_EQ(ReadOne(reader.q).bytes, "after");
    }
}

// --- a product root shared with the group --------------------------------------------------------

constexpr const char* kRequests = "Korvo/queues/pdvwr.7d";

// A datagram socket bound at path by the calling process: its descriptor, or -1.
int BindDatagram(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = queuetest::Address(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return -1;
    return fd;
}

bool AnyMessageHas(const std::string& part) {
    for (const auto& m : fwtest::Messages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

// A product root whose group a member (another local user) belongs to, with the queues' folders
// made by a first reader of the request queue, and then given to the root's group (01770), as an
// installation that widened it would: what the readers' own checks guard against. A reader's
// creation gives the service's folder its mode back (0700); a test of what a member does beside
// a running reader widens it again after that creation (WidenFolder), as an administrator who
// widens it while the readers run. A test of the folder as a reader makes it takes the group's
// access away again (CloseFolder).
class SharedQueues : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chmod(root.path().c_str(), 0750), 0);
        QueueGuard first;
        ASSERT_EQ(ZV_MsgQueueCreate(&first.q, kRequests, 0x41), ZV_OK);
        EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << "the folder as a reader makes it";
        ASSERT_EQ(chmod(folder.c_str(), 01770), 0);
    }
    void TearDown() override {
        ZV_MsgQueueNameCheckForTest(0);
        ZV_MsgQueueAccountCheckForTest(0, nullptr);
        ZV_MsgQueueRefuseRightsForTest(1);
        ZV_MsgQueueGroupMembersForTest(nullptr);
    }
    void CloseFolder() { ASSERT_EQ(chmod(folder.c_str(), 0700), 0); }
    void WidenFolder() { ASSERT_EQ(chmod(folder.c_str(), 01770), 0); }

    zvtest::ProductRoot root;
    fwtest::SinkRecording recording;
    const gid_t group = zvtest::group_of(root.path());
    const std::string path = MailslotPath(root, kRequests);
    const std::string folder = path.substr(0, path.rfind('/'));
};

// The queue folder is sticky: a member can neither remove nor rename the reader's socket, and a
// socket a member bound under another queue's name is no reader a writer sends to.
TEST_F(SharedQueues, AMemberCannotRemoveTheReadersSocketNorPassForAReader) {
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u) << "the service's folder as the installation makes it";
    WidenFolder();
    fwtest::Messages().clear();   // the repair of the folder, said (AReaderGivesTheService...)
    const std::string aside = folder + "/aside";
    EXPECT_EQ(zvtest::run_as_member(group, [&] {
                  if (unlink(path.c_str()) == 0 || errno != EPERM) return 1;
                  if (rename(path.c_str(), aside.c_str()) == 0 || errno != EPERM) return 2;
                  return 0;
              }),
              0);
    zvtest::MemberProcess impostor(group, [&] {
        return BindDatagram(folder + "/pdvrd.7d") >= 0 ? 0 : 1;
    });
    ASSERT_EQ(impostor.Ready(), 0);
    ZV_MsgQueue* q = nullptr;
    EXPECT_EQ(ZV_MsgQueueOpen(&q, "Korvo/queues/pdvrd.7d", 0x41), ZV_EACCES);
    EXPECT_EQ(q, nullptr);
    ASSERT_EQ(fwtest::Messages().size(), 1u);
    EXPECT_NE(fwtest::Messages()[0].find("pdvrd.7d"), std::string::npos);
    EXPECT_NE(fwtest::Messages()[0].find(std::to_string(zvtest::kMemberUid)), std::string::npos);
    // The reader's own queue still works.
    QueueGuard writer;
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "pedido", 6), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "pedido");
}

// What happens between a writer's look at a queue's name and its connect (the seam
// ZV_MsgQueueBeforeConnectForTest), for the test below.
std::function<void()> g_between_look_and_connect;
void BetweenLookAndConnect(const char*) {
    if (g_between_look_and_connect) g_between_look_and_connect();
}

int NoGroupMembers(uint32_t, uint32_t*, int) { return 0; }

// The queues' folder given to a front-end's user (01770), its group holding a member that the
// accounts do not list (one added after the start): the member may bind the reply queue's name
// whenever it is free. A writer of the service sends only to a socket that it saw under the
// name before its connect and finds there after it: when the member's socket took the name in
// between (the name was free at the look, or the front-end ended meanwhile), the writer finds
// no reader (ZV_ENOENT) and the member's socket gets nothing; the front-end's socket there
// throughout gets the message, also when its mode, its group or its links changed in between
// (the same socket). Also where the system refuses openat2.
TEST_F(SharedQueues, AWriterSendsOnlyToTheSocketItSawUnderTheNameBeforeAndAfterItsConnect) {
    enum class Touch { kNone, kChmod, kChown, kLink };
    struct Case {
        const char* name;
        bool front_end_at_look;   // the front-end's reader holds the name at the look
        bool member_between;      // the front-end ends and the member binds before the connect
        Touch touch;              // what happens to the front-end's socket in between
        int32_t rc;
    } cases[] = {
        {"the name free at the look, the member's socket by the connect", false, true,
         Touch::kNone, ZV_ENOENT},
        {"the front-end's socket at the look, the member's by the connect", true, true,
         Touch::kNone, ZV_ENOENT},
        {"the front-end's socket throughout", true, false, Touch::kNone, ZV_OK},
        {"the front-end's socket throughout, its mode set again", true, false, Touch::kChmod,
         ZV_OK},
        {"the front-end's socket throughout, its group changed", true, false, Touch::kChown,
         ZV_OK},
        {"the front-end's socket throughout, a second name given to it", true, false,
         Touch::kLink, ZV_OK},
    };
    constexpr const char* kReplies = "Korvo/queues/pdvrd.7d";
    const std::string reply = folder + "/pdvrd.7d";
    ASSERT_EQ(chown(folder.c_str(), zvtest::free_id(7, 60000), group), 0);
    ZV_MsgQueueGroupMembersForTest(NoGroupMembers);
    ZV_MsgQueueBeforeConnectForTest(BetweenLookAndConnect);
    for (const bool sem_openat2 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sem_openat2 ? ", without openat2" : ""));
            const int rc = zvtest::run_in_child([&] {
                if (sem_openat2 && !zvtest::RecusaOpenat2()) return 100;
                QueueGuard front_end;
                if (c.front_end_at_look &&
                    ZV_MsgQueueCreate(&front_end.q, kReplies, 0x41) != ZV_OK)
                    return 101;
                std::unique_ptr<queuetest::MemberSocket> member;
                g_between_look_and_connect = [&] {
                    if (c.touch == Touch::kChmod) chmod(reply.c_str(), 0660);
                    if (c.touch == Touch::kChown) lchown(reply.c_str(), static_cast<uid_t>(-1), 0);
                    if (c.touch == Touch::kLink) link(reply.c_str(), (reply + ".kept").c_str());
                    if (!c.member_between) return;
                    front_end.Close();
                    member = std::make_unique<queuetest::MemberSocket>(group, reply, false);
                };
                QueueGuard writer;
                const int32_t opened = ZV_MsgQueueOpen(&writer.q, kReplies, 0x41);
                if (member && member->Ready() != 0) return 102;
                if (opened != c.rc) return 1;
                if (opened == ZV_OK) {
                    if (ZV_MsgQueueWrite(writer.q, "resposta", 8) != ZV_OK) return 2;
                    if (ReadOne(front_end.q).bytes != "resposta") return 3;
                }
                if (member && member->Received() != 0) return 4;
                unlink((reply + ".kept").c_str());
                return 0;
            });
            EXPECT_EQ(rc, 0) << "1: the open's result; 2, 3: the front-end's message; 4: the "
                                "member's socket got a message; 100 and up: a step of the test";
        }
    }
    ZV_MsgQueueBeforeConnectForTest(nullptr);
}

// A member that binds the request queue's name before the module starts no longer keeps the
// module from starting: the reader takes the name back and says so.
TEST_F(SharedQueues, ANameAMemberHeldBeforeTheStartIsTakenBack) {
    zvtest::MemberProcess impostor(group, [&] { return BindDatagram(path) >= 0 ? 0 : 1; });
    ASSERT_EQ(impostor.Ready(), 0);
    QueueGuard reader, writer;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    EXPECT_TRUE(AnyMessageHas(std::to_string(zvtest::kMemberUid)));
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "pedido", 6), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "pedido");
}

// The name of a running reader is taken: a member's socket is put in its place (by a test step,
// since a member cannot remove the reader's socket). The reader finds it at its next check,
// records it and binds again, and the next request reaches it. Nothing here waits for a time:
// the test waits for the reader's socket to be back under the name.
TEST_F(SharedQueues, AReaderWhoseNameWasTakenRecordsItAndBindsAgain) {
    ZV_MsgQueueNameCheckForTest(20);
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    WidenFolder();
    const std::string planted = folder + "/impostor";
    zvtest::MemberProcess impostor(group, [&] { return BindDatagram(planted) >= 0 ? 0 : 1; });
    ASSERT_EQ(impostor.Ready(), 0);
    queuetest::ReadResult got{};
    std::thread blocked([&] { got = ReadOne(reader.q); });
    ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0);
    // A safety net against a hang only; the reader normally answers within a few checks.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    bool back = false;
    while (!back && std::chrono::steady_clock::now() < give_up) {
        struct stat info{};
        back = lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == 0;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!back) {
        ZV_MsgQueueWakeup(reader.q);
        blocked.join();
        FAIL() << "the reader never bound again";
    }
    QueueGuard writer;
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "depois", 6), ZV_OK);
    blocked.join();
    EXPECT_EQ(got.rc, ZV_OK);
    EXPECT_EQ(got.bytes, "depois");
    EXPECT_TRUE(AnyMessageHas("tomado pelo " + zvtest::usuario_texto()));
}

// A member made a folder, with a file in it, under the name of the PDV's reply queue while it
// was free: nobody but root could remove it. The reader sets it aside in the queue folder, says
// so, and binds its queue.
TEST_F(SharedQueues, AFolderAMemberPlantedUnderTheNameIsSetAside) {
    const std::string reply = folder + "/pdvrd.7d";
    ASSERT_EQ(zvtest::run_as_member(group, [&] {
                  return mkdir(reply.c_str(), 0700) == 0 && mkdir((reply + "/x").c_str(), 0700) == 0
                             ? 0
                             : 1;
              }),
              0);
    QueueGuard reader, writer;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, "Korvo/queues/pdvrd.7d", 0x41), ZV_OK);
    EXPECT_TRUE(S_ISSOCK(ModeOf(reply)));
    int aside = 0;
    for (const auto& name : zvtest::names_in(folder))
        aside += name.rfind("pdvrd.7d.recusada.", 0) == 0 && S_ISDIR(ModeOf(folder + "/" + name));
    EXPECT_EQ(aside, 1);
    EXPECT_TRUE(AnyMessageHas("estava tomada pelo " + zvtest::usuario_texto() + "; posta de lado em"));
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "Korvo/queues/pdvrd.7d", 0x41), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "resposta", 8), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "resposta");
}

// A member that made every "<name>.recusada.<seconds>" of the next minute and then makes the
// name of the PDV's reply queue again the moment it is free (a folder, a socket of its own):
// the reader still binds its queue at each of several starts, in its bounded tries, and the
// message file names the member whose entry it set aside.
TEST_F(SharedQueues, AMemberRemakingTheNameAfterEachMoveStillLosesIt) {
    const std::string reply = folder + "/pdvrd.7d";
    const auto premade = [&] { return zvtest::make_clock_aside_names(reply); };
    struct Case {
        const char* name;
        void (*remake)(const std::string& path);
    } cases[] = {
        {"folder", [](const std::string& path) { mkdir(path.c_str(), 0700); }},
        {"socket",
         [](const std::string& path) {
             const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
             const sockaddr_un address = queuetest::Address(path);
             bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
             close(fd);   // the socket file stays under the name
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::Messages().clear();
        zvtest::MemberLoop member(group, premade, [&] { c.remake(reply); });
        ASSERT_EQ(member.Ready(), 0);
        // The first start meets the member's entry under the name, however slowly the member's
        // loop runs beside it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        struct stat held {};
        while (!(lstat(reply.c_str(), &held) == 0 && held.st_uid == zvtest::kMemberUid) &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::yield();
        ASSERT_EQ(held.st_uid, zvtest::kMemberUid);
        for (int start = 0; start < 5; ++start) {
            SCOPED_TRACE(start);
            QueueGuard reader, writer;
            ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, "Korvo/queues/pdvrd.7d", 0x41), ZV_OK);
            WidenFolder();
            struct stat info{};
            ASSERT_EQ(lstat(reply.c_str(), &info), 0);
            EXPECT_TRUE(S_ISSOCK(info.st_mode));
            EXPECT_EQ(info.st_uid, 0u);
            ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "Korvo/queues/pdvrd.7d", 0x41), ZV_OK);
            ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "resposta", 8), ZV_OK);
            EXPECT_EQ(ReadOne(reader.q).bytes, "resposta");
        }
        member.Stop();
        EXPECT_TRUE(AnyMessageHas("/pdvrd.7d estava tomada pelo " + zvtest::usuario_texto() + "; posta de lado em "));
        EXPECT_TRUE(AnyMessageHas("/pdvrd.7d.recusada."));
        // What the member left is no reader: the next start of this case binds again.
        for (const auto& name : zvtest::names_in(folder))
            if (name != "pdvrd.7d" && name != "pdvwr.7d")
                zvtest::remove_tree(folder + "/" + name);
        unlink(reply.c_str());
        rmdir(reply.c_str());
    }
}

// Every member of the group can write to a queue's socket (its folder is the group's): the
// reader takes a message only from root, the service, its own user, the front-end's user the
// installation named (the owner of the queue folder) and the users of a group the caller named,
// by the kernel's credentials of each datagram. A refused message is dropped before it joins any
// other and its read says whose it was; the next message of a sender the reader takes comes
// whole. Each sender is a forked child that drops to the member's uid.
// The accounts a reader looks up in these tests: whether the member's account lists the named
// group (no account of the test machine is changed).
const gid_t kNamedGroup = zvtest::free_id(1);
std::atomic<bool> g_member_listed{false};
int MemberAccountLists(uint32_t uid, uint32_t gid) {
    return uid == zvtest::kMemberUid && gid == kNamedGroup && g_member_listed.load();
}

TEST_F(SharedQueues, AReaderTakesMessagesOnlyFromTheUsersItNames) {
    struct Case {
        const char* name;
        gid_t sender_gid;           // the member's group (its only one besides the root's)
        bool accept_group;          // the reader names kNamedGroup
        bool account_lists;         // the member's account lists kNamedGroup
        bool folder_of_member;      // the installation gave the member the queue folder
        bool taken;
    } cases[] = {
        {"a member of the root's group only", 0, false, false, false, false},
        {"a member, the reader naming another group", 0, true, false, false, false},
        {"a member whose account lists the group the reader names", 0, true, true, false, true},
        // A process started while its user was in the group keeps it after the user left.
        {"a member running with the group its account no longer lists", kNamedGroup, true, false,
         false, false},
        {"the front-end's user the installation named", 0, false, false, true, true},
    };
    ZV_MsgQueueAccountCheckForTest(0, MemberAccountLists);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwtest::Messages().clear();
        g_member_listed = c.account_lists;
        if (c.folder_of_member) {
            ASSERT_EQ(chown(folder.c_str(), zvtest::kMemberUid, group), 0);
        }
        QueueGuard reader;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
        WidenFolder();
        if (c.accept_group) {
            ASSERT_EQ(ZV_MsgQueueAcceptGroup(reader.q, kNamedGroup), ZV_OK);
        }
        const gid_t sender_group = c.sender_gid != 0 ? c.sender_gid : group;
        // A long message (its first chunks continue it) and a short one from the member.
        const std::string long_message = Pattern(40000, 7);
        EXPECT_EQ(zvtest::run_in_child([&] {
                      const gid_t groups[] = {group, sender_group};
                      if (setgroups(2, groups) != 0 ||
                          setresgid(sender_group, sender_group, sender_group) != 0 ||
                          setresuid(zvtest::kMemberUid, zvtest::kMemberUid,
                                    zvtest::kMemberUid) != 0)
                          return 100;
                      QueueGuard writer;
                      if (ZV_MsgQueueOpen(&writer.q, kRequests, 0x41) != ZV_OK) return 1;
                      if (ZV_MsgQueueWrite(writer.q, long_message.data(),
                                           static_cast<uint32_t>(long_message.size())) != ZV_OK)
                          return 2;
                      return ZV_MsgQueueWrite(writer.q, "do membro", 9) == ZV_OK ? 0 : 3;
                  }),
                  0);
        QueueGuard writer;
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "do servico", 10), ZV_OK);
        if (c.taken) {
            EXPECT_EQ(ReadOne(reader.q).bytes, long_message);
            EXPECT_EQ(ReadOne(reader.q).bytes, "do membro");
        } else {
            // Three chunks of the long message and the short one: each refused.
            for (int chunk = 0; chunk < 4; ++chunk) {
                EXPECT_EQ(ReadOne(reader.q).rc, ZV_EPERM);
                uint32_t uid = 0;
                ASSERT_EQ(ZV_MsgQueueRefusedSender(reader.q, &uid), ZV_OK);
                EXPECT_EQ(uid, zvtest::kMemberUid);
            }
        }
        EXPECT_EQ(ReadOne(reader.q).bytes, "do servico");
        if (c.folder_of_member) {
            ASSERT_EQ(chown(folder.c_str(), 0, group), 0);
        }
    }
}

// A user of the group the reader names is taken out of it while its front-end runs and goes on
// sending: its messages are refused once the reader looks the account up again (an interval the
// test shortens), without a restart.
TEST_F(SharedQueues, AUserTakenOutOfTheGroupIsRefusedWithoutARestart) {
    EXPECT_LE(ZV_MSGQUEUE_ACCOUNT_CHECK_MS, 60000) << "a removal takes effect within a minute";
    ZV_MsgQueueAccountCheckForTest(20, MemberAccountLists);
    g_member_listed = true;
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    WidenFolder();
    ASSERT_EQ(ZV_MsgQueueAcceptGroup(reader.q, kNamedGroup), ZV_OK);
    static ZV_MsgQueue* sending = nullptr;   // the member's writer, in the member's process
    zvtest::MemberLoop member(
        group,
        [&] {
            if (ZV_MsgQueueOpen(&sending, kRequests, 0x41) != ZV_OK) return 1;
            return ZV_MsgQueueWrite(sending, "antes", 5) == ZV_OK ? 0 : 2;
        },
        [] {
            ZV_MsgQueueWrite(sending, "depois", 6);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    ASSERT_EQ(member.Ready(), 0);
    EXPECT_EQ(ReadOne(reader.q).bytes, "antes");
    g_member_listed = false;
    // Taken while the reader still holds the look-up's answer, then refused. A safety net against
    // a reader that never looks again only: the member sends all the while.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    queuetest::ReadResult got{};
    do got = ReadOne(reader.q);
    while (got.rc == ZV_OK && got.bytes == "depois" && std::chrono::steady_clock::now() < give_up);
    member.Stop();
    EXPECT_EQ(got.rc, ZV_EPERM) << "the member was still taken";
    uint32_t uid = 0;
    ASSERT_EQ(ZV_MsgQueueRefusedSender(reader.q, &uid), ZV_OK);
    EXPECT_EQ(uid, zvtest::kMemberUid);
}

// The group a reader asks its source for (ZV_MsgQueueAcceptGroupFrom) follows the installation's
// file as it stands at each check: a group given after the queue was made takes the member's next
// message without a new queue; a group that names another (the account's earlier answer is of
// the group it asked about) or none refuses it again. The member's account lists kNamedGroup
// only; its reader keeps the account's answer the default interval.
std::atomic<uint32_t> g_source_group{static_cast<uint32_t>(-1)};
int32_t GroupSource(uint32_t* gid) {
    const uint32_t given = g_source_group.load();
    if (given == static_cast<uint32_t>(-1)) return ZV_ENOENT;
    *gid = given;
    return ZV_OK;
}

TEST_F(SharedQueues, AGroupGivenAfterTheQueueIsMadeTakesTheMembersNextMessage) {
    ZV_MsgQueueAccountCheckForTest(0, MemberAccountLists);
    g_member_listed = true;
    g_source_group = static_cast<uint32_t>(-1);
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    WidenFolder();
    ASSERT_EQ(ZV_MsgQueueAcceptGroupFrom(reader.q, GroupSource), ZV_OK);
    EXPECT_EQ(ZV_MsgQueueAcceptGroupFrom(reader.q, nullptr), ZV_EINVAL);
    struct Step {
        const char* name;
        uint32_t group;   // what the source gives from this step on (-1: none)
        bool taken;
    };
    const Step steps[] = {
        {"no group yet", static_cast<uint32_t>(-1), false},
        {"the group given", kNamedGroup, true},
        {"another group given", kNamedGroup + 1, false},
        {"the group again", kNamedGroup, true},
        {"the group taken away", static_cast<uint32_t>(-1), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        g_source_group = step.group;
        const std::string text = step.name;
        ASSERT_EQ(zvtest::run_as_member(group, [&] {
                      QueueGuard writer;
                      if (ZV_MsgQueueOpen(&writer.q, kRequests, 0x41) != ZV_OK) return 1;
                      const auto length = static_cast<uint32_t>(text.size());
                      return ZV_MsgQueueWrite(writer.q, text.data(), length) == ZV_OK ? 0 : 2;
                  }),
                  0);
        const queuetest::ReadResult got = ReadOne(reader.q);
        if (step.taken) {
            EXPECT_EQ(got.rc, ZV_OK);
            EXPECT_EQ(got.bytes, step.name);
        } else {
            EXPECT_EQ(got.rc, ZV_EPERM);
        }
    }
}

// Waits for fn's result in a thread of its own; false when none came within the (generous)
// safety net against a hang, which a reader or a close held by a member's descriptor meets
// (its linger lasts an hour). The thread is joined once release() has let the member go.
template <typename T>
struct Awaited {
    std::future<T> result;
    std::thread thread;
    template <typename Fn>
    explicit Awaited(Fn fn) {
        auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
        result = task->get_future();
        thread = std::thread([task] { (*task)(); });
    }
    bool Came() { return result.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }
    ~Awaited() {
        if (thread.joinable()) thread.join();
    }
};

// Reads until the service's message comes (a member's chunk may come first, taken or refused).
queuetest::ReadResult ReadTheServices(ZV_MsgQueue* q, const std::string& message) {
    queuetest::ReadResult got{};
    do got = ReadOne(q);
    while (got.bytes != message &&
           (got.rc == ZV_OK || got.rc == ZV_EPERM || got.rc == ZV_EBADMSG));
    return got;
}

// A member passes a lingering connection (its last close waits out the linger) to the request
// queue's reader: alone, as the last of the 253 descriptors one message can carry, or nested in
// a passed unix socket. With the queue's folder as a reader makes it (its maker's alone) the
// member cannot even reach the socket, on either kind of kernel: its send fails (EACCES) for a
// mailslot and a pipe alike. Where an installation gave the folder to a wider group, a kernel
// that lets a socket refuse descriptors refuses them at the member's send (EPERM); an older
// kernel lets them through, and the reader hands them to its closer unused: no release of them
// holds a read or the reader's close, also with the member's datagram still queued at the close.
// Either way the next message of the service is read as usual.
TEST_F(SharedQueues, AMembersPassedDescriptorNeverReachesTheReader) {
    using zvtest::Passing;
    struct Case {
        const char* name;
        bool kernel_refuses;   // the reader's socket refuses descriptors
        Passing how;
        bool folder_open;      // the queues' folder given to the root's group
        bool pipe;
        bool close_unread;     // the reader is closed with the member's datagram queued
    } cases[] = {
        {"a kernel that refuses descriptors, the folder open", true, Passing::kAlone, true, false,
         false},
        {"a kernel that refuses descriptors, the folder open, nested", true, Passing::kNested,
         true, false, false},
        {"a kernel that refuses descriptors, the reader's folder", true, Passing::kNested, false,
         false, false},
        {"an older kernel, alone", false, Passing::kAlone, false, false, false},
        {"an older kernel, the 253rd", false, Passing::kLastOfMany, false, false, false},
        {"an older kernel, nested", false, Passing::kNested, false, false, false},
        {"an older kernel, a pipe's client, nested", false, Passing::kNested, false, true, false},
        {"an older kernel, the folder open, the 253rd", false, Passing::kLastOfMany, true, false,
         false},
        {"an older kernel, the folder open, nested", false, Passing::kNested, true, false, false},
        {"an older kernel, the folder open, a pipe's client, nested", false, Passing::kNested,
         true, true, false},
        {"an older kernel, the folder open, nested, closed unread", false, Passing::kNested, true,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!zvtest::KernelCaseRuns(c.kernel_refuses)) continue;
        ZV_MsgQueueRefuseRightsForTest(c.kernel_refuses);
        const char* name = c.pipe ? "Korvo/pipes/test" : kRequests;
        const uint32_t flags = c.pipe ? 0 : 0x41;
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, name, flags), ZV_OK);
        // Widened while the reader runs (its creation gave the folder its mode back).
        ASSERT_EQ(chmod(folder.c_str(), c.folder_open ? 01770 : 0700), 0);
        const zvtest::Target target{c.pipe ? root.path() + "/pipe/pranoxa:Korvo:pipes:test" : path,
                                    false, c.pipe};
        if (c.pipe && c.folder_open) {
            const std::string pipes = root.path() + "/pipe";
            ASSERT_EQ(chown(pipes.c_str(), static_cast<uid_t>(-1), group), 0);
            ASSERT_EQ(chmod(pipes.c_str(), 01770), 0);
        }
        int peer = -1;
        // Through an open folder on an older kernel the member's send goes out: its own copies
        // closed, the reader's release of what it passed is the last.
        const int sent = c.folder_open && !c.kernel_refuses ? 1 : 0;
        zvtest::MemberProcess member(group, [&] {
            if (sent == 0) return zvtest::SendLingeringSocketTo(target, &peer, c.how);
            std::vector<int> peers;
            return zvtest::PassLingeringAndLetGo(target, 1,
                                                 c.how == Passing::kLastOfMany ? 253 : 1,
                                                 c.how == Passing::kNested, &peers);
        });
        EXPECT_EQ(member.Ready(), sent) << "refused (0), went out (1), or the step that failed";
        if (c.close_unread) {
            Awaited<int> closed([&] {
                reader.Close();
                return 0;
            });
            const bool ended = closed.Came();
            member.Stop();
            ASSERT_TRUE(ended) << "the reader's close was held by the member's descriptor";
            continue;
        }
        Awaited<queuetest::ReadResult> read([&] { return ReadTheServices(reader.q, "pedido"); });
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, name, flags), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "pedido", 6), ZV_OK);
        const bool answered = read.Came();
        // Letting go of the member ends any wait on its connection.
        member.Stop();
        ASSERT_TRUE(answered) << "the reader was held by the member's descriptor";
        const auto got = read.result.get();
        EXPECT_EQ(got.rc, ZV_OK);
        EXPECT_EQ(got.bytes, "pedido");
    }
}

// Members flood the request queue through a folder an installation gave to the root's group,
// each from a process of its own, one with datagrams of 252 pipe ends and a lingering
// connection, one with datagrams of 253 unix sockets each holding a lingering connection of its
// own, while the service sends a request after each of their datagrams. The members are senders
// the reader takes (a group it names) or not. The kernel lets the socket refuse descriptors:
// every datagram is refused at its send, none reaches the reader's table (it never grows by a
// datagram's worth), this process's own opens never fail and every request is read, in order.
// (Where the kernel cannot refuse them, no member reaches the socket: the test above.) Every
// wait has a deadline: a reader held by the flood fails the test instead of hanging it. The
// figures of the flood go to standard output.
TEST_F(SharedQueues, AFloodOfPassedDescriptorsNeverFillsTheReadersTable) {
    struct Case {
        const char* name;
        bool kernel_refuses;
        bool member_taken;
        bool unused;
    } cases[] = {
        {"a kernel that refuses descriptors, a sender the reader takes", true, true, false},
        {"a kernel that refuses descriptors, a refused sender", true, false, false},
    };
    constexpr int kFlood = 48;
    constexpr int kNested = 8;
    queuetest::FileLimit limit(4096);
    ASSERT_EQ(limit.Limit(), 4096u) << "the hard limit is below 4096";
    ZV_MsgQueueAccountCheckForTest(0, MemberAccountLists);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!zvtest::KernelCaseRuns(c.kernel_refuses)) continue;
        ZV_MsgQueueRefuseRightsForTest(c.kernel_refuses);
        g_member_listed = c.member_taken;
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
        WidenFolder();
        ASSERT_EQ(ZV_MsgQueueAcceptGroup(reader.q, kNamedGroup), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
        queuetest::FloodingMember member(group, path, kFlood);
        queuetest::FloodingMember nested(group, path, kNested, queuetest::Flood::kNestedSockets);
        // A datagram's worth of passed descriptors would show in the table.
        const int ceiling = queuetest::OpenDescriptors() + 64;
        queuetest::TableWatch watch;
        std::atomic<int> own_failures{0};
        Awaited<std::vector<std::string>> read([&] {
            std::vector<std::string> requests;
            while (requests.size() < static_cast<size_t>(kFlood)) {
                const queuetest::ReadResult got = ReadOne(reader.q);
                if (got.rc == ZV_OK && got.bytes.rfind("pedido ", 0) == 0)
                    requests.push_back(got.bytes);
                else if (got.rc != ZV_OK && got.rc != ZV_EPERM && got.rc != ZV_EBADMSG)
                    break;
                // The reading thread's own open, between reads.
                const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (file < 0) {
                    ++own_failures;
                } else {
                    close(file);
                }
            }
            return requests;
        });
        // Whatever fails, the members go before the reader is joined (letting them go ends any
        // wait on their connections), and a reader still waiting for requests is woken.
        struct StopsFirst {
            queuetest::FloodingMember& member;
            queuetest::FloodingMember& nested;
            ZV_MsgQueue* reader;
            ~StopsFirst() {
                nested.Stop();
                member.Stop();
                ZV_MsgQueueWakeup(reader);
            }
        } stops_first{member, nested, reader.q};
        const auto started = std::chrono::steady_clock::now();
        member.Go();
        nested.Go();
        // A request of the service after each datagram of the members; the rest once the
        // floods are over. A write the full queue held past its time-out is sent again, as a
        // PDV does (a minute of tries at most: a reader held by the flood takes none).
        std::vector<std::string> sent;
        int32_t written = ZV_OK;
        for (int i = 0; i < kFlood && written == ZV_OK; ++i) {
            member.Progress();
            nested.Progress();
            const std::string request = "pedido " + std::to_string(i);
            int tries = 0;
            while ((written = ZV_MsgQueueWrite(writer.q, request.data(),
                                               static_cast<uint32_t>(request.size()))) ==
                       ZV_ETIMEDOUT &&
                   ++tries < 60) {
            }
            if (written == ZV_OK) sent.push_back(request);
        }
        EXPECT_EQ(written, ZV_OK) << "the reader took no request";
        const bool answered = written == ZV_OK && read.Came();
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const int flood = member.Ready();
        const int flood_nested = nested.Ready();
        watch.Stop();
        // Letting go of the members ends any wait on their connections.
        nested.Stop();
        member.Stop();
        ASSERT_TRUE(answered) << "the reader was held by the flood";
        EXPECT_EQ(flood, c.kernel_refuses ? 0 : 1) << "refused (0), went out (1), or the step";
        EXPECT_EQ(flood_nested, c.kernel_refuses ? 0 : 1) << "refused (0), went out (1), or the step";
        EXPECT_EQ(read.result.get(), sent);
        EXPECT_LE(watch.Most(), ceiling) << "passed descriptors reached the reader's table";
        EXPECT_FALSE(watch.OpenFailed()) << "an open of the process failed";
        EXPECT_EQ(own_failures.load(), 0) << "an open of the reading thread failed";
        const double seconds = std::chrono::duration<double>(elapsed).count();
        std::printf("flood (%s): %d + %d datagrams of 253 descriptors in %.3f s; at most %d "
                    "descriptors open\n",
                    c.name, kFlood, kNested, seconds, watch.Most());
    }
}

// Writes message on writer, opening the queue again while its reader's socket is renewed (a
// writer connected to a socket that went gets ZV_ECONNREFUSED, as after a reader's restart, and
// ZV_ENOENT while no socket is under the name), for at most a minute.
int32_t WriteOpeningAgain(QueueGuard* writer, const char* name, const std::string& message) {
    int32_t rc = ZV_ENOENT;
    for (int tries = 0; tries < 6000; ++tries) {
        if (writer->q == nullptr && (rc = ZV_MsgQueueOpen(&writer->q, name, 0x41)) != ZV_OK) {
            usleep(10000);
            continue;
        }
        rc = ZV_MsgQueueWrite(writer->q, message.data(), static_cast<uint32_t>(message.size()));
        if (rc == ZV_OK || rc == ZV_EPIPE) return rc;
        ZV_MsgQueueClose(writer->q);
        writer->q = nullptr;
    }
    return rc;
}

// The thread ids of FUSE requests that belong to this process (a held request's thread waits,
// so it is alive while the server holds it).
std::vector<pid_t> RequestsHere(const std::vector<zvtest::FuseHolder::Held>& requests) {
    std::vector<pid_t> here;
    for (const auto& h : requests) {
        if (h.thread == 0) continue;
        const std::string task = "/proc/" + std::to_string(getpid()) + "/task/" +
                                 std::to_string(h.thread);
        if (access(task.c_str(), F_OK) == 0) here.push_back(h.thread);
    }
    return here;
}

// On a kernel that cannot refuse passed descriptors (the refusal taken away), a member tries to
// pass the request queue a file of a FUSE server of its choosing: one whose server holds every
// FLUSH (any close(2) of it waits in state D, which no signal ends), or one the member took a
// flock on, whose server holds every later lock request. The queue's folder is its reader's
// alone: the member's send fails, and no thread of the reader's process makes any request of
// that server. Requests before and after are read; the stop answers, a later send fails at its
// send, the reads end once what was taken is read; the close ends; a new reader takes the name
// and reads.
TEST_F(SharedQueues, APassedFuseFileHoldsNoReadNorTheStopNorTheNextReader) {
    using Holds = zvtest::FuseHolder::Holds;
    const struct {
        const char* name;
        Holds holds;
        bool lock;
    } cases[] = {
        {"a file whose server holds FLUSH", Holds::kFlush, false},
        {"a file the sender locked, whose server holds lock requests", Holds::kLocks, true},
    };
    ZV_MsgQueueRefuseRightsForTest(0);
    CloseFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<zvtest::FuseHolder::Held> held;
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
        std::unique_ptr<zvtest::MemberProcess> member;
        // Declared after the member: the server goes first, so that nothing stays waiting on it.
        zvtest::FuseHolder fuse(root.path(), c.holds);
        ASSERT_TRUE(fuse.Ready()) << "FUSE could not be mounted";
        ASSERT_EQ(WriteOpeningAgain(&writer, kRequests, "pedido 1"), ZV_OK);
        member = std::make_unique<zvtest::MemberProcess>(
            group, [&] { return zvtest::SendFuseFile(fuse.File(), path, c.lock); });
        EXPECT_EQ(member->Ready(), 33) << "the member's send went out (0) or another step failed";
        {
            Awaited<std::vector<std::string>> read([&] {
                std::vector<std::string> got;
                for (const char* expected : {"pedido 1", "pedido 2"}) {
                    const auto one = ReadTheServices(reader.q, expected);
                    if (one.rc != ZV_OK) break;
                    got.push_back(one.bytes);
                }
                return got;
            });
            EXPECT_EQ(WriteOpeningAgain(&writer, kRequests, "pedido 2"), ZV_OK);
            const bool came = read.Came();
            if (!came) ZV_MsgQueueWakeup(reader.q);
            ASSERT_TRUE(came) << "the reader was held";
            EXPECT_EQ(read.result.get(), (std::vector<std::string>{"pedido 1", "pedido 2"}));
        }
        EXPECT_EQ(WriteOpeningAgain(&writer, kRequests, "pedido 3"), ZV_OK);
        ASSERT_EQ(ZV_MsgQueueShutdown(reader.q, 100), ZV_OK);
        EXPECT_EQ(ZV_MsgQueueWrite(writer.q, "tarde", 5), ZV_EPIPE);
        std::vector<std::string> drained;
        for (;;) {
            std::string buffer(65536, '\0');
            uint32_t length = 0;
            const int32_t rc = ZV_MsgQueueReadNow(reader.q, buffer.data(), 65536, &length);
            if (rc == ZV_ESHUTDOWN) break;
            if (rc == ZV_OK) drained.push_back(buffer.substr(0, length));
            ASSERT_TRUE(rc == ZV_OK || rc == ZV_EPERM || rc == ZV_EBADMSG) << rc;
        }
        EXPECT_EQ(drained, std::vector<std::string>{"pedido 3"});
        ZV_MsgQueueClose(reader.q);
        reader.q = nullptr;
        ZV_MsgQueueClose(writer.q);
        writer.q = nullptr;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK)
            << "the next reader could not take the name";
        EXPECT_EQ(WriteOpeningAgain(&writer, kRequests, "pedido 4"), ZV_OK);
        EXPECT_EQ(ReadTheServices(reader.q, "pedido 4").bytes, "pedido 4");
        for (const auto& h : fuse.AllRequests()) held.push_back(h);
        EXPECT_TRUE(RequestsHere(held).empty()) << "a thread of the reader met the FUSE server";
    }
}

// A writer's autobound name is in /proc/net/unix for anyone to send to, and a writer whose reader
// went (a PDV front-end's restart) is connected to nobody after its next write fails. A member
// drops a lingering socket into every such name of this process: each writer's read side is shut
// from the start (and it refuses descriptors where the kernel can), so the drop is refused and
// the writer's close, which follows such a failure, ends at once, on either kind of kernel.
TEST_F(SharedQueues, AMembersDescriptorNeverReachesAWriter) {
    for (const bool kernel_refuses : {true, false}) {
        SCOPED_TRACE(kernel_refuses ? "a kernel that refuses descriptors" : "an older kernel");
        if (!zvtest::KernelCaseRuns(kernel_refuses)) continue;
        ZV_MsgQueueRefuseRightsForTest(kernel_refuses);
        QueueGuard reader, writer;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
        WidenFolder();
        ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
        reader.Close();
        EXPECT_NE(ZV_MsgQueueWrite(writer.q, "resposta", 8), ZV_OK);
        const std::vector<std::string> names = zvtest::OwnAbstractNames();
        ASSERT_FALSE(names.empty()) << "the writer has an autobound name";
        int peer = -1;
        zvtest::MemberProcess member(
            group, [&] { return zvtest::SendLingeringSocketToEach(names, &peer); });
        EXPECT_EQ(member.Ready(), 0) << "a descriptor went out (1) or a step failed";
        ZV_MsgQueue* closing = writer.q;
        writer.q = nullptr;
        Awaited<int32_t> closed([closing] { return ZV_MsgQueueClose(closing); });
        const bool ended = closed.Came();
        member.Stop();
        ASSERT_TRUE(ended) << "the writer's close waited out the member's linger";
        EXPECT_EQ(closed.result.get(), ZV_OK);
    }
}

// Users the accounts list in a group, for the check of the queue folder's group: the member
// and the service's own user (root here) in the root's group.
gid_t g_listed_group = static_cast<gid_t>(-1);
int ListedMembers(uint32_t gid, uint32_t* uids, int max) {
    if (gid != g_listed_group || max < 2) return 0;
    uids[0] = 0;
    uids[1] = zvtest::kMemberUid;
    return 2;
}

// On every kernel, the reader names the queue folder's group and the users it lists beyond
// root, the service, its own user and the named front-end's, when that group may pass the
// folder; a group the reader takes messages of (ZV_MsgQueueAcceptGroup) is no excuse: its users
// still reach the socket. A folder of its owner alone names none.
TEST_F(SharedQueues, AReaderNamesWhoElseTheQueueFoldersGroupLists) {
    struct Case {
        const char* name;
        bool kernel_refuses;
        bool member_taken;
        bool folder_open;
        int32_t rc;
    } cases[] = {
        {"a kernel that refuses descriptors", true, false, true, ZV_EACCES},
        {"an older kernel, the member outside the taken group", false, false, true, ZV_EACCES},
        {"an older kernel, the member of the taken group", false, true, true, ZV_EACCES},
        {"a kernel that refuses descriptors, the reader's folder", true, false, false, ZV_OK},
        {"an older kernel, the reader's folder", false, false, false, ZV_OK},
    };
    g_listed_group = group;
    ZV_MsgQueueGroupMembersForTest(ListedMembers);
    ZV_MsgQueueAccountCheckForTest(0, MemberAccountLists);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!zvtest::KernelCaseRuns(c.kernel_refuses)) continue;
        ZV_MsgQueueRefuseRightsForTest(c.kernel_refuses);
        g_member_listed = c.member_taken;
        QueueGuard reader;
        ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
        // Widened while the reader runs (its creation gave the folder its mode back).
        ASSERT_EQ(chmod(folder.c_str(), c.folder_open ? 01770 : 0700), 0);
        ASSERT_EQ(ZV_MsgQueueAcceptGroup(reader.q, kNamedGroup), ZV_OK);
        uint32_t gid = 0;
        char who[256];
        EXPECT_EQ(ZV_MsgQueueFolderOutsiders(reader.q, &gid, who, sizeof who), c.rc);
        EXPECT_EQ(gid, group);
        EXPECT_EQ(who, c.rc == ZV_OK ? "" : zvtest::usuario_texto());
    }
}

// The queues' folder an earlier installation left (the PDV key's group, 01770) or one widened
// otherwise: a reader of the service gives it its mode back before its socket is there, says
// so once, and then no member reaches the socket, on either kernel's path: a member's passed
// lingering connection and its plain datagram fail at their send (EACCES), and the next request
// is read at once. A second reader finds nothing to say.
TEST_F(SharedQueues, AReaderGivesTheServicesQueueFolderItsModeBackBeforeAMemberReachesIt) {
    struct Case {
        const char* name;
        mode_t left;
        bool kernel_refuses;
    } cases[] = {
        {"an earlier installation's 01770, an older kernel", 01770, false},
        {"an earlier installation's 01770, a kernel that refuses descriptors", 01770, true},
        {"the group may pass and write, not sticky", 0770, false},
        {"the group and others may pass", 0711, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!zvtest::KernelCaseRuns(c.kernel_refuses)) continue;
        ZV_MsgQueueRefuseRightsForTest(c.kernel_refuses);
        ASSERT_EQ(chmod(folder.c_str(), c.left), 0);
        fwtest::Messages().clear();
        {
            QueueGuard reader;
            ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
            EXPECT_EQ(ModeOf(folder) & 07777, 0700u);
            size_t told = 0;
            for (const auto& m : fwtest::Messages())
                told += m.find("modo corrigido para 0700") != std::string::npos;
            EXPECT_EQ(told, 1u);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.left));
            EXPECT_TRUE(AnyMessageHas(std::string("tinha o modo ") + mode)) << mode;
            int peer = -1;
            zvtest::MemberProcess member(group, [&] {
                int error = 0;
                const int rc = zvtest::SendLingeringSocketTo(zvtest::Target{path}, &peer,
                                                             zvtest::Passing::kNested, &error);
                if (rc != 0) return rc;
                if (error != EACCES) return 2;
                const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const sockaddr_un to = queuetest::Address(path);
                if (sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
                    return 3;
                return errno == EACCES ? 0 : 4;
            });
            EXPECT_EQ(member.Ready(), 0) << "1: the passed connection went out; 3: the datagram";
            QueueGuard writer;
            ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
            ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "pedido", 6), ZV_OK);
            EXPECT_EQ(ReadOne(reader.q).bytes, "pedido");
            member.Stop();
        }
        fwtest::Messages().clear();
        QueueGuard again;
        ASSERT_EQ(ZV_MsgQueueCreate(&again.q, kRequests, 0x41), ZV_OK);
        EXPECT_FALSE(AnyMessageHas("modo corrigido")) << "a second reader has nothing to say";
    }
}

// While an earlier installation let the key group write the queues' folder (01770), a member
// made folders there and mounted on them file systems whose servers never answer (a server run
// as root with allow_other stands in for a member's mount): one named like the request queue's
// private names, and, in a second case, one under the queue's own name. The reader that takes
// the folder back looks at every name there beneath the folder's descriptor only: it asks no
// server anything and ends at once; past the private name's mount it binds and reads, and a
// mount under the queue's own name is refused at once, naming it and the command that clears it
// (and the look for its holder answers the same, asking nothing).
TEST_F(SharedQueues, AMembersMountInTheFolderTheReaderTakesBackIsNeverAskedAnything) {
    const std::string last = path.substr(path.rfind('/') + 1);
    const std::string inicio = folder + "/" + zvtest::inicio_nome_privado(last);
    const std::string privada = inicio + "AbCdEfGhIjKlMnOp";
    const std::string outra = inicio + "QrStUvWxYz012345";
    for (const bool on_the_name : {false, true}) {
        SCOPED_TRACE(on_the_name ? "a mount under the queue's name" : "two private names' mounts");
        const std::string segunda = on_the_name ? path : outra;
        WidenFolder();
        fwtest::Messages().clear();
        ASSERT_EQ(zvtest::run_as_member(group, [&] {
                      return mkdir(privada.c_str(), 0755) == 0 && mkdir(segunda.c_str(), 0755) == 0
                                 ? 0
                                 : 1;
                  }),
                  0);
        zvtest::FuseHolder a = zvtest::FuseHolder::At(privada, zvtest::FuseHolder::Holds::kEverything);
        zvtest::FuseHolder b = zvtest::FuseHolder::At(segunda, zvtest::FuseHolder::Holds::kEverything);
        ASSERT_TRUE(a.Ready() && b.Ready()) << "FUSE could not be mounted";
        QueueGuard reader;
        int32_t rc = -1;
        int32_t owner_rc = -1;
        uint32_t owner = 0;
        const zvtest::FuseWatch watch = zvtest::RunBesideFuse({&a, &b}, [&] {
            rc = ZV_MsgQueueCreate(&reader.q, kRequests, 0x41);
            // Who holds the name, as the PDV queue's start asks after a failed creation.
            owner_rc = ZV_MsgQueueNameOwner(kRequests, 0x41, &owner);
        });
        ASSERT_TRUE(watch.ended) << "the reader asked a server (" << watch.asked.size()
                                 << " requests) or waited";
        if (on_the_name) {
            EXPECT_EQ(rc, ZV_EXDEV);
            EXPECT_EQ(owner_rc, ZV_EXDEV);
            EXPECT_TRUE(AnyMessageHas("e um ponto de montagem de outro sistema de arquivos"));
            EXPECT_TRUE(AnyMessageHas("(umount ") && AnyMessageHas("queues/" + last + ") e removida"))
                << testing::PrintToString(fwtest::Messages());
        } else {
            ASSERT_EQ(rc, ZV_OK);
            QueueGuard writer;
            ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, kRequests, 0x41), ZV_OK);
            ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "pedido", 6), ZV_OK);
            EXPECT_EQ(ReadOne(reader.q).bytes, "pedido");
        }
        b.Release();
        a.Release();
    }
}

// A queues' folder the installation gave a front-end's user (01770): read from while its group
// holds that user, the service and root alone; refused (ZV_EACCES, the folder and its users
// said) while it lists anyone else, since the service cannot change another user's folder.
TEST_F(SharedQueues, AFrontEndsFolderWhoseGroupListsOthersIsNotReadFrom) {
    const uid_t front_end = zvtest::free_id(7, 60000);
    ASSERT_EQ(chown(folder.c_str(), front_end, group), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01770), 0);
    g_listed_group = group;
    ZV_MsgQueueGroupMembersForTest(ListedMembers);   // root and the member
    fwtest::Messages().clear();
    ZV_MsgQueue* q = nullptr;
    EXPECT_EQ(ZV_MsgQueueCreate(&q, kRequests, 0x41), ZV_EACCES);
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(AnyMessageHas("/mailslot/Korvo/queues deixa alcancar a fila usuarios alem de root, "
                              "do servico e da frente de caixa (" + zvtest::usuario_texto() + ")"));
    EXPECT_EQ(ModeOf(folder) & 07777, 01770u) << "another user's folder is left as it is";
    uint32_t old_mode = 1;
    uint32_t gid = 0;
    char who[256];
    EXPECT_EQ(ZV_MsgQueueFolderMend(folder.c_str(), geteuid(), &old_mode, &gid, who, sizeof who),
              ZV_EACCES);
    EXPECT_EQ(old_mode, 0u);
    EXPECT_EQ(gid, group);
    EXPECT_EQ(std::string(who), zvtest::usuario_texto());
    // The group holding root alone (and the front-end's user, the folder's owner): read from.
    ZV_MsgQueueGroupMembersForTest(nullptr);
    g_listed_group = static_cast<gid_t>(-1);
    ZV_MsgQueueGroupMembersForTest(ListedMembers);
    QueueGuard reader;
    EXPECT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    EXPECT_EQ(ModeOf(folder) & 07777, 01770u);
}

// Users of the queue folder's group that the reader does not take: strangers' ids (five digits).
int g_outsiders = 0;
int ManyOutsiders(uint32_t, uint32_t* uids, int max) {
    const int count = std::min(g_outsiders, max);
    for (int i = 0; i < count; ++i) uids[i] = zvtest::free_id(static_cast<uint32_t>(i), zvtest::kFreeIdsMany);
    return count;
}

// The users of the queue folder's group are named whole, each of them, as far as the room goes;
// those that find none are counted after the last name that did, never cut in the middle.
TEST_F(SharedQueues, AListOfOutsidersTooLongForItsRoomSaysHowManyItLeavesOut) {
    const auto user = [](uint32_t n) {
        return "usuario " + std::to_string(zvtest::free_id(n, zvtest::kFreeIdsMany));
    };
    struct Case {
        int users;
        size_t size;
        std::string text;
    } cases[] = {
        {2, 64, user(0) + ", " + user(1)},
        {10, 40, user(0) + " e mais 9 usuario(s)"},
        {10, 64, user(0) + ", " + user(1) + ", " + user(2) + " e mais 7 usuario(s)"},
        {10, 20, "mais 10 usuario(s)"},
    };
    ZV_MsgQueueGroupMembersForTest(ManyOutsiders);
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, kRequests, 0x41), ZV_OK);
    WidenFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.users) + " users in " + std::to_string(c.size));
        g_outsiders = c.users;
        uint32_t gid = 0;
        std::vector<char> text(c.size);
        EXPECT_EQ(ZV_MsgQueueFolderOutsiders(reader.q, &gid, text.data(), text.size()),
                  ZV_EACCES);
        EXPECT_STREQ(text.data(), c.text.c_str());
    }
}

// A pipe's client is known at its connect: one of a member (the pipes' folder given to the
// root's group here) is disconnected before anything it sends is read, and the next client of
// the service is served.
TEST_F(SharedQueues, APipeReaderDisconnectsAMembersClient) {
    QueueGuard reader;
    ASSERT_EQ(ZV_MsgQueueCreate(&reader.q, "Korvo/pipes/test", 0), ZV_OK);
    EXPECT_EQ(ModeOf(root.path() + "/pipe") & 07777, 0700u) << "the folder as a reader makes it";
    ASSERT_EQ(chmod((root.path() + "/pipe").c_str(), 01770), 0);
    EXPECT_EQ(zvtest::run_as_member(group, [&] {
                  QueueGuard writer;
                  if (ZV_MsgQueueOpen(&writer.q, "Korvo/pipes/test", 0) != ZV_OK) return 1;
                  return ZV_MsgQueueWrite(writer.q, "do membro", 9) == ZV_OK ? 0 : 2;
              }),
              0);
    EXPECT_EQ(ReadOne(reader.q).rc, ZV_EPERM);
    QueueGuard writer;
    ASSERT_EQ(ZV_MsgQueueOpen(&writer.q, "Korvo/pipes/test", 0), ZV_OK);
    ASSERT_EQ(ZV_MsgQueueWrite(writer.q, "do servico", 10), ZV_OK);
    EXPECT_EQ(ReadOne(reader.q).bytes, "do servico");
}

// A reader of root on a product root of the service (a korvessa or a PDV front-end run once by
// hand as root) acts there as the service: the queue's folder it makes and the socket it binds
// are the service's. Ended without its close (as a kill -9 leaves it, its socket file stays), it
// stops no later reader of the service, whether the queues' folder is the service's (made by
// root's reader) or the front-end's user's with a group of that user and the service (sticky:
// the service could move no entry of root's there); so does root's reader killed right after its
// bind, before its socket's mode and owner were set (its umask's mode shuts the service out),
// and a socket of root bound straight at the name with such a mode. The readers are forked
// children.
TEST(MsgQueue, WhatAReaderOfRootLeftStopsNoLaterReaderOfTheService) {
    static const uid_t kService = zvtest::free_id(5);
    static const uid_t kFrontEnd = zvtest::free_id(1);
    static const gid_t kFrontEndGroup = zvtest::free_id(3);
    const struct {
        const char* name;
        bool front_end_folder;
    } cases[] = {
        {"the queues' folder made by root's reader", false},
        {"the queues' folder of the front-end's user", true},
    };
    enum class Ending { AfterItsStart, KilledAfterItsBind, BoundStraightAtTheName };
    const struct {
        const char* name;
        Ending ending;
    } endings[] = {
        {"ended after its start", Ending::AfterItsStart},
        {"killed between its bind and its mode", Ending::KilledAfterItsBind},
        {"a socket of root bound straight at the name, 0755", Ending::BoundStraightAtTheName},
    };
    for (const auto& c : cases)
    for (const auto& e : endings) {
        // In the front-end's sticky folder no one but root and that folder's owner may remove
        // an entry of root's: there only a reader's own steps keep the name clear.
        if (c.front_end_folder && e.ending == Ending::BoundStraightAtTheName) continue;
        SCOPED_TRACE(std::string(c.name) + ", " + e.name);
        zvtest::ProductRoot root;
        const gid_t group = zvtest::group_of(root.path());
        for (const std::string& folder :
             {root.path(), root / "mailslot", root / "mailslot/Korvo"}) {
            mkdir(folder.c_str(), 0750);
            ASSERT_EQ(chown(folder.c_str(), kService, group), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
        }
        const std::string queues = root / "mailslot/Korvo/queues";
        if (c.front_end_folder) {
            ASSERT_EQ(mkdir(queues.c_str(), 01770), 0);
            ASSERT_EQ(chown(queues.c_str(), kFrontEnd, kFrontEndGroup), 0);
            ASSERT_EQ(chmod(queues.c_str(), 01770), 0);
        }
        const std::string socket = MailslotPath(root, kRequests);
        const Ending ending = e.ending;
        EXPECT_EQ(zvtest::run_in_child([&socket, ending] {
                      umask(022);
                      ZV_MsgQueue* left = nullptr;
                      if (ending == Ending::BoundStraightAtTheName) {
                          const std::string folder = socket.substr(0, socket.rfind('/'));
                          if (mkdir(folder.c_str(), 0700) != 0 ||
                              chown(folder.c_str(), kService, static_cast<gid_t>(-1)) != 0)
                              return 2;
                          return BindDatagram(socket) >= 0 ? 0 : 3;
                      }
                      if (ending == Ending::KilledAfterItsBind)
                          ZV_MsgQueueAfterBindForTest([](const char*) { _exit(0); });
                      return ZV_MsgQueueCreate(&left, kRequests, 0x41) == ZV_OK ? 0 : 1;
                  }),
                  0);
        struct stat info{};
        if (ending == Ending::KilledAfterItsBind) {
            EXPECT_NE(lstat(socket.c_str(), &info), 0)
                << "the name never refers to a socket whose mode is not set yet";
        } else if (ending == Ending::BoundStraightAtTheName) {
            ASSERT_EQ(lstat(socket.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_mode & 0777, 0755u);
        } else {
            ASSERT_EQ(lstat(socket.c_str(), &info), 0) << "root's reader left its socket";
            EXPECT_EQ(info.st_uid, kService) << "root's reader bound it as the service";
        }
        if (!c.front_end_folder && ending != Ending::BoundStraightAtTheName) {
            ASSERT_EQ(lstat(queues.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, kService) << "root's reader made the folder as the service";
            EXPECT_EQ(info.st_mode & 07777, 0700u);
        }
        EXPECT_EQ(zvtest::run_in_child([&] {
                      const gid_t groups[] = {group, kFrontEndGroup};
                      if (setgroups(2, groups) != 0 || setresgid(group, group, group) != 0 ||
                          setresuid(kService, kService, kService) != 0)
                          return 100;
                      QueueGuard reader, writer;
                      if (ZV_MsgQueueCreate(&reader.q, kRequests, 0x41) != ZV_OK) return 1;
                      if (ZV_MsgQueueOpen(&writer.q, kRequests, 0x41) != ZV_OK) return 2;
                      if (ZV_MsgQueueWrite(writer.q, "pedido", 6) != ZV_OK) return 3;
                      return ReadOne(reader.q).bytes == "pedido" ? 0 : 4;
                  }),
                  0)
            << "the service's reader (1: its creation failed)";
        if (!c.front_end_folder) {
            // The private name root's killed reader left went with the service's start (in
            // the front-end's sticky folder the service may not remove an entry of root's).
            std::vector<std::string> left;
            if (DIR* dir = opendir(queues.c_str())) {
                while (const dirent* entry = readdir(dir))
                    if (entry->d_name[0] == '.' && std::string(entry->d_name) != "." &&
                        std::string(entry->d_name) != "..")
                        left.push_back(entry->d_name);
                closedir(dir);
            }
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}

// A member's socket under the request queue's name, in folders a member made or could change:
// a writer sends nothing to it, and the message file names what broke the rule. The PDV senders
// (ZV_MSGQUEUE_SERVICE) also refuse the socket of the front-end's user named by the installation,
// which the service itself may still write to (its reply queue).
TEST(MsgQueue, ARequestGoesOnlyToASocketOfTheService) {
    const auto made_by_member = [](const std::string& from, const std::string& socket) {
        return [from, socket] {
            std::string folder = from;
            for (const char* part : {"/mailslot", "/Korvo", "/queues"}) {
                folder += part;
                if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return 1;
            }
            return BindDatagram(socket) >= 0 ? 0 : 2;
        };
    };
    struct Case {
        const char* name;
        mode_t root_mode;
        bool installation_folders;   // mailslot/, mailslot/Korvo/ made 0750 by root
        mode_t mailslot_mode;
        bool named_queue_folder;     // queues/ 01770, given to the member by the installation
        bool korvo_shared;           // Korvo/ 01770 made by root, as an older version left it
        uint32_t flags;
        int32_t result;
        std::string named_in_message;
    } cases[] = {
        {"the root writable by the group, the folders the member's", 0770, false, 0, false, false,
         0x41, ZV_EACCES, "(usuario 0)"},
        {"mailslot writable by the group, Korvo the member's", 0750, true, 0770, false, false,
         0x41, ZV_EACCES, "/mailslot (usuario 0)"},
        {"Korvo sticky and the group's, queues the member's", 0750, true, 0750, false, true,
         0x41, ZV_EACCES, "/queues (" + zvtest::usuario_texto() + ")"},
        {"the named front-end user's socket, a PDV sender", 0750, true, 0750, true, false,
         0x41 | ZV_MSGQUEUE_SERVICE, ZV_EACCES, "pdvwr.7d (" + zvtest::usuario_texto() + ")"},
        {"the named front-end user's socket, the service", 0750, true, 0750, true, false, 0x41,
         ZV_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::ProductRoot root;
        fwtest::SinkRecording recording;
        ASSERT_EQ(chmod(root.path().c_str(), c.root_mode), 0);
        const std::string socket = MailslotPath(root, kRequests);
        if (c.installation_folders) {
            ASSERT_EQ(mkdir((root / "mailslot").c_str(), 0750), 0);
            ASSERT_EQ(chmod((root / "mailslot").c_str(), c.mailslot_mode), 0);
        }
        if (c.korvo_shared) {
            ASSERT_EQ(mkdir((root / "mailslot/Korvo").c_str(), 01770), 0);
            ASSERT_EQ(chmod((root / "mailslot/Korvo").c_str(), 01770), 0);
        }
        if (c.named_queue_folder) {
            ASSERT_EQ(mkdir((root / "mailslot/Korvo").c_str(), 0750), 0);
            ASSERT_EQ(mkdir((root / "mailslot/Korvo/queues").c_str(), 01770), 0);
            ASSERT_EQ(chmod((root / "mailslot/Korvo/queues").c_str(), 01770), 0);
            ASSERT_EQ(chown((root / "mailslot/Korvo/queues").c_str(), zvtest::kMemberUid,
                            zvtest::group_of(root.path())),
                      0);
        }
        zvtest::MemberProcess member(zvtest::group_of(root.path()),
                                     made_by_member(root.path(), socket));
        ASSERT_EQ(member.Ready(), 0);
        ZV_MsgQueue* q = nullptr;
        EXPECT_EQ(ZV_MsgQueueOpen(&q, kRequests, c.flags), c.result);
        if (q != nullptr) ZV_MsgQueueClose(q);
        if (!c.named_in_message.empty()) {
            EXPECT_EQ(q, nullptr);
            EXPECT_TRUE(AnyMessageHas(c.named_in_message));
        }
    }
}

}  // namespace
