// Identity of the running module: its number (265 for the transaction module) and its own name
// text. The module's start-up stores both; the audit files, the message files and the monitor
// read them. Written once on the main thread before other threads exist, read without a lock.
#pragma once

#include <cstdint>

// Stores the framework's module number (0 until set).
void BasicoDefineModulo(int32_t number);
// The framework's module number.
int32_t BasicoModulo();

// Stores the module's name text (borrowed; must stay alive; NULL reads as empty).
void BasicoDefineNomeModulo(const char* name);
// The module's name text, "" until set.
const char* BasicoNomeModulo();
