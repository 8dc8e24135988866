// Test support for the journal and the mirror log: a temporary product root that is the working
// directory for one test (support/product_root.h), a clock the test sets, a group look-up the
// test fills, and another process that holds a file's byte-0 lock.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "framework/modroutines.h"
#include "runtime/errors.h"
#include "runtime/filelock.h"
#include "runtime/inifile.h"
#include "runtime/path.h"
#include "runtime/text.h"
#include "runtime/trace.h"
#include "stores/grupo_rede.h"
#include "stores/journal_config.h"
#include "stores/journal_context.h"
#include "stores/journal_files.h"
#include "stores/journal_io.h"
#include "stores/journal_record.h"
#include "stores/trn_record.h"
#include "support/fixed_clock.h"
#include "support/product_root.h"
#include "support/sink_capture.h"
#include "support/temp_dir.h"

namespace zvtest {

// Groups of companies (company -> group) answered by the journal's group look-up.
inline std::map<std::string, std::string>& groups() {
    static std::map<std::string, std::string> table;
    return table;
}

inline int32_t group_of(int32_t, const char* company, char* group) {
    const auto it = groups().find(company);
    if (it == groups().end()) {
        group[0] = '\0';
        return ZV_ENODATA;
    }
    ZV_StrCopy(group, 7, it->second.c_str());
    return ZV_OK;
}

// The front-end messages routed by the trace sink (fwtest::SinkRecording) that contain part.
inline size_t message_count(const std::string& part) {
    size_t n = 0;
    for (const auto& text : fwtest::Messages())
        if (text.find(part) != std::string::npos) ++n;
    return n;
}

// Where the switch's processes lock a file (its byte-0 lock, ZV_FileServiceLock): the folder's
// lock file and the byte of the file's inode in it. Found by a test process before it forks.
struct ServiceLockSpot {
    std::string lock_path;   // empty when the file could not be looked at
    off_t byte = 0;

    explicit ServiceLockSpot(const std::string& path) {
        char buffer[4096];
        struct stat status {};
        if (ZV_FileServiceLockPath(buffer, sizeof buffer, path.c_str()) != ZV_OK ||
            stat(path.c_str(), &status) != 0)
            return;
        lock_path = buffer;
        byte = static_cast<off_t>(status.st_ino & INT64_MAX);
    }

