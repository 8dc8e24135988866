// What the entry points that show windows need around their work: the owner of every window the
// library shows, and a Qt application when the calling program has none.
#pragma once

class QApplication;
class QWidget;

// The owner of every window the library shows during the current call (null: none).
QWidget* JanelaDona();

// Remembers the library's window owner, makes janela the owner, and puts the remembered one
// back when it goes (also after a failure).
class DonoJanela {
  public:
    explicit DonoJanela(QWidget* janela);
    ~DonoJanela();
    DonoJanela(const DonoJanela&) = delete;
    DonoJanela& operator=(const DonoJanela&) = delete;

  private:
    QWidget* anterior_;
};

// Creates a QApplication when the process has none, and deletes it again when it goes; with
// one already there it does nothing.
class AplicacaoQt {
  public:
    AplicacaoQt();
    ~AplicacaoQt();
    AplicacaoQt(const AplicacaoQt&) = delete;
    AplicacaoQt& operator=(const AplicacaoQt&) = delete;

  private:
    QApplication* propria_ = nullptr;
};
