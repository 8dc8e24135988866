/* Test support: a library preloaded (LD_PRELOAD) into a program a test runs as root on a product
 * root another account owns. It records every call that makes, changes, renames or removes an
 * entry below that root while the calling thread's file-system uid is 0, the calls a program of
 * root must never make there (its file work there is the root owner's, ZV_FsIdentityScope):
 * mkdir, mkdirat, open, openat and creat that create, truncate or write (and their 64-bit names,
 * fopen and freopen that write, the openat2 system call with those flags), rename, renameat,
 * renameat2, unlink, unlinkat, rmdir, chmod, fchmodat, fchmod, chown, lchown, fchownat, fchown,
 * link, linkat, symlink, symlinkat, mknod, mknodat, truncate, and the same calls made through
 * syscall(2). What a call names is taken below the root when its text, made absolute from its
 * folder's descriptor or the working directory, starts with the root, or when its folder, with
 * its links followed, lies in it (a name made through a link the owner laid leads out of the
 * root: its text still names the root).
 *
 * Recording is on while KORVO_TEST_RASTRO_RAIZ names the root (as the kernel has it, realpath)
 * and KORVO_TEST_RASTRO_RELATO the report, a file outside the root to which each such call adds
 * one line "<call> <path>", in every process that starts with both set; korvo_rastro_liga and
 * korvo_rastro_desliga (found with dlsym) turn it on and off in the running process and set or
 * unset both for the processes it starts. Every call then goes to the system unchanged.
 * Built without sanitizers: it is loaded before their runtime. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static pthread_mutex_t g_trava = PTHREAD_MUTEX_INITIALIZER;
static char g_raiz[PATH_MAX];
static char g_relato[PATH_MAX];
static int g_ligado;

static void* proxima(const char* nome) { return dlsym(RTLD_NEXT, nome); }

#define REAL(tipo, nome) ((tipo)proxima(#nome))

static long real_syscall(long n, long a, long b, long c, long d, long e, long f) {
    typedef long (*Syscall)(long, ...);
    static Syscall s;
    if (s == NULL) s = (Syscall)proxima("syscall");
    return s(n, a, b, c, d, e, f);
}

__attribute__((visibility("default"))) void korvo_rastro_liga(const char* raiz,
                                                              const char* relato) {
    pthread_mutex_lock(&g_trava);
    snprintf(g_raiz, sizeof g_raiz, "%s", raiz);
    snprintf(g_relato, sizeof g_relato, "%s", relato);
    g_ligado = g_raiz[0] != '\0' && g_relato[0] != '\0';
    pthread_mutex_unlock(&g_trava);
    setenv("KORVO_TEST_RASTRO_RAIZ", raiz, 1);
    setenv("KORVO_TEST_RASTRO_RELATO", relato, 1);
}

__attribute__((visibility("default"))) void korvo_rastro_desliga(void) {
    pthread_mutex_lock(&g_trava);
    g_ligado = 0;
    pthread_mutex_unlock(&g_trava);
    unsetenv("KORVO_TEST_RASTRO_RAIZ");
    unsetenv("KORVO_TEST_RASTRO_RELATO");
}

__attribute__((constructor)) static void inicia(void) {
    const char* raiz = getenv("KORVO_TEST_RASTRO_RAIZ");
    const char* relato = getenv("KORVO_TEST_RASTRO_RELATO");
    if (raiz != NULL && relato != NULL) korvo_rastro_liga(raiz, relato);
}

static int comeca_com(const char* texto, const char* raiz) {
    const size_t n = strlen(raiz);
    return strncmp(texto, raiz, n) == 0 && (texto[n] == '\0' || texto[n] == '/');
}

/* The path a call names, absolute: from its folder's descriptor (or the working directory). */
static void absoluto(int pasta, const char* nome, char* saida, size_t tamanho) {
    if (nome == NULL) nome = "";
    if (nome[0] == '/') {
        snprintf(saida, tamanho, "%s", nome);
        return;
    }
    char base[PATH_MAX] = "";
    if (pasta == AT_FDCWD) {
        if (getcwd(base, sizeof base) == NULL) base[0] = '\0';
    } else {
        char ligacao[64];
        snprintf(ligacao, sizeof ligacao, "/proc/self/fd/%d", pasta);
        const ssize_t lido = readlink(ligacao, base, sizeof base - 1);
        base[lido > 0 ? lido : 0] = '\0';
    }
    if (nome[0] == '\0') snprintf(saida, tamanho, "%s", base);
    else snprintf(saida, tamanho, "%s/%s", base, nome);
}