    // Takes the lock without waiting, with system calls only (for a forked child of a test
    // process that has threads): the descriptor that holds it, or -1 with errno set (EAGAIN
    // while another holder has it).
    int take() const {
        const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = byte;
        lock.l_len = 1;
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return fd;
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
};

// Another of the switch's processes that holds a file's byte-0 lock, as every program of the
// switch does while it works on a journal or mirror file, until released. The holder keeps only
// its ends of the two pipes, so it also ends when the test's process ends without releasing it
// (a crashed test): its read of the order to go then meets the end of the pipe.
class ByteZeroHolder {
public:
    explicit ByteZeroHolder(const std::string& path) {
        const ServiceLockSpot spot(path);
        if (spot.lock_path.empty()) return;
        if (pipe2(to_child_, O_CLOEXEC) != 0 || pipe2(to_parent_, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to_child_[1]);
            close(to_parent_[0]);
            const char answer = spot.take() >= 0 ? 'L' : 'E';
            (void)!write(to_parent_[1], &answer, 1);
            char go;
            while (read(to_child_[0], &go, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        for (int* end : {&to_child_[0], &to_parent_[1]}) {
            close(*end);
            *end = -1;
        }
        char answer = 0;
        if (pid_ > 0 && read(to_parent_[0], &answer, 1) == 1) locked_ = answer == 'L';
    }

    // The holder's process (0 when there is none).
    pid_t pid() const { return pid_ > 0 ? pid_ : 0; }
    ~ByteZeroHolder() {
        release();
        for (int fd : {to_child_[0], to_child_[1], to_parent_[0], to_parent_[1]})
            if (fd >= 0) close(fd);
    }
    ByteZeroHolder(const ByteZeroHolder&) = delete;
    ByteZeroHolder& operator=(const ByteZeroHolder&) = delete;

    bool locked() const { return locked_; }

    // Lets the holder go and waits until it has ended (its lock goes with it).
    void release() {
        if (pid_ <= 0) return;
        const char go = 'G';
        (void)!write(to_child_[1], &go, 1);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool locked_ = false;
};

// A transaction of the module (main and complementary record) of a company, told apart from
// the others by an 8-character mark at offset 60 of its main record and at offset 0 of its
// complementary record.
constexpr size_t kTrnMarca = 60;
struct TrnPair {
    std::vector<uint8_t> main = std::vector<uint8_t>(TRN_TAM_REGISTRO);
    std::vector<uint8_t> ext = std::vector<uint8_t>(TRN_TAM_COMPLEMENTAR);

    TrnPair() = default;
    TrnPair(const char* company, const char* mark) {
        std::memcpy(main.data() + TRN_OFFSET_EMPRESA, company, std::strlen(company));
        std::memcpy(main.data() + kTrnMarca, mark, std::strlen(mark));
        std::memcpy(ext.data(), mark, std::strlen(mark));
    }
    // The text at offset of the main record, at most n characters.
    std::string text(size_t offset, size_t n) const {
        const char* p = reinterpret_cast<const char*>(main.data()) + offset;
        return std::string(p, strnlen(p, n));
    }
    std::string nsu() const { return text(TRN_OFFSET_NSU, 6); }
    std::string mark() const { return text(kTrnMarca, 8); }
    std::string ext_mark() const {
        return std::string(reinterpret_cast<const char*>(ext.data()),
                           strnlen(reinterpret_cast<const char*>(ext.data()), 8));
    }
};

// Inserts pair into the journal of company on date (MMDD, NULL for today); the journal writes
// the NSU and a NUL at offset 0 of pair.main. The insert's code.
inline int32_t insert_trn(TrnPair& pair, const char* company, const char* date = nullptr) {
    return ZV_LogInsereCache(company, nullptr, pair.main.data(), pair.ext.data(), date, 0,
                             int32_t{CAMPO_LOG_NSU_Z}, static_cast<void*>(pair.main.data()),
                             int32_t{CAMPO_LOG_FIM});
}

// A product root that is the working directory for the test, with the journal's seams set:
// a fixed clock (now at the start), the group look-up, and retries shortened to a few
// milliseconds.
class JournalRoot : public ::testing::Test {
protected:
    void SetUp() override {
        DefineBuscaGrupoEmpresaRede(group_of);
        groups().clear();
        const RetentativasLog fast{3, 5, 2, 5};
        previous_retries_ = DefineRetentativasLog(&fast);
    }
    void TearDown() override {
        DefineRetentativasLog(&previous_retries_);
        DefineBuscaGrupoEmpresaRede(nullptr);
        groups().clear();
    }

    // Writes config/<name> under the product root.
    void write_config(const std::string& name, const std::string& text) {
        ZV_DirCreate((root_ / "config").c_str(), 1);
        put_file(root_ / ("config/" + name), text);
        ZV_InifileCacheClear();
    }

    // Defines the transaction module's journal.
    void define_module() {
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
    }
    // Defines the transaction module's journal as edit changes the module's definition.
    void define_module(void (*edit)(DefinicaoLog& definicao)) {
        DefinicaoLog definicao;
        PreencheDefinicaoLogTrn(&definicao);
        edit(definicao);
        ASSERT_EQ(DefineLog(&definicao, sizeof(definicao)), ZV_OK);
    }

    // A context of company (and establishment) on the day of tempo.
    static ContextoLog context(const char* company, int64_t tempo, int32_t read_only = 0,
                               const char* establishment = "") {
        ContextoLog contexto{};
        ZV_StrCopy(contexto.empresa, sizeof(contexto.empresa), company);
        ZV_StrCopy(contexto.estabelecimento, sizeof(contexto.estabelecimento), establishment);
        contexto.modo_leitura = read_only;
        EXPECT_EQ(DefineDataContextoLog(&contexto, tempo), ZV_OK);
        return contexto;
    }

    ProductRoot root_{{.chdir = true, .provisioned = false,
                       .clock = static_cast<int64_t>(std::time(nullptr))}};
    FixedClock& clock_ = root_.clock();
    RetentativasLog previous_retries_{};
};

}  // namespace zvtest
