// The owner of the windows the library shows during one call of an entry point: the host's
// window handed to the call, for boxes and forms to sit on. Only the pointer is kept; the library
// never reaches into it outside its Qt layer.
#pragma once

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
