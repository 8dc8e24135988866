// The records of the fifteen ISO 20022 documents exchanged with the Vessa host and their binding
// tables (transport/wsfield.h). The element trees are data in module/tabelas_iso20022.inc;
// records and tables are both made from it, so they cannot drift apart.
//
// Each record holds its element's children in document order: a text leaf is a char* (NULL: the
// element is not written), a repeated text a char** array with its int32_t count Qtde<element>,
// a nested element an embedded record, a repeated nested element an allocated array of records
// with its count Qtde<element>. A record is zero-filled before use.
//
// Each table is named after the document's root element and binds the record Iso<root>: the
// root element around the record's elements. Requests are written with WS_EncodeXml(table,
// "Document", the document's namespace text, ...) and replies read with WS_DecodeXml and freed
// with WS_FreeDecoded, which frees every text and array the reader allocated. Tables are static
// and may be shared by any number of threads.
#pragma once

#include <cstdint>

#include "transport/wsfield.h"

#define ISO_MEMBRO(tipo, nome, registro) ISO_MEMBRO_##tipo(nome, registro)
#define ISO_MEMBRO_TEXT(nome, registro) char* nome;
#define ISO_MEMBRO_TEXTS(nome, registro) \
    char** nome;                         \
    int32_t Qtde##nome;
#define ISO_MEMBRO_REC(nome, registro) registro nome;
#define ISO_MEMBRO_RECS(nome, registro) \
    registro* nome;                     \
    int32_t Qtde##nome;
#define ISO_REGISTRO(T)            \
    struct T {                     \
        ISO_CAMPOS_##T(ISO_MEMBRO) \
    };
#include "module/tabelas_iso20022.inc"
#undef ISO_REGISTRO

#define ISO_TABELA_EXTERNA(documento, raiz, registro) extern const WS_FIELD* const raiz;
ISO_DOCUMENTOS(ISO_TABELA_EXTERNA)
#undef ISO_TABELA_EXTERNA

// One document: its name, its root element, its table, the namespace text of its "Document"
// element (xmlns="urn:" + name + "V02.1") and the size of its record.
struct DocumentoIso {
    const char* Nome;
    const char* Raiz;
    const WS_FIELD* Tabela;
    const char* Namespace;
    int32_t TamRegistro;
};

inline constexpr int32_t QTDE_DOCUMENTOS_ISO = 15;
// The fifteen documents in the order of ISO_DOCUMENTOS.
extern const DocumentoIso DocumentosIso[QTDE_DOCUMENTOS_ISO];

// The document whose table is tabela (one of the fifteen), else the first document.
const DocumentoIso& DocumentoDaTabela(const WS_FIELD* tabela);

// Name of the XML root element of every document.
inline constexpr const char* RAIZ_DOCUMENTO_ISO = "Document";
