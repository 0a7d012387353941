#pragma once

// Folds a key to upper case: only the letters a to z change.
inline char upper(int k) { return static_cast<char>(k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k); }