/* Records the call when the thread acts as root and what it names lies below the root. */
static void registra(const char* chamada, int pasta, const char* nome) {
    if (!__atomic_load_n(&g_ligado, __ATOMIC_ACQUIRE)) return;
    const int erro = errno;
    if (setfsuid((uid_t)-1) != 0) {
        errno = erro;
        return;
    }
    char caminho[PATH_MAX + 64];
    absoluto(pasta, nome, caminho, sizeof caminho);
    pthread_mutex_lock(&g_trava);
    int abaixo = g_ligado && comeca_com(caminho, g_raiz);
    if (g_ligado && !abaixo) {
        char pai[PATH_MAX + 64];
        snprintf(pai, sizeof pai, "%s", caminho);
        char* barra = strrchr(pai, '/');
        if (barra != NULL && barra != pai) *barra = '\0';
        char real[PATH_MAX];
        abaixo = realpath(pai, real) != NULL && comeca_com(real, g_raiz);
    }
    if (abaixo) {
        typedef int (*Open)(const char*, int, ...);
        const int fd = REAL(Open, open)(g_relato, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char linha[PATH_MAX + 160];
            const int n = snprintf(linha, sizeof linha, "%s %s\n", chamada, caminho);
            if (n > 0 && write(fd, linha, (size_t)n) < 0) {
                /* the report is the test's: a failed write shows as a missing line */
            }
            close(fd);
        }
    }
    pthread_mutex_unlock(&g_trava);
    errno = erro;
}

static int escreve(int flags) {
    return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

static int modo_escreve(const char* modo) {
    return modo != NULL && (strchr(modo, 'w') != NULL || strchr(modo, 'a') != NULL ||
                            strchr(modo, '+') != NULL);
}

static void registra_fd(const char* chamada, int fd) { registra(chamada, fd, ""); }

#define MODO_DE(flags)                                                   \
    mode_t modo = 0;                                                     \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {                      \
        va_list lista;                                                   \
        va_start(lista, flags);                                          \
        modo = (mode_t)va_arg(lista, int);                               \
        va_end(lista);                                                   \
    }

typedef int (*OpenF)(const char*, int, ...);
typedef int (*OpenAtF)(int, const char*, int, ...);

int open(const char* caminho, int flags, ...) {
    MODO_DE(flags);
    if (escreve(flags)) registra("open", AT_FDCWD, caminho);
    return REAL(OpenF, open)(caminho, flags, modo);
}
int open64(const char* caminho, int flags, ...) {
    MODO_DE(flags);
    if (escreve(flags)) registra("open64", AT_FDCWD, caminho);
    return REAL(OpenF, open64)(caminho, flags, modo);
}
int openat(int pasta, const char* caminho, int flags, ...) {
    MODO_DE(flags);
    if (escreve(flags)) registra("openat", pasta, caminho);
    return REAL(OpenAtF, openat)(pasta, caminho, flags, modo);
}
int openat64(int pasta, const char* caminho, int flags, ...) {
    MODO_DE(flags);
    if (escreve(flags)) registra("openat64", pasta, caminho);
    return REAL(OpenAtF, openat64)(pasta, caminho, flags, modo);
}
int creat(const char* caminho, mode_t modo) {
    registra("creat", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, mode_t), creat)(caminho, modo);
}
int creat64(const char* caminho, mode_t modo) {
    registra("creat64", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, mode_t), creat64)(caminho, modo);
}
FILE* fopen(const char* caminho, const char* modo) {
    if (modo_escreve(modo)) registra("fopen", AT_FDCWD, caminho);
    return REAL(FILE * (*)(const char*, const char*), fopen)(caminho, modo);
}
FILE* fopen64(const char* caminho, const char* modo) {
    if (modo_escreve(modo)) registra("fopen64", AT_FDCWD, caminho);
    return REAL(FILE * (*)(const char*, const char*), fopen64)(caminho, modo);
}
FILE* freopen(const char* caminho, const char* modo, FILE* f) {
    if (caminho != NULL && modo_escreve(modo)) registra("freopen", AT_FDCWD, caminho);
    return REAL(FILE * (*)(const char*, const char*, FILE*), freopen)(caminho, modo, f);
}
FILE* freopen64(const char* caminho, const char* modo, FILE* f) {
    if (caminho != NULL && modo_escreve(modo)) registra("freopen64", AT_FDCWD, caminho);
    return REAL(FILE * (*)(const char*, const char*, FILE*), freopen64)(caminho, modo, f);
}
int mkdir(const char* caminho, mode_t modo) {
    registra("mkdir", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, mode_t), mkdir)(caminho, modo);
}
int mkdirat(int pasta, const char* caminho, mode_t modo) {
    registra("mkdirat", pasta, caminho);
    return REAL(int (*)(int, const char*, mode_t), mkdirat)(pasta, caminho, modo);
}
int rename(const char* de, const char* para) {
    registra("rename", AT_FDCWD, de);
    registra("rename", AT_FDCWD, para);
    return REAL(int (*)(const char*, const char*), rename)(de, para);
}
int renameat(int pasta_de, const char* de, int pasta_para, const char* para) {
    registra("renameat", pasta_de, de);
    registra("renameat", pasta_para, para);
    return REAL(int (*)(int, const char*, int, const char*), renameat)(pasta_de, de, pasta_para,
                                                                       para);
}
int renameat2(int pasta_de, const char* de, int pasta_para, const char* para, unsigned int f) {
    registra("renameat2", pasta_de, de);
    registra("renameat2", pasta_para, para);
    return REAL(int (*)(int, const char*, int, const char*, unsigned int), renameat2)(
        pasta_de, de, pasta_para, para, f);
}
int unlink(const char* caminho) {
    registra("unlink", AT_FDCWD, caminho);
    return REAL(int (*)(const char*), unlink)(caminho);
}
int unlinkat(int pasta, const char* caminho, int f) {
    registra("unlinkat", pasta, caminho);
    return REAL(int (*)(int, const char*, int), unlinkat)(pasta, caminho, f);
}
int rmdir(const char* caminho) {
    registra("rmdir", AT_FDCWD, caminho);
    return REAL(int (*)(const char*), rmdir)(caminho);
}
int remove(const char* caminho) {
    registra("remove", AT_FDCWD, caminho);
    return REAL(int (*)(const char*), remove)(caminho);
}
int chmod(const char* caminho, mode_t modo) {
    registra("chmod", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, mode_t), chmod)(caminho, modo);
}
int fchmodat(int pasta, const char* caminho, mode_t modo, int f) {
    registra("fchmodat", pasta, caminho);
    return REAL(int (*)(int, const char*, mode_t, int), fchmodat)(pasta, caminho, modo, f);
}
int fchmod(int fd, mode_t modo) {
    registra_fd("fchmod", fd);
    return REAL(int (*)(int, mode_t), fchmod)(fd, modo);
}
int chown(const char* caminho, uid_t u, gid_t g) {
    registra("chown", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, uid_t, gid_t), chown)(caminho, u, g);
}
int lchown(const char* caminho, uid_t u, gid_t g) {
    registra("lchown", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, uid_t, gid_t), lchown)(caminho, u, g);
}
int fchownat(int pasta, const char* caminho, uid_t u, gid_t g, int f) {
    registra("fchownat", pasta, caminho);
    return REAL(int (*)(int, const char*, uid_t, gid_t, int), fchownat)(pasta, caminho, u, g, f);
}
int fchown(int fd, uid_t u, gid_t g) {
    registra_fd("fchown", fd);
    return REAL(int (*)(int, uid_t, gid_t), fchown)(fd, u, g);
}
int link(const char* de, const char* para) {
    registra("link", AT_FDCWD, para);
    return REAL(int (*)(const char*, const char*), link)(de, para);
}
int linkat(int pasta_de, const char* de, int pasta_para, const char* para, int f) {
    registra("linkat", pasta_para, para);
    return REAL(int (*)(int, const char*, int, const char*, int), linkat)(pasta_de, de, pasta_para,
                                                                          para, f);
}
int symlink(const char* alvo, const char* caminho) {
    registra("symlink", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, const char*), symlink)(alvo, caminho);
}
int symlinkat(const char* alvo, int pasta, const char* caminho) {
    registra("symlinkat", pasta, caminho);
    return REAL(int (*)(const char*, int, const char*), symlinkat)(alvo, pasta, caminho);
}
int mknod(const char* caminho, mode_t modo, dev_t d) {
    registra("mknod", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, mode_t, dev_t), mknod)(caminho, modo, d);
}
int mknodat(int pasta, const char* caminho, mode_t modo, dev_t d) {
    registra("mknodat", pasta, caminho);
    return REAL(int (*)(int, const char*, mode_t, dev_t), mknodat)(pasta, caminho, modo, d);
}
int truncate(const char* caminho, off_t tamanho) {
    registra("truncate", AT_FDCWD, caminho);
    return REAL(int (*)(const char*, off_t), truncate)(caminho, tamanho);
}

