// List readers: the items of a list handed out one at a time through four operations (next,
// add, reset, close) that each kind of list implements its own way.
//
// Two kinds exist: the INI list, whose items are keys numbered by a format ("TabBINS_%01d") in
// one section of an INI file, with their count kept in another key; and the text list, whose
// items are the pieces of a text between occurrences of a separator. A list is a tagged handle
// (framework/handle.h); every operation takes the address of the caller's handle variable and
// checks the handle first. Items handed out are new ZV_MemMalloc texts that the caller frees
// with ZV_MemFree.
#pragma once

#include <cstdint>

struct BK_LISTA;

// Operations of a kind. next stores a new item in *item and returns ZV_CONTINUE, or returns
// ZV_FINISHED at the end (or a failure); add appends an item; reset goes back to the first
// item; close releases what the kind holds. Each returns a result code.
typedef int32_t (*BK_ListaProximoFn)(BK_LISTA* list, char** item);
typedef int32_t (*BK_ListaAdicionaFn)(BK_LISTA* list, const char* item);
typedef int32_t (*BK_ListaReiniciaFn)(BK_LISTA* list);
typedef int32_t (*BK_ListaFechaFn)(BK_LISTA* list);

// The next item into *item: ZV_CONTINUE with an item, ZV_FINISHED at the end, ZV_ENOMEM when
// the copy cannot be made; ZV_EINVAL for a NULL or bad handle or a NULL item pointer (the list
// stays where it was).
int32_t BK_ListaProximo(BK_LISTA** list, char** item);

// Adds an item (INI lists only). The kind's result; ZV_EINVAL for a bad handle; ZV_ENOSYS for a
// kind that cannot add.
int32_t BK_ListaAdiciona(BK_LISTA** list, const char* item);

// Goes back to the first item when items were returned: the kind's reset result (the count of
// returned items restarts only when it is 0); 0 when nothing was returned; ZV_EINVAL for a bad
// handle.
int32_t BK_ListaReinicia(BK_LISTA** list);

// Runs the kind's close and frees the handle; returns the close's result (ZV_EINVAL for a bad
// handle). The caller's variable keeps its now invalid pointer.
int32_t BK_ListaFecha(BK_LISTA** list);

// A list of the given operations (add may be NULL), without state of its own; NULL when out
// of memory. BK_ListaCriaIni gives it a close that does nothing.
BK_LISTA* BK_ListaCria(BK_ListaProximoFn next, BK_ListaAdicionaFn add, BK_ListaReiniciaFn reset,
                       BK_ListaFechaFn close);
BK_LISTA* BK_ListaCriaIni(BK_ListaProximoFn next, BK_ListaAdicionaFn add,
                          BK_ListaReiniciaFn reset);

// Opens an INI list: the items are the keys key_format(first), key_format(first + 1), ... of
// items_section in items_file, as many as the count key (count_section, count_key of
// count_file; 0 when absent) says. Texts are copied and cut to their fields (file names 259
// characters, sections, formats and keys 64). 0 with *list set; ZV_EINVAL for a NULL list;
// ZV_ENOMEM (*list NULL).
int32_t BK_ListaIniAbre(BK_LISTA** list, const char* items_file, const char* items_section,
                        const char* key_format, const char* count_file,
                        const char* count_section, const char* count_key, int32_t first_index);

// Opens a text list over a copy of text (NULL: empty) cut at every occurrence of separator,
// which is not copied and must outlive the list. 0 with *list set; ZV_EINVAL for a NULL list;
// ZV_ENOMEM (*list may then hold a handle without a text, which the caller closes).
int32_t BK_ListaTextoAbre(BK_LISTA** list, const char* text, const char* separator);
