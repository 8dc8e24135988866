// Texts that look like markup, for the tests that every label, box and tooltip shows a text the
// program did not write itself as plain text, and a FIFO that says whether anything opened it
// to read (what Qt's rich text does with the file of an <img src>: a FIFO holds the reader until
// someone writes). A "/" in a file name is written "&#47;", as a name can hold it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace zvtest {

// caminho with each "/" written "&#47;".
inline std::string SemBarras(const std::string& caminho) {
    std::string texto;
    for (char c : caminho) texto += c == '/' ? std::string("&#47;") : std::string(1, c);
    return texto;
}

// An <img src> naming caminho, in a form a file name can take.
inline std::string ImagemDe(const std::string& caminho) {
    return "<img src=\"" + SemBarras(caminho) + "\">";
}

// The texts of the tests: an image of /dev/zero (laid out as rich text, it reads until memory
// runs out) and a bold tag.
inline const std::string kImagemDevZero = ImagemDe("/dev/zero");
inline const std::string kNegrito = "<b>x</b>";
// A bold tag a file name can hold (no "/": the tag stays open to the end).
inline const std::string kNegritoNome = "<b>x";

// A FIFO at caminho (made here, removed at the end) whose write side a thread of its own opens
// over and over: each open returns once a reader has opened the FIFO, and is closed at once, so
// the reader reads an end of file and goes on. Aberturas() counts the readers; none means
// nothing tried to load it. No wait depends on a time.
class FifoVigiada {
  public:
    explicit FifoVigiada(std::string caminho) : caminho_(std::move(caminho)) {
        criada_ = mkfifo(caminho_.c_str(), 0600) == 0;
        if (!criada_) return;
        escritor_ = std::thread([this] {
            for (;;) {
                const int fd = open(caminho_.c_str(), O_WRONLY | O_CLOEXEC);
                const bool fim = fim_.load();
                if (fd >= 0) close(fd);
                if (fim || fd < 0) return;
                aberturas_.fetch_add(1);
            }
        });
    }
    ~FifoVigiada() {
        if (!criada_) return;
        fim_.store(true);
        // A reader held open lets the thread's open return, now or at its next turn.
        const int leitor = open(caminho_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        escritor_.join();
        if (leitor >= 0) close(leitor);
        unlink(caminho_.c_str());
    }
    FifoVigiada(const FifoVigiada&) = delete;
    FifoVigiada& operator=(const FifoVigiada&) = delete;

    bool Criada() const { return criada_; }
    const std::string& Caminho() const { return caminho_; }
    // The <img src> of the FIFO.
    std::string Imagem() const { return ImagemDe(caminho_); }
    int Aberturas() const { return aberturas_.load(); }
    // The names a case tries, one after another: an image of /dev/zero, a bold tag a name can
    // hold and the image of this FIFO.
    std::array<std::string, 3> NomesMarcados() const {
        return {kImagemDevZero, kNegritoNome, Imagem()};
    }

  private:
    std::string caminho_;
    bool criada_ = false;
    std::atomic<bool> fim_{false};
    std::atomic<int> aberturas_{0};
    std::thread escritor_;
};

}  // namespace zvtest