/* The same calls made through syscall(2) (openat2 has no other way in). */
long syscall(long n, ...) {
    va_list lista;
    va_start(lista, n);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(lista, long);
    va_end(lista);
    switch (n) {
        case SYS_openat2: {
            const struct open_how* como = (const struct open_how*)a[2];
            if (como != NULL && escreve((int)como->flags))
                registra("openat2", (int)a[0], (const char*)a[1]);
            break;
        }
        case SYS_openat:
            if (escreve((int)a[2])) registra("openat", (int)a[0], (const char*)a[1]);
            break;
        case SYS_mkdirat: registra("mkdirat", (int)a[0], (const char*)a[1]); break;
        case SYS_renameat:
        case SYS_renameat2:
            registra("renameat2", (int)a[0], (const char*)a[1]);
            registra("renameat2", (int)a[2], (const char*)a[3]);
            break;
        case SYS_unlinkat: registra("unlinkat", (int)a[0], (const char*)a[1]); break;
        case SYS_fchmodat: registra("fchmodat", (int)a[0], (const char*)a[1]); break;
        case SYS_fchownat: registra("fchownat", (int)a[0], (const char*)a[1]); break;
        case SYS_fchmod: registra_fd("fchmod", (int)a[0]); break;
        case SYS_fchown: registra_fd("fchown", (int)a[0]); break;
        case SYS_linkat: registra("linkat", (int)a[2], (const char*)a[3]); break;
        case SYS_symlinkat: registra("symlinkat", (int)a[1], (const char*)a[2]); break;
        case SYS_mknodat: registra("mknodat", (int)a[0], (const char*)a[1]); break;
        default: break;
    }
    return real_syscall(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}
